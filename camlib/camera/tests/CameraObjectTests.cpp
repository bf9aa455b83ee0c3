// The camera object's binary interface and its parts that need no model code: table
// positions, interface identifiers, frame counting, frame buffers, the stored resolution
// indices, the region of interest, raw device access, and the exported C functions' rules.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CameraObjectFake.h"
#include "TestPaths.h"
#include "camera/CameraBuffer.h"
#include "camera/FrameRate.h"
#include "pipeline/OclRuntime.h"
#include "usbdev/SimCamera.h"
#include "win/Clock.h"
#include "win/Registry.h"
#include "zarvix.h"
#include "zarvix_interfaces.h"

namespace {

// Itanium: a pointer to a virtual member holds 1 + the byte offset of its table entry.
template <class M> long SlotOf(M member)
{
    // The two words are the table entry or function address and the adjustment of the object
    // pointer. A compiler that lays member pointers out differently stops here instead of giving
    // wrong slot numbers.
    static_assert(sizeof(M) == 2 * sizeof(void*));
    std::uintptr_t words[2];
    std::memcpy(words, &member, sizeof words);
    // Function addresses are taken to be even, so a clear low bit marks a plain member. The -1
    // equals no expected slot and makes the comparison fail.
    if ((words[0] & 1) == 0) return -1; // not virtual
    // With 8-byte pointers, entry 59 is stored as 59 * 8 + 1 = 473, and (473 - 1) / 8 gives 59
    // again. The adjustment word is left out, so the number counts within the table of the class
    // that declares the member.
    return static_cast<long>((words[0] - 1) / sizeof(void*));
}

// Reads the table pointer from the first word of the object. The pointer passed in has to be the
// address of a polymorphic base itself, since another base of the same object has its own table.
void** Vtable(const void* object) { return *static_cast<void** const*>(object); }

// The values lie one level below, in a key named after the record's name, FakeCam. The helpers
// here spell the full path out, so this root, the name in MakeFakeRecord and those strings have to
// change together.
const char* kRegistryRoot = "Software\\Brennomar\\capi";

// Looks at the store from outside the camera object. The found flag tells a stored 0 from a
// missing key, a missing value or one of another type; the returned number counts only when the
// flag is set.
DWORD ReadStoredDword(const char* name, bool* found)
{
    HKEY key = nullptr;
    *found = false;
    // The size goes in as the room available and would come back as the length stored.
    DWORD value = 0, type = 0, size = sizeof value;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Brennomar\\capi\\FakeCam", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
        type == REG_DWORD)
        *found = true;
    RegCloseKey(key);
    return value;
}

// Plants a value before a camera exists, creating the key when it is absent. The type is the
// caller's choice, so a test can also store something the camera is meant to ignore.
void StoreValue(const char* name, DWORD type, const void* data, DWORD size)
{
    HKEY key = nullptr;
    // ASSERT_EQ leaves only this helper, not the test that called it; it also requires the helper
    // to return void.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Brennomar\\capi\\FakeCam", 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueEx(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
}

// The result is dropped because a key that is not there is the state wanted.
void DeleteStoredKey() { RegDeleteTree(HKEY_CURRENT_USER, "Software\\Brennomar\\capi\\FakeCam"); }

} // namespace

// A camera object on a simulated reference camera under the virtual clock.
class CameraObject : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first, so that everything created after it already runs on the virtual clock.
        clock.emplace();
        // The bus is one instance for the whole process, so a camera plugged in by an earlier test
        // would still be on it.
        usbdev::SimBus::Instance().Clear();
        sim = usbdev::SimBus::Instance().Plug(usbdev::ReferenceSimProfile(0x1146));
        sim->SetPacing(false);
        // A run that was cut short may have left the key behind, and a stored index would change
        // how the next camera starts.
        DeleteStoredKey();
    }
    void TearDown() override
    {
        // The camera goes before its transport, which it only borrows and may still use while it
        // closes.
        camera.reset();
        transportPart.reset();
        usbdev::SimBus::Instance().Clear();
        // Deleted after the camera is closed, so that nothing it stores on its way out survives
        // the test.
        DeleteStoredKey();
    }
    // Ends the camera through its own Close, as a user of the interface does, and not through
    // delete. A pointer obtained from Make is dead after that.
    struct CameraDeleter {
        void operator()(FakeCamera* c) const { c->Close(); }
    };
    // Gives the test a borrowed pointer to a fresh camera; the fixture keeps the ownership. Each
    // call ends the camera of the call before, so an older pointer must not be used again.
    FakeCamera* Make(const char* root = nullptr, ModelFlags flags = FLAG_RAW8)
    {
        // Has to happen before the next two lines, because the old camera still points at the
        // record and the transport they replace.
        camera.reset();
        // The camera keeps a pointer to this member, not a copy. A test may therefore change it
        // while the camera lives, as the IoControl test does with ioCount.
        record = MakeFakeRecord(flags);
        transportPart = std::make_unique<CEzusb>(0x80000, 1, &record, "0-1146", 4, 0);
        // A null root makes a camera without persistence; tests of the stored indices pass
        // kRegistryRoot.
        camera.reset(new FakeCamera(&record, root, transportPart.get()));
        return camera.get();
    }
    // Filters the requests the simulated camera has logged by their number. A test usually clears
    // the log first, so the count covers just the calls it made itself.
    std::vector<usbdev::SimLogEntry> RequestsNumbered(std::uint8_t request) const
    {
        std::vector<usbdev::SimLogEntry> out;
        // The log's order is kept, so back() is the latest match. On an empty result back() is
        // undefined, so a caller that uses it relies on the request having been sent.
        for (const auto& e : sim->Requests())
            if (e.request == request) out.push_back(e);
        return out;
    }

    // Members are destroyed in reverse order: the camera, its transport, the record, the simulated
    // camera and the clock at the very end. Moving the clock down would pull it away from objects
    // that still run on it.
    std::optional<win::ScopedVirtualClock> clock;
    std::shared_ptr<usbdev::SimCamera> sim;
    ModelRecord record{};
    std::unique_ptr<CEzusb> transportPart;
    std::unique_ptr<FakeCamera, CameraDeleter> camera;
};

// ---- binary interface ----------------------------------------------------------------------
TEST(CameraInterface, EveryOperationSitsInItsSlot)
{
    // The slot number stands beside the member as a literal, so a moved method fails under its own
    // name.
    struct Row {
        long expected;
        long actual;
        const char* name;
    };
    // These numbers are a contract with callers that reach the methods by table position, as
    // SlotsCalledThroughTheRawTable does. A virtual method inserted in the middle shifts all slots
    // behind it: C++ callers rebuilt with the header notice nothing, while the others land in the
    // wrong method.
    const Row rows[] = {
        {0, SlotOf(&IUnknown::QueryInterface), "QueryInterface"},
        {1, SlotOf(&IUnknown::AddRef), "AddRef"},
        {2, SlotOf(&IUnknown::Release), "Release"},
        {3, SlotOf(&IZarvix::put_Size), "put_Size"},
        {4, SlotOf(&IZarvix::get_Size), "get_Size"},
        {5, SlotOf(&IZarvix::put_eSize), "put_eSize"},
        {6, SlotOf(&IZarvix::get_eSize), "get_eSize"},
        {7, SlotOf(&IZarvix::LevelRangeAuto), "LevelRangeAuto"},
        {8, SlotOf(&IZarvix::GetHistogram), "GetHistogram"},
        {9, SlotOf(&IZarvix::put_ExpoCallback), "put_ExpoCallback"},
        {10, SlotOf(&IZarvix::get_AutoExpoEnable), "get_AutoExpoEnable"},
        {11, SlotOf(&IZarvix::put_AutoExpoEnable), "put_AutoExpoEnable"},
        {12, SlotOf(&IZarvix::get_AutoExpoTarget), "get_AutoExpoTarget"},
        {13, SlotOf(&IZarvix::put_AutoExpoTarget), "put_AutoExpoTarget"},
        {14, SlotOf(&IZarvix::AwbInit), "AwbInit"},
        {15, SlotOf(&IZarvix::put_AuxRect), "put_AuxRect"},
        {16, SlotOf(&IZarvix::get_AuxRect), "get_AuxRect"},
        {17, SlotOf(&IZarvix::put_AEAuxRectVisible), "put_AEAuxRectVisible"},
        {18, SlotOf(&IZarvix::get_AEAuxRectVisible), "get_AEAuxRectVisible"},
        {19, SlotOf(&IZarvix::put_VignetEnable), "put_VignetEnable"},
        {20, SlotOf(&IZarvix::get_VignetEnable), "get_VignetEnable"},
        {21, SlotOf(&IZarvix::put_VignetAmount), "put_VignetAmount"},
        {22, SlotOf(&IZarvix::get_VignetAmount), "get_VignetAmount"},
        {23, SlotOf(&IZarvix::put_VignetMidPoint), "put_VignetMidPoint"},
        {24, SlotOf(&IZarvix::get_VignetMidPoint), "get_VignetMidPoint"},
        {25, SlotOf(&IZarvix::put_WhiteBalanceGain), "put_WhiteBalanceGain"},
        {26, SlotOf(&IZarvix::get_WhiteBalanceGain), "get_WhiteBalanceGain"},
        {27, SlotOf(&IZarvix::put_Hue), "put_Hue"},
        {28, SlotOf(&IZarvix::get_Hue), "get_Hue"},
        {29, SlotOf(&IZarvix::put_Saturation), "put_Saturation"},
        {30, SlotOf(&IZarvix::get_Saturation), "get_Saturation"},
        {31, SlotOf(&IZarvix::put_Brightness), "put_Brightness"},
        {32, SlotOf(&IZarvix::get_Brightness), "get_Brightness"},
        {33, SlotOf(&IZarvix::get_ExpoTime), "get_ExpoTime"},
        {34, SlotOf(&IZarvix::put_ExpoTime), "put_ExpoTime"},
        {35, SlotOf(&IZarvix::get_ExpoAGain), "get_ExpoAGain"},
        {36, SlotOf(&IZarvix::put_ExpoAGain), "put_ExpoAGain"},
        {37, SlotOf(&IZarvix::put_LevelRange), "put_LevelRange"},
        {38, SlotOf(&IZarvix::get_LevelRange), "get_LevelRange"},
        {39, SlotOf(&IZarvix::get_Contrast), "get_Contrast"},
        {40, SlotOf(&IZarvix::put_Contrast), "put_Contrast"},
        {41, SlotOf(&IZarvix::get_Gamma), "get_Gamma"},
        {42, SlotOf(&IZarvix::put_Gamma), "put_Gamma"},
        {43, SlotOf(&IZarvix::get_Chrome), "get_Chrome"},
        {44, SlotOf(&IZarvix::put_Chrome), "put_Chrome"},
        {45, SlotOf(&IZarvix::get_VFlip), "get_VFlip"},
        {46, SlotOf(&IZarvix::put_VFlip), "put_VFlip"},
        {47, SlotOf(&IZarvix::get_HFlip), "get_HFlip"},
        {48, SlotOf(&IZarvix::put_HFlip), "put_HFlip"},
        {49, SlotOf(&IZarvix::put_Speed), "put_Speed"},
        {50, SlotOf(&IZarvix::get_Speed), "get_Speed"},
        {51, SlotOf(&IZarvix::get_MaxSpeed), "get_MaxSpeed"},
        {52, SlotOf(&IZarvix::put_HZ), "put_HZ"},
        {53, SlotOf(&IZarvix::get_HZ), "get_HZ"},
        {54, SlotOf(&IZarvix::put_Mode), "put_Mode"},
        {55, SlotOf(&IZarvix::get_Mode), "get_Mode"},
        {56, SlotOf(&IZarvix::put_ChromeCallback), "put_ChromeCallback"},
        {57, SlotOf(&IZarvix::get_ExpTimeRange), "get_ExpTimeRange"},
        {58, SlotOf(&IZarvix::get_ExpoAGainRange), "get_ExpoAGainRange"},
        {59, SlotOf(&IZarvix::get_ResolutionNumber), "get_ResolutionNumber"},
        {60, SlotOf(&IZarvix::get_Resolution), "get_Resolution"},
        {61, SlotOf(&IZarvix::put_TempTint), "put_TempTint"},
        {62, SlotOf(&IZarvix::get_TempTint), "get_TempTint"},
        {63, SlotOf(&IZarvix::put_VignetAmountInt), "put_VignetAmountInt"},
        {64, SlotOf(&IZarvix::get_VignetAmountInt), "get_VignetAmountInt"},
        {65, SlotOf(&IZarvix::put_VignetMidPointInt), "put_VignetMidPointInt"},
        {66, SlotOf(&IZarvix::get_VignetMidPointInt), "get_VignetMidPointInt"},
        {67, SlotOf(&IZarvix::AwbOnePush), "AwbOnePush"},
        {68, SlotOf(&IZarvix::put_AWBAuxRect), "put_AWBAuxRect"},
        {69, SlotOf(&IZarvix::get_AWBAuxRect), "get_AWBAuxRect"},
        {70, SlotOf(&IZarvix::put_AEAuxRect), "put_AEAuxRect"},
        {71, SlotOf(&IZarvix::get_AEAuxRect), "get_AEAuxRect"},
        {72, SlotOf(&IZarvix::get_MonoMode), "get_MonoMode"},
        {73, SlotOf(&IZarvix::put_MaxAutoExpoTimeAGain), "put_MaxAutoExpoTimeAGain"},
        {74, SlotOf(&IZarvix::get_RealExpoTime), "get_RealExpoTime"},
        {75, SlotOf(&IZarvix::get_MaxBitDepth), "get_MaxBitDepth"},
        {76, SlotOf(&IZarvix::get_BitDepth), "get_BitDepth"},
        {77, SlotOf(&IZarvix::put_BitDepth), "put_BitDepth"},
        {78, SlotOf(&IZarvix::get_Temperature), "get_Temperature"},
        {79, SlotOf(&IZarvix::put_Temperature), "put_Temperature"},
        {80, SlotOf(&IZarvix::put_Roi), "put_Roi"},
        {81, SlotOf(&IZarvix::get_Roi), "get_Roi"},
        {82, SlotOf(&IZarvix::get_Fan), "get_Fan"},
        {83, SlotOf(&IZarvix::put_Fan), "put_Fan"},
        {84, SlotOf(&IZarvix::get_Tec), "get_Tec"},
        {85, SlotOf(&IZarvix::put_Tec), "put_Tec"},
        {86, SlotOf(&IZarvix::get_ResolutionRatio), "get_ResolutionRatio"},
        {87, SlotOf(&IZarvix::get_TecTarget), "get_TecTarget"},
        {88, SlotOf(&IZarvix::put_TecTarget), "put_TecTarget"},
        {89, SlotOf(&IZarvix::get_Field), "get_Field"},
        {90, SlotOf(&IZarvix::get_PixelSize), "get_PixelSize"},
        {91, SlotOf(&IZarvix::get_FanMaxSpeed), "get_FanMaxSpeed"},
        {92, SlotOf(&IZarvix::get_FrameRate), "get_FrameRate"},
        {93, SlotOf(&IZarvix::put_Option), "put_Option"},
        {94, SlotOf(&IZarvix::get_Option), "get_Option"},
        {95, SlotOf(&IZarvix::put_Linear), "put_Linear"},
        {96, SlotOf(&IZarvix::put_Curve), "put_Curve"},
        {97, SlotOf(&IZarvix::put_ColorMatrix), "put_ColorMatrix"},
        {98, SlotOf(&IZarvix::put_InitWBGain), "put_InitWBGain"},
        {99, SlotOf(&IZarvix::put_BlackBalance), "put_BlackBalance"},
        {100, SlotOf(&IZarvix::get_BlackBalance), "get_BlackBalance"},
        {101, SlotOf(&IZarvix::AbbOnePush), "AbbOnePush"},
        {102, SlotOf(&IZarvix::put_ABBAuxRect), "put_ABBAuxRect"},
        {103, SlotOf(&IZarvix::get_ABBAuxRect), "get_ABBAuxRect"},
        {104, SlotOf(&IZarvix::get_PixelFormat), "get_PixelFormat"},
        {105, SlotOf(&IZarvix::put_PixelFormat), "put_PixelFormat"},
        {106, SlotOf(&IZarvix::FfcOnePush), "FfcOnePush"},
        {107, SlotOf(&IZarvix::get_Ffc), "get_Ffc"},
        {108, SlotOf(&IZarvix::put_Ffc), "put_Ffc"},
        {109, SlotOf(&IZarvix::IoControl), "IoControl"},
        {110, SlotOf(&IZarvix::DfcOnePush), "DfcOnePush"},
        {111, SlotOf(&IZarvix::get_Dfc), "get_Dfc"},
        {112, SlotOf(&IZarvix::put_Dfc), "put_Dfc"},
        {113, SlotOf(&IZarvix::put_RealTime), "put_RealTime"},
        {114, SlotOf(&IZarvix::get_RealTime), "get_RealTime"},
        {115, SlotOf(&IZarvix::Flush), "Flush"},
        {116, SlotOf(&IZarvix::put_Negative), "put_Negative"},
        {117, SlotOf(&IZarvix::get_Negative), "get_Negative"},
        {118, SlotOf(&IZarvix::put_LEDState), "put_LEDState"},
        {119, SlotOf(&IZarvix::read_EEPROM), "read_EEPROM"},
        {120, SlotOf(&IZarvix::write_EEPROM), "write_EEPROM"},
        {121, SlotOf(&IZarvix::read_UART), "read_UART"},
        {122, SlotOf(&IZarvix::write_UART), "write_UART"},
        {123, SlotOf(&IZarvix::DfcExport), "DfcExport"},
        {124, SlotOf(&IZarvix::DfcImport), "DfcImport"},
        {125, SlotOf(&IZarvix::FfcExport), "FfcExport"},
        {126, SlotOf(&IZarvix::FfcImport), "FfcImport"},
        {127, SlotOf(&IZarvix::read_Pipe), "read_Pipe"},
        {128, SlotOf(&IZarvix::write_Pipe), "write_Pipe"},
        {129, SlotOf(&IZarvix::feed_Pipe), "feed_Pipe"},
        {130, SlotOf(&IZarvix::get_MaxAutoExpoTimeAGain), "get_MaxAutoExpoTimeAGain"},
        {131, SlotOf(&IZarvix::put_MinAutoExpoTimeAGain), "put_MinAutoExpoTimeAGain"},
        {132, SlotOf(&IZarvix::get_MinAutoExpoTimeAGain), "get_MinAutoExpoTimeAGain"},
        {133, SlotOf(&IZarvix::Start), "Start"},
        {134, SlotOf(&IZarvix::Stop), "Stop"},
        {135, SlotOf(&IZarvix::Close), "Close"},
        {136, SlotOf(&IZarvix::Snap), "Snap"},
        {137, SlotOf(&IZarvix::Trigger), "Trigger"},
        {138, SlotOf(&IZarvix::Pause), "Pause"},
        {139, SlotOf(&IZarvix::PullImageV2), "PullImageV2"},
        {140, SlotOf(&IZarvix::PullStillImageV2), "PullStillImageV2"},
        {141, SlotOf(&IZarvix::WaitFrameToBuffer), "WaitFrameToBuffer"},
        {142, SlotOf(&IZarvix::SnapToBuffer), "SnapToBuffer"},
        {143, SlotOf(&IZarvix::AcquirePreviewFrame), "AcquirePreviewFrame"},
        {144, SlotOf(&IZarvix::AcquireStillFrame), "AcquireStillFrame"},
        {145, SlotOf(&IZarvix::ReleaseFrame), "ReleaseFrame"},
        {146, SlotOf(&IZarvix::FreeFrame), "FreeFrame"},
        {147, SlotOf(&IZarvix::put_ProcessMode), "put_ProcessMode"},
        {148, SlotOf(&IZarvix::get_ProcessMode), "get_ProcessMode"},
        {149, SlotOf(&IZarvix::put_RoiMode), "put_RoiMode"},
        {150, SlotOf(&IZarvix::get_RoiMode), "get_RoiMode"},
        {151, SlotOf(&IZarvix::get_RawFormat), "get_RawFormat"},
        {152, SlotOf(&IZarvix::get_DefaultColorMatrix), "get_DefaultColorMatrix"},
        {153, SlotOf(&IZarvix::get_DefaultWBGain), "get_DefaultWBGain"},
        {154, SlotOf(&IZarvix::put_DataCallback), "put_DataCallback"},
        {155, SlotOf(&IZarvix::put_LiveHistogramCallback), "put_LiveHistogramCallback"},
        {156, SlotOf(&IZarvix::put_Demosaic), "put_Demosaic"},
        {157, SlotOf(&IZarvix::ST4PlusGuide), "ST4PlusGuide"},
        {158, SlotOf(&IZarvix::ST4PlusGuideState), "ST4PlusGuideState"},
        {159, SlotOf(&IZarvix::put_FrameRateParam), "put_FrameRateParam"},
        {160, SlotOf(&IZarvix::get_FrameRateParam), "get_FrameRateParam"},
        {161, SlotOf(&IZarvix::WriteVendorBlock), "WriteVendorBlock"},
        {162, SlotOf(&IZarvix::ReadVendorStatus), "ReadVendorStatus"},
        {163, SlotOf(&IZarvix::SendVendorByte), "SendVendorByte"},
        {164, SlotOf(&IZarvix::DeviceReset), "DeviceReset"},
        {165, SlotOf(&IZarvix::ReadVendorBlock), "ReadVendorBlock"},
        {166, SlotOf(&IZarvix::WriteVendorByte), "WriteVendorByte"},
        {167, SlotOf(&IZarvix::VenReq), "VenReq"},
        {168, SlotOf(&IZarvix::get_PipelineFlag), "get_PipelineFlag"},
        {169, SlotOf(&IZarvix::put_SharedTexture), "put_SharedTexture"},
        {170, SlotOf(&IZarvix::ProcessNextFrame), "ProcessNextFrame"},
        {171, SlotOf(&BaseImpl::DeletingDestructor), "DeletingDestructor"},
        {172, SlotOf(&BaseImpl::ProcessFrame), "ProcessFrame"},
        {173, SlotOf(&BaseImpl::SetSharedTexture), "SetSharedTexture"},
        {174, SlotOf(&BaseImpl::UploadFrameOcl), "UploadFrameOcl"},
        {175, SlotOf(&BaseImpl::get_PipelineTable), "get_PipelineTable"},
        {176, SlotOf(&BaseImpl::CopyRawFrame), "CopyRawFrame"},
        {177, SlotOf(&BaseImpl::CopyFrame), "CopyFrame"},
        {178, SlotOf(&BaseImpl::ApplyResolution), "ApplyResolution"},
        {179, SlotOf(&BaseImpl::StopSensor), "StopSensor"},
        {180, SlotOf(&BaseImpl::PrepareResolution), "PrepareResolution"},
        {181, SlotOf(&BaseImpl::GrabFrame), "GrabFrame"},
    };
    // Collects the expected numbers, not the actual ones, because this part checks the list above
    // rather than the interface.
    std::set<long> seen;
    for (const Row& r : rows) {
        EXPECT_EQ(r.actual, r.expected) << r.name;
        seen.insert(r.expected);
    }
    // A number typed twice would collapse in the set and leave 181 or fewer.
    EXPECT_EQ(seen.size(), 182u) << "slots 0-181, each once";

    // Secondary tables.
    EXPECT_EQ(SlotOf(&IZarvixStillImage::put_StillSize), 3);
    // Each secondary table counts from its own start. Where it begins with the three IUnknown
    // entries, 0 to 2, the interface's own first method is entry 3, like put_StillSize above.
    EXPECT_EQ(SlotOf(&IZarvixStillImage::get_StillResolution), 8);
    EXPECT_EQ(SlotOf(&IZarvixSerialNumber::get_ModelName), 4);
    EXPECT_EQ(SlotOf(&IZarvixInternal::get_ModeTime), 8);
    EXPECT_EQ(SlotOf(&IZarvixProcessFlag::get_ProcessFlag), 4);
    EXPECT_EQ(SlotOf(&IZarvixPgt::PgtPutAll), 9);
    EXPECT_EQ(SlotOf(&IZarvixInternalInternal::get_ModelInfo), 7);
    // The callback table has no IUnknown entries in front, so its first method is entry 0.
    EXPECT_EQ(SlotOf(&ZarvixImplCallback::OnExposure), 0);
    EXPECT_EQ(SlotOf(&ZarvixImplCallback::OnEvent10), 6);
    EXPECT_EQ(SlotOf(&IZarvixVersion::get_Revision), 7);
    EXPECT_EQ(SlotOf(&IZarvixST4::ST4PlusGuideState), 4);
}

// Compares addresses: every interface must be a base of the one camera object at a fixed distance
// from the handle, and from any of them QueryInterface must lead to the others.
TEST_F(CameraObject, InterfacesLieAtTheirPositionsAndAnswerQueryInterface)
{
    FakeCamera* c = Make();
    IZarvix* h = c;
    // Each interface base holds just its table pointer, so neighbouring bases lie one word apart
    // and base + n is the address of the base at position n. A data member added to one of the
    // interfaces would move all bases behind it.
    void** base = reinterpret_cast<void**>(h);
    struct Part {
        const GUID* iid;
        int position;
    };
    const Part parts[] = {{&IID_IZarvixStillImage, 1}, {&IID_IZarvixSerialNumber, 2},
                          {&IID_IZarvixInternal, 3},   {&IID_IZarvixProcessFlag, 4},
                          {&IID_IZarvixPgt, 5},        {&IID_IZarvixInternalInternal, 6},
                          {&IID_IZarvixVersion, 8},    {&IID_IZarvixST4, 9}};
    // Position 7 is the callback base. It is missing from the list above, which goes by interface
    // identifier, and is reached by a cast instead.
    EXPECT_EQ(static_cast<void*>(static_cast<ZarvixImplCallback*>(c)), static_cast<void*>(base + 7));
    for (const Part& p : parts) {
        void* got = nullptr;
        // ASSERT rather than EXPECT, because the pointer is dereferenced right after and would be
        // null if the query failed.
        ASSERT_EQ(h->QueryInterface(*p.iid, &got), S_OK);
        EXPECT_EQ(got, static_cast<void*>(base + p.position)) << p.position;
        // From that interface back to the handle, by either identifier.
        auto* unk = static_cast<IUnknown*>(got);
        void* back = nullptr;
        // Both identifiers have to give the very same address, which is the COM rule that an
        // object is recognised by one IUnknown pointer whatever interface the question is asked
        // on.
        EXPECT_EQ(unk->QueryInterface(IID_IZarvix, &back), S_OK);
        EXPECT_EQ(back, static_cast<void*>(h));
        EXPECT_EQ(unk->QueryInterface(IID_IUnknown, &back), S_OK);
        EXPECT_EQ(back, static_cast<void*>(h));
    }
    void* pgt = nullptr;
    h->QueryInterface(IID_IZarvixPgt, &pgt);
    void* version = nullptr;
    static_cast<IUnknown*>(pgt)->QueryInterface(IID_IZarvixVersion, &version);
    // From one secondary interface to another, without passing through the handle: positions 5 and
    // 8 are 3 words apart. The next step goes back from 8 to 1, hence the 7 below.
    EXPECT_EQ(static_cast<void**>(version), static_cast<void**>(pgt) + 3);
    void* still = nullptr;
    static_cast<IUnknown*>(version)->QueryInterface(IID_IZarvixStillImage, &still);
    EXPECT_EQ(static_cast<void**>(still), static_cast<void**>(version) - 7);

    const GUID unknown = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
    // Starts as a non-null address, so the check after the refused query proves that the output
    // was cleared and did not just stay null.
    void* out = &out;
    EXPECT_EQ(static_cast<IUnknown*>(version)->QueryInterface(unknown, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // A known identifier does not help when there is nowhere to put the answer.
    EXPECT_EQ(h->QueryInterface(IID_IZarvix, nullptr), E_POINTER);

    ULONG last = 0;
    // A counting object would report 1001 or more here. This one answers 2 however often it is
    // called, through the handle or, below, through a secondary interface, and the calls need not
    // be balanced.
    for (int i = 0; i < 1000; ++i) last = h->AddRef();
    EXPECT_EQ(last, 2u);
    for (int i = 0; i < 1000; ++i) last = static_cast<IUnknown*>(still)->Release();
    EXPECT_EQ(last, 2u);
    // A thousand releases against a thousand references would end a counted object that started
    // with none to spare; this one ends through Close.
    EXPECT_EQ(h->get_ResolutionNumber(), 2) << "the object survives any number of Release calls";
}

// Calls methods the way a program built on slot numbers does: it takes the function address from
// the table and passes the object as the first argument, which is where this ABI expects the
// object pointer.
TEST_F(CameraObject, SlotsCalledThroughTheRawTable)
{
    IZarvix* h = Make();
    void** table = Vtable(h);
    // Slot 59 is get_ResolutionNumber in the list above, 60 is get_Resolution and 147
    // put_ProcessMode. The signatures are written by hand and have to match the methods, since the
    // cast switches off the compiler's check.
    auto count = reinterpret_cast<HRESULT (*)(IZarvix*)>(table[59]);
    EXPECT_EQ(count(h), 2);
    auto resolution = reinterpret_cast<HRESULT (*)(IZarvix*, unsigned, int*, int*)>(table[60]);
    int w = 0, hgt = 0;
    // Index 1 is the smaller entry of the fake model, 1520 x 1024.
    EXPECT_EQ(resolution(h, 1, &w, &hgt), S_OK);
    EXPECT_EQ(w, 1520);
    EXPECT_EQ(hgt, 1024);
    auto processMode = reinterpret_cast<HRESULT (*)(IZarvix*, unsigned)>(table[147]);
    // The mode is not taken, but the answer is S_FALSE, which is a success code; a caller testing
    // for failure alone would not notice.
    EXPECT_EQ(processMode(h, 7), S_FALSE);
}

// ---- frame counting and buffers ------------------------------------------------------------
TEST(FrameRateLimit, TenPerSecondFromThirtyDeliversEveryThirdFrame)
{
    CFrameRate fr;
    // Ten images a second leave at least 100 ms between two admitted frames.
    fr.SetLimit(10);
    std::string pattern;
    // In whole milliseconds i * 100 / 3 gives 0, 33, 66, 100, 133, 166, 200 and so on, thirty
    // frames a second. The frames at 0, 100 and 200 ms are admitted, which puts a D at every third
    // place.
    for (int i = 0; i < 30; ++i) pattern += fr.Admit(1000000 + i * 100 / 3) ? 'D' : '.';
    EXPECT_EQ(pattern, "D..D..D..D..D..D..D..D..D..D..");
}

TEST(FrameRateLimit, SlowLimitsKeepTheirRateBeyondTheHistory)
{
    // At one or two images a second the gap between admitted frames is 1000 or 500 ms, so many
    // refused frames lie in between and the limiter has to remember the last admitted one across
    // them.
    for (std::uint32_t fps : {1u, 2u}) {
        CFrameRate fr;
        fr.SetLimit(fps);
        int delivered = 0;
        for (int i = 0; i < 30 * 10; ++i) delivered += fr.Admit(5000 + i * 100 / 3); // ten seconds at 30 fps
        // Ten seconds should let 10 or 20 frames through. The tolerance of one allows for the
        // frame at either end of the span.
        EXPECT_NEAR(delivered, static_cast<int>(10 * fps), 1) << fps;
    }
    CFrameRate off;
    off.SetLimit(5);
    // The switch overrides a limit that is set. At 10 ms a frame, a limit of 5 would have refused
    // nearly all twenty.
    off.limiterOff = 1;
    int all = 0;
    for (int i = 0; i < 20; ++i) all += off.Admit(i * 10);
    EXPECT_EQ(all, 20);
}

TEST(FrameRateCounting, SequenceGapsCountTheFullDifferenceAndTheRingReadsTheRate)
{
    CFrameRate fr;
    // The step from 6 to 9 adds 3, the whole difference, and not the two numbers missing between
    // them. The step from 5 to 6 adds nothing, and neither does the first number, which has no
    // predecessor.
    for (std::uint32_t s : {5u, 6u, 9u}) fr.CountSequence(s);
    EXPECT_EQ(fr.lostFrames, 3u);
    // Twenty ticks one second apart, from 10000 to 29000 ms.
    for (std::uint32_t t = 0; t < 20; ++t) fr.Tick(10000 + t * 1000); // one sample kept per 3 s
    unsigned frames = 0, ms = 0, total = 0;
    fr.Read(30000, &frames, &ms, &total);
    // The total counts every tick, although the history behind frames and ms keeps far fewer
    // samples.
    EXPECT_EQ(total, 20u);
    // Has to be checked as well, because 0 frames in 0 ms would satisfy the equation below.
    EXPECT_GT(ms, 0u);
    // Tested as a ratio, so it holds for whatever span the ring covers: 15 frames would have to go
    // with 15000 ms.
    EXPECT_EQ(frames * 1000, ms) << "one frame a second";
    // Reset has to clear the loss count and also the mark that a sequence number has been seen.
    fr.Reset();
    EXPECT_EQ(fr.lostFrames, 0u);
    EXPECT_EQ(fr.sequenceSeen, 0);
}

TEST(CameraBuffers, NodesAreAlignedAndListsKeepTheirOrder)
{
    // 5000 is no multiple of 1024, so nodes laid end to end at that size would not all be aligned;
    // each has to be rounded up first.
    CameraBufferImpl b(5000);
    ASSERT_TRUE(b.IsValid());
    for (const FrameNode& n : b.nodes) EXPECT_EQ(reinterpret_cast<std::uintptr_t>(n.buffer) % 1024, 0u);
    // Puts the nodes on the free list with the first node in front, which the two takes below rely
    // on.
    b.ResetNodes();
    FrameNode* a = b.TakeFree();
    FrameNode* c = b.TakeFree();
    EXPECT_EQ(a, &b.nodes[0]);
    EXPECT_EQ(c, &b.nodes[1]);
    // Appended in the opposite order to their place in the array, so that leaving in arrival order
    // cannot be mistaken for leaving in index order.
    b.AppendReady(c);
    b.AppendReady(a);
    EXPECT_EQ(b.TakeReady(), c) << "ready frames leave in arrival order";
    b.ReturnFree(c);
    // The node returned last is handed out next, ahead of nodes that have been free for longer.
    EXPECT_EQ(b.TakeFree(), c) << "free nodes: last in, first out";
    EXPECT_EQ(b.TakeReady(), a);
    // An empty list answers null instead of waiting.
    EXPECT_EQ(b.TakeReady(), nullptr);
}

TEST(CameraBuffers, FrameBuffersAreZeroedAlignedAndWritableToTheirRoundedEnd)
{
    // A size below a page, one across the alignment, and one large enough to come from fresh pages.
    for (std::size_t bytes : {std::size_t{1}, std::size_t{1025}, std::size_t{48} << 20}) {
        // Names the size in a failure message, since the checks below are the same for all three.
        SCOPED_TRACE(bytes);
        std::uint8_t* p = AllocFrameBuffer(bytes);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % CameraBufferImpl::kAlignment, 0u);
        // The usable end of the block: 1 byte gives 1024, 1025 give 2048, and 48 MiB is a multiple
        // already and stays.
        const std::size_t rounded = (bytes + 1023) / 1024 * 1024;
        std::size_t nonZero = 0;
        // Steps of 511 sample a large block quickly. They can miss its last byte: in 1024 bytes
        // they touch 0, 511 and 1022, which is why byte 1023 is tested separately on the next
        // line.
        for (std::size_t i = 0; i < rounded; i += 511) nonZero += p[i] != 0;
        EXPECT_EQ(nonZero + (p[rounded - 1] != 0), 0u);
        std::memset(p, 0xA5, rounded); // the sanitizer build fails here if the block is short
        FreeFrameBuffer(p);
    }
    // Rounding this size up by adding 1023 would wrap around to 922 and then to a block of 0
    // bytes. The request has to be refused before the sum is used.
    EXPECT_EQ(AllocFrameBuffer(SIZE_MAX - 100), nullptr);
    // Releasing null has to be harmless, as it is with free.
    FreeFrameBuffer(nullptr);
}

// ---- stored resolution indices --------------------------------------------------------------
TEST_F(CameraObject, StoredPreviewIndexIsClampedAndOnlyADwordCounts)
{
    // Far above the two resolutions of the fake model; the camera is expected to settle on the
    // last one, index 1, and not to fall back to 0.
    const DWORD big = 99;
    StoreValue("PreviewSize", REG_DWORD, &big, 4);
    EXPECT_EQ(Make(kRegistryRoot)->previewIndex, 1u);
    // Closed before the next values are planted, so that nothing the old camera stores can replace
    // them.
    camera.reset();
    const char text[] = "0";
    // The same name, now with a text type. The DWORD planted below for the still index must be
    // honoured beside it.
    StoreValue("PreviewSize", REG_SZ, text, sizeof text);
    const DWORD still = 1;
    StoreValue("StillSize", REG_DWORD, &still, 4);
    FakeCamera* c = Make(kRegistryRoot);
    EXPECT_EQ(c->previewIndex, 0u) << "a REG_SZ value is ignored";
    EXPECT_EQ(c->stillIndex, 1u);
    ASSERT_EQ(c->put_eSize(1), S_OK);
    // Closing comes before the read, so the index is looked up at a moment when the camera can no
    // longer be holding it back.
    camera.reset();
    bool found = false;
    // Read through the registry functions and not through a second camera, which shows that the
    // value really was written and under which name and type.
    EXPECT_EQ(ReadStoredDword("PreviewSize", &found), 1u);
    EXPECT_TRUE(found);
}

// SetUp has deleted the key, so if it exists at the end this camera must have created it.
TEST_F(CameraObject, WithoutPersistenceTheStoreIsUntouched)
{
    FakeCamera* c = Make(nullptr);
    EXPECT_EQ(c->hasRegistryKey, 0);
    // A change that a camera with persistence would store, so the test covers more than an idle
    // object.
    c->put_eSize(1);
    camera.reset();
    HKEY key = nullptr;
    EXPECT_NE(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Brennomar\\capi\\FakeCam", 0, KEY_READ, &key), ERROR_SUCCESS);
}

// ---- region of interest -----------------------------------------------------------------------
TEST_F(CameraObject, RoiWholeFrameForms)
{
    FakeCamera* c = Make();
    // Four zeros and the exact frame size both ask for the whole frame, and both are kept as an
    // empty rectangle. Code that reads the pending region must take empty as everything, not as
    // nothing.
    for (auto args : {std::array<unsigned, 4>{0, 0, 0, 0}, std::array<unsigned, 4>{0, 0, 3080, 2048}}) {
        ASSERT_EQ(c->put_Roi(args[0], args[1], args[2], args[3]), S_OK);
        EXPECT_TRUE(transportPart->Roi().Pending().IsEmpty());
        // The corner starts at 1 and the size at 0, so each of the four has to be written to pass.
        unsigned x = 1, y = 1, w = 0, h = 0;
        EXPECT_EQ(c->get_Roi(&x, &y, &w, &h), S_OK);
        EXPECT_EQ(x, 0u);
        EXPECT_EQ(y, 0u);
        // The empty rectangle is turned back into the current resolution on the way out.
        EXPECT_EQ(w, 3080u);
        EXPECT_EQ(h, 2048u);
    }
}

TEST_F(CameraObject, RoiRefusesBadRectanglesAndChangesNothing)
{
    FakeCamera* c = Make();
    // A valid region goes in first, so unchanged differs from empty in the comparisons below.
    ASSERT_EQ(c->put_Roi(100, 100, 64, 64), S_OK);
    const RoiRect before = transportPart->Roi().Pending();
    // In order: no width, a width below 16, an odd column, a start at the right edge, a start at
    // the bottom edge, 3072 + 16 = 3088 past the width of 3080, a width above the frame, and a
    // column whose sum with 32 wraps to 16 in 32 bits. The last one would pass a test that simply
    // added the two.
    const std::array<unsigned, 4> bad[] = {{0, 0, 0, 16},     {2, 2, 14, 16},          {1, 0, 16, 16},
                                           {3080, 0, 16, 16}, {0, 2048, 16, 16},       {3072, 0, 16, 16},
                                           {0, 0, 3082, 16},  {0xFFFFFFF0u, 0, 32, 16}};
    for (const auto& a : bad) {
        EXPECT_EQ(c->put_Roi(a[0], a[1], a[2], a[3]), E_INVALIDARG) << a[0] << "," << a[1] << "," << a[2];
        // Compared after every refusal, so one bad call cannot hide behind the next.
        EXPECT_EQ(transportPart->Roi().Pending(), before);
    }
}

// The caller counts rows from the top of the image it sees, the stored region counts in sensor
// rows. For a camera mounted upside down the two run in opposite directions, so put_Roi mirrors
// and get_Roi mirrors back.
TEST_F(CameraObject, RoiUpsideDownStoresMirroredRowsAndReadsBackTheCallersY)
{
    FakeCamera* c = Make();
    c->upsideDown = 1;
    ASSERT_EQ(c->put_Roi(0, 100, 64, 64), S_OK);
    // The caller's rows 100 to 164 become 2048 - 164 = 1884 to 2048 - 100 = 1948. Top and bottom
    // change places in the subtraction, so the rectangle keeps its height of 64.
    EXPECT_EQ(transportPart->Roi().Pending(), (RoiRect{0, 2048 - 164, 64, 2048 - 100}));
    unsigned y = 0;
    // Outputs the caller does not want may be null.
    c->get_Roi(nullptr, &y, nullptr, nullptr);
    EXPECT_EQ(y, 100u);
    // Setting the field directly leaves the stored rectangle as it was, so the region has to be
    // put again before it is compared.
    c->upsideDown = 0;
    ASSERT_EQ(c->put_Roi(0, 100, 64, 64), S_OK);
    EXPECT_EQ(transportPart->Roi().Pending(), (RoiRect{0, 100, 64, 164}));
    c->get_Roi(nullptr, &y, nullptr, nullptr);
    EXPECT_EQ(y, 100u);
}

// The fake logs the reapplied corrections, and the count shows that the second, equal region
// stopped before that step although it still answered S_OK.
TEST_F(CameraObject, SameRoiTwiceReappliesNothing)
{
    FakeCamera* c = Make();
    ASSERT_EQ(c->put_Roi(0, 100, 64, 64), S_OK);
    ASSERT_EQ(c->put_Roi(0, 100, 64, 64), S_OK);
    EXPECT_EQ(c->Count("HelperReapplyCorrections"), 1);
}

// ---- resolution and simple slots ----------------------------------------------------------------
TEST_F(CameraObject, ResolutionSlots)
{
    FakeCamera* c = Make();
    int w = 0, h = 0;
    // The width alone selects the resolution; the height of 0 does not stand in the way.
    EXPECT_EQ(c->put_Size(1520, 0), S_OK);
    EXPECT_EQ(c->previewIndex, 1u);
    EXPECT_EQ(c->get_Size(&w, &h), S_OK);
    EXPECT_EQ(w, 1520);
    // A width of 0 matches no resolution, unlike the zeros of put_Roi, which mean the whole frame.
    EXPECT_EQ(c->put_Size(0, 0), E_INVALIDARG);
    EXPECT_EQ(c->put_Size(640, 480), E_INVALIDARG);
    // There are two resolutions, so 2 is the first index out of range.
    EXPECT_EQ(c->put_eSize(2), E_INVALIDARG);
    // Put into the transport directly, to have a region in place whose removal can be seen. It was
    // chosen for the old frame size and need not fit into the new one.
    transportPart->Roi().SetPending({0, 0, 64, 64});
    EXPECT_EQ(c->put_eSize(0), S_OK);
    EXPECT_TRUE(transportPart->Roi().Pending().IsEmpty()) << "a new resolution drops the region";
    // The flag is set by hand and no stream runs; it is taken back below so that closing the
    // camera does not find a stream to end.
    c->streaming = 1;
    EXPECT_EQ(c->put_eSize(1), E_UNEXPECTED);
    c->streaming = 0;
    EXPECT_EQ(c->get_eSize(nullptr), E_POINTER);
    int num = 0, den = 0;
    EXPECT_EQ(c->get_ResolutionRatio(1, &num, &den), S_OK);
    // The ratio comes from the resolution table of the fake, where entry 1 is {1520, 1024, 2, 1}.
    EXPECT_EQ(num, 2);
    EXPECT_EQ(c->get_ResolutionRatio(2, &num, &den), E_INVALIDARG);
    // The fake's flags name no depth above 8 bits.
    EXPECT_EQ(c->get_MaxBitDepth(), 8);
    EXPECT_EQ(c->get_MonoMode(), S_FALSE);
    EXPECT_EQ(c->get_MaxSpeed(), 2);

    // Stills have their own index beside the preview's. The object is used through the still
    // interface here, whose methods are not part of the main table.
    IZarvixStillImage* still = c;
    EXPECT_EQ(still->get_StillResolutionNumber(), 2);
    // The range is that of the still resolutions, of which the fake has two as well.
    EXPECT_EQ(still->put_eStillSize(2), E_INVALIDARG);
    EXPECT_EQ(still->put_StillSize(1520, 1024), S_OK);
    EXPECT_EQ(c->stillIndex, 1u);
    EXPECT_EQ(still->get_StillSize(&w, &h), S_OK);
    EXPECT_EQ(h, 1024);
}

// Makes one camera for each set of flags; the depth is worked out from the flags alone, with no
// device traffic needed.
TEST_F(CameraObject, MaxBitDepthAndMonoFollowTheModelFlags)
{
    struct Case {
        ModelFlags flags;
        int depth;
    };
    // With two depths flagged, the lower one is reported: 10 for 10 and 12, 14 for 14 and 16. A
    // model without a high depth gives 8, and FLAG_CMY12 counts as 12 bits.
    for (Case k : {Case{FLAG_RAW10 | FLAG_RAW12, 10}, Case{FLAG_CMY12, 12}, Case{FLAG_RAW14 | FLAG_RAW16, 14},
                   Case{FLAG_RAW16, 16}, Case{FLAG_MONO, 8}}) {
        FakeCamera* c = Make(nullptr, k.flags);
        EXPECT_EQ(c->get_MaxBitDepth(), k.depth);
        // A yes-or-no answer in the COM manner: S_OK is yes and S_FALSE no, and both are success
        // codes.
        EXPECT_EQ(c->get_MonoMode(), (k.flags & FLAG_MONO) ? S_OK : S_FALSE);
    }
}

TEST_F(CameraObject, FrameRateParamNeedsASequenceAndLimiterByteIsTheLowByte)
{
    FakeCamera* c = Make();
    unsigned lost = 7;
    // Until a first sequence number has been counted there is no basis for a loss figure, so the
    // call is refused instead of answering 0.
    EXPECT_EQ(c->get_FrameRateParam(&lost), E_NOTIMPL);
    // The same numbers as in the counting test, here through the object: the gap from 6 to 9
    // counts as 3.
    for (std::uint32_t s : {5u, 6u, 9u}) c->frameRate.CountSequence(s);
    EXPECT_EQ(c->get_FrameRateParam(&lost), S_OK);
    EXPECT_EQ(lost, 3u);
    // Not zero as a whole, but its low byte is, so the limiter stays on. 0x1201 below ends in 01
    // and switches it off.
    c->put_FrameRateParam(0x1200);
    EXPECT_EQ(c->frameRate.limiterOff, 0);
    c->put_FrameRateParam(0x1201);
    EXPECT_EQ(c->frameRate.limiterOff, 1);
    unsigned f = 0, ms = 0;
    EXPECT_EQ(c->get_FrameRate(nullptr, nullptr, nullptr), E_POINTER);
    // The total may be left out as long as the other two are given.
    EXPECT_EQ(c->get_FrameRate(&f, &ms, nullptr), S_OK);
}

// ---- device access ------------------------------------------------------------------------------
TEST_F(CameraObject, LedEepromUartAndVendorRequestsAreFramedOnTheWire)
{
    FakeCamera* c = Make();
    // Drops whatever was logged before, so that the counts below start from zero.
    sim->ClearLog();
    ASSERT_EQ(c->put_LEDState(1, 2, 700), S_OK);
    auto led = RequestsNumbered(237);
    ASSERT_EQ(led.size(), 1u);
    // An outgoing request: all its parameters travel in the two 16-bit fields checked next.
    EXPECT_FALSE(led[0].in);
    EXPECT_EQ(led[0].value, 700);
    // The first argument goes into the high byte and the second into the low one: 1 * 256 + 2 =
    // 258.
    EXPECT_EQ(led[0].index, (1 << 8) | 2);

    std::uint8_t bytes[4] = {1, 2, 3, 4};
    // A success answers with the number of bytes and not with S_OK, so callers have to test for a
    // negative value.
    EXPECT_EQ(c->write_EEPROM(0x10, bytes, 4), 4);
    std::uint8_t back[4] = {};
    EXPECT_EQ(c->read_EEPROM(0x10, back, 4), 4);
    // Reading back shows that address and data reached the simulated memory, which the returned
    // count alone would not.
    EXPECT_EQ(std::memcmp(back, bytes, 4), 0);
    EXPECT_EQ(RequestsNumbered(238).size(), 1u);
    // The value field carries the address for reads.
    EXPECT_EQ(RequestsNumbered(239).back().value, 0x10);
    // An empty read is refused even with a good pointer, and a null pointer has its own code on
    // the next line.
    EXPECT_EQ(c->read_EEPROM(0, back, 0), E_INVALIDARG);
    EXPECT_EQ(c->read_EEPROM(0, nullptr, 4), E_POINTER);

    // The array holds 4 bytes while the length asks for 65539. Cut to 16 bits it is 3, so the call
    // stays within the array.
    c->write_UART(bytes, 0x10003);
    auto uart = RequestsNumbered(236);
    ASSERT_EQ(uart.size(), 1u);
    EXPECT_EQ(uart[0].data.size(), 3u) << "the length goes out as 16 bits";

    EXPECT_EQ(c->SendVendorByte(0x1AB), S_OK);
    // One byte is sent: 0x1AB loses its high part and arrives as 0xAB, in the index field.
    EXPECT_EQ(RequestsNumbered(53).back().index, 0xAB);
    // The answer is not looked at here; the single request in the log is the result.
    c->DeviceReset();
    EXPECT_EQ(RequestsNumbered(48).size(), 1u);
    EXPECT_EQ(c->feed_Pipe(3), S_OK);
    EXPECT_EQ(RequestsNumbered(54).back().value, 3);

    // A scrambled raw request decodes to the caller's values.
    sim->ClearLog();
    std::uint8_t one = 0;
    unsigned got = 0;
    // This call takes the index before the value: 0x1234 travels as the index and 0x5678 as the
    // value, as the two checks at the end show.
    c->VenReq(1, 22, 1, 0x1234, 0x5678, &one, 1, &got);
    auto raw = RequestsNumbered(22);
    ASSERT_EQ(raw.size(), 1u);
    // The test derives the mask from the same session word as the sender. Since the fields are
    // combined with it by exclusive or, applying it a second time gives the caller's numbers back.
    const std::uint16_t mask = usbdev::CommandMask(transportPart->SessionWord());
    // The wire fields hold what was transmitted, before the simulated camera decodes it.
    EXPECT_EQ(raw[0].wireValue, 0x5678 ^ mask);
    EXPECT_EQ(raw[0].wireIndex, 0x1234 ^ mask);
}

TEST_F(CameraObject, VendorStatusFailureIsPendingAndIoControlNeedsControls)
{
    FakeCamera* c = Make();
    // Makes the simulated camera refuse this one request, so the transfer fails although the
    // device is present.
    sim->StallRequest(52, true);
    EXPECT_EQ(c->ReadVendorStatus(), E_PENDING);
    EXPECT_EQ(c->IoControl(0, 0, 0, nullptr), E_NOTIMPL);
    // Changes the record under the living camera, which reads it through its pointer. With no
    // controls the answer was E_NOTIMPL; with two, index 2 is out of range and index 0 gets as far
    // as the pointer check.
    record.ioCount = 2;
    EXPECT_EQ(c->IoControl(2, 0, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(c->IoControl(0, 1, 0, nullptr), E_POINTER);
}

TEST_F(CameraObject, VersionsAreAlwaysTerminatedAndTheDateComesFromTheSerial)
{
    FakeCamera* c = Make();
    IZarvixVersion* v = c;
    char fw[16];
    // Filled with a character other than zero, so strlen stays below 16 only if the call wrote a
    // terminator.
    std::memset(fw, 'x', sizeof fw);
    ASSERT_EQ(v->get_FwVersion(fw), S_OK);
    EXPECT_LT(std::strlen(fw), 16u);
    char date[10] = {};
    // serialRead is still false, so the fake reports that there is no serial area, and the date
    // has nothing to be taken from.
    EXPECT_EQ(v->get_ProductionDate(date), E_FAIL) << "no information block read yet";
    // Twelve characters; the rest of the area is zero, which ends the string.
    std::memcpy(c->serialArea, "TP2309151234", 12);
    c->serialRead = true;
    EXPECT_EQ(v->get_ProductionDate(date), S_OK);
    // The six digits after the two letters are year, month and day, and the century is put in
    // front: 2 + 6 digits make the 8 expected, which with the terminator fit the array of 10.
    EXPECT_STREQ(date, "20230915");
    char serial[32] = {};
    // The same area, handed out unchanged this time.
    EXPECT_EQ(static_cast<IZarvixSerialNumber*>(c)->get_SerialNumber(serial), S_OK);
    EXPECT_STREQ(serial, "TP2309151234");
}

TEST_F(CameraObject, InternalInterfacesPassValuesOn)
{
    FakeCamera* c = Make();
    IZarvixInternalInternal* ii = c;
    // Zero is refused, and -4, a negative value, is accepted as it stands. The effect is then read
    // from the transport's own field, because the calls report nothing but success.
    EXPECT_EQ(ii->EnableAutoRecovery(0), E_INVALIDARG);
    EXPECT_EQ(ii->EnableAutoRecovery(-4), S_OK);
    EXPECT_EQ(transportPart->autoRecoveryEnabled_, 1);
    EXPECT_EQ(ii->DisableAutoRecovery(-4), S_OK);
    EXPECT_EQ(transportPart->autoRecoveryEnabled_, 0);
    const ModelRecord* info = nullptr;
    EXPECT_EQ(ii->get_ModelInfo(nullptr), E_POINTER);
    EXPECT_EQ(ii->get_ModelInfo(&info), S_OK);
    // The caller receives the address of the record itself and not of a copy, so it is valid just
    // as long as the record is.
    EXPECT_EQ(info, &record);
}

// The port is flagged here, so the calls get past the capability test and reach the checks of
// their arguments.
TEST_F(CameraObject, GuideOperationsAnswerTheRunningPulseWithOppositeCodes)
{
    FakeCamera* c = Make(nullptr, FLAG_RAW8 | FLAG_ST4);
    IZarvix* h = c;
    IZarvixST4* st4 = c;
    // The direction is out of range while the duration is good; the next line has a good direction
    // and no duration.
    EXPECT_EQ(h->ST4PlusGuide(5, 10), E_INVALIDARG);
    EXPECT_EQ(h->ST4PlusGuide(2, 0), E_INVALIDARG);
    // With no pulse running, the main interface answers 0 and the guide interface S_FALSE, which
    // is 1. Code that moves from one to the other has to turn its test around.
    EXPECT_EQ(h->ST4PlusGuideState(), 0);
    EXPECT_EQ(st4->ST4PlusGuideState(), S_FALSE);
}

TEST_F(CameraObject, GuidePulsesWithoutThePortAreRefusedBeforeAnythingIsSent)
{
    FakeCamera* c = Make();
    IZarvix* h = c;
    IZarvixST4* st4 = c;
    // Cleared so that a request found at the end can only come from the pulses tried here.
    sim->ClearLog();
    // The direction 4 is within range as well: without the port every valid direction gets the
    // same refusal, on both interfaces.
    for (unsigned direction : {0u, 3u, 4u}) {
        EXPECT_EQ(h->ST4PlusGuide(direction, 100), E_NOTIMPL) << direction;
        EXPECT_EQ(st4->ST4PlusGuide(direction, 100), E_NOTIMPL) << direction;
    }
    // Direction 5 and duration 0 would give E_INVALIDARG on a model with the port. E_NOTIMPL shows
    // that the arguments are not reached.
    EXPECT_EQ(h->ST4PlusGuide(5, 0), E_NOTIMPL) << "the capability is tested first";
    EXPECT_EQ(h->ST4PlusGuideState(), 0);
    EXPECT_EQ(st4->ST4PlusGuideState(), S_FALSE);
    // The whole block of request numbers is searched, so a stray stop or status request would be
    // noticed as well as a pulse.
    for (std::uint8_t request = 130; request <= 134; ++request)
        EXPECT_TRUE(RequestsNumbered(request).empty()) << "no guide request reached the camera";
}

TEST_F(CameraObject, ImplCallbackRaisesTheEventBeforeTheCallback)
{
    FakeCamera* c = Make();
    // Static because the callbacks are plain function pointers, and a lambda converts to one only
    // if it captures nothing. It outlives the test, hence the clear on the next line for a
    // repeated run.
    static std::vector<std::string> order;
    order.clear();
    c->eventCallback = [](std::uint32_t e, void*) { order.push_back("event" + std::to_string(e)); };
    c->exposureCallback = [](void*) { order.push_back("exposure"); };
    // Records the middle level, so the expected bb2 also shows that the array was passed on
    // intact.
    c->blackBalanceCallback = [](const std::uint16_t* l, void*) { order.push_back("bb" + std::to_string(l[1])); };
    // The pipeline side talks to the camera through this base, so the test does the same.
    ZarvixImplCallback* cb = c;
    cb->OnExposure();
    const std::uint16_t levels[3] = {1, 2, 3};
    cb->OnBlackBalance(levels);
    cb->OnEvent9();
    cb->OnEvent10();
    // Where there are two notifications, the numbered event comes first and the specific callback
    // second. Events 9 and 10 have no callback of their own and leave a single entry.
    EXPECT_EQ(order, (std::vector<std::string>{"event1", "exposure", "event8", "bb2", "event9", "event10"}));
}

// ---- device loss -----------------------------------------------------------------------------------
TEST_F(CameraObject, AfterTheDeviceIsGoneRawAccessAnswersWithoutTraffic)
{
    FakeCamera* c = Make();
    std::uint8_t b[4] = {};
    // A read that works first: it proves that the failure below comes from the unplugging.
    ASSERT_GE(c->read_EEPROM(0, b, 4), 0);
    sim->Unplug();
    // This read is the one that discovers the loss and marks the object; the calls after it are
    // answered from the mark.
    EXPECT_EQ(c->read_EEPROM(0, b, 4), ZARVIX_E_DEVICE_GONE);
    EXPECT_TRUE(c->DeviceGone());
    // Empties the log after the discovery, so any later entry would mean that a call still tried
    // the device.
    sim->ClearLog();
    unsigned got = 0;
    EXPECT_EQ(c->read_EEPROM(0, b, 4), ZARVIX_E_DEVICE_GONE);
    // The calls differ in kind on purpose: memory, raw request, version and LED each have to look
    // at the mark before they send.
    EXPECT_EQ(c->VenReq(0, 22, 1, 0, 0, b, 1, &got), ZARVIX_E_DEVICE_GONE);
    char fw[16] = {};
    EXPECT_EQ(static_cast<IZarvixVersion*>(c)->get_FwVersion(fw), ZARVIX_E_DEVICE_GONE);
    EXPECT_EQ(c->put_LEDState(0, 1, 0), ZARVIX_E_DEVICE_GONE);
    EXPECT_TRUE(sim->Log().empty());
    // The mark is not lifted when the device comes back. The caller has to close this object and
    // open the camera again.
    sim->Replug();
    EXPECT_EQ(c->read_EEPROM(0, b, 4), ZARVIX_E_DEVICE_GONE) << "a replugged camera is a new device";
}

// ---- exported functions ---------------------------------------------------------------------------
TEST(CameraExports, EveryCameraExportRefusesANullHandle)
{
    // The call is wrapped in a function without parameters, so exports with different signatures
    // fit into one table.
    struct Row {
        const char* name;
        std::function<HRESULT()> call;
    };
    // An empty brace gives each remaining parameter its zero or null value, whatever its type. An
    // export that takes a camera handle needs a row here, and the count below goes up with it.
    const std::vector<Row> rows = {
        {"Zarvix_StartPushMode", [] { return Zarvix_StartPushMode(nullptr, {}, {}); }},
        {"Zarvix_Start", [] { return Zarvix_Start(nullptr, {}, {}); }},
        {"Zarvix_StartPushModeV2", [] { return Zarvix_StartPushModeV2(nullptr, {}, {}); }},
        {"Zarvix_StartPullModeWithCallback", [] { return Zarvix_StartPullModeWithCallback(nullptr, {}, {}); }},
        {"DllStartPullModeWithCallback", [] { return DllStartPullModeWithCallback(nullptr, {}, {}); }},
        {"Zarvix_StartPullModeWithWndMsg", [] { return Zarvix_StartPullModeWithWndMsg(nullptr, {}, {}); }},
        {"Zarvix_StartOclWithSharedTexture", [] { return Zarvix_StartOclWithSharedTexture(nullptr, {}, {}, {}); }},
        {"Zarvix_Stop", [] { return Zarvix_Stop(nullptr); }},
        {"Zarvix_Pause", [] { return Zarvix_Pause(nullptr, {}); }},
        {"Zarvix_Flush", [] { return Zarvix_Flush(nullptr); }},
        {"Zarvix_PullImageV2", [] { return Zarvix_PullImageV2(nullptr, {}, {}, {}); }},
        {"Zarvix_PullImageWithRowPitchV2", [] { return Zarvix_PullImageWithRowPitchV2(nullptr, {}, {}, {}, {}); }},
        {"Zarvix_PullImageWithRowPitch", [] { return Zarvix_PullImageWithRowPitch(nullptr, {}, {}, {}, {}, {}); }},
        {"Zarvix_PullImage", [] { return Zarvix_PullImage(nullptr, {}, {}, {}, {}); }},
        {"Zarvix_PullStillImageV2", [] { return Zarvix_PullStillImageV2(nullptr, {}, {}, {}); }},
        {"Zarvix_PullStillImageWithRowPitchV2",
         [] { return Zarvix_PullStillImageWithRowPitchV2(nullptr, {}, {}, {}, {}); }},
        {"Zarvix_PullStillImageWithRowPitch",
         [] { return Zarvix_PullStillImageWithRowPitch(nullptr, {}, {}, {}, {}, {}); }},
        {"Zarvix_PullStillImage", [] { return Zarvix_PullStillImage(nullptr, {}, {}, {}, {}); }},
        {"Zarvix_Snap", [] { return Zarvix_Snap(nullptr, {}); }},
        {"Zarvix_SnapN", [] { return Zarvix_SnapN(nullptr, {}, {}); }},
        {"Zarvix_Trigger", [] { return Zarvix_Trigger(nullptr, {}); }},
        {"Zarvix_put_Size", [] { return Zarvix_put_Size(nullptr, {}, {}); }},
        {"Zarvix_get_Size", [] { return Zarvix_get_Size(nullptr, {}, {}); }},
        {"Zarvix_put_eSize", [] { return Zarvix_put_eSize(nullptr, {}); }},
        {"Zarvix_get_eSize", [] { return Zarvix_get_eSize(nullptr, {}); }},
        {"Zarvix_get_ResolutionNumber", [] { return Zarvix_get_ResolutionNumber(nullptr); }},
        {"Zarvix_get_Resolution", [] { return Zarvix_get_Resolution(nullptr, {}, {}, {}); }},
        {"Zarvix_get_ResolutionRatio", [] { return Zarvix_get_ResolutionRatio(nullptr, {}, {}, {}); }},
        {"Zarvix_get_StillResolutionNumber", [] { return Zarvix_get_StillResolutionNumber(nullptr); }},
        {"Zarvix_get_StillResolution", [] { return Zarvix_get_StillResolution(nullptr, {}, {}, {}); }},
        {"Zarvix_get_RawFormat", [] { return Zarvix_get_RawFormat(nullptr, {}, {}); }},
        {"Zarvix_get_MaxBitDepth", [] { return Zarvix_get_MaxBitDepth(nullptr); }},
        {"Zarvix_get_MonoMode", [] { return Zarvix_get_MonoMode(nullptr); }},
        {"Zarvix_get_PixelSize", [] { return Zarvix_get_PixelSize(nullptr, {}, {}, {}); }},
        {"Zarvix_get_Field", [] { return Zarvix_get_Field(nullptr); }},
        {"Zarvix_put_Roi", [] { return Zarvix_put_Roi(nullptr, {}, {}, {}, {}); }},
        {"Zarvix_get_Roi", [] { return Zarvix_get_Roi(nullptr, {}, {}, {}, {}); }},
        {"Zarvix_put_RoiMode", [] { return Zarvix_put_RoiMode(nullptr, {}, {}, {}); }},
        {"Zarvix_get_RoiMode", [] { return Zarvix_get_RoiMode(nullptr, {}, {}, {}); }},
        {"Zarvix_put_Mode", [] { return Zarvix_put_Mode(nullptr, {}); }},
        {"Zarvix_get_Mode", [] { return Zarvix_get_Mode(nullptr, {}); }},
        {"Zarvix_put_Speed", [] { return Zarvix_put_Speed(nullptr, {}); }},
        {"Zarvix_get_Speed", [] { return Zarvix_get_Speed(nullptr, {}); }},
        {"Zarvix_get_MaxSpeed", [] { return Zarvix_get_MaxSpeed(nullptr); }},
        {"Zarvix_get_FrameRate", [] { return Zarvix_get_FrameRate(nullptr, {}, {}, {}); }},
        {"Zarvix_put_RealTime", [] { return Zarvix_put_RealTime(nullptr, {}); }},
        {"Zarvix_get_RealTime", [] { return Zarvix_get_RealTime(nullptr, {}); }},
        {"Zarvix_put_ProcessMode", [] { return Zarvix_put_ProcessMode(nullptr, {}); }},
        {"Zarvix_get_ProcessMode", [] { return Zarvix_get_ProcessMode(nullptr, {}); }},
        {"Zarvix_put_Option", [] { return Zarvix_put_Option(nullptr, {}, {}); }},
        {"Zarvix_get_Option", [] { return Zarvix_get_Option(nullptr, {}, {}); }},
        {"Zarvix_get_AutoExpoEnable", [] { return Zarvix_get_AutoExpoEnable(nullptr, {}); }},
        {"Zarvix_put_AutoExpoEnable", [] { return Zarvix_put_AutoExpoEnable(nullptr, {}); }},
        {"Zarvix_get_AutoExpoTarget", [] { return Zarvix_get_AutoExpoTarget(nullptr, {}); }},
        {"Zarvix_put_AutoExpoTarget", [] { return Zarvix_put_AutoExpoTarget(nullptr, {}); }},
        {"Zarvix_put_ExpoCallback", [] { return Zarvix_put_ExpoCallback(nullptr, {}, {}); }},
        {"Zarvix_get_ExpoTime", [] { return Zarvix_get_ExpoTime(nullptr, {}); }},
        {"Zarvix_put_ExpoTime", [] { return Zarvix_put_ExpoTime(nullptr, {}); }},
        {"Zarvix_get_RealExpoTime", [] { return Zarvix_get_RealExpoTime(nullptr, {}); }},
        {"Zarvix_get_ExpoAGain", [] { return Zarvix_get_ExpoAGain(nullptr, {}); }},
        {"Zarvix_put_ExpoAGain", [] { return Zarvix_put_ExpoAGain(nullptr, {}); }},
        {"Zarvix_get_ExpTimeRange", [] { return Zarvix_get_ExpTimeRange(nullptr, {}, {}, {}); }},
        {"Zarvix_get_ExpoAGainRange", [] { return Zarvix_get_ExpoAGainRange(nullptr, {}, {}, {}); }},
        {"Zarvix_put_MaxAutoExpoTimeAGain", [] { return Zarvix_put_MaxAutoExpoTimeAGain(nullptr, {}, {}); }},
        {"Zarvix_get_MaxAutoExpoTimeAGain", [] { return Zarvix_get_MaxAutoExpoTimeAGain(nullptr, {}, {}); }},
        {"Zarvix_put_MinAutoExpoTimeAGain", [] { return Zarvix_put_MinAutoExpoTimeAGain(nullptr, {}, {}); }},
        {"Zarvix_get_MinAutoExpoTimeAGain", [] { return Zarvix_get_MinAutoExpoTimeAGain(nullptr, {}, {}); }},
        {"Zarvix_put_HZ", [] { return Zarvix_put_HZ(nullptr, {}); }},
        {"Zarvix_get_HZ", [] { return Zarvix_get_HZ(nullptr, {}); }},
        {"Zarvix_put_AEAuxRect", [] { return Zarvix_put_AEAuxRect(nullptr, {}); }},
        {"Zarvix_get_AEAuxRect", [] { return Zarvix_get_AEAuxRect(nullptr, {}); }},
        {"Zarvix_put_Hue", [] { return Zarvix_put_Hue(nullptr, {}); }},
        {"Zarvix_get_Hue", [] { return Zarvix_get_Hue(nullptr, {}); }},
        {"Zarvix_put_Saturation", [] { return Zarvix_put_Saturation(nullptr, {}); }},
        {"Zarvix_get_Saturation", [] { return Zarvix_get_Saturation(nullptr, {}); }},
        {"Zarvix_put_Brightness", [] { return Zarvix_put_Brightness(nullptr, {}); }},
        {"Zarvix_get_Brightness", [] { return Zarvix_get_Brightness(nullptr, {}); }},
        {"Zarvix_get_Contrast", [] { return Zarvix_get_Contrast(nullptr, {}); }},
        {"Zarvix_put_Contrast", [] { return Zarvix_put_Contrast(nullptr, {}); }},
        {"Zarvix_get_Gamma", [] { return Zarvix_get_Gamma(nullptr, {}); }},
        {"Zarvix_put_Gamma", [] { return Zarvix_put_Gamma(nullptr, {}); }},
        {"Zarvix_get_Chrome", [] { return Zarvix_get_Chrome(nullptr, {}); }},
        {"Zarvix_put_Chrome", [] { return Zarvix_put_Chrome(nullptr, {}); }},
        {"Zarvix_put_ChromeCallback", [] { return Zarvix_put_ChromeCallback(nullptr, {}, {}); }},
        {"Zarvix_put_TempTint", [] { return Zarvix_put_TempTint(nullptr, {}, {}); }},
        {"Zarvix_get_TempTint", [] { return Zarvix_get_TempTint(nullptr, {}, {}); }},
        {"Zarvix_put_TempTintInit", [] { return Zarvix_put_TempTintInit(nullptr, {}, {}); }},
        {"Zarvix_AwbOnePush", [] { return Zarvix_AwbOnePush(nullptr, {}, {}); }},
        {"Zarvix_AwbInit", [] { return Zarvix_AwbInit(nullptr, {}, {}); }},
        {"Zarvix_put_WhiteBalanceGain", [] { return Zarvix_put_WhiteBalanceGain(nullptr, {}); }},
        {"Zarvix_get_WhiteBalanceGain", [] { return Zarvix_get_WhiteBalanceGain(nullptr, {}); }},
        {"Zarvix_put_InitWBGain", [] { return Zarvix_put_InitWBGain(nullptr, {}); }},
        {"Zarvix_put_AWBAuxRect", [] { return Zarvix_put_AWBAuxRect(nullptr, {}); }},
        {"Zarvix_get_AWBAuxRect", [] { return Zarvix_get_AWBAuxRect(nullptr, {}); }},
        {"Zarvix_put_BlackBalance", [] { return Zarvix_put_BlackBalance(nullptr, {}); }},
        {"Zarvix_get_BlackBalance", [] { return Zarvix_get_BlackBalance(nullptr, {}); }},
        {"Zarvix_AbbOnePush", [] { return Zarvix_AbbOnePush(nullptr, {}, {}); }},
        {"Zarvix_put_ABBAuxRect", [] { return Zarvix_put_ABBAuxRect(nullptr, {}); }},
        {"Zarvix_get_ABBAuxRect", [] { return Zarvix_get_ABBAuxRect(nullptr, {}); }},
        {"Zarvix_put_ColorMatrix", [] { return Zarvix_put_ColorMatrix(nullptr, {}); }},
        {"Zarvix_put_Linear", [] { return Zarvix_put_Linear(nullptr, {}, {}); }},
        {"Zarvix_put_Curve", [] { return Zarvix_put_Curve(nullptr, {}, {}); }},
        {"Zarvix_put_LevelRange", [] { return Zarvix_put_LevelRange(nullptr, {}, {}); }},
        {"Zarvix_get_LevelRange", [] { return Zarvix_get_LevelRange(nullptr, {}, {}); }},
        {"Zarvix_LevelRangeAuto", [] { return Zarvix_LevelRangeAuto(nullptr); }},
        {"Zarvix_GetHistogram", [] { return Zarvix_GetHistogram(nullptr, {}, {}); }},
        {"Zarvix_put_VFlip", [] { return Zarvix_put_VFlip(nullptr, {}); }},
        {"Zarvix_get_VFlip", [] { return Zarvix_get_VFlip(nullptr, {}); }},
        {"Zarvix_put_HFlip", [] { return Zarvix_put_HFlip(nullptr, {}); }},
        {"Zarvix_get_HFlip", [] { return Zarvix_get_HFlip(nullptr, {}); }},
        {"Zarvix_put_Negative", [] { return Zarvix_put_Negative(nullptr, {}); }},
        {"Zarvix_get_Negative", [] { return Zarvix_get_Negative(nullptr, {}); }},
        {"Zarvix_put_VignetEnable", [] { return Zarvix_put_VignetEnable(nullptr, {}); }},
        {"Zarvix_get_VignetEnable", [] { return Zarvix_get_VignetEnable(nullptr, {}); }},
        {"Zarvix_put_VignetAmountInt", [] { return Zarvix_put_VignetAmountInt(nullptr, {}); }},
        {"Zarvix_get_VignetAmountInt", [] { return Zarvix_get_VignetAmountInt(nullptr, {}); }},
        {"Zarvix_put_VignetMidPointInt", [] { return Zarvix_put_VignetMidPointInt(nullptr, {}); }},
        {"Zarvix_get_VignetMidPointInt", [] { return Zarvix_get_VignetMidPointInt(nullptr, {}); }},
        {"Zarvix_put_Demosaic", [] { return Zarvix_put_Demosaic(nullptr, {}, {}); }},
        {"Zarvix_FfcOnePush", [] { return Zarvix_FfcOnePush(nullptr); }},
        {"Zarvix_DfcOnePush", [] { return Zarvix_DfcOnePush(nullptr); }},
        {"Zarvix_FfcExport", [] { return Zarvix_FfcExport(nullptr, {}); }},
        {"Zarvix_FfcImport", [] { return Zarvix_FfcImport(nullptr, {}); }},
        {"Zarvix_DfcExport", [] { return Zarvix_DfcExport(nullptr, {}); }},
        {"Zarvix_DfcImport", [] { return Zarvix_DfcImport(nullptr, {}); }},
        {"Zarvix_get_Temperature", [] { return Zarvix_get_Temperature(nullptr, {}); }},
        {"Zarvix_put_Temperature", [] { return Zarvix_put_Temperature(nullptr, {}); }},
        {"Zarvix_get_FanMaxSpeed", [] { return Zarvix_get_FanMaxSpeed(nullptr); }},
        {"Zarvix_put_LEDState", [] { return Zarvix_put_LEDState(nullptr, {}, {}, {}); }},
        {"Zarvix_write_EEPROM", [] { return Zarvix_write_EEPROM(nullptr, {}, {}, {}); }},
        {"Zarvix_read_EEPROM", [] { return Zarvix_read_EEPROM(nullptr, {}, {}, {}); }},
        {"Zarvix_write_Pipe", [] { return Zarvix_write_Pipe(nullptr, {}, {}, {}); }},
        {"Zarvix_read_Pipe", [] { return Zarvix_read_Pipe(nullptr, {}, {}, {}); }},
        {"Zarvix_feed_Pipe", [] { return Zarvix_feed_Pipe(nullptr, {}); }},
        {"Zarvix_write_UART", [] { return Zarvix_write_UART(nullptr, {}, {}); }},
        {"Zarvix_read_UART", [] { return Zarvix_read_UART(nullptr, {}, {}); }},
        {"Zarvix_IoControl", [] { return Zarvix_IoControl(nullptr, {}, {}, {}, {}); }},
        {"DllVenReq", [] { return DllVenReq(nullptr, {}, {}, {}, {}, {}, {}, {}, {}); }},
        {"Zarvix_get_SerialNumber", [] { return Zarvix_get_SerialNumber(nullptr, {}); }},
        {"Zarvix_get_FwVersion", [] { return Zarvix_get_FwVersion(nullptr, {}); }},
        {"Zarvix_get_HwVersion", [] { return Zarvix_get_HwVersion(nullptr, {}); }},
        {"Zarvix_get_ProductionDate", [] { return Zarvix_get_ProductionDate(nullptr, {}); }},
        {"Zarvix_get_FpgaVersion", [] { return Zarvix_get_FpgaVersion(nullptr, {}); }},
        {"Zarvix_get_Revision", [] { return Zarvix_get_Revision(nullptr, {}); }},
        {"Zarvix_ST4PlusGuide", [] { return Zarvix_ST4PlusGuide(nullptr, {}, {}); }},
        {"Zarvix_ST4PlusGuideState", [] { return Zarvix_ST4PlusGuideState(nullptr); }},
        {"HandleST4PlusGuide", [] { return HandleST4PlusGuide(nullptr, {}, {}); }},
        {"HandleST4PlusGuideState", [] { return HandleST4PlusGuideState(nullptr); }},
    };
    int checked = 0;
    for (const Row& r : rows) {
        // The name is printed on failure; without it the rows could not be told apart, since all
        // expect the same code.
        EXPECT_EQ(r.call(), E_INVALIDARG) << r.name;
        ++checked;
    }
    // Fixed by hand, so a row lost in an edit is noticed even though the remaining rows pass.
    EXPECT_EQ(checked, 148);
    // Returns nothing, so it has no row. The check is that the call comes back at all.
    Zarvix_Close(nullptr);
}

TEST_F(CameraObject, ExportsCheckTheirOwnArgumentsFirst)
{
    FakeCamera* c = Make();
    IZarvix* h = c;
    c->answer = S_OK;
    // A start in push mode without a callback would have nowhere to deliver frames, so the export
    // refuses it itself.
    EXPECT_EQ(Zarvix_StartPushMode(h, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(Zarvix_StartPushModeV2(h, nullptr, nullptr), E_INVALIDARG);
    // Its address merely serves as a non-null window handle; no message is sent to it.
    int window = 0;
    // The window is good and the message is 0; the next line turns that around. Each argument is
    // tested on its own.
    EXPECT_EQ(Zarvix_StartPullModeWithWndMsg(h, &window, 0), E_INVALIDARG);
    EXPECT_EQ(Zarvix_StartPullModeWithWndMsg(h, nullptr, 0x401), E_INVALIDARG);
    // The fake logs Start before it does anything, so 0 proves that the four refusals happened in
    // the exported functions.
    EXPECT_EQ(c->Count("Start"), 0) << "the object is not touched";
    EXPECT_EQ(Zarvix_StartPullModeWithWndMsg(h, &window, 0x401), E_NOTIMPL)
        << "this test program offers no PostMessageW";
    // Pull mode does work without a callback: the frames are fetched by the caller, who may poll
    // for them.
    EXPECT_EQ(Zarvix_StartPullModeWithCallback(h, nullptr, nullptr), S_OK);
    EXPECT_EQ(c->Count("Start"), 1);
    c->Stop(); // nothing stays queued for the pulls below

    int w = 0, hh = 0;
    // The height output is missing, so the export stops before the object, as the count on the
    // next line confirms.
    EXPECT_EQ(Zarvix_PullImage(h, nullptr, 24, &w, nullptr), E_INVALIDARG);
    EXPECT_EQ(c->Count("PullImageV2"), 0);
    // The image pointer is still null here and does not cause the failure; the two size outputs
    // are enough to get past the export.
    EXPECT_EQ(Zarvix_PullImage(h, nullptr, 24, &w, &hh), E_FAIL) << "reached: nothing is queued";
    EXPECT_EQ(c->Count("PullImageV2"), 1);
    // The V2 form reports the size through a descriptor, so for it the descriptor is the output
    // that cannot be missing.
    EXPECT_EQ(Zarvix_PullImageV2(h, nullptr, 24, nullptr), E_INVALIDARG);
    EXPECT_EQ(Zarvix_PullStillImage(h, nullptr, 24, nullptr, &hh), E_INVALIDARG);
    EXPECT_EQ(Zarvix_get_RawFormat(h, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(c->Count("get_RawFormat"), 0);

    // The slots of the fake that only log would now fail. None of the answers below is E_FAIL, so
    // none of them comes from such a slot.
    c->answer = E_FAIL;
    EXPECT_EQ(Zarvix_put_Demosaic(h, nullptr, nullptr), S_OK);
    // A success code although the mode is not taken, the same answer as through the table in the
    // slot test.
    EXPECT_EQ(Zarvix_put_ProcessMode(h, 3), S_FALSE);
    EXPECT_EQ(Zarvix_put_RoiMode(h, 1, 0, 0), E_NOTIMPL);
    EXPECT_EQ(Zarvix_get_MonoMode(h), S_FALSE);
    EXPECT_EQ(Zarvix_get_StillResolutionNumber(h), 2);
    // Refused by the real code behind the fake's front. The front logs before it passes the call
    // on, so the refused call still counts once on the next line.
    EXPECT_EQ(Zarvix_put_TempTintInit(h, nullptr, nullptr), E_UNEXPECTED) << "not streaming";
    EXPECT_EQ(c->Count("AwbOnePush"), 1) << "Zarvix_put_TempTintInit is slot 67";
}

TEST_F(CameraObject, LedExportRaisesShortBlinkPeriods)
{
    FakeCamera* c = Make();
    struct Case {
        std::uint16_t state, period, sent;
    };
    // In state 2 a period under 500 is raised to 500, while 800 passes unchanged. State 1 keeps
    // its 100, so the lower bound belongs to one state and not to the argument.
    for (Case k : {Case{2, 100, 500}, Case{1, 100, 100}, Case{2, 800, 800}}) {
        sim->ClearLog();
        // Called through the export because the bound is checked there; the object's own slot is
        // covered by the wire test above.
        ASSERT_EQ(Zarvix_put_LEDState(c, 0, k.state, k.period), S_OK);
        auto led = RequestsNumbered(237);
        ASSERT_EQ(led.size(), 1u);
        EXPECT_EQ(led[0].value, k.sent);
    }
    // No pulse is running, and the export gives S_FALSE for that, the convention of the guide
    // interface and not of the main table.
    EXPECT_EQ(Zarvix_ST4PlusGuideState(c), S_FALSE);
}

// ---- the library's surface -----------------------------------------------------------------------
namespace {
// The full list of functions the library may export, in both directions: a name missing from the
// library and a name exported by accident each fail the test below.
const char* const kExportNames[] = {
    "Zarvix_Version",
    "DllputPrivateFlag",
    "DllgetPrivateFlag",
    "Zarvix_deBayerV2",
    "Zarvix_deBayer",
    "Zarvix_calc_ClarityFactor",
    "Zarvix_EnumV2",
    "DllEnumV2",
    "Zarvix_Enum",
    "Zarvix_Open",
    "DllOpen",
    "Zarvix_OpenByIndex",
    "DllST4Connect",
    "DllST4PlusGuide",
    "DllST4PlusGuideState",
    "Zarvix_Close",
    "Zarvix_StartPushMode",
    "Zarvix_Start",
    "Zarvix_StartPushModeV2",
    "Zarvix_StartPullModeWithCallback",
    "DllStartPullModeWithCallback",
    "Zarvix_StartPullModeWithWndMsg",
    "Zarvix_StartOclWithSharedTexture",
    "Zarvix_Stop",
    "Zarvix_Pause",
    "Zarvix_Flush",
    "Zarvix_PullImageV2",
    "Zarvix_PullImageWithRowPitchV2",
    "Zarvix_PullImageWithRowPitch",
    "Zarvix_PullImage",
    "Zarvix_PullStillImageV2",
    "Zarvix_PullStillImageWithRowPitchV2",
    "Zarvix_PullStillImageWithRowPitch",
    "Zarvix_PullStillImage",
    "Zarvix_Snap",
    "Zarvix_SnapN",
    "Zarvix_Trigger",
    "Zarvix_put_Size",
    "Zarvix_get_Size",
    "Zarvix_put_eSize",
    "Zarvix_get_eSize",
    "Zarvix_get_ResolutionNumber",
    "Zarvix_get_Resolution",
    "Zarvix_get_ResolutionRatio",
    "Zarvix_get_StillResolutionNumber",
    "Zarvix_get_StillResolution",
    "Zarvix_get_RawFormat",
    "Zarvix_get_MaxBitDepth",
    "Zarvix_get_MonoMode",
    "Zarvix_get_PixelSize",
    "Zarvix_get_Field",
    "Zarvix_put_Roi",
    "Zarvix_get_Roi",
    "Zarvix_put_RoiMode",
    "Zarvix_get_RoiMode",
    "Zarvix_put_Mode",
    "Zarvix_get_Mode",
    "Zarvix_put_Speed",
    "Zarvix_get_Speed",
    "Zarvix_get_MaxSpeed",
    "Zarvix_get_FrameRate",
    "Zarvix_put_RealTime",
    "Zarvix_get_RealTime",
    "Zarvix_put_ProcessMode",
    "Zarvix_get_ProcessMode",
    "Zarvix_put_Option",
    "Zarvix_get_Option",
    "Zarvix_get_AutoExpoEnable",
    "Zarvix_put_AutoExpoEnable",
    "Zarvix_get_AutoExpoTarget",
    "Zarvix_put_AutoExpoTarget",
    "Zarvix_put_ExpoCallback",
    "Zarvix_get_ExpoTime",
    "Zarvix_put_ExpoTime",
    "Zarvix_get_RealExpoTime",
    "Zarvix_get_ExpoAGain",
    "Zarvix_put_ExpoAGain",
    "Zarvix_get_ExpTimeRange",
    "Zarvix_get_ExpoAGainRange",
    "Zarvix_put_MaxAutoExpoTimeAGain",
    "Zarvix_get_MaxAutoExpoTimeAGain",
    "Zarvix_put_MinAutoExpoTimeAGain",
    "Zarvix_get_MinAutoExpoTimeAGain",
    "Zarvix_put_HZ",
    "Zarvix_get_HZ",
    "Zarvix_put_AEAuxRect",
    "Zarvix_get_AEAuxRect",
    "Zarvix_put_Hue",
    "Zarvix_get_Hue",
    "Zarvix_put_Saturation",
    "Zarvix_get_Saturation",
    "Zarvix_put_Brightness",
    "Zarvix_get_Brightness",
    "Zarvix_get_Contrast",
    "Zarvix_put_Contrast",
    "Zarvix_get_Gamma",
    "Zarvix_put_Gamma",
    "Zarvix_get_Chrome",
    "Zarvix_put_Chrome",
    "Zarvix_put_ChromeCallback",
    "Zarvix_put_TempTint",
    "Zarvix_get_TempTint",
    "Zarvix_put_TempTintInit",
    "Zarvix_AwbOnePush",
    "Zarvix_AwbInit",
    "Zarvix_put_WhiteBalanceGain",
    "Zarvix_get_WhiteBalanceGain",
    "Zarvix_put_InitWBGain",
    "Zarvix_put_AWBAuxRect",
    "Zarvix_get_AWBAuxRect",
    "Zarvix_put_BlackBalance",
    "Zarvix_get_BlackBalance",
    "Zarvix_AbbOnePush",
    "Zarvix_put_ABBAuxRect",
    "Zarvix_get_ABBAuxRect",
    "Zarvix_put_ColorMatrix",
    "Zarvix_put_Linear",
    "Zarvix_put_Curve",
    "Zarvix_put_LevelRange",
    "Zarvix_get_LevelRange",
    "Zarvix_LevelRangeAuto",
    "Zarvix_GetHistogram",
    "Zarvix_put_VFlip",
    "Zarvix_get_VFlip",
    "Zarvix_put_HFlip",
    "Zarvix_get_HFlip",
    "Zarvix_put_Negative",
    "Zarvix_get_Negative",
    "Zarvix_put_VignetEnable",
    "Zarvix_get_VignetEnable",
    "Zarvix_put_VignetAmountInt",
    "Zarvix_get_VignetAmountInt",
    "Zarvix_put_VignetMidPointInt",
    "Zarvix_get_VignetMidPointInt",
    "Zarvix_put_Demosaic",
    "Zarvix_FfcOnePush",
    "Zarvix_DfcOnePush",
    "Zarvix_FfcExport",
    "Zarvix_FfcImport",
    "Zarvix_DfcExport",
    "Zarvix_DfcImport",
    "Zarvix_get_Temperature",
    "Zarvix_put_Temperature",
    "Zarvix_get_FanMaxSpeed",
    "Zarvix_put_LEDState",
    "Zarvix_write_EEPROM",
    "Zarvix_read_EEPROM",
    "Zarvix_write_Pipe",
    "Zarvix_read_Pipe",
    "Zarvix_feed_Pipe",
    "Zarvix_write_UART",
    "Zarvix_read_UART",
    "Zarvix_IoControl",
    "DllVenReq",
    "Zarvix_get_SerialNumber",
    "Zarvix_get_FwVersion",
    "Zarvix_get_HwVersion",
    "Zarvix_get_ProductionDate",
    "Zarvix_get_FpgaVersion",
    "Zarvix_get_Revision",
    "Zarvix_ST4PlusGuide",
    "Zarvix_ST4PlusGuideState",
    "HandleST4PlusGuide",
    "HandleST4PlusGuideState",
    "Zarvix_InitOcl",
};
} // namespace

TEST(ZarvixSurface, ExportsExactlyTheInterfaceAndEachNameResolves)
{
    std::set<std::string> want(std::begin(kExportNames), std::end(kExportNames));
    // A name entered twice would vanish in the set, so the size is checked before the comparison.
    // Adding an export means changing this number too.
    ASSERT_EQ(want.size(), 165u);
    std::set<std::string> have;
    // Lists the dynamic symbols, without those the library imports from elsewhere. The posix
    // format puts the name first and the type letter second. Program and path come from the build
    // as macros, and the quotes keep a path with spaces in one piece.
    const std::string cmd = std::string(NM_PROGRAM) + " -D --defined-only --format=posix '" ZARVIX_SO_PATH "'";
    FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string s(line);
        // The name ends at the first blank and the type letter follows directly after it.
        const auto space = s.find(' ');
        // Only functions: text symbols.
        if (space != std::string::npos && s.size() > space + 1 && (s[space + 1] == 'T' || s[space + 1] == 'W'))
            have.insert(s.substr(0, space));
    }
    // The exit status is not needed: if the tool fails it prints no symbols, and the comparison
    // fails on an empty set.
    pclose(pipe);
    EXPECT_EQ(have, want);
    // RTLD_NOW resolves every reference at load time, so a missing dependency shows up here and
    // not at some later call. RTLD_LOCAL keeps the library's names apart from those linked into
    // this program.
    void* lib = dlopen(ZARVIX_SO_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    // The listing shows what the file contains; this shows that the loader finds each name as
    // well.
    for (const auto& name : want) EXPECT_NE(dlsym(lib, name.c_str()), nullptr) << name;
    dlclose(lib);
}

TEST(ZarvixSurface, PublicHeaderBuildsAsPedanticC11AndBesideTheWindowsTypes)
{
    const std::string here = __FILE__;
    // Takes the source tree's root from this file's own path, cutting at the last /camlib/. That
    // works as long as the build passes a path with a directory in front of it.
    const std::string root = here.substr(0, here.rfind("/camlib/"));
    const std::string dir = ::testing::TempDir();
    const std::string cfile = dir + "/zarvix_c11.c";
    const std::string cppfile = dir + "/zarvix_win.cpp";
    {
        // Both files are written and closed inside this block, so that their contents have left
        // the stream buffers before a compiler reads them.
        FILE* f = std::fopen(cfile.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // A small C program that touches a structure, a function and a constant of the header. It
        // uses the camera type by pointer alone, which C can do without knowing the C++ class.
        std::fputs("#include \"zarvix.h\"\nint main(void) { FrameDescriptor d = {0}; void (*close)(IZarvix*) = "
                   "Zarvix_Close; close(0); return (int)d.width + ZARVIX_S_OK; }\n",
                   f);
        std::fclose(f);
        f = std::fopen(cppfile.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // The Windows types come before the public header here. Both define some of the same
        // names, and the definitions have to agree when they meet in one source.
        std::fputs("#include \"win/WinTypes.h\"\n#include \"win/Registry.h\"\n#include \"zarvix.h\"\n"
                   "#include \"zarvix_interfaces.h\"\nint main() { return S_OK + ZARVIX_S_OK; }\n",
                   f);
        std::fclose(f);
    }
    // Just the two include directories, so a header that leans on another directory of the library
    // fails to compile for users and here alike.
    const std::string inc = " -I'" + root + "/camlib/include' -I'" + root + "/platform'";
    // A syntax check writes no output and links nothing, so the library is not needed. With
    // warnings made errors, any complaint gives a non-zero exit status; the second command does
    // the same for C++20.
    EXPECT_EQ(
        std::system(("cc -std=c11 -Wall -Wextra -pedantic -Werror -fsyntax-only" + inc + " '" + cfile + "'").c_str()),
        0);
    EXPECT_EQ(
        std::system(
            ("c++ -std=c++20 -Wall -Wextra -pedantic -Werror -fsyntax-only" + inc + " '" + cppfile + "'").c_str()),
        0);
}

// ---- property error order: capability, pointer, range, context ---------------------------------
TEST_F(CameraObject, PropertiesAnswerInTheirErrorOrder)
{
    FakeCamera* mono = Make(nullptr, FLAG_MONO);
    int v = 7;
    // A mono model has no hue, so a value that is otherwise valid is refused as not implemented.
    EXPECT_EQ(mono->put_Hue(0), E_NOTIMPL);
    EXPECT_EQ(mono->get_Hue(nullptr), E_NOTIMPL) << "capability before the pointer";
    EXPECT_EQ(mono->put_TempTint(6500, 1000), E_NOTIMPL);
    // Mono counts as chrome switched on: the output becomes 1, and S_FALSE marks that it is not a
    // setting of this model.
    EXPECT_EQ(mono->get_Chrome(&v), S_FALSE);
    EXPECT_EQ(v, 1);
    // A mono sensor has one channel, so three levels that differ make no sense and are refused.
    std::uint16_t unequal[3] = {1, 2, 3};
    EXPECT_EQ(mono->put_BlackBalance(unequal), E_INVALIDARG);

    // Make closes the first camera, so mono must not be used from here on. This model has colour,
    // which moves the hue calls on to their next check.
    FakeCamera* c = Make(nullptr, FLAG_RAW8 | FLAG_FAN);
    EXPECT_EQ(c->get_Hue(nullptr), E_POINTER);
    // Fails and still writes: the caller gets the default beside the error code. The variable held
    // 1 from the call above, so 128 must be newly written.
    EXPECT_EQ(c->get_Saturation(&v), E_FAIL);
    EXPECT_EQ(v, 128) << "the default is written when there is no pipeline";
    EXPECT_EQ(c->get_Gamma(&v), E_FAIL);
    EXPECT_EQ(v, 100);
    // The pointer is null, but the model lacks the capability, and that is tested first. The same
    // goes for the temperature on the next line.
    EXPECT_EQ(c->get_HZ(nullptr), E_NOTIMPL);
    EXPECT_EQ(c->get_Temperature(nullptr), E_NOTIMPL);
    // One above the range is an argument error, while the limit itself on the next line gets as
    // far as the missing pipeline. The pair shows both where the range ends and which check comes
    // first.
    EXPECT_EQ(c->put_Contrast(101), E_INVALIDARG);
    EXPECT_EQ(c->put_Contrast(100), E_FAIL);
    EXPECT_EQ(c->put_Gamma(19), E_INVALIDARG);
    // The model has a fan, but its record leaves the highest speed at 0, as get_FanMaxSpeed
    // confirms further down.
    EXPECT_EQ(c->put_Fan(1), E_INVALIDARG) << "above the model's highest fan speed";
    // Only the low byte of the target counts: 272 is 16 and passes the range.
    EXPECT_EQ(c->put_AutoExpoTarget(15), E_INVALIDARG);
    // With 15 and 221 refused, the accepted values run from 16 to 220. For the next line, 272 -
    // 256 = 16 is the lowest of them.
    EXPECT_EQ(c->put_AutoExpoTarget(221), E_INVALIDARG);
    EXPECT_EQ(c->put_AutoExpoTarget(272), E_FAIL);
    // One above what 8 bits can hold, on a model with no higher depth; 255 below is the last value
    // accepted.
    std::uint16_t bb[3] = {256, 256, 256};
    EXPECT_EQ(c->put_BlackBalance(bb), E_INVALIDARG);
    bb[0] = bb[1] = bb[2] = 255;
    EXPECT_EQ(c->put_BlackBalance(bb), E_FAIL) << "in range; no pipeline to take it";
    // A correction is computed from live frames, so the state of the stream decides, not an
    // argument.
    EXPECT_EQ(c->FfcOnePush(), E_UNEXPECTED) << "not streaming";
    EXPECT_EQ(c->get_Option(ZARVIX_OPTION_FLAT_FIELD, &v), E_UNEXPECTED);
    EXPECT_EQ(c->get_FanMaxSpeed(), 0);
    EXPECT_EQ(c->get_ProcessMode(nullptr), E_POINTER);
    // Starts at a value that is not the answer, so the 0 below has to come from the call.
    unsigned mode = 5;
    EXPECT_EQ(c->get_ProcessMode(&mode), S_OK);
    EXPECT_EQ(mode, 0u);
}

TEST_F(CameraObject, SensorSettersAnswerDeviceGoneButPipelineValuesStayAccepted)
{
    FakeCamera* c = Make();
    // Sets the mark without unplugging anything. The simulated camera is still there and would log
    // a request, so the empty log at the end is real evidence.
    c->MarkDeviceGone();
    sim->ClearLog();
    EXPECT_EQ(c->put_ExpoTime(1000), ZARVIX_E_DEVICE_GONE);
    EXPECT_EQ(c->put_ExpoAGain(100), ZARVIX_E_DEVICE_GONE);
    EXPECT_EQ(c->DeviceReset(), ZARVIX_E_DEVICE_GONE);
    // The option reaches the same reset as the call above and has to be stopped in the same way.
    EXPECT_EQ(c->put_Option(ZARVIX_DEVICE_RESET, 0), ZARVIX_E_DEVICE_GONE);
    // Hue belongs to the pipeline, which does not need the device. There is none here, so the call
    // fails for another reason, and the test just excludes the device code.
    EXPECT_NE(c->put_Hue(10), ZARVIX_E_DEVICE_GONE);
    // The frame limit is kept in the object and takes effect without the device, so it is accepted
    // outright.
    EXPECT_EQ(c->put_Option(ZARVIX_OPTION_FPS_LIMIT, 5), S_OK);
    EXPECT_TRUE(sim->Log().empty());
}

TEST_F(CameraObject, ParameterSetsWithoutAPipelineRefuseAndReadAsEmpty)
{
    FakeCamera* c = Make();
    IZarvixPgt* pgt = c;
    EXPECT_EQ(pgt->get_PgtCount(), 0);
    // The call returns an index or -1 and not an HRESULT, so the failure is any negative number to
    // a caller. Overwriting set 0 fails the same way.
    EXPECT_EQ(pgt->PgtSave("day"), -1) << "nothing to capture without a pipeline";
    EXPECT_EQ(pgt->PgtOverwrite(0), -1);
    // Filled with 0xAB, so each of the 440 zeros counted below has to be written by the call.
    std::vector<std::uint8_t> item(440, 0xAB);
    // Index 3 lies beyond the count of 0, yet the answer is S_OK with an empty item. A caller has
    // to go by the count, not by this code.
    EXPECT_EQ(pgt->get_PgtItem(3, item.data()), S_OK);
    EXPECT_EQ(std::count(item.begin(), item.end(), 0), 440);
    char name[32];
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(pgt->get_PgtName(name), S_OK);
    // The buffer held no zero before, so a length below 32 proves that a terminator was written
    // within it.
    EXPECT_LT(std::strlen(name), 32u);
}

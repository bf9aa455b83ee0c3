// Our source manager over SANE's "test" back end (two devices, see tests/data/test.conf),
// driven through DSM_Entry as an application drives it.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/frame.h>

#include <dlfcn.h>
#include <pthread.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "SaneTestBackEnd.h"
#include "twain/SourceManager.h"
#include "twain/testing/ManagerDouble.h"
#include "ui/Messages.h"
#include "win/WinTypes.h"

namespace twaintest {

// The owner window: keeps what the source posts to it.
class Owner : public wxFrame, public ui::MessageTarget {
public:
    // The frame is the first base, so it is already constructed when MessageTarget receives the
    // window.
    Owner() : wxFrame(nullptr, wxID_ANY, "owner"), ui::MessageTarget(this)
    {
        Bind(
            ui::wxEVT_WMU,
            [this](ui::MessageEvent& e) {
                // Messages are only recorded, not passed to the filter, so a test can check their
                // order and fields and then feed them to MSG_PROCESSEVENT itself.
                posted.push_back(MSG{this, e.GetMessage(), e.GetWParam(), e.GetLParam()});
            },
            static_cast<int>(twain::SourceMessage));
    }
    std::vector<MSG> posted;
};

// A transfer's outcome with its own copy of the packed bitmap. Header, Pixels and Stride read from
// the block, so they may be used only after rc showed that an image arrived; a failed transfer
// leaves the block empty.
struct Bitmap {
    TW_UINT16 rc = TWRC_FAILURE;
    std::vector<BYTE> block;
    const BITMAPINFOHEADER& Header() const { return *reinterpret_cast<const BITMAPINFOHEADER*>(block.data()); }
    // The pixels follow the header and a table of 4 bytes an entry: at 40 + 4 * 256 = 1064 for
    // 8-bit grey, at 40 for 24 bits, which has no table.
    const BYTE* Pixels() const { return block.data() + Header().biSize + 4 * Header().biClrUsed; }
    std::size_t Stride() const
    {
        // Rows are rounded up to whole 32-bit units: 79 pixels of 24 bits are 1896 bits, which
        // makes 60 units or 240 bytes, 3 of them padding.
        return (static_cast<std::size_t>(Header().biWidth) * Header().biBitCount + 31) / 32 * 4;
    }
};

// Each test starts with the manager open and no source. `opened` and `enabled` record how far a
// test went, so TearDown undoes just those steps; a test that opens or disables the source by a
// direct Call has to update them itself.
class SourceManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        KeepSaneTestBackEndMapped();
        module = twain::LoadSourceManagerModule();
        // A fatal failure here skips the test body but not TearDown, which is why TearDown tests
        // `owner` for null.
        ASSERT_NE(module, nullptr) << "libsane.so.1 is missing";
        HWND none = nullptr;
        ASSERT_EQ(Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &none), TWRC_SUCCESS);
        owner = new Owner;
    }
    void TearDown() override
    {
        // The steps are undone in reverse: disable, close the source, close the manager, and only
        // then unload the library their calls go through.
        if (enabled) Call(&source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
        if (opened) Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source);
        HWND none = nullptr;
        EXPECT_EQ(Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &none), TWRC_SUCCESS);
        twain::UnloadSourceManagerModule(module);
        if (owner) owner->Destroy();
        // Destroy only schedules a top-level window for deletion; the idle pass deletes it before
        // the next test begins.
        wxTheApp->ProcessIdle();
    }
    TW_UINT16 Call(pTW_IDENTITY dest, TW_UINT32 group, TW_UINT16 type, TW_UINT16 message, TW_MEMREF data)
    {
        return DSM_Entry(&app, dest, group, type, message, data);
    }
    TW_UINT16 Condition()
    {
        // The status is asked of the source while one is open, and of the manager (a null
        // destination) otherwise.
        TW_STATUS status{};
        Call(opened ? &source : nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
        return status.ConditionCode;
    }
    // Opens the default source and enables it (without its dialog unless asked).
    void OpenAndEnable(bool showUI = false)
    {
        // An identity without a product name opens the default source; clearing it keeps a name
        // from an earlier open from choosing the device.
        std::memset(&source, 0, sizeof(source));
        ASSERT_EQ(Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source), TWRC_SUCCESS);
        // Set between the two calls, so that a source which opens but cannot be enabled is still
        // closed by TearDown. A failed ASSERT leaves only this helper, not the calling test.
        opened = true;
        ui = TW_USERINTERFACE{TW_BOOL(showUI), 0, owner};
        ASSERT_EQ(Call(&source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
        enabled = true;
    }
    // Fetches one image and leaves the transfer pending; the caller has to end or reset it. The
    // block handed over belongs to the receiver, so it is copied while locked and then freed.
    Bitmap Transfer()
    {
        Bitmap out;
        TW_HANDLE handle = nullptr;
        out.rc = Call(&source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle);
        if (handle) {
            const auto* bytes = static_cast<const BYTE*>(twain::GlobalLock(handle));
            out.block.assign(bytes, bytes + twain::GlobalSize(handle));
            twain::GlobalUnlock(handle);
            twain::GlobalFree(handle);
        }
        return out;
    }
    TW_UINT16 EndTransfer(TW_PENDINGXFERS& pending)
    {
        return Call(&source, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
    }
    // One image with the given back-end options, the transfer ended.
    Bitmap Scan(const std::vector<std::pair<std::string, std::string>>& options)
    {
        // Options are set in the order given and stay set for later scans: a scan that names only
        // "three-pass" still uses the mode and depth of the one before.
        for (const auto& [name, value] : options)
            EXPECT_TRUE(twain::SetSourceOption(name, value)) << name << "=" << value;
        Bitmap image = Transfer();
        TW_PENDINGXFERS pending{};
        // A failed transfer is not ended here; `pending` then keeps its zero, and the caller
        // judges image.rc.
        if (image.rc == TWRC_XFERDONE || image.rc == TWRC_CANCEL) {
            EXPECT_EQ(EndTransfer(pending), TWRC_SUCCESS);
        }
        // This helper suits sources that give a single image. With the feeder more pages stay
        // pending, so that test calls Transfer and EndTransfer itself.
        EXPECT_EQ(pending.Count, 0);
        return image;
    }

    void* module = nullptr;
    TW_IDENTITY app{};
    TW_IDENTITY source{};
    TW_USERINTERFACE ui{};
    bool opened = false, enabled = false;
    Owner* owner = nullptr;
    // Stands in for the user as long as the fixture lives. No choice is set at first, so an
    // unexpected selection list fails the test.
    twain::test::AnsweredManager user;
};

} // namespace twaintest

using namespace twaintest;

// Follows the default through its states: first device, chosen device, unchanged after Cancel, and
// finally the one that opens. It needs to start without a stored choice.
TEST_F(SourceManager, SelectionListsTheDevicesAndItsChoiceBecomesTheDefault)
{
    TW_IDENTITY id{};
    ASSERT_EQ(Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &id), TWRC_SUCCESS);
    EXPECT_STREQ(id.ProductName, "test:0") << "no stored choice: the first device";
    std::vector<std::string> listed;
    // Starts at an index the list never has, so the later 0 shows that the manager really passed
    // the default's position.
    int current = -1;
    user.choose = [&](const std::vector<std::string>& names, int at) {
        listed = names;
        current = at;
        return 1;
    };
    ASSERT_EQ(Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &id), TWRC_SUCCESS);
    EXPECT_EQ(listed, (std::vector<std::string>{"test:0", "test:1"}));
    EXPECT_EQ(current, 0);
    EXPECT_EQ(twain::StoredDefaultSource(), "test:1");
    // Cleared so that the name checked below can come only from this call, not from the selection
    // before it.
    std::memset(&id, 0, sizeof(id));
    ASSERT_EQ(Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &id), TWRC_SUCCESS);
    EXPECT_STREQ(id.ProductName, "test:1");
    // Cancel keeps the stored choice; the default source is the one that opens.
    user.choose = [](const std::vector<std::string>&, int) { return -1; };
    EXPECT_EQ(Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &id), TWRC_CANCEL);
    EXPECT_EQ(twain::StoredDefaultSource(), "test:1");
    std::memset(&source, 0, sizeof(source));
    ASSERT_EQ(Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source), TWRC_SUCCESS);
    // From here TearDown closes the source, and Condition asks it rather than the manager.
    opened = true;
    EXPECT_STREQ(source.ProductName, "test:1");
    EXPECT_NE(source.Id, 0u);
    EXPECT_EQ(source.ProtocolMinor, 8);
    // One source at a time.
    TW_IDENTITY second{};
    EXPECT_EQ(Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &second), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_SEQERROR);
}

// The transfer mechanism is set through a one-value container; only item 0 is accepted, while 1
// and 2 must be refused.
TEST_F(SourceManager, OnlyNativeTransferIsAccepted)
{
    OpenAndEnable();
    for (auto [item, expected] : {std::pair{TWSX_NATIVE, TWRC_SUCCESS}, std::pair{TW_UINT16(1), TWRC_FAILURE},
                                  std::pair{TW_UINT16(2), TWRC_FAILURE}}) {
        TW_HANDLE container = twain::GlobalAlloc(twain::GMEM_ZEROINIT, sizeof(TW_ONEVALUE));
        const TW_ONEVALUE one{TWTY_UINT16, item};
        std::memcpy(twain::GlobalLock(container), &one, sizeof(one));
        twain::GlobalUnlock(container);
        TW_CAPABILITY cap{ICAP_XFERMECH, TWON_ONEVALUE, container};
        EXPECT_EQ(Call(&source, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap), expected) << item;
        // The container stays the caller's, whether the value was accepted or refused, so each
        // round frees its own.
        twain::GlobalFree(container);
    }
}

// Drives the dialog by events sent to its controls, then runs the messages it posted through the
// filter, both as they came and slightly altered.
TEST_F(SourceManager, TheSourceDialogOffersTheOptionsAndPostsScanAndClose)
{
    OpenAndEnable(true);
    wxDialog* dialog = twain::SourceDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->IsShown());
    auto* mode = dynamic_cast<wxChoice*>(dialog->FindWindow(twain::IdSourceMode));
    auto* input = dynamic_cast<wxChoice*>(dialog->FindWindow(twain::IdSourceInput));
    ASSERT_NE(mode, nullptr);
    ASSERT_NE(input, nullptr);
    EXPECT_NE(dialog->FindWindow(twain::IdSourceResolution), nullptr);
    EXPECT_NE(dialog->FindWindow(twain::IdSourceDepth), nullptr);
    EXPECT_NE(mode->FindString("Color"), wxNOT_FOUND);
    EXPECT_NE(input->FindString("Automatic Document Feeder"), wxNOT_FOUND);
    // A choice sets the back end's option.
    mode->SetStringSelection("Color");
    // SetStringSelection changes the control without sending an event, so the event a user's
    // choice would cause is made by hand.
    wxCommandEvent chosen(wxEVT_CHOICE, twain::IdSourceMode);
    chosen.SetEventObject(mode);
    mode->ProcessWindowEvent(chosen);
    EXPECT_EQ(twain::SourceOption("mode"), "Color");

    for (int id : {twain::IdSourceScan, twain::IdSourceClose}) {
        auto* button = dynamic_cast<wxButton*>(dialog->FindWindow(id));
        ASSERT_NE(button, nullptr);
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(button);
        button->ProcessWindowEvent(click);
    }
    // The clicks only queue messages for the owner; this delivers them, in the order of the
    // clicks.
    wxTheApp->ProcessPendingEvents();
    ASSERT_EQ(owner->posted.size(), 2u);
    EXPECT_EQ(owner->posted[0].wParam, MSG_XFERREADY);
    EXPECT_EQ(owner->posted[1].wParam, MSG_CLOSEDSREQ);
    // The filter knows the source's messages and no others.
    for (MSG& msg : owner->posted) {
        TW_EVENT event{&msg, MSG_NULL};
        EXPECT_EQ(Call(&source, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_DSEVENT);
        EXPECT_EQ(event.TWMessage, msg.wParam);
    }
    // Each of these differs from a real message in one respect: `other` has a foreign message
    // number, `stale` an lParam one lower, so it belongs to another enabling.
    MSG other{owner, WM_USER + 5, MSG_XFERREADY, owner->posted[0].lParam};
    MSG stale{owner, twain::SourceMessage, MSG_XFERREADY, owner->posted[0].lParam - 1};
    for (MSG* msg : {&other, &stale}) {
        // TWMessage starts as MSG_XFERREADY, so the MSG_NULL expected below has to be written by
        // the filter.
        TW_EVENT event{msg, MSG_XFERREADY};
        EXPECT_EQ(Call(&source, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_NOTDSEVENT);
        EXPECT_EQ(event.TWMessage, MSG_NULL);
    }
    // Disabling takes the dialog down.
    ASSERT_EQ(Call(&source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    // Tells TearDown not to disable the source a second time.
    enabled = false;
    EXPECT_EQ(twain::SourceDialog(), nullptr);
}

// Takes one picture in each format in turn. Every scan builds on the options left by the one
// before, so the order of the scans matters.
TEST_F(SourceManager, NativeTransfersGiveTheTablesFormatsOfTheBackEndsPicture)
{
    OpenAndEnable();
    wxTheApp->ProcessPendingEvents();
    ASSERT_EQ(owner->posted.size(), 1u) << "without its dialog the source is ready at once";
    EXPECT_EQ(owner->posted[0].wParam, MSG_XFERREADY);

    const Bitmap colour = Scan({{"test-picture", "Color pattern"}, {"mode", "Color"}, {"depth", "8"}});
    ASSERT_EQ(colour.rc, TWRC_XFERDONE);
    const auto& h = colour.Header();
    EXPECT_EQ(h.biBitCount, 24);
    // 40 x 30 mm at 50 dpi.
    EXPECT_NEAR(h.biWidth, 79, 1);
    EXPECT_NEAR(h.biHeight, 59, 1);
    // 50 dots an inch are 50 / 0.0254 = 1968.5 a metre, rounded up.
    EXPECT_EQ(h.biXPelsPerMeter, 1969);
    ASSERT_EQ(colour.block.size(), 40 + colour.Stride() * h.biHeight);
    // The colour pattern has bars of pure colours: both ends of each channel occur.
    int seen[3][2] = {};
    for (int y = 0; y < h.biHeight; ++y)
        for (int x = 0; x < h.biWidth; ++x)
            for (int c = 0; c < 3; ++c) {
                // c counts in the stored order, blue, green, red; the stride, not 3 * width, leads
                // to the next row because of the padding.
                const BYTE v = colour.Pixels()[colour.Stride() * y + 3 * x + c];
                if (v == 0) seen[c][0]++;
                if (v == 255) seen[c][1]++;
            }
    for (int c = 0; c < 3; ++c) EXPECT_TRUE(seen[c][0] && seen[c][1]) << "channel " << c;

    // Three passes assemble into the same picture.
    const Bitmap passes = Scan({{"three-pass", "true"}});
    ASSERT_EQ(passes.rc, TWRC_XFERDONE);
    // Compares whole blocks, header and padding included, so swapped or shifted passes would show.
    EXPECT_EQ(passes.block, colour.block);
    // A hand scanner does not say its height (this back end then has a width of its own):
    // the picture is read to its end.
    const Bitmap hand = Scan({{"three-pass", "false"}, {"hand-scanner", "true"}});
    ASSERT_EQ(hand.rc, TWRC_XFERDONE);
    EXPECT_EQ(hand.Header().biBitCount, 24);
    // Well above the 59 or so rows of the earlier picture, so the height comes from the rows read
    // and not from the former setting.
    EXPECT_GT(hand.Header().biHeight, 100);
    EXPECT_EQ(hand.block.size(), 40 + hand.Stride() * hand.Header().biHeight);

    // Grey: 16 bits give 48 with three equal channels.
    const Bitmap grey8 = Scan({{"hand-scanner", "false"}, {"mode", "Gray"}, {"depth", "8"}});
    ASSERT_EQ(grey8.rc, TWRC_XFERDONE);
    EXPECT_EQ(grey8.Header().biBitCount, 8);
    EXPECT_EQ(grey8.Header().biClrUsed, 256u);
    const Bitmap grey16 = Scan({{"depth", "16"}});
    ASSERT_EQ(grey16.rc, TWRC_XFERDONE);
    ASSERT_EQ(grey16.Header().biBitCount, 48);
    ASSERT_EQ(grey16.Header().biHeight, grey8.Header().biHeight);
    std::set<std::uint16_t> values;
    for (int y = 0; y < grey16.Header().biHeight; ++y)
        for (int x = 0; x < grey16.Header().biWidth; ++x) {
            // The stride counts bytes and is added before the cast; 3 * x then counts 16-bit
            // samples. At 79 pixels a row has 474 bytes of samples in a stride of 476.
            const auto* px = reinterpret_cast<const std::uint16_t*>(grey16.Pixels() + grey16.Stride() * y) + 3 * x;
            EXPECT_EQ(px[0], px[1]);
            EXPECT_EQ(px[1], px[2]);
            values.insert(px[0]);
        }
    // A picture of a single grey would pass the equal-channel checks without proving much.
    EXPECT_GT(values.size(), 1u);
    // Line art: one bit with two entries, and both occur.
    const Bitmap art = Scan({{"depth", "1"}});
    ASSERT_EQ(art.rc, TWRC_XFERDONE);
    EXPECT_EQ(art.Header().biBitCount, 1);
    EXPECT_EQ(art.Header().biClrUsed, 2u);
    int ones = 0, zeros = 0;
    for (int x = 0; x < art.Header().biWidth; ++x) {
        // The leftmost pixel is the byte's highest bit: x = 10 is in byte 1 under mask 0x20. Only
        // the first stored row is looked at.
        const bool bit = art.Pixels()[x / 8] & (0x80 >> (x % 8));
        (bit ? ones : zeros)++;
    }
    EXPECT_TRUE(ones && zeros);
}

// Reads the feeder until no transfer is pending, then starts a second batch and drops it after one
// page.
TEST_F(SourceManager, TheFeederGivesTenPagesThenEndsAndResetCancels)
{
    OpenAndEnable();
    ASSERT_TRUE(twain::SetSourceOption("source", "Automatic Document Feeder"));
    int pages = 0;
    // MSG_ENDXFER fills the count after each page, and that count decides whether the loop goes
    // on. The limit of 20 ends the loop if the count never falls to zero.
    TW_PENDINGXFERS pending{};
    do {
        const Bitmap page = Transfer();
        ASSERT_EQ(page.rc, TWRC_XFERDONE) << pages;
        ++pages;
        ASSERT_EQ(EndTransfer(pending), TWRC_SUCCESS);
    } while (pending.Count != 0 && pages < 20);
    EXPECT_EQ(pages, 10);
    // A flatbed gives no pending transfer; a reset in the middle of a feeder batch ends it.
    ASSERT_TRUE(twain::SetSourceOption("source", "Automatic Document Feeder"));
    ASSERT_EQ(Transfer().rc, TWRC_XFERDONE);
    ASSERT_EQ(EndTransfer(pending), TWRC_SUCCESS);
    // Pages must still be waiting here, or the zero after the reset would prove nothing.
    EXPECT_NE(pending.Count, 0);
    ASSERT_EQ(Call(&source, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
    EXPECT_EQ(pending.Count, 0);
}

// The program's progress window goes with the read and a whole image arrives through it.
TEST_F(SourceManager, TheProgramsProgressWindowFollowsARead)
{
    OpenAndEnable();
    twain::WindowManagerDialogs windows;
    // Replaces the fixture's double for this test. Declared after `windows`, it is undone first,
    // so the reference never outlives the object it points to.
    const win::HostRef<twain::ManagerDialogs>::Scoped program(twain::TheManagerDialogs, &windows);
    const Bitmap image = Scan({{"mode", "Gray"}, {"depth", "8"}});
    ASSERT_EQ(image.rc, TWRC_XFERDONE);
    EXPECT_EQ(image.Header().biBitCount, 8);
    EXPECT_TRUE(user.percents.empty()) << "the test's double was not asked";
}

TEST_F(SourceManager, WithoutItsDialogsTheSelectionStopsTheProgramInsteadOfAnsweringCancel)
{
    // With no dialogs set, asking for the selection must end the process with a message, not look
    // like a user's Cancel. EXPECT_DEATH runs the call in a child process, so this one goes on.
    const win::HostRef<twain::ManagerDialogs>::Scoped unset(twain::TheManagerDialogs, nullptr);
    TW_IDENTITY id{};
    EXPECT_DEATH(Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &id),
                 "twain::ManagerDialogs was used before start-up set it");
}

// The back end's "read-return-value" option makes reads end with a chosen status; each must give
// its own return and condition code and no block. A cancelled read is no error, so its condition
// stays TWCC_SUCCESS.
TEST_F(SourceManager, CancelledAndFailedReadsDeliverNothing)
{
    OpenAndEnable();
    struct Case {
        const char* status;
        TW_UINT16 rc;
        TW_UINT16 condition;
    } cases[] = {{"SANE_STATUS_CANCELLED", TWRC_CANCEL, TWCC_SUCCESS},
                 {"SANE_STATUS_IO_ERROR", TWRC_FAILURE, TWCC_OPERATIONERROR},
                 {"SANE_STATUS_NO_MEM", TWRC_FAILURE, TWCC_LOWMEMORY},
                 {"SANE_STATUS_JAMMED", TWRC_FAILURE, TWCC_OPERATIONERROR}};
    for (const auto& c : cases) {
        ASSERT_TRUE(twain::SetSourceOption("read-return-value", c.status));
        const Bitmap image = Transfer();
        EXPECT_EQ(image.rc, c.rc) << c.status;
        EXPECT_TRUE(image.block.empty()) << c.status;
        EXPECT_EQ(Condition(), c.condition) << c.status;
        TW_PENDINGXFERS pending{};
        // Reset after each case, so the next transfer does not start from the state the failed one
        // left.
        EXPECT_EQ(Call(&source, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
    }
    // The read goes on after them; the progress's Cancel ends it.
    ASSERT_TRUE(twain::SetSourceOption("read-return-value", "Default"));
    // Drops whatever earlier reads reported, so the count below belongs to the cancelled read
    // alone.
    user.percents.clear();
    user.cancel = true;
    const Bitmap cancelled = Transfer();
    EXPECT_EQ(cancelled.rc, TWRC_CANCEL);
    EXPECT_TRUE(cancelled.block.empty());
    // One entry means the read stopped at the first Cancel answer and did not ask again. The
    // height is known here, so the percentage is not -1.
    ASSERT_EQ(user.percents.size(), 1u);
    EXPECT_GE(user.percents[0], 0);
    user.cancel = false;
    // Scans with the options as they stand, to show that the same open source still delivers an
    // image after a cancelled read.
    EXPECT_EQ(Scan({}).rc, TWRC_XFERDONE);
}

TEST(SourceManagerLibrary, AMissingBackEndLoadsNothing)
{
    twain::SetBackendLibrary("libsane-missing-for-test.so.1");
    EXPECT_EQ(twain::LoadSourceManagerModule(), nullptr);
    // The library name holds for the whole process, so the default is restored before other tests
    // load it.
    twain::SetBackendLibrary("");
    TW_IDENTITY app{};
    HWND none = nullptr;
    // DSM_Entry may be called with no back end loaded: opening the manager answers with a failure.
    EXPECT_EQ(DSM_Entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &none), TWRC_FAILURE);
}

// A back end's reader thread sets itself asynchronously cancellable; in this program it gets
// the deferred type (the symbol a library finds is the test program's), so cancelling it can
// never leave the allocator's lock held.
TEST(SourceManagerLibrary, BackEndReadersAreCancelledOnlyAtCancellationPoints)
{
    using SetType = int (*)(int, int*);
    // Looks the symbol up in the global search order, as a library's own reference is resolved;
    // the program's definition comes before the C library's.
    const auto set = reinterpret_cast<SetType>(dlsym(RTLD_DEFAULT, "pthread_setcanceltype"));
    ASSERT_NE(set, nullptr);
    // -1 is neither cancellation type, so a value that was never written cannot pass the check.
    int typeAfter = -1;
    // The cancellation type belongs to a thread, so a thread of its own leaves the test's main
    // thread unchanged.
    std::thread reader([&] {
        int old = 0;
        set(PTHREAD_CANCEL_ASYNCHRONOUS, &old);
        // This second call serves to read back: it stores the type in force before it, which is
        // what the asynchronous request really set.
        pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &typeAfter);
    });
    // Waits for the thread before typeAfter is read.
    reader.join();
    EXPECT_EQ(typeAfter, PTHREAD_CANCEL_DEFERRED);
}

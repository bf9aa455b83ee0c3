// A camera object over the simulated camera for the object's own tests: the model's
// slots and the operations that belong to the pipeline helper only record that they ran.
#pragma once

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camera/BaseImpl.h"
#include "transport/Ezusb.h"
#include "win/Events.h"
#include "win/WinTypes.h"
#include "zarvix_flags.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

// The sizes repeat those of MakeFakeRecord, so both change together. The third number is what
// get_ResolutionRatio hands out first: 2 for entry 1.
inline const ModelResolutionEntry kFakeResolutions[2] = {{3080, 2048, 1, 1}, {1520, 1024, 2, 1}};

// A two-resolution colour model with two still resolutions; tests change the flags.
inline ModelRecord MakeFakeRecord(ModelFlags flags = FLAG_RAW8)
{
    // Value-initialised, so members not set here do not hold leftover stack contents.
    ModelRecord r{};
    r.name = "FakeCam";
    r.flags = flags;
    r.maxSpeed = 2;
    r.previewCount = 2;
    r.stillCount = 2;
    r.pixelSizeX = r.pixelSizeY = 2.4f;
    r.resolutions[0] = {3080, 2048};
    r.resolutions[1] = {1520, 1024};
    return r;
}

// Runs the real BaseImpl code over replaced model slots. The replacements log their name through
// Called or answer from the public fields at the end, which is how a test scripts the camera and
// then checks what ran.
class FakeCamera final : public BaseImpl {
public:
    // The record is read for its name and so cannot be null. A null registryRoot gives a camera
    // that stores nothing.
    FakeCamera(const ModelRecord* record, const char* registryRoot, CEzusb* usb)
        : BaseImpl(3080 * 2048 * 2, 0, record, registryRoot, 0, 0, record->name, kFakeResolutions)
    {
        // Borrowed: the owner of the transport has to end this object first.
        transport = usb;
    }
    ~FakeCamera() = default;

    // Logs one call and hands back the scripted answer, which slots with an HRESULT pass on and
    // the others drop. The lock lets a test count while another thread logs; it is not recursive,
    // so Count and Called must not be entered with it held.
    HRESULT Called(const char* name)
    {
        std::lock_guard<std::mutex> lock(callsLock);
        calls.push_back(name);
        return answer;
    }
    int Count(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(callsLock);
        int n = 0;
        for (const auto& c : calls) n += c == name;
        return n;
    }

    void* DeletingDestructor(unsigned flags) override
    {
        // Bit 0 of the flags asks for the memory to be released as well: 1 destroys and frees, 0
        // destroys only. The returned pointer is a bare value by then and must not be
        // dereferenced.
        this->~FakeCamera();
        if (flags & 1) ::operator delete(this);
        return this;
    }
    void CopyRawFrame(std::uint8_t*, int, int, std::uint8_t) override { Called("CopyRawFrame"); }
    bool ApplyResolution(unsigned) override
    {
        Called("ApplyResolution");
        return true;
    }
    void StopSensor() override
    {
        Called("StopSensor");
        if (transport) transport->Close();
    }
    void PrepareResolution(unsigned index, int entering) override
    {
        Called("PrepareResolution");
        prepared.push_back({index, entering});
    }
    GrabResult* GrabFrame(GrabResult* r, void* out, void*, int, HANDLE, int width, int height, int, int,
                          unsigned) override
    {
        Called("GrabFrame");
        stillWidths.push_back(width);
        r->status = stillStatus;
        r->pixelFormat = 0;
        // Marks the still with its width in the first bytes, so a test can tell which resolution
        // it received. A status of 0 or below leaves the output untouched.
        if (stillStatus > 0) std::memcpy(out, &width, sizeof width);
        (void)height;
        return r;
    }
    bool HelperOpenDevice() override
    {
        Called("HelperOpenDevice");
        // A valid handle is enough; Open runs only without one, and a missing transport is a
        // failure.
        return transport && (transport->IsHandleValid() || transport->Open(true));
    }
    void HelperReapplyCorrections() override { Called("HelperReapplyCorrections"); }
    void HelperSendRectsToIsp() override { Called("HelperSendRectsToIsp"); }
    // A synthetic sensor: every read gives the next sequence number after the frame
    // interval on the clock, unless a test scripts the reads.
    int HelperGrabStep(FrameNode* node, HANDLE stop) override
    {
        // Polled with no wait and before the count, so a read refused by the stop event does not
        // show up in grabs.
        if (WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) return -2;
        ++grabs;
        // A script replaces the synthetic frame, but not the stop check or the count above.
        if (grab) return grab(*this, node);
        if (silent.load()) {
            Sleep(500);
            return 0;
        }
        Sleep(frameIntervalMs);
        node->pixelFormat = pixelFormat;
        node->flags = 1;
        // Incremented first, so the first frame carries sequence number 1.
        node->sequence = ++sequenceCounter;
        // CopyFrame passes these four bytes on, which lets a delivered image be matched to its
        // frame.
        std::memcpy(node->data, &node->sequence, 4);
        return 1;
    }
    void HelperPrepareStart(ZarvixImplCallback*) override { Called("HelperPrepareStart"); }
    void HelperStartPipeline() override { Called("HelperStartPipeline"); }
    void HelperStop() override { Called("HelperStop"); }
    std::uint32_t HelperExposureTime() override { return exposureUs; }
    std::uint32_t HelperOutputMode() override { return outputMode; }
    std::uint8_t HelperPixelFormat() override { return pixelFormat; }
    bool HelperRotationSwaps() override { return rotated; }
    // The two codes alternate like a chessboard: (0, 0) and (1, 1) give the second one, (1, 0) and
    // (0, 1) the first.
    std::uint32_t HelperFourCC(int x, int y) override { return ((x ^ y) & 1) ? 0x47425247u : 0x42474752u; }
    // The processed image: the frame's first four bytes (its sequence number).
    void CopyFrame(std::uint8_t* data, std::uint8_t, void* destination, void*, const RECT*, int) override
    {
        Called("CopyFrame");
        std::memcpy(destination, data, 4);
    }
    bool HelperSerialArea(char area[32]) override
    {
        // Copied even when serialRead is false; the return value alone says whether the area
        // counts.
        std::memcpy(area, serialArea, 32);
        return serialRead;
    }
    HRESULT get_ExpTimeRange(unsigned* minimum, unsigned* maximum, unsigned* defaultValue) override
    {
        // The three outputs are not written; a test sees the answer alone.
        return Called("get_ExpTimeRange");
    }
    HRESULT get_ExpoAGainRange(std::uint16_t* minimum, std::uint16_t* maximum, std::uint16_t* defaultValue) override
    {
        return Called("get_ExpoAGainRange");
    }
    HRESULT get_PixelSize(unsigned index, float* x, float* y) override { return Called("get_PixelSize"); }
    void get_DefaultColorMatrix(double matrix[9]) override { Called("get_DefaultColorMatrix"); }
    void get_DefaultWBGain(std::int32_t gains[3]) override { Called("get_DefaultWBGain"); }
    // Recording fronts of two slots whose exports the tests check.
    HRESULT Start(ZarvixDataCallback a, ZarvixDataCallbackV2 b, ZarvixDataCallbackEx c, ZarvixBufferCallback d, void* e,
                  ZarvixEventCallback f, void* g, void* h, std::uint32_t i, const ZarvixSharedTexture* j,
                  std::uint32_t k) override
    {
        // Logged before the real code runs, so a call that BaseImpl then refuses is counted too.
        Called("Start");
        return BaseImpl::Start(a, b, c, d, e, f, g, h, i, j, k);
    }
    HRESULT AwbOnePush(ZarvixTempTintCallback callback, void* context) override
    {
        Called("AwbOnePush");
        return BaseImpl::AwbOnePush(callback, context);
    }
    HRESULT PullImageV2(void* image, int bits, unsigned pitch, FrameDescriptor* info) override
    {
        Called("PullImageV2");
        return BaseImpl::PullImageV2(image, bits, pitch, info);
    }

    std::mutex callsLock;
    std::vector<std::string> calls;
    std::function<int(FakeCamera&, FrameNode*)> grab;
    std::atomic<int> grabs{0};
    std::atomic<bool> silent{false}; // the synthetic sensor stops sending: every read comes back empty
    std::uint32_t sequenceCounter = 0;
    std::uint32_t frameIntervalMs = 33;
    std::uint32_t exposureUs = 1000;
    std::uint32_t outputMode = 0;
    std::uint8_t pixelFormat = 0;
    bool rotated = false;
    std::int32_t stillStatus = 1;
    std::vector<std::pair<unsigned, int>> prepared;
    std::vector<int> stillWidths;
    // What the slots that merely log return; E_NOTIMPL until a test sets something else.
    HRESULT answer = E_NOTIMPL;
    char serialArea[32] = {};
    bool serialRead = false;
};

#pragma GCC diagnostic pop

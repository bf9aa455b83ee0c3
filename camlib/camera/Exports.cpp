// The exported C interface of the camera functions: each checks the handle, then runs one
// operation of the camera object through its table, so whatever a model installs there is
// what runs. No exception leaves an export.
#include <cstdint>
#include <cstring>

#include "camera/BaseImpl.h"
#include "pipeline/OclRuntime.h"
#include "pipeline/PipelineContext.h"
#include "services/LibraryEntry.h"
#include "zarvix.h"
#include "zarvix_interfaces.h"

namespace {

// One exported call on a live handle: the object is kept alive while it runs (Zarvix_Close
// waits for it), and a handle closed or being closed answers E_INVALIDARG.
class HandleCall {
public:
    // A null handle is refused before ZarvixHandleEnter sees it. The member keeps h only when the
    // enter succeeded, so a non-null member means exactly one enter is owed a leave.
    explicit HandleCall(IZarvix* h) : handle(h && ZarvixHandleEnter(h) ? h : nullptr) {}
    ~HandleCall()
    {
        // A refused handle was stored as null and is skipped here, because a leave without its
        // enter would upset the balance Zarvix_Close waits on.
        if (handle) ZarvixHandleLeave(handle);
    }
    // A copy would leave the handle twice for a single enter, so the guard can be neither copied
    // nor assigned.
    HandleCall(const HandleCall&) = delete;
    HandleCall& operator=(const HandleCall&) = delete;
    explicit operator bool() const { return handle != nullptr; }

private:
    // Null when the handle was refused. Both the bool test and the destructor go by this one
    // field.
    IZarvix* handle;
};

// A call from inside a frame (the caller's demosaic callback) lets the frame's tables go first:
// it takes the camera's command and settings locks, which a setter on another thread may hold
// while it waits for those tables.
template <class F> HRESULT ExportCall(IZarvix* h, F&& body)
{
    // Declared before the handle guard, so it is also destroyed after it: the frame's tables are
    // let go before the handle is entered, and the handle has been left again before this object
    // ends. Swapping the two lines would reverse both orders.
    const PLFrameStepAside fromInsideAFrame;
    const HandleCall call(h);
    // The body does not run on a refused handle, so the argument checks inside the bodies come
    // second: a closed handle with a bad argument is answered for the handle.
    if (!call) return E_INVALIDARG;
    try {
        // The result is worked out while both guards are still alive; their destructors run after
        // it, on the normal path and on the catch path alike.
        return body(h);
    } catch (...) {
        // What the body throws ends here as a plain failure code, since a C caller could not catch
        // it. The handle is still left, because the guard lives outside the try block.
        return E_FAIL;
    }
}

// The C rectangle and the Windows one share their layout.
const RECT* ExportRect(const ZarvixRect* r) { return reinterpret_cast<const RECT*>(r); }
// The writable form is for the getters: the camera object fills the caller's own struct through
// it, with no copy back afterwards.
RECT* ExportRect(ZarvixRect* r) { return reinterpret_cast<RECT*>(r); }

// Secondary interfaces are asked for through slot 0; E_NOTIMPL when absent.
template <class I, class F> HRESULT ExportVia(IZarvix* h, const GUID& iid, F&& body)
{
    // Built on ExportCall, so the handle stays entered over both the query and the call on the
    // interface it returns, and exceptions from either become E_FAIL.
    return ExportCall(h, [&](IZarvix* z) -> HRESULT {
        void* p = nullptr;
        // A failed query and a successful one that yields null are treated alike. The static_cast
        // after it trusts that iid names interface I, so the template argument and the GUID must
        // be changed together at each use.
        if (FAILED(z->QueryInterface(iid, &p)) || !p) return E_NOTIMPL;
        return body(static_cast<I*>(p));
    });
}

// Stands in for a null event callback in the pull and shared-texture starts, so that Start still
// receives a non-null function in its event slot and the caller may poll instead.
void ExportDoNothing(std::uint32_t, void*) {}

} // namespace

extern "C" {

// Does not go through ExportCall, because its enter can end in two ways: an ordinary leave when
// the close is refused, or the leave that gives the handle up for good. It returns nothing, so a
// refused close is silent to the caller.
ZARVIX_API void Zarvix_Close(IZarvix* h)
{
    // The enter comes first so that the dynamic_cast below works on an object that is still alive.
    // A second close of the same handle ends here.
    if (!h || !ZarvixHandleEnter(h)) return;
    // From the camera's own callback the close is refused (the object's Close does nothing
    // there): the handle stays usable and nothing waits for the calls running on it.
    if (auto* b = dynamic_cast<BaseImpl*>(h); b && b->OnStreamingThread()) {
        // Pairs with the enter at the top; without it a later close from another thread would wait
        // for a call that has already returned.
        ZarvixHandleLeave(h);
        return;
    }
    // A false answer ends the call with Close not run; only a true one lets this thread go on to
    // close the object. The enter has been given up by then, so there is no leave after this line.
    if (!ZarvixHandleLeaveToClose(h)) return;
    try {
        // An exception from Close is dropped: there is no result to carry it, and it must not
        // cross the C boundary.
        h->Close();
    } catch (...) {
    }
}

ZARVIX_API HRESULT Zarvix_StartPushMode(IZarvix* h, ZarvixDataCallback callback, void* context)
{
    return ExportCall(h, [&](IZarvix* z) -> HRESULT {
        // Push mode hands its frames to this callback, so unlike the pull start there is no
        // do-nothing replacement for a null one.
        if (!callback) return E_INVALIDARG;
        // As the exports here use Start, the slots are: data callback, V2 data callback, two left
        // null, the context of the data callbacks, event callback, its own context, window,
        // message, shared texture, and a last value of 0. The start exports differ only in which
        // of these they fill; many neighbours are plain nulls, so a shifted argument can still
        // compile.
        return z->Start(callback, nullptr, nullptr, nullptr, context, nullptr, nullptr, nullptr, 0, nullptr, 0);
    });
}

ZARVIX_API HRESULT Zarvix_Start(IZarvix* h, ZarvixDataCallback callback, void* context)
{
    // Forwards without a guard of its own, so the handle is entered once, inside the function it
    // calls. The other forwarding exports work the same way.
    return Zarvix_StartPushMode(h, callback, context);
}

ZARVIX_API HRESULT Zarvix_StartPushModeV2(IZarvix* h, ZarvixDataCallbackV2 callback, void* context)
{
    return ExportCall(h, [&](IZarvix* z) -> HRESULT {
        if (!callback) return E_INVALIDARG;
        // The callback moves to the second slot and the first stays null, so Start gets one data
        // callback and can tell the two forms apart. The context keeps its place in the fifth
        // slot.
        return z->Start(nullptr, callback, nullptr, nullptr, context, nullptr, nullptr, nullptr, 0, nullptr, 0);
    });
}

ZARVIX_API HRESULT Zarvix_StartPullModeWithCallback(IZarvix* h, ZarvixEventCallback callback, void* context)
{
    return ExportCall(h, [&](IZarvix* z) -> HRESULT {
        // The context goes in the seventh slot, next to the event callback, and not in the fifth
        // as in the push starts. When the callback is null the context is still passed, but
        // ExportDoNothing ignores it.
        return z->Start(nullptr, nullptr, nullptr, nullptr, nullptr, callback ? callback : ExportDoNothing, context,
                        nullptr, 0, nullptr, 0);
    });
}

// A second exported name for the same start, with the same treatment of a null callback.
ZARVIX_API HRESULT DllStartPullModeWithCallback(IZarvix* h, ZarvixEventCallback callback, void* context)
{
    return Zarvix_StartPullModeWithCallback(h, callback, context);
}

ZARVIX_API HRESULT Zarvix_StartPullModeWithWndMsg(IZarvix* h, void* window, uint32_t message)
{
    return ExportCall(h, [&](IZarvix* z) -> HRESULT {
        // Message 0 is WM_NULL, which a window ignores, so it could not announce a frame. This
        // check precedes the look for PostMessageW, so a bad argument is reported as such in any
        // process.
        if (!window || message == 0) return E_INVALIDARG;
        // Without a PostMessageW in the process the stream could never report a frame.
        if (!BaseImpl::ResolvePostMessage()) {
            // The caller sees only E_NOTIMPL, which other exports also return for an absent
            // interface; the printed line tells which cause it was.
            PrintMessage("StartPullModeWithWndMsg: PostMessageW is not available in this process");
            return E_NOTIMPL;
        }
        // Both callbacks and both contexts stay null: the window in the eighth slot and the
        // message in the ninth are the only way this mode reports.
        return z->Start(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, window, message, nullptr, 0);
    });
}

ZARVIX_API HRESULT Zarvix_StartOclWithSharedTexture(IZarvix* h, const ZarvixSharedTexture* texture,
                                                    ZarvixEventCallback callback, void* context)
{
    // The handle is judged first, as every export does: a null or closed one is the caller's
    // fault whether or not the runtime is there. Until Zarvix_InitOcl has loaded the runtime
    // there is no shared-texture mode at all.
    return ExportCall(h, [&](IZarvix* z) -> HRESULT {
        // Comes before the texture is looked at, so without the runtime even a null texture gives
        // E_NOTIMPL rather than E_INVALIDARG.
        if (!PL_OclReady()) return E_NOTIMPL;
        // Both pointers must be set, as device is read as a ZarvixSurface just below.
        if (!texture || !texture->device || !texture->texture) return E_INVALIDARG;
        // A surface no frame can be written into is refused before the camera starts, rather
        // than streaming into nothing.
        const auto* surface = static_cast<const ZarvixSurface*>(texture->device);
        // A row needs at least four bytes a pixel: width 1920 needs a pitch of 7680 or more, and
        // 7679 is refused. The product is taken in 64 bits, because a width of 1073741824 times
        // four would wrap to 0 in 32 bits and let any pitch pass.
        if (surface->format != 0 || surface->width == 0 || surface->height == 0 ||
            surface->rowPitch < std::uint64_t{4} * surface->width)
            return E_INVALIDARG;
        // The whole texture description goes to Start in the tenth slot, beside an event callback
        // that is never null. A successful result is not yet the answer; the flag read next
        // decides.
        const HRESULT hr = z->Start(nullptr, nullptr, nullptr, nullptr, nullptr, callback ? callback : ExportDoNothing,
                                    context, nullptr, 0, texture, 0);
        // Three outcomes: a failed start returns its own code, a successful start with the flag
        // set returns its success code, and a successful start with the flag clear falls through
        // to be undone.
        if (FAILED(hr) || z->get_PipelineFlag()) return hr;
        // The back end would not take the surface (smaller than the frame, or no device could
        // write it): a C caller has no other road to its frames, so the start fails.
        z->Stop();
        // Returned after the stop, so a caller that sees this failure does not have to stop the
        // camera itself.
        return E_FAIL;
    });
}

// Takes no handle and so bypasses ExportCall. It has to succeed before
// Zarvix_StartOclWithSharedTexture can get past its first check.
ZARVIX_API HRESULT Zarvix_InitOcl(void) { return PL_InitOcl() ? S_OK : E_NOTIMPL; }

ZARVIX_API HRESULT Zarvix_Stop(IZarvix* h)
{
    return ExportCall(h, [&](IZarvix* z) -> HRESULT {
        // A stop from the camera's own callback is refused (the object's Stop does nothing
        // there); the caller hears so rather than a success.
        if (auto* b = dynamic_cast<BaseImpl*>(z); b && b->OnStreamingThread()) return RPC_E_WRONG_THREAD;
        // Reached from any other thread, and also for an object that is not a BaseImpl, where the
        // cast gives null and the thread question is not asked.
        z->Stop();
        // The object's Stop gives no result that is used here, so S_OK says the stop was carried
        // out to its return, not that a stream had been running.
        return S_OK;
    });
}

// The pulls' row pitch is a byte count, 0 for the natural one. A negative int has no meaning
// and is refused before anything is written: taken as unsigned it would place the rows
// gigabytes apart.
ZARVIX_API HRESULT Zarvix_PullImageWithRowPitchV2(IZarvix* h, void* image, int bits, int rowPitch,
                                                  FrameDescriptor* info)
{
    return ExportCall(h, [&](IZarvix* z) -> HRESULT {
        // Either pointer may be null but not both: a call with only info is passed on, while one
        // with neither has nowhere to put an answer.
        if ((!image && !info) || rowPitch < 0) return E_INVALIDARG;
        // The cast follows the sign check, so it cannot change the value. The bits argument is
        // passed on unexamined.
        return z->PullImageV2(image, bits, static_cast<unsigned>(rowPitch), info);
    });
}

ZARVIX_API HRESULT Zarvix_PullImageV2(IZarvix* h, void* image, int bits, FrameDescriptor* info)
{
    // Pitch 0 asks for the natural row length, so this form suits a caller whose rows are packed
    // that way.
    return Zarvix_PullImageWithRowPitchV2(h, image, bits, 0, info);
}

ZARVIX_API HRESULT Zarvix_PullImageWithRowPitch(IZarvix* h, void* image, int bits, int rowPitch, int* width,
                                                int* height)
{
    return ExportCall(h, [&](IZarvix* z) -> HRESULT {
        // Without an image both size pointers are needed, since the size is then all the call can
        // deliver: a null image with only width given is refused. With an image, either or both
        // may be null.
        if ((!image && (!width || !height)) || rowPitch < 0) return E_INVALIDARG;
        // Cleared first, so a field the pull leaves unwritten reaches the caller as 0 and not as
        // stack contents.
        FrameDescriptor info{};
        const HRESULT hr = z->PullImageV2(image, bits, static_cast<unsigned>(rowPitch), &info);
        // Any non-negative code counts as success, S_FALSE included. On a failure the caller's
        // width and height keep their old values.
        if (hr >= 0) {
            // Tested one by one, because with an image given the check above lets either pointer
            // be null.
            if (width) *width = static_cast<int>(info.width);
            if (height) *height = static_cast<int>(info.height);
        }
        return hr;
    });
}

ZARVIX_API HRESULT Zarvix_PullImage(IZarvix* h, void* image, int bits, int* width, int* height)
{
    // Goes through the pitch form with 0, which keeps the rules for null pointers in one place.
    return Zarvix_PullImageWithRowPitch(h, image, bits, 0, width, height);
}

ZARVIX_API HRESULT Zarvix_PullStillImageWithRowPitchV2(IZarvix* h, void* image, int bits, int rowPitch,
                                                       FrameDescriptor* info)
{
    return ExportCall(h, [&](IZarvix* z) -> HRESULT {
        // The same argument rule as the live pull, kept in step by hand: a change to one belongs
        // in the other too.
        if ((!image && !info) || rowPitch < 0) return E_INVALIDARG;
        // Differs from the live pull only in the slot it reaches, PullStillImageV2, so live and
        // still frames are asked for separately.
        return z->PullStillImageV2(image, bits, static_cast<unsigned>(rowPitch), info);
    });
}

ZARVIX_API HRESULT Zarvix_PullStillImageV2(IZarvix* h, void* image, int bits, FrameDescriptor* info)
{
    return Zarvix_PullStillImageWithRowPitchV2(h, image, bits, 0, info);
}

ZARVIX_API HRESULT Zarvix_PullStillImageWithRowPitch(IZarvix* h, void* image, int bits, int rowPitch, int* width,
                                                     int* height)
{
    return ExportCall(h, [&](IZarvix* z) -> HRESULT {
        // As in the live form, a null image needs both width and height, and a negative pitch is
        // refused before the pull.
        if ((!image && (!width || !height)) || rowPitch < 0) return E_INVALIDARG;
        FrameDescriptor info{};
        const HRESULT hr = z->PullStillImageV2(image, bits, static_cast<unsigned>(rowPitch), &info);
        // The size is copied out only after a successful pull; a failed one leaves the caller's
        // variables alone.
        if (hr >= 0) {
            if (width) *width = static_cast<int>(info.width);
            if (height) *height = static_cast<int>(info.height);
        }
        return hr;
    });
}

ZARVIX_API HRESULT Zarvix_PullStillImage(IZarvix* h, void* image, int bits, int* width, int* height)
{
    return Zarvix_PullStillImageWithRowPitch(h, image, bits, 0, width, height);
}

ZARVIX_API HRESULT Zarvix_get_StillResolutionNumber(IZarvix* h)
{
    // The number comes back as the HRESULT itself. A camera without the still interface gives
    // E_NOTIMPL, which is negative, so a caller must test the sign before using the result as a
    // count.
    return ExportVia<IZarvixStillImage>(h, IID_IZarvixStillImage,
                                        [&](IZarvixStillImage* s) { return s->get_StillResolutionNumber(); });
}

ZARVIX_API HRESULT Zarvix_get_StillResolution(IZarvix* h, unsigned index, int* width, int* height)
{
    // The index and both pointers reach the interface unchecked; a bad index is for it to judge.
    return ExportVia<IZarvixStillImage>(
        h, IID_IZarvixStillImage, [&](IZarvixStillImage* s) { return s->get_StillResolution(index, width, height); });
}

ZARVIX_API HRESULT Zarvix_get_RawFormat(IZarvix* h, uint32_t* fourcc, uint32_t* bitsPerPixel)
{
    return ExportCall(h, [&](IZarvix* z) -> HRESULT {
        // One of the two may be null when the caller wants only the other; with both null there is
        // nothing to ask for.
        if (!fourcc && !bitsPerPixel) return E_INVALIDARG;
        return z->get_RawFormat(fourcc, bitsPerPixel);
    });
}

ZARVIX_API HRESULT Zarvix_put_Demosaic(IZarvix* h, ZarvixDemosaicCallback callback, void* context)
{
    return ExportCall(h, [&](IZarvix* z) -> HRESULT {
        // Nothing the slot may report reaches the caller: the export answers S_OK unless the
        // handle is refused or the slot throws. A null callback is passed through unchanged.
        z->put_Demosaic(callback, context);
        return S_OK;
    });
}

ZARVIX_API HRESULT Zarvix_put_LEDState(IZarvix* h, uint16_t index, uint16_t state, uint16_t period)
{
    return ExportCall(h, [&](IZarvix* z) -> HRESULT {
        // Only state 2 has a lower limit on its period: state 2 with 100 is sent as 500, while
        // state 1 with 100 stays at 100. The change is made to this function's own copy, so the
        // caller is not told of it.
        if (state == 2 && period < 500) period = 500;
        return z->put_LEDState(index, state, period);
    });
}

ZARVIX_API HRESULT DllVenReq(IZarvix* h, int scramble, uint8_t request, uint8_t direction, uint16_t wIndex,
                             uint16_t wValue, void* data, unsigned length, unsigned* transferred)
{
    return ExportCall(h, [&](IZarvix* z) {
        // Comparing with 0 before narrowing matters: a scramble of 256 cast straight to eight bits
        // would become 0. Note that wIndex comes before wValue; both are 16 bits wide, so swapping
        // them would compile without complaint.
        return z->VenReq(static_cast<std::uint8_t>(scramble != 0), request, direction, wIndex, wValue, data, length,
                         transferred);
    });
}

// An array parameter is only a pointer, so the 32 is not enforced: the caller must supply that
// much room, and no length travels with the call.
ZARVIX_API HRESULT Zarvix_get_SerialNumber(IZarvix* h, char serial[32])
{
    return ExportVia<IZarvixSerialNumber>(h, IID_IZarvixSerialNumber,
                                          [&](IZarvixSerialNumber* s) { return s->get_SerialNumber(serial); });
}

// This and the other four getters that use IZarvixVersion stand or fall together: a camera without
// that interface answers E_NOTIMPL to all five.
ZARVIX_API HRESULT Zarvix_get_FwVersion(IZarvix* h, char version[16])
{
    return ExportVia<IZarvixVersion>(h, IID_IZarvixVersion,
                                     [&](IZarvixVersion* v) { return v->get_FwVersion(version); });
}

ZARVIX_API HRESULT Zarvix_get_HwVersion(IZarvix* h, char version[16])
{
    return ExportVia<IZarvixVersion>(h, IID_IZarvixVersion,
                                     [&](IZarvixVersion* v) { return v->get_HwVersion(version); });
}

// The stated room is 10 characters here, against 16 for the version strings; neither size is
// passed on to the interface.
ZARVIX_API HRESULT Zarvix_get_ProductionDate(IZarvix* h, char date[10])
{
    return ExportVia<IZarvixVersion>(h, IID_IZarvixVersion,
                                     [&](IZarvixVersion* v) { return v->get_ProductionDate(date); });
}

ZARVIX_API HRESULT Zarvix_get_FpgaVersion(IZarvix* h, char version[16])
{
    return ExportVia<IZarvixVersion>(h, IID_IZarvixVersion,
                                     [&](IZarvixVersion* v) { return v->get_FpgaVersion(version); });
}

ZARVIX_API HRESULT Zarvix_get_Revision(IZarvix* h, uint16_t* revision)
{
    return ExportVia<IZarvixVersion>(h, IID_IZarvixVersion,
                                     [&](IZarvixVersion* v) { return v->get_Revision(revision); });
}

ZARVIX_API HRESULT Zarvix_ST4PlusGuideState(IZarvix* h)
{
    // Both answers are success codes: non-zero becomes S_OK, which is 0, and zero becomes S_FALSE,
    // which is 1. SUCCEEDED cannot tell them apart, and neither can a plain truth test in the
    // natural sense; compare with S_OK.
    return ExportCall(h, [&](IZarvix* z) -> HRESULT { return z->ST4PlusGuideState() ? S_OK : S_FALSE; });
}

ZARVIX_API HRESULT HandleST4PlusGuide(IZarvix* h, unsigned direction, unsigned durationMs)
{
    // The target is defined at the end of the file and makes the one handle check for both names.
    return Zarvix_ST4PlusGuide(h, direction, durationMs);
}

ZARVIX_API HRESULT HandleST4PlusGuideState(IZarvix* h) { return Zarvix_ST4PlusGuideState(h); }

// ---- one export, one slot ----
ZARVIX_API HRESULT Zarvix_Pause(IZarvix* h, int pause)
{
    // In this and the following short exports the arguments are passed as they came and the slot's
    // result goes back as it is. What the export adds is E_INVALIDARG for a refused handle and
    // E_FAIL for an exception, so range and null checks belong to the slot.
    return ExportCall(h, [&](IZarvix* z) { return z->Pause(pause); });
}
ZARVIX_API HRESULT Zarvix_Flush(IZarvix* h)
{
    return ExportCall(h, [&](IZarvix* z) { return z->Flush(); });
}
ZARVIX_API HRESULT Zarvix_SnapN(IZarvix* h, unsigned resolutionIndex, unsigned count)
{
    // The third argument is 0 from both snap exports. A count of 0 is not caught here; the slot
    // receives it.
    return ExportCall(h, [&](IZarvix* z) { return z->Snap(resolutionIndex, count, 0); });
}
ZARVIX_API HRESULT Zarvix_Snap(IZarvix* h, unsigned resolutionIndex)
{
    // The same slot with a count of 1, so a snap at index 2 equals Zarvix_SnapN with 2 and 1.
    return ExportCall(h, [&](IZarvix* z) { return z->Snap(resolutionIndex, 1, 0); });
}
ZARVIX_API HRESULT Zarvix_Trigger(IZarvix* h, uint16_t frames)
{
    // The count is 16 bits wide, so a C caller's 65536 has already become 0 when it arrives.
    return ExportCall(h, [&](IZarvix* z) { return z->Trigger(frames); });
}
ZARVIX_API HRESULT Zarvix_put_Size(IZarvix* h, int width, int height)
{
    return ExportCall(h, [&](IZarvix* z) { return z->put_Size(width, height); });
}
ZARVIX_API HRESULT Zarvix_get_Size(IZarvix* h, int* width, int* height)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_Size(width, height); });
}
ZARVIX_API HRESULT Zarvix_put_eSize(IZarvix* h, unsigned index)
{
    // Sets by index where Zarvix_put_Size sets by width and height; each has its own slot, and
    // nothing is translated between them here.
    return ExportCall(h, [&](IZarvix* z) { return z->put_eSize(index); });
}
ZARVIX_API HRESULT Zarvix_get_eSize(IZarvix* h, unsigned* index)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_eSize(index); });
}
ZARVIX_API HRESULT Zarvix_get_ResolutionNumber(IZarvix* h)
{
    // With no out pointer, the value shares the return channel with the error codes. A refused
    // handle gives a negative number, so check the sign before using it as a loop bound.
    return ExportCall(h, [&](IZarvix* z) { return z->get_ResolutionNumber(); });
}
ZARVIX_API HRESULT Zarvix_get_Resolution(IZarvix* h, unsigned index, int* width, int* height)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_Resolution(index, width, height); });
}
ZARVIX_API HRESULT Zarvix_get_ResolutionRatio(IZarvix* h, unsigned index, int* numerator, int* denominator)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_ResolutionRatio(index, numerator, denominator); });
}
ZARVIX_API HRESULT Zarvix_get_MaxBitDepth(IZarvix* h)
{
    // Also answered through the return value, as are the other getters that take nothing but the
    // handle; a negative result is an error and not a depth.
    return ExportCall(h, [&](IZarvix* z) { return z->get_MaxBitDepth(); });
}
ZARVIX_API HRESULT Zarvix_get_MonoMode(IZarvix* h)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_MonoMode(); });
}
ZARVIX_API HRESULT Zarvix_get_PixelSize(IZarvix* h, unsigned index, float* x, float* y)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_PixelSize(index, x, y); });
}
ZARVIX_API HRESULT Zarvix_get_Field(IZarvix* h)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_Field(); });
}
ZARVIX_API HRESULT Zarvix_put_Roi(IZarvix* h, unsigned x, unsigned y, unsigned width, unsigned height)
{
    // The four values are unsigned, so a C caller's -1 arrives as 4294967295 and is the slot's to
    // judge.
    return ExportCall(h, [&](IZarvix* z) { return z->put_Roi(x, y, width, height); });
}
ZARVIX_API HRESULT Zarvix_get_Roi(IZarvix* h, unsigned* x, unsigned* y, unsigned* width, unsigned* height)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_Roi(x, y, width, height); });
}
ZARVIX_API HRESULT Zarvix_put_RoiMode(IZarvix* h, int mode, int x, int y)
{
    // Here x and y are signed, unlike in Zarvix_put_Roi, so negative values arrive as negative.
    return ExportCall(h, [&](IZarvix* z) { return z->put_RoiMode(mode, x, y); });
}
ZARVIX_API HRESULT Zarvix_get_RoiMode(IZarvix* h, int* mode, int* x, int* y)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_RoiMode(mode, x, y); });
}
ZARVIX_API HRESULT Zarvix_put_Mode(IZarvix* h, int mode)
{
    return ExportCall(h, [&](IZarvix* z) { return z->put_Mode(mode); });
}
ZARVIX_API HRESULT Zarvix_get_Mode(IZarvix* h, int* mode)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_Mode(mode); });
}
ZARVIX_API HRESULT Zarvix_put_Speed(IZarvix* h, uint16_t speed)
{
    return ExportCall(h, [&](IZarvix* z) { return z->put_Speed(speed); });
}
ZARVIX_API HRESULT Zarvix_get_Speed(IZarvix* h, uint16_t* speed)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_Speed(speed); });
}
ZARVIX_API HRESULT Zarvix_get_MaxSpeed(IZarvix* h)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_MaxSpeed(); });
}
ZARVIX_API HRESULT Zarvix_get_FrameRate(IZarvix* h, unsigned* frames, unsigned* milliseconds, unsigned* total)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_FrameRate(frames, milliseconds, total); });
}
ZARVIX_API HRESULT Zarvix_put_RealTime(IZarvix* h, int on)
{
    return ExportCall(h, [&](IZarvix* z) { return z->put_RealTime(on); });
}
ZARVIX_API HRESULT Zarvix_get_RealTime(IZarvix* h, int* on)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_RealTime(on); });
}
ZARVIX_API HRESULT Zarvix_put_ProcessMode(IZarvix* h, unsigned mode)
{
    return ExportCall(h, [&](IZarvix* z) { return z->put_ProcessMode(mode); });
}
ZARVIX_API HRESULT Zarvix_get_ProcessMode(IZarvix* h, unsigned* mode)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_ProcessMode(mode); });
}
ZARVIX_API HRESULT Zarvix_put_Option(IZarvix* h, unsigned option, int value)
{
    // The option number and its value pass through uninterpreted, so an option added in the camera
    // object needs no new export.
    return ExportCall(h, [&](IZarvix* z) { return z->put_Option(option, value); });
}
ZARVIX_API HRESULT Zarvix_get_Option(IZarvix* h, unsigned option, int* value)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_Option(option, value); });
}
ZARVIX_API HRESULT Zarvix_get_AutoExpoEnable(IZarvix* h, int* on)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_AutoExpoEnable(on); });
}
ZARVIX_API HRESULT Zarvix_put_AutoExpoEnable(IZarvix* h, int on)
{
    return ExportCall(h, [&](IZarvix* z) { return z->put_AutoExpoEnable(on); });
}
ZARVIX_API HRESULT Zarvix_get_AutoExpoTarget(IZarvix* h, uint16_t* target)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_AutoExpoTarget(target); });
}
ZARVIX_API HRESULT Zarvix_put_AutoExpoTarget(IZarvix* h, uint16_t target)
{
    return ExportCall(h, [&](IZarvix* z) { return z->put_AutoExpoTarget(target); });
}
ZARVIX_API HRESULT Zarvix_put_ExpoCallback(IZarvix* h, ZarvixExposureCallback callback, void* context)
{
    // The context is an opaque pointer: this layer neither reads it nor keeps it. What the
    // callback needs from it must stay valid for as long as the callback can be called.
    return ExportCall(h, [&](IZarvix* z) { return z->put_ExpoCallback(callback, context); });
}
ZARVIX_API HRESULT Zarvix_get_ExpoTime(IZarvix* h, unsigned* microseconds)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_ExpoTime(microseconds); });
}
ZARVIX_API HRESULT Zarvix_put_ExpoTime(IZarvix* h, unsigned microseconds)
{
    return ExportCall(h, [&](IZarvix* z) { return z->put_ExpoTime(microseconds); });
}
ZARVIX_API HRESULT Zarvix_get_RealExpoTime(IZarvix* h, unsigned* microseconds)
{
    // A slot of its own, apart from the one behind Zarvix_get_ExpoTime. The two exports have the
    // same signature, so mixing them up would compile.
    return ExportCall(h, [&](IZarvix* z) { return z->get_RealExpoTime(microseconds); });
}
ZARVIX_API HRESULT Zarvix_get_ExpoAGain(IZarvix* h, uint16_t* percent)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_ExpoAGain(percent); });
}
ZARVIX_API HRESULT Zarvix_put_ExpoAGain(IZarvix* h, uint16_t percent)
{
    return ExportCall(h, [&](IZarvix* z) { return z->put_ExpoAGain(percent); });
}
ZARVIX_API HRESULT Zarvix_get_ExpTimeRange(IZarvix* h, unsigned* minimum, unsigned* maximum, unsigned* defaultValue)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_ExpTimeRange(minimum, maximum, defaultValue); });
}
ZARVIX_API HRESULT Zarvix_get_ExpoAGainRange(IZarvix* h, uint16_t* minimum, uint16_t* maximum, uint16_t* defaultValue)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_ExpoAGainRange(minimum, maximum, defaultValue); });
}
ZARVIX_API HRESULT Zarvix_put_MaxAutoExpoTimeAGain(IZarvix* h, unsigned maxTime, uint16_t maxGain)
{
    // The time is a full unsigned and the gain 16 bits, so a larger gain is cut down in the
    // caller's conversion before it gets here.
    return ExportCall(h, [&](IZarvix* z) { return z->put_MaxAutoExpoTimeAGain(maxTime, maxGain); });
}
ZARVIX_API HRESULT Zarvix_get_MaxAutoExpoTimeAGain(IZarvix* h, unsigned* maxTime, uint16_t* maxGain)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_MaxAutoExpoTimeAGain(maxTime, maxGain); });
}
ZARVIX_API HRESULT Zarvix_put_MinAutoExpoTimeAGain(IZarvix* h, unsigned minTime, uint16_t minGain)
{
    return ExportCall(h, [&](IZarvix* z) { return z->put_MinAutoExpoTimeAGain(minTime, minGain); });
}
ZARVIX_API HRESULT Zarvix_get_MinAutoExpoTimeAGain(IZarvix* h, unsigned* minTime, uint16_t* minGain)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_MinAutoExpoTimeAGain(minTime, minGain); });
}
ZARVIX_API HRESULT Zarvix_put_HZ(IZarvix* h, int mode)
{
    return ExportCall(h, [&](IZarvix* z) { return z->put_HZ(mode); });
}
ZARVIX_API HRESULT Zarvix_get_HZ(IZarvix* h, int* mode)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_HZ(mode); });
}
ZARVIX_API HRESULT Zarvix_put_AEAuxRect(IZarvix* h, const ZarvixRect* rect)
{
    // The rectangle crosses over through the const cast, and a null one arrives at the slot as
    // null.
    return ExportCall(h, [&](IZarvix* z) { return z->put_AEAuxRect(ExportRect(rect)); });
}
ZARVIX_API HRESULT Zarvix_get_AEAuxRect(IZarvix* h, ZarvixRect* rect)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_AEAuxRect(ExportRect(rect)); });
}
ZARVIX_API HRESULT Zarvix_put_Hue(IZarvix* h, int hue)
{
    // Signed, so negative settings reach the slot unchanged; no limits are applied at this level.
    return ExportCall(h, [&](IZarvix* z) { return z->put_Hue(hue); });
}
ZARVIX_API HRESULT Zarvix_get_Hue(IZarvix* h, int* hue)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_Hue(hue); });
}
ZARVIX_API HRESULT Zarvix_put_Saturation(IZarvix* h, int saturation)
{
    return ExportCall(h, [&](IZarvix* z) { return z->put_Saturation(saturation); });
}
ZARVIX_API HRESULT Zarvix_get_Saturation(IZarvix* h, int* saturation)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_Saturation(saturation); });
}
ZARVIX_API HRESULT Zarvix_put_Brightness(IZarvix* h, int brightness)
{
    return ExportCall(h, [&](IZarvix* z) { return z->put_Brightness(brightness); });
}
ZARVIX_API HRESULT Zarvix_get_Brightness(IZarvix* h, int* brightness)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_Brightness(brightness); });
}
ZARVIX_API HRESULT Zarvix_get_Contrast(IZarvix* h, int* contrast)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_Contrast(contrast); });
}
ZARVIX_API HRESULT Zarvix_put_Contrast(IZarvix* h, int contrast)
{
    return ExportCall(h, [&](IZarvix* z) { return z->put_Contrast(contrast); });
}
ZARVIX_API HRESULT Zarvix_get_Gamma(IZarvix* h, int* gamma)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_Gamma(gamma); });
}
ZARVIX_API HRESULT Zarvix_put_Gamma(IZarvix* h, int gamma)
{
    return ExportCall(h, [&](IZarvix* z) { return z->put_Gamma(gamma); });
}
ZARVIX_API HRESULT Zarvix_get_Chrome(IZarvix* h, int* grey)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_Chrome(grey); });
}
ZARVIX_API HRESULT Zarvix_put_Chrome(IZarvix* h, int grey)
{
    return ExportCall(h, [&](IZarvix* z) { return z->put_Chrome(grey); });
}
ZARVIX_API HRESULT Zarvix_put_ChromeCallback(IZarvix* h, ZarvixChromeCallback callback, void* context)
{
    return ExportCall(h, [&](IZarvix* z) { return z->put_ChromeCallback(callback, context); });
}
ZARVIX_API HRESULT Zarvix_put_TempTint(IZarvix* h, int temperature, int tint)
{
    return ExportCall(h, [&](IZarvix* z) { return z->put_TempTint(temperature, tint); });
}
ZARVIX_API HRESULT Zarvix_get_TempTint(IZarvix* h, int* temperature, int* tint)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_TempTint(temperature, tint); });
}
ZARVIX_API HRESULT Zarvix_put_TempTintInit(IZarvix* h, ZarvixTempTintCallback callback, void* context)
{
    // Reaches AwbOnePush, exactly as Zarvix_AwbOnePush does, so the two exported names behave
    // alike and a change to one body should be made in both.
    return ExportCall(h, [&](IZarvix* z) { return z->AwbOnePush(callback, context); });
}
ZARVIX_API HRESULT Zarvix_AwbOnePush(IZarvix* h, ZarvixTempTintCallback callback, void* context)
{
    return ExportCall(h, [&](IZarvix* z) { return z->AwbOnePush(callback, context); });
}
ZARVIX_API HRESULT Zarvix_AwbInit(IZarvix* h, ZarvixWhiteBalanceCallback callback, void* context)
{
    // A separate slot with a callback type of its own; a callback written for Zarvix_AwbOnePush
    // does not fit here.
    return ExportCall(h, [&](IZarvix* z) { return z->AwbInit(callback, context); });
}
ZARVIX_API HRESULT Zarvix_put_WhiteBalanceGain(IZarvix* h, int32_t gains[3])
{
    // The array arrives as a bare pointer and the slot gets no length, so the caller must provide
    // three elements of 32 bits.
    return ExportCall(h, [&](IZarvix* z) { return z->put_WhiteBalanceGain(gains); });
}
ZARVIX_API HRESULT Zarvix_get_WhiteBalanceGain(IZarvix* h, int32_t gains[3])
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_WhiteBalanceGain(gains); });
}
ZARVIX_API HRESULT Zarvix_put_InitWBGain(IZarvix* h, const uint16_t gains[3])
{
    // The elements are 16 bits wide here, so an array made for Zarvix_put_WhiteBalanceGain cannot
    // be reused.
    return ExportCall(h, [&](IZarvix* z) { return z->put_InitWBGain(gains); });
}
ZARVIX_API HRESULT Zarvix_put_AWBAuxRect(IZarvix* h, const ZarvixRect* rect)
{
    return ExportCall(h, [&](IZarvix* z) { return z->put_AWBAuxRect(ExportRect(rect)); });
}
ZARVIX_API HRESULT Zarvix_get_AWBAuxRect(IZarvix* h, ZarvixRect* rect)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_AWBAuxRect(ExportRect(rect)); });
}
ZARVIX_API HRESULT Zarvix_put_BlackBalance(IZarvix* h, uint16_t offsets[3])
{
    return ExportCall(h, [&](IZarvix* z) { return z->put_BlackBalance(offsets); });
}
ZARVIX_API HRESULT Zarvix_get_BlackBalance(IZarvix* h, uint16_t offsets[3])
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_BlackBalance(offsets); });
}
ZARVIX_API HRESULT Zarvix_AbbOnePush(IZarvix* h, ZarvixBlackBalanceCallback callback, void* context)
{
    return ExportCall(h, [&](IZarvix* z) { return z->AbbOnePush(callback, context); });
}
ZARVIX_API HRESULT Zarvix_put_ABBAuxRect(IZarvix* h, const ZarvixRect* rect)
{
    return ExportCall(h, [&](IZarvix* z) { return z->put_ABBAuxRect(ExportRect(rect)); });
}
ZARVIX_API HRESULT Zarvix_get_ABBAuxRect(IZarvix* h, ZarvixRect* rect)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_ABBAuxRect(ExportRect(rect)); });
}
ZARVIX_API HRESULT Zarvix_put_ColorMatrix(IZarvix* h, const double matrix[9])
{
    // Nine doubles are expected behind the pointer; the number is stated in the declaration only
    // and not checked.
    return ExportCall(h, [&](IZarvix* z) { return z->put_ColorMatrix(matrix); });
}
ZARVIX_API HRESULT Zarvix_put_Linear(IZarvix* h, const uint8_t* table8, const uint16_t* table16)
{
    // Two tables of different element width go down in one call. Whether one of them may be null
    // is left to the slot, as no check is made here.
    return ExportCall(h, [&](IZarvix* z) { return z->put_Linear(table8, table16); });
}
ZARVIX_API HRESULT Zarvix_put_Curve(IZarvix* h, const uint8_t* curve8, const uint16_t* curve16)
{
    return ExportCall(h, [&](IZarvix* z) { return z->put_Curve(curve8, curve16); });
}
ZARVIX_API HRESULT Zarvix_put_LevelRange(IZarvix* h, uint16_t low[4], uint16_t high[4])
{
    // Each pointer should lead to four 16-bit values. Low and high have the same type, so their
    // order is not guarded by the compiler.
    return ExportCall(h, [&](IZarvix* z) { return z->put_LevelRange(low, high); });
}
ZARVIX_API HRESULT Zarvix_get_LevelRange(IZarvix* h, uint16_t low[4], uint16_t high[4])
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_LevelRange(low, high); });
}
ZARVIX_API HRESULT Zarvix_LevelRangeAuto(IZarvix* h)
{
    return ExportCall(h, [&](IZarvix* z) { return z->LevelRangeAuto(); });
}
ZARVIX_API HRESULT Zarvix_GetHistogram(IZarvix* h, ZarvixHistogramCallback callback, void* context)
{
    return ExportCall(h, [&](IZarvix* z) { return z->GetHistogram(callback, context); });
}
ZARVIX_API HRESULT Zarvix_put_VFlip(IZarvix* h, int on)
{
    return ExportCall(h, [&](IZarvix* z) { return z->put_VFlip(on); });
}
ZARVIX_API HRESULT Zarvix_get_VFlip(IZarvix* h, int* on)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_VFlip(on); });
}
ZARVIX_API HRESULT Zarvix_put_HFlip(IZarvix* h, int on)
{
    return ExportCall(h, [&](IZarvix* z) { return z->put_HFlip(on); });
}
ZARVIX_API HRESULT Zarvix_get_HFlip(IZarvix* h, int* on)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_HFlip(on); });
}
ZARVIX_API HRESULT Zarvix_put_Negative(IZarvix* h, int on)
{
    return ExportCall(h, [&](IZarvix* z) { return z->put_Negative(on); });
}
ZARVIX_API HRESULT Zarvix_get_Negative(IZarvix* h, int* on)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_Negative(on); });
}
ZARVIX_API HRESULT Zarvix_put_VignetEnable(IZarvix* h, int on)
{
    return ExportCall(h, [&](IZarvix* z) { return z->put_VignetEnable(on); });
}
ZARVIX_API HRESULT Zarvix_get_VignetEnable(IZarvix* h, int* on)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_VignetEnable(on); });
}
ZARVIX_API HRESULT Zarvix_put_VignetAmountInt(IZarvix* h, int amount)
{
    return ExportCall(h, [&](IZarvix* z) { return z->put_VignetAmountInt(amount); });
}
ZARVIX_API HRESULT Zarvix_get_VignetAmountInt(IZarvix* h, int* amount)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_VignetAmountInt(amount); });
}
ZARVIX_API HRESULT Zarvix_put_VignetMidPointInt(IZarvix* h, int midPoint)
{
    return ExportCall(h, [&](IZarvix* z) { return z->put_VignetMidPointInt(midPoint); });
}
ZARVIX_API HRESULT Zarvix_get_VignetMidPointInt(IZarvix* h, int* midPoint)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_VignetMidPointInt(midPoint); });
}
ZARVIX_API HRESULT Zarvix_FfcOnePush(IZarvix* h)
{
    return ExportCall(h, [&](IZarvix* z) { return z->FfcOnePush(); });
}
ZARVIX_API HRESULT Zarvix_DfcOnePush(IZarvix* h)
{
    return ExportCall(h, [&](IZarvix* z) { return z->DfcOnePush(); });
}
ZARVIX_API HRESULT Zarvix_FfcExport(IZarvix* h, const char* path)
{
    // The path goes on as a plain char pointer with no check or conversion, and an exception
    // thrown during the export comes back as E_FAIL.
    return ExportCall(h, [&](IZarvix* z) { return z->FfcExport(path); });
}
ZARVIX_API HRESULT Zarvix_FfcImport(IZarvix* h, const char* path)
{
    return ExportCall(h, [&](IZarvix* z) { return z->FfcImport(path); });
}
ZARVIX_API HRESULT Zarvix_DfcExport(IZarvix* h, const char* path)
{
    return ExportCall(h, [&](IZarvix* z) { return z->DfcExport(path); });
}
ZARVIX_API HRESULT Zarvix_DfcImport(IZarvix* h, const char* path)
{
    return ExportCall(h, [&](IZarvix* z) { return z->DfcImport(path); });
}
ZARVIX_API HRESULT Zarvix_get_Temperature(IZarvix* h, int16_t* tenths)
{
    return ExportCall(h, [&](IZarvix* z) { return z->get_Temperature(tenths); });
}
ZARVIX_API HRESULT Zarvix_put_Temperature(IZarvix* h, int16_t tenths)
{
    return ExportCall(h, [&](IZarvix* z) { return z->put_Temperature(tenths); });
}
ZARVIX_API HRESULT Zarvix_get_FanMaxSpeed(IZarvix* h)
{
    // Another value returned through the HRESULT, so a negative answer means an error rather than
    // a speed.
    return ExportCall(h, [&](IZarvix* z) { return z->get_FanMaxSpeed(); });
}
ZARVIX_API HRESULT Zarvix_write_EEPROM(IZarvix* h, unsigned address, const uint8_t* buffer, unsigned length)
{
    // The buffer must hold at least length bytes; neither pointer nor length is compared with
    // anything before the slot gets them.
    return ExportCall(h, [&](IZarvix* z) { return z->write_EEPROM(address, buffer, length); });
}
ZARVIX_API HRESULT Zarvix_read_EEPROM(IZarvix* h, unsigned address, uint8_t* buffer, unsigned length)
{
    // The argument order matches the write form, but the buffer is writable and must have room for
    // length bytes.
    return ExportCall(h, [&](IZarvix* z) { return z->read_EEPROM(address, buffer, length); });
}
ZARVIX_API HRESULT Zarvix_write_Pipe(IZarvix* h, unsigned pipe, const void* buffer, unsigned length)
{
    return ExportCall(h, [&](IZarvix* z) { return z->write_Pipe(pipe, buffer, length); });
}
ZARVIX_API HRESULT Zarvix_read_Pipe(IZarvix* h, unsigned pipe, void* buffer, unsigned length)
{
    return ExportCall(h, [&](IZarvix* z) { return z->read_Pipe(pipe, buffer, length); });
}
ZARVIX_API HRESULT Zarvix_feed_Pipe(IZarvix* h, unsigned pipe)
{
    return ExportCall(h, [&](IZarvix* z) { return z->feed_Pipe(pipe); });
}
ZARVIX_API HRESULT Zarvix_write_UART(IZarvix* h, const uint8_t* buffer, unsigned length)
{
    return ExportCall(h, [&](IZarvix* z) { return z->write_UART(buffer, length); });
}
ZARVIX_API HRESULT Zarvix_read_UART(IZarvix* h, uint8_t* buffer, unsigned length)
{
    return ExportCall(h, [&](IZarvix* z) { return z->read_UART(buffer, length); });
}
ZARVIX_API HRESULT Zarvix_IoControl(IZarvix* h, unsigned index, unsigned code, int value, int* result)
{
    // One slot serves all the codes: value and result are both handed over each time, and the code
    // decides which of them matters.
    return ExportCall(h, [&](IZarvix* z) { return z->IoControl(index, code, value, result); });
}
ZARVIX_API HRESULT Zarvix_ST4PlusGuide(IZarvix* h, unsigned direction, unsigned durationMs)
{
    // HandleST4PlusGuide arrives here too, so the handle is entered once whichever name was
    // called.
    return ExportCall(h, [&](IZarvix* z) { return z->ST4PlusGuide(direction, durationMs); });
}

} // extern "C"

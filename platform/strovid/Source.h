// What a session needs of its source, and what a source may ask of its session. A source
// runs its own thread (or the camera library's) and hands finished frames to the host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "strovid/FramePool.h"
#include "strovid/Strovid.h"

namespace strovid {

struct DarkAccumulator;

// Strovid's own processing in the conversion pass, as one snapshot per frame.
struct Processing {
    bool flipH = false;
    bool flipV = false;
    bool grey = false;
    bool negative = false;
    const Frame* dark = nullptr;           // subtracted when set (same size, source orientation)
    DarkAccumulator* accumulate = nullptr; // dark capture in progress
};

class SourceHost {
public:
    virtual ~SourceHost() = default;
    // A pool buffer, or null when the pool is dry (the frame is then skipped and counted).
    virtual FrameRef AcquireFrame(int width, int height, int bitCount) = 0;
    // A finished frame; any thread.
    virtual void Deliver(FrameRef frame) = 0;
    // A frame the source had to drop (short buffer, corrupt data, no free buffer).
    virtual void CountDropped() = 0;
    // A camera event: 9, 10, 128 error, 129 device gone, 130 no frame, 0x8001 new size, or a
    // network (id, value) pair. Any thread.
    virtual void Event(int code, WPARAM wParam = 0, LPARAM lParam = 0) = 0;
    // The end of a file: the session goes to state 3.
    virtual void Ended() = 0;
    // Locks the processing snapshot for one conversion pass.
    virtual Processing BeginProcessing() = 0;
    virtual void EndProcessing() = 0;
    // A still taken on request (kind 1).
    virtual void DeliverStill(FrameRef frame) = 0;
};

class Source {
public:
    virtual ~Source() = default;
    // Opens and starts streaming. S_OK or a negative HRESULT; on failure nothing keeps running.
    virtual HRESULT Start(SourceHost& host) = 0;
    // Stops streaming and joins every thread of the source; nothing is delivered afterwards.
    virtual void Stop() = 0;
    virtual void Pause(bool /*pause*/) {}
    // Starts an ended file again; false when the source cannot.
    virtual bool Restart() { return false; }
    virtual bool VideoSize(int& width, int& height) = 0;
    virtual std::vector<StrovidCapability> Capabilities(bool /*still*/) { return {}; }
    virtual HRESULT SetSize(unsigned /*value*/, bool /*still*/) { return E_NOTIMPL; }
    virtual bool StillSize(int& /*width*/, int& /*height*/) { return false; }
    virtual bool HasStill() { return false; }
    virtual bool RequestStill() { return false; }
    virtual bool StillPending() { return false; }
    virtual LONGLONG Duration() { return 0; }
    virtual LONGLONG Position() { return 0; }
    virtual HRESULT Seek(LONGLONG /*position*/) { return E_NOTIMPL; }
    virtual void* Interface(const GUID* /*iid*/) { return nullptr; }
    // 0 RGB24, 1 RAW, 2 RGB48.
    virtual HRESULT PutCapture(int /*format*/) { return E_NOTIMPL; }
    virtual bool GivesRaw() { return false; }
    virtual bool GivesDeep() { return false; }
    // Device controls by V4L2 control id (kind 3); E_NOTIMPL elsewhere.
    virtual HRESULT GetControl(std::uint32_t /*id*/, long* /*value*/) { return E_NOTIMPL; }
    virtual HRESULT SetControl(std::uint32_t /*id*/, long /*value*/) { return E_NOTIMPL; }
    virtual HRESULT QueryControl(std::uint32_t /*id*/, long* /*minimum*/, long* /*maximum*/, long* /*step*/,
                                 long* /*defaultValue*/)
    {
        return E_NOTIMPL;
    }
    virtual std::wstring Describe() = 0;
    // Frames per second the source runs at (recording rate).
    virtual double Fps() { return 25.0; }
};

} // namespace strovid

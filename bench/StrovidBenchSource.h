// A capture-layer source that the benchmark drives by hand: each Emit delivers one 24-bit
// frame of the given pixels (the frame's row stride, bottom-up) like any device's frame.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "strovid/StrovidInternal.h"

class StrovidBenchSource : public strovid::Source {
public:
    StrovidBenchSource(int width, int height) : m_width(width), m_height(height) {}
    HRESULT Start(strovid::SourceHost& host) override
    {
        m_host = &host;
        return S_OK;
    }
    void Stop() override {}
    bool VideoSize(int& w, int& h) override
    {
        w = m_width;
        h = m_height;
        return true;
    }
    std::wstring Describe() override { return L"bench"; }
    void Emit(const std::uint8_t* pixels)
    {
        strovid::FrameRef fr = m_host->AcquireFrame(m_width, m_height, 24);
        std::memcpy(fr->pixels.data(), pixels, fr->pixels.size());
        m_host->Deliver(std::move(fr));
    }

private:
    int m_width, m_height;
    strovid::SourceHost* m_host = nullptr;
};

// A started capture-layer session of a device kind whose source is `source` (kept by the
// session); the frame is emitted by the caller.
inline HSTROVID StartBenchSession(std::unique_ptr<StrovidBenchSource> source)
{
    DeviceRequest req{const_cast<wchar_t*>(L"bench"), const_cast<wchar_t*>(L"bench"), STROVID_KIND_DEVICE};
    HSTROVID s = strovid_device(nullptr, nullptr, &req);
    strovid::S(s)->SetSource(std::move(source));
    strovid_start(s, nullptr, 2125, 0, 0, 0);
    return s;
}

// The library as its callers see it (loaded by file name, entry points by name), and a
// collector of what it calls back.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestPaths.h"
#include "quennet/Quennet.h"

namespace quennet_test {

inline cv::Mat CodedPicture(int number);
inline std::string Jpeg(const cv::Mat& m);

struct Library {
    void* module = nullptr;
#define QUENNET_ENTRY(name) decltype(&::name) name = nullptr;
    QUENNET_ENTRY(Quennet_Open)
    QUENNET_ENTRY(Quennet_PriFlag)
    QUENNET_ENTRY(Quennet_StartPushMode)
    QUENNET_ENTRY(Quennet_Stop)
    QUENNET_ENTRY(Quennet_get_Chrome)
    QUENNET_ENTRY(Quennet_put_Chrome)
    QUENNET_ENTRY(Quennet_get_Negative)
    QUENNET_ENTRY(Quennet_put_Negative)
    QUENNET_ENTRY(Quennet_get_HFlip)
    QUENNET_ENTRY(Quennet_put_HFlip)
    QUENNET_ENTRY(Quennet_get_VFlip)
    QUENNET_ENTRY(Quennet_put_VFlip)
    QUENNET_ENTRY(Quennet_get_Duration)
    QUENNET_ENTRY(Quennet_get_Pos)
    QUENNET_ENTRY(Quennet_get_Inst)
    QUENNET_ENTRY(Quennet_get_Para)
    QUENNET_ENTRY(Quennet_put_Para)
    QUENNET_ENTRY(Quennet_get_Size)
    QUENNET_ENTRY(Quennet_get_CapSize)
    QUENNET_ENTRY(Quennet_Capture)
    QUENNET_ENTRY(Quennet_get_Codec)
    QUENNET_ENTRY(Quennet_Enum)
    QUENNET_ENTRY(Quennet_FreeEnum)
#undef QUENNET_ENTRY

    explicit Library(const char* file = QUENNET_LIBRARY_FILE)
    {
        // Kept loaded, as by the program: its immortal singletons stay reachable.
        module = dlopen(file, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!module) return;
#define QUENNET_BIND(name) name = reinterpret_cast<decltype(name)>(dlsym(module, #name));
        QUENNET_BIND(Quennet_Open)
        QUENNET_BIND(Quennet_PriFlag)
        QUENNET_BIND(Quennet_StartPushMode)
        QUENNET_BIND(Quennet_Stop)
        QUENNET_BIND(Quennet_get_Chrome)
        QUENNET_BIND(Quennet_put_Chrome)
        QUENNET_BIND(Quennet_get_Negative)
        QUENNET_BIND(Quennet_put_Negative)
        QUENNET_BIND(Quennet_get_HFlip)
        QUENNET_BIND(Quennet_put_HFlip)
        QUENNET_BIND(Quennet_get_VFlip)
        QUENNET_BIND(Quennet_put_VFlip)
        QUENNET_BIND(Quennet_get_Duration)
        QUENNET_BIND(Quennet_get_Pos)
        QUENNET_BIND(Quennet_get_Inst)
        QUENNET_BIND(Quennet_get_Para)
        QUENNET_BIND(Quennet_put_Para)
        QUENNET_BIND(Quennet_get_Size)
        QUENNET_BIND(Quennet_get_CapSize)
        QUENNET_BIND(Quennet_Capture)
        QUENNET_BIND(Quennet_get_Codec)
        QUENNET_BIND(Quennet_Enum)
        QUENNET_BIND(Quennet_FreeEnum)
#undef QUENNET_BIND
        // The test servers encode JPEGs on threads of their own and must answer within the
        // library's open limit. Under the thread sanitizer the codec library's first encode on
        // a thread is a (suppressed) report inside that library, and the first report of the
        // process loads the symbols to match it: seconds on a loaded machine, enough for an
        // open to give up. So one encode on a thread of its own comes first, here.
        static const bool primed = [] {
            bool encoded = false;
            std::thread([&] { encoded = !Jpeg(CodedPicture(0)).empty(); }).join();
            return encoded;
        }();
        (void)primed;
    }
    ~Library()
    {
        if (module) dlclose(module);
    }
    bool Complete() const { return module && Quennet_Open && Quennet_Stop && Quennet_Enum && Quennet_FreeEnum; }
};

// One frame as it came: header and the bytes it describes.
struct Received {
    QuennetBitmapInfoHeader header{};
    std::vector<std::uint8_t> pixels;
    // B, G, R of the picture's pixel (x, y), y counted from the top.
    cv::Vec3b At(int x, int y) const
    {
        const std::size_t stride = (static_cast<std::size_t>(header.biWidth) * 3 + 3) & ~std::size_t{3};
        const std::uint8_t* p = pixels.data() + stride * (header.biHeight - 1 - y) + x * 3;
        return {p[0], p[1], p[2]};
    }
};

class Collector {
public:
    static void OnFrame(const void* pixels, const QuennetBitmapInfoHeader* header, void* context)
    {
        auto* self = static_cast<Collector*>(context);
        std::lock_guard<std::mutex> g(self->m_lock);
        if (self->m_afterStop) ++self->m_late;
        if (!pixels || !header) {
            ++self->m_ends;
        } else {
            Received r;
            r.header = *header;
            const auto* p = static_cast<const std::uint8_t*>(pixels);
            r.pixels.assign(p, p + header->biSizeImage);
            self->m_frames.push_back(std::move(r));
        }
        self->m_wake.notify_all();
    }
    // Waits (bounded) until `frames` frames or the end came.
    bool WaitFrames(std::size_t frames, int seconds = 20)
    {
        std::unique_lock<std::mutex> g(m_lock);
        return m_wake.wait_for(g, std::chrono::seconds(seconds), [&] {
            return m_frames.size() >= frames || m_ends > 0;
        }) && m_frames.size() >= frames;
    }
    bool WaitEnd(int seconds = 20)
    {
        std::unique_lock<std::mutex> g(m_lock);
        return m_wake.wait_for(g, std::chrono::seconds(seconds), [&] { return m_ends > 0; });
    }
    void MarkStopped()
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_afterStop = true;
    }
    std::vector<Received> Frames()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_frames;
    }
    int Ends()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_ends;
    }
    int Late()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_late;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<Received> m_frames;
    int m_ends = 0;
    int m_late = 0;
    bool m_afterStop = false;
};

// A 64 x 32 picture whose blue level codes `number`; green is high on the left half, red
// high on the top half, so flips and effects show in four sample points.
inline cv::Mat CodedPicture(int number)
{
    cv::Mat m(32, 64, CV_8UC3);
    for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x)
            m.at<cv::Vec3b>(y, x) =
                cv::Vec3b(static_cast<std::uint8_t>(20 + 10 * number), x < 32 ? 220 : 40, y < 16 ? 220 : 40);
    return m;
}
inline std::string Jpeg(const cv::Mat& m)
{
    std::vector<std::uint8_t> bytes;
    cv::imencode(".jpg", m, bytes, {cv::IMWRITE_JPEG_QUALITY, 95});
    return std::string(bytes.begin(), bytes.end());
}
// The frame number the blue level codes, or -1.
inline int DecodeNumber(int blue)
{
    const int n = (blue - 20 + 5) / 10;
    return std::abs(blue - (20 + 10 * n)) <= 4 ? n : -1;
}
inline bool Near(int a, int b, int tolerance = 16) { return std::abs(a - b) <= tolerance; }

// The instance's codec as its four characters, or empty.
inline std::string CodecText(Library& q, HQUENNET h)
{
    std::uint32_t fourcc = 0;
    if (q.Quennet_get_Codec(h, &fourcc) < 0) return {};
    return std::string(reinterpret_cast<const char*>(&fourcc), 4);
}

// Frames 0 .. count-1 of the coded 64 x 32 picture, in order, each with its exact header.
inline void ExpectCodedFrames(const std::vector<Received>& frames, std::size_t count)
{
    ASSERT_EQ(frames.size(), count);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto& f = frames[i];
        EXPECT_EQ(f.header.biSize, 40u);
        EXPECT_EQ(f.header.biWidth, 64);
        EXPECT_EQ(f.header.biHeight, 32);
        EXPECT_EQ(f.header.biBitCount, 24);
        EXPECT_EQ(f.header.biCompression, 0u);
        EXPECT_EQ(f.header.biSizeImage, 64u * 3 * 32);
        EXPECT_EQ(DecodeNumber(f.At(48, 24)[0]), static_cast<int>(i));
        // Bottom-up rows: the top-left of the picture is green and red high.
        EXPECT_TRUE(Near(f.At(8, 4)[1], 220) && Near(f.At(8, 4)[2], 220)) << i;
        EXPECT_TRUE(Near(f.At(56, 28)[1], 40) && Near(f.At(56, 28)[2], 40)) << i;
    }
}

// A refused source: either the open failed (null), or the instance ends without a frame.
inline void ExpectNoFrames(Library& q, HQUENNET h)
{
    if (!h) return;
    Collector c;
    ASSERT_EQ(q.Quennet_StartPushMode(h, &Collector::OnFrame, nullptr, &c), QUENNET_S_OK);
    ASSERT_TRUE(c.WaitEnd(30));
    EXPECT_TRUE(c.Frames().empty());
    EXPECT_EQ(q.Quennet_Stop(h), QUENNET_S_OK);
}

} // namespace quennet_test

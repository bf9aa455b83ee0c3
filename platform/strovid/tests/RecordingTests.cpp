#include <wx/choice.h>
#include <wx/datetime.h>
#include <wx/dialog.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "StrovidTestSupport.h"
#include "TestPaths.h"
#include "strovid/Dialogs.h"
#include "strovid/Globals.h"
#include "strovid/Recorder.h"
#include "strovid/SerWriter.h"
#include "strovid/VideoEncoder.h"
#include "strovid/VideoModule.h"
#include "strovid/testing/DialogDouble.h"
#include "ui/DlgItems.h"
#include "ui/testing/GuiTest.h"
#include "win/BayerNames.h"
#include "win/Clock.h"
#include "win/LoadedModule.h"

using namespace strovid_test;

namespace {

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// What a video file holds, read packet by packet through FFmpeg and every packet decoded.
struct FileVideo {
    int packets = 0;
    int decoded = 0;
    bool rising = true; // presentation times strictly rising, packet after packet
    std::int64_t bytes = 0;
    double seconds = 0; // from the first frame's time to the end of the last
    int width = 0;
    int height = 0;
    AVCodecID codec = AV_CODEC_ID_NONE;
    double BitRate() const { return seconds > 0 ? bytes * 8.0 / seconds : 0; }
};

FileVideo ReadVideo(const std::filesystem::path& path)
{
    FileVideo out;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return out;
    avformat_find_stream_info(format, nullptr);
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index >= 0) {
        AVStream* stream = format->streams[index];
        const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
        AVCodecContext* ctx = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(ctx, stream->codecpar);
        out.codec = stream->codecpar->codec_id;
        out.width = stream->codecpar->width;
        out.height = stream->codecpar->height;
        if (decoder && avcodec_open2(ctx, decoder, nullptr) >= 0) {
            AVPacket* packet = av_packet_alloc();
            AVFrame* picture = av_frame_alloc();
            std::int64_t first = AV_NOPTS_VALUE, last = AV_NOPTS_VALUE, lastDuration = 0;
            const auto receive = [&] {
                while (avcodec_receive_frame(ctx, picture) >= 0) ++out.decoded;
            };
            while (av_read_frame(format, packet) >= 0) {
                if (packet->stream_index == index && packet->size > 0) {
                    ++out.packets;
                    out.bytes += packet->size;
                    // AVI stores no presentation times: its decoding times are the frames' own.
                    const std::int64_t t = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
                    if (t == AV_NOPTS_VALUE || (last != AV_NOPTS_VALUE && t <= last)) out.rising = false;
                    if (first == AV_NOPTS_VALUE) first = t;
                    last = t;
                    lastDuration = packet->duration;
                    if (avcodec_send_packet(ctx, packet) >= 0) receive();
                }
                av_packet_unref(packet);
            }
            avcodec_send_packet(ctx, nullptr);
            receive();
            if (first != AV_NOPTS_VALUE) out.seconds = (last - first + lastDuration) * av_q2d(stream->time_base);
            av_frame_free(&picture);
            av_packet_free(&packet);
        }
        avcodec_free_context(&ctx);
    }
    avformat_close_input(&format);
    return out;
}

// Channel means (0 red, 1 green, 2 blue) of a SER file's frames, read by the published
// layout: colour id 0 grey (one sample, all three the same), 8 to 11 the mosaics RGGB, GRBG,
// GBRG and BGGR named row by row from the first stored row, 100 RGB and 101 BGR (three
// samples a pixel); samples of more than 8 bits in two little-endian bytes.
struct SerContents {
    std::uint32_t colourId = 0;
    std::uint32_t depth = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t frames = 0;
    bool whole = false; // the file holds every frame its header counts
    double mean[3] = {0, 0, 0};
};

SerContents ReadSerMeans(const std::filesystem::path& path)
{
    SerContents out;
    const std::vector<std::uint8_t> b = ReadFile(path);
    if (b.size() < 178 || std::string(b.begin(), b.begin() + 14) != "LUCAM-RECORDER") return out;
    out.colourId = Le32(b, 18);
    out.width = Le32(b, 26);
    out.height = Le32(b, 30);
    out.depth = Le32(b, 34);
    out.frames = Le32(b, 38);
    const std::size_t bytes = out.depth > 8 ? 2 : 1;
    const bool mosaic = out.colourId >= 8 && out.colourId <= 11;
    const std::size_t samples = out.colourId >= 100 ? 3 : 1;
    const std::size_t frameBytes = std::size_t{out.width} * out.height * samples * bytes;
    out.whole = out.frames > 0 && b.size() >= 178 + frameBytes * out.frames;
    if (!out.whole) return out;
    static const char* const kMosaics[4] = {"RGGB", "GRBG", "GBRG", "BGGR"};
    double sum[3] = {0, 0, 0};
    double count[3] = {0, 0, 0};
    for (std::uint32_t f = 0; f < out.frames; ++f) {
        const std::uint8_t* frame = b.data() + 178 + frameBytes * f;
        for (std::uint32_t y = 0; y < out.height; ++y)
            for (std::uint32_t x = 0; x < out.width; ++x)
                for (std::size_t k = 0; k < samples; ++k) {
                    const std::size_t i = ((std::size_t{y} * out.width + x) * samples + k) * bytes;
                    const double v = bytes == 2 ? frame[i] | frame[i + 1] << 8 : frame[i];
                    if (samples == 3) {
                        const std::size_t c = out.colourId == 101 ? 2 - k : k;
                        sum[c] += v;
                        ++count[c];
                    } else if (mosaic) {
                        const char cell = kMosaics[out.colourId - 8][2 * (y & 1) + (x & 1)];
                        const int c = cell == 'R' ? 0 : cell == 'G' ? 1 : 2;
                        sum[c] += v;
                        ++count[c];
                    } else {
                        for (int c = 0; c < 3; ++c) {
                            sum[c] += v;
                            ++count[c];
                        }
                    }
                }
    }
    for (int c = 0; c < 3; ++c) out.mean[c] = count[c] > 0 ? sum[c] / count[c] : 0;
    return out;
}

// Channel means (0 red, 1 green, 2 blue) of a grabbed picture: a 24- or 48-bit DIB (blue,
// green, red), or a raw frame whose FourCC names the colour-filter cells of its first two
// rows as the camera library does.
void GrabbedMeans(const std::vector<std::uint8_t>& grab, double mean[3])
{
    const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(grab.data());
    const std::uint8_t* px = grab.data() + sizeof(BITMAPINFOHEADER);
    const int w = h->biWidth, rows = std::abs(h->biHeight);
    double sum[3] = {0, 0, 0}, count[3] = {0, 0, 0};
    if (h->biCompression != BI_RGB) {
        const std::uint32_t rowMajor = win::SwapBayerNaming(h->biCompression);
        const bool wide = h->biBitCount > 8;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * w + x;
                const double v = wide ? reinterpret_cast<const std::uint16_t*>(px)[i] : px[i];
                const char cell = static_cast<char>(rowMajor >> (8 * (2 * (y & 1) + (x & 1))));
                const int c = cell == 'R' ? 0 : cell == 'G' ? 1 : 2;
                sum[c] += v;
                ++count[c];
            }
    } else {
        const std::size_t stride = ((static_cast<std::size_t>(w) * h->biBitCount + 31) / 32) * 4;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 3; ++k) {
                    const std::uint8_t* row = px + stride * y;
                    const double v =
                        h->biBitCount == 48 ? reinterpret_cast<const std::uint16_t*>(row)[x * 3 + k] : row[x * 3 + k];
                    sum[2 - k] += v;
                    ++count[2 - k];
                }
    }
    for (int c = 0; c < 3; ++c) mean[c] = count[c] > 0 ? sum[c] / count[c] : 0;
}

// Every frame of a video file decoded to top-down BGR, the decoder told to stop at any damage
// it can see, and every error it reports counted.
struct DecodedVideo {
    std::vector<cv::Mat> frames;
    int errors = 0;
    std::vector<std::string> messages;
};

std::atomic<int>* g_decodeErrors = nullptr;
std::mutex g_decodeLogLock;
std::vector<std::string>* g_decodeMessages = nullptr;

DecodedVideo DecodeEveryFrame(const std::filesystem::path& path)
{
    DecodedVideo out;
    std::atomic<int> errors{0};
    {
        std::lock_guard<std::mutex> lock(g_decodeLogLock);
        g_decodeErrors = &errors;
        g_decodeMessages = &out.messages;
    }
    av_log_set_callback([](void*, int level, const char* format, va_list args) {
        if (level > AV_LOG_ERROR) return;
        char text[256];
        std::vsnprintf(text, sizeof text, format, args);
        std::lock_guard<std::mutex> lock(g_decodeLogLock);
        if (g_decodeErrors) ++*g_decodeErrors;
        if (g_decodeMessages) g_decodeMessages->push_back(text);
    });
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) >= 0) {
        avformat_find_stream_info(format, nullptr);
        const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (index >= 0) {
            AVStream* stream = format->streams[index];
            const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
            AVCodecContext* ctx = avcodec_alloc_context3(decoder);
            avcodec_parameters_to_context(ctx, stream->codecpar);
            ctx->err_recognition = AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_EXPLODE;
            ctx->thread_count = 1;
            if (decoder && avcodec_open2(ctx, decoder, nullptr) >= 0) {
                AVPacket* packet = av_packet_alloc();
                AVFrame* picture = av_frame_alloc();
                const auto receive = [&] {
                    while (avcodec_receive_frame(ctx, picture) >= 0) {
                        if (picture->decode_error_flags || (picture->flags & AV_FRAME_FLAG_CORRUPT)) ++errors;
                        cv::Mat bgr(picture->height, picture->width, CV_8UC3);
                        SwsContext* sws = sws_getContext(
                            picture->width, picture->height, static_cast<AVPixelFormat>(picture->format),
                            picture->width, picture->height, AV_PIX_FMT_BGR24, SWS_POINT, nullptr, nullptr, nullptr);
                        std::uint8_t* dst[1] = {bgr.data};
                        const int dstStride[1] = {static_cast<int>(bgr.step)};
                        sws_scale(sws, picture->data, picture->linesize, 0, picture->height, dst, dstStride);
                        sws_freeContext(sws);
                        out.frames.push_back(bgr);
                    }
                };
                while (av_read_frame(format, packet) >= 0) {
                    if (packet->stream_index == index && packet->size > 0) {
                        if (avcodec_send_packet(ctx, packet) < 0) ++errors;
                        receive();
                    }
                    av_packet_unref(packet);
                }
                avcodec_send_packet(ctx, nullptr);
                receive();
                av_frame_free(&picture);
                av_packet_free(&packet);
            }
            avcodec_free_context(&ctx);
        }
        avformat_close_input(&format);
    }
    av_log_set_callback(av_log_default_callback);
    std::lock_guard<std::mutex> lock(g_decodeLogLock);
    g_decodeErrors = nullptr;
    g_decodeMessages = nullptr;
    out.errors = errors;
    return out;
}

class RecordingTest : public StrovidFixture {
protected:
    void Start(int kind = STROVID_KIND_DEVICE)
    {
        session = StartFake(kind, frame->Hwnd(), view->Hwnd(), &source);
        ASSERT_NE(session, nullptr);
    }
    // Emits frames until the recording has ended by itself (bounded).
    int FeedUntilEnded(const cv::Mat& pic, int most = 200)
    {
        int n = 0;
        while (n < most && strovid_fcapturing(session)) {
            source->Emit(pic);
            ++n;
            ui::test::PumpUntil([] { return false; }, 1);
        }
        return n;
    }
    HSTROVID session = nullptr;
    FakeSource* source = nullptr;
};

TEST(SerWriter, BayerIdsFollowTheRowOrderAndHeight)
{
    const std::uint32_t rggb = 'R' | 'G' << 8 | 'G' << 16 | 'B' << 24;
    const std::uint32_t gbrg = 'G' | 'B' << 8 | 'R' << 16 | 'G' << 24;
    const std::uint32_t grbg = 'G' | 'R' << 8 | 'B' << 16 | 'G' << 24;
    const std::uint32_t bggr = 'B' | 'G' << 8 | 'G' << 16 | 'R' << 24;
    const std::uint32_t yyyy = 'Y' | 'Y' << 8 | 'Y' << 16 | 'Y' << 24;
    struct Case {
        std::uint32_t fourcc;
        bool flipped;
        int height;
        int id;
    } cases[] = {
        {rggb, false, 480, 8},
        {rggb, false, 481, 8},
        {rggb, true, 481, 8},
        {rggb, true, 480, 10},
        // The library's GBRG and GRBG read column by column: SER's GRBG (9) and GBRG (10).
        {gbrg, true, 480, 11},
        {grbg, true, 480, 8},
        {bggr, true, 480, 9},
        {bggr, false, 480, 11},
        {grbg, false, 7, 10},
        {gbrg, false, 480, 9},
        {yyyy, true, 480, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(strovid::SerBayerId(c.fourcc, c.flipped, c.height), c.id)
            << std::hex << c.fourcc << " " << c.flipped << " " << std::dec << c.height;
}

TEST_F(RecordingTest, SerStopsAtItsFrameLimitWithAConsistentFile)
{
    Start();
    const auto path = Temp("ten.ser");
    const cv::Mat pic = Pattern(33, 7);
    ASSERT_EQ(strovid_start_capture_astro(session, path.wstring().c_str(), 0, 10), 0);
    EXPECT_EQ(strovid_fcapturing(session), 1);
    EXPECT_EQ(strovid_dwframelimit(session), 10u);
    FeedUntilEnded(pic);
    ASSERT_TRUE(Until([&] { return frame->Has(kCaptureState, STROVID_CAPTURE_ENDED); }));
    EXPECT_TRUE(frame->Has(kCaptureState, STROVID_CAPTURE_STARTED));
    EXPECT_EQ(strovid_fcapturing(session), 0);

    const auto bytes = ReadFile(path);
    const std::size_t frameBytes = 33 * 7 * 3;
    ASSERT_EQ(bytes.size(), 178 + 10 * frameBytes + 10 * 8);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 14), "LUCAM-RECORDER");
    EXPECT_EQ(Le32(bytes, 18), 101u); // BGR
    EXPECT_EQ(Le32(bytes, 22), 0u);   // little-endian samples
    EXPECT_EQ(Le32(bytes, 26), 33u);
    EXPECT_EQ(Le32(bytes, 30), 7u);
    EXPECT_EQ(Le32(bytes, 34), 8u);
    EXPECT_EQ(Le32(bytes, 38), 10u);
    // Frames are written top row first, B G R.
    const cv::Vec3b p = pic.at<cv::Vec3b>(0, 4);
    EXPECT_EQ(bytes[178 + 4 * 3], p[0]);
    EXPECT_EQ(bytes[178 + 4 * 3 + 2], p[2]);
    // The figures match the file.
    EXPECT_EQ(strovid_dwframecount(session), 10u);
    EXPECT_EQ(strovid_filesize(session), bytes.size() / 1024);
    EXPECT_EQ(std::wstring(strovid_filepath(session)), path.wstring());
    // The trailer's time stamps lie after the year 2000 in 100-ns units since year 1.
    std::int64_t stamp;
    std::memcpy(&stamp, bytes.data() + 178 + 10 * frameBytes, 8);
    EXPECT_GT(stamp, 630822816000000000LL);
}

TEST_F(RecordingTest, SerFromTheRawCopyCarriesTheBayerIdAnd16BitSamples)
{
    Start(STROVID_KIND_CAMERA);
    strovid_put_capture(session, STROVID_FORMAT_RAW);
    const auto path = Temp("raw.ser");
    const int w = 6, h = 4;
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(w) * h * 2);
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 3);
    const std::uint32_t rggb = 'R' | 'G' << 8 | 'G' << 16 | 'B' << 24;
    ASSERT_EQ(strovid_start_capture_astro(session, path.wstring().c_str(), 0, 2), 0);
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(source->EmitDeep(cv::Mat(h, w, CV_16UC3, cv::Scalar(1, 2, 3)), 12, raw, rggb, 12, false));
    ASSERT_TRUE(Until([&] { return frame->Has(kCaptureState, STROVID_CAPTURE_ENDED); }));
    const auto bytes = ReadFile(path);
    ASSERT_EQ(bytes.size(), 178 + 2 * raw.size() + 16);
    EXPECT_EQ(Le32(bytes, 18), 10u); // bottom-up rows, even height: GBRG
    EXPECT_EQ(Le32(bytes, 34), 12u);
    // The first row written is the raw buffer's last row.
    EXPECT_EQ(std::memcmp(bytes.data() + 178, raw.data() + (h - 1) * w * 2, w * 2), 0);
}

TEST_F(RecordingTest, AviAndMp4ReadBackWithTheirFrameCounts)
{
    Start();
    const auto avi = Temp("astro.avi");
    ASSERT_EQ(strovid_start_capture_astro(session, avi.wstring().c_str(), 0, 12), 0);
    FeedUntilEnded(Solid(64, 48, 10, 200, 30));
    ASSERT_TRUE(Until([&] { return frame->Count(kCaptureState) >= 2; }));
    {
        std::unique_ptr<cv::VideoCapture> cap(strovid_test::VideoFiles().openReader(avi.string(), cv::CAP_FFMPEG));
        ASSERT_NE(cap, nullptr);
        EXPECT_EQ(cap->get(cv::CAP_PROP_FRAME_WIDTH), 64);
        EXPECT_EQ(cap->get(cv::CAP_PROP_FRAME_HEIGHT), 48);
        int n = 0;
        cv::Mat m;
        while (cap->read(m)) ++n;
        EXPECT_EQ(n, 12);
        EXPECT_EQ(strovid_dwframecount(session), 12u);
    }

    // Quick record: the name comes from the stored options; MP4.
    strovid::WriteSettingText(L"RecordFolder", dir.wstring());
    strovid::WriteSettingText(L"RecordName", L"quick");
    strovid::WriteSettingInt(L"RecordFormat", 1);
    BYTE showRename = 0;
    frame->messages.clear();
    ASSERT_EQ(strovid_start_capture_micro(session, 1, 1, &showRename), 0);
    const std::filesystem::path mp4 = strovid_filepath(session);
    EXPECT_EQ(mp4.parent_path(), dir);
    EXPECT_EQ(mp4.extension(), ".mp4");
    EXPECT_EQ(mp4.filename().string().rfind("quick", 0), 0u);
    for (int i = 0; i < 8; ++i) source->Emit(Solid(64, 48, 10, 20, 30));
    strovid_stop_capture(session);
    EXPECT_TRUE(frame->Has(kCaptureState, STROVID_CAPTURE_ENDED) ||
                Until([&] { return frame->Has(kCaptureState, STROVID_CAPTURE_ENDED); }));
    std::unique_ptr<cv::VideoCapture> cap(strovid_test::VideoFiles().openReader(mp4.string(), cv::CAP_FFMPEG));
    ASSERT_NE(cap, nullptr);
    int n = 0;
    cv::Mat m;
    while (cap->read(m)) ++n;
    EXPECT_EQ(n, static_cast<int>(strovid_dwframecount(session)));
    EXPECT_GT(n, 0);
}

// A quick recording started within the second of one before it (whose name it would take)
// writes a file of its own; the earlier file stays as it was.
TEST_F(RecordingTest, AQuickRecordDoesNotWriteOverOneOfTheSameSecond)
{
    Start();
    strovid::WriteSettingText(L"RecordFolder", dir.wstring());
    strovid::WriteSettingText(L"RecordName", L"quick");
    strovid::WriteSettingInt(L"RecordFormat", 0);
    // Files of this second and the next two stand in for recordings just made.
    std::vector<std::filesystem::path> earlier;
    for (int s = 0; s < 3; ++s) {
        const wxString stamp = (wxDateTime::Now() + wxTimeSpan::Seconds(s)).Format("%Y%m%d-%H%M%S");
        earlier.push_back(dir / ("quick" + stamp.ToStdString() + ".avi"));
        std::ofstream(earlier.back()) << "earlier recording";
    }
    BYTE showRename = 0;
    ASSERT_EQ(strovid_start_capture_micro(session, 0, 1, &showRename), 0);
    const std::filesystem::path avi = strovid_filepath(session);
    for (int i = 0; i < 4; ++i) source->Emit(Solid(64, 48, 10, 20, 30));
    strovid_stop_capture(session);
    EXPECT_TRUE(frame->Has(kCaptureState, STROVID_CAPTURE_ENDED) ||
                Until([&] { return frame->Has(kCaptureState, STROVID_CAPTURE_ENDED); }));
    EXPECT_EQ(avi.parent_path(), dir);
    EXPECT_EQ(avi.stem().string().rfind("quick", 0), 0u);
    EXPECT_EQ(avi.stem().string().substr(avi.stem().string().size() - 2), "-2") << avi;
    for (const auto& p : earlier) {
        EXPECT_NE(avi, p);
        std::ifstream in(p);
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, "earlier recording") << p;
    }
    EXPECT_GT(std::filesystem::file_size(avi), 0u);
}

TEST_F(RecordingTest, RenameBoxNamesTheFileAndItsCheckBoxClearsTheFlag)
{
    Start();
    strovid::WriteSettingText(L"RecordFolder", dir.wstring());
    strovid::WriteSettingInt(L"RecordFormat", 0);
    strovid::test::AnsweredDialogs dialogs;
    dialogs.Answer([](wxDialog& dlg) {
        SetDlgItemText(&dlg, STROVID_IDC_NAME, "renamed");
        CheckDlgButton(&dlg, STROVID_IDC_DONTSHOW, BST_CHECKED);
        return static_cast<int>(wxID_OK);
    });
    BYTE showRename = 1;
    ASSERT_EQ(strovid_start_capture_micro(session, 0, 1, &showRename), 0);
    EXPECT_EQ(showRename, 0);
    EXPECT_EQ(std::filesystem::path(strovid_filepath(session)), dir / "renamed.avi");
    strovid_stop_capture(session);

    // Cancel in the wizard writes nothing.
    dialogs.Answer([](wxDialog& dlg) {
        EXPECT_NE(GetDlgItem(&dlg, STROVID_IDC_CODEC), nullptr);
        return static_cast<int>(wxID_CANCEL);
    });
    const auto before = std::distance(std::filesystem::directory_iterator(dir), {});
    EXPECT_LT(strovid_start_capture_micro(session, 0, 0, nullptr), 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), before);
    EXPECT_EQ(dialogs.runs, 2);
}

// A recording named after one already in its folder (the record dialog's name, or the quick
// record's renamed one) replaces it only when the user answers Yes; No records nothing.
TEST_F(RecordingTest, ANameTakenAsksBeforeARecordingReplacesTheFile)
{
    Start();
    strovid::WriteSettingInt(L"RecordFormat", 0);
    const std::filesystem::path taken = dir / "taken.avi";
    struct Case {
        const char* what;
        BYTE quick;
        int answer;
        bool replaced;
    };
    const Case cases[] = {{"record dialog, No", 0, IDNO, false},
                          {"record dialog, Yes", 0, IDYES, true},
                          {"renamed quick record, No", 1, IDNO, false},
                          {"renamed quick record, Yes", 1, IDYES, true}};
    strovid::test::AnsweredDialogs dialogs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(taken) << "earlier recording";
        dialogs.Answer([&](wxDialog& dlg) {
            if (GetDlgItem(&dlg, STROVID_IDC_FOLDER)) SetDlgItemText(&dlg, STROVID_IDC_FOLDER, dir.string());
            SetDlgItemText(&dlg, STROVID_IDC_NAME, "taken");
            return static_cast<int>(wxID_OK);
        });
        strovid::WriteSettingText(L"RecordFolder", dir.wstring());
        ui::test::ScopedMessageBoxAnswer boxes(c.answer);
        BYTE showRename = 1;
        const int started = strovid_start_capture_micro(session, 0, c.quick, &showRename);
        dialogs.Answer(nullptr);
        EXPECT_EQ(boxes.Count(), 1) << "the user is asked once";
        EXPECT_EQ(started == 0, c.replaced);
        if (started == 0) {
            for (int i = 0; i < 3; ++i) source->Emit(Solid(64, 48, 10, 20, 30));
            strovid_stop_capture(session);
            EXPECT_TRUE(frame->Has(kCaptureState, STROVID_CAPTURE_ENDED) ||
                        Until([&] { return frame->Has(kCaptureState, STROVID_CAPTURE_ENDED); }));
        }
        std::ifstream in(taken);
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text == "earlier recording", !c.replaced);
        frame->messages.clear();
    }
}

TEST_F(RecordingTest, AnUncreatableFolderFailsTheStart)
{
    Start();
    const auto path = Temp("no/such/folder/x.ser");
    EXPECT_LT(strovid_start_capture_astro(session, path.wstring().c_str(), 0, 0), 0);
    EXPECT_EQ(strovid_fcapturing(session), 0);
    EXPECT_LT(strovid_start_capture_astro(session, Temp("x.txt").wstring().c_str(), 0, 0), 0);
}

// OpenCV's own MJPEG writer needs the video module; FFmpeg's encoders and SER do not.
TEST_F(RecordingTest, WithoutTheVideoModuleOnlyOpenCvsWriterDoesNotStart)
{
    Start();
    {
        win::ScopedOpenCvFilesSearch none({Temp(win::kOpenCvFilesModule)});
        strovid::WriteSettingText(L"RecordFolder", dir.wstring());
        strovid::WriteSettingInt(L"RecordFormat", 0);
        BYTE showRename = 0;
        ui::test::ScopedMessageBoxAnswer boxes(IDOK);
        EXPECT_LT(strovid_start_capture_micro(session, 0, 1, &showRename), 0);
        EXPECT_EQ(strovid_fcapturing(session), 0);
        EXPECT_TRUE(std::filesystem::is_empty(dir)); // no empty file left behind
        // The user is told which file is missing.
        EXPECT_EQ(boxes.Count(), 1);
        EXPECT_NE(boxes.Last().text.Find(win::kOpenCvFilesModule), wxNOT_FOUND) << boxes.Last().text;
        ASSERT_EQ(strovid_start_capture_astro(session, Temp("a.avi").wstring().c_str(), 0, 2), 0);
        FeedUntilEnded(Pattern(32, 16));
        ASSERT_TRUE(Until([&] { return frame->Has(kCaptureState, STROVID_CAPTURE_ENDED); }));
        EXPECT_EQ(ReadVideo(Temp("a.avi")).decoded, 2);
        ASSERT_EQ(strovid_start_capture_astro(session, Temp("a.ser").wstring().c_str(), 0, 0), 0);
        strovid_stop_capture(session);
    }
}

// FFmpeg's encoders and muxers are in a module of their own: without it the AVI and MP4 roads
// refuse to start (and leave no file), while SER, which needs none of it, still records.
TEST_F(RecordingTest, WithoutTheEncoderModuleOnlySerStarts)
{
    Start();
    {
        win::ScopedModuleSearch none(strovid::VideoModule(), {Temp(strovid::kVideoModule)});
        EXPECT_FALSE(strovid::VideoEncoder::Available(strovid::VideoCodec::Mjpeg));
        strovid::WriteSettingText(L"RecordFolder", dir.wstring());
        ui::test::ScopedMessageBoxAnswer boxes(IDOK);
        for (const int format : {0, 1}) { // AVI of JPEG pictures, MP4
            SCOPED_TRACE(format);
            strovid::WriteSettingInt(L"RecordFormat", format);
            BYTE showRename = 0;
            EXPECT_LT(strovid_start_capture_micro(session, 0, 1, &showRename), 0);
            EXPECT_LT(strovid_start_capture_micro(session, 1, 1, &showRename), 0);
            EXPECT_EQ(strovid_fcapturing(session), 0);
        }
        EXPECT_LT(strovid_start_capture_astro(session, Temp("a.avi").wstring().c_str(), 0, 2), 0);
        EXPECT_TRUE(std::filesystem::is_empty(dir)); // no empty file left behind
        // Each refused start tells the user which file is missing.
        EXPECT_EQ(boxes.Count(), 5);
        EXPECT_NE(boxes.Last().text.Find(strovid::kVideoModule), wxNOT_FOUND) << boxes.Last().text;
        ASSERT_EQ(strovid_start_capture_astro(session, Temp("a.ser").wstring().c_str(), 0, 2), 0);
        FeedUntilEnded(Pattern(32, 16));
        ASSERT_TRUE(Until([&] { return frame->Has(kCaptureState, STROVID_CAPTURE_ENDED); }));
    }
    EXPECT_GT(std::filesystem::file_size(Temp("a.ser")), 178u);
    // Found again once the module is where it belongs.
    EXPECT_TRUE(strovid::VideoEncoder::Available(strovid::VideoCodec::Mjpeg));
}

TEST_F(RecordingTest, AFailedWriteEndsWithWholeFramesAndOneErrorBox)
{
    Start();
    const auto path = Temp("full.ser");
    const std::size_t frameBytes = 16 * 16 * 3;
    // The process may write files up to 178 + 2.5 frames: the third frame fails as on a full disk.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 178 + frameBytes * 5 / 2;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ui::test::ScopedMessageBoxAnswer boxes(IDOK);
    ASSERT_EQ(strovid_start_capture_astro(session, path.wstring().c_str(), 0, 0), 0);
    FeedUntilEnded(Solid(16, 16, 1, 2, 3), 50);
    const bool ended = Until([&] { return frame->Has(kCaptureState, STROVID_CAPTURE_ENDED) && boxes.Count() > 0; });
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
    ASSERT_TRUE(ended);
    EXPECT_EQ(boxes.Count(), 1);
    const auto bytes = ReadFile(path);
    ASSERT_GE(bytes.size(), 178 + 2 * frameBytes);
    EXPECT_EQ(Le32(bytes, 38), 2u);
    EXPECT_EQ(strovid_dwframecount(session), 2u);
}

} // namespace

namespace {

TEST_F(RecordingTest, ATimeLimitEndsTheRecording)
{
    win::ScopedVirtualClock clock;
    Start();
    const auto path = Temp("timed.ser");
    ASSERT_EQ(strovid_start_capture_astro(session, path.wstring().c_str(), 2, 0), 0);
    EXPECT_EQ(strovid_dwtimelimit(session), 2u);
    for (int i = 0; i < 3; ++i) source->Emit(Solid(8, 8, 1, 2, 3));
    ASSERT_TRUE(Until([&] { return strovid_dwframecount(session) == 3; }));
    EXPECT_EQ(strovid_fcapturing(session), 1);
    // The limit passes with no frame coming: the recording ends by itself.
    clock.clock().Advance(2000);
    ASSERT_TRUE(Until([&] { return frame->Has(kCaptureState, STROVID_CAPTURE_ENDED); }));
    EXPECT_EQ(strovid_dwframecount(session), 3u);
    wchar_t frames[32], rate[32];
    strovid_get_property(session, frames, rate);
    EXPECT_EQ(std::wstring(frames), L"3");
}

// A camera whose source reports 25 frames a second but delivers 4, or one every two seconds
// (a long exposure), after a live view at 10: each road stamps its file with the rate the
// recorded frames came at, so that the file plays as long as it was taken (OpenCV's own writer
// and MPEG-4's rate control refuse to open under one a second). The frame clock is the
// session's.
TEST_F(RecordingTest, AVideoFilePlaysAtTheRateItsFramesCame)
{
    win::ScopedVirtualClock clock;
    Start();
    strovid::WriteSettingText(L"RecordFolder", dir.wstring());
    strovid::WriteSettingText(L"RecordName", L"paced");
    const struct {
        const char* road;
        int format; // the record format setting: 0 AVI, 1 MP4; -1: the astronomy road (AVI)
        BYTE ffmpeg;
        int frameMs;
        double plays; // frames a second the file plays at
    } roads[] = {
        {"AVI through FFmpeg", -1, 1, 250, 4.0},  {"AVI through OpenCV", 0, 0, 250, 4.0},  {"MP4", 1, 1, 250, 4.0},
        {"AVI through FFmpeg", -1, 1, 2000, 0.5}, {"AVI through OpenCV", 0, 0, 2000, 0.5}, {"MP4", 1, 1, 2000, 0.5}};
    for (const auto& r : roads) {
        SCOPED_TRACE(std::string(r.road) + " at one frame in " + std::to_string(r.frameMs) + " ms");
        for (int i = 0; i < 6; ++i) {
            source->Emit(Pattern(32, 16));
            clock.clock().Advance(100);
        }
        std::filesystem::path path = Temp("paced.avi");
        if (r.format < 0) {
            ASSERT_EQ(strovid_start_capture_astro(session, path.wstring().c_str(), 0, 0), 0);
        } else {
            strovid::WriteSettingInt(L"RecordFormat", r.format);
            BYTE showRename = 0;
            ASSERT_EQ(strovid_start_capture_micro(session, r.ffmpeg, 1, &showRename), 0);
            path = strovid_filepath(session);
        }
        constexpr int kFrames = 12;
        for (int i = 0; i < kFrames; ++i) {
            clock.clock().Advance(r.frameMs);
            source->Emit(Pattern(32, 16));
        }
        ASSERT_TRUE(Until([&] { return strovid_dwframecount(session) == kFrames; }));
        strovid_stop_capture(session);
        const FileVideo v = ReadVideo(path);
        EXPECT_EQ(v.decoded, kFrames) << path;
        ASSERT_GT(v.seconds, 0) << path;
        EXPECT_NEAR(v.decoded / v.seconds, r.plays, r.plays / 10) << path;
    }
}

TEST_F(RecordingTest, StopAndRunAgain)
{
    Start();
    EXPECT_EQ(strovid_set_state(session, STROVID_STATE_IDLE), 1);
    EXPECT_EQ(strovid_fpreviewing(session), 0);
    EXPECT_TRUE(source->stopped);
    EXPECT_EQ(strovid_set_state(session, STROVID_STATE_PAUSED), 0);
    EXPECT_EQ(strovid_set_state(session, STROVID_STATE_RUNNING), 1);
    EXPECT_EQ(strovid_get_state(session), STROVID_STATE_RUNNING);
}

} // namespace

namespace {

TEST_F(RecordingTest, TheSerHeaderCountFollowsAboutOnceASecond)
{
    win::ScopedVirtualClock clock;
    Start();
    const auto path = Temp("live.ser");
    ASSERT_EQ(strovid_start_capture_astro(session, path.wstring().c_str(), 0, 0), 0);
    for (int i = 0; i < 3; ++i) source->Emit(Solid(8, 8, 1, 2, 3));
    ASSERT_TRUE(Until([&] { return strovid_dwframecount(session) == 3; }));
    clock.clock().Advance(1000);
    source->Emit(Solid(8, 8, 1, 2, 3));
    ASSERT_TRUE(Until([&] { return strovid_dwframecount(session) == 4; }));
    // Still recording, and the file on disk already names its frames.
    EXPECT_EQ(strovid_fcapturing(session), 1);
    ASSERT_TRUE(Until([&] {
        const auto bytes = ReadFile(path);
        return bytes.size() >= 42 && Le32(bytes, 38) == 4u;
    }));
    strovid_stop_capture(session);
}

TEST_F(RecordingTest, WhatAKillLeavesHoldsTheRecordingUpToItsLastSecond)
{
    // The file as it stands while recording is what killing the program leaves of it: a SER
    // header counts every frame written, an AVI holds every frame written before the last
    // second began (the muxer's buffer goes to the file about once a second).
    win::ScopedVirtualClock clock;
    Start();
    for (const char* name : {"cut.ser", "cut.avi"}) {
        SCOPED_TRACE(name);
        const bool ser = std::strstr(name, ".ser") != nullptr;
        const auto path = Temp(name), killed = Temp(std::string("killed-") + name);
        const auto copy = [&] {
            std::filesystem::copy_file(path, killed, std::filesystem::copy_options::overwrite_existing);
        };
        frame->messages.clear();
        ASSERT_EQ(strovid_start_capture_astro(session, path.wstring().c_str(), 0, 0), 0);
        for (DWORD n = 1; n <= 4; ++n) {
            if (n == 4) clock.clock().Advance(1000);
            source->Emit(Solid(8, 8, 1, 2, 3));
            ASSERT_TRUE(Until([&] { return strovid_dwframecount(session) == n; }));
            if (ser) {
                copy();
                EXPECT_EQ(Le32(ReadFile(killed), 38), n);
            }
        }
        if (!ser) {
            EXPECT_TRUE(Until([&] {
                copy();
                return ReadVideo(killed).packets == 4;
            })) << ReadVideo(killed).packets
                << " frames in the file";
        }
        strovid_stop_capture(session);
        ASSERT_TRUE(Until([&] { return frame->Has(kCaptureState, STROVID_CAPTURE_ENDED); }));
    }
}

} // namespace

namespace {

// Recordings through the record dialog from a simulated camera of the camera library, each
// codec in its container at two percents of its default bitrate: every frame counted is in the
// file and decodes, in order, and the bitrate measured from the file's bytes over its time
// stamps is within a fifth of the one asked.
// A colour camera's SER recording holds what a grab of the same format holds: every channel,
// at the grab's depth, marked with its colour layout.
TEST_F(RecordingTest, ColourSerRecordingsHoldEveryChannelOfAGrab)
{
    if (!std::filesystem::exists(ZARVIX_LIBRARY_FILE)) GTEST_SKIP() << "the camera library is not built";
    ASSERT_NO_FATAL_FAILURE(InitWithCameraLibrary());
    HSTROVID s = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartFirstCamera(s, L"1146"));
    // A fixed exposure: auto exposure still moving between the grab and the recording (on a
    // loaded machine) would change the picture the two are compared on.
    auto* camera = static_cast<IZarvix*>(strovid_get_interface(s, nullptr));
    ASSERT_NE(camera, nullptr);
    ASSERT_GE(camera->put_AutoExpoEnable(0), 0);
    ASSERT_GE(camera->put_ExpoTime(14000), 0);
    // The smaller resolution keeps the test short.
    StrovidCapability* caps = nullptr;
    const int n = strovid_get_capability(s, &caps);
    int smallest = -1;
    for (int i = 0; i < n; ++i)
        if (smallest < 0 || caps[i].width * caps[i].height < caps[smallest].width * caps[smallest].height) smallest = i;
    ASSERT_GE(smallest, 0);
    ASSERT_EQ(strovid_set_esize(s, static_cast<unsigned>(caps[smallest].index), 0), S_OK);
    strovid_free_capability(caps);
    strovid::Session* session = strovid::S(s);
    ASSERT_TRUE(session->GetSource()->GivesRaw());
    std::vector<int> formats = {STROVID_FORMAT_RGB24, STROVID_FORMAT_RAW};
    if (session->GetSource()->GivesDeep()) formats.push_back(STROVID_FORMAT_RGB48);
    for (const int format : formats) {
        SCOPED_TRACE("format " + std::to_string(format));
        ASSERT_EQ(strovid_put_capture(s, format), S_OK);
        // The camera takes a few frames to settle at a new depth: the grab is taken once two
        // grabs a few frames apart agree.
        int w = 0, h = 0;
        std::vector<std::uint8_t> grab;
        double expected[3] = {-1e9, -1e9, -1e9};
        bool settled = false;
        for (int tries = 0; tries < 20 && !settled; ++tries) {
            const auto delivered = session->Delivered();
            ASSERT_TRUE(Until([&] { return session->Delivered() >= delivered + 4 && strovid_can_grabber(s, format); }));
            ASSERT_TRUE(strovid_video_size(s, &w, &h));
            grab.assign(sizeof(BITMAPINFOHEADER) + static_cast<std::size_t>(w + 4) * h * 6, 0);
            ASSERT_TRUE(strovid_grabber(s, grab.data(), grab.size(), format, 0, 0, 0, 0, 0));
            double means[3];
            GrabbedMeans(grab, means);
            settled = true;
            for (int c = 0; c < 3; ++c) {
                settled = settled && std::abs(means[c] - expected[c]) < 1.0;
                expected[c] = means[c];
            }
        }
        ASSERT_TRUE(settled);
        const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(grab.data());
        unsigned full = 255;
        if (format == STROVID_FORMAT_RGB48) {
            const POINT p{0, 0};
            unsigned px[3];
            ASSERT_EQ(strovid_get_pixel(s, &p, 1, px, &full), 3);
        } else if (format == STROVID_FORMAT_RAW) {
            full = (1u << header->biBitCount) - 1;
        }

        const auto path = Temp("colour-" + std::to_string(format) + ".ser");
        frame->messages.clear();
        ASSERT_EQ(strovid_start_capture_astro(s, path.wstring().c_str(), 0, 6), 0);
        ASSERT_TRUE(Until([&] { return frame->Has(kCaptureState, STROVID_CAPTURE_ENDED); }, 60000));
        const SerContents ser = ReadSerMeans(path);
        ASSERT_TRUE(ser.whole);
        EXPECT_EQ(ser.frames, 6u);
        EXPECT_EQ(ser.width, static_cast<std::uint32_t>(w));
        EXPECT_EQ(ser.height, static_cast<std::uint32_t>(h));
        if (format == STROVID_FORMAT_RAW) {
            EXPECT_GE(ser.colourId, 8u);
            EXPECT_LE(ser.colourId, 11u);
            EXPECT_EQ(ser.depth, header->biBitCount);
        } else {
            EXPECT_EQ(ser.colourId, 101u); // BGR
            EXPECT_EQ(1u << ser.depth, full + 1);
        }
        // The moving pattern and its noise leave every channel's mean within a few levels.
        const double levels = 3.0 * full / 255;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(ser.mean[c], expected[c], levels) << "channel " << c << " (0 red, 1 green, 2 blue)";
        // A colour scene: the channels differ.
        EXPECT_GT(std::max({expected[0], expected[1], expected[2]}) - std::min({expected[0], expected[1], expected[2]}),
                  3 * levels);
    }
    strovid_stop(s);
}

// Every frame a recording writes decodes without an error the decoder can see, in order, as
// the frame that was delivered: each codec, through FFmpeg's encoders and OpenCV's writer, at
// the size of the binned reference camera (95 x 64 blocks of 16).
TEST_F(RecordingTest, EveryRecordedFrameDecodesWholeAsTheFrameDelivered)
{
    Start();
    strovid::Session* s = strovid::S(session);
    const int w = 1520, h = 1024;
    // OpenCV 4.6's own MJPEG encoder damaged the last block of the 28th of these (the
    // decoder found 67 errors in it).
    constexpr int kFrames = 28;
    // A picture of its own for every frame: a slope, noise and a mark that moves, none of
    // them symmetric.
    std::vector<cv::Mat> delivered;
    cv::RNG rng(78);
    for (int i = 0; i < kFrames; ++i) {
        cv::Mat pic(h, w, CV_8UC3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                pic.at<cv::Vec3b>(y, x) =
                    cv::Vec3b(static_cast<std::uint8_t>(40 + x / 12), static_cast<std::uint8_t>(30 + y / 8),
                              static_cast<std::uint8_t>(90 + (x + y) / 20));
        cv::Mat noise(h, w, CV_8UC3);
        rng.fill(noise, cv::RNG::UNIFORM, 0, 12);
        pic += noise;
        cv::rectangle(pic, cv::Rect(40 + (i % 24) * 37, 60 + (i % 24) * 11, 120, 48), cv::Scalar(250, 250, 250),
                      cv::FILLED);
        delivered.push_back(pic);
    }
    struct Case {
        const char* name;
        strovid::RecordingKind kind;
        std::uint32_t codec;
        bool ffmpeg;
    };
    const Case cases[] = {
        {"AVI MJPG (FFmpeg)", strovid::RecordingKind::Avi, win::VideoFourCC('M', 'J', 'P', 'G'), true},
        {"AVI MJPG (OpenCV)", strovid::RecordingKind::Avi, win::VideoFourCC('M', 'J', 'P', 'G'), false},
        {"MP4 mp4v", strovid::RecordingKind::Mp4, win::VideoFourCC('m', 'p', '4', 'v'), true},
        {"MP4 H.264", strovid::RecordingKind::Mp4, win::VideoFourCC('a', 'v', 'c', '1'), true},
        {"AVI H.264", strovid::RecordingKind::Avi, win::VideoFourCC('H', '2', '6', '4'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.ffmpeg && !strovid::VideoEncoder::Available(strovid::VideoCodecOf(c.codec))) continue;
        strovid::RecordingOptions o;
        o.path = Temp(std::string("every-") + std::to_string(&c - cases) +
                      (c.kind == strovid::RecordingKind::Mp4 ? ".mp4" : ".avi"))
                     .wstring();
        o.kind = c.kind;
        o.codec = c.codec;
        o.ffmpeg = c.ffmpeg;
        o.fps = 25;
        o.frameLimit = kFrames;
        frame->messages.clear();
        ASSERT_EQ(s->StartRecording(o), S_OK);
        for (const cv::Mat& pic : delivered) {
            ASSERT_TRUE(source->Emit(pic));
            // The writer keeps up: no frame is left out for a full queue.
            ASSERT_TRUE(
                Until([&] { return strovid_dwframecount(session) >= static_cast<DWORD>(&pic - delivered.data() + 1); },
                      30000));
        }
        ASSERT_TRUE(Until([&] { return frame->Has(kCaptureState, STROVID_CAPTURE_ENDED); }, 30000));
        const DecodedVideo v = DecodeEveryFrame(o.path);
        EXPECT_EQ(v.errors, 0) << (v.messages.empty() ? std::string() : v.messages.front());
        ASSERT_EQ(v.frames.size(), delivered.size());
        for (std::size_t i = 0; i < delivered.size(); ++i) {
            ASSERT_EQ(v.frames[i].cols, w);
            ASSERT_EQ(v.frames[i].rows, h);
            // Lossy, but close everywhere: no block, row or frame is another's.
            cv::Mat diff;
            cv::absdiff(v.frames[i], delivered[i], diff);
            const cv::Scalar mean = cv::mean(diff);
            for (int ch = 0; ch < 3; ++ch) EXPECT_LT(mean[ch], 8.0) << "frame " << i << " channel " << ch;
            // Block by block (16 x 16): the worst block of the picture stays close too.
            double worst = 0;
            for (int y = 0; y + 16 <= h; y += 16)
                for (int x = 0; x + 16 <= w; x += 16) {
                    const cv::Scalar m = cv::mean(diff(cv::Rect(x, y, 16, 16)));
                    worst = std::max({worst, m[0], m[1], m[2]});
                }
            EXPECT_LT(worst, 40.0) << "frame " << i;
        }
    }
}

TEST_F(RecordingTest, RecordingsFromTheSimulatedCameraDecodeWholeAtTheAskedBitrate)
{
    if (!std::filesystem::exists(ZARVIX_LIBRARY_FILE)) GTEST_SKIP() << "the camera library is not built";
    ASSERT_NO_FATAL_FAILURE(InitWithCameraLibrary());
    HSTROVID s = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartFirstCamera(s, L"1003"));
    // The smallest resolution keeps the encoders ahead of the camera.
    StrovidCapability* caps = nullptr;
    const int n = strovid_get_capability(s, &caps);
    int smallest = -1;
    for (int i = 0; i < n; ++i)
        if (smallest < 0 || caps[i].width * caps[i].height < caps[smallest].width * caps[smallest].height) smallest = i;
    ASSERT_GE(smallest, 0);
    const int wantW = caps[smallest].width, wantH = caps[smallest].height;
    ASSERT_EQ(strovid_set_esize(s, static_cast<unsigned>(caps[smallest].index), 0), S_OK);
    strovid_free_capability(caps);
    int w = 0, h = 0;
    ASSERT_TRUE(Until([&] { return strovid_video_size(s, &w, &h) && w == wantW && h == wantH; }));
    strovid::Session* session = strovid::S(s);
    const auto delivered = session->Delivered();
    ASSERT_TRUE(Until([&] { return session->Delivered() >= delivered + 10; }));

    struct Case {
        const char* container;
        const char* codec;
        strovid::VideoCodec kind;
        AVCodecID id;
        int percent;
    };
    const Case cases[] = {
        {"AVI", "MJPG", strovid::VideoCodec::Mjpeg, AV_CODEC_ID_MJPEG, 25},
        {"AVI", "MJPG", strovid::VideoCodec::Mjpeg, AV_CODEC_ID_MJPEG, 50},
        {"MP4", "mp4v", strovid::VideoCodec::Mpeg4, AV_CODEC_ID_MPEG4, 16},
        {"MP4", "mp4v", strovid::VideoCodec::Mpeg4, AV_CODEC_ID_MPEG4, 22},
        {"MP4", "H.264", strovid::VideoCodec::H264, AV_CODEC_ID_H264, 10},
        {"AVI", "H.264", strovid::VideoCodec::H264, AV_CODEC_ID_H264, 20},
    };
    constexpr int kFrames = 90;
    int n264 = 0;
    strovid::test::AnsweredDialogs dialogs;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.container) + " " + c.codec + " " + std::to_string(c.percent) + "%");
        if (c.kind == strovid::VideoCodec::H264 && !strovid::VideoEncoder::Available(c.kind)) {
            ++n264;
            continue;
        }
        const std::string name = std::string(c.codec) + "-" + std::to_string(c.percent);
        bool shown = false;
        dialogs.Answer([&](wxDialog& dlg) {
            SetDlgItemText(&dlg, STROVID_IDC_FOLDER, dir.string());
            SetDlgItemText(&dlg, STROVID_IDC_NAME, name);
            auto* container = static_cast<wxChoice*>(GetDlgItem(&dlg, STROVID_IDC_CONTAINER));
            auto* codec = static_cast<wxChoice*>(GetDlgItem(&dlg, STROVID_IDC_CODEC));
            container->SetStringSelection(c.container);
            shown = codec->SetStringSelection(c.codec);
            SetDlgItemInt(&dlg, STROVID_IDC_QUALITY, c.percent);
            SetDlgItemInt(&dlg, STROVID_IDC_FRAMELIMIT, kFrames);
            return static_cast<int>(wxID_OK);
        });
        frame->messages.clear();
        ASSERT_EQ(strovid_start_capture_micro(s, 1, 0, nullptr), 0);
        dialogs.Answer(nullptr);
        ASSERT_TRUE(shown) << "the dialog offers the codec";
        ASSERT_TRUE(Until([&] { return frame->Has(kCaptureState, STROVID_CAPTURE_ENDED); }, 60000));
        const std::filesystem::path path = strovid_filepath(s);
        EXPECT_EQ(path.extension().string(), c.container == std::string("AVI") ? ".avi" : ".mp4");
        std::int64_t asked = 0;
        double fps = 0, came = 0;
        {
            std::lock_guard<std::mutex> lock(session->recorderLock);
            asked = session->lastRecording.bitRate;
            fps = session->lastRecording.encoderFps;
            came = session->lastRecording.fps;
            EXPECT_FALSE(session->lastRecording.failed);
        }
        const FileVideo v = ReadVideo(path);
        EXPECT_EQ(v.codec, c.id);
        EXPECT_EQ(v.width, w);
        EXPECT_EQ(v.height, h);
        EXPECT_EQ(v.packets, kFrames);
        EXPECT_EQ(v.decoded, kFrames);
        EXPECT_EQ(strovid_dwframecount(s), static_cast<DWORD>(kFrames));
        EXPECT_TRUE(v.rising);
        // The rate asked is the dialog's share of the codec's default for this picture and rate.
        const double nominal = static_cast<double>(strovid::DefaultBitRate(c.kind, w, h, fps));
        EXPECT_NEAR(asked, nominal * c.percent / 100, 1);
        // FFmpeg's own encoders spend the rate's share of a second on each frame; the file plays
        // at the rate the frames came, which a loaded machine moves away from the rate asked at
        // the start. x264 spends the rate over the frames' times: in an MP4 those are the times
        // the frames came, so H.264 there is held to the rate the written frames came at (on a
        // loaded machine they came at 79 a second where 95 were asked: 24 % more bits a frame).
        // An AVI's frames are handed over one frame time of the asked rate apart, so x264 spends
        // the asked rate's share on each, as the other encoders do.
        ASSERT_GT(v.decoded, 0);
        const double frameBits = v.bytes * 8.0 / v.decoded;
        const bool timed = c.kind == strovid::VideoCodec::H264 && std::string(c.container) == "MP4";
        const double rate = frameBits * (timed ? came : fps);
        EXPECT_NEAR(rate, asked, asked * 0.2)
            << "bytes " << v.bytes << " in " << v.decoded << " frames over " << v.seconds << " s";
    }
    if (n264) std::cout << "[ SKIPPED  ] H.264: this FFmpeg has no H.264 encoder\n";
    strovid_stop(s);
}

} // namespace

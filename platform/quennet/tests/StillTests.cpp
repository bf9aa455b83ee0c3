// Stills from a snapshot address served by the test itself on 127.0.0.1.
#include <atomic>

#include "QuennetTestSupport.h"
#include "quennet/testing/ConfiguredCameras.h"
#include "quennet/testing/LoopbackServer.h"

using namespace quennet_test;

namespace {

// Takes the still callback on whatever thread makes it and lets the test thread wait for it.
// OnStill fills the fields under the lock, then wakes Wait. The tests read the fields without the
// lock, so they call Quennet_Stop first, and the object has to outlive the request because its
// address is the callback's context.
struct StillAnswer {
    std::mutex lock;
    std::condition_variable wake;
    int calls = 0;
    // Starts at -1, a code that no request here uses, so an unanswered request cannot pass for one
    // made with code 0.
    int code = -1;
    bool hadData = false;
    std::uint32_t size = 0;
    QuennetBitmapInfoHeader header{};
    std::vector<std::uint8_t> data;

    static void OnStill(void* context, const void* data, std::uint32_t size, const QuennetBitmapInfoHeader* header,
                        std::int32_t code)
    {
        auto* self = static_cast<StillAnswer*>(context);
        std::lock_guard<std::mutex> g(self->lock);
        // A count rather than a flag, so that a repeated callback shows up as 2.
        ++self->calls;
        self->code = code;
        self->hadData = data != nullptr;
        self->size = size;
        if (header) self->header = *header;
        // Copies the bytes, so the tests do not depend on the buffer once the callback has
        // returned.
        if (data)
            self->data.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
        self->wake.notify_all();
    }
    bool Wait(int seconds = 20)
    {
        std::unique_lock<std::mutex> g(lock);
        // The condition is checked before sleeping, so an answer that came before the call is not
        // missed. A timeout gives false.
        return wake.wait_for(g, std::chrono::seconds(seconds), [&] { return calls > 0; });
    }
};

std::string Ok(const std::string& type, const std::string& body)
{
    return "HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// A JPEG whose frame header claims 60000 x 60000.
std::string GiantHeaderJpeg()
{
    std::string jpeg = Jpeg(CodedPicture(1));
    // Starts after the two-byte start marker and looks for FF C0, the baseline frame header.
    // Height sits at offsets 5 and 6 and width at 7 and 8, high byte first, so 60000 becomes EA 60
    // in both. The bound i + 9 keeps the last write inside the string.
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (static_cast<unsigned char>(jpeg[i]) == 0xFF && static_cast<unsigned char>(jpeg[i + 1]) == 0xC0) {
            jpeg[i + 5] = static_cast<char>(60000 >> 8);
            jpeg[i + 6] = static_cast<char>(60000 & 0xFF);
            jpeg[i + 7] = static_cast<char>(60000 >> 8);
            jpeg[i + 8] = static_cast<char>(60000 & 0xFF);
            break;
        }
    return jpeg;
}

void ServeStills(const std::string& path, const LoopbackServer::Connection& c)
{
    const std::string stream = "/video";
    if (path == stream) {
        c.Send("HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=b\r\n\r\n");
        for (int i = 0; i < 400; ++i) {
            const std::string jpeg = Jpeg(CodedPicture(0));
            if (!c.Send("--b\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) +
                        "\r\n\r\n" + jpeg + "\r\n"))
                return;
            // Once Hold returns the loop goes on, and the first failed Send leaves it.
            if (i == 2) c.Hold(); // enough to open; then quiet until the test ends
        }
    } else if (path == "/snap.jpg") {
        // cv::Mat takes rows before columns, so this picture is 200 wide and 120 high. The colour
        // is in blue, green, red order.
        cv::Mat big(120, 200, CV_8UC3, cv::Scalar(30, 140, 250));
        c.Send(Ok("image/jpeg", Jpeg(big)));
    } else if (path == "/missing.jpg") {
        c.Send("HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
    } else if (path == "/page.jpg") {
        c.Send(Ok("text/html", "<html><body>login first</body></html>"));
    } else if (path == "/giant.jpg") {
        c.Send(Ok("image/jpeg", GiantHeaderJpeg()));
    } else if (path == "/huge.jpg") {
        const std::string jpeg = Jpeg(CodedPicture(0));
        // With no Content-Length the body runs until the connection closes. A real picture comes
        // first, then up to 40 MiB of zeros; the loop ends early once the client hangs up.
        c.Send("HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\n\r\n" + jpeg);
        const std::string filler(1 << 20, '\0');
        for (int i = 0; i < 40 && c.Send(filler); ++i) {
        }
    } else if (path == "/long-header.jpg") {
        cv::Mat big(120, 200, CV_8UC3, cv::Scalar(30, 140, 250));
        const std::string jpeg = Jpeg(big);
        // The picture and its length are good, so the 65536-character header line is the one thing
        // that can make this request fail.
        c.Send("HTTP/1.0 200 OK\r\nX-Filler: " + std::string(64 * 1024, 'a') +
               "\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) + "\r\n\r\n" + jpeg);
    } else if (path == "/stall.jpg") {
        // Promises 5000 bytes but sends two, the JPEG start marker, so the client has to give up
        // by itself.
        c.Send("HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 5000\r\n\r\n\xFF\xD8");
        c.Hold();
    } else if (path == "/slow.jpg") {
        // Not even a status line is sent, which keeps a request in flight until it is stopped.
        c.Hold();
    }
}

// A camera named after its key.
void WriteCamera(const std::string& key, const std::string& url, const std::string& snapshot)
{
    // The qualified name picks the support function that takes C strings, not this wrapper. A
    // failed ASSERT_TRUE leaves this helper, not the test that called it.
    ASSERT_TRUE(quennet_test::WriteCamera(key, key.c_str(), url.c_str(), snapshot.c_str()));
}

} // namespace

TEST(QuennetStill, GoodSnapshotGivesOneMatchingCallback)
{
    Library q;
    ASSERT_TRUE(q.Complete());
    LoopbackServer server(&ServeStills, 6, 60);
    WriteCamera("snap", server.Url("/video"), server.Url("/snap.jpg"));
    HQUENNET h = q.Quennet_Open("quennet#snap");
    ASSERT_NE(h, nullptr);
    const NetCameraInfo info = q.Quennet_get_Inst(h);
    EXPECT_STREQ(info.model, "snap");
    EXPECT_STREQ(info.serialNumber, "");
    EXPECT_EQ(info.flags, QUENNET_CAP_STILL);
    EXPECT_EQ(info.zoneGrid, 0u);
    for (const auto& p : info.params) EXPECT_NE(p.notHandled, 0u);
    std::int32_t w = 0, hh = 0;
    // The size is that of the snapshot, 200 x 120, and it has to be known before any
    // Quennet_Capture.
    EXPECT_EQ(q.Quennet_get_CapSize(h, &w, &hh), QUENNET_S_OK);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(hh, 120);
    StillAnswer a;
    // The last argument is the caller's own number; the callback has to hand the same 3 back.
    ASSERT_EQ(q.Quennet_Capture(h, &a, &StillAnswer::OnStill, 3), QUENNET_S_OK);
    ASSERT_TRUE(a.Wait());
    EXPECT_EQ(q.Quennet_Stop(h), QUENNET_S_OK);
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(a.code, 3);
    ASSERT_TRUE(a.hadData);
    EXPECT_EQ(a.header.biSize, 40u);
    EXPECT_EQ(a.header.biWidth, 200);
    EXPECT_EQ(a.header.biHeight, 120);
    EXPECT_EQ(a.header.biBitCount, 24);
    EXPECT_EQ(a.header.biCompression, 0u);
    // 200 pixels of 3 bytes make 600 bytes a row, already a multiple of 4, so no padding is added:
    // 72000 bytes in total.
    EXPECT_EQ(a.header.biSizeImage, 600u * 120);
    EXPECT_EQ(a.size, a.header.biSizeImage);
    // The decoded picture, bottom row first.
    EXPECT_TRUE(Near(a.data[0], 30) && Near(a.data[1], 140) && Near(a.data[2], 250));
    ClearCameras();
}

TEST(QuennetStill, SnapshotFaultsGiveOneFailedCallback)
{
    Library q;
    ASSERT_TRUE(q.Complete());
    LoopbackServer server(&ServeStills, 24, 120);
    const char* faults[] = {"/missing.jpg", "/page.jpg", "/giant.jpg", "/huge.jpg", "/long-header.jpg", "/stall.jpg"};
    for (const char* fault : faults) {
        SCOPED_TRACE(fault);
        // The camera has to be written before Quennet_Open looks it up. The same key is used again
        // in each round with another snapshot address.
        WriteCamera("fault", server.Url("/video"), server.Url(fault));
        HQUENNET h = q.Quennet_Open("quennet#fault");
        ASSERT_NE(h, nullptr);
        // Just the call's success is checked: with a faulty snapshot the test expects no
        // particular size.
        std::int32_t w = -1, hh = -1;
        EXPECT_EQ(q.Quennet_get_CapSize(h, &w, &hh), QUENNET_S_OK);
        StillAnswer a;
        ASSERT_EQ(q.Quennet_Capture(h, &a, &StillAnswer::OnStill, 2), QUENNET_S_OK);
        ASSERT_TRUE(a.Wait(30));
        EXPECT_EQ(q.Quennet_Stop(h), QUENNET_S_OK);
        EXPECT_EQ(a.calls, 1);
        EXPECT_EQ(a.code, 2);
        EXPECT_FALSE(a.hadData);
        EXPECT_EQ(a.size, 0u);
        // A failed still must come with a header that is zero except for biSize. StillAnswer's own
        // header starts with biSize 0, so a callback that passed no header would fail this
        // comparison too.
        QuennetBitmapInfoHeader failed{};
        failed.biSize = 40;
        EXPECT_EQ(std::memcmp(&a.header, &failed, sizeof failed), 0);
    }
    ClearCameras();
}

TEST(QuennetStill, SecondRequestIsPendingAndStoppedHandlesAnswerNothing)
{
    Library q;
    ASSERT_TRUE(q.Complete());
    LoopbackServer server(&ServeStills, 6, 60);
    WriteCamera("slow", server.Url("/video"), server.Url("/slow.jpg"));
    HQUENNET h = q.Quennet_Open("quennet#slow");
    ASSERT_NE(h, nullptr);
    StillAnswer first, second;
    // The server holds /slow.jpg without answering, so this request is still open when the next
    // one is made.
    ASSERT_EQ(q.Quennet_Capture(h, &first, &StillAnswer::OnStill, 0), QUENNET_S_OK);
    EXPECT_EQ(q.Quennet_Capture(h, &second, &StillAnswer::OnStill, 1), QUENNET_E_PENDING);
    // Stop ends the request in flight: its one (failed) answer comes before Stop returns.
    EXPECT_EQ(q.Quennet_Stop(h), QUENNET_S_OK);
    EXPECT_EQ(first.calls, 1);
    EXPECT_FALSE(first.hadData);
    // After Quennet_Stop the handle refuses new requests; any negative result will do. The zero
    // count below covers both refused requests.
    EXPECT_LT(q.Quennet_Capture(h, &second, &StillAnswer::OnStill, 1), 0);
    EXPECT_EQ(second.calls, 0);
    ClearCameras();
}

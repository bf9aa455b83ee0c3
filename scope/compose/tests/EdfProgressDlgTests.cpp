/*
 * Drives the modal progress dialog with fusion jobs that run on a real worker thread, and checks
 * what reaches the main frame. Each test builds a fixture with a job host and a recording frame,
 * runs the dialog with DoModal, then pumps the event loop until a result or an error code has been
 * recorded. One run flag ties the sides together: it is 1 while a job may run, and leaving 1
 * releases a gated job. Input frames stay the test's to free, while a delivered result belongs to
 * the recorder.
 */
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/frame.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "app/AppMessages.h"
#include "compose/EdfJobs.h"
#include "compose/EdfProgressDlg.h"
#include "graviel/Graviel.h"
#include "ui/Messages.h"
#include "ui/testing/GuiTest.h"
#include "win/PackedDib.h"

namespace {

// A job thread for the dialog: one job at a time, an empty pass waits for the running job.
// A gated job waits until it is cancelled before it runs, so a cancel always meets a job.
struct EdfTestJobThread final : EdfJobThreadHost {
    std::thread worker;
    EdfRunFlag flag{0};
    bool gate = false;
    int posted = 0;
    // PostJob is static and finds its host here, so one host may exist at a time.
    static EdfTestJobThread* current;
    win::HostRef<EdfJobThreadHost>::Scoped scoped{TheEdfJobThread, this};

    EdfTestJobThread() { current = this; }
    void Post(std::int32_t command, void* job) override { PostJob(command, job); }
    EdfRunFlag& RunFlag() override { return flag; }
    ~EdfTestJobThread()
    {
        // The order matters: a gated worker sleeps until the flag leaves 1, so joining before the
        // store and the wake would hang. Destroying a thread that is still joinable would end the
        // process.
        flag = 0;
        flag.notify_all();
        if (worker.joinable()) worker.join();
        current = nullptr;
    }
    static void PostJob(std::int32_t command, void* job)
    {
        EdfTestJobThread& self = *current;
        // Wakes a gated worker to look at the flag again. If nobody has cancelled, the flag is
        // still 1 and the join below blocks, so a gated job must be cancelled before the next
        // post.
        self.flag.notify_all();
        if (self.worker.joinable()) self.worker.join();
        // Set only after the join, because the old worker's last act is to store 0, which would
        // look like a cancel to the new job.
        self.flag = 1;
        if (command != kEdfMemoryJob && command != kEdfFileJob) return;
        ++self.posted;
        // Copied on the posting thread, so a test can change the gate later without racing the
        // worker.
        const bool gate = self.gate;
        self.worker = std::thread([&self, command, job, gate] {
            // Returns only once the flag differs from 1, so a gated job starts with its cancel
            // already in place.
            if (gate) self.flag.wait(1);
            EdfRunJob(command, job);
            self.flag = 0;
        });
    }
};
EdfTestJobThread* EdfTestJobThread::current = nullptr;

// The main frame's side: what arrives, with the path copies read and every block freed.
class EdfMainFrameRecorder : public wxFrame, public ui::MessageTarget {
public:
    EdfMainFrameRecorder() : wxFrame(nullptr, wxID_ANY, "main"), ui::MessageTarget(this)
    {
        ui::BindMessage<ProcessError>(this, [this](const ProcessError& error) {
            errors.push_back(error.code);
            paths.push_back(error.path);
        });
        ui::BindMessage<EdfResult>(this, [this](const EdfResult& message) {
            // Frees the previous block before taking over the new one; release makes the recorder
            // the owner, and its destructor frees the last.
            std::free(result);
            result = message.image.release();
            reply = message.replyValue;
            ++results;
        });
    }
    ~EdfMainFrameRecorder() override { std::free(result); }
    std::vector<int> errors;
    std::vector<std::wstring> paths;
    PackedDib result = nullptr;
    int results = 0;
    int reply = -1;
};

// Makes a repeatable 24-bit frame that the caller frees. Bytes stay within 0 to 189: with seed 1,
// byte 0 is 13 and byte 5 is 35 + 13 + 1 = 49. The seed also goes into the resolution field, 3781
// for seed 1 and 3782 for seed 2, so a header shows which frame it came from.
PackedDib EdfFrame(int w, int h, unsigned seed)
{
    PackedDib dib = DibAllocate(w, h, 24);
    BYTE* p = DibPixels(dib);
    for (std::size_t i = 0; i < DibRowStride(dib) * static_cast<std::size_t>(h); ++i)
        p[i] = static_cast<BYTE>((i * 7 + seed * 13 + (i / 5) % 17) % 190);
    dib->biXPelsPerMeter = 3780 + static_cast<LONG>(seed);
    return dib;
}

struct EdfFixture {
    EdfTestJobThread thread;
    EdfMainFrameRecorder* main = new EdfMainFrameRecorder;
    ~EdfFixture()
    {
        // Destroy only schedules the deletion of a top-level window; the idle pass carries it out.
        // The job host is still alive then, since members go after this body.
        main->Destroy();
        wxTheApp->ProcessIdle();
    }
};

} // namespace

TEST(EdfProgressDlg, TwoFramesInMemoryOpenOneResultWithTheFirstHeader)
{
    EdfFixture f;
    PackedDib a = EdfFrame(48, 40, 1), b = EdfFrame(48, 40, 2);
    EdfParams params{100, 100, 100};
    // Without alignment and with "Shift + Scale": the dialog hands its alignment mode on (the
    // second frame is brightened to the first, so the two results differ).
    std::vector<BYTE> plain;
    for (int alignMode : {0, 1}) {
        {
            CEDFProgessDlg dialog(nullptr, 1, {a, b}, 0, alignMode, &params, 5, {}, f.main);
            dialog.DoModal();
            EXPECT_TRUE(dialog.Ended());
            EXPECT_EQ(dialog.ResultImage(), nullptr);
        }
        // The mode doubles as the round number: one result is due after mode 0, two after mode 1.
        ASSERT_TRUE(ui::test::PumpUntil([&] { return f.main->results == alignMode + 1; }));
        EXPECT_TRUE(f.main->errors.empty());
        EXPECT_EQ(f.main->reply, 5);
        ASSERT_NE(f.main->result, nullptr);
        EXPECT_EQ(std::memcmp(f.main->result, a, sizeof(BITMAPINFOHEADER)), 0);
        // The pixels are the fusion's, as the job itself gives them.
        std::vector<BYTE> direct(DibRowStride(a) * 40);
        const std::uint8_t* items[] = {DibPixels(a), DibPixels(b)};
        // A flag of its own, set to 1 so that the direct run does not count as cancelled.
        EdfRunFlag run{1};
        EdfRunMemoryJob(
            items, 2, 48, 40, direct.data(), alignMode << 8, params,
            [](void*, std::int32_t, std::int32_t, void*, std::int32_t) -> void* { return nullptr; }, nullptr, &run);
        EXPECT_EQ(std::memcmp(DibPixels(f.main->result), direct.data(), direct.size()), 0) << alignMode;
        if (alignMode == 0)
            plain = direct;
        else
            EXPECT_NE(plain, direct);
    }
    std::free(a);
    std::free(b);
}

TEST(EdfProgressDlg, CancelDuringAJobOpensNothingAndTheNextJobStartsAtOnce)
{
    EdfFixture f;
    PackedDib a = EdfFrame(48, 40, 1), b = EdfFrame(48, 40, 2);
    EdfParams params{100, 100, 100};
    f.thread.gate = true;
    {
        CEDFProgessDlg dialog(nullptr, 1, {a, b}, 1, 0, &params, 0, {}, f.main);
        // Queued before the modal loop starts and run inside it, when the dialog can be cancelled.
        dialog.CallAfter([&dialog] { dialog.Cancel(); });
        dialog.DoModal();
    }
    // The condition never holds, so this pumps for the full 200 ms and gives a stray result time
    // to show up.
    ui::test::PumpUntil([] { return false; }, 200);
    EXPECT_EQ(f.main->results, 0);
    EXPECT_TRUE(f.main->errors.empty());
    // Without this the second job would wait for a cancel that never comes.
    f.thread.gate = false;
    {
        CEDFProgessDlg dialog(nullptr, 1, {a, b}, 1, 0, &params, 0, {}, f.main);
        dialog.DoModal();
    }
    EXPECT_TRUE(ui::test::PumpUntil([&] { return f.main->results == 1; }));
    EXPECT_EQ(f.thread.posted, 2);
    std::free(a);
    std::free(b);
}

TEST(EdfProgressDlg, RefusedInputsReachTheMainFrameAndPostNoJob)
{
    EdfFixture f;
    PackedDib a = EdfFrame(16, 12, 1), other = EdfFrame(17, 12, 2), grey = DibAllocate(16, 12, 8, 256);
    EdfParams params{100, 100, 100};
    struct Case {
        std::vector<ConstPackedDib> frames;
        std::vector<std::wstring> files;
        int code;
    };
    // The same pointer 600 times: the count alone is tested, and the frame is freed once.
    std::vector<ConstPackedDib> many(600, a);
    const Case cases[] = {{many, {}, EdfCodeTooMany},
                          {{}, std::vector<std::wstring>(600, L"x.bmp"), EdfCodeTooMany},
                          {{a, other}, {}, EdfCodeSizeDiffers},
                          {{a, grey}, {}, EdfCodeNot24Bit}};
    for (const Case& c : cases) {
        // Cleared each round, so the wait below cannot be met by the previous case's code.
        f.main->errors.clear();
        CEDFProgessDlg dialog(nullptr, c.files.empty() ? 1 : 0, c.frames, 0, 0, &params, 0, c.files, f.main);
        dialog.DoModal();
        ASSERT_TRUE(ui::test::PumpUntil([&] { return !f.main->errors.empty(); }));
        EXPECT_EQ(f.main->errors, std::vector<int>{c.code});
    }
    EXPECT_EQ(f.thread.posted, 0);
    std::free(a);
    std::free(other);
    std::free(grey);
}

TEST(EdfProgressDlg, AMissingSecondFileIsNamedToTheMainFrame)
{
    EdfFixture f;
    namespace fs = std::filesystem;
    // The process id keeps test runs going on side by side out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("edfdlg" + std::to_string(::getpid()));
    fs::create_directories(dir);
    PackedDib a = EdfFrame(16, 12, 1);
    const std::wstring first = (dir / "a.bmp").wstring(), missing = (dir / "gone.bmp").wstring();
    ImageInfo info{};
    ASSERT_NE(Graviel_Save(first.c_str(), a, &info), 0);
    EdfParams params{100, 100, 100};
    {
        CEDFProgessDlg dialog(nullptr, 0, {}, 0, 0, &params, 0, {first, missing}, f.main);
        dialog.DoModal();
    }
    ASSERT_TRUE(ui::test::PumpUntil([&] { return !f.main->errors.empty(); }));
    EXPECT_EQ(f.main->errors, std::vector<int>{EdfCodeCannotOpen});
    EXPECT_EQ(f.main->paths[0], missing);
    EXPECT_EQ(f.main->results, 0);

    // Two good files: the file job's block reaches the main frame.
    {
        CEDFProgessDlg dialog(nullptr, 0, {}, 0, 0, &params, 0, {first, first}, f.main);
        dialog.DoModal();
    }
    ASSERT_TRUE(ui::test::PumpUntil([&] { return f.main->results == 1; }));
    EXPECT_EQ(f.main->result->biWidth, 16);
    EXPECT_EQ(f.main->result->biHeight, 12);
    std::free(a);
    fs::remove_all(dir);
}

TEST(EdfProgressDlg, ACodeForAWindowThatWentIsDropped)
{
    PackedDib a = EdfFrame(8, 8, 1);
    auto* dialog = new CEDFProgessDlg(nullptr, 1, {a, a}, 0, 0, nullptr, 0);
    // Taken while the window exists; after the idle pass it names a window that is gone, as a late
    // job callback would.
    void* hwnd = dialog->GetSafeHwnd();
    dialog->Destroy();
    wxTheApp->ProcessIdle();
    EXPECT_EQ(CEDFProgessDlg::Callback(nullptr, 0, 0, hwnd, 50), nullptr);
    // A file job's result for it is freed rather than lost (the leak checker of the sanitizer
    // build sees it otherwise).
    void* block = CEDFProgessDlg::Callback(nullptr, 8, 8, hwnd, EdfCodeAllocResult);
    ASSERT_NE(block, nullptr);
    // Code 0 hands the filled block back, and the callback disposes of it, so the test must not
    // free it.
    EXPECT_EQ(CEDFProgessDlg::Callback(block, 8, 8, hwnd, 0), nullptr);
    std::free(a);
}

#include <gtest/gtest.h>
#include <wx/app.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "ShellTestSupport.h"
#include "app/AppMessages.h"
#include "dialogs/FitsFile.h"
#include "lingrel/Lingrel.h"
#include "res/CommandIds.h"
#include "shell/MainStatus.h"
#include "shell/RecentFileList.h"
#include "document/DocumentChanges.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "view/ViewHosts.h"
#include "win/PackedDib.h"
#include <wx/aui/auibook.h>
#include <wx/slider.h>

using namespace shelltest;

namespace {
using Folder = TempFolder;

void SavePng(const std::filesystem::path& p)
{
    PackedDib dib = DibAllocate(12, 8, 24);
    ImageInfo info{};
    ASSERT_TRUE(Graviel_Save(p.wstring().c_str(), dib, &info));
    std::free(dib);
}

int ImageFrames(CMainFrame* frame)
{
    int n = 0;
    if (wxAuiNotebook* book = frame->GetNotebook())
        for (std::size_t i = 0; i < book->GetPageCount(); ++i)
            n += dynamic_cast<CScopeFrame*>(book->GetPage(i)) != nullptr;
    return n;
}
} // namespace

TEST(OpenFile, WindowsPerPathLinksAndMissingFiles)
{
    OuterDoubles doubles;
    RoadRun run(false);
    ASSERT_TRUE(run.Start());
    CMainFrame* main = run.app->MainFrame();
    Folder folder;
    SavePng(folder.path / "A.png");
    SavePng(folder.path / "a.png");
    std::filesystem::create_symlink(folder.path / "A.png", folder.path / "link.png");
    std::filesystem::create_symlink(folder.path / "gone.png", folder.path / "broken.png");

    ui::test::ScopedMessageBoxAnswer boxes(IDOK);
    EXPECT_EQ(run.app->OpenFile(L""), nullptr);
    wxWindow* first = run.app->OpenFile((folder.path / "A.png").wstring());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ImageFrames(main), 1);
    // The same file again, also through "." and a link: the first window comes up.
    EXPECT_EQ(run.app->OpenFile((folder.path / "." / "A.png").wstring()), first);
    EXPECT_EQ(run.app->OpenFile((folder.path / "link.png").wstring()), first);
    EXPECT_EQ(ImageFrames(main), 1);
    // Letter case makes another file.
    wxWindow* second = run.app->OpenFile((folder.path / "a.png").wstring());
    EXPECT_NE(second, first);
    EXPECT_EQ(ImageFrames(main), 2);
    EXPECT_EQ(boxes.Count(), 0);
    // A missing file and a broken link: the not-found message, nothing opens.
    EXPECT_EQ(run.app->OpenFile((folder.path / "none.png").wstring()), nullptr);
    EXPECT_EQ(boxes.Count(), 1);
    EXPECT_TRUE(boxes.Last().text.StartsWith(wxString(lingrel_string("ids_filenofound"))));
    EXPECT_EQ(run.app->OpenFile((folder.path / "broken.png").wstring()), nullptr);
    EXPECT_EQ(ImageFrames(main), 2);
    // An empty path in ViewOpen opens nothing.
    auto* view = static_cast<CScopeFrame*>(first)->View();
    EXPECT_EQ(ui::Send(view, ViewOpen{}), 0);
    // The opened file is the newest recent file, and FrameOpen opens through the same road.
    EXPECT_EQ((*run.app->RecentFiles())[0], (folder.path / "a.png").wstring());
    SavePng(folder.path / "b.png");
    const std::wstring b = (folder.path / "b.png").wstring();
    ui::Send(main, FrameOpen{b});
    EXPECT_EQ(ImageFrames(main), 3);
    // The browser's opener posts the same message: b.png is open already, c.png is new.
    SavePng(folder.path / "c.png");
    BrowserOpenPath(b);
    BrowserOpenPath((folder.path / "c.png").wstring());
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(ImageFrames(main), 4);
    // The browser's extension hook reads the format table start-up filled.
    FileFormatTable[0] = FileFormatRow{L"lyr", L"LYR", L"LYR", 1};
    FileFormatTable[1] = FileFormatRow{L"tif", L"TIFF", L"TIFF", 0};
    FileFormatTable[2] = FileFormatRow{};
    EXPECT_EQ(IsFormatEnabled(L"LYR"), 1);
    EXPECT_EQ(IsFormatEnabled(L".tif"), 0);
    EXPECT_EQ(IsFormatEnabled(L"png"), 0);
    BrowserViewActivated();
    EXPECT_EQ(ActiveDocument(), nullptr);
}

TEST(OpenFile, SerFramesAndFitsFollowTheMode)
{
    OuterDoubles doubles;
    ScriptedViewHosts scripted{true};
    ViewHostScripts& ViewHosts = scripted.slots;
    RoadRun run(true);
    ASSERT_TRUE(run.Start());
    Folder folder;
    std::ofstream(folder.path / "s.ser") << "SER";
    SavePng(folder.path / "f.fits.png");
    // A scripted SER reader of 5 frames.
    ViewHosts.SerOpen = [](const wchar_t*, SerFile* f) {
        f->handle = f;
        f->frameCount = 5;
        return 0;
    };
    ViewHosts.SerReadFrame = [](SerFile* f, int i) {
        f->current = i;
        return DibAllocate(8, 8, 24);
    };
    ViewHosts.SerDeleteCurrentFrame = [](SerFile* f) { return --f->frameCount > 0; };
    ViewHosts.SerClose = [](SerFile* f) { f->handle = nullptr; };
    auto* frame = dynamic_cast<CSerFrame*>(run.app->OpenFile((folder.path / "s.ser").wstring()));
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(frame->FrameSlider(), nullptr);
    EXPECT_TRUE(frame->FrameSlider()->IsShown());
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(run.app->MainFrame()->Status().FramePositionText(), "1 / 5");
    // Delete stays enabled down to 2 frames.
    CScopeView* view = frame->View();
    ui::test::ScopedMessageBoxAnswer yes(IDYES);
    bool handled = false;
    for (int frames = 5; frames > 1; --frames) {
        EXPECT_TRUE(view->CommandEnabled(ShellCommandId(cmd::EditDelete), &handled)) << frames;
        view->RunCommand(ShellCommandId(cmd::EditDelete));
    }
    EXPECT_EQ(view->Document().Ser().frameCount, 1);
    EXPECT_FALSE(view->CommandEnabled(ShellCommandId(cmd::EditDelete), &handled));
    // Astronomy FITS: the slot first; when it answers null the image-file layer reads it.
    int fitsAsked = 0;
    ViewHosts.ReadFitsImage = [&](const wchar_t*) {
        ++fitsAsked;
        return static_cast<PackedDib>(nullptr);
    };
    std::filesystem::copy_file(folder.path / "f.fits.png", folder.path / "g.fits");
    auto* fits = dynamic_cast<CScopeFrame*>(run.app->OpenFile((folder.path / "g.fits").wstring()));
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(fitsAsked, 1);
    EXPECT_NE(fits->View()->Document().Image(), nullptr);
}

TEST(OpenFile, DamagedCompressedFitsFilesAreReportedAsDamaged)
{
    // Rice, GZIP and HCOMPRESS files of grey and colour pictures with tile bytes changed, each
    // opened through the program's own road: a window with a picture, or the damaged-file
    // message and no window; the program goes on through all of them. 600 files here (about
    // 25 s); PELLIMO_FITS_ROAD_FILES=2004 runs the long hunt (about 80 s). Under the address
    // sanitizer 120: every file opens and closes a window, and 600 took four to five minutes
    // there, a quarter of this executable's run; the damaged tiles themselves go through the
    // reader under that sanitizer in reader_fuzz (CompressedFitsThroughTheChildProcess).
    OuterDoubles doubles;
    RoadRun run(true);
    ASSERT_TRUE(run.Start());
    CMainFrame* main = run.app->MainFrame();
    Folder folder;
    ui::test::ScopedMessageBoxAnswer boxes(IDOK);
    const wxString damaged = lingrel_string("ids_graviel_damaged");
    std::mt19937 rng(2000);
    const char* asked = std::getenv("PELLIMO_FITS_ROAD_FILES");
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kFiles = 120;
#else
    constexpr int kFiles = 600;
#endif
    const int perFile = std::max(1, (asked ? std::atoi(asked) : kFiles) / 6);
    int opened = 0, refused = 0, count = 0;
    for (int compression : {2, 1, 3})
        for (int bits : {8, 24}) {
            PackedDib picture = DibAllocate(40, 24, bits, bits == 8 ? 256 : 0);
            if (bits == 8)
                for (int i = 0; i < 256; ++i) DibColorTable(picture)[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
            for (int y = 0; y < 24; ++y)
                for (std::size_t i = 0; i < DibRowStride(picture); ++i)
                    DibStoredRow(picture, y)[i] = BYTE((i * 5 + std::size_t(y) * 11) & 0xFF);
            const auto sound = folder.path / "sound.fits";
            ASSERT_EQ(WriteFitsImage(sound.wstring().c_str(), picture, false, {}, compression), 0);
            std::free(picture);
            std::ifstream in(sound, std::ios::binary);
            const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
            // The compressed image's header follows the empty primary one; its data follows it.
            std::size_t data = 0;
            for (int header = 0; header < 2; ++header) {
                while (data + 80 <= bytes.size() && std::string(&bytes[data], 8) != "END     ") data += 80;
                data = (data + 80 + 2879) / 2880 * 2880;
            }
            ASSERT_LT(data, bytes.size());
            for (int k = 0; k < perFile; ++k, ++count) {
                std::vector<char> bad = bytes;
                bad[data + rng() % (bad.size() - data)] = static_cast<char>(rng());
                const auto path = folder.path / ("m" + std::to_string(count) + ".fits");
                std::ofstream(path, std::ios::binary).write(bad.data(), static_cast<std::streamsize>(bad.size()));
                const int before = boxes.Count();
                auto* frame = dynamic_cast<CScopeFrame*>(run.app->OpenFile(path.wstring()));
                if (frame && frame->View()->Document().Image()) {
                    ++opened;
                    EXPECT_EQ(frame->View()->Document().Image()->biWidth, 40);
                    EXPECT_EQ(boxes.Count(), before);
                    frame->Destroy();
                } else {
                    ++refused;
                    ASSERT_EQ(boxes.Count(), before + 1) << count;
                    EXPECT_TRUE(boxes.Last().text.Contains(damaged)) << boxes.Last().text;
                    EXPECT_TRUE(boxes.Last().text.Contains(path.string())) << boxes.Last().text;
                }
                wxTheApp->ProcessPendingEvents();
                wxTheApp->ProcessIdle();
                std::filesystem::remove(path);
            }
        }
    EXPECT_GT(refused, 0);
    EXPECT_GT(opened, 0);
    EXPECT_EQ(ImageFrames(main), 0);
}

// A file that cannot be read is named in the message with its kind, and the message says
// why: a damaged SER video is not "measurement data", a truncated FITS file is not short
// of memory.
TEST(OpenFile, AnUnreadableFileIsNamedWithItsKindAndWhy)
{
    OuterDoubles doubles;
    RoadRun run(true);
    ASSERT_TRUE(run.Start());
    CMainFrame* main = run.app->MainFrame();
    Folder folder;
    ui::test::ScopedMessageBoxAnswer boxes(IDOK);
    // A sound SER video of 3 grey frames of 16 x 8, then damaged in three ways.
    const auto ser = [](std::uint32_t colourId, std::uint32_t width, std::size_t keptFrames) {
        std::string file(178, '\0');
        std::memcpy(file.data(), "LUCAM-RECORDER", 14);
        const auto put = [&](std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>(v >> (8 * i));
        };
        put(18, colourId);
        put(26, width);
        put(30, 8);
        put(34, 8);
        put(38, 3);
        file.append(keptFrames * 16 * 8, '\x40');
        return file;
    };
    // A FITS picture and a PNG picture, each cut short.
    PackedDib picture = DibAllocate(64, 48, 24);
    for (int y = 0; y < 48; ++y)
        for (std::size_t i = 0; i < DibRowStride(picture); ++i) DibStoredRow(picture, y)[i] = BYTE(i * 3 + y);
    const auto sound = folder.path / "sound.fits";
    ASSERT_EQ(WriteFitsImage(sound.wstring().c_str(), picture, false, {}, 0), 0);
    const auto png = folder.path / "sound.png";
    ImageInfo info{};
    ASSERT_TRUE(Graviel_Save(png.wstring().c_str(), picture, &info));
    std::free(picture);
    const auto cut = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), {}};
        bytes.resize(bytes.size() * 3 / 5);
        return bytes;
    };
    // The sound FITS picture with a scale of zero before its END card: every sample the offset.
    const auto unscaled = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), {}};
        std::string card = "BSCALE  =                  0.0";
        card.resize(80, ' ');
        const std::size_t end = bytes.find("END     ");
        if (end != std::string::npos && end % 80 == 0) bytes.insert(end, card).erase(end + 160, 80);
        return bytes;
    };
    const struct Case {
        const char* name;
        std::string bytes;
        const char* kind;
        const char* why; // the reason's key
    } cases[] = {
        {"width.ser", ser(0, 7, 3), "SER", "ids_serdamaged"},
        {"short.ser", ser(0, 16, 2), "SER", "ids_serdamaged"},
        {"cyym.ser", ser(16, 16, 3), "SER", "ids_serunsupported"}, // a colour layout the reader leaves alone
        {"cut.fits", cut(sound), "FITS", "ids_graviel_damaged"},
        {"unscaled.fits", unscaled(sound), "FITS", "ids_graviel_damaged"},
        {"cut.png", cut(png), "PNG", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = folder.path / c.name;
        std::ofstream(path, std::ios::binary) << c.bytes;
        const int before = boxes.Count();
        auto* frame = dynamic_cast<CScopeFrame*>(run.app->OpenFile(path.wstring()));
        EXPECT_TRUE(frame == nullptr || frame->View()->Document().Image() == nullptr);
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        ASSERT_EQ(boxes.Count(), before + 1);
        const wxString text = boxes.Last().text;
        wxString headline(lingrel_string("ids_openkindfailed"));
        headline.Replace("%s", c.kind, false);
        headline.Replace("%s", path.string(), false);
        EXPECT_TRUE(text.StartsWith(headline)) << text;
        if (c.why) {
            EXPECT_TRUE(text.Contains(wxString(lingrel_string(c.why)))) << text;
        }
        EXPECT_FALSE(text.Contains(wxString(lingrel_string("ids_errorfile")))) << text;
        EXPECT_FALSE(text.Contains("allocate")) << text;
    }
    EXPECT_EQ(ImageFrames(main), 0);
}

// A 10-bit colour SER video whose second frame holds samples above 10 bits opens; the user
// hears of it once, when that frame is shown, however often it is shown again.
TEST(OpenFile, ASerFileWithSamplesAboveItsDepthSaysSoOnce)
{
    OuterDoubles doubles;
    RoadRun run(true);
    ASSERT_TRUE(run.Start());
    Folder folder;
    std::string file(178, '\0');
    std::memcpy(file.data(), "LUCAM-RECORDER", 14);
    const auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>(v >> (8 * i));
    };
    put(18, 101); // blue, green, red
    put(26, 16);
    put(30, 8);
    put(34, 10);
    put(38, 2);
    file.append(16 * 8 * 3 * 2, '\x01'); // 0x0101: inside 10 bits
    file.append(16 * 8 * 3 * 2, '\x7F'); // 0x7F7F: above them
    const auto path = folder.path / "deep.ser";
    std::ofstream(path, std::ios::binary) << file;
    ui::test::ScopedMessageBoxAnswer boxes(IDOK);
    auto* frame = dynamic_cast<CScopeFrame*>(run.app->OpenFile(path.wstring()));
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(frame->View()->Document().Image(), nullptr);
    EXPECT_EQ(boxes.Count(), 0);
    wxString told(lingrel_string("ids_serabovedepth"));
    told.Replace("%s", path.string(), false);
    for (int index : {1, 0, 1}) {
        ASSERT_TRUE(frame->View()->ShowSerFrame(index));
        ASSERT_EQ(boxes.Count(), 1) << index;
        EXPECT_EQ(boxes.Last().text, told);
    }
}

// A video chosen with Open Image (the dialog's "*.*" entry lets one through) goes the image
// road: the image-file layer refuses it by name, and the window made for it closes with
// the message, in both modes; the video road is a command of its own.
TEST(OpenFile, AVideoChosenAsAnImageIsRefusedAndLeavesNoWindow)
{
    OuterDoubles doubles;
    Folder folder;
    // The start of an AVI file: the RIFF list of an 'AVI ' form, its header list following.
    std::string avi("RIFF\x00\x10\x00\x00"
                    "AVI LIST\x44\x00\x00\x00hdrlavih\x38\x00\x00\x00",
                    32);
    avi.append(56 + 4096, '\0');
    const auto path = folder.path / "video.avi";
    std::ofstream(path, std::ios::binary) << avi;
    for (bool astronomy : {false, true}) {
        SCOPED_TRACE(astronomy ? "astronomy" : "microscope");
        RoadRun run(astronomy);
        ASSERT_TRUE(run.Start());
        CMainFrame* main = run.app->MainFrame();
        ui::test::ScopedMessageBoxAnswer boxes(IDOK);
        auto* frame = dynamic_cast<CScopeFrame*>(run.app->OpenFile(path.wstring()));
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->View()->Document().Image(), nullptr);
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        ASSERT_EQ(boxes.Count(), 1);
        const wxString text = boxes.Last().text;
        wxString headline(lingrel_string("ids_openfilefailed"));
        headline.Replace("%s", path.string(), false);
        EXPECT_TRUE(text.StartsWith(headline)) << text;
        EXPECT_TRUE(text.EndsWith(wxString(lingrel_string("ids_graviel_unknownformat")))) << text;
        EXPECT_EQ(ImageFrames(main), 0);
        const CRecentFileListEx& recent = *run.app->RecentFiles();
        for (int i = 0; i < recent.GetSize(); ++i) EXPECT_NE(recent[i], path.wstring());
    }
}

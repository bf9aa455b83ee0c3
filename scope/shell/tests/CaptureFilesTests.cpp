// Captured files through the real program pieces: the naming, FITS and SER services the
// application installs, the capture layer and the simulated camera.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/generic/filectrlg.h>
#include <wx/radiobut.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include "LiveRoadFixture.h"
#include "TestPaths.h"
#include "camerapane/CameraGlobals.h"
#include "camerapane/CameraPane.h"
#include "camerapane/CameraTriggerDlg.h"
#include "dialogs/FitsFile.h"
#include "dialogs/NamingDlgs.h"
#include "dialogs/RawFrames.h"
#include "dialogs/SaveDlg.h"
#include "dialogs/SaveDlgRules.h"
#include "dialogs/TargetPage.h"
#include "lingrel/Lingrel.h"
#include "measure/Units.h"
#include "res/CommandIds.h"
#include "shell/DialogHosts.h"
#include "shell/MainFrame.h"
#include "shell/MainToolbar.h"
#include "shell/ScopeApp.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"
#include "ui/SkinRadio.h"
#include "view/ScopeFrame.h"
#include "view/ViewCommands.h"
#include "view/ViewFile.h"
#include "view/ViewHosts.h"

using namespace shelltest;
namespace fs = std::filesystem;

namespace {

// A FITS file by its published layout, without the library: header cards of 80 characters up
// to END in blocks of 2880 bytes, then the data of the first image, big-endian, with
// BZERO/BSCALE applied.
struct FitsLayout {
    // A keyword that occurs twice keeps its last value.
    std::map<std::string, std::string> keys; // values as written, string quotes removed
    int bitpix = 0;
    // NAXIS1 comes first. It is the width and runs fastest through the samples, followed by the
    // height and, for colour, the planes.
    std::vector<long> axes;
    std::vector<double> samples; // file order
    // A missing keyword reads as 0, as does text that is no number. Where 0 is the wrong default,
    // as for BSCALE, the caller has to check first that the key exists.
    double Number(const std::string& key) const
    {
        const auto it = keys.find(key);
        return it == keys.end() ? 0.0 : std::strtod(it->second.c_str(), nullptr);
    }
};

// Reads the header cards into keys, finds the data at the next block border and turns each sample
// into a double. It returns false when END is missing, there is no axis, the file is shorter than
// its axes require or the sample type is not handled. By then the output may be partly filled, so
// use it after a true result.
bool ReadFitsLayout(const fs::path& path, FitsLayout& out)
{
    std::ifstream in(path, std::ios::binary);
    const std::string file{std::istreambuf_iterator<char>(in), {}};
    std::size_t at = 0;
    bool ended = false;
    // The step of 80 also runs for the END card, so the position ends just behind it, where the
    // rounding to the block border has to start.
    for (; !ended && at + 80 <= file.size(); at += 80) {
        const std::string card = file.substr(at, 80);
        std::string key = card.substr(0, 8);
        // Short keywords are padded with blanks to eight characters. For a wholly blank one the
        // search finds nothing, and npos + 1 wraps to 0, which erases it all.
        key.erase(key.find_last_not_of(' ') + 1);
        if (key == "END") ended = true;
        // Cards without "= " in columns 9 and 10, END among them, carry no value and are passed
        // over.
        if (card.compare(8, 2, "= ") != 0) continue;
        std::string value = card.substr(10);
        const std::size_t first = value.find_first_not_of(' ');
        // Quoted text is taken up to the next quote and loses its trailing blanks, so 'M42     '
        // is stored as M42. A slash inside the quotes stays part of the value.
        if (first != std::string::npos && value[first] == '\'') {
            const std::size_t close = value.find('\'', first + 1);
            value = value.substr(first + 1, close == std::string::npos ? std::string::npos : close - first - 1);
            value.erase(value.find_last_not_of(' ') + 1);
        } else {
            // Outside quotes a slash starts the card's comment. "   8 / bits" becomes "8"; without
            // a slash the rest of the card is the value.
            value = value.substr(0, value.find('/'));
            value.erase(0, value.find_first_not_of(' '));
            value.erase(value.find_last_not_of(' ') + 1);
        }
        out.keys[key] = value;
    }
    if (!ended) return false;
    // Rounds up to a whole block: a header of 10 cards, 800 bytes, puts the data at 2880, and a
    // header that ends exactly at 2880 leaves it there.
    at = (at + 2879) / 2880 * 2880;
    out.bitpix = static_cast<int>(out.Number("BITPIX"));
    std::size_t count = 1;
    for (int i = 1; i <= static_cast<int>(out.Number("NAXIS")); ++i) {
        out.axes.push_back(static_cast<long>(out.Number("NAXIS" + std::to_string(i))));
        count *= static_cast<std::size_t>(out.axes.back());
    }
    // The sign of BITPIX marks floating point and not size, so -32 and 32 both take 4 bytes per
    // sample.
    const std::size_t bytes = static_cast<std::size_t>(std::abs(out.bitpix) / 8);
    if (out.axes.empty() || at + count * bytes > file.size()) return false;
    const double zero = out.Number("BZERO");
    // A missing BSCALE has to mean 1; the 0 that Number returns would wipe out every sample. For
    // BZERO a missing key and 0 mean the same.
    const double scale = out.keys.count("BSCALE") ? out.Number("BSCALE") : 1.0;
    out.samples.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t raw = 0;
        // The first byte is the most significant: 0x01 then 0x02 gives 0x0102. The cast to an
        // unsigned byte keeps values from 0x80 up from being sign-extended over the bytes already
        // gathered.
        for (std::size_t b = 0; b < bytes; ++b) raw = raw << 8 | static_cast<std::uint8_t>(file[at + i * bytes + b]);
        double v = 0;
        switch (out.bitpix) {
        case 8:
            v = static_cast<double>(raw);
            break;
        case 16:
            // The narrowing cast brings the sign back: 0xFFFF becomes -1. Files that store
            // unsigned 16-bit samples shift them with BZERO 32768, so a stored -32768 ends up as
            // 0.
            v = static_cast<std::int16_t>(raw);
            break;
        case 32:
            v = static_cast<std::int32_t>(raw);
            break;
        case -32: {
            const auto word = static_cast<std::uint32_t>(raw);
            float f;
            // Copies the bit pattern into the float; a plain conversion would turn the pattern
            // into a large number.
            std::memcpy(&f, &word, 4);
            v = f;
            break;
        }
        default:
            return false;
        }
        out.samples[i] = v * scale + zero;
    }
    return true;
}

// Writes a FITS file of one image by the published layout: the samples in file order, plus
// extra string keywords.
void WriteFitsLayout(const fs::path& path, int bitpix, const std::vector<long>& axes,
                     const std::vector<double>& samples, const std::map<std::string, std::string>& extra)
{
    std::string header;
    // Appends one card: keyword padded to 8, "= ", and the value right-aligned in 20, which is 30
    // characters. The header is then filled with blanks to the next multiple of 80, so the
    // following card starts at its own border.
    const auto card = [&](const std::string& key, const std::string& value) {
        char text[81];
        std::snprintf(text, sizeof text, "%-8s= %20s", key.c_str(), value.c_str());
        header += text;
        header.resize((header.size() + 79) / 80 * 80, ' ');
    };
    // The FITS standard fixes the order of these first cards: SIMPLE, BITPIX, NAXIS, then the axis
    // lengths from 1 up. Extra keywords have to come after them.
    card("SIMPLE", "T");
    card("BITPIX", std::to_string(bitpix));
    card("NAXIS", std::to_string(axes.size()));
    for (std::size_t i = 0; i < axes.size(); ++i) card("NAXIS" + std::to_string(i + 1), std::to_string(axes[i]));
    for (const auto& [key, value] : extra) card(key, "'" + value + "'");
    header += "END";
    // Header and data each fill whole blocks of 2880 bytes, the header with blanks and the data
    // with zeros. ReadFitsLayout and other readers look for the data at that border.
    header.resize((header.size() + 2879) / 2880 * 2880, ' ');
    std::string data;
    for (double v : samples) {
        std::uint64_t raw = 0;
        int bytes = std::abs(bitpix) / 8;
        if (bitpix == -32) {
            const float f = static_cast<float>(v);
            std::uint32_t word;
            std::memcpy(&word, &f, 4);
            raw = word;
        } else if (bitpix == 16) {
            // Goes through the signed type first, so a negative sample keeps its two's complement
            // bits. No BZERO is written, so the stored number is the sample itself.
            raw = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
        } else if (bitpix == 32) {
            raw = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
        } else {
            raw = static_cast<std::uint8_t>(v);
        }
        // Writes the highest byte first, as FITS requires: 0x6400 goes out as 0x64, then 0x00.
        for (int b = bytes - 1; b >= 0; --b) data.push_back(static_cast<char>(raw >> (8 * b)));
    }
    data.resize((data.size() + 2879) / 2880 * 2880, '\0');
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // when the function returns.
    std::ofstream(path, std::ios::binary) << header << data;
}

// The red, green or blue sample (channel 0, 1, 2) of picture pixel (x, y), y from the top.
int PictureSample(ConstPackedDib dib, int x, int y, int channel)
{
    // DibPictureRow translates a row counted from the top into the row as stored, so callers need
    // not know which way up the bitmap is. Pixels are stored blue, green, red, hence the reversed
    // channel: red of pixel 1 is byte 1 * 3 + 2 - 0 = 5. This holds for 24-bit pictures.
    const BYTE* row = DibStoredRow(dib, DibPictureRow(dib, y));
    return row[x * 3 + 2 - channel];
}

// Every .fit file under a folder, its subfolders included.
std::vector<fs::path> FitsFilesUnder(const fs::path& root)
{
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().extension() == ".fit") out.push_back(e.path());
    // Directory iteration has no defined order; sorting makes the result repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

// Gives each test an empty folder of its own, astronomy mode, the application's naming services
// and a running simulated camera. The order matters: the folder and the profile entries that point
// to it come before the services and the camera. TearDown also runs after a SetUp that stopped
// early, so it must cope with a service object that was not created.
class CaptureFiles : public LiveRoad {
protected:
    void SetUp() override
    {
        LiveRoad::SetUp();
        // A fatal failure or a skip in the base leaves its SetUp but not this one, so it has to be
        // asked for here before the application object is used.
        if (IsSkipped() || HasFatalFailure()) return;
        // The process number keeps test programs that run at the same time out of each other's
        // folders; a folder left over under the same number is removed first.
        folder = fs::temp_directory_path() / ("capture-files-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        AstronomyMode = true;
        // Recordings and astronomy captures read their base folder from separate profile sections,
        // so both are pointed to the test folder.
        run->app->Profile().WriteProfileString(L"Record", L"Path", folder.wstring().c_str());
        run->app->Profile().WriteProfileString(L"Autoastro", L"Path", folder.wstring().c_str());
        services.emplace();
        frame = OpenCamera();
    }
    void TearDown() override
    {
        AstronomyMode = false;
        services.reset();
        // The windows close while the naming services that opened their files still serve
        // them (a SER window's file is closed through them).
        LiveRoad::TearDown();
        // The form with an error code does not throw, so a file that cannot be deleted does not
        // fail the test.
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    // Waits for n frames beyond those seen so far and gives false after ten seconds. It counts
    // from now, so earlier frames do not satisfy it.
    bool Frames(int n)
    {
        const int seen = frame->View()->LiveFramesSeen();
        return ui::test::PumpUntil([&] { return frame->View()->LiveFramesSeen() >= seen + n; }, 10000);
    }
    void UseRaw() { ChooseCaptureFormat(STROVID_FORMAT_RAW); }
    // Opens a file the way the application does. The result is null when nothing was opened or
    // when the window is not a picture frame, so tests check it before use.
    CScopeView* OpenedView(const fs::path& path)
    {
        wxWindow* w = run->app->OpenFile(path.wstring());
        auto* f = dynamic_cast<CScopeFrame*>(w);
        return f ? f->View() : nullptr;
    }

    fs::path folder;
    CScopeFrame* frame = nullptr;
    // Optional because the services must be created after the base class has started the
    // application and released at a chosen point in TearDown, not with the fixture itself.
    std::optional<CaptureRoadServices> services;
};

TEST_F(CaptureFiles, ARawStillSavesAsFitsWithItsMetadataAndReopensAsTheSamePicture)
{
    ASSERT_NE(frame, nullptr);
    // The demosaic is called through a pointer, which has to be filled before the test can compute
    // its own expected picture.
    ASSERT_NE(DeBayerV2Export, nullptr);
    UseRaw();
    run->app->Settings().Target = L"M42";
    const fs::path path = folder / "still (1).fit";
    // Replaces the save dialog: it supplies the path and options and reports that the user
    // confirmed.
    ViewHosts.FitsSaveDialog = [&](wxWindow*, const SaveDialogRequest&, std::wstring& out, int options[2]) {
        out = path.wstring();
        options[0] = 1; // compressed
        options[1] = 0;
        return true;
    };
    // The raw frame as the writer got it, to compare with.
    std::vector<std::uint8_t> raw;
    ShellViewFileHost real;
    // Wraps the writer: it copies the raw image for the comparison and then lets the real host
    // write the file, so the saving itself is unchanged.
    ViewHosts.WriteFitsBayer = [&](const wchar_t* p, ConstPackedDib image, const ImageInfo* info, int creator,
                                   double exposure) {
        const std::size_t bytes =
            static_cast<std::size_t>(image->biWidth) * image->biHeight * (image->biBitCount > 8 ? 2 : 1);
        // The copy holds the 40-byte bitmap header followed by the samples: one byte each up to 8
        // bits, two above. The rows carry no padding here, so width times height gives the count.
        raw.assign(reinterpret_cast<const std::uint8_t*>(image),
                   reinterpret_cast<const std::uint8_t*>(image) + 40 + bytes);
        return real.WriteFitsBayer(p, image, info, creator, exposure);
    };
    wxCommandEvent capture(wxEVT_MENU, cmd::CaptureImage);
    capture.SetEventObject(frame);
    frame->ProcessWindowEvent(capture);
    // An empty copy would mean that the still was not saved through the raw FITS writer, and
    // everything after it would compare nothing.
    ASSERT_FALSE(raw.empty());
    ASSERT_TRUE(fs::exists(path));

    // The header carries the capture's metadata.
    std::ifstream in(path, std::ios::binary);
    const std::string file{std::istreambuf_iterator<char>(in), {}};
    const std::string header = file.substr(0, 2880 * 4);
    EXPECT_NE(header.find("OBJECT  = 'M42"), std::string::npos);
    EXPECT_NE(header.find("INSTRUME= '"), std::string::npos);
    EXPECT_NE(header.find("EXPTIME ="), std::string::npos);
    EXPECT_NE(header.find("COLORTYP= '"), std::string::npos);

    // Opened as a window, it is the library's demosaic of the frame, pixel for pixel.
    CScopeView* view = OpenedView(path);
    ASSERT_NE(view, nullptr);
    ConstPackedDib shown = view->Document().Image();
    ASSERT_NE(shown, nullptr);
    const auto* rawHeader = reinterpret_cast<const BITMAPINFOHEADER*>(raw.data());
    const int bits = rawHeader->biBitCount;
    const int w = rawHeader->biWidth, h = rawHeader->biHeight;
    // Samples of more than 8 bits demosaic into three 16-bit channels, others into three 8-bit
    // ones.
    PackedDib expected = DibAllocate(w, h, bits > 8 ? 48 : 24);
    std::vector<std::uint8_t> samples(raw.begin() + 40, raw.end());
    int depth = bits;
    // An odd depth is raised to the next even one by doubling each sample: at 13 bits a value of
    // 100 becomes 200 and the depth becomes 14. The demosaic gets the samples and the matching
    // depth together.
    if (bits > 8 && (bits & 1)) {
        for (std::size_t i = 0; i < samples.size() / 2; ++i) reinterpret_cast<std::uint16_t*>(samples.data())[i] <<= 1;
        ++depth;
    }
    DeBayerV2Export(rawHeader->biCompression, w, h, samples.data(), DibPixels(expected),
                    static_cast<std::uint8_t>(depth), bits > 8 ? 48 : 24);
    // The demosaic leaves the rows in the opposite order to the one the opened picture stores, so
    // they are turned round before the bytes are compared.
    ReverseRows(DibPixels(expected), DibRowStride(expected), static_cast<std::size_t>(h), 1);
    // The memory stays three 16-bit channels, but the header states the true depth: 12-bit samples
    // give 36. At 16 bits the 48 set by the allocation is already right.
    if (bits > 8 && depth < 16) expected->biBitCount = static_cast<WORD>(3 * depth);
    ASSERT_EQ(shown->biWidth, w);
    ASSERT_EQ(shown->biHeight, h);
    ASSERT_EQ(shown->biBitCount, expected->biBitCount);
    EXPECT_EQ(std::memcmp(DibPixels(shown), DibPixels(expected), DibRowStride(expected) * h), 0);
    std::free(expected);
}

TEST_F(CaptureFiles, ARecordingGetsItsFolderAndNameAndOpensAsASerWindowThatStepsAndDeletes)
{
    ASSERT_NE(frame, nullptr);
    UseRaw();
    ScopeSettings& s = run->app->Settings();
    s.Target = L"M42";
    s.RecordTitle = L"run";
    // Together these settings lead to the path checked below: a subfolder named after the target,
    // the title with a four-digit counter, and the ser extension.
    s.RecordFormat = 4;
    s.RecordExt = 0;
    s.RecordSubdir = 1;
    HSTROVID session = frame->SessionHandle();
    // The same call starts and stops a recording, depending on whether one is running, so the
    // calls have to stay in pairs.
    frame->Series().StartStopRecording();
    ASSERT_TRUE(strovid_fcapturing(session));
    ASSERT_TRUE(ui::test::PumpUntil([&] { return strovid_dwframecount(session) >= 4; }, 15000));
    frame->Series().StartStopRecording();
    // The capture ends some time after the stop request. The file is opened once the session
    // reports that it has ended.
    ASSERT_TRUE(ui::test::PumpUntil([&] { return !strovid_fcapturing(session); }, 5000));
    const fs::path path = folder / "M42" / "run-0001.ser";
    ASSERT_TRUE(fs::exists(path));

    CScopeView* view = OpenedView(path);
    ASSERT_NE(view, nullptr);
    SerFile& ser = view->Document().Ser();
    const int frames = ser.frameCount;
    ASSERT_GE(frames, 4);
    ASSERT_NE(view->Document().Image(), nullptr);
    EXPECT_EQ(view->Document().Image()->biWidth, LiveFrameWidth());
    for (int i = 0; i < frames; ++i) ASSERT_TRUE(view->ShowSerFrame(i)) << i;
    // Frame 1 has neighbours on both sides, since at least four frames were recorded, so the
    // deletion has to close a gap inside the file and not just cut off its end.
    ASSERT_TRUE(view->ShowSerFrame(1));
    const auto before = fs::file_size(path);
    ASSERT_TRUE(view->RunCommand(ShellCommandId(cmd::EditDelete)));
    // The variable ser refers to the document's own object and so shows the new count, while
    // frames holds the number copied before the deletion. The smaller file size proves that the
    // frame left the disk too.
    EXPECT_EQ(ser.frameCount, frames - 1);
    EXPECT_LT(fs::file_size(path), before);
}

// The modal dialog of a type that is running now, or null.
template <class T> T* RunningDialog()
{
    // The check for a running modal loop passes over dialogs of the same type that exist but are
    // not being shown modally.
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<T*>(w); d && d->IsModal()) return d;
    return nullptr;
}

// Sends the click event straight to the button and returns after its handlers have run. If the
// button opens a modal dialog, the call therefore lasts until that dialog is closed, so its
// answers must be queued beforehand.
void Press(wxWindow* dialog, int id)
{
    wxWindow* button = GetDlgItem(dialog, id);
    ASSERT_NE(button, nullptr) << id;
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}

TEST_F(CaptureFiles, TheSaveDialogNamesARawStillAndItsOptionsReachTheFile)
{
    ASSERT_NE(frame, nullptr);
    UseRaw();
    const fs::path path = folder / "driven.fit";
    bool ran = false, optionsShown = false;
    // The capture command below blocks inside the modal save dialog. This call is queued first and
    // runs in the dialog's own event loop, where it fills in and closes the dialog. The tests that
    // follow use the same pattern: queue the answers, then open the dialog.
    wxTheApp->CallAfter([&] {
        auto* save = RunningDialog<CSaveDlg>();
        ASSERT_NE(save, nullptr);
        ran = true;
        EXPECT_EQ(save->FormatCode(), savedlg::FormatFits);
        EXPECT_TRUE(GetDlgItem(save, CSaveDlg::OptionButton)->IsEnabled());
        // Option: the FITS dialog, stretch "no".
        wxTheApp->CallAfter([&] {
            auto* fits = RunningDialog<CFitsDlg>();
            ASSERT_NE(fits, nullptr);
            optionsShown = true;
            auto* stretch = dynamic_cast<wxChoice*>(GetDlgItem(fits, CFitsDlg::StretchCombo));
            stretch->SetSelection(0);
            Press(fits, IDOK);
        });
        // Blocks until the FITS dialog is closed by the nested call queued just above, so the
        // chosen stretch can be read on the next line.
        Press(save, CSaveDlg::OptionButton);
        EXPECT_EQ(save->FitsStretch(), 0);
        save->SetTypedName(path.wstring());
        Press(save, IDOK);
    });
    wxCommandEvent capture(wxEVT_MENU, cmd::CaptureImage);
    capture.SetEventObject(frame);
    frame->ProcessWindowEvent(capture);
    // A failed assertion inside the queued call leaves just that call, and a dialog that did not
    // open would go unnoticed; the two flags show that both steps were reached.
    ASSERT_TRUE(ran);
    EXPECT_TRUE(optionsShown);
    ASSERT_TRUE(fs::exists(path));
    std::ifstream in(path, std::ios::binary);
    std::string header(2880 * 4, '\0');
    in.read(header.data(), static_cast<std::streamsize>(header.size()));
    EXPECT_NE(header.find("COLORTYP= '"), std::string::npos);
    // Unstretched samples keep their depth in the header (8-bit frames need no key).
    CScopeView* view = OpenedView(path);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->Document().Image(), nullptr);
    // Key and depth must agree both ways: a 24-bit picture has no BITDEPTH key, a deeper one must
    // have it.
    EXPECT_EQ(header.find("BITDEPTH=") != std::string::npos, view->Document().Image()->biBitCount > 24);
}

// Save As, Quick Save and the automatic save of a captured picture each write the camera's
// exposure and the order of their rows; the rows are where the header says, and the file
// opens as the picture that was saved.
TEST_F(CaptureFiles, EverySaveRoadWritesTheExposureAndARowOrderOtherProgramsRead)
{
    ASSERT_NE(frame, nullptr);
    auto* camera = static_cast<IZarvix*>(frame->CameraObject());
    ASSERT_NE(camera, nullptr);
    // With automatic exposure on, the time could change between the capture and the checks. It is
    // switched off, and the time is read back because the camera may settle on a value near the
    // requested one.
    ASSERT_GE(camera->put_AutoExpoEnable(0), 0);
    ASSERT_GE(camera->put_ExpoTime(20000), 0);
    unsigned exposureUs = 0;
    ASSERT_GE(camera->get_RealExpoTime(&exposureUs), 0);
    ASSERT_GT(exposureUs, 0u);
    // Lets frames pass so that the still is taken from one exposed with the new time.
    ASSERT_TRUE(Frames(3));
    const std::size_t before = OpenStillViews().size();
    wxCommandEvent capture(wxEVT_MENU, cmd::CaptureImage);
    capture.SetEventObject(frame);
    frame->ProcessWindowEvent(capture);
    wxTheApp->ProcessPendingEvents();
    ASSERT_EQ(OpenStillViews().size(), before + 1);
    CScopeView* shot = OpenStillViews().back();
    PackedDib picture = shot->Document().Image();
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(picture->biBitCount, 24);
    const int w = picture->biWidth, h = picture->biHeight;
    // An asymmetric mark: a white block at the top left, a black one at the bottom right.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            // The block is 6 pixels wide and 4 high. Rows go through DibPictureRow, so top left
            // means the top of the picture as seen. Opposite corners in opposite shades reveal a
            // vertical or a horizontal flip.
            std::memset(DibStoredRow(picture, DibPictureRow(picture, y)) + x * 3, 255, 3);
            std::memset(DibStoredRow(picture, DibPictureRow(picture, h - 1 - y)) + (w - 1 - x) * 3, 0, 3);
        }
    // The pixels were changed directly in memory, so the document has to be told that it differs
    // from what it holds on record.
    shot->Document().SetModified(true);

    // Save As, through the dialog's FITS type.
    const fs::path saveAs = folder / "saveas.fit";
    wxTheApp->CallAfter([&] {
        auto* save = RunningDialog<CSaveDlg>();
        ASSERT_NE(save, nullptr);
        // The place of FITS in the type list is not assumed: the filters are tried in turn until
        // the format matches, with 40 as a limit so that a missing type cannot loop forever.
        for (int i = 0; save->FormatCode() != savedlg::FormatFits && i < 40; ++i) save->SelectFilter(i);
        save->SetTypedName(saveAs.wstring());
        Press(save, IDOK);
    });
    ASSERT_TRUE(shot->Document().SaveAs());
    // Quick Save, with FITS as the save type, into its own folder.
    const fs::path quick = folder / "quick";
    fs::create_directories(quick);
    run->app->Profile().WriteProfileString(L"QuickSave", L"Path", quick.wstring().c_str());
    run->app->Settings().TitleExtExt = L"fit";
    shot->Document().SetModified(true);
    ASSERT_TRUE(shot->Document().QuickSave());
    // The automatic save of a series.
    const fs::path automatic = folder / "auto";
    fs::create_directories(automatic);
    ASSERT_TRUE(SaveToAutoPath(picture, w, h, &shot->Document().Info(), automatic.wstring(), 7));

    std::vector<std::pair<std::string, fs::path>> files = {{"Save As", saveAs}};
    // Quick Save and the automatic save choose their file names themselves, so each got an empty
    // folder, and the single file found there is the one written.
    for (const auto& [road, root] : {std::pair{"Quick Save", quick}, std::pair{"automatic save", automatic}}) {
        const auto found = FitsFilesUnder(root);
        ASSERT_EQ(found.size(), 1u) << road;
        files.emplace_back(road, found[0]);
    }
    for (const auto& [road, path] : files) {
        SCOPED_TRACE(road + ": " + path.string());
        FitsLayout f;
        ASSERT_TRUE(ReadFitsLayout(path, f));
        // The camera reports microseconds and FITS holds seconds: 20000 becomes 0.02.
        EXPECT_NEAR(f.Number("EXPTIME"), exposureUs / 1e6, 1e-9);
        EXPECT_NEAR(f.Number("EXPOSURE"), exposureUs / 1e6, 1e-9);
        ASSERT_EQ(f.bitpix, 8);
        ASSERT_EQ(f.axes, (std::vector<long>{w, h, 3}));
        // The rows run as ROWORDER says: every plane's rows hold the picture's.
        ASSERT_EQ(f.keys["ROWORDER"], "TOP-DOWN");
        const std::size_t plane = static_cast<std::size_t>(w) * h;
        // FITS stores the colours as three whole planes, not pixel by pixel, so a sample lies at c
        // * plane + r * w + x. In a 10 x 4 picture, green at row 1, column 2 is sample 40 + 10 + 2
        // = 52.
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < h; ++r)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(f.samples[c * plane + static_cast<std::size_t>(r) * w + x],
                              PictureSample(picture, x, r, c))
                        << "plane " << c << " row " << r << " column " << x;
        // The mark: white at the first row's start, black at the last row's end.
        EXPECT_EQ(f.samples[0], 255);
        EXPECT_EQ(f.samples[plane - 1], 0);
        // Opened in the program, it is the picture that was saved.
        CScopeView* back = OpenedView(path);
        ASSERT_NE(back, nullptr);
        ASSERT_NE(back->Document().Image(), nullptr);
        ASSERT_EQ(back->Document().Image()->biWidth, w);
        ASSERT_EQ(back->Document().Image()->biHeight, h);
        // Stored rows are compared without going through picture rows, so the reopened bitmap must
        // also have the same orientation in memory. Comparing w * 3 bytes leaves the padding at
        // the end of a row out.
        for (int y = 0; y < h; ++y)
            ASSERT_EQ(std::memcmp(DibStoredRow(back->Document().Image(), y), DibStoredRow(picture, y),
                                  static_cast<std::size_t>(w) * 3),
                      0)
                << "row " << y;
    }
}

// A FITS image opens with one row order whatever its sample type: the first row at the
// bottom (the FITS convention) unless ROWORDER puts it at the top, and a colour cube's first
// row at the top unless ROWORDER puts it at the bottom.
TEST_F(CaptureFiles, FitsFilesOfEverySampleTypeOpenWithOneRowOrder)
{
    ASSERT_NE(frame, nullptr);
    // Small on purpose, with an odd width: 15 bytes per 24-bit row need padding to 16, so a reader
    // that ignores the padding would shift the rows. Different width and height reveal swapped
    // axes.
    const int w = 5, h = 4;
    const struct {
        int planes;
        const char* roworder;
        bool topFirst;
    } orders[] = {{1, "", false}, {1, "TOP-DOWN", true}, {1, "BOTTOM-UP", false},
                  {3, "", true},  {3, "TOP-DOWN", true}, {3, "BOTTOM-UP", false}};
    int n = 0;
    for (const auto& order : orders)
        for (const int bitpix : {8, 16, 32, -32}) {
            SCOPED_TRACE("BITPIX " + std::to_string(bitpix) + ", " + std::to_string(order.planes) +
                         " plane(s), ROWORDER '" + order.roworder + "'");
            // Every sample dark but the first row's first: a mark at one corner only.
            const std::size_t plane = static_cast<std::size_t>(w) * h;
            // 16-bit grey is shown by its high bytes.
            const double scale = bitpix == 8 ? 1.0 : 128.0;
            // With the factor 128 the mark is 200 * 128 = 25600 and the rest 10 * 128 = 1280;
            // their high bytes are 100 and 5, still clearly apart. 25600 also fits a signed 16-bit
            // sample, so no BZERO is needed.
            std::vector<double> samples(plane * order.planes, 10.0 * scale);
            // Marks the first sample of every plane, so a colour picture shows the mark in the
            // green channel that is read below.
            for (int c = 0; c < order.planes; ++c) samples[c * plane] = 200.0 * scale;
            std::vector<long> axes = {w, h};
            if (order.planes == 3) axes.push_back(3);
            std::map<std::string, std::string> extra;
            // An empty text stands for a file without the keyword, which is how the default order
            // is tested.
            if (*order.roworder) extra["ROWORDER"] = order.roworder;
            const fs::path path = folder / ("order" + std::to_string(n++) + ".fit");
            WriteFitsLayout(path, bitpix, axes, samples, extra);
            CScopeView* view = OpenedView(path);
            ASSERT_NE(view, nullptr);
            ConstPackedDib shown = view->Document().Image();
            ASSERT_NE(shown, nullptr);
            ASSERT_EQ(shown->biWidth, w);
            ASSERT_EQ(shown->biHeight, h);
            const int markRow = order.topFirst ? 0 : h - 1;
            // The green sample of a 24-bit or 16-bit-per-channel picture.
            const auto value = [&](int x, int y) {
                // Green is the middle sample of a pixel, so the reading does not depend on whether
                // blue or red comes first. A 48-bit row is read as 16-bit words, with the same
                // index.
                const BYTE* row = DibStoredRow(shown, DibPictureRow(shown, y));
                return shown->biBitCount == 24 ? int{row[x * 3 + 1]}
                                               : int{reinterpret_cast<const std::uint16_t*>(row)[x * 3 + 1]};
            };
            ASSERT_TRUE(shown->biBitCount == 24 || shown->biBitCount == 48) << shown->biBitCount;
            // The mark is the brightest sample, and it is at its corner.
            EXPECT_GT(value(0, markRow), value(1, markRow));
            EXPECT_GT(value(0, markRow), value(0, h - 1 - markRow));
            // The six orders and four sample types open 24 windows. Each one is destroyed, and the
            // idle pass really deletes it, before the next file is opened.
            view->Frame()->Destroy();
            wxTheApp->ProcessIdle();
        }
}

TEST_F(CaptureFiles, SaveAsTurnsAStillImageIntoFitsThroughTheTypeList)
{
    ASSERT_NE(frame, nullptr);
    // A still image from a PNG file.
    PackedDib picture = DibAllocate(33, 21, 24);
    // The values change along rows and columns, so a shifted, flipped or channel-swapped picture
    // cannot match. The cast wraps them at 256.
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 33 * 3; ++x) DibStoredRow(picture, y)[x] = static_cast<BYTE>(x * 7 + y * 13);
    const fs::path png = folder / "m42.png";
    ImageInfo info{};
    ASSERT_NE(Graviel_Save(png.wstring().c_str(), picture, &info), 0);
    CScopeView* view = OpenedView(png);
    ASSERT_NE(view, nullptr);
    std::wstring shownName;
    wxTheApp->CallAfter([&] {
        auto* save = RunningDialog<CSaveDlg>();
        ASSERT_NE(save, nullptr);
        shownName = save->TypedName();
        for (int i = 0; save->FormatCode() != savedlg::FormatFits && i < 40; ++i) save->SelectFilter(i);
        // Changing the type must also replace the extension in the name field, from m42.png to
        // m42.fit.
        EXPECT_EQ(save->TypedName(), L"m42.fit");
        // The name is given with its full folder, so the result does not depend on the directory
        // that the dialog happens to show.
        save->SetTypedName((folder / save->TypedName()).wstring());
        Press(save, IDOK);
    });
    ASSERT_TRUE(view->Document().SaveAs());
    EXPECT_EQ(shownName, L"m42.png");
    const fs::path fit = folder / "m42.fit";
    ASSERT_TRUE(fs::exists(fit));
    CScopeView* back = OpenedView(fit);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->Document().Image(), nullptr);
    ASSERT_EQ(back->Document().Image()->biBitCount, 24);
    ASSERT_EQ(back->Document().Image()->biWidth, 33);
    ASSERT_EQ(back->Document().Image()->biHeight, 21);
    for (int y = 0; y < 21; ++y) {
        ASSERT_EQ(std::memcmp(DibStoredRow(back->Document().Image(), y), DibStoredRow(picture, y), 33 * 3), 0)
            << "row " << y;
    }
    std::free(picture);
}

// Save As of the live picture: the type list starts on the last Save As's type, else the
// mode's default (not the list's first entry), and a name typed without an extension is
// written with the chosen type's.
TEST_F(CaptureFiles, SaveAsStartsOnTheLastUsedTypeAndAddsItsExtensionToATypedName)
{
    ASSERT_NE(frame, nullptr);
    struct Case {
        const wchar_t* stored; // titleext/save before the dialog
        const char* expected;
        const char* typed;
        std::string magic; // the written file's first bytes
    };
    // An empty entry leads to the default type, png, and the stored tif leads to tif. The first
    // bytes prove the format itself and not just the extension: the PNG signature, and "II*" for a
    // little-endian TIFF.
    for (const Case& c : {Case{L"", "png", "snap1", "\x89PNG"}, Case{L"tif", "tif", "snap2", "II*"}}) {
        SCOPED_TRACE(c.typed);
        run->app->Profile().WriteProfileString(L"titleext", L"save", c.stored);
        std::wstring initial;
        bool ran = false;
        wxTheApp->CallAfter([&] {
            auto* save = RunningDialog<CSaveDlg>();
            ASSERT_NE(save, nullptr);
            ran = true;
            initial = save->DefaultExtension();
            save->SetTypedName((folder / c.typed).wstring());
            Press(save, IDOK);
        });
        wxCommandEvent saveAs(wxEVT_MENU, ShellCommandId(cmd::FileSaveAs));
        saveAs.SetEventObject(frame);
        frame->ProcessWindowEvent(saveAs);
        ASSERT_TRUE(ran);
        EXPECT_EQ(initial, wxString(c.expected).ToStdWstring());
        // The bare name must not exist as a file, or the picture would have been written without
        // its extension.
        EXPECT_FALSE(fs::exists(folder / c.typed));
        const fs::path written = folder / (std::string(c.typed) + "." + c.expected);
        ASSERT_TRUE(fs::exists(written));
        std::string head(c.magic.size(), '\0');
        std::ifstream(written, std::ios::binary).read(head.data(), static_cast<std::streamsize>(head.size()));
        EXPECT_EQ(head, c.magic);
        CScopeView* back = OpenedView(written);
        ASSERT_NE(back, nullptr);
        ASSERT_NE(back->Document().Image(), nullptr);
        EXPECT_EQ(back->Document().Image()->biWidth, LiveFrameWidth());
        // The dialog must store the type it saved with, since the next Save As starts from this
        // entry.
        EXPECT_EQ(run->app->Profile().GetProfileString(L"titleext", L"save", L""), initial);
    }
}

// A name typed with another type's extension is saved under the chosen type's (never
// "snap1.jpg.tif"); the type chosen after the name was typed decides it the same way.
TEST_F(CaptureFiles, SaveAsGivesATypedNameTheChosenTypesExtensionOnce)
{
    ASSERT_NE(frame, nullptr);
    struct Case {
        const char* typed;
        const wchar_t* chosen;     // the type's first extension
        const wchar_t* thenChosen; // a type chosen after typing, or null
        const char* written;
        std::string magic;
    };
    // A known extension is replaced by that of the chosen type, before or after typing. In the
    // last case ".v2" is no file type, so it belongs to the name, and the result is snap4.v2.png.
    for (const Case& c : {Case{"snap1.jpg", L"tif", nullptr, "snap1.tif", "II*"},
                          Case{"snap2.jpg", L"tif", L"jpg", "snap2.jpg", "\xff\xd8\xff"},
                          Case{"snap3.tif", L"jpg", L"tif", "snap3.tif", "II*"},
                          Case{"snap4.v2", L"png", nullptr, "snap4.v2.png", "\x89PNG"}}) {
        SCOPED_TRACE(c.typed);
        bool ran = false;
        auto choose = [](CSaveDlg* save, const wchar_t* extension) {
            for (int i = 0; save->DefaultExtension() != extension && i < 40; ++i) save->SelectFilter(i);
            EXPECT_EQ(save->DefaultExtension(), extension);
        };
        wxTheApp->CallAfter([&] {
            auto* save = RunningDialog<CSaveDlg>();
            ASSERT_NE(save, nullptr);
            ran = true;
            // The typed names have no folder, so the dialog is moved to the test folder first.
            save->FileControl()->SetDirectory(folder.wstring());
            choose(save, c.chosen);
            save->SetTypedName(wxString(c.typed).ToStdWstring());
            if (c.thenChosen) choose(save, c.thenChosen);
            Press(save, IDOK);
        });
        wxCommandEvent saveAs(wxEVT_MENU, ShellCommandId(cmd::FileSaveAs));
        saveAs.SetEventObject(frame);
        frame->ProcessWindowEvent(saveAs);
        ASSERT_TRUE(ran);
        const fs::path written = folder / c.written;
        ASSERT_TRUE(fs::exists(written));
        // Counts everything in the folder, which would reveal a second file under another
        // extension. It depends on each case removing its file at the end of the loop.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "one file only";
        std::string head(c.magic.size(), '\0');
        std::ifstream(written, std::ios::binary).read(head.data(), static_cast<std::streamsize>(head.size()));
        EXPECT_EQ(head, c.magic);
        fs::remove(written);
    }
}

TEST_F(CaptureFiles, BatchSaveTakesItsNamingFromTheDialogIntoTheRun)
{
    ASSERT_NE(frame, nullptr);
    run->app->Settings().Target = L"M42";
    const fs::path base = folder / "batch";
    wxString sample;
    wxTheApp->CallAfter([&] {
        auto* dialog = RunningDialog<CBatchSaveDlg>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dynamic_cast<wxChoice*>(GetDlgItem(dialog, NamingGroup::SubfolderList))->GetCount(), 8u);
        // The two trailing blanks are deliberate: the chosen folder is compared with the path
        // without them.
        SetDlgItemText(dialog, NamingGroup::BaseEdit, wxString(base.wstring()) + "  ");
        auto* sub = dynamic_cast<wxChoice*>(GetDlgItem(dialog, NamingGroup::SubfolderList));
        sub->SetSelection(1);
        SetDlgItemText(dialog, NamingGroup::PrefixEdit, "night");
        CheckDlgButton(dialog, NamingGroup::CounterBox, BST_CHECKED);
        SetDlgItemText(dialog, NamingGroup::CounterEdit, "5");
        // The sample is read before the dialog closes, when all fields have been set. It must
        // already show subfolder, prefix and padded counter: base/M42/night-0005. The check ends
        // at the dot because the extension is not part of this test.
        sample = GetDlgItemText(dialog, NamingGroup::SampleEdit);
        Press(dialog, IDOK);
    });
    std::wstring chosen;
    bool numbering = false;
    int start = 0;
    // Returns after the queued call has pressed OK; the dialog's answers come back through the
    // three variables.
    ASSERT_TRUE(TheViewDialogHost->BatchSaveDialog(run->app->MainWindow(), chosen, numbering, start));
    EXPECT_TRUE(sample.StartsWith(wxString((base / "M42" / "night-0005.").wstring()))) << sample;
    EXPECT_EQ(fs::path(chosen), base);
    EXPECT_TRUE(numbering);
    EXPECT_EQ(start, 5);
    // The astronomy capture folder and its subfolder mode follow for the rest of the run.
    EXPECT_EQ(fs::path(run->app->AstroCapture().folder), base);
    EXPECT_EQ(run->app->Settings().AutoastroSubdir, 1);
    EXPECT_EQ(run->app->Settings().TitleExtTitle, L"night");
}

TEST_F(CaptureFiles, TheTriggerGroupsOptionsSendTheSequenceToTheChosenFolder)
{
    ASSERT_NE(frame, nullptr);
    CCameraTriggerDlg* g = main->CameraPane()->Groups().TriggerGroup();
    ASSERT_TRUE(g && g->Initialised());
    // Software trigger mode, idle: Options is offered once the application fills its slot.
    static_cast<wxControlWithItems*>(g->FindWindow(IDC_TRG_SOURCE))->SetSelection(0);
    static_cast<CVisualManagerRadioButton*>(g->FindWindow(IDC_TRG_TRIGGER))->SetValue(true);
    // Setting the radio button from code sends no event, so the handler for the mode change is
    // called directly.
    g->OnTriggerMode();
    ASSERT_EQ(TriggerMode, 1);
    EXPECT_TRUE(g->FindWindow(IDC_TRG_OPTIONS)->IsEnabled());

    run->app->Settings().Target = L"M42";
    const fs::path base = folder / "sequence";
    wxString sample;
    wxTheApp->CallAfter([&] {
        auto* dialog = RunningDialog<CSequenceOptionsDlg>();
        ASSERT_NE(dialog, nullptr);
        auto* disk = dynamic_cast<wxRadioButton*>(GetDlgItem(dialog, CSequenceOptionsDlg::SaveToDisk));
        disk->SetValue(true);
        // The dialog learns of the switch to saving on disk through this event, because setting
        // the button alone would not notify it.
        wxCommandEvent e(wxEVT_RADIOBUTTON, disk->GetId());
        e.SetEventObject(disk);
        disk->GetEventHandler()->ProcessEvent(e);
        SetDlgItemText(dialog, NamingGroup::BaseEdit, wxString(base.wstring()));
        auto* sub = dynamic_cast<wxChoice*>(GetDlgItem(dialog, NamingGroup::SubfolderList));
        sub->SetSelection(1);
        auto* format = dynamic_cast<wxChoice*>(GetDlgItem(dialog, NamingGroup::NameFormatList));
        format->SetSelection(4);
        SetDlgItemText(dialog, NamingGroup::PrefixEdit, "seq");
        CheckDlgButton(dialog, NamingGroup::CounterBox, BST_CHECKED);
        SetDlgItemText(dialog, NamingGroup::CounterEdit, "7");
        sample = GetDlgItemText(dialog, NamingGroup::SampleEdit);
        Press(dialog, IDOK);
    });
    Press(g, IDC_TRG_OPTIONS);
    EXPECT_TRUE(sample.StartsWith(wxString((base / "M42" / "seq-0007.").wstring()))) << sample;
    // The frames of the sequence go to the chosen folder; the mode and the counter are kept.
    EXPECT_EQ(fs::path(frame->Series().State().saveFolder), base);
    const ScopeSettings& s = run->app->Settings();
    EXPECT_TRUE(s.SeqMode);
    EXPECT_TRUE(s.SeqStartOn);
    EXPECT_EQ(s.SeqStart, 7);
    EXPECT_EQ(s.TitleExtTitle, L"seq");
    EXPECT_EQ(s.AutoastroSubdir, 1);
    EXPECT_EQ(fs::path(run->app->AstroCapture().folder), base);
    // The counter is also kept in the profile, not just in the settings held in memory.
    EXPECT_EQ(run->app->Profile().GetProfileInt(L"SequenceOptions", L"nseqstart", 0), 7u);

    // Opened again, it shows what was stored; Cancel changes nothing.
    wxString counter, mode;
    wxTheApp->CallAfter([&] {
        auto* dialog = RunningDialog<CSequenceOptionsDlg>();
        ASSERT_NE(dialog, nullptr);
        counter = GetDlgItemText(dialog, NamingGroup::CounterEdit);
        mode = IsDlgButtonChecked(dialog, CSequenceOptionsDlg::SaveToDisk) == BST_CHECKED ? "disk" : "window";
        // A changed folder followed by Cancel: the series must keep the earlier one, which is
        // compared after the dialog closes.
        SetDlgItemText(dialog, NamingGroup::BaseEdit, wxString((folder / "other").wstring()));
        Press(dialog, IDCANCEL);
    });
    Press(g, IDC_TRG_OPTIONS);
    EXPECT_EQ(counter, "7");
    EXPECT_EQ(mode, "disk");
    EXPECT_EQ(fs::path(frame->Series().State().saveFolder), base);

    // A sequence now saves each frame under the chosen name, numbered from 7, and opens no
    // window.
    EXPECT_TRUE(main->CameraPane()->TriggerSavesEveryFrame());
    const std::size_t views = OpenStillViews().size();
    // Lists the written names without extension. The subfolder may not exist before the first
    // frame is saved; the error code then yields an empty list where an exception would end the
    // test.
    auto saved = [&] {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(base / "M42", ec))
            if (e.path().filename().string().rfind("seq", 0) == 0) names.push_back(e.path().stem().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    SetDlgItemText(g, IDC_TRG_COUNT, "2");
    Press(g, IDC_TRG_SEQUENCE);
    // The trigger state is 4 while a sequence runs, 3 while recording and 0 when idle.
    EXPECT_EQ(TriggerState, 4);
    // Waits for both conditions, because the end of triggering does not by itself say that the
    // last file has been written.
    EXPECT_TRUE(ui::test::PumpUntil([&] { return TriggerState == 0 && saved().size() >= 2; }, 20000));
    // The written names put a hyphen after the prefix (the sample shows none).
    EXPECT_EQ(saved(), (std::vector<std::string>{"seq-0007", "seq-0008"}));
    EXPECT_EQ(OpenStillViews().size(), views);
    // The trigger mode is a global value, so the group is put back to video mode before the test
    // ends.
    static_cast<CVisualManagerRadioButton*>(g->FindWindow(IDC_TRG_VIDEO))->SetValue(true);
    g->OnVideoMode();
}

TEST_F(CaptureFiles, RecordInSoftwareTriggerModeRetriggersIntoARecordingUntilPressedAgain)
{
    ASSERT_NE(frame, nullptr);
    CCameraTriggerDlg* g = main->CameraPane()->Groups().TriggerGroup();
    ASSERT_TRUE(g && g->Initialised());
    UseRaw();
    ScopeSettings& s = run->app->Settings();
    s.Target = L"M42";
    s.RecordTitle = L"trig";
    s.RecordFormat = 4;
    s.RecordExt = 0;
    s.RecordSubdir = 1;
    static_cast<wxControlWithItems*>(g->FindWindow(IDC_TRG_SOURCE))->SetSelection(0);
    static_cast<CVisualManagerRadioButton*>(g->FindWindow(IDC_TRG_TRIGGER))->SetValue(true);
    SetDlgItemText(g, IDC_TRG_SEC, "0");
    SetDlgItemText(g, IDC_TRG_MS, "2");
    SetDlgItemText(g, IDC_TRG_US, "0");
    g->OnTriggerMode();
    ASSERT_EQ(TriggerMode, 1);
    HSTROVID session = frame->SessionHandle();
    ASSERT_FALSE(strovid_fcapturing(session));
    // Record starts the live road's recording and keeps the camera triggering.
    Press(g, IDC_TRG_RECORD);
    EXPECT_EQ(TriggerState, 3);
    ASSERT_TRUE(strovid_fcapturing(session));
    // While recording, the other ways to trigger are locked; Record itself must stay enabled
    // because the same button ends the recording.
    for (int id : {IDC_TRG_SINGLE, IDC_TRG_LOOP, IDC_TRG_SEQUENCE}) EXPECT_FALSE(g->FindWindow(id)->IsEnabled()) << id;
    EXPECT_TRUE(g->FindWindow(IDC_TRG_RECORD)->IsEnabled());
    // Record was pressed once, so six frames can arrive just when the group triggers again by
    // itself after each one.
    ASSERT_TRUE(ui::test::PumpUntil([&] { return strovid_dwframecount(session) >= 6; }, 15000));
    EXPECT_EQ(TriggerState, 3);
    // Pressed again: the recording ends and the group is idle.
    Press(g, IDC_TRG_RECORD);
    // The group is idle at once, while the capture session may need a moment more to finish the
    // file, which is why the next line waits.
    EXPECT_EQ(TriggerState, 0);
    ASSERT_TRUE(ui::test::PumpUntil([&] { return !strovid_fcapturing(session); }, 5000));
    const fs::path path = folder / "M42" / "trig-0001.ser";
    ASSERT_TRUE(fs::exists(path));
    CScopeView* view = OpenedView(path);
    ASSERT_NE(view, nullptr);
    EXPECT_GE(view->Document().Ser().frameCount, 6);
    ASSERT_NE(view->Document().Image(), nullptr);
    EXPECT_EQ(view->Document().Image()->biWidth, LiveFrameWidth());
    static_cast<CVisualManagerRadioButton*>(g->FindWindow(IDC_TRG_VIDEO))->SetValue(true);
    g->OnVideoMode();
    EXPECT_TRUE(Frames(3)) << "the camera runs freely again";
}

TEST_F(CaptureFiles, TheRecordPageNamesTheNextRecording)
{
    ASSERT_NE(frame, nullptr);
    run->app->Settings().Target = L"M42";
    const fs::path base = folder / "videos";
    // The sheet is the parent of both pages made with new below and deletes them when it goes out
    // of scope, so the test must not delete them itself.
    wxFrame sheet(run->app->MainWindow(), wxID_ANY, "sheet");
    auto* page = new CRecordPage(&sheet, run->app->Profile());
    // The page starts from the record settings: the "Record" folder of the fixture.
    EXPECT_EQ(fs::path(GetDlgItemText(page, NamingGroup::BaseEdit).ToStdWstring()), folder);
    SetDlgItemText(page, NamingGroup::BaseEdit, wxString(base.wstring()));
    dynamic_cast<wxChoice*>(GetDlgItem(page, NamingGroup::SubfolderList))->SetSelection(1);
    dynamic_cast<wxChoice*>(GetDlgItem(page, NamingGroup::NameFormatList))->SetSelection(4);
    dynamic_cast<wxChoice*>(GetDlgItem(page, NamingGroup::TypeList))->SetSelection(1);
    SetDlgItemText(page, NamingGroup::PrefixEdit, "night");
    CheckDlgButton(page, CRecordPage::RenameBox, BST_UNCHECKED);
    CheckDlgButton(page, CRecordPage::FrameSwitch, BST_CHECKED);
    SetDlgItemText(page, CRecordPage::FrameEdit, "250");
    CheckDlgButton(page, CRecordPage::TimeSwitch, BST_UNCHECKED);
    ASSERT_TRUE(page->OnApply());

    // The next recording is named by what the page applied.
    std::wstring path;
    // Both limits start with values that differ from the expected ones, so a call that leaves them
    // untouched fails. The time switch is off, which must give 0 seconds, and the frame switch
    // gives 250.
    unsigned seconds = 1, frames = 0;
    ASSERT_TRUE(TheViewNamingHost->NextRecordFileName(path, seconds, frames, 1));
    EXPECT_EQ(fs::path(path), base / "M42" / "night-0001.avi");
    EXPECT_EQ(seconds, 0u);
    EXPECT_EQ(frames, 250u);
    // Asking for the next name also creates the subfolder, so the recording can write there
    // straight away.
    EXPECT_TRUE(fs::is_directory(base / "M42"));
    EXPECT_EQ(run->app->Profile().GetProfileString(L"Record", L"Path", L""), base.wstring());

    // The quick record switches reach the settings the microscope recording is started with.
    auto* quick = new CQuickRecordPage(&sheet, run->app->Profile());
    CheckDlgButton(quick, CQuickRecordPage::EnableBox, BST_CHECKED);
    CheckDlgButton(quick, CQuickRecordPage::RenameBox, BST_CHECKED);
    ASSERT_TRUE(quick->OnApply());
    EXPECT_TRUE(run->app->Settings().QuickRecord);
    EXPECT_TRUE(run->app->Settings().RecordShowRenameDlg);
}

TEST_F(CaptureFiles, TimeLapseAsksItsDialogAndTheSeriesRunsIntoTheChosenFolder)
{
    ASSERT_NE(frame, nullptr);
    // The time-lapse dialog belongs to microscope mode; astronomy takes its page's settings.
    AstronomyMode = false;
    const fs::path base = folder / "lapse";
    wxTheApp->CallAfter([&] {
        auto* dialog = RunningDialog<CAutoDlg>();
        ASSERT_NE(dialog, nullptr);
        SetDlgItemText(dialog, NamingGroup::BaseEdit, wxString(base.wstring()));
        dynamic_cast<wxChoice*>(GetDlgItem(dialog, NamingGroup::SubfolderList))->SetSelection(1);
        dynamic_cast<wxChoice*>(GetDlgItem(dialog, NamingGroup::NameFormatList))->SetSelection(4);
        SetDlgItemText(dialog, NamingGroup::PrefixEdit, "lapse");
        CheckDlgButton(dialog, NamingGroup::CounterBox, BST_CHECKED);
        SetDlgItemText(dialog, NamingGroup::CounterEdit, "21");
        // A shot every 2 units of the time slot, ending after 2 shots; these become the interval
        // and the frames left that are checked once the series runs.
        CheckDlgButton(dialog, CaptureSeriesValues::TimeSlotRadio, BST_CHECKED);
        SetDlgItemText(dialog, CaptureSeriesValues::SlotEdit, "2");
        CheckDlgButton(dialog, CaptureSeriesValues::TotalBox, BST_CHECKED);
        SetDlgItemText(dialog, CaptureSeriesValues::TotalEdit, "2");
        Press(dialog, IDOK);
    });
    frame->Series().StartStopAutoCapture();
    ASSERT_TRUE(frame->Series().AutoCaptureRunning());
    EXPECT_EQ(fs::path(frame->Series().State().saveFolder), base);
    EXPECT_EQ(frame->Series().State().interval, 2);
    EXPECT_EQ(frame->Series().State().framesLeft, 2);
    EXPECT_EQ(frame->Series().State().sequenceNumber, 21);
    EXPECT_TRUE(frame->Series().State().numbering);
    EXPECT_EQ(run->app->Settings().AutoSubdir, 1);
    EXPECT_EQ(run->app->Settings().TitleExtTitle, L"lapse");
    // Two shots of the series land in the date folder under the counter names.
    ASSERT_TRUE(Frames(2));
    // Calls the timer handler directly instead of waiting for the interval. Each call takes one
    // shot; the second uses up the total of 2, so the series has to end by itself with files
    // numbered 0021 and 0022.
    frame->OnFrameTimer(3);
    frame->OnFrameTimer(3);
    EXPECT_FALSE(frame->Series().AutoCaptureRunning());
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(base, ec))
        if (e.is_regular_file()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].rfind("lapse-0021.", 0), 0u) << names[0];
    EXPECT_EQ(names[1].rfind("lapse-0022.", 0), 0u) << names[1];
}

TEST_F(CaptureFiles, TheAstronomyCapturePageSetsTheCaptureNamingOfTheRun)
{
    ASSERT_NE(frame, nullptr);
    const fs::path base = folder / "astro";
    wxFrame sheet(run->app->MainWindow(), wxID_ANY, "sheet");
    auto* page = new CAutoastroPage(&sheet, run->app->Profile(), STROVID_FORMAT_RAW);
    // The page was told that the camera delivers raw frames, and it must offer FITS as the file
    // type for them.
    EXPECT_EQ(GetDlgItemText(page, NamingGroup::TypeList), "fit (FITS)");
    SetDlgItemText(page, NamingGroup::BaseEdit, wxString(base.wstring()));
    CheckDlgButton(page, CaptureSeriesValues::TimeSlotRadio, BST_CHECKED);
    SetDlgItemText(page, CaptureSeriesValues::SlotEdit, "45");
    CheckDlgButton(page, CaptureSeriesValues::TotalBox, BST_UNCHECKED);
    ASSERT_TRUE(page->OnApply());
    AutoCaptureSettings settings;
    ASSERT_TRUE(TheViewNamingHost->GetCaptureNamingSettings(settings));
    EXPECT_EQ(fs::path(settings.folder), base);
    // The values come back through the naming host that a capture asks, which proves that the
    // page's settings reached the run. An unticked total means that the series has no limit.
    EXPECT_EQ(settings.interval, 45);
    EXPECT_FALSE(settings.everyFrame);
    EXPECT_FALSE(settings.limited);
    EXPECT_EQ(run->app->Profile().GetProfileString(L"Autoastro", L"Path", L""), base.wstring());
}

// The Capture page's sample is the name the next time-lapse shot is written under, also when
// the program starts again over the earlier run's shots: the new run's numbers start again and
// a taken name gets the writer's counter, so nothing is overwritten. Both writers: FITS and
// the image-file layer.
TEST_F(CaptureFiles, TheTimeLapseSampleIsTheNameOfTheNextShotAlsoAfterARestart)
{
    ASSERT_NE(frame, nullptr);
    const fs::path base = folder / "lapse";
    const auto files = [&] {
        std::vector<fs::path> found;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(base, ec))
            if (e.is_regular_file()) found.push_back(e.path());
        std::sort(found.begin(), found.end());
        return found;
    };
    // Sends the choice event as well, so that the page reacts to each new selection and renews its
    // sample name. An index of -1, for a type not found in the list, fails here.
    const auto pick = [](wxWindow* page, int id, int index) {
        auto* list = dynamic_cast<wxChoice*>(GetDlgItem(page, id));
        ASSERT_NE(list, nullptr);
        ASSERT_GE(index, 0);
        list->SetSelection(index);
        wxCommandEvent e(wxEVT_CHOICE, id);
        e.SetEventObject(list);
        list->ProcessWindowEvent(e);
    };
    for (const char* type : {"fit", "tif"}) {
        SCOPED_TRACE(type);
        // Each file type starts without earlier shots; otherwise names left by the first type
        // could change what the second is given.
        fs::remove_all(base);
        std::vector<fs::path> shots;
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE(start ? "after a restart" : "first run");
            // A new run of the program counts its automatic names from the beginning.
            ResetAutoSaveNumber();
            wxFrame sheet(run->app->MainWindow(), wxID_ANY, "sheet");
            auto* page = new CAutoastroPage(&sheet, run->app->Profile(), frame->CurrentCaptureFormat());
            SetDlgItemText(page, NamingGroup::BaseEdit, wxString(base.wstring()));
            SetDlgItemText(page, NamingGroup::PrefixEdit, "lapse");
            pick(page, NamingGroup::SubfolderList, 0);
            pick(page, NamingGroup::NameFormatList, 4);
            auto* types = dynamic_cast<wxChoice*>(GetDlgItem(page, NamingGroup::TypeList));
            int entry = -1;
            // The blank after the type is part of the match, so "fit " finds "fit (FITS)" but no
            // longer word that starts the same way.
            for (unsigned i = 0; i < types->GetCount(); ++i)
                if (types->GetString(i).StartsWith(wxString(type) + " ")) entry = static_cast<int>(i);
            pick(page, NamingGroup::TypeList, entry);
            CheckDlgButton(page, CaptureSeriesValues::TimeSlotRadio, BST_CHECKED);
            CheckDlgButton(page, CaptureSeriesValues::TotalBox, BST_CHECKED);
            SetDlgItemText(page, CaptureSeriesValues::TotalEdit, "1");
            // Read before anything is applied or captured, so it is a true forecast. On the second
            // start the first shot's file is still there, and the sample must already contain the
            // counter that avoids it.
            const fs::path sample = GetDlgItemText(page, NamingGroup::SampleEdit).ToStdWstring();
            ASSERT_TRUE(page->OnApply());
            // The folder's contents before the shot; whatever is found afterwards and is not in
            // this list was written by this series.
            const std::vector<fs::path> before = files();
            frame->Series().StartStopAutoCapture();
            ASSERT_TRUE(frame->Series().AutoCaptureRunning());
            ASSERT_TRUE(Frames(1));
            frame->OnFrameTimer(3);
            EXPECT_FALSE(frame->Series().AutoCaptureRunning()) << "a series of one shot";
            std::vector<fs::path> added;
            for (const fs::path& p : files())
                if (std::find(before.begin(), before.end(), p) == before.end()) added.push_back(p);
            ASSERT_EQ(added.size(), 1u);
            EXPECT_EQ(added[0], sample);
            shots.push_back(added[0]);
        }
        std::sort(shots.begin(), shots.end());
        // Both lists are sorted, so equality means that each start left its own file and that
        // nothing else was written.
        EXPECT_EQ(files(), shots) << "both shots kept";
    }
}

TEST_F(CaptureFiles, AnAppliedTargetListRefillsTheToolbarAndIsSaved)
{
    ASSERT_NE(frame, nullptr);
    ScopedDataHome dataHome("capture-files-data-");
    fs::path file;
    // Asked for after the data folder has been set up for the test, and used below to see whether
    // the page wrote the target list.
    ASSERT_TRUE(GetAppDataFilePath(file, L".tgt"));
    run->app->Settings().Target = L"Mars";
    wxFrame sheet(run->app->MainWindow(), wxID_ANY, "sheet");
    // An unchanged list writes nothing.
    auto* same = new CTargetPage(&sheet, run->app->Targets());
    ASSERT_TRUE(same->OnApply());
    EXPECT_FALSE(fs::exists(file));
    auto* page = new CTargetPage(&sheet, {L"Mars", L"Sun"});
    page->AddName(L"M42");
    ASSERT_TRUE(page->OnApply());
    EXPECT_EQ(run->app->Targets(), (TargetList{L"Mars", L"Sun", L"M42"}));
    TargetList read;
    EXPECT_TRUE(LoadTargetFile(file.string(), read));
    EXPECT_EQ(read, run->app->Targets());
    // The toolbar of astronomy mode, which holds the target box.
    run->app->Installation().AstronomyMode = true;
    // Rebuilds the toolbar after the mode switch, because the target box exists in the astronomy
    // layout.
    main->Toolbar().ResetToolbar();
    wxChoice* box = main->Toolbar().TargetCombo();
    ASSERT_NE(box, nullptr);
    // Three targets and a closing "not available" entry.
    ASSERT_EQ(box->GetCount(), 4u);
    // Selects Sun from code, while the settings still name Mars. Applying an unchanged list must
    // leave this selection; a refill would set the box back to Mars, as the changed list does
    // further down.
    box->SetSelection(1);
    // Applying an unchanged list leaves the box as it is.
    ASSERT_TRUE(page->OnApply());
    EXPECT_EQ(box->GetSelection(), 1);
    auto* reordered = new CTargetPage(&sheet, run->app->Targets());
    reordered->AddName(L"M31");
    ASSERT_TRUE(reordered->OnApply());
    // The refilled box holds Mars, Sun, M42, M31 and the closing entry, so the new name goes in
    // before the last one.
    ASSERT_EQ(box->GetCount(), 5u);
    EXPECT_EQ(box->GetString(3), "M31");
    EXPECT_EQ(box->GetString(4), wxString(lingrel_string("ids_na")));
    EXPECT_EQ(box->GetStringSelection(), "Mars");
    // Puts the installation mode and the toolbar back, so that the rest of the run does not
    // inherit the astronomy layout.
    run->app->Installation().AstronomyMode = false;
    main->Toolbar().ResetToolbar();
}

} // namespace

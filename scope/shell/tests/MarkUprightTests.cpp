// Which way up a stored picture is, settled on the simulated camera's mark scene (a letter F:
// white stem, red top bar, blue middle bar): the live view shows it upright, and every road
// that stores frames stores it upright by its format's row order. Each file is read back twice:
// by its published layout, without the program, and by the program itself.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <wx/checkbox.h>
#include <wx/choice.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>
#include <tiffio.h>

#include "LiveRoadFixture.h"
#include "TestPaths.h"
#include "camerapane/CameraLiveStackDlg.h"
#include "dialogs/RawFrames.h"
#include "graviel/Graviel.h"
#include "res/CommandIds.h"
#include "shell/AppStartup.h"
#include "shell/MainFrame.h"
#include "shell/ScopeApp.h"
#include "strovid/Dialogs.h"
#include "strovid/Strovid.h"
#include "strovid/VideoModule.h"
#include "strovid/testing/DialogDouble.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"
#include "usbdev/SimScene.h"
#include "view/LiveSeries.h"
#include "view/ScopeFrame.h"
#include "view/ViewFile.h"
#include "view/ViewHosts.h"
#include "win/BayerNames.h"
#include "win/OpenCvFiles.h"

using namespace shelltest;
namespace fs = std::filesystem;

namespace markroads {

// A picture as a test sees it: sample (x, y from the top-left, channel 0 red, 1 green, 2 blue)
// as a fraction of full scale; a mosaic answers its one sample whatever the channel.
struct Seen {
    int width = 0, height = 0;
    bool mosaic = false;
    std::function<double(int x, int y, int c)> at;
};

// Mean over a box of 9 x 9 pixels around a point given in fractions of the picture; c -1 the
// mean of the three channels (a mosaic's samples, whatever their colour).
double Box(const Seen& s, double u, double v, int c)
{
    const int cx = static_cast<int>(u * s.width), cy = static_cast<int>(v * s.height);
    double sum = 0;
    int n = 0;
    for (int y = cy - 4; y <= cy + 4; ++y)
        for (int x = cx - 4; x <= cx + 4; ++x) {
            if (x < 0 || y < 0 || x >= s.width || y >= s.height) continue;
            if (c >= 0 && !s.mosaic)
                sum += s.at(x, y, c);
            else
                sum += s.mosaic ? s.at(x, y, 0) : (s.at(x, y, 0) + s.at(x, y, 1) + s.at(x, y, 2)) / 3;
            ++n;
        }
    return n ? sum / n : 0.0;
}

// Empty when the picture shows the mark upright and unmirrored (and, in colour, its red bar
// above its blue one); otherwise what is wrong.
std::string MarkFault(const Seen& s, bool colour)
{
    if (s.width < 40 || s.height < 40) return "no picture";
    // Points inside the mark's parts, and their mirror images.
    const double ground = Box(s, 0.12, 0.90, -1), stem = Box(s, 0.35, 0.65, -1);
    if (stem < ground + 0.1) return "no mark: stem " + std::to_string(stem) + " ground " + std::to_string(ground);
    auto level = [&](double u, double v) { return (Box(s, u, v, -1) - ground) / (stem - ground); };
    std::ostringstream out;
    if (level(0.60, 0.25) < 0.15) out << "no top bar at the top (" << level(0.60, 0.25) << "); ";
    if (level(0.60, 0.75) > 0.08) out << "a bar at the bottom (" << level(0.60, 0.75) << "): upside down; ";
    if (level(0.65, 0.65) > 0.08) out << "a stem on the right (" << level(0.65, 0.65) << "): mirrored; ";
    if (colour && !s.mosaic) {
        const double topRed = Box(s, 0.60, 0.25, 0), topBlue = Box(s, 0.60, 0.25, 2);
        const double midRed = Box(s, 0.50, 0.49, 0), midBlue = Box(s, 0.50, 0.49, 2);
        if (topRed < topBlue + 0.1) out << "top bar not red (r " << topRed << " b " << topBlue << "); ";
        if (midBlue < midRed + 0.1) out << "middle bar not blue (r " << midRed << " b " << midBlue << "); ";
    }
    return out.str();
}

// The picture of a PackedDib of 8 bits through its colour table, or of 24 or 27..48 bits.
Seen SeenPicture(ConstPackedDib dib)
{
    Seen s;
    if (!dib || (dib->biBitCount != 8 && dib->biBitCount < 24)) return s;
    s.width = dib->biWidth;
    s.height = dib->biHeight;
    const int bits = dib->biBitCount;
    s.at = [dib, bits](int x, int y, int c) {
        const BYTE* row = DibStoredRow(dib, DibPictureRow(dib, y));
        if (bits == 8) {
            const RGBQUAD& q = DibColorTable(dib)[row[x]];
            return (c == 0 ? q.rgbRed : c == 1 ? q.rgbGreen : q.rgbBlue) / 255.0;
        }
        if (bits <= 24) return row[x * 3 + 2 - c] / 255.0;
        const double full = (1u << (bits / 3)) - 1;
        return reinterpret_cast<const std::uint16_t*>(row)[x * 3 + 2 - c] / full;
    };
    return s;
}

std::string FileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::uint32_t Le32(const std::string& b, std::size_t at)
{
    return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8 |
           static_cast<std::uint8_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}

// The first frame of a SER file by the published layout: frames top row first; colour ids 100
// (RGB) and 101 (BGR) three samples a pixel, the others one; little-endian 16-bit samples past
// a depth of 8 (byte-order flag 0 as written here).
Seen SerLayout(const std::shared_ptr<std::string>& file, int* colourId)
{
    Seen s;
    const std::string& b = *file;
    if (b.size() < 178 || b.compare(0, 14, "LUCAM-RECORDER") != 0) return s;
    const int id = static_cast<int>(Le32(b, 18));
    const int w = static_cast<int>(Le32(b, 26)), h = static_cast<int>(Le32(b, 30)),
              depth = static_cast<int>(Le32(b, 34));
    const int planes = id == 100 || id == 101 ? 3 : 1, bytes = depth > 8 ? 2 : 1;
    if (b.size() < 178 + static_cast<std::size_t>(w) * h * planes * bytes) return s;
    *colourId = id;
    s.width = w;
    s.height = h;
    s.mosaic = id >= 8 && id <= 11;
    const double full = (1u << depth) - 1;
    s.at = [file, w, id, planes, bytes, full](int x, int y, int c) {
        const int k = planes == 1 ? 0 : id == 100 ? c : 2 - c;
        const std::size_t i = 178 + ((static_cast<std::size_t>(y) * w + x) * planes + k) * bytes;
        const std::string& d = *file;
        unsigned v = static_cast<std::uint8_t>(d[i]);
        if (bytes == 2) v |= static_cast<unsigned>(static_cast<std::uint8_t>(d[i + 1])) << 8;
        return v / full;
    };
    return s;
}

// The image of a FITS file by the published layout: 80-character cards to END in blocks of
// 2880 bytes, big-endian data with BZERO; the first stored row is the bottom row unless
// ROWORDER says TOP-DOWN; three axes are the planes red, green, blue.
Seen FitsLayout(const std::shared_ptr<std::string>& file, std::map<std::string, std::string>* keysOut)
{
    Seen s;
    const std::string& b = *file;
    std::map<std::string, std::string> keys;
    std::size_t at = 0;
    bool ended = false;
    for (; !ended && at + 80 <= b.size(); at += 80) {
        const std::string card = b.substr(at, 80);
        std::string key = card.substr(0, 8);
        key.erase(key.find_last_not_of(' ') + 1);
        if (key == "END") ended = true;
        if (card.compare(8, 2, "= ") != 0) continue;
        std::string value = card.substr(10);
        value.erase(0, value.find_first_not_of(' '));
        if (!value.empty() && value[0] == '\'') {
            value = value.substr(1, value.find('\'', 1) - 1);
            value.erase(value.find_last_not_of(' ') + 1);
        } else {
            value = value.substr(0, value.find('/'));
            value.erase(value.find_last_not_of(' ') + 1);
        }
        keys[key] = value;
    }
    if (!ended) return s;
    at = (at + 2879) / 2880 * 2880;
    auto number = [&](const char* k) { return keys.count(k) ? std::atof(keys[k].c_str()) : 0.0; };
    const int bitpix = static_cast<int>(number("BITPIX")), naxis = static_cast<int>(number("NAXIS"));
    const int w = static_cast<int>(number("NAXIS1")), h = static_cast<int>(number("NAXIS2"));
    const int planes = naxis == 3 ? static_cast<int>(number("NAXIS3")) : 1;
    const int bytes = bitpix / 8;
    if ((bitpix != 8 && bitpix != 16) || b.size() < at + static_cast<std::size_t>(w) * h * planes * bytes) return s;
    const bool topDown = keys["ROWORDER"] == "TOP-DOWN";
    const double zero = number("BZERO");
    const int depth = keys.count("BITDEPTH") && bitpix == 16 && naxis == 2 ? static_cast<int>(number("BITDEPTH"))
                      : bitpix == 16                                       ? 16
                                                                           : 8;
    const double full = (1u << depth) - 1;
    s.width = w;
    s.height = h;
    const std::string pattern = keys["COLORTYP"];
    s.mosaic = naxis == 2 && (pattern == "RGGB" || pattern == "GRBG" || pattern == "GBRG" || pattern == "BGGR");
    s.at = [file, at, w, h, planes, bytes, topDown, zero, full](int x, int y, int c) {
        const int row = topDown ? y : h - 1 - y;
        const std::size_t i =
            at + ((static_cast<std::size_t>(planes == 1 ? 0 : c) * h + row) * w + x) * static_cast<std::size_t>(bytes);
        const std::string& d = *file;
        double v = static_cast<std::uint8_t>(d[i]);
        if (bytes == 2)
            v = static_cast<std::int16_t>(static_cast<std::uint8_t>(d[i]) << 8 | static_cast<std::uint8_t>(d[i + 1])) +
                zero;
        return v / full;
    };
    if (keysOut) *keysOut = keys;
    return s;
}

// A top-down picture of 8 or 16-bit samples, grey or in the blue, green, red order of the
// video and image-file decoders.
Seen SeenMat(const cv::Mat& m)
{
    Seen s;
    if (m.empty() || (m.depth() != CV_8U && m.depth() != CV_16U) || (m.channels() != 1 && m.channels() != 3)) return s;
    auto kept = std::make_shared<cv::Mat>(m);
    s.width = m.cols;
    s.height = m.rows;
    const double full = m.depth() == CV_16U ? 65535.0 : 255.0;
    s.at = [kept, full](int x, int y, int c) {
        const int channels = kept->channels(), k = channels == 1 ? 0 : 2 - c;
        const double v = kept->depth() == CV_16U ? kept->ptr<std::uint16_t>(y)[x * channels + k]
                                                 : kept->ptr<std::uint8_t>(y)[x * channels + k];
        return v / full;
    };
    return s;
}

// A TIFF or DNG page by the published layout: scanlines in stored order, placed by the
// Orientation tag (1 top-left, 2 top-right, 3 bottom-right, 4 bottom-left; the turned ones
// are not read); RGB samples or a colour-filter mosaic (CFA, or DNG's linear raw of a grey
// sensor) of one sample a pixel, whose full scale is its WhiteLevel when it gives one.
Seen TiffLayout(const fs::path& path, std::string* what)
{
    Seen s;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return s;
    std::uint32_t w = 0, h = 0;
    std::uint16_t bps = 0, spp = 0, photometric = 0, orientation = ORIENTATION_TOPLEFT, planar = PLANARCONFIG_CONTIG;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    double full = (1u << bps) - 1.0;
    std::uint16_t whiteCount = 0;
    std::uint32_t* white = nullptr;
    if (TIFFGetField(tif, TIFFTAG_WHITELEVEL, &whiteCount, &white) && whiteCount >= 1 && white && white[0] > 0)
        full = white[0];
    constexpr std::uint16_t kLinearRaw = 34892;
    const bool mosaic = photometric == PHOTOMETRIC_CFA || photometric == kLinearRaw;
    if (what)
        *what = "photometric " + std::to_string(photometric) + ", orientation " + std::to_string(orientation) + ", " +
                std::to_string(spp) + " x " + std::to_string(bps) + " bits";
    const tmsize_t line = TIFFScanlineSize(tif);
    const bool readable = w > 0 && h > 0 && w <= 20000 && h <= 20000 && (bps == 8 || bps == 16) &&
                          planar == PLANARCONFIG_CONTIG && orientation >= 1 && orientation <= 4 &&
                          (mosaic ? spp == 1 : spp == 3) &&
                          line >= static_cast<tmsize_t>(std::size_t(w) * spp * (bps / 8));
    auto rows = std::make_shared<std::vector<std::uint8_t>>();
    if (readable) {
        rows->resize(static_cast<std::size_t>(line) * h);
        for (std::uint32_t y = 0; y < h; ++y)
            if (TIFFReadScanline(tif, rows->data() + static_cast<std::size_t>(line) * y, y, 0) < 0) {
                rows->clear();
                break;
            }
    }
    TIFFClose(tif);
    if (rows->empty()) return s;
    s.width = static_cast<int>(w);
    s.height = static_cast<int>(h);
    s.mosaic = mosaic;
    const bool bottomFirst = orientation == ORIENTATION_BOTRIGHT || orientation == ORIENTATION_BOTLEFT;
    const bool rightFirst = orientation == ORIENTATION_TOPRIGHT || orientation == ORIENTATION_BOTRIGHT;
    s.at = [rows, w, h, spp, bps, line, full, bottomFirst, rightFirst](int x, int y, int c) {
        const std::size_t row = bottomFirst ? h - 1 - y : y, col = rightFirst ? w - 1 - x : x;
        const std::size_t i = (col * spp + (spp == 1 ? 0 : c)) * (bps / 8);
        const std::uint8_t* p = rows->data() + row * static_cast<std::size_t>(line) + i;
        std::uint16_t v16 = 0;
        if (bps == 16) std::memcpy(&v16, p, 2); // the reader gives host order
        return (bps == 16 ? v16 : *p) / full;
    };
    return s;
}

// A PNG by its layout (rows top-down) through the project's image decoder.
Seen PngLayout(const std::shared_ptr<std::string>& file)
{
    const win::OpenCvFiles* files = win::OpenCvFilesModule();
    if (!files) return {};
    const cv::Mat bytes(1, static_cast<int>(file->size()), CV_8U, file->data());
    return SeenMat(files->decode(bytes, cv::IMREAD_UNCHANGED, nullptr));
}

// The first frame of an AVI or MP4 through the project's video decoder, top row first.
Seen VideoLayout(const fs::path& path)
{
    const strovid::VideoModuleTable* video = strovid::VideoModuleCalls();
    if (!video) return {};
    std::unique_ptr<cv::VideoCapture> reader(video->openReader(path.string(), cv::CAP_FFMPEG));
    cv::Mat picture;
    if (!reader || !reader->read(picture)) return {};
    return SeenMat(picture.clone());
}

} // namespace markroads

// The ways a frame of the camera reaches a file.
enum class Way {
    Record,      // Record: SER or AVI as the record page names them (astronomy)
    RecordMp4,   // Record through the record wizard, MP4 (microscope)
    Capture,     // Capture Image (the side bar's Snap), the still saved in the format named
    AutoCapture, // Start Auto Capture, one frame (astronomy)
    TimeLapse,   // Start Time-Lapse, one frame (microscope)
    LiveStack,   // Live Stack (average, planet), its picture captured and saved
};

struct RoadCase {
    const char* name;
    Way way;
    int format;
    const wchar_t* ext;
};

class MarkRoads : public AloneRoad<LiveRoad> {
protected:
    MarkRoads() : AloneRoad<LiveRoad>("mark") {}
    // Started in astronomy mode, whose camera pane has the live stack group.
    bool Astronomy() const override { return true; }
    void SetUp() override
    {
        AloneRoad<LiveRoad>::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        folder = fs::temp_directory_path() / ("mark-roads-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        AstronomyMode = true;
        run->app->Profile().WriteProfileString(L"Record", L"Path", folder.wstring().c_str());
        services.emplace();
        // After start-up, which put the program's modal loop in place.
        captureDialogs = std::make_unique<strovid::test::AnsweredDialogs>();
        frame = OpenCamera();
    }
    void TearDown() override
    {
        if (!alone) return;
        AstronomyMode = false;
        captureDialogs.reset();
        services.reset();
        AloneRoad<LiveRoad>::TearDown();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    CScopeView* OpenedView(const fs::path& path)
    {
        auto* f = dynamic_cast<CScopeFrame*>(run->app->OpenFile(path.wstring()));
        return f ? f->View() : nullptr;
    }
    // The picture a session shows, as the view draws it.
    PackedDib SessionPicture(HSTROVID session)
    {
        const int w = LiveFrameWidth(), h = LiveFrameHeight();
        PackedDib dib = DibAllocate(w, h, 24);
        if (!dib) return nullptr;
        const std::size_t size = 40 + DibRowStride(dib) * static_cast<std::size_t>(h);
        if (!strovid_grabber(session, dib, size, STROVID_FORMAT_RGB24, 0, 0, 0, 0, 0)) {
            std::free(dib);
            return nullptr;
        }
        return dib;
    }
    // A folder of its own for one road.
    fs::path RoadFolder(int n)
    {
        const fs::path road = folder / ("road" + std::to_string(n));
        fs::create_directories(road);
        return road;
    }
    // The one file of an extension below a folder (the naming may add subfolders).
    static fs::path StoredFile(const fs::path& where, const wchar_t* ext)
    {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(where, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().extension() == L"." + std::wstring(ext)) return it->path();
        return {};
    }
    // Runs a command of the camera window as its menu does.
    void CameraCommand(int id)
    {
        wxCommandEvent command(wxEVT_MENU, id);
        command.SetEventObject(frame);
        frame->ProcessWindowEvent(command);
        wxTheApp->ProcessPendingEvents();
    }
    // A few frames a recording: enough to stack, few enough to stack full frames quickly.
    static constexpr int kRecordedFrames = 3;
    // Record, ended by its frame limit. Astronomy mode names the file by the record page
    // (SER or AVI); microscope mode asks the record wizard, which is answered for an MP4.
    fs::path Record(const fs::path& where, const wchar_t* ext, bool wizard)
    {
        if (wizard) {
            captureDialogs->Answer([where](wxDialog& dlg) {
                SetDlgItemText(&dlg, STROVID_IDC_FOLDER, where.string());
                SetDlgItemText(&dlg, STROVID_IDC_NAME, "mark");
                static_cast<wxChoice*>(GetDlgItem(&dlg, STROVID_IDC_CONTAINER))->SetStringSelection("MP4");
                static_cast<wxChoice*>(GetDlgItem(&dlg, STROVID_IDC_CODEC))->SetStringSelection("mp4v");
                SetDlgItemInt(&dlg, STROVID_IDC_FRAMELIMIT, kRecordedFrames);
                return static_cast<int>(wxID_OK);
            });
        } else {
            ScopeSettings& s = run->app->Settings();
            s.RecordTitle = L"mark";
            s.RecordFormat = 4;
            s.RecordExt = std::wstring(ext) == L"avi" ? 1 : 0;
            s.RecordSubdir = 0;
            s.bLimitFrame = true;
            s.LimitFrame = kRecordedFrames;
            run->app->RecordNaming().folder = where.wstring();
        }
        HSTROVID session = frame->SessionHandle();
        CameraCommand(cmd::StartRecord);
        EXPECT_TRUE(strovid_fcapturing(session) || strovid_dwframecount(session) > 0);
        EXPECT_TRUE(ui::test::PumpUntil([&] { return !strovid_fcapturing(session); }, 30000))
            << strovid_dwframecount(session) << " frames of " << kRecordedFrames;
        captureDialogs->Answer(nullptr);
        return StoredFile(where, ext);
    }
    // Capture Image; a raw still goes to the FITS dialog in astronomy mode and to the Save As
    // dialog in microscope mode, each pointed at the folder; a 24-bit still opens a window of
    // its own, which is saved by the automatic naming in the format named (Quick Save's road).
    fs::path Capture(const fs::path& where, const wchar_t* ext)
    {
        const fs::path named = where / (std::wstring(L"mark.") + ext);
        ViewHosts.FitsSaveDialog = [named](wxWindow*, const SaveDialogRequest&, std::wstring& out, int options[2]) {
            out = named.wstring();
            options[0] = 0;
            options[1] = 0;
            return true;
        };
        ViewHosts.SaveDialog = [named](wxWindow*, const SaveDialogRequest&, std::wstring& out, ImageInfo& meta) {
            out = named.wstring();
            meta.format = Graviel_GetExtFmt(out.c_str());
            return meta.format > 0;
        };
        const std::size_t before = OpenStillViews().size();
        CameraCommand(cmd::CaptureImage);
        ViewHosts.FitsSaveDialog = nullptr;
        ViewHosts.SaveDialog = nullptr;
        if (fs::exists(named)) return named;
        if (OpenStillViews().size() != before + 1) {
            ADD_FAILURE() << "Capture Image stored nothing and opened " << OpenStillViews().size() - before
                          << " windows";
            return {};
        }
        const fs::path saved = SaveStillWindow(where, ext);
        CloseStillsSince(before);
        return saved;
    }
    // The newest still window saved by the automatic naming in the format named.
    fs::path SaveStillWindow(const fs::path& where, const wchar_t* ext)
    {
        CScopeView* shot = OpenStillViews().back();
        EXPECT_EQ(markroads::MarkFault(markroads::SeenPicture(shot->Document().Image()), colour), "")
            << "in the still's window";
        run->app->Settings().TitleExtExt = ext;
        PackedDib picture = shot->Document().Image();
        if (!SaveToAutoPath(picture, picture->biWidth, picture->biHeight, &shot->Document().Info(), where.wstring(),
                            1)) {
            ADD_FAILURE() << "the automatic save failed";
            return {};
        }
        return StoredFile(where, ext);
    }
    // Start Auto Capture (astronomy) or Start Time-Lapse (microscope) for one frame into the
    // folder, the extension named for 24-bit frames.
    fs::path Series(const fs::path& where, const wchar_t* ext)
    {
        AutoCaptureSettings settings;
        settings.folder = where.wstring();
        settings.everyFrame = true;
        settings.limited = true;
        settings.limit = 1;
        ViewHosts.GetCaptureNamingSettings = [settings](AutoCaptureSettings& out) {
            out = settings;
            return true;
        };
        ViewHosts.AutoDialog = [settings](wxWindow*, bool, int, AutoCaptureSettings& out) {
            out = settings;
            return true;
        };
        run->app->Settings().TitleExtExt = ext;
        std::vector<std::string> said;
        const ui::MessageBoxHandler before = ui::SetMessageBoxHandler([&](const ui::MessageBoxRequest& r) {
            said.push_back(wxString(r.text).ToStdString());
            return IDYES;
        });
        fs::path path;
        const auto stored = [&] {
            for (const wchar_t* kind : {ext, L"fit", L"dng"})
                if (path = StoredFile(where, kind); !path.empty()) return true;
            return false;
        };
        CameraCommand(cmd::StartAutoCapture);
        const bool started = frame->Series().AutoCaptureRunning() || stored();
        // A series whose grab is refused stops without a word (started here means it still
        // ran, or stored its frame, when the command returned).
        EXPECT_TRUE(ui::test::PumpUntil([&] { return !frame->Series().AutoCaptureRunning() && stored(); }, 15000))
            << (started ? "started" : "not started") << ", running " << frame->Series().AutoCaptureRunning()
            << ", grab format " << frame->GrabFormat() << ", messages " << said.size()
            << (said.empty() ? "" : ": " + said.front());
        ui::SetMessageBoxHandler(before);
        ViewHosts.GetCaptureNamingSettings = nullptr;
        ViewHosts.AutoDialog = nullptr;
        return path;
    }
    // Live stacking (average, planet) of a few frames; Capture Image opens the stack in a
    // window, saved in the format named.
    fs::path LiveStack(const fs::path& where, const wchar_t* ext)
    {
        auto* group = dynamic_cast<CCameraLiveStackDlg*>(main->CameraPane()->FindWindow(1550));
        if (!group) {
            ADD_FAILURE() << "no live stack group";
            return {};
        }
        group->RefreshFromDevice();
        CheckDlgButton(group, IDC_LS_AVERAGE, BST_CHECKED);
        CheckDlgButton(group, IDC_LS_PLANET, BST_CHECKED);
        CheckDlgButton(group, IDC_LS_ALIGN, BST_CHECKED);
        auto* box = static_cast<wxCheckBox*>(group->FindWindow(IDC_LS_ENABLE));
        const auto click = [&] {
            box->SetValue(!box->GetValue());
            wxCommandEvent e(wxEVT_CHECKBOX, IDC_LS_ENABLE);
            group->ProcessWindowEvent(e);
        };
        click();
        EXPECT_TRUE(ui::test::PumpUntil([&] { return group->OutputCount() >= 4; }, 120000)) << group->OutputCount();
        {
            PackedDib shown = SessionPicture(frame->SessionHandle());
            EXPECT_EQ(markroads::MarkFault(markroads::SeenPicture(shown), colour), "") << "the stack as shown";
            std::free(shown);
        }
        const std::size_t before = OpenStillViews().size();
        CameraCommand(cmd::CaptureImage);
        fs::path saved;
        if (OpenStillViews().size() == before + 1)
            saved = SaveStillWindow(where, ext);
        else
            ADD_FAILURE() << "Capture Image of the stack opened " << OpenStillViews().size() - before << " windows";
        CloseStillsSince(before);
        click();
        return saved;
    }
    // The file read by its layout and by the program: both show the mark upright. Videos are
    // played by the program after the camera is closed (it plays one only without a camera).
    void ExpectUpright(const std::string& road, const fs::path& path)
    {
        SCOPED_TRACE(road + ": " + path.string());
        ASSERT_FALSE(path.empty()) << "nothing stored";
        auto bytes = std::make_shared<std::string>(markroads::FileBytes(path));
        const std::wstring ext = path.extension().wstring();
        int colourId = -1;
        std::map<std::string, std::string> keys;
        std::string tiff;
        const markroads::Seen layout = ext == L".ser"                     ? markroads::SerLayout(bytes, &colourId)
                                       : ext == L".fit"                   ? markroads::FitsLayout(bytes, &keys)
                                       : ext == L".tif" || ext == L".dng" ? markroads::TiffLayout(path, &tiff)
                                       : ext == L".png"                   ? markroads::PngLayout(bytes)
                                                                          : markroads::VideoLayout(path);
        EXPECT_EQ(markroads::MarkFault(layout, colour), "")
            << "by the layout (SER colour id " << colourId << ", FITS COLORTYP " << keys["COLORTYP"] << ", ROWORDER "
            << keys["ROWORDER"] << ", TIFF " << tiff << ")";
        if (ext == L".avi" || ext == L".mp4") {
            videos.push_back({road, path});
            return;
        }
        CScopeView* view = OpenedView(path);
        ASSERT_NE(view, nullptr);
        ASSERT_NE(view->Document().Image(), nullptr);
        EXPECT_EQ(markroads::MarkFault(markroads::SeenPicture(view->Document().Image()), colour), "")
            << "in the program";
        view->Document().SetModified(false);
        view->Frame()->Destroy();
        wxTheApp->ProcessIdle();
    }
    // Image Stacking of a recording: the program's decoder reads it and the stack opens in a
    // window, upright.
    void ExpectStackedUpright(const std::string& road, const fs::path& path)
    {
        SCOPED_TRACE("image stack of " + road + ": " + path.string());
        void* library = dlopen(QUENNET_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        const NetCameraEntryPoints saved = NetCameraEntries;
        for (int i = 0; i < NetCameraEntryCount; ++i)
            NetCameraEntries.entries[i] = dlsym(library, NetCameraEntryNames[i]);
        const std::size_t before = OpenStillViews().size();
        const std::wstring video = path.wstring();
        main->OnImageStacking(&video);
        NetCameraEntries = saved;
        ASSERT_EQ(OpenStillViews().size(), before + 1) << "no stack";
        EXPECT_EQ(markroads::MarkFault(markroads::SeenPicture(OpenStillViews().back()->Document().Image()), colour), "")
            << "the stack's window";
        OpenStillViews().back()->Document().SetModified(false);
        CloseStillsSince(before);
    }
    // A recording played in the program: its first picture upright.
    void ExpectPlayedUpright(const std::string& road, const fs::path& path)
    {
        SCOPED_TRACE("played " + road + ": " + path.string());
        ui::Post(main, OpenVideoRequest{path.wstring(), false});
        ASSERT_TRUE(ui::test::PumpUntil(
            [&] {
                return CameraFrame() && CameraFrame()->SessionHandle() && CameraFrame()->View()->LiveFramesSeen() > 0;
            },
            10000));
        CScopeFrame* playback = CameraFrame();
        strovid_set_state(playback->SessionHandle(), STROVID_STATE_PAUSED);
        PackedDib shown = SessionPicture(playback->SessionHandle());
        EXPECT_EQ(markroads::MarkFault(markroads::SeenPicture(shown), colour), "") << "in the program";
        std::free(shown);
        playback->Destroy();
        wxTheApp->ProcessIdle();
        EXPECT_TRUE(ui::test::PumpUntil([&] { return CameraFrame() == nullptr; }, 5000));
    }

    // The ways to store frames, each in the formats the user can pick there.
    static constexpr int rgb = STROVID_FORMAT_RGB24, raw = STROVID_FORMAT_RAW;
    static constexpr RoadCase kRoads[] = {
        {"SER", Way::Record, rgb, L"ser"},
        {"SER", Way::Record, raw, L"ser"},
        {"AVI", Way::Record, rgb, L"avi"},
        {"AVI", Way::Record, raw, L"avi"},
        {"MP4", Way::RecordMp4, rgb, L"mp4"},
        {"MP4", Way::RecordMp4, raw, L"mp4"},
        {"FITS capture", Way::Capture, rgb, L"fit"},
        {"FITS capture", Way::Capture, raw, L"fit"},
        {"TIFF snap", Way::Capture, rgb, L"tif"},
        {"PNG snap", Way::Capture, rgb, L"png"},
        {"DNG snap (microscope)", Way::Capture, raw, L"dng"},
        {"auto capture PNG", Way::AutoCapture, rgb, L"png"},
        {"auto capture FITS", Way::AutoCapture, rgb, L"fit"},
        {"auto capture", Way::AutoCapture, raw, L"fit"},
        {"time-lapse TIFF", Way::TimeLapse, rgb, L"tif"},
        {"time-lapse", Way::TimeLapse, raw, L"dng"},
        {"live stack TIFF", Way::LiveStack, rgb, L"tif"},
        {"live stack TIFF", Way::LiveStack, raw, L"tif"},
    };
    static bool Recording(const RoadCase& r) { return r.way == Way::Record || r.way == Way::RecordMp4; }

    // One road: the format chosen in the side bar, the file stored in a folder of its own.
    fs::path Store(const RoadCase& r, int n)
    {
        ChooseCaptureFormat(r.format);
        // The camera settles in the new format: a few more frames, the grab still possible.
        const int seen = frame->View()->LiveFramesSeen();
        EXPECT_TRUE(ui::test::PumpUntil(
            [&] {
                return frame->View()->LiveFramesSeen() >= seen + 3 &&
                       strovid_can_grabber(frame->SessionHandle(), r.format) != 0;
            },
            15000));
        const fs::path where = RoadFolder(n);
        // The microscope's roads: the record wizard, Time-Lapse and a raw still's Save As.
        AstronomyMode = !(r.way == Way::RecordMp4 || r.way == Way::TimeLapse ||
                          (r.way == Way::Capture && std::wstring(r.ext) == L"dng"));
        fs::path path;
        switch (r.way) {
        case Way::Record:
        case Way::RecordMp4:
            path = Record(where, r.ext, r.way == Way::RecordMp4);
            break;
        case Way::Capture:
            path = Capture(where, r.ext);
            break;
        case Way::AutoCapture:
        case Way::TimeLapse:
            path = Series(where, r.ext);
            break;
        case Way::LiveStack:
            path = LiveStack(where, r.ext);
            break;
        }
        AstronomyMode = true;
        return path;
    }
    std::string RoadName(const std::string& camera, const RoadCase& r) const
    {
        return camera + " " + r.name + (r.format == raw ? " RAW" : " RGB24");
    }
    void ExpectLiveUpright(const std::string& camera)
    {
        PackedDib live = SessionPicture(frame->SessionHandle());
        ASSERT_NE(live, nullptr);
        EXPECT_EQ(markroads::MarkFault(markroads::SeenPicture(live), colour), "") << camera << " live view";
        std::free(live);
    }

    // The live view, then each road in each format the user can pick, in one run of the
    // camera; then every recording played in the program.
    void EveryRoad(const std::string& camera, bool inColour)
    {
        colour = inColour;
        ASSERT_NE(frame, nullptr);
        ASSERT_NE(DeBayerV2Export, nullptr);
        ExpectLiveUpright(camera);
        int n = 0;
        for (const RoadCase& r : kRoads) {
            const std::string road = RoadName(camera, r);
            SCOPED_TRACE(road);
            const fs::path path = Store(r, ++n);
            ExpectUpright(road, path);
            std::printf("%s: %s, %.1f s\n", road.c_str(), path.filename().string().c_str(), Seconds());
            std::fflush(stdout);
        }
        frame->Destroy();
        wxTheApp->ProcessIdle();
        ASSERT_TRUE(ui::test::PumpUntil([&] { return CameraFrame() == nullptr; }, 5000));
        frame = nullptr;
        for (const auto& [road, path] : videos) ExpectPlayedUpright(road, path);
        std::printf("played: %.1f s\n", Seconds());
    }

    // Image Stacking of each recording road in each format. Stacking registers whole frames,
    // so the camera runs at its smallest resolution here, as a user stacking quickly would
    // set it.
    void EveryStack(const std::string& camera, bool inColour)
    {
        colour = inColour;
        ASSERT_NE(frame, nullptr);
        ASSERT_NE(DeBayerV2Export, nullptr);
        // The resolution list of the side bar's capture group.
        int id = 0;
        wxControlWithItems* sizes = CaptureGroupList(IDC_PREVIEW_LIVE, IDC_TRG_RESOLUTION, id);
        ASSERT_NE(sizes, nullptr);
        ASSERT_GT(sizes->GetCount(), 0u);
        // A camera of one resolution keeps it.
        if (sizes->GetCount() > 1) {
            const int full = LiveFrameWidth();
            PickListItem(sizes, id, static_cast<int>(sizes->GetCount()) - 1);
            const int seen = frame->View()->LiveFramesSeen();
            ASSERT_TRUE(ui::test::PumpUntil(
                [&] { return LiveFrameWidth() < full && frame->View()->LiveFramesSeen() >= seen + 3; }, 30000));
        }
        std::printf("%d x %d\n", LiveFrameWidth(), LiveFrameHeight());
        ExpectLiveUpright(camera);
        int n = 0;
        for (const RoadCase& r : kRoads) {
            if (!Recording(r)) continue;
            const std::string road = RoadName(camera, r);
            SCOPED_TRACE(road);
            const fs::path path = Store(r, ++n);
            ASSERT_FALSE(path.empty()) << "nothing recorded";
            ExpectStackedUpright(road, path);
            std::printf("image stack of %s: %.1f s\n", road.c_str(), Seconds());
            std::fflush(stdout);
        }
    }
    double Seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); }
    const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

    fs::path folder;
    CScopeFrame* frame = nullptr;
    std::optional<CaptureRoadServices> services;
    std::unique_ptr<strovid::test::AnsweredDialogs> captureDialogs;
    std::vector<std::pair<std::string, fs::path>> videos;
    // The camera sees colour (a mono camera's pictures are grey).
    bool colour = true;
};

class MarkRoadsColour : public MarkRoads {
protected:
    const char* SimulatedCameras() const override { return "1146"; }
};

class MarkRoadsMono : public MarkRoads {
protected:
    const char* SimulatedCameras() const override { return "1071"; }
};

class MarkStacksColour : public MarkRoads {
protected:
    const char* SimulatedCameras() const override { return "1146"; }
};

class MarkStacksMono : public MarkRoads {
protected:
    const char* SimulatedCameras() const override { return "1071"; }
};

TEST_F(MarkRoadsColour, EveryRoadStoresTheMarkUpright) { EveryRoad("1146", true); }
TEST_F(MarkRoadsMono, EveryRoadStoresTheMarkUpright) { EveryRoad("1071", false); }
TEST_F(MarkStacksColour, EveryRecordingStacksUpright) { EveryStack("1146", true); }
TEST_F(MarkStacksMono, EveryRecordingStacksUpright) { EveryStack("1071", false); }

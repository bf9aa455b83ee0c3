// Which way up a stored picture is, settled on the simulated camera's mark scene (a letter F:
// white stem, red top bar, blue middle bar): the live view shows it upright, and every road
// that stores frames stores it upright by its format's row order. Each file is read back twice:
// by its published layout, without the program, and by the program itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>

#include "LiveRoadFixture.h"
#include "TestPaths.h"
#include "dialogs/RawFrames.h"
#include "shell/ScopeApp.h"
#include "strovid/Strovid.h"
#include "ui/MessageBox.h"
#include "usbdev/SimScene.h"
#include "view/LiveSeries.h"
#include "view/ScopeFrame.h"
#include "view/ViewFile.h"
#include "view/ViewHosts.h"
#include "win/BayerNames.h"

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

// The picture of a PackedDib of 24 or 27..48 bits.
Seen SeenPicture(ConstPackedDib dib)
{
    Seen s;
    if (!dib) return s;
    s.width = dib->biWidth;
    s.height = dib->biHeight;
    const int bits = dib->biBitCount;
    s.at = [dib, bits](int x, int y, int c) {
        const BYTE* row = DibStoredRow(dib, DibPictureRow(dib, y));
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

} // namespace markroads

class MarkRoads : public AloneRoad<LiveRoad> {
protected:
    MarkRoads() : AloneRoad<LiveRoad>("mark") {}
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
        frame = OpenCamera();
    }
    void TearDown() override
    {
        if (!alone) return;
        AstronomyMode = false;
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
    // The live picture as the view draws it.
    PackedDib LivePicture()
    {
        HSTROVID session = frame->SessionHandle();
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
    // A recording of a few frames in the current format; its path.
    fs::path Record(const std::wstring& title)
    {
        ScopeSettings& s = run->app->Settings();
        s.RecordTitle = title;
        s.RecordFormat = 4; // SER
        s.RecordExt = 0;
        s.RecordSubdir = 0;
        HSTROVID session = frame->SessionHandle();
        frame->Series().StartStopRecording();
        EXPECT_TRUE(strovid_fcapturing(session));
        EXPECT_TRUE(ui::test::PumpUntil([&] { return strovid_dwframecount(session) >= 3; }, 15000));
        frame->Series().StartStopRecording();
        EXPECT_TRUE(ui::test::PumpUntil([&] { return !strovid_fcapturing(session); }, 5000));
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().extension() == ".ser" && e.path().stem().wstring().rfind(title, 0) == 0) return e.path();
        return {};
    }
    // A still through Camera > Capture Image, saved where the FITS dialog is pointed.
    fs::path CaptureFits(const std::wstring& name)
    {
        const fs::path path = folder / name;
        ViewHosts.FitsSaveDialog = [path](wxWindow*, const SaveDialogRequest&, std::wstring& out, int options[2]) {
            out = path.wstring();
            options[0] = 0;
            options[1] = 0;
            return true;
        };
        const std::size_t before = OpenStillViews().size();
        wxCommandEvent capture(wxEVT_MENU, 30835);
        capture.SetEventObject(frame);
        frame->ProcessWindowEvent(capture);
        wxTheApp->ProcessPendingEvents();
        if (fs::exists(path)) return path;
        // An RGB still opens in a window of its own; it is saved from there.
        if (OpenStillViews().size() != before + 1) {
            ADD_FAILURE() << "Capture Image stored nothing and opened " << OpenStillViews().size() - before
                          << " windows";
            return {};
        }
        CScopeView* shot = OpenStillViews().back();
        run->app->Settings().TitleExtExt = L"fit";
        const fs::path automatic = folder / fs::path(name).stem();
        fs::create_directories(automatic);
        PackedDib picture = shot->Document().Image();
        if (!SaveToAutoPath(picture, picture->biWidth, picture->biHeight, &shot->Document().Info(), automatic.wstring(),
                            1)) {
            ADD_FAILURE() << "the automatic save failed";
            return {};
        }
        // The capture subfolder of the astronomy naming lies below the folder given.
        for (const auto& e : fs::recursive_directory_iterator(automatic))
            if (e.path().extension() == ".fit") return e.path();
        return {};
    }
    // The file read by its layout and by the program: both show the mark upright.
    void ExpectUpright(const std::string& road, const fs::path& path, bool ser)
    {
        SCOPED_TRACE(road + ": " + path.string());
        ASSERT_FALSE(path.empty()) << "nothing stored";
        auto bytes = std::make_shared<std::string>(markroads::FileBytes(path));
        int colourId = -1;
        std::map<std::string, std::string> keys;
        const markroads::Seen layout =
            ser ? markroads::SerLayout(bytes, &colourId) : markroads::FitsLayout(bytes, &keys);
        EXPECT_EQ(markroads::MarkFault(layout, colour), "")
            << "by the layout (SER colour id " << colourId << ", FITS COLORTYP " << keys["COLORTYP"] << ", ROWORDER "
            << keys["ROWORDER"] << ")";
        CScopeView* view = OpenedView(path);
        ASSERT_NE(view, nullptr);
        ASSERT_NE(view->Document().Image(), nullptr);
        EXPECT_EQ(markroads::MarkFault(markroads::SeenPicture(view->Document().Image()), colour), "")
            << "in the program";
    }

    // The live view, then each road in each format, in one run of the camera.
    void EveryRoad(const std::string& camera, bool inColour)
    {
        colour = inColour;
        ASSERT_NE(frame, nullptr);
        ASSERT_NE(DeBayerV2Export, nullptr);
        {
            PackedDib live = LivePicture();
            ASSERT_NE(live, nullptr);
            EXPECT_EQ(markroads::MarkFault(markroads::SeenPicture(live), colour), "") << camera << " live view";
            std::free(live);
        }
        const struct {
            const char* name;
            int format;
            bool ser;
        } roads[] = {
            {"SER", STROVID_FORMAT_RGB24, true},
            {"SER", STROVID_FORMAT_RAW, true},
            {"FITS", STROVID_FORMAT_RGB24, false},
            {"FITS", STROVID_FORMAT_RAW, false},
        };
        int n = 0;
        for (const auto& r : roads) {
            const std::string road = camera + " " + r.name + (r.format == STROVID_FORMAT_RAW ? " RAW" : " RGB24");
            ChooseCaptureFormat(r.format);
            const std::wstring name = L"mark" + std::to_wstring(++n);
            const fs::path path = r.ser ? Record(name) : CaptureFits(name + L".fit");
            ExpectUpright(road, path, r.ser);
        }
    }

    fs::path folder;
    CScopeFrame* frame = nullptr;
    std::optional<CaptureRoadServices> services;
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

TEST_F(MarkRoadsColour, EveryRoadStoresTheMarkUpright) { EveryRoad("1146", true); }
TEST_F(MarkRoadsMono, EveryRoadStoresTheMarkUpright) { EveryRoad("1071", false); }

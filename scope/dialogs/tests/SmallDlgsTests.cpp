/*
 * Puts text and choices into the small dialogs and the open-file preview, then compares what they
 * return, which message they show and what they leave in the profile. SmallDlgProfile supplies the
 * settings, while SmallDlgFolder and SaveImage supply real files for the code that loads from
 * disk. Most dialog tests call Accept() directly, so a refused entry can be examined without a
 * modal loop; the others run the dialog and click a button inside it. Profile sections,
 * ProcessSaveAnswer, Decimals and DeBayerV2Export outlive a single dialog, so the tests set them
 * before use.
 */
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/choice.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>

#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

#include "DialogTestSupport.h"
#include "TestPaths.h"
#include "dialogs/CalibrationDlgs.h"
#include "dialogs/OpenDlg.h"
#include "dialogs/RawFrames.h"
#include "dialogs/SmallDlgs.h"
#include "graviel/Graviel.h"
#include "win/PackedDib.h"
#include "lingrel/Lingrel.h"
#include "measure/MeasureText.h"
#include "measure/Units.h"
#include "ui/DlgItems.h"
#include "ui/testing/GuiTest.h"
#include "view/ScopeView.h"
#include "win/Profile.h"

namespace {

namespace fs = std::filesystem;

// Passing a null entry name removes the whole section, as in MFC. Each test that creates this
// struct therefore starts with no value left by an earlier one, and reads of absent keys return
// the default they pass.
struct SmallDlgProfile {
    SmallDlgProfile()
    {
        profile.SetRegistryKey(L"Brennomar\\SmallDlgTest");
        for (const wchar_t* section : {L"Settings", L"Water"}) profile.WriteProfileString(section, nullptr, nullptr);
    }
    win::Profile profile;
};

// The process id keeps test programs that run at the same time apart. Within one process the path
// is the same for each object, so two must not be alive together: the first destructor would
// delete the files of the other.
struct SmallDlgFolder {
    SmallDlgFolder() : path(fs::temp_directory_path() / ("smalldlg-" + std::to_string(::getpid())))
    {
        fs::create_directories(path);
    }
    ~SmallDlgFolder() { fs::remove_all(path); }
    std::wstring File(const char* name) const { return (path / name).wstring(); }
    fs::path path;
};

// A w x h image of the bit count with a grey ramp, saved in the format.
std::wstring SaveImage(const SmallDlgFolder& folder, const char* name, int w, int h, int bits, int format)
{
    // Only the 8-bit image gets colour table entries; the other depths hold their colours in the
    // pixels.
    PackedDib dib = DibAllocate(w, h, bits, bits == 8 ? 256 : 0);
    if (bits == 8) {
        // The colour table begins right behind the header, biSize bytes from its start. Equal red,
        // green and blue in entry i make the index itself the grey level.
        auto* table = reinterpret_cast<RGBQUAD*>(reinterpret_cast<BYTE*>(dib) + dib->biSize);
        for (int i = 0; i < 256; ++i) table[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    }
    for (int r = 0; r < h; ++r) {
        BYTE* row = DibPixels(dib) + DibRowStride(dib) * static_cast<std::size_t>(r);
        // The loop runs over the whole stride, so padding bytes are filled too. Values wrap at
        // 256: byte 100 of row 2 gets 302 - 256 = 46.
        for (std::size_t i = 0; i < DibRowStride(dib); ++i) row[i] = static_cast<BYTE>(i * 3 + r);
    }
    ImageInfo info{};
    info.format = format;
    const std::wstring path = folder.File(name);
    // EXPECT is needed here because the ASSERT macros return without a value and do not compile in
    // a function that returns a string.
    EXPECT_NE(Graviel_Save(path.c_str(), dib, &info), 0) << name;
    std::free(dib);
    return path;
}

TEST(PromptSaveDlg, EachButtonStoresItsAnswerAndClosesWithOk)
{
    // The order of this array is part of the check: the answer expected for a button is its
    // position plus one, from Yes = 1 to BatchSave = 6.
    const int ids[] = {CPromptSaveDlg::Yes,      CPromptSaveDlg::No,      CPromptSaveDlg::CancelAll,
                       CPromptSaveDlg::YesToAll, CPromptSaveDlg::NoToAll, CPromptSaveDlg::BatchSave};
    for (int i = 0; i < 6; ++i) {
        // No button stores 0, so a click that stores nothing cannot pass on the answer of the
        // previous round.
        ProcessSaveAnswer = 0;
        CPromptSaveDlg dialog(nullptr);
        const int result = dialogtest::RunDialog(dialog, [&] { dialogtest::Click(&dialog, ids[i]); });
        EXPECT_EQ(result, wxID_OK) << ids[i];
        EXPECT_EQ(ProcessSaveAnswer, i + 1) << ids[i];
    }
    ProcessSaveAnswer = 0;
}

// Two named magnifications are set up and the remaining entries stay zeroed, with empty names.
// Resolutions are in pixels per metre, so 5e6 means 5 pixels per micrometre. Decimals is a global
// that decides how the dialog formats its value.
class ResDlg : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::memset(static_cast<void*>(table.get()), 0, sizeof *table);
        WideToU16(L"10X", table->entries[0].name, 32);
        table->entries[0].resolution = 123456.0;
        WideToU16(L"40X", table->entries[1].name, 32);
        table->entries[1].resolution = 5e6;
        Decimals = 2;
    }
    SmallDlgProfile p;
    std::unique_ptr<MagnificationRecords> table = std::make_unique<MagnificationRecords>();
};

TEST_F(ResDlg, RangeRulesAndTheNegativeMend)
{
    ui::test::ScopedMessageBoxAnswer box(IDOK);
    p.profile.WriteProfileInt(L"Settings", L"ResDlgCombo", 0); // metre, factor 1
    // With the metre selected, the typed number is the stored one. 1e-40 and 4e38 lie outside the
    // normal range of a float, about 1.18e-38 to 3.4e38, and are refused. 1e-310 is below even the
    // smallest normal double and is taken as 0, which is allowed. The -1 in refused rows is a
    // filler that is not compared.
    const struct {
        const char* typed;
        const char* message; // null: accepted
        double stored;
    } cases[] = {{"0", nullptr, 0},
                 {"-5", "ids_outofrange", -1},
                 {"1e-40", "ids_outofrange", -1},
                 {"12abc", "ids_inputv", -1},
                 {"", "ids_inputv", -1},
                 {"1e-310", nullptr, 0},
                 {"4e38", "ids_outofrange", -1},
                 {" 2500 ", nullptr, 2500}};
    for (const auto& c : cases) {
        // A new dialog starts at 777 for each case, a value no case types, so finding it
        // afterwards shows that a refused entry left the resolution alone.
        CResDlg dialog(nullptr, p.profile, 777.0, table.get());
        SetDlgItemText(&dialog, CResDlg::Value, c.typed);
        const int before = box.Count();
        EXPECT_EQ(dialog.Accept(), c.message == nullptr) << c.typed;
        if (c.message) {
            // ASSERT stops the test here, because without a new message Last() would not belong to
            // this case.
            ASSERT_EQ(box.Count(), before + 1) << c.typed;
            EXPECT_EQ(box.Last().text, wxString(lingrel_string(c.message))) << c.typed;
            EXPECT_TRUE(box.Last().flags & MB_ICONERROR);
            EXPECT_DOUBLE_EQ(dialog.Resolution(), 777.0) << c.typed;
        } else {
            EXPECT_EQ(box.Count(), before) << c.typed;
            EXPECT_DOUBLE_EQ(dialog.Resolution(), c.stored) << c.typed;
        }
    }
}

TEST_F(ResDlg, UnitsMagnificationsAndTheStoredUnit)
{
    p.profile.WriteProfileInt(L"Settings", L"ResDlgCombo", 99);
    CResDlg dialog(nullptr, p.profile, 2e6, table.get());
    auto* units = dynamic_cast<wxChoice*>(GetDlgItem(&dialog, CResDlg::Units));
    auto* magnifications = dynamic_cast<wxChoice*>(GetDlgItem(&dialog, CResDlg::Magnifications));
    ASSERT_TRUE(units && magnifications);
    EXPECT_EQ(units->GetCount(), static_cast<unsigned>(UsedUnitCount() - 1)) << "every length unit, no pixel";
    EXPECT_EQ(units->GetSelection(), static_cast<int>(units->GetCount()) - 1) << "99: the last unit";
    // Row 0 is the custom entry, so table entry i appears in row i + 1: 40X is entries[1] and row
    // 2.
    EXPECT_EQ(magnifications->GetCount(), 3u);
    EXPECT_EQ(magnifications->GetString(0), wxString(lingrel_string("ids_colorcustom")));
    EXPECT_EQ(magnifications->GetString(2), "40X");
    EXPECT_FALSE(GetDlgItem(&dialog, wxID_OK)->IsEnabled());
    // Micrometres: 2e6 px/m shows as 2 px/µm with the measurement decimals.
    dialogtest::Choose(&dialog, CResDlg::Units, 3);
    // 2e6 pixels per metre times 1e-6 metres per micrometre is 2, printed with Decimals = 2.
    EXPECT_EQ(GetDlgItemText(&dialog, CResDlg::Value), "2.00");
    EXPECT_TRUE(GetDlgItem(&dialog, wxID_OK)->IsEnabled());
    // A magnification from the table dictates the value, 5e6 * 1e-6 = 5, so the edit field is
    // locked until row 0 is chosen again.
    dialogtest::Choose(&dialog, CResDlg::Magnifications, 2);
    EXPECT_EQ(GetDlgItemText(&dialog, CResDlg::Value), "5.00");
    EXPECT_FALSE(GetDlgItem(&dialog, CResDlg::Value)->IsEnabled());
    ASSERT_TRUE(dialog.Accept());
    EXPECT_DOUBLE_EQ(dialog.Resolution(), 5e6);
    // Accept() stores the index of the chosen unit, replacing the 99 written at the start. The
    // default of -1 could not be mistaken for it.
    EXPECT_EQ(p.profile.GetProfileInt(L"Settings", L"ResDlgCombo", -1), 3u);
    dialogtest::Choose(&dialog, CResDlg::Magnifications, 0);
    EXPECT_TRUE(GetDlgItem(&dialog, CResDlg::Value)->IsEnabled());
}

TEST(DpiDlg, UnsignedNumbersOnly)
{
    ui::test::ScopedMessageBoxAnswer box(IDOK);
    // 3000000000 would fit an unsigned 32-bit number but exceeds the largest int, 2147483647, and
    // is refused. Zero passes. A refused entry leaves the initial 72 in place.
    const struct {
        const char* typed;
        bool accepted;
        int dpi;
    } cases[] = {{"", false, 72}, {"-5", false, 72}, {"3000000000", false, 72}, {"300", true, 300}, {"0", true, 0}};
    for (const auto& c : cases) {
        CDpiDlg dialog(nullptr, 72);
        EXPECT_EQ(GetDlgItemText(&dialog, CDpiDlg::Value), "72");
        SetDlgItemText(&dialog, CDpiDlg::Value, c.typed);
        const int before = box.Count();
        EXPECT_EQ(dialog.Accept(), c.accepted) << c.typed;
        EXPECT_EQ(dialog.Dpi(), c.dpi) << c.typed;
        if (!c.accepted) {
            ASSERT_EQ(box.Count(), before + 1) << c.typed;
            EXPECT_EQ(box.Last().text, wxString(lingrel_string("ids_integerinvalid")));
            EXPECT_TRUE(box.Last().flags & MB_ICONINFORMATION);
        }
    }
}

TEST(WatermarkDlg, ChecksAndTheStoredTransparency)
{
    SmallDlgProfile p;
    SmallDlgFolder folder;
    ui::test::ScopedMessageBoxAnswer box(IDOK);
    const std::wstring grey = SaveImage(folder, "grey.bmp", 16, 8, 8, GRAVIEL_BMP);
    const std::wstring colour = SaveImage(folder, "colour.bmp", 16, 8, 24, GRAVIEL_BMP);
    const std::wstring missing = folder.File("missing.bmp");
    // The first two rows leave the path empty so that only the transparency, one step outside 0 to
    // 100, can cause the refusal. The next two have a valid transparency and fail on the image:
    // one is 8-bit, one does not exist. A path of blanks counts as no image and is accepted.
    const struct {
        std::wstring path;
        const char* transparency;
        wxString message; // empty: accepted
    } cases[] = {
        {L"", "101", lingrel_string("ids_watermarkdlgtrans")},
        {L"", "-1", lingrel_string("ids_watermarkdlgtrans")},
        {grey, "30", lingrel_string("ids_watermarkdlg24bit")},
        {missing, "30", wxString::Format("%s: %s", lingrel_string("ids_erropenfile"), wxString(missing))},
        {colour, "40", wxString()},
        {L"  ", "30", wxString()},
    };
    int stored = 40;
    for (const auto& c : cases) {
        CWatermarkDlg dialog(nullptr, p.profile, nullptr, 50);
        SetDlgItemText(&dialog, CWatermarkDlg::PathEdit, wxString(c.path));
        SetDlgItemText(&dialog, CWatermarkDlg::TransparencyEdit, c.transparency);
        const int before = box.Count();
        // The key must match the dialog's spelling letter for letter. Until the first accepted
        // case nothing is stored, so the refused cases before it compare 999 with 999.
        const unsigned old = p.profile.GetProfileInt(L"Water", L"Transparnet", 999);
        EXPECT_EQ(dialog.Accept(), c.message.empty()) << c.transparency;
        if (c.message.empty()) {
            EXPECT_EQ(box.Count(), before);
            stored = std::atoi(c.transparency);
            EXPECT_EQ(p.profile.GetProfileInt(L"Water", L"Transparnet", 999), static_cast<unsigned>(stored));
        } else {
            ASSERT_EQ(box.Count(), before + 1);
            EXPECT_EQ(box.Last().text, c.message);
            EXPECT_EQ(p.profile.GetProfileInt(L"Water", L"Transparnet", 999), old) << "written only on OK";
        }
    }
    // Shows that the accepted cases really ran, as the last of them leaves 30 in place of 40.
    EXPECT_EQ(stored, 30);
}

TEST(OpenurlDlg, TheAddressIsTrimmed)
{
    COpenurlDlg dialog(nullptr);
    SetDlgItemText(&dialog, COpenurlDlg::AddressEdit, "  rtsp://host/stream \t");
    EXPECT_EQ(dialogtest::RunDialog(dialog, [&] { dialogtest::Click(&dialog, wxID_OK); }), wxID_OK);
    EXPECT_EQ(dialog.Address(), L"rtsp://host/stream");
}

TEST(OpenPreview, LoadersByModeDeepImagesAndFailures)
{
    SmallDlgProfile p;
    SmallDlgFolder folder;
    const std::wstring deep = SaveImage(folder, "deep.tif", 40, 30, 48, GRAVIEL_TIFF);
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the panel opens the file.
    std::ofstream(folder.path / "broken.png") << "no image";
    wxFrame frame(nullptr, wxID_ANY, "open");
    COpenPanel panel(&frame, p.profile, false);
    CBitmapPreview* preview = panel.PreviewWindow();
    panel.FileNameChanged(deep);
    ASSERT_NE(preview->Image(), nullptr);
    EXPECT_EQ(preview->Image()->biBitCount, 24) << "a 48-bit TIFF previews as its 24-bit copy";
    EXPECT_TRUE(preview->OwnedByHeap());
    EXPECT_EQ(GetDlgItemText(&panel, COpenPanel::WidthText), "40");
    EXPECT_EQ(GetDlgItemText(&panel, COpenPanel::HeightText), "30");
    EXPECT_EQ(GetDlgItemText(&panel, COpenPanel::CurrentFile), wxString(deep));
    // An unreadable file: no image, empty texts.
    panel.FileNameChanged(folder.File("broken.png"));
    EXPECT_EQ(preview->Image(), nullptr);
    for (int id : {COpenPanel::WidthText, COpenPanel::HeightText, COpenPanel::CurrentFile})
        EXPECT_TRUE(GetDlgItemText(&panel, id).empty());
    // Preview off clears at once and is remembered; on again previews the selection.
    panel.FileNameChanged(deep);
    panel.PreviewToggled();
    EXPECT_EQ(preview->Image(), nullptr);
    // The default 9 tells a stored 0 apart from a missing value.
    EXPECT_EQ(p.profile.GetProfileInt(L"Settings", L"Preview", 9), 0u);
    {
        // A second panel on the same profile can know the setting only by reading it back.
        COpenPanel next(&frame, p.profile, false);
        EXPECT_FALSE(next.PreviewOn());
        EXPECT_EQ(IsDlgButtonChecked(&next, COpenPanel::PreviewBox), static_cast<UINT>(BST_UNCHECKED));
    }
    panel.PreviewToggled();
    EXPECT_NE(preview->Image(), nullptr);
    panel.FolderChanged();
    EXPECT_EQ(preview->Image(), nullptr);
}

TEST(OpenPreview, SerByModeAndFitGeometry)
{
    SmallDlgFolder folder;
    // A one-frame mono SER named in capitals: astronomy mode reads it with the SER reader;
    // microscope mode hands it to the image library, which knows no SER.
    std::vector<std::uint8_t> ser(178, 0);
    // The SER header is 178 bytes: a 14-byte signature, a 4-byte id left at zero, then 32-bit
    // fields from byte 18.
    std::memcpy(ser.data(), "LUCAM-RECORDER", 14);
    const std::uint32_t fields[] = {0, 0, 16, 8, 8, 1}; // colour, byte order, width, height, depth, frames
    // Writes each field low byte first. The width, field 2, starts at 18 + 8 = 26 and becomes 16,
    // 0, 0, 0.
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 4; ++k) ser[18 + 4 * i + k] = static_cast<std::uint8_t>(fields[i] >> (8 * k));
    for (int i = 0; i < 16 * 8; ++i) ser.push_back(static_cast<std::uint8_t>(i));
    std::ofstream(folder.path / "clip.SER", std::ios::binary)
        .write(reinterpret_cast<const char*>(ser.data()), static_cast<std::streamsize>(ser.size()));
    wxFrame frame(nullptr, wxID_ANY, "open");
    CBitmapPreview astronomy(&frame, 1000, true), microscope(&frame, 1000, false);
    // The SER reader hands its frames over through the camera library's demosaic.
    void* library = dlopen(ZARVIX_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    if (!library) GTEST_SKIP() << "the camera library is not built";
    DeBayerV2Export = reinterpret_cast<DeBayerV2Function>(dlsym(library, "Zarvix_deBayerV2"));
    const bool read = astronomy.Load(folder.File("clip.SER"));
    // Cleared before the ASSERT, which returns on failure and would otherwise leave the global
    // pointer set for later tests.
    DeBayerV2Export = nullptr;
    ASSERT_TRUE(read);
    EXPECT_TRUE(astronomy.OwnedByHeap());
    EXPECT_EQ(astronomy.ImageWidth(), 16);
    EXPECT_EQ(astronomy.ImageHeight(), 8);
    EXPECT_FALSE(microscope.Load(folder.File("clip.SER")));

    // The longer side fills the client less one pixel at each end; the other is scaled from the
    // full client size and centred. For 400 x 100 the height is 160 * 100 / 400 = 40 and the top
    // (120 - 40) / 2 = 40. Equal proportions go by height, giving 120 * 160 / 120 = 160 wide and
    // 118 high. An empty client gives an empty rectangle.
    const struct {
        int w, h, cw, ch;
        wxRect r;
    } fits[] = {{400, 100, 160, 120, wxRect(1, 40, 158, 40)},
                {100, 400, 160, 120, wxRect(65, 1, 30, 118)},
                {160, 120, 160, 120, wxRect(0, 1, 160, 118)},
                {10, 10, 0, 120, wxRect(0, 0, 0, 0)}};
    for (const auto& f : fits) EXPECT_EQ(CBitmapPreview::FitRect(f.w, f.h, f.cw, f.ch), f.r) << f.w << "x" << f.h;

    // A wide red image on the white ground: drawn full width (x 1 to 158) and centred
    // (rows 40 to 79).
    PackedDib red = DibAllocate(400, 100, 24);
    for (int r = 0; r < 100; ++r) {
        BYTE* row = DibPixels(red) + DibRowStride(red) * static_cast<std::size_t>(r);
        // Pixels are stored blue, green, red, so offset 2 is the red byte.
        for (int x = 0; x < 400; ++x) row[3 * x + 2] = 255;
    }
    ImageInfo info{};
    info.format = GRAVIEL_PNG;
    ASSERT_NE(Graviel_Save(folder.File("wide.png").c_str(), red, &info), 0);
    std::free(red);
    ASSERT_TRUE(microscope.Load(folder.File("wide.png")));
    wxBitmap bitmap(160, 120, 24);
    {
        // The block ends the DC before ConvertToImage() reads the bitmap, which must no longer be
        // selected into it. Clearing to black first means that any white found later was painted
        // by PaintTo().
        wxMemoryDC dc(bitmap);
        dc.SetBackground(wxBrush(wxColour(0, 0, 0)));
        dc.Clear();
        microscope.PaintTo(dc, wxSize(160, 120));
    }
    const wxImage shot = bitmap.ConvertToImage();
    // Red is 255 in both colours, so green is what separates the image from the white ground.
    auto isRed = [&](int x, int y) { return shot.GetRed(x, y) == 255 && shot.GetGreen(x, y) == 0; };
    auto isWhite = [&](int x, int y) { return shot.GetRed(x, y) == 255 && shot.GetGreen(x, y) == 255; };
    EXPECT_EQ(shot.GetGreen(0, 60), 0) << "the frame line";
    EXPECT_FALSE(isRed(0, 60));
    for (int x : {1, 80, 158}) EXPECT_TRUE(isRed(x, 60)) << x;
    for (int y : {40, 79}) EXPECT_TRUE(isRed(80, y)) << y;
    for (int y : {39, 80}) EXPECT_TRUE(isWhite(80, y)) << y;
    // Without an image: the blue cross through the centre.
    microscope.Clear();
    {
        // The bitmap is not cleared this time, so PaintTo() has to cover the red picture itself.
        wxMemoryDC dc(bitmap);
        microscope.PaintTo(dc, wxSize(160, 120));
    }
    const wxImage cross = bitmap.ConvertToImage();
    EXPECT_EQ(cross.GetBlue(80, 60), 255);
    EXPECT_EQ(cross.GetRed(80, 60), 0);
    // The point straight above the centre is not blue, so the cross is made of diagonals.
    EXPECT_EQ(cross.GetRed(80, 20), 255);
}

} // namespace

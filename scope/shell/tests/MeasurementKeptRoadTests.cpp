// The user's measurements on the roads one step off the main one, through the real start-up,
// shell and layers: saving a measured picture in each format and closing it, the count
// result list beside its picture and its export, and closing a polygon.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/modalhook.h>
#include <wx/settings.h>
#include <wx/weakref.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ShellTestSupport.h"
#include "StillRoad.h"
#include "analysis/CountResultDlg.h"
#include "dialogs/SaveDlg.h"
#include "graviel/Graviel.h"
#include "ipex/Ipex.h"
#include "lingrel/Lingrel.h"
#include "measure/Layer.h"
#include "measure/MeasureSettings.h"
#include "measure/tests/LauncherDouble.h"
#include "office/testing/ReadBack.h"
#include "res/CommandIds.h"
#include "ui/testing/GuiTest.h"
#include "view/ImageWindows.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "win/PackedDib.h"
#include "win/Profile.h"

using namespace shelltest;

namespace {

// Presses OK in each modal dialog of the given kind once its loop runs; others are cancelled.
template <class Dialog> class OkEveryDialog : public wxModalDialogHook {
public:
    OkEveryDialog() { Register(); }
    ~OkEveryDialog() override { Unregister(); }
    int seen = 0;

protected:
    int Enter(wxDialog* dialog) override
    {
        if (!dynamic_cast<Dialog*>(dialog)) return wxID_CANCEL;
        ++seen;
        dialog->CallAfter([dialog] {
            wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
            ok.SetEventObject(dialog->FindWindow(wxID_OK));
            dialog->GetEventHandler()->ProcessEvent(ok);
            if (dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
        });
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}
};

void Mouse(CScopeView* view, wxEventType type, wxPoint imagePoint)
{
    RECT r;
    view->GetImageRect(r);
    const POINT scroll = view->ScrollPosition();
    wxMouseEvent e(type);
    e.SetPosition(wxPoint(r.left - scroll.x + imagePoint.x, r.top - scroll.y + imagePoint.y));
    e.m_leftDown = type == wxEVT_LEFT_DOWN;
    e.SetEventObject(view);
    view->GetEventHandler()->ProcessEvent(e);
}

// A click as the mouse makes it: press and release at one point.
void Click(CScopeView* view, wxPoint imagePoint)
{
    Mouse(view, wxEVT_MOTION, imagePoint);
    Mouse(view, wxEVT_LEFT_DOWN, imagePoint);
    Mouse(view, wxEVT_LEFT_UP, imagePoint);
}

// The road's ramp opened, calibrated at two pixels a unit, with a line drawn by Measure >
// Line > Arbitrary Line from (10, 10) to (50, 30); its view.
CScopeView* DrawMeasuredLine(StillRoad& road, CScopeView* view);
CScopeView* OpenMeasuredRamp(StillRoad& road)
{
    if (!road.OpenRamp()) return nullptr;
    return DrawMeasuredLine(road, OpenStillViews().back());
}

// The line of OpenMeasuredRamp drawn in a view, calibrated as there.
CScopeView* DrawMeasuredLine(StillRoad& road, CScopeView* view)
{
    view->SetZoom(1, 1);
    view->Document().Info().resolution = 2.0;
    view->Document().Layers().SetCalibration(2.0);
    SendCommand(road.main, cmd::ToolArbitraryLine);
    Click(view, wxPoint(10, 10));
    Mouse(view, wxEVT_MOTION, wxPoint(50, 30));
    Click(view, wxPoint(50, 30));
    return view;
}

// A file a road left on disk, and the shapes it must hold as the program opens it again (-1: the
// file must not be there).
struct WrittenFile {
    std::string row;
    std::filesystem::path file;
    int shapes;
};

// The files as a new run of the program opens them: each holds its shapes and the calibration
// of OpenMeasuredRamp.
void ExpectReopened(const std::vector<WrittenFile>& written)
{
    StillRoad road;
    ASSERT_TRUE(road.Start());
    for (const WrittenFile& w : written) {
        SCOPED_TRACE(w.row + ": " + w.file.string());
        ASSERT_EQ(std::filesystem::exists(w.file), w.shapes >= 0);
        if (w.shapes < 0) continue;
        ASSERT_TRUE(road.run->app->OpenFile(w.file.wstring()));
        wxTheApp->ProcessPendingEvents();
        CScopeView* reopened = OpenStillViews().back();
        EXPECT_EQ(reopened->Document().Layers().GetShapeCount(), w.shapes);
        EXPECT_DOUBLE_EQ(reopened->Document().Layers().calibration, 2.0);
        reopened->Frame()->Destroy();
        wxTheApp->ProcessIdle();
    }
}

} // namespace

// Save As of a picture with a drawn line into each format, then File > Close: a file that
// kept the line closes without a question; one that kept only the calibration leaves the
// window marked, and Close asks about the layers.
TEST(MeasurementKeptRoad, SaveAsThenCloseAsksUnlessTheShapesWereStored)
{
    StillRoad road;
    ASSERT_TRUE(road.Start());
    viewtest::ScriptedViewHosts scripted{true};
    std::wstring target;
    scripted.slots.SaveDialog = [&](wxWindow*, const SaveDialogRequest&, std::wstring& path, ImageInfo& meta) {
        path = target;
        meta.format = FindFormatByExtension(target.substr(target.rfind(L'.') + 1).c_str());
        meta.lyrKind = 1;
        return true;
    };
    struct Case {
        const wchar_t* name;
        int embed;
        bool asked;
        int shapesInFile;
    } const cases[] = {
        {L"loss.png", 0, true, 0},  {L"loss.jpg", 0, true, 0},  {L"loss.tif", 0, true, 0},
        {L"kept.lyr", 0, false, 1}, {L"kept.png", 1, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(wxString(c.name).ToStdString());
        road.run->app->Profile().WriteProfileInt(L"Settings", L"CaptureWithMeasurement", c.embed);
        CScopeView* view = OpenMeasuredRamp(road);
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->Document().Layers().GetShapeCount(), 1);
        ASSERT_TRUE(view->Document().HasLayerChanges());

        target = (road.folder.path / c.name).wstring();
        SendCommand(road.main, ShellCommandId(cmd::FileSaveAs)); // File > Save As...
        wxTheApp->ProcessPendingEvents();
        ASSERT_TRUE(std::filesystem::exists(target));
        EXPECT_EQ(view->Document().HasLayerChanges(), c.asked);
        EXPECT_EQ(wxString(view->Frame()->GetTitle()).EndsWith("*"), c.asked) << view->Frame()->GetTitle();

        const std::size_t open = OpenStillViews().size();
        {
            ui::test::ScopedMessageBoxAnswer boxes(IDCANCEL);
            SendCommand(road.main, ShellCommandId(cmd::FileClose)); // File > Close
            wxTheApp->ProcessIdle();
            ASSERT_EQ(boxes.Count(), c.asked ? 1 : 0);
            if (c.asked) {
                EXPECT_EQ(boxes.Last().text, wxString(lingrel_string("ids_savelayer")));
            }
        }
        EXPECT_EQ(OpenStillViews().size(), c.asked ? open : open - 1);
        if (c.asked) {
            ui::test::ScopedMessageBoxAnswer no(IDNO);
            SendCommand(road.main, ShellCommandId(cmd::FileClose));
            wxTheApp->ProcessIdle();
            EXPECT_EQ(OpenStillViews().size(), open - 1);
        }
        // The file as the program opens it again: the calibration always, the line only
        // where it was stored.
        ASSERT_TRUE(road.run->app->OpenFile(target));
        wxTheApp->ProcessPendingEvents();
        CScopeView* reopened = OpenStillViews().back();
        EXPECT_EQ(reopened->Document().Layers().GetShapeCount(), c.shapesInFile);
        EXPECT_DOUBLE_EQ(reopened->Document().Layers().calibration, 2.0);
        reopened->Frame()->Destroy();
        wxTheApp->ProcessIdle();
    }
}

// A measured picture saved as PNG keeps only its calibration there. Closing its window (File >
// Close) or the program (File > Exit) asks; Yes leads to the save dialog on a LYR beside the
// PNG, and the window goes only once the shapes are in a file; a PNG chosen again is named in
// the reminder and leaves the window open. No closes without saving, Cancel keeps everything.
TEST(MeasurementKeptRoad, YesToTheCloseQuestionEndsWithTheShapesStoredOrTheWindowOpen)
{
    enum How { Close, Exit };
    struct Case {
        How how;
        int answer;
        const wchar_t* chosen; // the save dialog's answer; empty: Cancel
        bool closes;
        int saveDialogs, reminders;
        int shapesInChosen; // -1: no such file
    } const cases[] = {
        {Close, IDYES, L"loss.lyr", true, 1, 0, 1},
        {Close, IDYES, L"again.png", false, 1, 1, 0},
        {Close, IDYES, L"", false, 1, 0, -1},
        {Close, IDNO, L"loss.lyr", true, 0, 0, -1},
        {Close, IDCANCEL, L"loss.lyr", false, 0, 0, -1},
        {Exit, IDYES, L"loss.lyr", true, 1, 0, 1},
        {Exit, IDYES, L"again.png", false, 1, 1, 0},
        {Exit, IDYES, L"", false, 1, 0, -1},
        {Exit, IDNO, L"loss.lyr", true, 0, 0, -1},
        {Exit, IDCANCEL, L"loss.lyr", false, 0, 0, -1},
    };
    // What each row left on disk: the file and the shapes it must hold (-1: it must not be).
    std::vector<WrittenFile> written;
    TempFolder folder;
    int row = 0;
    for (const Case& c : cases) {
        const std::string name = std::string(c.how == Close ? "Close " : "Exit ") + std::to_string(c.answer) + " " +
                                 wxString(c.chosen).ToStdString();
        SCOPED_TRACE(name);
        const std::filesystem::path kept = folder.path / std::to_string(++row);
        std::filesystem::create_directory(kept);
        const std::filesystem::path png = kept / "loss.png";
        {
            StillRoad road;
            UseProgramSteps(&ViewWindowsCalls::ViewsKeepOpen);
            ASSERT_TRUE(road.Start());
            viewtest::ScriptedViewHosts scripted{true};
            std::wstring answer = png.wstring();
            std::vector<SaveDialogRequest> asked;
            scripted.slots.SaveDialog = [&](wxWindow*, const SaveDialogRequest& request, std::wstring& path,
                                            ImageInfo& meta) {
                asked.push_back(request);
                if (answer.empty()) return false;
                path = answer;
                meta.format = FindFormatByExtension(answer.substr(answer.rfind(L'.') + 1).c_str());
                meta.lyrKind = 1;
                return true;
            };
            CScopeView* view = OpenMeasuredRamp(road);
            ASSERT_NE(view, nullptr);
            SendCommand(road.main, ShellCommandId(cmd::FileSaveAs)); // File > Save As..., PNG
            wxTheApp->ProcessPendingEvents();
            ASSERT_TRUE(std::filesystem::exists(png));
            ASSERT_TRUE(view->Document().HasLayerChanges());

            asked.clear();
            answer = *c.chosen ? (kept / c.chosen).wstring() : std::wstring();
            wxWeakRef<wxWindow> frame(view->Frame());
            wxWeakRef<CMainFrame> main(road.main);
            OkEveryDialog<CSftDlg> reminders; // Continue
            {
                ui::test::ScopedMessageBoxAnswer boxes(c.answer);
                SendCommand(road.main, ShellCommandId(c.how == Close ? cmd::FileClose : cmd::AppExit));
                wxTheApp->ProcessIdle();
                ASSERT_EQ(boxes.Count(), 1);
                EXPECT_EQ(boxes.Last().text, wxString(lingrel_string("ids_savelayer")));
            }
            ASSERT_EQ(asked.size(), static_cast<std::size_t>(c.saveDialogs));
            if (c.saveDialogs) {
                EXPECT_EQ(asked[0].proposedName, L"loss.lyr");
                EXPECT_EQ(asked[0].initialExtension, L"lyr");
            }
            EXPECT_EQ(reminders.seen, c.reminders);
            EXPECT_EQ(!frame, c.closes) << "the picture's window";
            EXPECT_EQ(!main, c.closes && c.how == Exit) << "the program";
            if (frame) {
                EXPECT_TRUE(view->Document().HasLayerChanges()) << "what is still open is still marked";
            }
        }
        written.push_back({name, png, 0});
        if (*c.chosen) written.push_back({name, kept / c.chosen, c.shapesInChosen});
    }
    // The files as a new run of the program opens them: the PNG never held the line; the file
    // chosen on Yes holds it where it can; none was written on No or Cancel.
    ExpectReopened(written);
}

// Window > Close All over two measured pictures, answered Batch Save in the question over them:
// one saved as PNG, which keeps only its calibration there, and one never saved, which goes to
// the batch folder as a picture. Each is then offered a LYR beside its picture, as Yes to the
// close question offers it, and its window closes only once its line is in a file; a PNG chosen
// again is named in the reminder, and Cancel keeps the window. Read back as a new run opens them.
TEST(MeasurementKeptRoad, BatchSaveOfTheCloseQuestionKeepsTheShapesOrTheWindow)
{
    struct Case {
        const wchar_t* chosen; // the type chosen in the save dialog; empty: Cancel
        bool closes;
        int reminders;
    } const cases[] = {
        {L"lyr", true, 0},
        {L"png", false, 2},
        {L"", false, 0},
    };
    std::vector<WrittenFile> written;
    TempFolder folder;
    int row = 0;
    for (const Case& c : cases) {
        const std::string name = "chosen " + wxString(c.chosen).ToStdString();
        SCOPED_TRACE(name);
        const std::filesystem::path kept = folder.path / std::to_string(++row);
        const std::filesystem::path batch = kept / "batch";
        std::filesystem::create_directories(batch);
        const std::filesystem::path png = kept / "loss.png";
        StillRoad road;
        ASSERT_TRUE(road.Start());
        viewtest::ScriptedViewHosts scripted{true};
        std::wstring saveAs = png.wstring();
        std::vector<std::filesystem::path> chosen;
        int saveDialogs = 0;
        // Save As first names the PNG; afterwards each question offers the LYR beside the
        // picture, and the row's type is chosen under the offered name.
        scripted.slots.SaveDialog = [&](wxWindow*, const SaveDialogRequest& request, std::wstring& path,
                                        ImageInfo& meta) {
            if (!saveAs.empty()) {
                path = std::exchange(saveAs, std::wstring());
            } else {
                ++saveDialogs;
                EXPECT_EQ(request.initialExtension, L"lyr");
                EXPECT_TRUE(wxString(request.proposedName).EndsWith(".lyr")) << request.proposedName;
                if (!*c.chosen) return false;
                const std::filesystem::path proposed(request.proposedName);
                const std::filesystem::path into = std::wstring(c.chosen) == L"lyr"
                                                       ? proposed.stem().wstring() + L".lyr"
                                                       : proposed.stem().wstring() + L"-again.png";
                // The picture's own folder: the PNG's for the one, the batch folder for the other.
                chosen.push_back((saveDialogs == 1 ? kept : batch) / into);
                path = chosen.back().wstring();
            }
            const std::wstring ext = path.substr(path.rfind(L'.') + 1);
            meta.format = FindFormatByExtension(ext.c_str());
            meta.lyrKind = 1;
            return true;
        };
        scripted.slots.BatchSaveDialog = [&](wxWindow*, std::wstring& into, bool& numbering, int& start) {
            into = batch.wstring();
            numbering = false;
            start = 1;
            return true;
        };
        int prompts = 0;
        scripted.slots.PromptSaveDialog = [&](wxWindow*) {
            ++prompts;
            return 6; // Batch Save
        };
        CScopeView* named = OpenMeasuredRamp(road);
        ASSERT_NE(named, nullptr);
        SendCommand(road.main, ShellCommandId(cmd::FileSaveAs)); // File > Save As..., PNG
        wxTheApp->ProcessPendingEvents();
        ASSERT_TRUE(std::filesystem::exists(png));
        ASSERT_TRUE(named->Document().HasLayerChanges());
        PackedDib picture = DibAllocate(64, 48, 24);
        std::memset(DibPixels(picture), 90, DibRowStride(picture) * 48);
        ASSERT_NE(OpenImageWindow(picture, 0, nullptr, 0), 0);
        wxTheApp->ProcessPendingEvents();
        CScopeView* untitled = DrawMeasuredLine(road, OpenStillViews().back());
        ASSERT_FALSE(untitled->Document().HasFileName());
        ASSERT_TRUE(untitled->Document().HasLayerChanges());

        wxWeakRef<wxWindow> namedFrame(named->Frame()), untitledFrame(untitled->Frame());
        OkEveryDialog<CSftDlg> reminders; // Continue
        {
            ui::test::ScopedMessageBoxAnswer boxes(IDCANCEL);
            SendCommand(road.main, cmd::CloseAll); // Window > Close All
            wxTheApp->ProcessIdle();
            EXPECT_EQ(boxes.Count(), 0) << boxes.Last().text;
        }
        EXPECT_EQ(prompts, 1);
        EXPECT_EQ(saveDialogs, 2);
        EXPECT_EQ(reminders.seen, c.reminders);
        EXPECT_EQ(!namedFrame, c.closes) << "the picture saved as PNG";
        EXPECT_EQ(!untitledFrame, c.closes) << "the picture never saved";
        if (namedFrame) {
            EXPECT_TRUE(named->Document().HasLayerChanges()) << "what is still open is still marked";
        }
        if (untitledFrame) {
            EXPECT_TRUE(untitled->Document().HasLayerChanges()) << "what is still open is still marked";
        }
        // What the row left on disk: the pictures (with only the calibration), and the files
        // chosen in the save dialogs.
        written.push_back({name, png, 0});
        std::vector<std::filesystem::path> pictures;
        for (const auto& e : std::filesystem::directory_iterator(batch))
            if (std::find(chosen.begin(), chosen.end(), e.path()) == chosen.end()) pictures.push_back(e.path());
        ASSERT_EQ(pictures.size(), 1u) << "the batch folder holds the untitled picture";
        written.push_back({name, pictures[0], 0});
        for (const auto& file : chosen) written.push_back({name, file, std::wstring(c.chosen) == L"lyr" ? 1 : 0});
        EXPECT_EQ(chosen.size(), *c.chosen ? 2u : 0u);
    }
    ExpectReopened(written);
}

namespace {

// Bright disks of radius 14 on a dark ground, centres given from the top; none mirrors
// another top to bottom.
struct Disk {
    int x, y;
};
const Disk Disks[] = {{60, 40}, {300, 110}, {520, 60}, {180, 300}, {420, 250}, {560, 330}, {90, 200}};
constexpr int DisksWidth = 640, DisksHeight = 400, DiskRadius = 14;

std::filesystem::path WriteDisks(const std::filesystem::path& folder)
{
    PackedDib dib = DibAllocate(DisksWidth, DisksHeight, 24);
    for (int y = 0; y < DisksHeight; ++y) {
        std::uint8_t* row = DibStoredRow(dib, DisksHeight - 1 - y); // picture row y from the top
        for (int x = 0; x < DisksWidth; ++x) {
            bool in = false;
            for (const Disk& d : Disks) in |= (x - d.x) * (x - d.x) + (y - d.y) * (y - d.y) <= DiskRadius * DiskRadius;
            std::memset(row + 3 * x, in ? 230 : 20, 3);
        }
    }
    const std::filesystem::path file = folder / "disks.png";
    ImageInfo info{};
    const bool saved = Graviel_Save(file.wstring().c_str(), dib, &info);
    std::free(dib);
    return saved ? file : std::filesystem::path();
}

CCountResultDlg* OpenResultList()
{
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<CCountResultDlg*>(w)) return d;
    return nullptr;
}

// A picture row from the top of a bottom-up 24-bit image.
const std::uint8_t* PictureRow(ConstPackedDib dib, int y) { return DibStoredRow(dib, dib->biHeight - 1 - y); }

} // namespace

// Process > Count > OTSU Bright, then Count Result: the list gives each disk's centre as the
// status bar counts rows, from the top; object 7's number is drawn upright and whole in the
// result picture; Export writes the table with number cells and names the file it kept.
TEST(MeasurementKeptRoad, CountListCentresLabelsAndExport)
{
    StillRoad road;
    ASSERT_TRUE(road.Start());
    const std::filesystem::path disks = WriteDisks(road.folder.path);
    ASSERT_FALSE(disks.empty());
    ASSERT_TRUE(road.run->app->OpenFile(disks.wstring()));
    wxTheApp->ProcessPendingEvents();
    CScopeView* source = OpenStillViews().back();
    const std::size_t before = OpenStillViews().size();
    {
        OkEveryDialog<wxDialog> options;
        SendCommand(road.main, cmd::CountOtsuBright); // Process > Count > OTSU Bright...
        EXPECT_EQ(options.seen, 1);
    }
    wxTheApp->ProcessPendingEvents();
    ASSERT_EQ(OpenStillViews().size(), before + 1);
    CScopeView* result = OpenStillViews().back();
    ASSERT_NE(result, source);
    static_cast<wxAuiMDIChildFrame*>(result->Frame())->Activate();
    wxTheApp->ProcessPendingEvents();
    SendCommand(road.main, cmd::CountResult); // Process > Count > Count Result...
    CCountResultDlg* list = OpenResultList();
    ASSERT_NE(list, nullptr);
    CMFCListCtrlSegmResult* rows = list->ListCtrl();
    ASSERT_EQ(rows->itemData.size(), std::size(Disks) + 1) << "one row a disk and the average";

    // Every disk is listed once at its own centre.
    std::vector<bool> found(std::size(Disks), false);
    int labelX = -1, labelY = -1;
    for (std::size_t i = 0; i < rows->texts.size(); ++i) {
        if (rows->itemData[i] < 0) continue;
        double x = 0, y = 0;
        ASSERT_EQ(std::swscanf(rows->texts[i][1].wc_str(), L"(%lf, %lf)", &x, &y), 2) << rows->texts[i][1];
        bool matched = false;
        for (std::size_t k = 0; k < std::size(Disks); ++k)
            if (std::abs(x - Disks[k].x) <= 1.0 && std::abs(y - Disks[k].y) <= 1.0) {
                EXPECT_FALSE(found[k]) << "disk " << k << " listed twice";
                found[k] = matched = true;
            }
        EXPECT_TRUE(matched) << "object " << rows->itemData[i] << " at " << rows->texts[i][1];
        if (rows->itemData[i] == 7)
            labelX = static_cast<int>(std::lround(x)), labelY = static_cast<int>(std::lround(y));
    }
    ASSERT_GE(labelX, 0);

    // Object 7's label "7", inverted: the pixels it changed are the text drawn upright with the
    // label font (a pixel at least half covered), whole, not its mirror image.
    CountEngine* engine = result->Counting().CountState().engine;
    PackedDib plain = IpexCountRun(engine, result->Counting().CountState().params);
    ASSERT_NE(plain, nullptr);
    ConstPackedDib shown = result->Document().Image();
    const wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    wxMemoryDC measure;
    measure.SetFont(font);
    const wxSize size = measure.GetTextExtent("7");
    wxBitmap bitmap(size.x, size.y, 24);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxBLACK_BRUSH);
        dc.Clear();
        dc.SetFont(font);
        dc.SetTextForeground(*wxWHITE);
        dc.DrawText("7", 0, 0);
    }
    const wxImage glyph = bitmap.ConvertToImage();
    const auto inked = [&](int tx, int ty) {
        return std::max({glyph.GetRed(tx, ty), glyph.GetGreen(tx, ty), glyph.GetBlue(tx, ty)}) >= 128;
    };
    // Whether picture pixel (x, y) changed, from the top.
    const auto changed = [&](int x, int y) {
        return std::memcmp(PictureRow(shown, y) + 3 * x, PictureRow(plain, y) + 3 * x, 3) != 0;
    };
    int ink = 0, labelled = 0;
    for (int ty = 0; ty < size.y; ++ty)
        for (int tx = 0; tx < size.x; ++tx) ink += inked(tx, ty);
    for (int y = labelY - size.y; y <= labelY + size.y; ++y)
        for (int x = labelX - size.x; x <= labelX + size.x; ++x) labelled += changed(x, y);
    // The best placement about the centre (within a pixel), upright and mirrored.
    int upright = 0, mirrored = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int left = labelX - size.x / 2 + dx, top = labelY - (size.y - 1) / 2 + dy;
            int u = 0, m = 0;
            for (int ty = 0; ty < size.y; ++ty)
                for (int tx = 0; tx < size.x; ++tx) {
                    const bool c = changed(left + tx, top + ty);
                    u += c && inked(tx, ty);
                    m += c && inked(tx, size.y - 1 - ty);
                }
            upright = std::max(upright, u);
            mirrored = std::max(mirrored, m);
        }
    std::printf("label 7: %d pixels of ink, %d changed, %d upright, %d mirrored\n", ink, labelled, upright, mirrored);
    std::free(plain);
    ASSERT_GT(ink, 4);
    EXPECT_EQ(upright, ink) << "every pixel of the upright text is drawn";
    EXPECT_EQ(labelled, ink) << "and nothing else";
    EXPECT_LT(mirrored, ink * 3 / 4);

    // Export with no application to open the workbook: the warning names the kept file.
    std::vector<std::string> launched;
    mtest::ScopedLauncher launcher([&](const std::string& path, bool) {
        launched.push_back(path);
        return false;
    });
    std::string book;
    {
        ui::test::ScopedMessageBoxAnswer boxes(IDOK);
        wxCommandEvent press(wxEVT_BUTTON, CCountResultDlg::Export);
        press.SetEventObject(list->FindWindow(CCountResultDlg::Export));
        list->ProcessWindowEvent(press);
        ASSERT_EQ(launched.size(), 1u);
        book = launched[0];
        ASSERT_EQ(boxes.Count(), 1);
        EXPECT_TRUE(boxes.Last().text.Contains(wxString::FromUTF8(book))) << boxes.Last().text;
    }
    ASSERT_TRUE(std::filesystem::is_regular_file(book));
    const auto cells = office::test::ReadSheetCells(book);
    // Columns without a shape: number, centre, area, perimeter.
    for (std::size_t i = 0, row = 2; i < rows->texts.size(); ++i) {
        if (rows->itemData[i] < 0) continue;
        const std::string r = std::to_string(row++);
        ASSERT_TRUE(cells.count("A" + r) && cells.count("B" + r) && cells.count("C" + r) && cells.count("D" + r)) << r;
        EXPECT_EQ(cells.at("A" + r).text, std::to_string(rows->itemData[i]));
        EXPECT_EQ(cells.at("B" + r).type, "s") << "the centre pair stays a text";
        for (const char* column : {"C", "D"}) {
            const office::test::Cell& cell = cells.at(column + r);
            EXPECT_TRUE(cell.type.empty() || cell.type == "n") << column << r << " is a " << cell.type << " cell";
            const wxString& shownText = rows->texts[i][*column == 'C' ? 2 : 3];
            EXPECT_NEAR(std::stod(cell.text), std::stod(shownText.ToStdString()), 1e-9) << column << r;
        }
    }
    std::filesystem::remove(book);
    list->Close();
    wxTheApp->ProcessIdle();
    EXPECT_EQ(OpenResultList(), nullptr);
}

// Measure > Polygon: three corners of a square clicked, the fourth double-clicked: the
// polygon is closed with four corners, as the right button closes it, not left open with a
// copy of the last corner.
TEST(MeasurementKeptRoad, ADoubleClickedCornerClosesThePolygon)
{
    StillRoad road;
    ASSERT_TRUE(road.Start());
    ASSERT_TRUE(road.OpenRamp());
    CScopeView* view = OpenStillViews().back();
    view->SetZoom(1, 1);
    SendCommand(road.main, cmd::ToolPolygon); // Measure > Polygon
    const wxPoint corners[] = {{8, 8}, {48, 8}, {48, 40}, {8, 40}};
    for (int i = 0; i < 3; ++i) Click(view, corners[i]);
    // The double click as the toolkit reports it: press, release, double click, release.
    Click(view, corners[3]);
    Mouse(view, wxEVT_LEFT_DCLICK, corners[3]);
    Mouse(view, wxEVT_LEFT_UP, corners[3]);
    // The pointer moves on: a closed polygon does not follow it.
    Mouse(view, wxEVT_MOTION, wxPoint(30, 20));
    std::vector<Shape*> shapes;
    view->Document().Layers().CollectAllShapes(shapes);
    ASSERT_EQ(shapes.size(), 1u);
    ShapeInfo info{};
    shapes[0]->GetInfo(&info);
    ASSERT_EQ(info.geometry.poly.count, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(info.geometry.poly.points[i].x, corners[i].x) << i;
        EXPECT_EQ(info.geometry.poly.points[i].y, corners[i].y) << i;
    }
}

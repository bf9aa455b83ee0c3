/*
 * Checks the exported workbooks by writing real .xlsx files and reading their cells, number
 * formats and picture anchors back. Most tests put shapes into the fixture's layer, write them to
 * the fixture's path and look cells up by names such as "A2" in the map that ReadSheetCells gives.
 * The last two run the pane's export command instead, where a launcher double catches the name of
 * the file. The list's columns, the current unit and the active set are globals the export depends
 * on, so the fixture and the tests put changed ones back.
 */
#include "LauncherDouble.h"
#include "MeasureTestSupport.h"
#include "measure/MeasureExcel.h"
#include "measure/MeasureExport.h"
#include "measure/MeasureText.h"
#include "measure/MeasurementPane.h"
#include "measure/Poly.h"
#include "office/testing/ReadBack.h"
#include "res/CommandIds.h"
#include "ui/testing/GuiTest.h"
#include "win/Utf8.h"

#include <wx/frame.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace {

using office::test::ReadSheetCells;

// Gives one block with the header directly followed by the pixels, as a packed DIB has it; at 24
// bits there is no colour table between them.
std::vector<std::uint8_t> MakeDib(int width, int height)
{
    // DIB rows are padded to a multiple of four bytes: 45 pixels take 135 bytes and are stored in
    // 136, while 60 pixels take 180 and need no padding.
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t(3);
    std::vector<std::uint8_t> block(sizeof(BITMAPINFOHEADER) + stride * static_cast<std::size_t>(height), 0x80);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    std::memcpy(block.data(), &header, sizeof header);
    return block;
}

// The pointer looks into the vector's own storage, so the block has to outlive its use and must
// not be resized meanwhile.
const BITMAPINFOHEADER* AsDib(const std::vector<std::uint8_t>& block)
{
    return reinterpret_cast<const BITMAPINFOHEADER*>(block.data());
}

// A workbook keeps its pictures in zip parts whose names contain "drawing", so no such entry means
// that no picture was written.
bool HasDrawing(const std::string& path)
{
    const auto entries = office::test::ZipEntries(path);
    return std::any_of(entries.begin(), entries.end(),
                       [](const std::string& e) { return e.find("drawing") != std::string::npos; });
}

class ExcelTest : public mtest::SetFixture {
protected:
    void SetUp() override
    {
        mtest::SetFixture::SetUp();
        // A copy of the whole column set, since a test below switches columns off in the global
        // one.
        saved = MeasureListColumns;
        layer = set->AddLayer(L"L");
        // The process id keeps test processes that run side by side from writing the same file.
        // Tests within one process share the name, which is why TearDown removes the file.
        path = (std::filesystem::temp_directory_path() / ("excel-" + std::to_string(::getpid()) + ".xlsx")).string();
    }
    void TearDown() override
    {
        MeasureListColumns = saved;
        std::filesystem::remove(path);
        // Cleared before the base class tears down, so that the global does not go on pointing at
        // this test's set.
        ActiveLayerSet = nullptr;
        mtest::SetFixture::TearDown();
    }
    // Adds the writer's error text to the test's output and returns the result, so that a caller
    // can wrap it in ASSERT_TRUE and stop before reading a file that was not written.
    bool Write(const std::vector<const BITMAPINFOHEADER*>& images, const std::vector<Shape*>& shapes, bool calibrated)
    {
        std::string error;
        const bool ok = WriteShapesWorkbook(path, images, shapes, calibrated, error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }
    std::vector<Shape*> Shapes()
    {
        std::vector<Shape*> shapes;
        layer->CollectShapes(shapes);
        return shapes;
    }
    MeasureListColumnSet saved;
    CLayer* layer = nullptr;
    std::string path;
};

TEST_F(ExcelTest, ThreeShapesWithoutImages)
{
    ShowUnits = 1;
    AngleUnit = 1;
    // At this calibration one pixel is exactly one millimetre, so the numbers expected below equal
    // the pixel sizes.
    set->SetCalibration(1000); // pixels per metre
    CurrentUnit = 3;           // mm
    auto* a = new Rect(RectSubKind::Rectangle, POINT{10, 10});
    layer->AddShape(a);
    a->bounds = RECT{10, 10, 110, 60};
    auto* p = new Point(POINT{5, 5});
    layer->AddShape(p);
    // The leading "=" would make this a formula if the writer passed the name on as one; the cell
    // A3 is checked for that at the end.
    WideToU16(L"=1+1", p->Label().name, 64);
    layer->AddShape(new Point(POINT{7, 9}));
    ASSERT_TRUE(Write({}, Shapes(), set->IsCalibrated()));
    const auto cells = ReadSheetCells(path);
    // Row 1: captions of the filled columns with their unit suffixes; no ordinal column.
    ASSERT_EQ(cells.count("A1"), 1u);
    // Caption 1 stands in column A because caption 0 belongs to the ordinal column, which the
    // workbook leaves out.
    EXPECT_EQ(cells.at("A1").text, win::ToUtf8(MeasureListColumns.caption[1]));
    std::string areaColumn, widthColumn;
    for (const auto& [name, cell] : cells) {
        // Keeps single-letter cells of row 1 only: "K1" passes, "AA1" and "A11" are too long. The
        // columns are found by caption because their letters depend on which columns the shapes
        // fill.
        if (name.back() != '1' || name.size() != 2) continue;
        // The two escaped bytes are the superscript two in UTF-8.
        if (cell.text == win::ToUtf8(MeasureListColumns.caption[4]) + "(mm\xc2\xb2)") areaColumn = name.substr(0, 1);
        if (cell.text == win::ToUtf8(MeasureListColumns.caption[10]) + "(mm)") widthColumn = name.substr(0, 1);
    }
    ASSERT_FALSE(areaColumn.empty());
    ASSERT_FALSE(widthColumn.empty());
    // The rectangle's values are number cells in the captions' unit: 100 x 50 pixels at
    // 1000 pixels a metre are 100 mm wide and 5000 mm2.
    ASSERT_EQ(cells.count(widthColumn + "2"), 1u);
    // A number cell reads back with an empty type; a string cell has a type that is not empty.
    EXPECT_EQ(cells.at(widthColumn + "2").type, "");
    EXPECT_DOUBLE_EQ(std::stod(cells.at(widthColumn + "2").text), 100.0);
    ASSERT_EQ(cells.count(areaColumn + "2"), 1u);
    EXPECT_EQ(cells.at(areaColumn + "2").type, "");
    EXPECT_DOUBLE_EQ(std::stod(cells.at(areaColumn + "2").text), 5000.0);
    // Rows 2-4 hold the shapes; names are text cells (format 49), a formula-like name is a string.
    for (const char* cell : {"A2", "A3", "A4"}) {
        ASSERT_EQ(cells.count(cell), 1u) << cell;
        // 49 is the built-in text format "@", which keeps a spreadsheet from reading the name as a
        // number or formula when the cell is edited.
        EXPECT_EQ(office::test::NumberFormatOfStyle(path, cells.at(cell).style), 49) << cell;
        EXPECT_FALSE(cells.at(cell).formula);
    }
    EXPECT_EQ(cells.at("A3").text, "=1+1");
    EXPECT_EQ(cells.count("A5"), 0u);
    EXPECT_FALSE(HasDrawing(path));
    set->SetCalibration(0);
    CurrentUnit = 0;
}

TEST_F(ExcelTest, ImagesWithoutShapesGiveCaptionsOnly)
{
    const auto dib = MakeDib(30, 20);
    // One picture is passed but no shape. The result is the caption row alone, and the picture is
    // left out as well.
    ASSERT_TRUE(Write({AsDib(dib)}, {}, false));
    const auto cells = ReadSheetCells(path);
    EXPECT_EQ(cells.count("A1"), 1u);
    EXPECT_EQ(cells.count("A2"), 0u);
    EXPECT_FALSE(HasDrawing(path));
}

TEST_F(ExcelTest, TwoImagesSitBelowTheRowsAtTwoThirdsOfAPointPerPixel)
{
    layer->AddShape(new Point(POINT{1, 1}));
    const auto first = MakeDib(45, 90);
    const auto second = MakeDib(60, 30);
    ASSERT_TRUE(Write({AsDib(first), AsDib(second)}, Shapes(), false));
    const auto anchors = office::test::ReadAnchors(path);
    ASSERT_EQ(anchors.size(), 2u);
    // First top: 15 + (1 + 2) x 15 = 60 points = 80 pixels = row 4.
    EXPECT_EQ(anchors[0].fromRow, 4);
    EXPECT_EQ(anchors[0].fromRowOffset, 0);
    // Anchor sizes are in EMU, 12700 to a point: 45 pixels are 30 points, or 381000 EMU. The
    // tolerance of 1 allows for rounding to whole units.
    EXPECT_NEAR(static_cast<double>(anchors[0].cx), 45 * 2.0 / 3.0 * 12700, 1.0);
    EXPECT_NEAR(static_cast<double>(anchors[0].cy), 90 * 2.0 / 3.0 * 12700, 1.0);
    // Second top: 60 + 60 + 15 = 135 points = 180 pixels = row 9.
    EXPECT_EQ(anchors[1].fromRow, 9);
    EXPECT_EQ(anchors[1].fromRowOffset, 0);
    EXPECT_NEAR(static_cast<double>(anchors[1].cx), 60 * 2.0 / 3.0 * 12700, 1.0);
    EXPECT_NEAR(static_cast<double>(anchors[1].cy), 30 * 2.0 / 3.0 * 12700, 1.0);
}

TEST_F(ExcelTest, ThirtySegmentsFillTheCellsRightOfTheColumns)
{
    auto* line = new Poly(PolyLineMulti, POINT{0, 0});
    layer->AddShape(line);
    // 31 zigzag points, the first at the line's own start, bound 30 segments.
    for (int i = 0; i <= 30; ++i) line->AddCreatePoint(POINT{10 * i, (i % 2) * 10}, 0);
    ASSERT_EQ(line->GetSegmentCount(), 30);
    // Four exported columns: find which the line fills and keep four of them.
    const MeasureListColumnSet filled = FilterExportColumns({line});
    int shown = 0;
    // Position 0 is skipped because the ordinal column never reaches the workbook and so must not
    // count as one of the four.
    for (int position = 1; position < 13; ++position) {
        if (!filled.visible[position])
            MeasureListColumns.visible[position] = 0;
        else if (shown < 4)
            ++shown;
        else
            MeasureListColumns.visible[position] = 0;
    }
    ASSERT_EQ(shown, 4);
    ASSERT_TRUE(Write({}, Shapes(), false));
    const auto cells = ReadSheetCells(path);
    // The four columns take A to D, which puts the first segment in E.
    EXPECT_EQ(cells.at("E1").text, win::ToUtf8(MeasureString("ids_seglength")));
    // The segment lengths are number cells.
    std::wstring first;
    line->Values().FormatSegmentLength(first, 0);
    EXPECT_EQ(cells.at("E2").type, "");
    EXPECT_DOUBLE_EQ(std::stod(cells.at("E2").text), std::stod(first));
    // E is the fifth column, so 30 segments end in the 34th: Z is the 26th, AA the 27th and AH the
    // 34th. AI has to stay empty.
    EXPECT_EQ(cells.count("AH2"), 1u);
    EXPECT_EQ(cells.count("AI2"), 0u);
    int segmentCells = 0;
    // The sheet has only the caption row and one shape row, so a name ending in "2" is a cell of
    // row 2.
    for (const auto& [name, cell] : cells)
        if (name.back() == '2' && name != "A2" && name != "B2" && name != "C2" && name != "D2") ++segmentCells;
    EXPECT_EQ(segmentCells, 30);
}

TEST_F(ExcelTest, MultiValuesGoDownColumnA)
{
    std::string error;
    // The empty text keeps its row as a gap, so later values do not move up, and equal values are
    // each written. "90.00" is stored as the number 90; its decimals live in the cell's format.
    ASSERT_TRUE(WriteMultiValuesWorkbook(path, {L"90.00", L"", L"45.00", L"45.00"}, error)) << error;
    const auto cells = ReadSheetCells(path);
    EXPECT_EQ(cells.at("A1").text, "90");
    EXPECT_EQ(cells.count("A2"), 0u);
    EXPECT_EQ(cells.at("A3").text, "45");
    EXPECT_EQ(cells.at("A4").text, "45");
}

TEST_F(ExcelTest, ValueTextsThatAreOneNumberBecomeNumberCellsShowingTheirDecimals)
{
    // A spreadsheet sums number cells only: a value is written as one, with the decimals the
    // pane shows; pairs, points and texts stay strings.
    const struct {
        const wchar_t* text;
        bool number;
        double value;
        const char* format;
    } cases[] = {{L"90.00", true, 90.0, "0.00"},
                 {L"-0.5", true, -0.5, "0.0"},
                 {L"12", true, 12.0, "0"},
                 {L"411.183", true, 411.183, "0.000"},
                 {L"1.2.3", false, 0, ""},
                 {L"(3, 4)", false, 0, ""},
                 {L"12.00, 13.00", false, 0, ""},
                 {L"NA", false, 0, ""},
                 {L"-", false, 0, ""},
                 {L".5", false, 0, ""},
                 {L"5.", false, 0, ""},
                 {L"1e5", false, 0, ""},
                 {L" 7", false, 0, ""}};
    std::vector<std::wstring> texts;
    for (const auto& c : cases) texts.push_back(c.text);
    std::string error;
    ASSERT_TRUE(WriteMultiValuesWorkbook(path, texts, error)) << error;
    const auto cells = ReadSheetCells(path);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const std::string name = "A" + std::to_string(i + 1);
        // No text in the table is empty, so each has a cell, in the row one above its index.
        ASSERT_EQ(cells.count(name), 1u) << name;
        const auto& cell = cells.at(name);
        if (c.number) {
            EXPECT_EQ(cell.type, "") << name << " is a number cell";
            EXPECT_DOUBLE_EQ(std::stod(cell.text), c.value) << name;
            EXPECT_EQ(office::test::NumberFormatCodeOfStyle(path, cell.style), c.format) << name;
        } else {
            EXPECT_NE(cell.type, "") << name << " stays a string";
            EXPECT_EQ(cell.text, win::ToUtf8(c.text)) << name;
        }
    }
}

// Filled by RecordOpen in call order. It and launchAnswer outlive a single test, so a test sets
// both before it runs the command.
std::vector<std::string> opened;
bool launchAnswer = true;
// Answering false plays a desktop that has no application for the file.
bool RecordOpen(const std::string& file, bool)
{
    opened.push_back(file);
    return launchAnswer;
}

TEST_F(ExcelTest, PaneExportWritesAWorkbookAndWarnsWithoutAnApplication)
{
    // Loading makes this set the active one before the pane is created.
    BroadcastLayerEvent(LayerEventSetLoaded, set.get());
    layer->AddShape(new Point(POINT{3, 4}));
    wxFrame* host = new wxFrame(nullptr, wxID_ANY, "pane");
    auto* pane = new CMeasurementPane(host);
    // Has to be alive while the command runs; otherwise the export would go to the real desktop.
    mtest::ScopedLauncher launcher(&RecordOpen);
    opened.clear();
    launchAnswer = true;
    pane->RunCommand(cmd::MeasurementExportExcel);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(ReadSheetCells(opened[0]).count("A2"), 1u);
    launchAnswer = false;
    {
        // Answers the modal warning, which would otherwise wait for a user.
        ui::test::ScopedMessageBoxAnswer box(IDOK);
        pane->RunCommand(cmd::MeasurementExportExcel);
        EXPECT_EQ(box.Count(), 1);
        ASSERT_EQ(opened.size(), 2u);
        // The message names the file that was kept, so that the user can find it.
        EXPECT_EQ(box.Last().text, wxString(MeasureString("ids_noexcel")) + "\n\n" + wxString::FromUTF8(opened[1]));
        // The mask cuts the icon out of the flags, so the box's buttons do not matter here.
        EXPECT_EQ(box.Last().flags & MB_ICONMASK, MB_ICONWARNING);
    }
    EXPECT_TRUE(std::filesystem::exists(opened[1])); // kept
    host->Destroy();
}

// The set's shapes all in layers other than the current one: the list is empty, the export
// is offered, and it writes every layer's shapes (a row each under the captions).
TEST_F(ExcelTest, PaneExportWithAnEmptyCurrentLayerWritesEveryLayer)
{
    layer->AddShape(new Point(POINT{3, 4}));
    CLayer* second = set->AddLayer(L"M");
    second->AddShape(new Point(POINT{8, 2}));
    set->AddLayer(L"Empty");
    // Layers count from 0, so 2 is the layer "Empty", added last.
    set->SetCurrentLayer(2);
    ASSERT_EQ(set->currentLayer->GetShapeCount(), 0);
    BroadcastLayerEvent(LayerEventSetLoaded, set.get());
    wxFrame* host = new wxFrame(nullptr, wxID_ANY, "pane");
    auto* pane = new CMeasurementPane(host);
    ASSERT_TRUE(pane->IsCommandEnabled(cmd::MeasurementExportExcel));
    mtest::ScopedLauncher launcher(&RecordOpen);
    opened.clear();
    launchAnswer = true;
    pane->RunCommand(cmd::MeasurementExportExcel);
    ASSERT_EQ(opened.size(), 1u) << "the export wrote nothing";
    const auto cells = ReadSheetCells(opened[0]);
    EXPECT_EQ(cells.count("A2"), 1u);
    EXPECT_EQ(cells.count("A3"), 1u);
    // Two shapes fill rows 2 and 3; the empty layer adds no row of its own.
    EXPECT_EQ(cells.count("A4"), 0u);
    // The pane chose this name itself, so TearDown, which removes the fixture's path, would leave
    // the file behind.
    std::filesystem::remove(opened[0]);
    host->Destroy();
}

} // namespace

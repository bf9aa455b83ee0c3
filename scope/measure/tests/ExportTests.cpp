/*
 * Checks the text side of the measurement export: CSV fields and files, the HTML report and the
 * joined multi-values. The tests compare exact bytes, because encoding, quoting and line ends are
 * what other programs depend on. Files are written by the export functions or by a pane command
 * and read back whole with ReadFile. The CSV encoding is a stored profile setting, so the fixture
 * turns it off before each of its tests, and it makes its own set the active one for the pane.
 */
#include "LauncherDouble.h"
#include "MeasureTestSupport.h"
#include "measure/MeasureExport.h"
#include "measure/MeasureText.h"
#include "measure/MeasurementPane.h"
#include "measure/Poly.h"
#include "res/CommandIds.h"
#include "ui/testing/GuiTest.h"
#include "win/Profile.h"
#include "win/Utf8.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/frame.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

std::string ReadFile(const std::filesystem::path& path)
{
    // Binary mode leaves CR LF pairs as they are in the file. A file that cannot be opened gives
    // an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Changes the stored setting itself, under the program's own key, so the value lasts until the
// next call. The ASSERT leaves only this helper when it fails; the calling test goes on.
void SetCsvUtf8(int value)
{
    win::Profile profile;
    profile.SetRegistryKey((CompanyName + L"\\" + ApplicationName).c_str());
    ASSERT_TRUE(profile.WriteProfileInt(L"Settings", L"CSVUTF8", value));
}

std::filesystem::path TempPath(const char* name)
{
    auto path =
        std::filesystem::temp_directory_path() / (std::string("pellimo-export-") + std::to_string(::getpid()) + name);
    // A leftover file would change the result, since an append keeps its content and its encoding.
    std::filesystem::remove(path);
    return path;
}

TEST(CsvField, QuotesAndNeutralisesLikeASpreadsheetNeeds)
{
    // Commas, line breaks and quotes make a field quoted, with inner quotes doubled. A leading
    // "=", "+", "@" or tab also gets an apostrophe in front, so that a spreadsheet shows the text
    // and does not calculate it. A leading minus is left alone, as negative values start with one.
    struct Case {
        std::wstring text;
        std::string field;
    } cases[] = {
        {L"12.50", "12.50"},
        {L"-1.25", "-1.25"},
        {L"-2+3", "-2+3"},
        {L"(3.00, -4.00)", "\"(3.00, -4.00)\""},
        {L"a,b", "\"a,b\""},
        {L"one\ntwo", "\"one\ntwo\""},
        {L"say \"hi\"", "\"say \"\"hi\"\"\""},
        {L"=SUM(A1)", "\"'=SUM(A1)\""},
        {L"+1+cmd", "\"'+1+cmd\""},
        {L"@x", "\"'@x\""},
        {L"\tcalc", "\"'\tcalc\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CsvField(c.text, true), c.field) << wxString(c.text);
    }
    // Windows-1252: what the code page holds is kept, the rest becomes "?".
    EXPECT_EQ(CsvField(L"\u00b5m \u20ac \u4e2d", false), "\xb5m \x80 ?");
    // The micro sign takes two bytes in UTF-8 but the single byte B5 in Windows-1252.
    EXPECT_EQ(CsvField(L"\u00b5m", true), "\xc2\xb5m");
}

TEST(HtmlText, EscapesEveryMarkupCharacter)
{
    // The input's own "&" becomes "&amp;" once, and the "&" of the entities put in for other
    // characters is not escaped again.
    EXPECT_EQ(HtmlEscape(L"<script>alert(1)</script>&\"'"), "&lt;script&gt;alert(1)&lt;/script&gt;&amp;&quot;&#39;");
}

class ExportTest : public mtest::SetFixture {
protected:
    void SetUp() override
    {
        mtest::SetFixture::SetUp();
        SetCsvUtf8(0);
        BroadcastLayerEvent(LayerEventSetLoaded, set.get()); // the active set
    }
    void TearDown() override
    {
        ActiveLayerSet = nullptr;
        mtest::SetFixture::TearDown();
    }
    // Without a name the point keeps the one it was given by default, such as "Pt1". The limit of
    // 64 is the size of the name field in 16-bit units.
    Point* AddPoint(CLayer* layer, int x, int y, const wchar_t* name = nullptr)
    {
        auto* p = new Point(POINT{x, y});
        layer->AddShape(p);
        if (name) WideToU16(name, p->Label().name, 64);
        return p;
    }
};

TEST_F(ExportTest, CsvAppendKeepsTheEncodingTheFileHas)
{
    CLayer* layer = set->AddLayer(L"L");
    AddPoint(layer, 10, 20, L"\u00b5");
    const auto fresh = TempPath("fresh.csv");
    SetCsvUtf8(1);
    ASSERT_TRUE(AppendLayerSetCsv(set.get(), fresh));
    std::string bytes = ReadFile(fresh);
    // Stops here on a shorter file, because substr with a start beyond the end would throw.
    ASSERT_GE(bytes.size(), 3u);
    EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
    // No header: the first line is the shape's row, ending CR LF, with the name in UTF-8.
    EXPECT_EQ(bytes.substr(3, 4), "1,\xc2\xb5");
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    // Appending again keeps UTF-8 even with the setting off.
    SetCsvUtf8(0);
    ASSERT_TRUE(AppendLayerSetCsv(set.get(), fresh));
    bytes = ReadFile(fresh);
    // The search starts behind the mark at offset 0, so a hit would be a second mark in the middle
    // of the file.
    EXPECT_EQ(bytes.find("\xEF\xBB\xBF", 3), std::string::npos);
    // The first row starts at offset 3, so a search from 4 can only find the row that the second
    // append added.
    EXPECT_NE(bytes.find("1,\xc2\xb5", 4), std::string::npos);

    // A file without a mark stays Windows-1252 although the setting asks for UTF-8.
    const auto ansi = TempPath("ansi.csv");
    // The temporary stream closes at the end of the statement, so the bytes are on file before the
    // append looks at it.
    std::ofstream(ansi, std::ios::binary) << "old\r\n";
    SetCsvUtf8(1);
    ASSERT_TRUE(AppendLayerSetCsv(set.get(), ansi));
    bytes = ReadFile(ansi);
    EXPECT_EQ(bytes.substr(0, 5), "old\r\n");
    // The old line is five bytes long, so the new row starts at offset 5, with the micro sign as
    // one byte.
    EXPECT_EQ(bytes.substr(5, 3), "1,\xb5");
    std::filesystem::remove(fresh);
    std::filesystem::remove(ansi);
}

TEST_F(ExportTest, CsvAppendKeepsEveryShownColumnAndExportPrunesEmptyOnes)
{
    CLayer* layer = set->AddLayer(L"L");
    AddPoint(layer, 10, 20);
    const auto appended = TempPath("all.csv");
    // An append writes the same fields whatever the shapes fill, so rows added at different times
    // line up. The export below sees all shapes at once and drops the columns none of them fills.
    ASSERT_TRUE(AppendLayerSetCsv(set.get(), appended));
    // 13 columns, so 12 commas, even where no shape has a value.
    const std::string row = ReadFile(appended);
    EXPECT_EQ(std::count(row.begin(), row.end(), ','), 12 + 1) << row; // the centre "(x, y)" holds one
    const auto exported = TempPath("pruned.csv");
    ASSERT_TRUE(WriteLayerSetCsv(set.get(), exported));
    const std::string text = ReadFile(exported);
    const std::string header = text.substr(0, text.find("\r\n"));
    // Column 0 stays; the point fills its name and centre only.
    EXPECT_EQ(header, "No.,Name,Center");
    // The 2 steps over the header's CR LF. The centre is quoted because of the comma inside it.
    EXPECT_EQ(text.substr(header.size() + 2), "1,Pt1,\"(10.00, 20.00)\"\r\n");
    std::filesystem::remove(appended);
    std::filesystem::remove(exported);
}

TEST_F(ExportTest, WriteErrorsAreReportedWithTheSystemText)
{
    CLayer* layer = set->AddLayer(L"L");
    AddPoint(layer, 1, 1);
    // Cleared first, so that the value checked below must come from this write.
    errno = 0;
    // This device opens normally but refuses data with "no space left". Output this small may sit
    // in a buffer until the file is flushed or closed, so an error at that point has to count as
    // well.
    EXPECT_FALSE(WriteLayerSetCsv(set.get(), "/dev/full"));
    EXPECT_EQ(errno, ENOSPC);

    // The pane's append on a full disk shows the system's text.
    wxFrame* host = new wxFrame(nullptr, wxID_ANY, "pane");
    auto* pane = new CMeasurementPane(host);
    pane->AppendFilePath = "/dev/full";
    ui::test::ScopedMessageBoxAnswer boxes(IDOK);
    pane->RunCommand(cmd::MeasurementAppendCsv);
    EXPECT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().text, wxString::FromUTF8(std::strerror(ENOSPC)));
    host->Destroy();
}

TEST_F(ExportTest, HtmlReportEscapesNamesAndClosesEmptyLayers)
{
    CLayer* named = set->AddLayer(L"<script>alert(1)</script>&");
    AddPoint(named, 5, 6, L"<script>alert(1)</script>&");
    set->AddLayer(L"empty");
    std::filesystem::path path;
    const int fd = CreateReportFile(".html", path);
    ASSERT_GE(fd, 0);
    // The stream takes over the descriptor, so the fclose below closes both and also flushes the
    // report before it is read.
    std::FILE* file = ::fdopen(fd, "wb");
    ASSERT_TRUE(WriteLayerSetHtml(set.get(), file));
    std::fclose(file);
    const std::string html = ReadFile(path);
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_NE(html.find("<th rowspan=1>&lt;script&gt;alert(1)&lt;/script&gt;&amp;</th>"), std::string::npos);
    EXPECT_NE(html.find("<td>&lt;script&gt;alert(1)&lt;/script&gt;&amp;</td>"), std::string::npos);
    // The empty layer spans one row and closes it.
    EXPECT_NE(html.find("<th rowspan=1>empty</th><td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td></tr>\r\n"),
              std::string::npos)
        << html;
    // Uncalibrated: unit 0 and the angle unit in the footer.
    EXPECT_NE(html.find("Length unit:" + win::ToUtf8(U16ToWide(UnitTable[0].name, 64)) + ", Angle unit:Degrees"),
              std::string::npos)
        << html;

    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask keeps the permission bits only: the file is for its owner to read and write, and
    // its directory is closed to other users.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Exclusive: a name that exists is never opened again.
    std::filesystem::path second;
    // The first report still exists at this point, so the second call has to come up with another
    // name.
    const int fd2 = CreateReportFile(".html", second);
    ASSERT_GE(fd2, 0);
    ::close(fd2);
    EXPECT_NE(second, path);
}

std::vector<std::string> launched;
// The prefix records which way the document was to be opened, so that a test can tell the browser
// from an application.
bool RecordLaunch(const std::string& path, bool browser)
{
    launched.push_back((browser ? "browser:" : "app:") + path);
    return true;
}

TEST_F(ExportTest, ShapesOnlyInOtherLayersLeaveTheListEmptyButExportEveryLayer)
{
    CLayer* first = set->AddLayer(L"first");
    AddPoint(first, 1, 2);
    CLayer* second = set->AddLayer(L"second");
    AddPoint(second, 3, 4);
    // Index -1 is the background layer, so both points lie in layers other than the current one.
    set->SetCurrentLayer(-1);
    wxFrame* host = new wxFrame(nullptr, wxID_ANY, "pane");
    auto* pane = new CMeasurementPane(host);
    pane->List()->Rebuild();
    EXPECT_EQ(pane->List()->GetItemCount(), 0);
    EXPECT_TRUE(pane->IsCommandEnabled(cmd::MeasurementHtmlReport));
    EXPECT_TRUE(pane->IsCommandEnabled(cmd::MeasurementExportCsv));
    EXPECT_TRUE(pane->IsCommandEnabled(cmd::MeasurementAppendCsv));
    // This pane was given no append file, so there is nothing to clear.
    EXPECT_FALSE(pane->IsCommandEnabled(cmd::MeasurementClearAppendFile));

    launched.clear();
    {
        mtest::ScopedLauncher launcher(&RecordLaunch);
        pane->RunCommand(cmd::MeasurementHtmlReport);
    }
    ASSERT_EQ(launched.size(), 1u);
    // A search backwards from position 0 can match only at the start, so this is a test for the
    // prefix. The substr(8) below removes its eight characters.
    ASSERT_EQ(launched[0].rfind("browser:", 0), 0u);
    const std::string html = ReadFile(launched[0].substr(8));
    EXPECT_NE(html.find(">first</th>"), std::string::npos);
    EXPECT_NE(html.find(">second</th>"), std::string::npos);
    host->Destroy();
}

TEST_F(ExportTest, MultiValuesJoinForTheClipboardAndCsv)
{
    CLayer* layer = set->AddLayer(L"L");
    auto* poly = new Poly(PolyPolygon, POINT{0, 0});
    layer->AddShape(poly);
    // A closed triangle has an angle at each of its three corners, hence three texts.
    for (POINT q : {POINT{0, 0}, POINT{30, 40}, POINT{60, 0}}) poly->AddCreatePoint(q, 0);
    const std::vector<std::wstring> angles = MultiValueTexts(poly, 0);
    ASSERT_EQ(angles.size(), 3u);
    const std::wstring joined = JoinMultiValues(angles);
    EXPECT_EQ(joined, angles[0] + L"," + angles[1] + L"," + angles[2]);
    const auto path = TempPath("multi.csv");
    ASSERT_TRUE(WriteMultiValuesCsv(joined, path));
    EXPECT_EQ(ReadFile(path), win::ToUtf8(joined)); // ASCII: no mark, no line end
    std::filesystem::remove(path);
    // Empty values are dropped here together with their comma, whereas the workbook keeps a blank
    // row for each.
    EXPECT_EQ(JoinMultiValues({L"", L"1.00", L"", L"2.00"}), L"1.00,2.00");

    // "ExportSeglength" 0: the vertex angles go to the clipboard as one line.
    ExportSeglength = 0;
    poly->Values().ExportVertexAngles();
    wxTextDataObject data;
    {
        // The clipboard must be open for GetData. The locker opens it and closes it again at the
        // end of the block, and its test tells whether the opening worked.
        wxClipboardLocker lock;
        ASSERT_TRUE(!!lock);
        ASSERT_TRUE(wxTheClipboard->GetData(data));
    }
    EXPECT_EQ(data.GetText(), wxString(joined));
}

} // namespace

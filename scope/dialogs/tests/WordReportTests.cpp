/*
 * Tests how a Word template is filled with dates, pictures and measurement tables, and then the
 * whole report from the stored setting to the opened file. The narrower tests write a small .docx,
 * pass it to one fill function and read the saved result back, so they judge the file and not the
 * object in memory. The last two run GenerateWordReport and look at the messages, the files handed
 * to the launcher and the templates on disk. Columns and units are global settings, so the fixture
 * saves them before each test and restores them afterwards.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "TestPaths.h"
#include "dialogs/WordReport.h"
#include "lingrel/Lingrel.h"
#include "measure/MeasureExport.h"
#include "measure/MeasureSettings.h"
#include "measure/Units.h"
#include "office/WordDocument.h"
#include "office/testing/DocxFixture.h"
#include "office/testing/ReadBack.h"
#include "ui/MessageBox.h"
#include "win/Profile.h"
#include "win/Utf8.h"

#include "ReportTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace office::test;

// A 24-bit picture (or 8-bit, which the PNG encoder refuses) of the given size.
PackedDib Picture(int width, int height, int bits = 24)
{
    // Rows of a bitmap are padded to whole groups of four bytes. Ten pixels at 24 bits are 240
    // bits, and (240 + 31) / 32 * 4 gives 32 bytes for 30 bytes of colour.
    const std::size_t stride = static_cast<std::size_t>((width * bits + 31) / 32 * 4);
    // An 8-bit bitmap has a table of 256 colours of four bytes each between header and pixels.
    const std::size_t palette = bits == 8 ? 1024 : 0;
    // Zeroed memory leaves the header fields not set below at 0, which for the compression means
    // plain pixels. Callers release the block with std::free.
    auto* dib = static_cast<BITMAPINFOHEADER*>(std::calloc(1, sizeof(BITMAPINFOHEADER) + palette + stride * height));
    dib->biSize = sizeof(BITMAPINFOHEADER);
    dib->biWidth = width;
    dib->biHeight = height;
    dib->biPlanes = 1;
    dib->biBitCount = static_cast<WORD>(bits);
    std::memset(reinterpret_cast<BYTE*>(dib) + sizeof(BITMAPINFOHEADER) + palette, 0x80, stride * height);
    return dib;
}

ShapeRowText Row(std::initializer_list<std::pair<int, const wchar_t*>> cells)
{
    ShapeRowText row{};
    // The row starts zeroed, so kinds that are not listed stay empty strings. Empty cells matter,
    // because they decide which columns a table gets.
    for (const auto& [kind, text] : cells) std::wcsncpy(row[static_cast<std::size_t>(kind)].data(), text, 31);
    return row;
}

// Expected headings come from the same string table as the report's, so the tests do not depend on
// the language in use.
std::string Title(int kind) { return win::ToUtf8(lingrel_string(MeasureListColumnKeys[kind])); }

} // namespace

class WordReportTest : public ReportFolderTest {
protected:
    void SetUp() override
    {
        ReportFolderTest::SetUp();
        m_savedColumns = MeasureListColumns;
        for (int p = 0; p < 13; ++p) {
            // Position p shows kind p and all 13 are visible. Expected tables can then be written
            // in the order of the kinds, whatever the settings were before.
            MeasureListColumns.order[p] = p;
            MeasureListColumns.visible[p] = 1;
        }
        m_savedShowUnits = ShowUnits;
    }
    void TearDown() override
    {
        MeasureListColumns = m_savedColumns;
        ShowUnits = m_savedShowUnits;
        ReportFolderTest::TearDown();
    }

    // Opens `in`, runs `fill`, saves to out.docx.
    template <typename Fill> std::string Filled(const std::string& in, Fill&& fill)
    {
        office::WordDocument doc;
        std::string error;
        EXPECT_TRUE(doc.Open(in, error)) << error;
        fill(doc);
        // Each call writes the same file, so a test that fills twice must read the first result
        // before asking for the second.
        const std::string out = (dir / "out.docx").string();
        EXPECT_TRUE(doc.Save(out, error)) << error;
        return out;
    }
    std::string Template(const std::string& body)
    {
        const std::string path = (dir / "in.docx").string();
        EXPECT_TRUE(WriteDocx(path, body));
        return path;
    }

    MeasureListColumnSet m_savedColumns;
    std::int32_t m_savedShowUnits = 0;
};

namespace {

TEST(WordReportNames, TemplateNamesGetTheirExtension)
{
    // A trailing dot is completed rather than doubled, the extension is compared without regard to
    // case and kept as written, and any other extension counts as part of the name.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {{L"a.", L"a.docx"},
                                                               {L"a", L"a.docx"},
                                                               {L"a.DOCX", L"a.DOCX"},
                                                               {L"a.docx", L"a.docx"},
                                                               {L"a.doc", L"a.doc.docx"}};
    for (const auto& [name, file] : cases) EXPECT_EQ(ReportTemplateFileName(name), file) << name;
}

TEST_F(WordReportTest, TheBuildsDefaultTemplateOpensAndEveryPartHasATypeAndParses)
{
    const std::string path = REPORT_TEMPLATE_FILE;
    office::WordDocument doc;
    std::string error;
    ASSERT_TRUE(doc.Open(path, error)) << error;
    EXPECT_EQ(doc.FindPicturePlaceholders("{{IP}}").size(), 1u);
    EXPECT_EQ(doc.FindTables("{{MT}}"), 1u);
    const std::vector<std::string> entries = ZipEntries(path);
    ASSERT_FALSE(entries.empty());
    for (const std::string& entry : entries) {
        // An entry without a content type breaks the package rules that Word applies on opening,
        // so each one in the archive is checked, not just the document.
        EXPECT_NE(ContentTypeOf(path, entry), "") << entry;
        if (entry.ends_with(".xml") || entry.ends_with(".rels")) {
            EXPECT_TRUE(WellFormedXml(ReadZipEntry(path, entry))) << entry;
        }
    }
    const std::string body = ReadZipEntry(path, "word/document.xml");
    // This looks in the raw XML, so each field has to stand there in one piece, not split over
    // several runs.
    for (const char* field : {"{{SD}}", "{{LD}}"}) EXPECT_NE(body.find(field), std::string::npos) << field;
}

TEST_F(WordReportTest, DateAndTimeFieldsFromOneReading)
{
    // 7 March 2005, 09:04:05.
    std::tm t{};
    // The year counts from 1900 and the month from 0, so 105 is 2005 and 2 is March.
    t.tm_year = 105;
    t.tm_mon = 2;
    t.tm_mday = 7;
    t.tm_hour = 9;
    t.tm_min = 4;
    t.tm_sec = 5;
    // Case tells the fields apart: mm is the month and MM the minute. The doubled forms are padded
    // to two digits except YY, which gives 5 for 2005.
    const std::string body = ParagraphXml({{false, "{{YYYY}}|{{YY}}|{{mm}}|{{m}}|{{DD}}|{{D}}|{{HH}}|{{MM}}|{{SS}}"}}) +
                             ParagraphXml({{true, "at {{H"}, {false, "H"}, {false, "}} o'clock"}}) +
                             ParagraphXml({{false, "{{SD}}"}}) + ParagraphXml({{false, "{{LD}}"}});
    const std::string out = Filled(Template(body), [&](office::WordDocument& doc) { ReplaceDateTimeFields(doc, t); });
    const std::vector<std::string> texts = ReadParagraphs(out);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], "2005|5|03|3|07|7|09|04|05");
    EXPECT_EQ(texts[1], "at 09 o'clock");
    const wxDateTime date(t);
    // The expected text uses the locale's own date format, so the check holds under any regional
    // setting.
    EXPECT_EQ(texts[2], date.Format(wxLocale::GetInfo(wxLOCALE_SHORT_DATE_FMT, wxLOCALE_CAT_DATE)).utf8_string());
    EXPECT_EQ(texts[3], date.Format(wxLocale::GetInfo(wxLOCALE_LONG_DATE_FMT, wxLOCALE_CAT_DATE)).utf8_string());
    EXPECT_NE(texts[3].find("2005"), std::string::npos);
}

TEST_F(WordReportTest, PicturesFillThePlaceholdersInOrder)
{
    const std::string body = InlinePictureXml("{{IP}}", 0, 900000) + InlinePictureXml("{{IP}}", 2000000, 2000000) +
                             InlinePictureXml("{{IP}}", 1000, 1000) + InlinePictureXml("{{IP}}", 1000, 1000);
    // Three placeholders (the zero-width one does not count) and one picture: the first only.
    PackedDib wide = Picture(300, 100);
    // The picture is only read by the fill function here, so the test frees it afterwards.
    std::string out = Filled(Template(body), [&](office::WordDocument& doc) { InsertReportPictures(doc, {wide}); });
    std::free(wide);
    std::vector<ReadPicture> pictures = ReadPictures(out);
    ASSERT_EQ(pictures.size(), 4u);
    EXPECT_EQ(pictures[0].cx, 0);
    EXPECT_EQ(pictures[0].target, "media/image1.gif");
    EXPECT_NEAR(pictures[1].cx, 2000000, 1);
    // The picture keeps its proportions inside the placeholder. At 300 by 100 the width is the
    // limit: 2000000 * 100 / 300 is about 666667, and a difference of 1 is allowed for rounding.
    EXPECT_NEAR(pictures[1].cy, 666667, 1);
    const std::string png = ReadZipEntry(out, "word/" + pictures[1].target);
    EXPECT_EQ(png.substr(0, 4), "\x89PNG");
    EXPECT_EQ(ContentTypeOf(out, "word/" + pictures[1].target), "image/png");
    for (int i : {2, 3}) {
        // Placeholders without a picture keep their title and the template's image.
        EXPECT_EQ(pictures[i].title, "{{IP}}");
        EXPECT_EQ(pictures[i].target, "media/image1.gif");
    }
    // A picture that cannot be encoded removes its placeholder; the next one still fills.
    PackedDib grey = Picture(10, 10, 8), tall = Picture(10, 40);
    out = Filled(Template(body), [&](office::WordDocument& doc) { InsertReportPictures(doc, {grey, tall}); });
    std::free(grey);
    std::free(tall);
    pictures = ReadPictures(out);
    // Of four placeholders the one given to the grey picture is gone. The zero-width one, the
    // filled one and an unused one remain.
    ASSERT_EQ(pictures.size(), 3u);
    // The tall picture goes into the third placeholder, 1000 by 1000, where the height is the
    // limit: 1000 * 10 / 40 is 250.
    EXPECT_EQ(pictures[1].cx, 250);
    EXPECT_EQ(pictures[1].cy, 1000);
    EXPECT_EQ(pictures[2].title, "{{IP}}");
}

TEST_F(WordReportTest, MeasurementTables)
{
    ShowUnits = 1;
    // The flag of each layer tells whether it is calibrated, which decides whether its lengths
    // carry a unit. The first layer uses kinds 0, 1, 3 and 6, the other two only 0 and 3.
    const std::vector<MeasureRowTable> layers = {
        {{Row({{0, L"1"}, {1, L"a"}, {3, L"10"}}), Row({{0, L"2"}, {1, L"b"}, {6, L"45"}})}, false},
        {{Row({{0, L"1"}, {3, L"11"}})}, true},
        {{Row({{0, L"1"}, {3, L"12"}})}, true},
    };
    std::wstring angle = L"(";
    angle += lingrel_string(AngleUnit == 0 ? "ids_anglesym0" : AngleUnit == 1 ? "ids_anglesym1" : "ids_anglesym2");
    angle += L")";
    // One table: every layer's rows in one sequence, units by the first layer (uncalibrated);
    // kinds empty everywhere are left out, position 0 stays.
    std::string out = Filled(Template(TableXml("{{MT}}", 8000)),
                             [&](office::WordDocument& doc) { FillMeasurementTables(doc, layers); });
    std::vector<ReadTable> tables = ReadTables(out);
    ASSERT_EQ(tables.size(), 1u);
    // The length title has no unit because the first layer is uncalibrated. The angle has one all
    // the same, as it needs no calibration.
    const std::vector<std::string> header = {Title(0), Title(1), Title(3), Title(6) + win::ToUtf8(angle)};
    EXPECT_EQ(
        tables[0],
        (ReadTable{header, {"1", "a", "10", ""}, {"2", "b", "", "45"}, {"1", "", "11", ""}, {"1", "", "12", ""}}));
    // The table's grid must be rebuilt with the cells: four columns shown, four grid columns.
    EXPECT_EQ(ReadGridColumns(out), (std::vector<int>{4}));

    // Two tables: layer j into table j, the third left out; headers by each layer's flag.
    out = Filled(Template(TableXml("{{MT}}") + TableXml("{{MT}}")), [&](office::WordDocument& doc) {
        // The layers are passed in another order to show that tables follow the list. Each table
        // picks its own columns, so the first has two and the second four.
        FillMeasurementTables(doc, {layers[1], layers[0], layers[2]});
    });
    tables = ReadTables(out);
    ASSERT_EQ(tables.size(), 2u);
    std::wstring length = L"(";
    AppendLengthUnitSuffix(length, true);
    length += L")";
    EXPECT_EQ(tables[0], (ReadTable{{Title(0), Title(3) + win::ToUtf8(length)}, {"1", "11"}}));
    EXPECT_EQ(tables[1], (ReadTable{header, {"1", "a", "10", ""}, {"2", "b", "", "45"}}));

    // With units off the titles stand alone.
    ShowUnits = 0;
    out = Filled(Template(TableXml("{{MT}}")),
                 [&](office::WordDocument& doc) { FillMeasurementTables(doc, {layers[1]}); });
    // The layer is calibrated, so only the switch can have removed the unit.
    EXPECT_EQ(ReadTables(out)[0][0], (std::vector<std::string>{Title(0), Title(3)}));
}

TEST_F(WordReportTest, GenerateFillsAPrivateCopyAndOpensIt)
{
    // An empty Settings/Report: the user's default, restored from the installed template.
    profile.WriteProfileString(L"Settings", L"Report", L"");
    // The bytes are read before the report runs, so the checks below can tell whether it wrote to
    // the installed template.
    const std::string installed = office::test::FileBytes(REPORT_TEMPLATE_FILE);
    GenerateWordReport({Picture(400, 300)}, {{{Row({{0, L"1"}, {3, L"2.5"}})}, false}}, profile);
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(Opened().size(), 1u);
    const fs::path working = Opened()[0];
    EXPECT_EQ(working.parent_path(), ReportFolder());
    struct stat st {};
    ASSERT_EQ(::stat(working.c_str(), &st), 0);
    // The filled copy is readable and writable by its owner only, and the folder around it is
    // closed to others as well.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(ReportFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    fs::path user;
    ASSERT_TRUE(GetAppDataFilePath(user, L".docx"));
    EXPECT_EQ(office::test::FileBytes(user), installed); // restored, and never written by the report
    EXPECT_EQ(office::test::FileBytes(REPORT_TEMPLATE_FILE), installed);
    const std::vector<ReadPicture> pictures = ReadPictures(working.string());
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_TRUE(pictures[0].target.starts_with("media/report"));
    // A picture of 400 by 300 must keep the ratio 4 to 3. Multiplying crosswise compares it in
    // whole numbers without rounding.
    EXPECT_EQ(pictures[0].cx * 3, pictures[0].cy * 4);
    const std::vector<ReadTable> tables = ReadTables(working.string());
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0], (ReadTable{{Title(0), Title(3)}, {"1", "2.5"}}));
    // No opening braces may be left in any paragraph, which shows that all the text fields were
    // replaced.
    for (const std::string& text : ReadParagraphs(working.string())) EXPECT_EQ(text.find("{{"), std::string::npos);
    for (const std::string& entry : ZipEntries(working.string())) EXPECT_NE(ContentTypeOf(working.string(), entry), "");
}

TEST_F(WordReportTest, GenerateFailures)
{
    // No application for the document: "ids_noword" with the path of the filled file, which
    // stays where the message says.
    LauncherAnswer() = false;
    GenerateWordReport({Picture(4, 4)}, {{{Row({{0, L"1"}, {3, L"2.5"}})}, false}}, profile);
    ASSERT_EQ(messages.size(), 1u);
    ASSERT_EQ(Opened().size(), 1u);
    EXPECT_EQ(messages[0], std::wstring(lingrel_string("ids_noword")) + L"\n\n" + fs::path(Opened()[0]).wstring());
    EXPECT_TRUE(fs::exists(Opened()[0]));
    const std::vector<ReadTable> kept = ReadTables(fs::path(Opened()[0]).string());
    ASSERT_EQ(kept.size(), 1u);
    // The file left behind must be complete, since the message sends the user to it.
    EXPECT_EQ(kept[0], (ReadTable{{Title(0), Title(3)}, {"1", "2.5"}}));
    fs::remove(Opened()[0]);
    // From here on the launcher succeeds again, so an empty list of opened files can only be due
    // to the template.
    LauncherAnswer() = true;

    // Templates that cannot be used: a message, nothing opened, the template unchanged.
    const std::string documentOnly = "<?xml version=\"1.0\"?><Types "
                                     "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> write; // empty: no such file
        const char* key;
    } cases[] = {
        {"plain.docx", [](const fs::path& p) { std::ofstream(p) << "no zip at all"; }, "ids_reportbadtemplate"},
        {"nodoc.docx",
         [&](const fs::path& p) {
             WriteZip(p.string(), {{"[Content_Types].xml", documentOnly}});
         },
         "ids_reportbadtemplate"},
        {"missing.docx", nullptr, "ids_reportnoexist"},
    };
    for (const Case& c : cases) {
        messages.clear();
        Opened().clear();
        const fs::path path = folder / c.name;
        if (c.write) c.write(path);
        const std::string before = c.write ? office::test::FileBytes(path) : std::string();
        // The setting holds the name without its extension: for plain.docx it is plain, and the
        // report has to add the rest.
        profile.WriteProfileString(L"Settings", L"Report", win::FromUtf8(fs::path(c.name).stem().string()).c_str());
        GenerateWordReport({Picture(4, 4)}, {}, profile);
        EXPECT_TRUE(Opened().empty()) << c.name;
        ASSERT_EQ(messages.size(), 1u) << c.name;
        // The message begins with the text for its case and also contains the full path, so the
        // user can tell which file is meant.
        EXPECT_TRUE(messages[0].starts_with(lingrel_string(c.key))) << c.name;
        EXPECT_NE(messages[0].find(win::FromUtf8(path.string())), std::wstring::npos) << c.name;
        if (c.write) {
            EXPECT_EQ(office::test::FileBytes(path), before) << c.name;
        }
    }

    // A setting that names something outside the data folder counts as the product name.
    messages.clear();
    profile.WriteProfileString(L"Settings", L"Report", L"../../escape");
    fs::path resolved;
    ASSERT_TRUE(ResolveReportTemplate(resolved, profile));
    fs::path user;
    ASSERT_TRUE(GetAppDataFilePath(user, L".docx"));
    // The path with parent folders is not followed. The result is the same file that an empty
    // setting leads to.
    EXPECT_EQ(resolved, user);
    EXPECT_TRUE(fs::exists(user));
}

} // namespace

/*
 * Fills small templates through WordDocument and checks the saved package instead of the object in
 * memory. The usual path is Fill: body XML becomes in.docx, is opened, edited by the test's lambda
 * and saved as out.docx, whose parts are then read back. The refusal tests build their zips entry
 * by entry, because there the set of entries and their names are what is being tested.
 */
#include "office/WordDocument.h"
#include "office/testing/DocxFixture.h"
#include "office/testing/ReadBack.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace office;
using namespace office::test;

namespace {

} // namespace

// Gives each test a new folder, so fixed names such as in.docx and out.docx can be reused without
// one test seeing another's files.
class WordDocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and is read only after the call.
        char pattern[] = "/tmp/worddoc-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::string Path(const char* name) const { return (m_dir / name).string(); }

    // Writes a template of `body`, opens it, runs `edit` and saves as "out.docx".
    template <typename Edit> std::string Fill(const std::string& body, Edit&& edit)
    {
        const std::string in = Path("in.docx"), out = Path("out.docx");
        // EXPECT is used throughout because ASSERT needs a function returning void, and this one
        // returns the output path. The steps below therefore run even after a failure.
        EXPECT_TRUE(WriteDocx(in, body));
        WordDocument doc;
        std::string error;
        EXPECT_TRUE(doc.Open(in, error)) << error;
        // An ASSERT that fails inside edit leaves only the lambda; the save still follows.
        edit(doc);
        EXPECT_TRUE(doc.Save(out, error)) << error;
        return out;
    }

    std::filesystem::path m_dir;
};

namespace {

// Not a decodable picture: the start of the PNG signature and three filler bytes. That is enough
// because the pixel size is passed to ReplacePicture separately and the test only compares the
// stored bytes.
std::vector<std::uint8_t> FakePng() { return {0x89, 'P', 'N', 'G', 1, 2, 3}; }

} // namespace

TEST_F(WordDocumentTest, ReplacesPlaceholdersAcrossRunsKeepingTheFirstRunsFormatting)
{
    // The first paragraph holds one placeholder split over three runs and one whole within the
    // last run, the second holds two side by side, and the third none in this case: 2 + 2 + 0 = 4
    // replacements.
    const std::string body = ParagraphXml({{true, "A {{"}, {false, "MM"}, {false, "}} b {{MM}}"}}) +
                             ParagraphXml({{false, "{{mm}} {{MM}}{{MM}}"}}) + ParagraphXml({{false, "{{Mm}} none"}});
    int count = 0;
    // The replacement contains <, > and &, so it reads back intact only if it was escaped in the
    // XML.
    const std::string out = Fill(body, [&](WordDocument& doc) { count = doc.ReplaceAll("{{MM}}", "<04&>"); });
    EXPECT_EQ(count, 4);
    const std::vector<std::string> texts = ReadParagraphs(out);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "A <04&> b <04&>");
    EXPECT_EQ(texts[1], "{{mm}} <04&><04&>"); // case-sensitive: the month's placeholder stays
    EXPECT_EQ(texts[2], "{{Mm}} none");
    // The split placeholder's text sits in its first run, which is bold.
    EXPECT_TRUE(ReadParagraphBold(out)[0]);
}

TEST_F(WordDocumentTest, PicturePlaceholdersInOrderWithoutEmptyOnes)
{
    // Four pictures carry the title, but the first of them has no width. Slots 0, 1 and 2 are
    // therefore the third, fourth and fifth pictures of the body.
    const std::string body = InlinePictureXml("other", 100, 100) + InlinePictureXml("{{IP}}", 0, 500) +
                             InlinePictureXml("{{IP}}", 3000000, 3000000) + InlinePictureXml("{{IP}}", 1000, 2000) +
                             InlinePictureXml("{{IP}}", 1000, 1000);
    std::vector<WordDocument::PictureSlot> slots;
    const std::string out = Fill(body, [&](WordDocument& doc) {
        slots = doc.FindPicturePlaceholders("{{IP}}");
        ASSERT_EQ(slots.size(), 3u); // the zero-width one is no placeholder
        EXPECT_TRUE(doc.ReplacePicture(0, FakePng(), 200, 100));
        EXPECT_TRUE(doc.ReplacePicture(1, FakePng(), 333, 1000));
        doc.RemovePicture(2);
    });
    EXPECT_EQ(slots[0].cx, 3000000);
    const std::vector<ReadPicture> pictures = ReadPictures(out);
    // Five pictures less the removed slot 2 leave "other", the zero-width one and the two replaced
    // ones, in that order.
    ASSERT_EQ(pictures.size(), 4u);
    EXPECT_EQ(pictures[0].title, "other");
    // All five pictures start with the fixture's default relationship id, so a replacement has to
    // get a relationship of its own; redirecting the common one would change this picture as well.
    EXPECT_EQ(pictures[0].target, "media/image1.gif");
    EXPECT_EQ(pictures[1].cx, 0); // untouched
    // 200 x 100 into a 3000000 square: full width, half height.
    EXPECT_EQ(pictures[2].cx, 3000000);
    EXPECT_EQ(pictures[2].cy, 1500000);
    EXPECT_EQ(pictures[2].xfrmCx, 3000000);
    EXPECT_EQ(pictures[2].xfrmCy, 1500000);
    // 333 x 1000 into 1000 x 2000: the smaller scale (2000 / 1000 against 1000 / 333) wins.
    EXPECT_NEAR(pictures[3].cx, 666, 1);
    // At scale 2 the picture becomes 2 x 333 = 666 wide and 2 x 1000 = 2000 high; the tolerance on
    // the width leaves room for rounding.
    EXPECT_EQ(pictures[3].cy, 2000);
    for (int i : {2, 3}) {
        EXPECT_NE(pictures[i].target, "");
        const std::string media = "word/" + pictures[i].target;
        const std::string bytes = ReadZipEntry(out, media);
        EXPECT_EQ(bytes, std::string("\x89PNG\x01\x02\x03", 7));
        EXPECT_EQ(ContentTypeOf(out, media), "image/png");
    }
    // Both replacements use the same bytes, yet each must have its own media part.
    EXPECT_NE(pictures[2].target, pictures[3].target);
}

TEST_F(WordDocumentTest, TablesGrowColumnsAndRowsWithTheFormattingOfTheRowAbove)
{
    const std::string body = TableXml("{{MT}}", 9000) + TableXml("other") + TableXml("{{MT}}", 6000);
    long long width0 = 0, width1 = 0;
    const std::string out = Fill(body, [&](WordDocument& doc) {
        // Table indexes in the calls below count the matching tables only: index 1 is the third
        // table of the body, as its width of 6000 confirms.
        ASSERT_EQ(doc.FindTables("{{MT}}"), 2u);
        width0 = doc.FirstCellWidth(0);
        width1 = doc.FirstCellWidth(1);
        // The 9000 wide cell is divided into three columns of 3000.
        doc.SetColumns(0, 3, 3000);
        doc.SetColumns(0, 2, 3000); // never removes
        EXPECT_TRUE(doc.SetCellText(0, 0, 0, "Index"));
        EXPECT_TRUE(doc.SetCellText(0, 0, 2, "Area"));
        EXPECT_TRUE(doc.AddRow(0));
        EXPECT_TRUE(doc.SetCellText(0, 1, 1, "x & y"));
        // After SetColumns and AddRow the valid cells are rows 0 to 1 and columns 0 to 2, so
        // column 3 and row 2 are each one past the end.
        EXPECT_FALSE(doc.SetCellText(0, 1, 3, "no such column"));
        EXPECT_FALSE(doc.SetCellText(0, 2, 0, "no such row"));
        EXPECT_EQ(doc.RowCount(0), 2);
    });
    EXPECT_EQ(width0, 9000);
    EXPECT_EQ(width1, 6000);
    const std::vector<ReadTable> tables = ReadTables(out);
    ASSERT_EQ(tables.size(), 3u);
    // The added row takes over formatting but no text: the cells that were not set read back
    // empty, not as "Index" or "Area".
    EXPECT_EQ(tables[0], (ReadTable{{"Index", "", "Area"}, {"", "x & y", ""}}));
    // Matched as index 1 but never edited, so it keeps its placeholder.
    EXPECT_EQ(tables[2], (ReadTable{{"{{MT}}"}}));
    EXPECT_EQ(ReadGridColumns(out), (std::vector<int>{3, 1, 1}));
    // The new row's cells keep the italic run of the row above.
    const std::string xml = ReadZipEntry(out, "word/document.xml");
    // Checked in the raw XML because ReadTables returns texts only and would not show a lost
    // italic.
    EXPECT_NE(xml.find("<w:r><w:rPr><w:i/></w:rPr><w:t xml:space=\"preserve\">x &amp; y</w:t>"), std::string::npos);
}

TEST_F(WordDocumentTest, BadPackagesAreRefusedAndNeverWritten)
{
    const std::string types = "<?xml version=\"1.0\"?><Types "
                              "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";
    const std::string doc = "<?xml version=\"1.0\"?><w:document "
                            "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body/>"
                            "</w:document>";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> entries; // empty: a plain text file
        bool ok;
    };
    // The entity is tiny and would expand to four letters. The declaration alone must be enough
    // for a refusal, whatever its size.
    const std::string bomb =
        "<?xml version=\"1.0\"?><!DOCTYPE w:document [<!ENTITY a \"aaaa\">]><w:document "
        "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">&a;</w:document>";
    // The last case is the bare package that must open. It shows that the others are refused for
    // their own defect and not for something the skeleton lacks. The oversized part is exactly one
    // byte over MaxPartBytes.
    const Case cases[] = {
        {"no zip", {}, false},
        {"no document part", {{"[Content_Types].xml", types}}, false},
        {"no content types", {{"word/document.xml", doc}}, false},
        {"malformed document", {{"[Content_Types].xml", types}, {"word/document.xml", "<w:document"}}, false},
        {"malformed other part",
         {{"[Content_Types].xml", types}, {"word/document.xml", doc}, {"word/styles.xml", "<a><b></a>"}},
         false},
        {"document type declaration", {{"[Content_Types].xml", types}, {"word/document.xml", bomb}}, false},
        {"not a document", {{"[Content_Types].xml", types}, {"word/document.xml", "<x/>"}}, false},
        {"oversized part",
         {{"[Content_Types].xml", types},
          {"word/document.xml", doc},
          {"word/media/big.bin", std::string(static_cast<std::size_t>(MaxPartBytes) + 1, '\0')}},
         false},
        {"minimal", {{"[Content_Types].xml", types}, {"word/document.xml", doc}}, true},
    };
    for (const Case& c : cases) {
        const std::string path = Path("t.docx");
        if (c.entries.empty()) {
            std::ofstream(path) << "plain text, no zip";
        } else {
            ASSERT_TRUE(WriteZip(path, c.entries)) << c.what;
        }
        // Taken before Open, to show that opening leaves the template's bytes alone whether it is
        // accepted or refused.
        const std::string before = office::test::FileBytes(path);
        WordDocument d;
        std::string error;
        EXPECT_EQ(d.Open(path, error), c.ok) << c.what;
        // The error text is empty exactly when the package opens.
        EXPECT_EQ(error.empty(), c.ok) << c.what << ": " << error;
        EXPECT_EQ(office::test::FileBytes(path), before) << c.what;
        if (c.ok) {
            // A document without a relationship part gets one, and every part reads back.
            ASSERT_TRUE(d.Save(Path("o.docx"), error)) << error;
            // Every entry can be held to this because the minimal package has only XML parts.
            for (const std::string& entry : ZipEntries(Path("o.docx")))
                EXPECT_TRUE(WellFormedXml(ReadZipEntry(Path("o.docx"), entry))) << entry;
        }
    }
}

TEST_F(WordDocumentTest, EntryNamesThatLeadOutOfTheirFolderAreRefusedWithTheReason)
{
    const std::string types = "<?xml version=\"1.0\"?><Types "
                              "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";
    const std::string doc = "<?xml version=\"1.0\"?><w:document "
                            "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body/>"
                            "</w:document>";
    // ".." is refused only as a whole path segment. Dots within a name, a segment of three dots
    // and a leading dot are ordinary names and must open.
    const struct {
        const char* name;
        const char* reason; // null: a sound name
    } cases[] = {
        {"../../../../x", "\"..\""},
        {"word/../../x", "\"..\""},
        {"word/media/..", "\"..\""},
        {"..", "\"..\""},
        {"/x/y", "absolute"},
        {"word\\media\\a.png", "backslash"},
        {"word/media/a..b.png", nullptr},
        {"word/media/.../c.png", nullptr},
        {"word/.hidden", nullptr},
    };
    for (const auto& c : cases) {
        const std::string path = Path("t.docx");
        // The entry is added to a package that is otherwise complete, so its name alone decides
        // the outcome.
        ASSERT_TRUE(WriteZip(path, {{"[Content_Types].xml", types}, {"word/document.xml", doc}, {c.name, "x"}}))
            << c.name;
        WordDocument d;
        std::string error;
        EXPECT_EQ(d.Open(path, error), c.reason == nullptr) << c.name;
        if (c.reason) {
            // The message must quote the offending entry as well as the reason, so that a user can
            // find it.
            EXPECT_NE(error.find(c.name), std::string::npos) << error;
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        } else {
            ASSERT_TRUE(d.Save(Path("o.docx"), error)) << error;
            const auto saved = ZipEntries(Path("o.docx"));
            // An accepted entry must also survive saving under its exact name.
            EXPECT_NE(std::find(saved.begin(), saved.end(), c.name), saved.end()) << c.name;
        }
    }
}

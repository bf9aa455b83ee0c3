// Templates built to make the filler slow or large: placeholder replacing stays linear in the
// template, and a template whose XML unpacks too large is refused before it is read.
#include "office/WordDocument.h"
#include "office/testing/DocxFixture.h"
#include "office/testing/ReadBack.h"
#include "win/testing/AllocationPeak.h"
#include "win/testing/ThreadTime.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

using namespace office;
using namespace office::test;
using win::test::ThreadSeconds;

namespace {
struct TempFolder {
    std::filesystem::path dir;
    TempFolder()
    {
        char pattern[] = "/tmp/wordload-XXXXXX";
        EXPECT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    ~TempFolder() { std::filesystem::remove_all(dir); }
    std::string Path(const char* name) const { return (dir / name).string(); }
};
} // namespace

TEST(WordDocumentLoad, ElementsOfThousandsOfAttributesOrNamespacesAreRefusedInTimeProportionalToTheTemplate)
{
    // The parser's work grows with the square of the attributes of one element and of the
    // namespace declarations in force: 100,000 attributes on one paragraph took it minutes.
    // As many spread over paragraphs, and a few hundred declarations in turn, open.
    const auto attributes = [](int count, const char* prefix) {
        std::string out;
        for (int i = 0; i < count; ++i) out += " " + std::string(prefix) + std::to_string(i) + "=\"v\"";
        return out;
    };
    const auto repeat = [](int count, const std::string& xml) {
        std::string out;
        for (int i = 0; i < count; ++i) out += xml;
        return out;
    };
    const std::string run = "<w:r><w:t>[Object]</w:t></w:r>";
    const struct {
        const char* name;
        std::string body;
        const char* refusal; // empty: opens
    } cases[] = {
        {"100,000 attributes on one paragraph", "<w:p" + attributes(100000, "a") + ">" + run + "</w:p>",
         "word/document.xml: an element carries more than 256 attributes"},
        {"20,000 declarations in force over 20,000 paragraphs",
         repeat(200, "<w:tbl" + attributes(100, "xmlns:n") + ">") + repeat(20000, "<w:p/>") + repeat(200, "</w:tbl>") +
             "<w:p>" + run + "</w:p>",
         "word/document.xml: more than 128 namespace declarations are in force at once"},
        {"100,000 attributes over 400 paragraphs", repeat(400, "<w:p" + attributes(250, "a") + ">" + run + "</w:p>"),
         ""},
        {"declarations in force one element at a time",
         repeat(400, "<w:p" + attributes(100, "xmlns:n") + ">" + run + "</w:p>"), ""},
    };
    TempFolder t;
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteDocx(t.Path("in.docx"), c.body)) << c.name;
        WordDocument doc;
        std::string error;
        bool opened = false;
        const double seconds = ThreadSeconds([&] { opened = doc.Open(t.Path("in.docx"), error); });
        EXPECT_LE(seconds, 1.0 + 2e-6 * double(c.body.size())) << c.name << ": " << c.body.size() << " bytes";
        if (*c.refusal) {
            EXPECT_FALSE(opened) << c.name;
            EXPECT_EQ(error, c.refusal) << c.name;
            continue;
        }
        ASSERT_TRUE(opened) << c.name << ": " << error;
        EXPECT_EQ(doc.ReplaceAll("[Object]", "M 31"), 400) << c.name;
        ASSERT_TRUE(doc.Save(t.Path("out.docx"), error)) << c.name << ": " << error;
        const std::vector<std::string> texts = ReadParagraphs(t.Path("out.docx"));
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "M 31"), 400) << c.name;
    }
}

#if ALLOCATION_PEAK_MEASURED

TEST(WordDocumentLoad, PlaceholderReplacingCopiesTheTemplateAFewTimesNotOnceAPlaceholder)
{
    // 20,000 placeholders in one paragraph, each in a run of its own, and as many again split
    // over two runs; the work of the old replacing grew with their square (it joined the
    // paragraph's texts again for every occurrence: gigabytes copied).
    TempFolder t;
    std::vector<std::pair<bool, std::string>> runs;
    for (int i = 0; i < 20000; ++i) {
        runs.push_back({false, "{{MM}}"});
        runs.push_back({false, "x{{M"});
        runs.push_back({false, "M}}y"});
    }
    const std::string body = ParagraphXml(runs);
    ASSERT_TRUE(WriteDocx(t.Path("in.docx"), body));
    WordDocument doc;
    std::string error;
    ASSERT_TRUE(doc.Open(t.Path("in.docx"), error)) << error;
    int count = 0;
    const allocpeak::Measured m = allocpeak::MeasureAllocation([&] { count = doc.ReplaceAll("{{MM}}", "07"); });
    EXPECT_EQ(count, 40000);
    EXPECT_LE(m.total, std::int64_t(64) * std::int64_t(body.size())) << body.size() << " bytes of XML";
    ASSERT_TRUE(doc.Save(t.Path("out.docx"), error)) << error;
    std::string expected;
    for (int i = 0; i < 20000; ++i) expected += "07x07y";
    const std::vector<std::string> texts = ReadParagraphs(t.Path("out.docx"));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], expected);
}

TEST(WordDocumentLoad, TemplateWhoseXmlUnpacksPastTheLimitIsRefusedWithItsReason)
{
    // 60 MB of empty paragraphs pack into some 60 KB; read as a tree they took 2.3 GB.
    TempFolder t;
    std::string body;
    body.reserve(60u << 20);
    while (body.size() < (60u << 20)) body += "<w:p/>";
    ASSERT_TRUE(WriteDocx(t.Path("big.docx"), body));
    body.clear();
    body.shrink_to_fit();
    const auto packed = std::filesystem::file_size(t.Path("big.docx"));
    WordDocument doc;
    std::string error;
    bool opened = true;
    const std::int64_t peak = allocpeak::PeakAllocation([&] { opened = doc.Open(t.Path("big.docx"), error); });
    EXPECT_FALSE(opened);
    EXPECT_NE(error.find("word/document.xml: the template's XML is larger than 16 MB"), std::string::npos) << error;
    EXPECT_LE(peak, allocpeak::FileBound(packed));
}
#endif

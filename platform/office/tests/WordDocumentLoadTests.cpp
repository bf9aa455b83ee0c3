// Templates built to make the filler slow or large: placeholder replacing stays linear in the
// template, and a template whose XML unpacks too large is refused before it is read.
#include "office/WordDocument.h"
#include "office/testing/DocxFixture.h"
#include "office/testing/ReadBack.h"
#include "win/testing/AllocationPeak.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

using namespace office;
using namespace office::test;

#if ALLOCATION_PEAK_MEASURED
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

// Settings files built to make loading slow or large: a key of very many values loads in
// time and memory that grow with the file, and key lines that each make hundreds of keys the
// file never lists are refused.
#include <gtest/gtest.h>

#include "win/RegistryStore.h"
#include "win/testing/AllocationPeak.h"

#include <cstdio>
#include <string>

namespace {

// A file with the values `lines` under one key and the trailer that makes it sound.
std::string StoreText(const std::string& body, std::size_t keys, std::size_t values)
{
    std::string text = "BRENNOMAR-REGISTRY 1 stamp=0000000000000001\n\n" + body + "\n";
    char trailer[96];
    std::snprintf(trailer, sizeof trailer, "; end keys=%zu values=%zu crc32=%08x\n", keys, values,
                  static_cast<unsigned>(win::reg::Crc32(text)));
    return text + trailer;
}

} // namespace

TEST(RegistryLoad, AKeyOfAHundredThousandValuesLoadsWithEveryValueInItsPlace)
{
    // Each value added had looked through all the key's values before it: 100,000 values
    // took minutes. Names differ only in case every other time, so a value set twice under
    // another case keeps its place and its first name.
    std::string body = "[HKEY_CURRENT_USER]\n[HKEY_CURRENT_USER\\Many]\n";
    for (int i = 0; i < 100000; ++i) body += "\"Value" + std::to_string(i) + "\"=dword:0000000" + "1\n";
    body += "\"value7\"=dword:00000002\n";
    const win::reg::ParsedStore parsed = win::reg::ParseStore(StoreText(body, 2, 100000));
    ASSERT_EQ(parsed.problem, "");
    const win::reg::Key* many = parsed.root->Child("MANY");
    ASSERT_NE(many, nullptr);
    ASSERT_EQ(many->values.size(), 100000u);
    EXPECT_EQ(many->values[7].name, "Value7");
    EXPECT_EQ(many->values[7].data, std::string("\x02\0\0\0", 4));
    EXPECT_EQ(many->values[99999].name, "Value99999");
    auto* key = const_cast<win::reg::Key*>(many);
    ASSERT_NE(key->FindValue("VALUE99999"), nullptr);
    EXPECT_EQ(key->FindValue("VALUE99999")->name, "Value99999");

    // Taking one out keeps the others found where they are.
    EXPECT_TRUE(key->EraseValue("VALUE3"));
    EXPECT_FALSE(key->EraseValue("VALUE3"));
    ASSERT_NE(key->FindValue("VALUE4"), nullptr);
    EXPECT_EQ(key->FindValue("VALUE4")->name, "Value4");
    EXPECT_EQ(&key->values[3], key->FindValue("VALUE4"));
    key->SetValue("Value3", REG_DWORD, std::string(4, '\0'));
    EXPECT_EQ(key->values.back().name, "Value3");
    key->ClearValues();
    EXPECT_EQ(key->FindValue("VALUE4"), nullptr);
}

#if ALLOCATION_PEAK_MEASURED
TEST(RegistryLoad, KeyLinesMakingKeysTheFileNeverListsAreRefusedEarly)
{
    // 5,000 lines each naming a new path 512 keys deep (5.2 MB) had made 2.5 million keys.
    std::string body = "[HKEY_CURRENT_USER]\n";
    for (int line = 0; line < 5000; ++line) {
        body += "[HKEY_CURRENT_USER";
        for (int depth = 0; depth < 512; ++depth) body += "\\" + std::to_string(line);
        body += "]\n";
    }
    const std::string text = StoreText(body, 1 + 5000 * 512, 0);
    win::reg::ParsedStore parsed;
    const std::int64_t peak = allocpeak::PeakAllocation([&] { parsed = win::reg::ParseStore(text); });
    EXPECT_NE(parsed.problem.find("more keys than the file lists"), std::string::npos) << parsed.problem;
    EXPECT_LE(peak, 16 * std::int64_t(text.size())) << text.size() << " bytes of file";

    // A file of the same depth that lists every key (as one written here does) loads.
    std::string listed = "[HKEY_CURRENT_USER]\n";
    std::string path = "HKEY_CURRENT_USER";
    for (int depth = 0; depth < 512; ++depth) {
        path += "\\D";
        listed += "[" + path + "]\n";
    }
    EXPECT_EQ(win::reg::ParseStore(StoreText(listed, 513, 0)).problem, "");
}
#endif

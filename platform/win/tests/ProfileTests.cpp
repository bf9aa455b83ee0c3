/*
 * Checks the application profile, which stores sections and entries as registry keys and values.
 * The fixture deletes the profile's tree around each test, so every test begins with an empty one.
 * Values are written through the profile and read back with plain registry calls, or written raw
 * and read through the profile, so an error made alike in writing and reading would still show.
 */
#include <gtest/gtest.h>

#include "win/Profile.h"
#include "win/Registry.h"

#include <cstring>

namespace {

// The registry calls return a signed LONG while ERROR_SUCCESS is a DWORD; one typed constant
// avoids comparing signed with unsigned.
constexpr LONG kProfileOk = ERROR_SUCCESS;

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The result is ignored, since the tree usually does not exist yet; deleting here also
        // clears what an interrupted run left behind.
        RegDeleteTree(HKEY_CURRENT_USER, L"Software\\Brennomar\\Pellimo");
        profile_.SetRegistryKey(L"Brennomar\\Pellimo");
    }
    void TearDown() override { RegDeleteTree(HKEY_CURRENT_USER, L"Software\\Brennomar\\Pellimo"); }

    // Writes a raw value into a section of the profile with the plain registry calls.
    void PutRaw(const wchar_t* section, const wchar_t* entry, DWORD type, const void* data, DWORD size)
    {
        HKEY key = nullptr;
        std::wstring path = std::wstring(L"Software\\Brennomar\\Pellimo\\Pellimo\\") + section;
        ASSERT_EQ(
            RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            kProfileOk);
        // A failed ASSERT leaves only this helper, not the calling test, which goes on with the
        // failure recorded.
        ASSERT_EQ(RegSetValueEx(key, entry, 0, type, static_cast<const BYTE*>(data), size), kProfileOk);
        RegCloseKey(key);
    }

    win::Profile profile_;
};

TEST_F(ProfileTest, PathsFollowRegistryKeyAndProfileName)
{
    EXPECT_EQ(profile_.GetRegistryKeyPath(), L"Software\\Brennomar\\Pellimo");
    EXPECT_EQ(profile_.GetProfileKeyPath(), L"Software\\Brennomar\\Pellimo\\Pellimo");
    win::Profile astronomy;
    astronomy.SetRegistryKey(L"Brennomar\\Kelvaro");
    // With no name set, the profile is named after the last part of the registry key;
    // SetProfileName then replaces only that part.
    EXPECT_EQ(astronomy.GetProfileKeyPath(), L"Software\\Brennomar\\Kelvaro\\Kelvaro");
    astronomy.SetProfileName(L"Other");
    EXPECT_EQ(astronomy.GetProfileKeyPath(), L"Software\\Brennomar\\Kelvaro\\Other");
}

TEST_F(ProfileTest, ValuesRoundTripAndLandInTheProfileKey)
{
    ASSERT_TRUE(profile_.WriteProfileInt(L"Settings", L"Width", -5));
    ASSERT_TRUE(profile_.WriteProfileString(L"Settings", L"LanguageName", L"Fran\u00e7ais"));
    // The 0 in the middle would cut the data short if it were handled as text.
    const BYTE blob[] = {1, 2, 3, 0, 255};
    ASSERT_TRUE(profile_.WriteProfileBinary(L"ColorComposite", L"save", blob, sizeof blob));
    ASSERT_TRUE(profile_.WriteProfileBinary(L"Ruler", L"GridLineV2", nullptr, 0));

    // GetProfileInt returns a UINT, so -5 comes back as 4294967291 and needs the cast to compare
    // as a signed number.
    EXPECT_EQ(static_cast<int>(profile_.GetProfileInt(L"Settings", L"Width", 0)), -5);
    EXPECT_EQ(profile_.GetProfileString(L"Settings", L"LanguageName", L"auto"), L"Fran\u00e7ais");
    std::vector<BYTE> back;
    ASSERT_TRUE(profile_.GetProfileBinary(L"ColorComposite", L"save", back));
    EXPECT_EQ(back, std::vector<BYTE>(blob, blob + sizeof blob));
    BYTE* data = nullptr;
    UINT bytes = 99;
    ASSERT_TRUE(profile_.GetProfileBinary(L"ColorComposite", L"save", &data, &bytes));
    ASSERT_EQ(bytes, sizeof blob);
    EXPECT_EQ(std::memcmp(data, blob, bytes), 0);
    // The pointer overload hands over an array that the caller must free with delete[].
    delete[] data;
    // An empty array is an empty value, not a missing one.
    ASSERT_TRUE(profile_.GetProfileBinary(L"Ruler", L"GridLineV2", &data, &bytes));
    // Both variables still hold the previous result (5 bytes and a freed pointer), so these checks
    // show that the call overwrites them for an empty value too.
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(data, nullptr);

    // The same values through the plain calls, and the section found without case.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Brennomar\\Pellimo\\Pellimo\\SETTINGS", 0, KEY_READ, &key),
              kProfileOk);
    DWORD value = 0, type = 0, size = sizeof value;
    // size goes in as the room in the buffer and comes out as the bytes stored, so it is set again
    // before the next query.
    ASSERT_EQ(RegQueryValueEx(key, "width", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), kProfileOk);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(value, static_cast<DWORD>(-5));
    char text[32];
    size = sizeof text;
    ASSERT_EQ(RegQueryValueEx(key, "LanguageName", nullptr, &type, reinterpret_cast<BYTE*>(text), &size), kProfileOk);
    EXPECT_EQ(type, REG_SZ);
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the
    // 'a' of "ais" would join \xa7.
    EXPECT_EQ(std::string(text), "Fran\xc3\xa7"
                                 "ais");
    RegCloseKey(key);
    EXPECT_EQ(profile_.GetProfileInt(L"settings", L"WIDTH", 0), static_cast<UINT>(-5));
}

TEST_F(ProfileTest, MissingOrMistypedValuesReadAsTheDefault)
{
    const DWORD four = 4;
    const WORD two = 2;
    const wchar_t text[] = L"12";
    const BYTE blob[] = {1, 2, 3, 4};
    PutRaw(L"Edf", L"IntAsText", REG_SZ, text, sizeof text);
    // The type is right but only 2 of the 4 bytes are there, so a check of the type alone would
    // not catch it.
    PutRaw(L"Edf", L"ShortInt", REG_DWORD, &two, sizeof two);
    // The reverse case: 4 bytes, the size of an int, under the wrong type.
    PutRaw(L"Edf", L"IntAsBinary", REG_BINARY, blob, sizeof blob);
    PutRaw(L"Edf", L"TextAsInt", REG_DWORD, &four, sizeof four);
    PutRaw(L"Edf", L"BinaryAsInt", REG_DWORD, &four, sizeof four);
    PutRaw(L"Edf", L"BinaryAsText", REG_SZ, text, sizeof text);

    EXPECT_EQ(profile_.GetProfileInt(L"EDF", L"IntAsText", 77), 77u);
    EXPECT_EQ(profile_.GetProfileInt(L"EDF", L"ShortInt", 77), 77u);
    EXPECT_EQ(profile_.GetProfileInt(L"EDF", L"IntAsBinary", 77), 77u);
    EXPECT_EQ(profile_.GetProfileInt(L"EDF", L"Missing", 77), 77u);
    EXPECT_EQ(profile_.GetProfileInt(L"NoSuchSection", L"Missing", 78), 78u);
    EXPECT_EQ(profile_.GetProfileString(L"Edf", L"TextAsInt", L"dflt"), L"dflt");
    EXPECT_EQ(profile_.GetProfileString(L"Edf", L"Missing"), L"");
    // Starts with one element, so the empty check below proves that a failed read clears the
    // vector.
    std::vector<BYTE> data{9};
    EXPECT_FALSE(profile_.GetProfileBinary(L"Edf", L"BinaryAsInt", data));
    EXPECT_TRUE(data.empty());
    EXPECT_FALSE(profile_.GetProfileBinary(L"Edf", L"BinaryAsText", data));
    // The one that has the right type still reads.
    EXPECT_EQ(profile_.GetProfileInt(L"Edf", L"TextAsInt", 77), 4u);

    // Reading did not create the missing section.
    HKEY key = nullptr;
    EXPECT_EQ(
        RegOpenKeyEx(HKEY_CURRENT_USER, L"Software\\Brennomar\\Pellimo\\Pellimo\\NoSuchSection", 0, KEY_READ, &key),
        static_cast<LONG>(ERROR_FILE_NOT_FOUND));
}

TEST_F(ProfileTest, NullValueDeletesEntryAndNullEntryDeletesSection)
{
    ASSERT_TRUE(profile_.WriteProfileString(L"Metadata", L"Author", L"A"));
    ASSERT_TRUE(profile_.WriteProfileString(L"Metadata", L"Title", L"T"));
    // A null value removes this entry only; Title must survive. Below, a null entry name removes
    // the whole section with its key.
    ASSERT_TRUE(profile_.WriteProfileString(L"Metadata", L"Author", nullptr));
    EXPECT_EQ(profile_.GetProfileString(L"Metadata", L"Author", L"gone"), L"gone");
    EXPECT_EQ(profile_.GetProfileString(L"Metadata", L"Title"), L"T");
    ASSERT_TRUE(profile_.WriteProfileString(L"Metadata", nullptr, nullptr));
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, L"Software\\Brennomar\\Pellimo\\Pellimo\\Metadata", 0, KEY_READ, &key),
              static_cast<LONG>(ERROR_FILE_NOT_FOUND));
}

// Without SetRegistryKey there is no path to store under: the write reports failure, and the read
// after it still gives the default 3, not 4.
TEST(ProfileWithoutKey, ReadsDefaultsAndRefusesWrites)
{
    win::Profile profile;
    EXPECT_EQ(profile.GetRegistryKeyPath(), L"");
    EXPECT_EQ(profile.GetProfileInt(L"Settings", L"Width", 3), 3u);
    EXPECT_FALSE(profile.WriteProfileInt(L"Settings", L"Width", 4));
    EXPECT_EQ(profile.GetProfileInt(L"Settings", L"Width", 3), 3u);
}

} // namespace

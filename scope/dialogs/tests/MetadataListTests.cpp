/*
 * Checks how MetadataList stores its fields and user keywords as texts, loads them back, and turns
 * them into FITS cards, and how ParseMetadataNumber reads coordinates. The storage tests write to
 * a profile under registry keys of their own and build a second list from it to compare. The
 * number cases sit in one table that CheckNumbers runs twice, under the current locale and under
 * one with a decimal comma.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <iterator>
#include <string>

#include "dialogs/MetadataList.h"
#include "win/Profile.h"

namespace {

TEST(MetadataList, ValuesRoundTripThroughTheProfileTexts)
{
    MetadataList list(true);
    // The count covers the built-in fields of a list made with true, so adding or removing one
    // changes it.
    ASSERT_EQ(list.Fields().size(), 59u);
    // The value holds the three characters the stored text uses itself. They are written as codes:
    // ; as $2, = as $3 and $ as $1, which gives a$2b$3c$1d.
    list.SetValue(L"observer", L"a;b=c$d");
    list.SetValue(L"gain", L"5"); // program-filled: stays the placeholder
    // Index 2 is datetimeorg, checked by name after loading, so the test depends on the order of
    // the fields.
    list.Fields()[2].enabled = false;
    const std::wstring text = list.FieldsText();
    EXPECT_NE(text.find(L"observer=val=a$2b$3c$1d;"), std::wstring::npos);
    EXPECT_EQ(text.find(L"gain=val="), std::wstring::npos);

    win::Profile profile;
    profile.SetRegistryKey(L"Brennomar\\MetadataTest");
    list.SaveFields(profile);
    ASSERT_TRUE(list.AddFitsKeyword(L"mykey", L"x=1", L"int", true));
    list.SaveFitsKeywords(profile);
    MetadataList back(profile, true);
    EXPECT_EQ(back.Find(L"observer").value, L"a;b=c$d");
    EXPECT_FALSE(back.IsEnabled(L"datetimeorg"));
    EXPECT_TRUE(back.Find(L"gain").ProgramFilled());
    ASSERT_EQ(back.Keywords().size(), 1u);
    // The keyword was added in lower case and is kept in upper case.
    EXPECT_EQ(back.Keywords()[0].keyword, L"MYKEY");
    EXPECT_EQ(back.Keywords()[0].value, L"x=1");

    // A piece that sets a program-filled value, malformed pieces and unknown keys are skipped.
    MetadataList loaded(true);
    // The valid telescope piece comes last, to show that the bad pieces before it do not stop the
    // loading.
    loaded.LoadFieldsText(L"gain=val=7;observer=en=0;junk;a=b=c=d;nokey=en=1;telescope=val=C8;");
    EXPECT_TRUE(loaded.Find(L"gain").ProgramFilled());
    EXPECT_FALSE(loaded.IsEnabled(L"observer"));
    EXPECT_EQ(loaded.Find(L"telescope").value, L"C8");
    EXPECT_FALSE(loaded.IsEnabled(L"nokey"));
    // Looking up an unknown key gives an entry with an empty key.
    EXPECT_EQ(loaded.Find(L"nokey").key, std::wstring());
}

TEST(MetadataList, StoredTextsOfAnotherTypeOrShapeGiveTheDefaults)
{
    win::Profile profile;
    profile.SetRegistryKey(L"Brennomar\\MetadataTypeTest");
    // The edits make this list differ from the defaults in both texts, so a damaged value that was
    // loaded anyway would show.
    MetadataList edited(true);
    edited.SetValue(L"observer", L"Ann");
    edited.Fields()[2].enabled = false;
    ASSERT_TRUE(edited.AddFitsKeyword(L"MYKEY", L"1", L"int", true));
    const MetadataList defaults(true);
    // Three bytes are not a whole number of two-byte characters.
    const BYTE odd[] = {'o', 0, 'b'};
    const std::function<void()> damage[] = {
        [&] {
            // The texts themselves are valid here; only the stored type, a plain string, differs
            // from what SaveFields writes.
            profile.WriteProfileString(L"Metadata", L"save", edited.FieldsText().c_str());
            profile.WriteProfileString(L"Metadata", L"save2", edited.FitsKeywordsText().c_str());
        },
        [&] {
            profile.WriteProfileInt(L"Metadata", L"save", 1);
            profile.WriteProfileInt(L"Metadata", L"save2", 1);
        },
        [&] {
            profile.WriteProfileBinary(L"Metadata", L"save", odd, sizeof odd);
            profile.WriteProfileBinary(L"Metadata", L"save2", odd, sizeof odd);
        },
    };
    for (std::size_t i = 0; i < std::size(damage); ++i) {
        damage[i]();
        MetadataList loaded(profile, true);
        EXPECT_EQ(loaded.FieldsText(), defaults.FieldsText()) << i;
        EXPECT_TRUE(loaded.Keywords().empty()) << i;
    }
    // The same texts stored as the list stores them load.
    edited.SaveFields(profile);
    edited.SaveFitsKeywords(profile);
    MetadataList loaded(profile, true);
    EXPECT_EQ(loaded.FieldsText(), edited.FieldsText());
    EXPECT_EQ(loaded.Keywords().size(), 1u);
}

TEST(MetadataList, MicroscopeModeKeepsOnlyTheExifItems)
{
    MetadataList micro(false);
    micro.SetValue(L"telescope", L"C8");
    const std::wstring text = micro.FieldsText();
    int pieces = 0;
    // Each field that is written has one =en= piece, so counting these counts the fields.
    for (std::size_t at = text.find(L"=en="); at != std::wstring::npos; at = text.find(L"=en=", at + 1)) ++pieces;
    EXPECT_EQ(pieces, 11);
    MetadataList astro(true);
    astro.LoadFieldsText(text);
    // The value C8 set in the other list was not in its text, so the field keeps its default:
    // empty and enabled.
    EXPECT_EQ(astro.Find(L"telescope").value, L"");
    EXPECT_TRUE(astro.IsEnabled(L"telescope"));
}

TEST(MetadataList, UserKeywordsRefuseBuiltInAndStructuralNames)
{
    MetadataList list(true);
    // One of nine pieces survives. MYKEY is kept, switched off by its 0 and with the unknown type
    // float turned into str; mykey is the same name again, and the others are built-in or reserved
    // names.
    list.LoadFitsKeywordsText(L"FOCALLEN=1=real=5;MYKEY=0=float=v;mykey=1=str=again;BITPIX=1=int=8;bzero=1=int=0;"
                              L"BITDEPTH=1=int=12;ZCMPTYPE=1=str=x;NAXIS2=1=int=3;COLORTYP=1=str=RGB;");
    ASSERT_EQ(list.Keywords().size(), 1u);
    EXPECT_EQ(list.Keywords()[0].keyword, L"MYKEY");
    EXPECT_FALSE(list.Keywords()[0].enabled);
    EXPECT_STREQ(list.Keywords()[0].valueType, L"str");
    EXPECT_FALSE(list.AddFitsKeyword(L"", L"v", L"str", true));
    // NAXIS2 is refused above, but NAXIS followed by a letter is an ordinary name.
    EXPECT_TRUE(list.AddFitsKeyword(L"naxisx", L"v", L"str", true));

    // Cards: typed values, the comment as a comment card, placeholders and empty values left out.
    list.SetValue(L"focal", L"1200.5mm");
    // The unit after 1200.5 is dropped, and S makes the latitude negative.
    list.SetValue(L"latitude", L"45.5S");
    list.SetValue(L"comment", L"clear");
    list.SetValue(L"telescope", L"");
    std::vector<fitsdata::Card> cards;
    list.AppendFitsCards(cards);
    // Returns the first card of that name as a pointer into cards, which must not change while it
    // is used.
    auto find = [&](const char* k) -> const fitsdata::Card* {
        for (const auto& c : cards)
            if (c.keyword == k) return &c;
        return nullptr;
    };
    ASSERT_NE(find("FOCALLEN"), nullptr);
    EXPECT_EQ(find("FOCALLEN")->real, 1200.5);
    ASSERT_NE(find("LATITUDE"), nullptr);
    EXPECT_EQ(find("LATITUDE")->real, -45.5);
    ASSERT_NE(find("COMMENT"), nullptr);
    EXPECT_EQ(find("COMMENT")->type, fitsdata::CardType::Comment);
    EXPECT_EQ(find("TELESCOP"), nullptr);
    EXPECT_EQ(find("GAIN"), nullptr);
    EXPECT_EQ(find("MYKEY"), nullptr); // disabled
    EXPECT_NE(find("NAXISX"), nullptr);
}

const struct NumberCase {
    const wchar_t* text;
    int kind;
    bool ok;
    double value;
} cases[] = {{L"45.5", 1, true, 45.5},
             {L"45.5S", 1, true, -45.5},
             {L"12.25W", 0, true, -12.25},
             {L"12.25E", 0, true, 12.25},
             {L"12.25E", 1, false, 0},
             {L"N45.30.36", 1, true, 45.51},
             {L"S45\u00BA30'36\"", 1, true, -45.51},
             {L"E10\u00BA30.36'", 0, true, 10.51},
             {L"45.5 N", 1, false, 0},
             {L"", 1, false, 0},
             {L"-45.5S", 1, true, -45.5},
             {L"abc", 1, false, 0},
             {L"1e2", 0, true, 100}};

void CheckNumbers()
{
    for (const auto& c : cases) {
        double v = 0;
        EXPECT_EQ(ParseMetadataNumber(c.text, v, c.kind), c.ok) << c.kind;
        if (c.ok) {
            EXPECT_NEAR(v, c.value, 1e-9);
        }
    }
}

TEST(MetadataList, NumbersWithHemispheresAndDegrees) { CheckNumbers(); }

TEST(MetadataList, NumbersUnderACommaLocale)
{
    // The decimal mark is '.' whatever the user's locale says.
    const std::string old = std::setlocale(LC_ALL, nullptr);
    // A failed setlocale leaves the locale as it was, so skipping here needs no restore.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8"))
        GTEST_SKIP() << "no de_DE locale installed";
    // The checks inside are EXPECTs, which do not stop the test, so a failed case still reaches
    // the restore below.
    CheckNumbers();
    std::setlocale(LC_ALL, old.c_str());
}

} // namespace

/*
 * Pins down what Graviel reports about its file formats, against expected answers written out by
 * hand. The first tests cover the extension table and the lookup of a path's format. The next ones
 * walk the per-format info and the whole format table side by side, so that the two cannot drift
 * apart. The last ones ask Graviel_CanSave which pairs of image and format it takes, first by size
 * and then by kind of image. The tests share no state and can run in any order.
 */
#include <set>
#include <string>

#include "GravielTestUtil.h"
#include "lingrel/Lingrel.h"

using namespace gvtest;

TEST(GravielFormats, ExtensionTableListsEveryExtensionInOrder)
{
    // Order is part of the check, since vectors compare element by element. The first extension of
    // a format matters most: a later test expects it as that format's extension in the format
    // table, for instance "jpg" for 2 and "fit" for 16.
    const std::vector<std::pair<std::string, int>> expected = {
        {"bmp", 1}, {"dib", 1},  {"jpg", 2},  {"jpeg", 2},  {"jpe", 2},  {"jfif", 2}, {"png", 3},
        {"tif", 4}, {"tiff", 4}, {"webp", 5}, {"jp2", 6},   {"j2k", 6},  {"pnm", 7},  {"pbm", 7},
        {"pgm", 7}, {"ppm", 7},  {"fit", 16}, {"fits", 16}, {"fts", 16}, {"dng", 17}};
    std::vector<std::pair<std::string, int>> got;
    // The table carries no count; an entry with a null ext ends it.
    for (const GravielExtFmt* e = Graviel_ExtFmt(); e->ext; ++e) got.emplace_back(e->ext, e->format);
    EXPECT_EQ(got, expected);
}

TEST(GravielFormats, ExtensionLookupUsesTheLastExtensionWithoutCase)
{
    // Only what follows the last dot of the last path component counts, so "x.tar.PnG" gives 3,
    // while the dots in "dir.d/noext" and "c:\\d.e\\f" belong to folders and give 0. Both slash
    // and backslash separate folders. An unknown, empty or absent extension gives 0.
    const std::vector<std::pair<const wchar_t*, int>> cases = {{L"a.JPG", 2},
                                                               {L"x.tar.PnG", 3},
                                                               {L"noext", 0},
                                                               {L"dir.d/noext", 0},
                                                               {L"/p/q.Fits", 16},
                                                               {L"raw.dng", 17},
                                                               {L"a.", 0},
                                                               {L"a.jpgx", 0},
                                                               {L"", 0},
                                                               {L"c:\\d.e\\f", 0},
                                                               {L"file.tiff", 4},
                                                               {L"m42.JPEG", 2},
                                                               {L"\u00e9t\u00e9.webp", 5}};
    for (const auto& [path, format] : cases) EXPECT_EQ(Graviel_GetExtFmt(path), format) << Utf8(path);
    EXPECT_EQ(Graviel_GetExtFmt(nullptr), 0);
}

TEST(GravielFormats, FormatInfoExistsOnlyForNumberedFormatsAndLayersOnJpegPngTiff)
{
    const std::set<int> known = {1, 2, 3, 4, 5, 6, 7, 16, 17};
    // The range runs past both ends of the known numbers and through the gap from 8 to 15, so that
    // a lookup that indexes without checking shows up here.
    for (int f = -1; f <= 19; ++f) {
        const GravielFmtInfo* info = Graviel_GetFmtInfo(f);
        if (!known.count(f)) {
            EXPECT_EQ(info, nullptr) << f;
            continue;
        }
        ASSERT_NE(info, nullptr) << f;
        EXPECT_EQ(info->format, f);
        EXPECT_TRUE(info->shortName && *info->shortName);
        EXPECT_TRUE(info->longName && *info->longName);
        EXPECT_EQ((info->flags & GRAVIEL_FMT_LAYERS) != 0, f == 2 || f == 3 || f == 4) << f;
    }
}

TEST(GravielFormats, WholeTableAndExifSupportAgreeWithTheFormats)
{
    std::set<int> listed;
    const GravielFmtTableEntry* row = Graviel_FmtInfo();
    // A row whose format is 0 ends the table, so 0 can never be a real format number.
    for (; row->format; ++row) {
        listed.insert(row->format);
        const GravielFmtInfo* info = Graviel_GetFmtInfo(row->format);
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(row->name, info->longName);
        // The first extension of the format in the extension table.
        for (const GravielExtFmt* e = Graviel_ExtFmt(); e->ext; ++e)
            if (e->format == row->format) {
                EXPECT_STREQ(row->ext, e->ext);
                break;
            }
        EXPECT_TRUE(row->flags1 & GRAVIEL_FMTINFO_WRITES);
        // DNG is the one format whose row must not offer 24-bit RGB; the matrix test below
        // likewise lets it take raw frames only.
        EXPECT_EQ((row->flags2 & GRAVIEL_FMTINFO2_RGB24) != 0, row->format != GRAVIEL_DNG);
    }
    EXPECT_EQ(listed, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 16, 17}));
    const std::set<int> exif = {2, 3, 4, 5, 6, 17};
    for (int f = 0; f <= 18; ++f) EXPECT_EQ(Graviel_SupportExif(f) != 0, exif.count(f) == 1) << f;
}

TEST(GravielFormats, CanSaveKnowsTheEncodersSizeLimits)
{
    // The JP2 and WebP limits are tried from both sides: 31 is too small for JP2 and 32 is enough,
    // 16383 fits WebP and 16384 does not. The PNG case shows that a width JPEG must refuse is fine
    // elsewhere.
    struct Case {
        int w, h, format;
        bool ok;
    } cases[] = {{31, 40, GRAVIEL_JP2, false},   {32, 32, GRAVIEL_JP2, true},     {16384, 1, GRAVIEL_WEBP, false},
                 {16383, 1, GRAVIEL_WEBP, true}, {65501, 1, GRAVIEL_JPEG, false}, {65535, 1, GRAVIEL_PNG, true}};
    for (const Case& c : cases) {
        auto grey = MakeGrey8(c.w, c.h);
        ImageInfo info{};
        info.format = c.format;
        EXPECT_EQ(Graviel_CanSave(grey.get(), &info) != 0, c.ok) << c.w << "x" << c.h << " format " << c.format;
    }
    auto small = MakeGrey8(31, 40);
    ImageInfo si{};
    // The info names no format, so the .jp2 ending has to select it. The folder does not exist
    // either, yet the expected error is the one about size: the limits must be checked before the
    // file is created.
    EXPECT_EQ(Graviel_Save(L"/nonexistent-folder/x.jp2", small.get(), &si), 0);
    EXPECT_EQ(std::wstring(si.errorText), std::wstring(lingrel_string("ids_graviel_sizeformat")));
}

TEST(GravielFormats, CanSaveMatrixFollowsImageKind)
{
    auto grey = MakeGrey8(40, 40);
    auto rgb = MakeRgb24(40, 40);
    auto deep = MakeDeep(40, 40, 48);
    auto deep36 = MakeDeep(40, 40, 36);
    auto rawRggb = MakeFlatRaw(40, 40, "RGGB", 12, 100, 50, 20);
    auto rawMono = MakeFlatRaw(40, 40, "YYYY", 8, 1, 1, 1);
    // From here on the pixels stay valid and a single header field is spoilt per image, so a
    // refusal can only come from that field.
    auto rle = MakeGrey8(40, 40);
    rle->biCompression = 1;
    auto badSize = MakeRgb24(40, 40);
    badSize->biSize = 41;
    auto tooManyColours = MakeGrey8(40, 40);
    tooManyColours->biClrUsed = 257;
    auto bitfields = MakeRgb24(40, 40);
    bitfields->biCompression = 3;

    // 16-bit channels rule out BMP (1), JPEG (2) and WebP (5), which remain in the set for grey
    // and 24-bit images.
    const std::set<int> deepFormats = {3, 4, 6, 7, 16};
    const std::set<int> normalFormats = {1, 2, 3, 4, 5, 6, 7, 16};
    struct Case {
        const char* name;
        // Borrowed from the owners above, which have to live until the loops are done.
        ConstPackedDib image;
        std::set<int> formats;
    } cases[] = {
        {"grey", grey.get(), normalFormats},
        {"rgb", rgb.get(), normalFormats},
        {"deep48", deep.get(), deepFormats},
        {"deep36", deep36.get(), deepFormats},
        {"raw", rawRggb.get(), {17}},
        {"mono raw", rawMono.get(), {17}},
        {"rle", rle.get(), {}},
        {"biSize 41", badSize.get(), {}},
        {"257 colours", tooManyColours.get(), {}},
        {"bitfields", bitfields.get(), {}},
        {"null", nullptr, {}},
    };
    // Checks refusals as well as acceptances: format 0, the gap from 8 to 15 and 18 are in none of
    // the sets, so they must fail for each image.
    for (const Case& c : cases)
        for (int f = 0; f <= 18; ++f) {
            ImageInfo info{};
            info.format = f;
            info.layerSize = 70000; // the block size never decides
            EXPECT_EQ(Graviel_CanSave(c.image, &info) != 0, c.formats.count(f) == 1) << c.name << " format " << f;
        }
}

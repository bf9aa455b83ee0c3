/*
 * Pins down the return codes of the format enumerator and the drag data object. The enumerator
 * test is one running sequence on a shared cursor, so each expectation depends on the calls before
 * it. The other test stores one entry, then varies the request one field at a time.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/DragSource.h"

namespace {
std::vector<FormatEntry> ThreeFormats()
{
    return {FormatEntry{wxDataFormat("image/bmp")}, FormatEntry{wxDataFormat(wxDF_UNICODETEXT)},
            FormatEntry{wxDataFormat("image/png")}};
}
} // namespace

TEST(FormatEnumerator, NextSkipResetClone)
{
    CIEnumFORMATETC e(ThreeFormats());
    FormatEntry out[4];
    ULONG fetched = 99;
    EXPECT_EQ(e.Next(2, nullptr, &fetched), S_FALSE);
    EXPECT_EQ(e.Next(2, out, nullptr), S_FALSE); // no fetched pointer for a count above 1
    EXPECT_EQ(e.Cursor(), 0u);
    EXPECT_EQ(e.Next(1, out, nullptr), S_OK);
    EXPECT_EQ(out[0].format, wxDataFormat("image/bmp"));
    // Landing exactly on the end fails and leaves the cursor at 1, although two entries remain.
    EXPECT_EQ(e.Skip(2), S_FALSE); // 1 + 2 is not below 3
    EXPECT_EQ(e.Cursor(), 1u);
    EXPECT_EQ(e.Skip(1), S_OK);
    // The clone starts at cursor 2 and must stay there while the original moves on.
    std::unique_ptr<CIEnumFORMATETC> clone(e.Clone());
    EXPECT_EQ(e.Next(4, out, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(out[0].format, wxDataFormat("image/png"));
    EXPECT_EQ(e.Next(1, out, &fetched), S_FALSE); // at the end
    EXPECT_EQ(clone->Cursor(), 2u);
    EXPECT_EQ(e.Reset(), S_OK);
    // Unlike Skip, Next may reach the end exactly and still succeed.
    EXPECT_EQ(e.Next(3, out, &fetched), S_OK);
    EXPECT_EQ(fetched, 3u);
}

TEST(DragDataObject, QueryAndGetFollowTheEntries)
{
    CIDataObject data;
    FormatEntry request{wxDataFormat("image/bmp")};
    // An empty object answers DV_E_TYMED; DV_E_CLIPFORMAT is expected only once some other format
    // is stored.
    EXPECT_EQ(data.QueryGetData(request), DV_E_TYMED);
    const unsigned char bytes[] = {1, 2, 3};
    ASSERT_EQ(data.SetData(FormatEntry{wxDataFormat("image/bmp")}, bytes, 3), S_OK);
    EXPECT_EQ(data.QueryGetData(request), S_OK);
    FormatEntry text{wxDataFormat(wxDF_UNICODETEXT)};
    EXPECT_EQ(data.QueryGetData(text), DV_E_CLIPFORMAT);
    FormatEntry file{wxDataFormat("image/bmp"), 2};
    EXPECT_EQ(data.QueryGetData(file), DV_E_TYMED);
    FormatEntry thumbnail{wxDataFormat("image/bmp"), 1, 2};
    EXPECT_EQ(data.QueryGetData(thumbnail), DV_E_DVASPECT);
    std::vector<std::uint8_t> out;
    EXPECT_EQ(data.GetData(request, out), S_OK);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2, 3}));
    // GetData reports the same unmatched format with a different code than QueryGetData.
    EXPECT_EQ(data.GetData(text, out), DV_E_FORMATETC);
    EXPECT_EQ(data.GetDataSize(wxDataFormat("image/bmp")), 3u);
    std::unique_ptr<CIEnumFORMATETC> e(data.EnumFormatEtc(true));
    ASSERT_TRUE(e);
    EXPECT_EQ(data.EnumFormatEtc(false), nullptr);
}

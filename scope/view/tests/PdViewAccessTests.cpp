// The image dialogs' side of the view: the undo and new-window calls they make, the profile
// source and the dialogs' settings key as the Auto Contrast and Auto Level commands read it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "ViewTestSupport.h"
#include "imageops/DibColorDepth.h"
#include "imageops/DibGeometry.h"
#include "imageops/DibTone.h"
#include "measure/Poly.h"
#include "res/CommandIds.h"
#include "view/PdViewAccess.h"
#include "document/PictureEdit.h"
#include "view/ViewCommands.h"
#include "win/Registry.h"

using namespace viewtest;

namespace {
// The red, green and blue of pixel (x, y), y counted from the top, read the slow way.
COLORREF16 PixelAt(ConstPackedDib dib, int x, int y)
{
    const BYTE* row = DibStoredRow(const_cast<PackedDib>(dib), dib->biHeight - 1 - y);
    switch (dib->biBitCount) {
    case 48: {
        const auto* p = reinterpret_cast<const std::uint16_t*>(row) + 3 * x;
        return COLORREF16{p[2], p[1], p[0]};
    }
    case 24:
        return COLORREF16{row[3 * x + 2], row[3 * x + 1], row[3 * x]};
    default: {
        int index = 0;
        if (dib->biBitCount == 8) index = row[x];
        if (dib->biBitCount == 4) index = x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4;
        if (dib->biBitCount == 1) index = (row[x / 8] >> (7 - x % 8)) & 1;
        const RGBQUAD q = DibColorTable(const_cast<PackedDib>(dib))[index];
        return COLORREF16{q.rgbRed, q.rgbGreen, q.rgbBlue};
    }
    }
}

// Writes distinct palette indices for images of 1 and 4 bits (the test image leaves them 0).
void FillIndices(PackedDib dib)
{
    const int bits = dib->biBitCount;
    if (bits != 4 && bits != 1) return;
    for (int y = 0; y < dib->biHeight; ++y) {
        BYTE* row = DibStoredRow(dib, dib->biHeight - 1 - y);
        for (int x = 0; x < dib->biWidth; ++x) {
            const int index = bits == 4 ? (x + 2 * y) % 16 : (x + y) % 2;
            if (bits == 4)
                row[x / 2] = static_cast<BYTE>(x % 2 ? (row[x / 2] & 0xF0) | index : (row[x / 2] & 0x0F) | index << 4);
            else
                row[x / 8] = static_cast<BYTE>((row[x / 8] & ~(0x80 >> x % 8)) | index << (7 - x % 8));
        }
    }
}

// A view with a polygon (1,1)-(6,1)-(6,4) selected on a 10 x 10 image of `bits`.
CScopeView* ViewWithPolygon(TestHost& host, int bits)
{
    CScopeView* view = host.NewView();
    PackedDib dib = MakeImage(10, 10, bits);
    FillIndices(dib);
    view->SetImage(dib, nullptr, -1);
    auto* poly = new Poly(6, POINT{1, 1});
    view->Document().Layers().AddLayer(L"profile")->AddShape(poly);
    for (POINT p : {POINT{1, 1}, POINT{6, 1}, POINT{6, 4}}) EXPECT_TRUE(poly->AddCreatePoint(p, 0));
    view->Document().Layers().SetCurrentLayer(0);
    view->Document().Layers().selection->Select(poly, 0, 0);
    return view;
}

// The dialogs' key of this test's settings folder, opened as start-up opens it.
struct OpenPdSettingsKey {
    OpenPdSettingsKey()
    {
        EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, L"SOFTWARE\\Brennomar\\ViewTests\\pddll", 0, nullptr, 0,
                                 KEY_ALL_ACCESS, nullptr, &PdSettingsKey, nullptr),
                  ERROR_SUCCESS);
        RegDeleteTree(PdSettingsKey, L"Adjust");
    }
    ~OpenPdSettingsKey()
    {
        RegDeleteTree(PdSettingsKey, L"Adjust");
        RegCloseKey(PdSettingsKey);
        PdSettingsKey = nullptr;
    }
    void Write(const wchar_t* name, DWORD type, const void* data, DWORD size)
    {
        HKEY adjust = nullptr;
        ASSERT_EQ(RegCreateKeyEx(PdSettingsKey, L"Adjust", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &adjust, nullptr),
                  ERROR_SUCCESS);
        RegSetValueEx(adjust, name, 0, type, static_cast<const BYTE*>(data), size);
        RegCloseKey(adjust);
    }
};

// A low-contrast 24-bit ramp: values 100..163 spread over the image.
PackedDib Ramp()
{
    PackedDib dib = DibAllocate(64, 16, 24);
    for (int y = 0; y < 16; ++y) {
        BYTE* row = DibStoredRow(dib, y);
        for (int x = 0; x < 64; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = static_cast<BYTE>(100 + x);
    }
    return dib;
}
} // namespace

TEST(PdViewAccess, ProfileSourceAppendsTheValuesUnderTheLine)
{
    TestHost host;
    struct Case {
        int bits;
        std::uint16_t top;
    };
    for (const Case c : {Case{48, 65535}, Case{24, 255}, Case{8, 255}, Case{4, 255}, Case{1, 255}}) {
        SCOPED_TRACE(c.bits);
        CScopeView* view = ViewWithPolygon(host, c.bits);
        std::vector<COLORREF16> samples{COLORREF16{1, 2, 3}};
        EXPECT_EQ(ForwardProfileSource(view, &samples), c.top);
        std::vector<POINT> path;
        AppendLinePixels(path, POINT{1, 1}, POINT{6, 1});
        AppendLinePixels(path, POINT{6, 1}, POINT{6, 4});
        AppendLinePixels(path, POINT{6, 4}, POINT{1, 1});
        ASSERT_EQ(samples.size(), 1 + path.size()) << "appended after what the caller had";
        EXPECT_EQ(samples[0].red, 1);
        for (std::size_t i = 0; i < path.size(); ++i) {
            const COLORREF16 want = PixelAt(view->Document().Image(), path[i].x, path[i].y);
            EXPECT_EQ(samples[i + 1].red, want.red) << i;
            EXPECT_EQ(samples[i + 1].green, want.green) << i;
            EXPECT_EQ(samples[i + 1].blue, want.blue) << i;
        }
    }
    // Nothing selected: nothing appended, 0.
    CScopeView* plain = host.NewView();
    plain->SetImage(MakeImage(4, 4, 24), nullptr, -1);
    std::vector<COLORREF16> none;
    EXPECT_EQ(ForwardProfileSource(plain, &none), 0);
    EXPECT_TRUE(none.empty());
}

TEST(PdViewAccess, TheDialogsRecordRestoreAndDropStepsAndOpenCopies)
{
    TestHost host;
    CScopeView* view = host.NewView();
    PackedDib first = MakeImage(8, 6, 24);
    view->InitNewImage(first, nullptr, 1, 1, host.main, nullptr, 0, 0);
    CImageDocument& doc = view->Document();
    const int before = doc.History().Count();
    ASSERT_EQ(before, 1);

    // A dialog changes a copy, which the view shows while the picture stays; then records it.
    PackedDib opened = DibDuplicate(doc.Image());
    PackedDib inverted = DibDuplicate(opened);
    DibInvert(inverted);
    {
        PictureEdit edit(doc);
        DibInvert(*edit.Slot());
        edit.Show();
        EXPECT_EQ(doc.Shown(), edit.Copy());
        EXPECT_TRUE(SamePixels(doc.Image(), opened));
        ASSERT_TRUE(edit.Commit(L"dialog"));
        ASSERT_EQ(doc.History().Count(), before + 1);
        EXPECT_STREQ(doc.History().Step(before).Name(), L"dialog");
        EXPECT_TRUE(SamePixels(doc.Image(), inverted));

        // A further preview is dropped by taking the copy from the picture again.
        DibFlipHorizontal(*edit.Slot());
        edit.Reset();
        EXPECT_TRUE(SamePixels(edit.Copy(), inverted));
        EXPECT_TRUE(SamePixels(doc.Shown(), inverted));
    }
    // The edit over, the view shows the picture itself; the filter sheet's Undo drops the step.
    EXPECT_EQ(doc.Shown(), doc.Image());
    doc.DropLastStep();
    EXPECT_EQ(doc.History().Count(), before);
    EXPECT_TRUE(SamePixels(doc.Image(), opened));

    // A dialog's result in a window of its own: a copy of the whole block.
    const std::size_t frames = host.frames.size();
    CScopeView* copy = OpenImageCopy(inverted, 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(host.frames.size(), frames + 1);
    EXPECT_NE(copy->Document().Image(), inverted);
    EXPECT_TRUE(SamePixels(copy->Document().Image(), inverted));
    std::free(opened);
    std::free(inverted);
}

TEST(PdViewAccess, AutoContrastAndLevelReadTheirClipsEachTime)
{
    TestHost host;
    OpenPdSettingsKey key;
    const DWORD tenth = 1000;
    const char text[] = "1000";
    const std::uint64_t wide = 1000;
    struct Case {
        int command;
        const wchar_t* low;
        const wchar_t* high;
        DWORD type;
        const void* data;
        DWORD size;
        double lowFraction;
        double highFraction;
    };
    const Case cases[] = {
        // Missing values: 50 / 10000 at both ends.
        {cmd::AutoContrast, nullptr, nullptr, REG_DWORD, nullptr, 0, 0.005, 0.995},
        {cmd::AutoContrast, L"low_contrast", L"high_contrast", REG_DWORD, &tenth, 4, 0.1, 0.9},
        {cmd::AutoLevel, L"low_level", L"high_level", REG_DWORD, &tenth, 4, 0.1, 0.9},
        // The other command's values do not count.
        {cmd::AutoLevel, L"low_contrast", L"high_contrast", REG_DWORD, &tenth, 4, 0.005, 0.995},
        // Only a 4-byte DWORD counts.
        {cmd::AutoContrast, L"low_contrast", L"high_contrast", REG_SZ, text, sizeof text, 0.005, 0.995},
        {cmd::AutoContrast, L"low_contrast", L"high_contrast", REG_DWORD, &wide, 8, 0.005, 0.995},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.command << " " << c.lowFraction << " type " << c.type << "/" << c.size);
        RegDeleteTree(PdSettingsKey, L"Adjust");
        if (c.low) {
            key.Write(c.low, c.type, c.data, c.size);
            key.Write(c.high, c.type, c.data, c.size);
        }
        CScopeView* view = host.NewView();
        view->SetImage(Ramp(), nullptr, -1);
        PackedDib expected = Ramp();
        if (c.command == cmd::AutoContrast)
            ASSERT_TRUE(DibAutoContrast(expected, c.lowFraction, c.highFraction));
        else
            ASSERT_TRUE(DibAutoLevel(expected, c.lowFraction, c.highFraction));
        view->RunCommand(c.command);
        EXPECT_TRUE(SamePixels(view->Document().Image(), expected));
        std::free(expected);
    }
    // The defaults and a 10% clip give different pictures, so the table above can tell them apart.
    PackedDib a = Ramp(), b = Ramp();
    DibAutoContrast(a, 0.005, 0.995);
    DibAutoContrast(b, 0.1, 0.9);
    EXPECT_FALSE(SamePixels(a, b));
    std::free(a);
    std::free(b);
}

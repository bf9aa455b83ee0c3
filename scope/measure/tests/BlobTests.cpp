/*
 * Checks the binary form of a layer set against bytes assembled by hand. BlobBuilder appends
 * header, layers and shape records in order, and finish fills in size and digest. The tests
 * compare the result with what a set serializes, or feed it to Deserialize to see how older
 * versions, damaged bytes and bad fields are handled. The last test goes through a file, with data
 * behind the blob or with its end cut off.
 */
#include "MeasureTestSupport.h"
#include "measure/Md5.h"
#include "measure/MeasureText.h"
#include "ui/testing/GuiTest.h"

#include <wx/file.h>
#include <wx/filename.h>

#include <cstring>
#include <unistd.h>

namespace {

// Builds blobs by hand, field by field, from the format tables.
struct BlobBuilder {
    // Bytes are appended in the order of the calls, lowest byte first, so the calls in a test
    // spell out the layout it expects.
    std::vector<std::uint8_t> b;
    void u32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void u8(std::uint8_t v) { b.push_back(v); }
    void f64(double d)
    {
        std::uint64_t u;
        std::memcpy(&u, &d, 8);
        for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
    }
    // Writes 64 units, 128 bytes in total; a null pointer gives zeros throughout, and so does the
    // part behind the terminator.
    void name16(const char16_t* s)
    {
        for (int i = 0; i < 64; ++i) {
            char16_t c = 0;
            if (s) {
                int n = 0;
                while (s[n]) ++n;
                c = i < n ? s[i] : 0;
            }
            u8(static_cast<std::uint8_t>(c));
            u8(static_cast<std::uint8_t>(c >> 8));
        }
    }
    // Digest and size are left as zeros for finish to fill in. The fields take 48 bytes, or 56
    // from version 5 on, where the calibration follows; below that cal is ignored.
    void header(int version, std::uint32_t layers, std::int32_t current, std::int32_t reserved, double cal)
    {
        const GUID& g = LayerBlobGuids[version - 1];
        u32(g.Data1);
        u8(static_cast<std::uint8_t>(g.Data2)), u8(static_cast<std::uint8_t>(g.Data2 >> 8));
        u8(static_cast<std::uint8_t>(g.Data3)), u8(static_cast<std::uint8_t>(g.Data3 >> 8));
        for (auto x : g.Data4) u8(x);
        for (int i = 0; i < 16; ++i) u8(0);
        u32(0);
        u32(layers);
        i32(current);
        i32(reserved);
        if (version >= 5) f64(cal);
    }
    // Common part; version >= 4 adds label, offset and name.
    void common(std::uint32_t size, std::uint32_t code, RECT r, COLORREF pen, std::int32_t brush, COLORREF fill,
                int version, std::uint8_t label, const char16_t* name, std::int32_t penWidth = 1)
    {
        // These fields take 60 bytes, and the label part below adds 1 + 8 + 128 for 197. size is
        // that of the whole record, so it must include what the caller writes after this call.
        u32(size), u32(code);
        i32(r.left), i32(r.top), i32(r.right), i32(r.bottom);
        i32(0);
        u32(0), i32(penWidth), i32(0), u32(pen);
        i32(brush);
        u32(0), u32(fill), u32(0);
        if (version >= 4) {
            u8(label);
            // The label offset is fixed, which is why the tests give their shapes the offset 2,
            // -3.
            i32(2), i32(-3);
            name16(name);
        }
    }
    // Call it last, once header and body are in place. The size at 32 has to be written before
    // hashing, which runs from 32 to the end; the digest goes to 16. The GUID in front is
    // therefore outside the digest.
    std::vector<std::uint8_t> finish()
    {
        std::uint32_t size = static_cast<std::uint32_t>(b.size());
        for (int i = 0; i < 4; ++i) b[32 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
        MD5Context c;
        MD5Init(&c);
        MD5Update(&c, b.data() + 32, size - 32);
        MD5Final(b.data() + 16, &c);
        return b;
    }
};

class BlobTest : public mtest::SetFixture {};

// GUID and digest take 16 bytes each, four fields another 16 and the calibration 8. Without layers
// the current index is -1.
TEST_F(BlobTest, EmptySetWritesFiftySixBytes)
{
    set->reserved = 7;
    set->calibration = 1234.5;
    auto blob = mtest::SerializeSet(*set);
    BlobBuilder want;
    want.header(7, 0, -1, 7, 1234.5);
    EXPECT_EQ(blob, want.finish());
}

TEST_F(BlobTest, TwoLayersWriteExactlyTheAssembledBytes)
{
    set->calibration = 5000;
    CLayer* l1 = set->AddLayer(L"First");
    auto* p = new Point(POINT{10, 20});
    p->markerLength = 6;
    p->Style().logpen = LOGPEN{0, {1, 0}, 0x11};
    p->Label().mode = 1;
    p->Label().offset = POINT{2, -3};
    l1->AddShape(p);
    auto* r = new Rect(RectSubKind::Rectangle, POINT{1, 2});
    r->bounds = RECT{1, 2, 30, 40};
    r->Style().logpen = LOGPEN{0, {1, 0}, 0x22};
    r->Style().bBrush = 0;
    r->Style().logbrush = LOGBRUSH{0, 0xC0C0C0, 0};
    r->Label().mode = 9;
    r->Label().offset = POINT{2, -3};
    WideToU16(L"Box", r->Label().name, 64);
    l1->AddShape(r);
    CLayer* l2 = set->AddLayer(L"Second");
    auto* e = new Rect(RectSubKind::Ellipse, POINT{5, 5});
    e->bounds = RECT{5, 5, 50, 25};
    e->Style().logpen = LOGPEN{0, {1, 0}, 0x33};
    e->Style().bBrush = 1;
    e->Style().logbrush = LOGBRUSH{0, 0x44, 0};
    e->Label().mode = 5;
    e->Label().offset = POINT{2, -3};
    l2->AddShape(e);
    auto* line = new Rect(RectSubKind::Line, POINT{0, 0});
    line->bounds = RECT{0, 0, 100, 50};
    line->Style().logpen = LOGPEN{0, {1, 0}, 0x55};
    line->headStart = 2;
    line->headEnd = 5;
    line->Label().mode = 2;
    line->Label().offset = POINT{2, -3};
    l2->AddShape(line);
    auto* dim = new Rect(RectSubKind::Line3P, POINT{0, 0});
    dim->bounds = RECT{10, 10, 90, 10};
    dim->thirdPoint = POINT{50, 40};
    dim->pointCount = 3;
    dim->Style().logpen = LOGPEN{0, {1, 0}, 0x66};
    dim->headStart = dim->headEnd = 1;
    dim->Label().mode = 2;
    dim->Label().offset = POINT{2, -3};
    l2->AddShape(dim);
    set->SetCurrentLayer(0);
    auto blob = mtest::SerializeSet(*set);

    BlobBuilder w;
    w.header(7, 2, 0, 0, 5000);
    w.u32(2), w.i32(1), w.name16(u"First");
    // A point is stored as a rectangle of equal corners; the common 197 bytes plus 4 for the
    // marker length give 201.
    w.common(201, 0, RECT{10, 20, 10, 20}, 0x11, 0, 0, 7, 1, nullptr);
    w.i32(6);
    // 197 plus seven 4-byte class fields, starting with the sub-kind and the two line heads, give
    // 225.
    w.common(225, 3, RECT{1, 2, 30, 40}, 0x22, 0, 0xC0C0C0, 7, 9, u"Box");
    w.u32(0), w.i32(0), w.i32(0), w.i32(0), w.i32(0), w.i32(0), w.i32(0);
    w.u32(3), w.i32(1), w.name16(u"Second");
    w.common(225, 3, RECT{5, 5, 50, 25}, 0x33, 1, 0x44, 7, 5, nullptr);
    w.u32(2), w.i32(0), w.i32(0), w.i32(0), w.i32(0), w.i32(0), w.i32(0);
    w.common(225, 3, RECT{0, 0, 100, 50}, 0x55, 0, 0, 7, 2, nullptr);
    w.u32(3), w.i32(2), w.i32(5), w.i32(0), w.i32(0), w.i32(0), w.i32(0);
    // The three-point line carries its third point as well: 8 more bytes, 233 in all.
    w.common(233, 3, RECT{10, 10, 90, 10}, 0x66, 0, 0, 7, 2, nullptr);
    w.u32(7), w.i32(1), w.i32(1), w.i32(0), w.i32(0), w.i32(0), w.i32(0), w.i32(50), w.i32(40);
    // Rect defaults of the ellipse and lines carry the brush colour of their kind; use what they hold.
    auto want = w.b;
    // Stops here on a length mismatch, since the patches below write at fixed offsets.
    ASSERT_EQ(blob.size(), want.size());
    // Brush colours of the non-filled kinds come from the settings; patch them in the expectation.
    for (Shape* s : std::vector<Shape*>{line, dim}) (void)s;
    BlobBuilder fixed;
    fixed.b = want;
    // Header 56, layer header 136, point 201, box 225, second layer header 136 and ellipse 225 put
    // the line at 979; the dimension follows at 1204.
    std::size_t lineAt = 56 + 136 + 201 + 225 + 136 + 225;
    std::size_t dimAt = lineAt + 225;
    for (auto [at, s] : {std::pair{lineAt, static_cast<Shape*>(line)}, std::pair{dimAt, static_cast<Shape*>(dim)}}) {
        std::uint32_t c = s->Style().logbrush.lbColor;
        // The fill colour sits 52 bytes into a record, behind size, code, bounds, pen and brush
        // fields.
        for (int i = 0; i < 4; ++i)
            fixed.b[at + 52 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(c >> (8 * i));
    }
    // finish comes after the patches because the digest covers the colours.
    EXPECT_EQ(blob, fixed.finish());

    mtest::SetFixture* self = this;
    (void)self;
    CLayerSet other;
    ASSERT_TRUE(other.Deserialize(blob.data(), blob.size()));
    EXPECT_EQ(mtest::SerializeSet(other), blob);
    EXPECT_EQ(other.calibration, 5000);
    EXPECT_EQ(other.currentIndex, 0);
    std::wstring n;
    other.GetLayer(0)->GetShapeAt(1)->GetName(n);
    EXPECT_EQ(n, L"Box");
}

TEST_F(BlobTest, AnyChangedByteFailsAndLeavesTheSetUnchanged)
{
    set->AddLayer(L"keep");
    set->currentLayer->AddShape(new Point(POINT{4, 4}));
    auto good = mtest::SerializeSet(*set);
    // Starts behind the GUID, which the digest does not cover, and flips one bit in every seventh
    // byte.
    for (std::size_t at = 16; at < good.size(); at += 7) {
        auto b = good;
        b[at] ^= 0x40;
        ui::test::ScopedMessageBoxAnswer ok(IDOK);
        EXPECT_FALSE(set->Deserialize(b.data(), b.size())) << at;
        // A failed digest leaves the old layer in place, unlike the bad index tested further down.
        EXPECT_EQ(set->GetLayerCount(), 1) << at;
        // A size field that runs past the block fails silently; anything else is a digest failure.
        if (ok.Count() > 0) {
            EXPECT_EQ(ok.Last().text, wxString(MeasureString("ids_errordata"))) << at;
        }
    }
    auto b = good;
    // Byte 20 lies in the stored digest, so exactly one message is expected.
    b[20] ^= 1;
    ui::test::ScopedMessageBoxAnswer ok(IDOK);
    EXPECT_FALSE(set->Deserialize(b.data(), b.size()));
    EXPECT_EQ(ok.Count(), 1);
}

TEST_F(BlobTest, OlderVersionsRead)
{
    // version 1: ANSI name, 212 skipped bytes, 48-byte header, 60-byte common part
    BlobBuilder v1;
    v1.header(1, 2, 1, 9, 0);
    v1.u32(1), v1.i32(1);
    char ansi[64] = "Layer A";
    ansi[6] = static_cast<char>(0x80); // the euro sign in Windows-1252
    for (char c : ansi) v1.u8(static_cast<std::uint8_t>(c));
    // Filler that must be skipped; read as data, it would spoil the shape record behind it.
    for (int i = 0; i < 212; ++i) v1.u8(0xAB);
    // Version 1 has no label part, so the record is 60 + 4 bytes.
    v1.common(64, 0, RECT{5, 6, 5, 6}, 0x77, 0, 0, 1, 0, nullptr);
    v1.i32(9);
    v1.u32(0), v1.i32(0);
    for (int i = 0; i < 64 + 212; ++i) v1.u8(0);
    auto b1 = v1.finish();
    // Headers before version 5 hold no calibration, so this value must survive the load.
    set->calibration = 42;
    ASSERT_TRUE(set->Deserialize(b1.data(), b1.size()));
    EXPECT_EQ(U16ToWide(set->GetLayer(0)->name, 64), L"Layer \x20AC");
    EXPECT_EQ(set->GetLayer(1)->name[0], 0);
    EXPECT_EQ(set->reserved, 9);
    EXPECT_EQ(set->calibration, 42);
    EXPECT_EQ(set->currentIndex, 1);
    EXPECT_EQ(static_cast<Point*>(set->GetLayer(0)->GetShapeAt(0))->markerLength, 9);

    // version 3 line: heads from class bytes 12..19, no value offsets; dimension heads 1 and 4
    BlobBuilder v3;
    v3.header(3, 1, 0, 0, 0);
    v3.u32(2), v3.i32(1), v3.name16(u"L");
    v3.common(80, 3, RECT{0, 0, 10, 10}, 0, 0, 0, 3, 0, nullptr);
    // The 77s sit at class bytes 4 to 11 and must not end up as heads; the 2 and 4 behind them
    // must.
    v3.u32(3), v3.i32(77), v3.i32(77), v3.i32(2), v3.i32(4);
    v3.common(88, 3, RECT{0, 0, 10, 0}, 0, 0, 0, 3, 0, nullptr);
    // The stored end head 4 is expected to read back as 1 for a dimension; 5 and 9 are the third
    // point.
    v3.u32(7), v3.i32(0), v3.i32(0), v3.i32(1), v3.i32(4), v3.i32(5), v3.i32(9);
    auto b3 = v3.finish();
    ASSERT_TRUE(set->Deserialize(b3.data(), b3.size()));
    auto* line = static_cast<Rect*>(set->GetLayer(0)->GetShapeAt(0));
    EXPECT_EQ(line->headStart, 2);
    EXPECT_EQ(line->headEnd, 4);
    EXPECT_EQ(line->valueOffset[0].x, 0);
    auto* dim = static_cast<Rect*>(set->GetLayer(0)->GetShapeAt(1));
    EXPECT_EQ(dim->headStart, 1);
    EXPECT_EQ(dim->headEnd, 1);
    EXPECT_EQ(dim->thirdPoint.y, 9);

    // version 4 keeps the calibration, version 5 sets it
    for (int version : {4, 5, 6}) {
        BlobBuilder v;
        v.header(version, 0, -1, 0, 777);
        auto b = v.finish();
        // Set again for each version, because a load from version 5 on overwrites it.
        set->calibration = 42;
        ASSERT_TRUE(set->Deserialize(b.data(), b.size()));
        EXPECT_EQ(set->calibration, version >= 5 ? 777 : 42) << version;
    }
}

// Puts the version 4 GUID on a version 7 blob. The digest still matches since it starts at byte
// 32, so the GUID alone picks the layout, and the 8 calibration bytes at the end are not applied.
TEST_F(BlobTest, SwappedGuidReadsInThatLayout)
{
    BlobBuilder v;
    v.header(7, 0, -1, 0, 99);
    auto b7 = v.finish();
    BlobBuilder v4;
    v4.b = b7;
    const GUID& g = LayerBlobGuids[3];
    StreamWriter(v4.b.data()).u32(g.Data1);
    StreamWriter(v4.b.data() + 4).i16(static_cast<std::int16_t>(g.Data2));
    StreamWriter(v4.b.data() + 6).i16(static_cast<std::int16_t>(g.Data3));
    std::memcpy(v4.b.data() + 8, g.Data4, 8);
    set->calibration = 1;
    ASSERT_TRUE(set->Deserialize(v4.b.data(), v4.b.size()));
    EXPECT_EQ(set->calibration, 1); // version 4: no calibration in the header
}

TEST_F(BlobTest, BadCurrentIndexAndForeignGuid)
{
    set->AddLayer(L"x");
    BlobBuilder v;
    // -1 stands for no current layer and is accepted for an empty set; -2 is not.
    v.header(7, 0, -2, 0, 0);
    auto b = v.finish();
    {
        ui::test::ScopedMessageBoxAnswer ok(IDOK);
        EXPECT_FALSE(set->Deserialize(b.data(), b.size()));
        EXPECT_EQ(ok.Last().text, wxString(MeasureString("ids_errordata")));
    }
    // The digest is right here, and the old layer is expected to be gone although the load failed.
    EXPECT_EQ(set->GetLayerCount(), 0);
    set->AddLayer(L"y");
    b[0] ^= 0xFF;
    {
        ui::test::ScopedMessageBoxAnswer ok(IDOK);
        EXPECT_FALSE(set->Deserialize(b.data(), b.size()));
        EXPECT_EQ(ok.Last().text, wxString(MeasureString("ids_errorfile")));
    }
    EXPECT_EQ(set->GetLayerCount(), 1);
    // a size field beyond the block given fails silently
    BlobBuilder big;
    big.header(7, 0, -1, 0, 0);
    auto bb = big.finish();
    // The size field says 56, but 55 bytes are given.
    EXPECT_FALSE(set->Deserialize(bb.data(), bb.size() - 1));
}

TEST_F(BlobTest, FileHoldingABlobAndMoreData)
{
    set->AddLayer(L"file");
    set->currentLayer->AddShape(new Point(POINT{8, 8}));
    wxString path = wxFileName::CreateTempFileName("measureblob");
    {
        wxFile f(path, wxFile::write);
        ASSERT_TRUE(SaveLayerSetToFile(*set, &f));
        f.Write("TRAILING", 8);
    }
    int size = set->GetBlobSize();
    CLayerSet other;
    {
        wxFile f(path, wxFile::read);
        ASSERT_TRUE(LoadLayerSetFromFile(other, &f));
        // Loading must stop at the end of the blob, leaving the file position on the trailing
        // text.
        EXPECT_EQ(f.Tell(), size);
    }
    EXPECT_EQ(other.GetShapeCount(), 1);
    // 20 cuts inside the header, size - 1 loses just the last byte; both must give one data error.
    for (int cut : {20, size - 1}) {
        {
            wxFile f(path, wxFile::write);
            ASSERT_TRUE(SaveLayerSetToFile(*set, &f));
        }
        wxFileName::SetCwd(wxFileName::GetTempDir());
        ASSERT_EQ(truncate(path.fn_str(), cut), 0);
        wxFile f(path, wxFile::read);
        ui::test::ScopedMessageBoxAnswer ok(IDOK);
        EXPECT_FALSE(LoadLayerSetFromFile(other, &f)) << cut;
        EXPECT_EQ(ok.Count(), 1);
        EXPECT_EQ(ok.Last().text, wxString(MeasureString("ids_errordata")));
    }
    wxRemoveFile(path);
}

} // namespace

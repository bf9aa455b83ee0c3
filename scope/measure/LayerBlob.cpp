// The layer data of a layer set: one block with a version GUID and an MD5 digest.
#include "measure/Layer.h"
#include "measure/LayerEvents.h"
#include "measure/Md5.h"
#include "measure/MeasureText.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

// Turns a layer set into one block of bytes and back. Serialize fills the body from byte 36 on,
// then puts the version GUID at 0, the size at 32 and, last, the MD5 digest at 16. Deserialize
// checks these before it clears the set, so a block refused at that stage leaves the old layers
// standing, while a failure further in leaves the set cleared. CLayer::Load reads one layer record
// and branches on the version found from the GUID.
const GUID LayerBlobGuids[7] = {
    {0xA5A25390, 0xC89A, 0x4756, {0xA9, 0xCE, 0x03, 0xA8, 0xF4, 0x2B, 0x2E, 0x6A}},
    {0x26263E8A, 0xF615, 0x4F65, {0x87, 0x68, 0xC7, 0xD7, 0xDA, 0x92, 0xE9, 0x08}},
    {0xDC6D964B, 0x6E6C, 0x450C, {0x88, 0xB6, 0xA9, 0x3C, 0x52, 0x44, 0x29, 0x48}},
    {0x10A469D3, 0x3742, 0x4739, {0x95, 0x6A, 0x0E, 0x2D, 0x8A, 0x55, 0x53, 0xBA}},
    {0x2EA102E1, 0x6BCF, 0x4FAE, {0x90, 0xA7, 0x72, 0x08, 0x80, 0x5E, 0xAD, 0xE6}},
    {0x191A6C78, 0xEA07, 0x4FEA, {0x9B, 0x79, 0xB6, 0x3D, 0x9B, 0x09, 0x79, 0x90}},
    {0xDF762651, 0x9B6E, 0x44C8, {0xA7, 0x9B, 0x86, 0xAA, 0x8B, 0x90, 0x70, 0xB2}},
};

namespace {
// Written field by field, so the 16 bytes do not depend on how GUID lies in memory; the casts to
// int16 keep the bits.
void blobWriteGuid(std::uint8_t* p, const GUID& g)
{
    StreamWriter w(p);
    w.u32(g.Data1);
    w.i16(static_cast<std::int16_t>(g.Data2));
    w.i16(static_cast<std::int16_t>(g.Data3));
    w.bytes(g.Data4, 8);
}
// Gives 1 to 7 for a GUID of the table and 0 for any other, which Deserialize takes as an unknown
// format.
int blobVersionOf(const std::uint8_t* p)
{
    for (int v = 0; v < 7; ++v) {
        std::uint8_t g[16];
        blobWriteGuid(g, LayerBlobGuids[v]);
        if (std::memcmp(g, p, 16) == 0) return v + 1;
    }
    return 0;
}
std::uint32_t blobLoad32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
// Covers the size field and everything from byte 36, but neither the GUID nor the digest itself.
// The size must stand in the block before this runs, and size bytes must be readable.
void blobDigest(const std::uint8_t* blob, std::uint32_t size, std::uint8_t digest[16])
{
    MD5Context md5;
    MD5Init(&md5);
    MD5Update(&md5, blob + 32, 4);
    if (size > 36) MD5Update(&md5, blob + 36, size - 36);
    MD5Final(digest, &md5);
}
} // namespace

int CLayerSet::GetBlobSize() const
{
    int size = static_cast<int>(LayerBlobHeaderSize);
    for (CLayer* l : layers) {
        // 4 bytes of shape count, 4 of visibility and 128 for the 64 UTF-16 units of the name.
        // With the 56-byte header, a set of one empty layer takes 192 bytes.
        size += 136;
        for (Shape* s : l->shapes) size += s->GetStreamSize();
    }
    return size;
}

// The buffer must hold GetBlobSize() bytes, since the writer is given no limit. A shape that fails
// to write makes the result false, yet the loop goes on and the header is still filled in.
bool CLayerSet::Serialize(std::uint8_t* buffer)
{
    if (!buffer) return false;
    int size = GetBlobSize();
    std::memset(buffer, 0, static_cast<std::size_t>(size)); // also the tail no record occupies
    bool ok = true;
    try {
        StreamWriter w(buffer + 36);
        w.u32(static_cast<std::uint32_t>(layers.size()));
        w.i32(currentIndex);
        w.i32(reserved);
        w.f64(calibration);
        for (CLayer* l : layers) {
            w.u32(static_cast<std::uint32_t>(l->shapes.size()));
            w.i32(l->visible);
            w.u16text(l->name, 64);
            for (Shape* s : l->shapes)
                if (!s->Write(w, 0, 0)) ok = false;
        }
    } catch (...) {
        return false;
    }
    blobWriteGuid(buffer, LayerBlobGuids[6]);
    StreamWriter(buffer + 32).u32(static_cast<std::uint32_t>(size));
    blobDigest(buffer, static_cast<std::uint32_t>(size), buffer + 16);
    return ok;
}

std::uint32_t LayerBlobSize(const std::uint8_t* head) { return blobLoad32(head + 32); }

bool CLayerSet::Deserialize(const std::uint8_t* blob, std::size_t given)
{
    if (!blob || given < 36) return false;
    int version = blobVersionOf(blob);
    if (version == 0) {
        ShowFileErrorMessage();
        return false;
    }
    std::uint32_t size = blobLoad32(blob + 32);
    if (size < 36 || size > given) return false;
    std::uint8_t digest[16];
    blobDigest(blob, size, digest);
    if (std::memcmp(digest, blob + 16, 16) != 0) {
        ShowDataErrorMessage();
        return false;
    }

    LayerBlobLoading = 1;
    Clear();
    StreamReader in(blob, size);
    in.skip(36);
    std::uint32_t count = in.u32();
    std::int32_t current = in.i32();
    bool ok = in.ok() && current >= -1;
    if (ok) {
        std::int32_t res = in.i32();
        // Blocks before version 5 hold no calibration; the set then keeps the value it has after
        // Clear.
        double cal = calibration;
        if (version >= 5) cal = in.f64();
        ok = in.ok();
        if (ok) {
            reserved = res;
            calibration = cal;
        }
    }
    for (std::uint32_t i = 0; ok && i < count; ++i) {
        auto* layer = new CLayer(this, nullptr);
        // The layer joins the set once it has loaded completely, so a failed one has to be deleted
        // here.
        if (!layer->Load(in, version)) {
            delete layer;
            ok = false;
            break;
        }
        layers.push_back(layer);
    }
    if (ok) {
        // An index past the end is no error: with 3 layers, a stored 3 gives -1 and no current
        // layer.
        if (current >= 0 && current < static_cast<int>(layers.size())) {
            currentIndex = current;
            currentLayer = layers[static_cast<std::size_t>(current)];
        } else {
            currentIndex = -1;
            currentLayer = nullptr;
        }
        // Lowered before the event goes out, so its receivers find loading finished.
        LayerBlobLoading = 0;
        InvalidateView();
        BroadcastLayerEvent(LayerEventSetLoaded, this);
        return true;
    }
    Clear();
    LayerBlobLoading = 0;
    Clear();
    ShowDataErrorMessage();
    return false;
}

bool CLayer::Load(StreamReader& in, int version)
{
    DeleteAllShapes();
    std::uint32_t count = in.u32();
    std::int32_t vis = in.i32();
    // Versions 1 and 2 store the name as 64 single bytes in Windows-1252, later ones as 64 UTF-16
    // units. Both ways end with a terminator, so at most 63 characters count.
    if (version <= 2) {
        char ansi[64];
        in.bytes(ansi, 64);
        ansi[63] = 0;
        std::fill(name, name + 64, u'\0');
        if (ansi[0] != 0) WideToU16(DecodeWindows1252(ansi, 64), name, 64);
    } else {
        char16_t text[64];
        in.u16text(text, 64);
        std::copy(text, text + 64, name);
        name[63] = 0;
    }
    if (version == 1) in.skip(212);
    if (!in.ok()) return false;
    visible = vis;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Stops at the first shape that cannot be read, so a count larger than the data does not
        // keep the loop running.
        Shape* s = in.ok() ? CreateShapeFromStream(in, version) : nullptr;
        if (!s) {
            DeleteAllShapes();
            ShowFileErrorMessage();
            return false;
        }
        s->owner = this;
        ValidateLabelMode(&s->Label().mode, s->GetKind());
        shapes.push_back(s);
    }
    return true;
}

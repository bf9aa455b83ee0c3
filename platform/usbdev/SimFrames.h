// The frame generator of the simulated camera. The moving pattern is one picture built once
// for a geometry and level, a little taller and wider than a frame; every frame is a window
// of it at an offset that moves from frame to frame, so a frame costs one copy of its bytes.
// A scene other than the pattern is drawn for every frame and its rows made where a read
// wants them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "usbdev/SimCamera.h"
#include "usbdev/SimScene.h"

namespace usbdev {

// Where frame `index`'s window lies in the pattern picture: `row` rows down (even, so the
// colour sites stay) and `column` samples across (its parity the origin's, for the same reason).
// The pattern's phase of every pixel is the same as if it were drawn in place, moving 4 steps
// a frame; the noise under the window changes with the offset.
struct SimPatternOffset {
    std::uint32_t row, column;
};
SimPatternOffset SimPatternOffsetOf(std::uint64_t index, std::uint32_t originX, std::uint32_t originY);
// Where row r of the pattern picture starts reading the camera's noise table.
std::uint32_t SimNoiseRowStart(std::uint32_t r);

struct SimPatternPicture;

class SimFrameSource final : public SimFrameRows {
public:
    SimFrameSource() = default;
    // Its unbalanced view refers to the source itself.
    SimFrameSource(const SimFrameSource&) = delete;
    SimFrameSource& operator=(const SimFrameSource&) = delete;
    // Frame `index` of `geo` at exposure level `level` (0..1); `noise` is the camera's table
    // of 65536 values (empty: no noise). A scene other than the pattern is drawn in its place,
    // with the noise scaled to the sample range.
    void Start(const SimFrameGeometry& geo, double level, std::uint64_t index, const std::vector<std::uint16_t>& noise,
               const SimScene* scene = nullptr);
    // A frame of `bytes` whose byte i is i + index (no geometry).
    void StartFixed(std::uint32_t bytes, std::uint64_t index);
    // The camera's own white balance on the mosaic (after Start): gains of the red, green and
    // blue sites, 256 = 1.0; all 256 leave the samples as made.
    void SetBalance(std::uint16_t red, std::uint16_t green, std::uint16_t blue);
    // The rows before that balance: what the camera's measurements see.
    const SimFrameRows& Unbalanced() const { return unbalanced_; }

    const SimFrameGeometry& Geometry() const { return geo_; }
    std::size_t PixelBytes() const { return pixelBytes_; }
    std::size_t HeaderBytes() const { return header_.size(); }
    std::size_t Size() const { return header_.size() + pixelBytes_ + trailer_.size(); }
    std::vector<std::uint8_t>& Header() { return header_; }
    std::vector<std::uint8_t>& Trailer() { return trailer_; }

    // Row y as sent (late lines are zero); the pointer stays valid until the next call.
    const std::uint8_t* Row(std::uint32_t y) const override;
    // Bytes [pos, pos + bytes) of the frame (header, pixels, trailer), rows in the order
    // they are sent.
    void Copy(std::size_t pos, std::size_t bytes, std::uint8_t* out) const;
    // The frame row sent as line `line` of the pixel stream (the same unless the geometry
    // sends fields).
    std::uint32_t SentRow(std::uint32_t line) const;
    // The pixels in row order, PixelBytes() of them.
    void CopyImage(std::uint8_t* out) const;

private:
    class UnbalancedRows final : public SimFrameRows {
    public:
        explicit UnbalancedRows(const SimFrameSource& source) : source_(source) {}
        const std::uint8_t* Row(std::uint32_t y) const override;

    private:
        const SimFrameSource& source_;
    };

    void MakeRow(std::uint32_t y, std::uint8_t* out, bool balance = true) const;
    void Balance(std::uint32_t imageRow, std::uint8_t* out) const;
    // Row y of the image (late lines and row numbers left out), in the pattern picture.
    const std::uint8_t* PictureRow(std::uint32_t iy) const;
    // The same row with the balance applied, from the balanced copy of the picture.
    const std::uint8_t* BalancedPictureRow(std::uint32_t iy) const;
    // Whether the rows as they are sent lie in the picture or its balanced copy (else each
    // is balanced as it is made).
    bool SentInPlace() const { return !balanced_ || balancedCopy_; }
    // The row as it is sent, where SentInPlace().
    const std::uint8_t* SentPictureRow(std::uint32_t iy) const
    {
        return balanced_ ? BalancedPictureRow(iy) : PictureRow(iy);
    }
    // Whether row y is sent as it lies in the pattern picture or its balanced copy (no late
    // line or row number).
    bool SentAsInPicture(std::uint32_t y) const { return picture_ && y >= geo_.lateLines && !geo_.rowNumbers; }

    SimFrameGeometry geo_;
    std::uint64_t index_ = 0;
    bool fixed_ = false;
    std::size_t rowBytes_ = 0, pixelBytes_ = 0;
    std::uint32_t maxValue_ = 255;
    // The pattern picture (null while a scene is drawn) and this frame's window in it.
    std::shared_ptr<const SimPatternPicture> picture_;
    SimPatternOffset offset_{0, 0};
    // The noise table repeated past its end by a row, so a row reads it without wrapping.
    std::vector<std::uint16_t> noise_;
    // A scene's samples before noise, width × height (empty for the pattern).
    std::vector<std::uint16_t> scene_;
    std::vector<std::uint8_t> header_, trailer_;
    mutable std::vector<std::uint8_t> scratch_;
    // Red, green and blue site gains (256 = 1.0); `balanced_` when one differs from 256.
    std::uint32_t balance_[3] = {256, 256, 256};
    bool balanced_ = false;
    bool balancedCopy_ = false;
    // The pattern picture with the balance applied, a row made the first time a frame reads
    // it, kept while the picture, the gains and the colour sites' parity under the window
    // stay: once a camera's balance has settled, a balanced frame costs a copy like any other
    // instead of a multiplication a sample. `balancedOf_` is the picture it was made of;
    // `balancedCopy_` when this frame reads the copy (from the second frame of the same gains).
    std::shared_ptr<const SimPatternPicture> balancedOf_;
    std::uint32_t balancedGains_[3] = {0, 0, 0};
    std::uint32_t balancedParity_ = 0;
    std::unique_ptr<std::uint8_t[]> balancedPixels_;
    std::size_t balancedCapacity_ = 0;
    mutable std::vector<std::uint8_t> balancedMade_;
    UnbalancedRows unbalanced_{*this};
};

// Sums of the window [x0, x1) x [y0, y1) of `rows`, even and odd columns apart: red and green
// on even rows, green and blue on odd ones, added into rgb[0..2].
void SumBayerWindow(const SimFrameRows& rows, std::uint32_t bytesPerSample, std::uint32_t x0, std::uint32_t y0,
                    std::uint32_t x1, std::uint32_t y1, std::uint64_t rgb[3]);

} // namespace usbdev

// M110F: 1280 x 960 colour camera with hold-register chip B behind the FPGA window, and a
// 640 x 480 mode sampled by binning or skipping (the user's choice). M1005 is the same chip
// with the higher bit depth, the conversion gain and the FPGA's frame-count trigger; its
// window sits at other FPGA offsets and its line-length table has a column for the depth.
#pragma once

#include "cmos/FpgaWindow.h"

enum eSizeModel110F : std::uint32_t { eSize110FFull = 0, eSize110FHalf = 1 };
using eSizeModel1005 = eSizeModel110F;

namespace cmos {
// Where chip B's models differ: the FPGA offsets of the window at full resolution and the
// additions to x and y in the sampled mode, whether the window writes 0x3036, and the line
// lengths (speeds 0-2) at full resolution with the high bit depth (null: none).
struct HoldBVariant {
    std::uint16_t fullX, fullY, addX, addY;
    bool writes3036;
    const std::uint32_t* deepLine;
    bool frameCounting;
};
} // namespace cmos

class CModel110F : public CFpgaWindowModel {
public:
    CModel110F(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const cmos::ModelConstants& Constants110F();

    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    // The sampling-mode switch at 640 x 480: programmed at once, with the exposure again.
    void PLModelHookB(std::uint32_t skip) override;

protected:
    std::uint32_t LineLengthFor(std::uint16_t speed) const override;
    void SetWindow(std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y) override;
    void InitSensor() override;
    void WriteSamplingHoldB();
    CModel110F(const cmos::ModelConstants& constants, const cmos::HoldBVariant& variant, const ModelRecord* record,
               const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);

private:
    cmos::HoldBVariant variant_;
};

class CModel1005 : public CModel110F {
public:
    CModel1005(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const cmos::ModelConstants& Constants1005();
};

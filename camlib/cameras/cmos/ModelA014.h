// The 0x2E-sensor cameras MA014 and MF014 (4096 x 3288, 1.4 um): the camera's variant flag
// (request 46, read at open) selects the sensor link's register set, clock, line lengths and
// exposure factor; no window on the sensor. MF014 differs only in truncating the exposure
// lines. The gain law, pixel pitch and colour matrix also serve the eight-mode camera.
#pragma once

#include "cmos/CmosScheme.h"

enum eSizeModelA014 : std::uint32_t { eSizeA014Full = 0, eSizeA014Half = 1, eSizeA014Quarter = 2 };
using eSizeModelF014 = eSizeModelA014;

namespace cmos {
// The 0x2E sensor's gain code (q = 105·g/100 in four ranges by divisor, else 0x007F).
std::uint16_t GainCode2E(std::uint32_t percent);
// The four channel gains under the hold: g, g·1.515, g·1.56, g.
void PutGain2E(CEzusbCmos& bridge, std::uint16_t percent);
// The 0x2E colour data: no default white balance, its matrix.
extern const ColourData kColour2E;
// What differs between the 0x2E cameras that follow the variant flag: the bring-up clock
// (0x0300, 0x0302, 0x0308, 0x030A, 0x0304, 0x0306) by flag clear / set and the pause after
// it; the line lengths by
// flag, index and speed; with the flag clear, the PLL multiplier a speed change writes (null:
// the PLL stays), the pauses after the line length and after streaming resumes, and the
// exposure factor by speed (36 with the flag set); lines truncated instead of rounded; and
// whether the still switch restarts streaming through 0x301A instead of 0x0100.
struct Sensor2E {
    std::uint16_t clock[2][6];
    std::uint32_t pauseAfterClock; // before the hold is released
    std::uint16_t line[2][3][6];
    const std::uint16_t* pllBySpeed;
    std::uint32_t pauseAfterLine, pauseAfterRun;
    std::uint32_t factorClear[6];
    bool truncate;
    bool restartBy301A;
};
} // namespace cmos

class CModelA014 : public CCmosModel {
public:
    CModelA014(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModelA014(ConstantsA014(), LawA014(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
    static const cmos::ModelConstants& ConstantsA014();
    static const cmos::ModelConstants& ConstantsF014();
    static const cmos::Sensor2E& LawA014();

    bool OpenDevice() override { return OpenDeviceCmos(true); }
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override
    {
        cmos::PutGain2E(*this, percent);
        return S_OK;
    }
    void PLModelHookB(std::uint32_t skip) override;
    RoiRect AlignRoi(const RoiRect&) override { return RoiRect{}; }
    bool ApplyResolution(unsigned index) override;
    void PrepareResolution(unsigned index, bool entering) override;
    void StopSensor() override;

    bool VariantFlag() { return GetStatusWord() != 0; }
    bool InitSensor2E();
    virtual void ProgramMode2E();
    void ProgramSpeed2E(std::uint16_t level);
    // Exposure lines at a speed before they are fitted to the 16-bit register.
    std::uint64_t ExposureLines2E(std::uint32_t microseconds, std::uint16_t level) const;
    void WriteExposure(std::uint64_t lines);

    // The line length the speed programmed, and the one last written to 0x300C (a long
    // exposure writes a multiple of it).
    std::uint32_t ProgrammedLineLength = 4500;

protected:
    CModelA014(const cmos::ModelConstants& constants, const cmos::Sensor2E& law, const ModelRecord* record,
               const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);

private:
    const cmos::Sensor2E& law_;
};

class CModelF014 : public CModelA014 {
public:
    static const cmos::Sensor2E& LawF014();
    CModelF014(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModelA014(ConstantsF014(), LawF014(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
};

// MFC15: the 0x2E sensor always on the flag's link (the flag is not read), eight fixed modes
// of three output sizes cut from the middle of the sensor at full, half or quarter sampling;
// no region, no bin mode, no still resolution.
enum eSizeModelFC15 : std::uint32_t {
    eSizeFC15Hd1 = 0,
    eSizeFC15Hd2,
    eSizeFC15A1,
    eSizeFC15A2,
    eSizeFC15A4,
    eSizeFC15B1,
    eSizeFC15B2,
    eSizeFC15B4
};

class CModelFC15 : public CModelA014 {
public:
    CModelFC15(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const cmos::ModelConstants& ConstantsFC15();
    static const cmos::Sensor2E& LawFC15();

    std::uint8_t GetStatusWord() override { return 1; }
    int QueryParam(int value) override { return value >= 3 && value <= 5 ? 28 : 24; }
    bool OpenDevice() override { return OpenDeviceSystemInit(); }
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    void PLModelHookB(std::uint32_t skip) override { skipMode = skip; }
    void PrepareResolution(unsigned, bool) override {}
    void ProgramMode2E() override;
};

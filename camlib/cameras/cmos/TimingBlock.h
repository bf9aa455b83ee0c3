// The slot bodies of the timing-block sensor's cameras, whichever bridge carries them
// (M1238 on the 2630 bridge, M1207 and M11FC on the plain one): the line-length speed, the
// exposure with line halving, the gain, no region and the software-reset stop.
#pragma once

#include <utility>

#include "cmos/CmosScheme.h"
#include "cmos/CmosShared.h"

namespace cmos {
// The line lengths of speeds 0, 1 and 2 and of every other speed; whether the speed also
// keeps what it writes as the written line length the exposure law compares against.
struct TimingBlockSpeed {
    std::uint32_t line[3], other;
    bool keepsWritten;
};
// The construction data of the timing-block cameras (1280 x 960 and 1280 x 720, 1,230,592-byte
// buffer, speeds 0-2, 100 us .. 2 s, gain to 5 x, the sensor's colour defaults) as the plain
// bridge carries them; a camera on another bridge changes its transfer and row data.
ModelConstants TimingBlockConstants(std::uint32_t lineLength);
} // namespace cmos

template <class Base> class CTimingBlockModel : public Base {
public:
    template <class... Args>
    explicit CTimingBlockModel(const cmos::TimingBlockSpeed& speed, Args&&... args)
        : Base(std::forward<Args>(args)...), speed_(speed)
    {
    }

    void put_Speed(std::uint16_t level, bool force) override
    {
        typename Base::Hold hold(*this);
        if (!force && level == this->speedLevel) return;
        this->speedLevel = level;
        this->LineLength = level < 3 ? speed_.line[level] : speed_.other;
        if (speed_.keepsWritten) WrittenLineLength = this->LineLength;
        cmos::WriteLineLengthTb(*this, this->LineLength);
        this->RefreshExposure();
    }
    HRESULT put_ExpoTime(std::uint32_t microseconds) override
    {
        typename Base::Hold hold(*this);
        cmos::PutExposureTb(*this, microseconds, this->LineLength, &WrittenLineLength);
        return S_OK;
    }
    HRESULT put_ExpoAGain(std::uint16_t percent) override
    {
        typename Base::Hold hold(*this);
        cmos::PutGainTb(*this, percent);
        return S_OK;
    }
    // No region: a new one is applied as the whole frame and nothing is programmed.
    RoiRect AlignRoi(const RoiRect&) override { return RoiRect{}; }
    // Software reset, 10 ms, then close.
    void StopSensor() override
    {
        {
            typename Base::Hold hold(*this);
            this->bFX2WriteSensor(0x0103, 0x01);
            Sleep(10);
        }
        this->Close();
    }

    // The line length last written to 0x320C/0x320D.
    std::uint32_t WrittenLineLength = 0;

private:
    cmos::TimingBlockSpeed speed_;
};

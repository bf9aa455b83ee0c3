// Bridge classes of the transport. Each derives from CEzusb and overrides the operations
// its chips answer differently.
#pragma once

#include "transport/Ezusb.h"

// Common base of the Sony-sensor bridges.
class CEzusbSony : public CEzusb {
public:
    using CEzusb::CEzusb;
};

// Sony CMOS cameras.
class CEzusbSonyCmos : public CEzusbSony {
public:
    using CEzusbSony::CEzusbSony;
    std::uint32_t GetFpgaRevision() override;
};

// Sony CCD cameras with the AD9928 front end.
class CEzusbSonyCcd : public CEzusbSony {
public:
    using CEzusbSony::CEzusbSony;
    HRESULT GetFpgaVersion(std::uint16_t* version) override;
    std::uint32_t GetFpgaRevision() override;
};

// FPGA-clocked CCD cameras.
class CEzusbCcd : public CEzusb {
public:
    using CEzusb::CEzusb;
};

// Sensor-register CMOS cameras: two more operations give the sensor request codes.
class CEzusbCmos : public CEzusb {
public:
    using CEzusb::CEzusb;
    virtual std::uint8_t SensorReadRequest(std::uint16_t reg, std::uint16_t value);
    virtual std::uint8_t SensorWriteRequest(std::uint16_t reg, std::uint16_t value);
    BOOL bFX2WriteSensor(std::uint16_t reg, std::uint16_t value);
};

// Cameras on the 2630 bridge: shutdown without data, and the split-tail block accounting.
class CEzusb2630 : public CEzusbCmos {
public:
    CEzusb2630(std::uint32_t transferBlockSize, std::uint8_t endpoint, const ModelRecord* record, const char* deviceId,
               std::uint32_t slotCount)
        : CEzusbCmos(transferBlockSize, endpoint, record, deviceId, slotCount, 1)
    {
    }
    BOOL bSysFini() override;
    bool Grab(GrabState& state, std::uint32_t slot, void* context) override { return Grab2630(state, slot, context); }
    bool Grab2630(GrabState& state, std::uint32_t slot, void* context);

private:
    void PlaceBlock(GrabState& state, std::uint32_t slot, std::uint32_t bytes);
};

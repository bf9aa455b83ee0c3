// The register commands and queries of the bridges: each is one EP0 vendor request of the
// transport whose wValue and wIndex carry address and data, most of them answered by a status
// byte (8 = done), address and data scrambled with the session's mask where the bridge
// expects it. The flag byte chooses the form of the timing-register writes.
#pragma once

#include <cstdint>

#include "win/WinTypes.h"

class CEzusb;

class BridgeCommands {
public:
    explicit BridgeCommands(CEzusb& bridge) : bridge_(bridge) {}
    BridgeCommands(const BridgeCommands&) = delete;
    BridgeCommands& operator=(const BridgeCommands&) = delete;

    BOOL bSystemInit(std::uint8_t value);
    std::uint8_t ReadFirmwareRevision();
    bool ReadFlag46();
    float ReadTemperature();
    bool ST4GuideState();
    BOOL bFX2WriteFPGA(std::uint16_t address, std::uint16_t value);
    BOOL bFX2WriteFPGAObscure(std::uint16_t address, std::uint16_t value);
    BOOL bFX2WriteFpga(std::uint16_t address, std::uint16_t value);
    BOOL bFX2ReadFPGA(std::uint16_t address, std::uint16_t* value);
    BOOL bFX2WriteFPGAV2(std::uint16_t address, std::uint16_t value);
    BOOL bFX2ReadFPGAV2(std::uint16_t address, std::uint16_t* value);
    BOOL bFX2WriteSony(std::uint16_t reg, std::uint16_t value);
    BOOL bFX2WriteSonyBitdepth(std::uint16_t ignored, std::uint16_t value);
    BOOL bFX2WriteSonyMode(std::uint16_t ignored, std::uint16_t value);
    BOOL bFX3WriteSonyI2C(std::uint16_t reg, std::uint16_t value);
    BOOL bFX3WriteSonySPI(std::uint16_t reg, std::uint16_t data);
    // A sensor register over the Sony I2C link (request 39, not scrambled): the register's
    // byte and the link's status byte. A failed transfer answers FALSE and leaves both
    // untouched; a status other than 8 is traced, and the byte is still handed over.
    BOOL bFX3ReadSonyI2C(std::uint16_t reg, std::uint8_t* value, std::uint8_t* status);
    BOOL bFX3WritePanasSPI(std::uint16_t reg, std::uint16_t data);
    BOOL bFX3WriteAD9928(std::uint16_t address, std::uint32_t value);
    BOOL bFX3DMAClear();
    BOOL bFX2WriteResMode(std::uint16_t ignored, std::uint16_t mode);
    BOOL WriteRegister(std::uint32_t reg, std::uint32_t value);
    BOOL WriteRegisterEx(std::uint32_t reg, std::uint32_t value);
    void IspSetDebayer(int value);
    void IspSetBayer(int value);
    // The sensor default sequence of the reference sensor family (86 writes).
    bool WriteSensorDefaults();
    // Its two parts, each followed by 5 ms: the fixed group (39 writes) and the register list
    // (47 pairs), which some models write apart.
    bool WriteSensorDefaultsGroup();
    bool WriteSensorDefaultsList();
    // The 2-word timing write (8-bit register, 24-bit value), whatever the flag byte says.
    BOOL WriteRegister2Word(std::uint32_t reg, std::uint32_t value);

    // A status-byte command: request in with one reply byte, success on status 8.
    BOOL StatusCommand(const char* name, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                       bool traceTransferFailure = true);
    std::uint16_t Mask() const;

    // The timing registers' form: 5 bytes when set, else 2 words (WriteRegister).
    std::uint8_t modelFlagByte_ = 0;

private:
    // Entries [first, end) of the sensor defaults, then 5 ms.
    bool WriteSensorDefaultsPart(int first, int end);

    CEzusb& bridge_;
};

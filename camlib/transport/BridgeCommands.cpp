/*
 * Turns register numbers and values into vendor requests for the bridge and judges the answers.
 * Most writes funnel through StatusCommand, which accepts a command only when the bridge answers
 * with a byte equal to 8; the timing-register writes and bSystemInit ask for no reply, so their
 * result speaks for the transfer alone. Scrambled commands fetch the mask from Mask() and XOR it
 * into address and data as the last step before sending. Commands made of several requests hold
 * the bridge's command lock across the whole group.
 */
#include "transport/BridgeCommands.h"

#include <algorithm>

#include "services/LibraryEntry.h"
#include "transport/Ezusb.h"

namespace {

constexpr std::uint32_t kCmdTraceErrors = PRIVFLAG_ERROR_TRACE | PRIVFLAG_TRACE;

void TraceCommandError(const char* name)
{
    if (TraceOn(kCmdTraceErrors)) PrintMessage("%s: error", name);
}

// The sensor defaults of the 3072 x 2048 I2C sensors (the reference model's among them):
// the fixed group (39 writes), then the 47-pair register list; register, value.
struct SensorDefault {
    std::uint16_t reg;
    std::uint8_t value;
};
// Array order is send order. The split at entry 39 is written out again as plain numbers in the
// two part writers below, so adding or removing an entry means changing the array size and those
// bounds together.
constexpr SensorDefault kSensorDefaults[86] = {
    // entries 0-38: the fixed group; 39-85: the register list
    {0x3011, 0x00}, {0x301B, 0x00}, {0x3037, 0x08}, {0x3038, 0x00}, {0x3039, 0x00}, {0x30AD, 0x49}, {0x30AF, 0x54},
    {0x30B0, 0x33}, {0x30B3, 0x0A}, {0x30C4, 0x30}, {0x3103, 0x03}, {0x3104, 0x08}, {0x3107, 0x10}, {0x310F, 0x01},
    {0x32E5, 0x06}, {0x32E6, 0x00}, {0x32E7, 0x1F}, {0x32E8, 0x00}, {0x32E9, 0x00}, {0x32EA, 0x00}, {0x32EB, 0x00},
    {0x32EC, 0x00}, {0x32EE, 0x00}, {0x32F2, 0x02}, {0x32F4, 0x00}, {0x32F5, 0x00}, {0x32F6, 0x00}, {0x32F7, 0x00},
    {0x32F8, 0x00}, {0x32FC, 0x02}, {0x3310, 0x11}, {0x3338, 0x81}, {0x333D, 0x00}, {0x3362, 0x00}, {0x336B, 0x02},
    {0x336E, 0x11}, {0x33B4, 0xFE}, {0x33B5, 0x06}, {0x33B9, 0x00}, {0x310C, 0x01}, {0x33BE, 0x21}, {0x33BF, 0x21},
    {0x33C0, 0x2C}, {0x33C1, 0x2C}, {0x33C2, 0x21}, {0x33C3, 0x2C}, {0x33C4, 0x20}, {0x33C5, 0x00}, {0x311C, 0x1E},
    {0x311D, 0x15}, {0x311E, 0x72}, {0x311F, 0x00}, {0x3120, 0x5C}, {0x3121, 0x00}, {0x3122, 0x72}, {0x3123, 0x00},
    {0x3124, 0xC7}, {0x3125, 0x01}, {0x312D, 0x00}, {0x312E, 0x01}, {0x312F, 0x15}, {0x3131, 0x10}, {0x3132, 0x00},
    {0x3133, 0x72}, {0x3134, 0x00}, {0x3137, 0x38}, {0x3138, 0x00}, {0x3139, 0x00}, {0x313A, 0x00}, {0x313D, 0x00},
    {0x3140, 0x00}, {0x3220, 0x89}, {0x3221, 0x00}, {0x3222, 0x54}, {0x3223, 0x00}, {0x3226, 0x8D}, {0x3227, 0x00},
    {0x32A9, 0x14}, {0x32AA, 0x00}, {0x32B3, 0x0A}, {0x32B4, 0x00}, {0x33D6, 0x10}, {0x33D7, 0x0F}, {0x33D8, 0x0E},
    {0x33D9, 0x0C}, {0x33DA, 0x06}};

} // namespace

// Computed from the session word at each call, so a command fetches it once and scrambles both of
// its words with the same mask.
std::uint16_t BridgeCommands::Mask() const { return usbdev::CommandMask(bridge_.SessionWord()); }

BOOL BridgeCommands::StatusCommand(const char* name, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                                   bool traceTransferFailure)
{
    std::uint8_t status = 0;
    std::uint32_t n = 0;
    // Only a failed transfer can be kept out of the trace; a wrong status byte is traced whatever
    // traceTransferFailure says.
    if (!bridge_.VenReq({1, request, value, index}, &status, 1, &n)) {
        if (traceTransferFailure) TraceCommandError(name);
        return FALSE;
    }
    // Status starts at 0, so a transfer that succeeds without delivering a byte cannot pass for a
    // completed command.
    if (n < 1 || status != 8) {
        TraceCommandError(name);
        return FALSE;
    }
    return TRUE;
}

BOOL BridgeCommands::bFX2WriteFPGA(std::uint16_t address, std::uint16_t value)
{
    return StatusCommand("bFX2WriteFPGA", 13, value, address);
}

BOOL BridgeCommands::bFX2WriteFPGAObscure(std::uint16_t address, std::uint16_t value)
{
    const std::uint16_t m = Mask();
    // Both words take the same mask: with a mask of 0x00FF, address 0x0008 travels as 0x00F7.
    return StatusCommand("bFX2WriteFPGAObscure", 13, value ^ m, address ^ m);
}

BOOL BridgeCommands::bFX2WriteFpga(std::uint16_t address, std::uint16_t value)
{
    const std::uint16_t m = Mask();
    // Sends the same request as bFX2WriteFPGAObscure; the last argument keeps a failed transfer
    // out of the trace.
    return StatusCommand("bFX2WriteFpga", 13, value ^ m, address ^ m, false);
}

BOOL BridgeCommands::bFX2ReadFPGA(std::uint16_t address, std::uint16_t* value)
{
    std::uint8_t b[4] = {};
    std::uint32_t n = 0;
    BOOL ok = bridge_.VenReq({1, 12, 0, address}, b, 4, &n);
    // The high byte comes first, so 0x12 0x34 reads as 0x1234. This store precedes the check, so
    // the caller's variable is overwritten even when FALSE is returned.
    if (value) *value = static_cast<std::uint16_t>((b[0] << 8) | b[1]);
    // A good reply is four bytes long: two of value, then the fixed trailer 8, 7.
    if (!ok || n < 4 || b[2] != 8 || b[3] != 7) {
        TraceCommandError("bFX2ReadFPGA");
        return FALSE;
    }
    return TRUE;
}

BOOL BridgeCommands::bFX2WriteFPGAV2(std::uint16_t address, std::uint16_t value)
{
    const std::uint16_t m = Mask();
    // Request 11 is shared with the Sony and Panas writes, which differ from this one by the bits
    // they set in the index. An address with 0x1000 already set therefore produces the same
    // request as bFX2WriteSony.
    return StatusCommand("bFX2WriteFPGAV2", 11, value ^ m, address ^ m);
}

BOOL BridgeCommands::bFX2ReadFPGAV2(std::uint16_t address, std::uint16_t* value)
{
    const std::uint16_t m = Mask();
    std::uint8_t b[2] = {};
    std::uint32_t n = 0;
    // Keeps the two reads together: a read of another register slipping in between would make the
    // second answer carry that register's value.
    auto lock = bridge_.LockCommands();
    // The first answer carries the previous read; the second one is this register's.
    BOOL first = bridge_.VenReq({1, 10, m, static_cast<std::uint16_t>(address ^ m)}, b, 2, &n);
    Sleep(1);
    BOOL second = bridge_.VenReq({1, 10, m, static_cast<std::uint16_t>(address ^ m)}, b, 2, &n);
    // The first reply's data is thrown away, but its failure still counts, because the second
    // answer depends on it. Here the caller's variable stays untouched on failure.
    if (!first || !second || n < 2) {
        TraceCommandError("bFX2ReadFPGAV2");
        return FALSE;
    }
    if (value) *value = static_cast<std::uint16_t>((b[0] << 8) | b[1]);
    return TRUE;
}

BOOL BridgeCommands::bFX2WriteSony(std::uint16_t reg, std::uint16_t value)
{
    const std::uint16_t m = Mask();
    // The 0x1000 bit is set before scrambling, so it is masked with the rest of the index;
    // register 0x0012 becomes 0x1012 ^ m.
    return StatusCommand("bFX2WriteSony", 11, value ^ m, static_cast<std::uint16_t>((reg | 0x1000) ^ m));
}

BOOL BridgeCommands::bFX2WriteSonyBitdepth(std::uint16_t, std::uint16_t value)
{
    const std::uint16_t m = Mask();
    // The first parameter is ignored: the index is fixed at 0x0200, and bFX2WriteSonyMode does the
    // same with 0x2000.
    return StatusCommand("bFX2WriteSonyBitdepth", 11, value ^ m, static_cast<std::uint16_t>(0x0200 ^ m));
}

BOOL BridgeCommands::bFX2WriteSonyMode(std::uint16_t, std::uint16_t value)
{
    const std::uint16_t m = Mask();
    return StatusCommand("bFX2WriteSonyMode", 11, value ^ m, static_cast<std::uint16_t>(0x2000 ^ m));
}

BOOL BridgeCommands::bFX3WriteSonyI2C(std::uint16_t reg, std::uint16_t value)
{
    const std::uint16_t m = Mask();
    return StatusCommand("bFX3WriteSonyI2C", 38, value ^ m, reg ^ m);
}

BOOL BridgeCommands::bFX3WriteSonySPI(std::uint16_t reg, std::uint16_t data)
{
    if (!bridge_.IsHandleValid()) {
        TraceCommandError("bFX3WriteSonySPI");
        return FALSE;
    }
    const std::uint16_t m = Mask();
    // The value word holds the register's low byte above the data, and the index holds the
    // register's high byte. Register 0x0234 with data 0x56 gives value 0x3456 and index 0x1002.
    // The data is added, not masked, so it must stay within 0xFF or it carries into the register
    // byte.
    const std::uint16_t v = static_cast<std::uint16_t>((reg << 8) + data);
    const std::uint16_t i = static_cast<std::uint16_t>((reg >> 8) | 0x1000);
    return StatusCommand("bFX3WriteSonySPI", 11, v ^ m, i ^ m);
}

BOOL BridgeCommands::bFX3ReadSonyI2C(std::uint16_t reg, std::uint8_t* value, std::uint8_t* status)
{
    std::uint8_t b[2] = {0, 0};
    std::uint32_t n = 0;
    if (!bridge_.VenReq({1, 39, 0, reg}, b, 2, &n) || n < 2) return FALSE;
    if (b[1] != 8) TraceCommandError("bFX3ReadSonyI2C");
    if (value) *value = b[0];
    if (status) *status = b[1];
    return TRUE;
}

BOOL BridgeCommands::bFX3WritePanasSPI(std::uint16_t reg, std::uint16_t data)
{
    if (!bridge_.IsHandleValid()) return FALSE;
    const std::uint16_t m = Mask();
    auto lock = bridge_.LockCommands();
    // The same data goes out twice, first under the register's low byte with 0x1000, then under
    // its high byte with 0x1100: register 0x0305 uses indexes 0x1005 and 0x1103. If the first
    // write fails, the second is not sent.
    return StatusCommand("bFX3WritePanasSPI", 11, data ^ m, static_cast<std::uint16_t>(((reg & 0xFF) | 0x1000) ^ m)) &&
           StatusCommand("bFX3WritePanasSPI", 11, data ^ m, static_cast<std::uint16_t>(((reg >> 8) | 0x1100) ^ m));
}

BOOL BridgeCommands::bFX3WriteAD9928(std::uint16_t address, std::uint32_t value)
{
    if (!bridge_.IsHandleValid()) return FALSE;
    const std::uint16_t m = Mask();
    auto lock = bridge_.LockCommands();
    // The 32-bit value is split over two requests, high half by 13 and low half by 14, so
    // 0x00123456 goes out as 0x0012 and 0x3456. The lock keeps the halves adjacent, and a failed
    // high half stops the low one.
    return StatusCommand("bFX3WriteAD9928", 13, static_cast<std::uint16_t>((value >> 16) ^ m), address ^ m) &&
           StatusCommand("bFX3WriteAD9928", 14, static_cast<std::uint16_t>((value & 0xFFFF) ^ m), address ^ m);
}

BOOL BridgeCommands::bFX3DMAClear()
{
    if (!bridge_.IsHandleValid()) {
        TraceCommandError("bFX3DMAClear");
        return FALSE;
    }
    return StatusCommand("bFX3DMAClear", 42, 0, 0);
}

BOOL BridgeCommands::bFX2WriteResMode(std::uint16_t, std::uint16_t mode)
{
    return StatusCommand("bFX2WriteResMode", 47, mode, 0);
}

BOOL BridgeCommands::WriteRegister(std::uint32_t reg, std::uint32_t value)
{
    if (modelFlagByte_) return WriteRegisterEx(reg, value);
    return WriteRegister2Word(reg, value);
}

BOOL BridgeCommands::WriteRegisterEx(std::uint32_t reg, std::uint32_t value)
{
    const auto bm = static_cast<std::uint8_t>(Mask() & 0xFF);
    // Packs a 12-bit register and a 28-bit value into 40 bits, lowest bits first; higher bits of
    // either are dropped. Register 0x123 with value 0x456789A becomes 23 A1 89 67 45, the second
    // byte sharing the register's top nibble with the value's lowest.
    std::uint8_t data[5] = {
        static_cast<std::uint8_t>(reg & 0xFF),  static_cast<std::uint8_t>(((reg >> 8) & 0x0F) | ((value & 0x0F) << 4)),
        static_cast<std::uint8_t>(value >> 4),  static_cast<std::uint8_t>(value >> 12),
        static_cast<std::uint8_t>(value >> 20),
    };
    // Only the payload is scrambled, each byte with the mask's low byte; the request's own value
    // and index words stay plain zeros.
    for (auto& b : data) b ^= bm;
    return bridge_.VenReq({0, 8, 0, 0}, data, 5, nullptr);
}

void BridgeCommands::IspSetDebayer(int value)
{
    if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("IspSetDebayer = %d", value);
    // The write's result is dropped, so a caller learns of a failure only through the trace.
    bFX2WriteFPGAV2(0xF600, static_cast<std::uint16_t>(value));
}

void BridgeCommands::IspSetBayer(int value)
{
    if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("IspSetBayer = %d", value);
    bFX2WriteFPGAV2(0xF400, static_cast<std::uint16_t>(value));
}

bool BridgeCommands::WriteSensorDefaultsPart(int first, int end)
{
    // WriteSensorDefaults already holds this lock when it calls down to here, so LockCommands must
    // let one thread take it repeatedly.
    auto lock = bridge_.LockCommands();
    // A failed write is traced by the write itself and the sequence goes on.
    bool all = true;
    for (int i = first; i < end; ++i)
        if (!bFX3WriteSonyI2C(kSensorDefaults[i].reg, kSensorDefaults[i].value)) all = false;
    Sleep(5);
    return all;
}

bool BridgeCommands::WriteSensorDefaultsGroup() { return WriteSensorDefaultsPart(0, 39); }

bool BridgeCommands::WriteSensorDefaultsList() { return WriteSensorDefaultsPart(39, 86); }

bool BridgeCommands::WriteSensorDefaults()
{
    auto lock = bridge_.LockCommands();
    const bool group = WriteSensorDefaultsGroup();
    // The list writer stands first in the condition so that it runs even when the group reported a
    // failure; swapping the operands would skip it.
    return WriteSensorDefaultsList() && group;
}

BOOL BridgeCommands::WriteRegister2Word(std::uint32_t reg, std::uint32_t value)
{
    const std::uint16_t m = Mask();
    const auto v = static_cast<std::uint16_t>((value >> 8) ^ m);
    // The index pairs the register with the value's low byte, and the value word carries the 16
    // bits above: register 0x30 with value 0x123456 sends value 0x1234 and index 0x3056.
    const auto i = static_cast<std::uint16_t>(((((reg & 0xFF) << 8) | (value & 0xFF)) & 0xFFFF) ^ m);
    return bridge_.VenReq({0, 8, v, i}, nullptr, 0, nullptr);
}

// ---- queries ----
BOOL BridgeCommands::bSystemInit(std::uint8_t value)
{
    if (TraceOn(kCmdTraceErrors)) PrintMessage("bSystemInit, %hhu", value);
    return bridge_.VenReq({0, 1, value, 15}, nullptr, 0, nullptr);
}

std::uint8_t BridgeCommands::ReadFirmwareRevision()
{
    std::uint8_t b = 0;
    std::uint32_t n = 0;
    // Zero doubles as the failure answer, so callers cannot tell it from a revision byte of 0.
    if (!bridge_.VenReq({1, 16, 0, 0}, &b, 1, &n) || n < 1) return 0;
    return b;
}

bool BridgeCommands::ReadFlag46()
{
    std::uint8_t b = 0;
    std::uint32_t n = 0;
    // A failed or empty read answers false, the same as a flag that is clear; ST4GuideState
    // follows the same rule.
    return bridge_.VenReq({1, 46, 0, 0}, &b, 1, &n) && n >= 1 && b != 0;
}

float BridgeCommands::ReadTemperature()
{
    std::uint8_t b[2];
    std::uint32_t n = 0;
    // The failure value is 2 to the power 31, far outside the range of -128 to 127.875 that the
    // conversion below can yield.
    if (!bridge_.VenReq({1, 40, 0, 0}, b, 2, &n) || n != 2) return 2147483648.0f;
    // The reading is an 11-bit two's complement number in the top bits, in steps of 0.125. Bytes
    // 0x19 0x00 give 200, hence 25.0; bytes 0xE7 0x00 give 1848, which the sign step turns into
    // -200, hence -25.0.
    int raw = ((b[0] << 8) | b[1]) >> 5;
    if (raw & 0x400) raw -= 0x800;
    return static_cast<float>(raw * 0.125);
}

bool BridgeCommands::ST4GuideState()
{
    std::uint8_t b = 0;
    std::uint32_t n = 0;
    return bridge_.VenReq({1, 129, 0, 0}, &b, 1, &n) && n >= 1 && b != 0;
}

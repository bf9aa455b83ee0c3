/*
 * Answers FPGA version queries, writes sensor registers and checks the blocks of a 2630 frame for
 * several camera variants of the transport. The queries and sensor writes go out as vendor
 * requests, with a lock where several must stay together. The block check works on a GrabState
 * that must first be set up with block count, tail length and flags. Each accepted block advances
 * that state, and a short tail rewrites the plan for the blocks after it.
 */
#include "transport/EzusbSony.h"

#include <cstring>

#include "services/LibraryEntry.h"

// Returns all ones on failure, which no 16-bit revision can equal. The lock keeps the latch writes
// and the read together.
std::uint32_t CEzusbSonyCmos::GetFpgaRevision()
{
    auto lock = LockCommands();
    // Two latch writes first, unless the cooler holds the flag byte.
    if (!Commands().modelFlagByte_) {
        if (!Commands().bFX2WriteFPGAV2(0x7200, 0)) return 0xFFFFFFFFu;
        Sleep(1);
        if (!Commands().bFX2WriteFPGAV2(0x7200, 0)) return 0xFFFFFFFFu;
        Sleep(1);
    }
    std::uint16_t v = 0;
    if (!Commands().bFX2ReadFPGAV2(0x7200, &v)) return 0xFFFFFFFFu;
    return v;
}

// Uses request 12 like bFX2ReadFPGA, but takes the version from the last two bytes. Four bytes of
// 0x99 count as no version.
HRESULT CEzusbSonyCcd::GetFpgaVersion(std::uint16_t* version)
{
    if (!IsHandleValid()) return E_NOTIMPL;
    std::uint8_t b[4] = {};
    std::uint32_t n = 0;
    if (!VenReq({1, 12, 0, 0xFFF0}, b, 4, &n) || n < 4) return E_NOTIMPL;
    if (b[0] == 0x99 && b[1] == 0x99 && b[2] == 0x99 && b[3] == 0x99) return E_NOTIMPL;
    if (version) *version = static_cast<std::uint16_t>((b[2] << 8) | b[3]);
    return S_OK;
}

// Writes the address twice before reading it back; the four bytes form one number, high byte
// first.
std::uint32_t CEzusbSonyCcd::GetFpgaRevision()
{
    if (!IsHandleValid()) return 0xFFFFFFFFu;
    auto lock = LockCommands();
    if (!Commands().bFX3WriteAD9928(0x8000, 0) || !Commands().bFX3WriteAD9928(0x8000, 0)) return 0xFFFFFFFFu;
    std::uint8_t b[4] = {};
    std::uint32_t n = 0;
    if (!VenReq({1, 12, 0, 0x8000}, b, 4, &n) || n < 4) return 0xFFFFFFFFu;
    return (static_cast<std::uint32_t>(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
}

std::uint8_t CEzusbCmos::SensorReadRequest(std::uint16_t, std::uint16_t) { return 10; }
std::uint8_t CEzusbCmos::SensorWriteRequest(std::uint16_t, std::uint16_t) { return 11; }

// The request is chosen from the unmasked register and value; masking comes after.
BOOL CEzusbCmos::bFX2WriteSensor(std::uint16_t reg, std::uint16_t value)
{
    const std::uint16_t m = Commands().Mask();
    return Commands().StatusCommand("bFX2WriteSensor", SensorWriteRequest(reg, value), value ^ m, reg ^ m);
}

BOOL CEzusb2630::bSysFini()
{
    if (TraceOn(PRIVFLAG_ERROR_TRACE | PRIVFLAG_TRACE)) PrintMessage("bSysFini");
    return VenReq({0, 23, 0, 0}, nullptr, 0, nullptr);
}

// Must run before bytesCopied advances, as that is the target offset. memmove is needed because
// source and target can overlap within the frame.
void CEzusb2630::PlaceBlock(GrabState& s, std::uint32_t slot, std::uint32_t bytes)
{
    // Blocks read straight into the frame are in place already, unless a restart moved
    // their place back.
    std::uint8_t* to = s.destination + s.bytesCopied;
    const std::uint8_t* from = SlotBuffer(slot);
    if (bytes && from != to) std::memmove(to, from, bytes);
}

bool CEzusb2630::Grab2630(GrabState& s, std::uint32_t slot, void*)
{
    const std::uint32_t n = s.blocksDone + 1;
    std::uint32_t expected;
    // With flag 4 or 8 the tail is next to last and an empty block ends the frame. A 200000-byte
    // frame in 65536-byte blocks expects three full blocks, 3392, then 0.
    if (s.flags & (4 | 8))
        expected = n == s.blockCount - 1 ? s.lastBlockLength : (n == s.blockCount ? 0 : s.blockSize);
    else
        expected = n == s.blockCount ? s.lastBlockLength : s.blockSize;
    const std::uint32_t returned = s.bytesReturned[slot];
    const bool fits = static_cast<std::size_t>(s.bytesCopied) + returned <= s.capacity;
    if (returned == expected && fits) {
        PlaceBlock(s, slot, returned);
        s.bytesCopied += expected;
        s.blocksDone = n;
        if (TraceOn(PRIVFLAG_TRACE))
            PrintMessage("Grab2630: ok, nReaded = %u, nLength = %u, nBytesReturned = %u", n, expected, returned);
        return true;
    }
    const bool lastOrBefore = (s.flags & 2) ? n == s.blockCount : n == s.blockCount - 1;
    // If 3392 bytes were due as block 4 of 5 and 3376 came, the count becomes 6, block 5 must
    // bring 16 and block 6 none.
    if (fits && lastOrBefore && returned < expected && expected <= returned + 32) {
        // The bridge split the tail: the missing bytes follow as one more block.
        s.blocksDone = n;
        s.flags |= 8;
        if (s.flags & 2) {
            s.blockCount += 2;
            if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("Grab2630: BlockNumsAll + 2 = %u", s.blockCount);
        } else {
            s.blockCount += 1;
            if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("Grab2630: BlockNumsAll + 1 = %u", s.blockCount);
        }
        s.lastBlockLength = expected - returned;
        PlaceBlock(s, slot, returned);
        s.bytesCopied += returned;
        if (TraceOn(PRIVFLAG_TRACE))
            PrintMessage("Grab2630: ok, nReaded = %u, nLength = %u, nBytesReturned = %u, lastBlockBytes = %u", n,
                         expected, returned, s.lastBlockLength);
        return true;
    }
    if (TraceOn(PRIVFLAG_ERROR_TRACE | PRIVFLAG_TRACE))
        PrintMessage("Grab2630: bad, nReaded = %u, nLength = %u, nBytesReturned = %u", n, expected, returned);
    // The state is unchanged here, so the caller can restart the frame.
    return false;
}

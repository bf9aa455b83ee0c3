/*
 * Sends a stored register table to the bridge pair by pair, putting computed values in place of
 * stored ones where a rule applies. Walk does all the sending; the two Load methods pick a table
 * by the bridge's flag byte and hand it over with the fixed rules from CoreRules. The tables
 * pointer has to be set before either Load method can succeed, and speedIndex before any walk
 * whose rules depend on it.
 */
#include "transport/CcdTableWalker.h"

#include "services/LibraryEntry.h"
#include "transport/Ezusb.h"

bool CcdTableWalker::Walk(const CcdRegisterTable& table, const CcdWalkRules& rules, const CcdSubstitution& sub)
{
    auto lock = bridge_.LockCommands();
    const bool fiveByte = rules.form == CcdWriteForm::FiveByte ||
                          (rules.form == CcdWriteForm::ByFlag && bridge_.Commands().modelFlagByte_ != 0);
    auto write = [&](std::uint32_t reg, std::uint32_t value) -> bool {
        return fiveByte ? bridge_.Commands().WriteRegisterEx(reg, value) != FALSE
                        : bridge_.Commands().WriteRegister2Word(reg & 0xFF, value) != FALSE;
    };
    // Read once, so every rule in this walk sees the same level even if speedIndex is changed
    // meanwhile.
    const std::uint32_t speed = speedIndex;
    auto bySpeed = [&](const CcdSpeedRule& r) { return speed == rules.fastLevel ? r.fast : r.slow; };
    // Skipped() reads 0 while a walk is running; the total is published when the walk ends, also
    // when it ends on a failed write.
    skipped_ = 0;
    std::uint32_t skipped = 0;
    if (rules.controlFrame) bridge_.Commands().bFX2WriteFPGA(8, 0);
    for (std::size_t k = 0; k < table.count; ++k) {
        const CcdRegisterPair& pair = table.pairs[k];
        std::uint32_t reg = pair.reg;
        const std::uint32_t value = pair.value;
        if (CcdPairUnknown(pair)) {
            // An open value is no loss where a rule writes the register anyway.
            const std::uint32_t code = reg & 0xFFFF;
            // An open pair can still be sent only if its rule needs nothing from the table, which
            // is why clockStored and useTableValues rule it out. Under the default rules
            // 0x80000030 yields code 48 and is written as the clock entry.
            const bool ruled = code != 0xFFFF &&
                               ((rules.clockCode != 0 && code == rules.clockCode && !rules.clockStored) ||
                                (rules.reg54.on && code == 54) || (rules.reg55.on && code == 55) ||
                                (rules.substitutions && !sub.useTableValues &&
                                 (fiveByte ? (code == 0xFF05 || code == 0xFF63) : (code == 0xFF01 || code == 0xFF62))));
            if (!ruled) {
                ++skipped;
                continue;
            }
            // Drops the marker bit, since the comparisons below expect the bare register code.
            reg = code;
        }
        if (reg == rules.pauseCode) {
            Sleep(value);
            continue;
        }
        bool ok;
        if (rules.clockCode != 0 && reg == rules.clockCode) {
            ok = write(48, rules.clockStored ? value : (speed == rules.fastLevel ? 0 : 1));
        } else if (rules.reg54.on && reg == 54) {
            ok = write(54, bySpeed(rules.reg54));
        } else if (rules.reg55.on && reg == 55) {
            ok = write(55, bySpeed(rules.reg55));
        } else if (rules.substitutions && fiveByte && reg == 0xFF05) {
            ok = write(5, sub.useTableValues ? value : sub.gainCode);
        } else if (rules.substitutions && fiveByte && reg == 0xFF63) {
            // One table entry becomes two writes: with wholePeriods 2 and shutterLines 5, register
            // 99 gets 4098 and register 100 gets 20480. With table values, only register 99 is
            // written.
            ok = sub.useTableValues ? write(99, value)
                                    : (write(99, sub.wholePeriods + 4096) && write(100, sub.shutterLines << 12));
        } else if (rules.substitutions && !fiveByte && reg == 0xFF01) {
            ok = write(1, sub.useTableValues ? value : sub.gainCode);
        } else if (rules.substitutions && !fiveByte && reg == 0xFF62) {
            // The 2-word counterpart uses registers 98 and 99 and adds no 4096. That request
            // carries 24 bits of value, so after the shift only the low 12 bits of shutterLines
            // get through.
            ok = sub.useTableValues ? write(98, value)
                                    : (write(98, sub.wholePeriods) && write(99, sub.shutterLines << 12));
        } else {
            ok = write(reg, value);
        }
        if (!ok) {
            skipped_ = skipped;
            return false;
        }
    }
    skipped_ = skipped;
    if (skipped != 0 && TraceOn(PRIVFLAG_TRACE))
        PrintMessage("WalkRegisterTable: %u unknown pairs not sent", static_cast<unsigned>(skipped));
    if (rules.controlFrame) {
        for (std::uint16_t r = 0; r < 8; ++r) bridge_.Commands().bFX2WriteFPGA(r, rules.controls[r]);
        bridge_.Commands().bFX2WriteFPGA(9, 1);
        Sleep(10);
        bridge_.Commands().bFX2WriteFPGA(9, 0);
        if (rules.writeCtrl12) bridge_.Commands().bFX2WriteFPGA(12, rules.ctrl12);
        bridge_.Commands().bFX2WriteFPGA(8, rules.runMode);
    }
    return true;
}

namespace {
// The core's walks: the pixel-clock entry 48, in the 5-byte form the register-55 rule
// (36 at speed index 1, else 32), and in the full-readout table the substitution codes.
CcdWalkRules CoreRules(bool fiveByte, bool substitutions)
{
    // Fields not set here keep their defaults, so these walks pause on 0xFFFF, treat speed index 1
    // as fast and write no control registers.
    CcdWalkRules r;
    r.form = fiveByte ? CcdWriteForm::FiveByte : CcdWriteForm::TwoWord;
    if (fiveByte) r.reg55 = {true, 36, 32};
    r.substitutions = substitutions;
    return r;
}
} // namespace

bool CcdTableWalker::LoadRegisterTable(bool useTableValues, std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    // False here looks the same to the caller as a failed write.
    if (!tables) return false;
    const bool fiveByte = bridge_.Commands().modelFlagByte_ != 0;
    // One reading of the flag byte selects both the table and the write form, so the two cannot
    // disagree. The arguments a, b and c land in wholePeriods, shutterLines and gainCode, in that
    // order.
    return Walk(fiveByte ? tables->main5 : tables->main2, CoreRules(fiveByte, true),
                CcdSubstitution{useTableValues, a, b, c});
}

bool CcdTableWalker::LoadRegisterTableB()
{
    if (!tables) return false;
    const bool fiveByte = bridge_.Commands().modelFlagByte_ != 0;
    return Walk(fiveByte ? tables->second5 : tables->second2, CoreRules(fiveByte, false));
}

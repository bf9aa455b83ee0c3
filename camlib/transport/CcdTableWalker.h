// The CCD models' timing tables and the walk that writes one to the bridge: the register
// pairs as stored, the entries the model's rules write from the speed index or the exposure,
// the pauses, and the pairs the maker's data leaves open, which are counted and never sent.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

class CEzusb;

// One entry of a CCD register table: register 0xFFFF pauses `value` milliseconds.
struct CcdRegisterPair {
    std::uint32_t reg;
    std::uint32_t value;
};
struct CcdRegisterTable {
    const CcdRegisterPair* pairs = nullptr;
    std::size_t count = 0;
};
// A CCD model's four tables: the main and second table in 5-byte and in 2-word form.
struct CcdRegisterTables {
    CcdRegisterTable main5, main2, second5, second2;
};

// A table position whose pair the maker's data leaves open: bit 31 of the register code,
// the low 16 bits the register number where the table's layout fixes it (0xFFFF where it
// does not). The walker never sends such a pair; it counts it.
constexpr std::uint32_t kCcdUnknownPair = 0x80000000u;
constexpr bool CcdPairUnknown(const CcdRegisterPair& p) { return (p.reg & kCcdUnknownPair) != 0; }

// How a table walk writes each timing register.
enum class CcdWriteForm : std::uint8_t {
    FiveByte, // WriteRegisterEx, the whole 12-bit register code
    TwoWord,  // the 2-word request, the register cut to its low 8 bits
    ByFlag,   // the 5-byte form when the model flag byte is set, else the 2-word form
};

// A register a walk writes from the speed index: `fast` at the fast level, else `slow`.
struct CcdSpeedRule {
    bool on = false;
    std::uint32_t fast = 0, slow = 0;
};

// The rules a table walk applies. The defaults are the plain walk: pause 0xFFFF, register
// 48 as the pixel-clock select (0 at speed index 1, else 1), every other pair as stored.
struct CcdWalkRules {
    CcdWriteForm form = CcdWriteForm::ByFlag;
    std::uint32_t pauseCode = 0xFFFF;
    // The pixel-clock entry: written to register 48 as 0 at `fastLevel`, else 1; with
    // `clockStored` the stored value goes out instead. 0 = the table has none.
    std::uint32_t clockCode = 48;
    std::uint32_t fastLevel = 1;
    bool clockStored = false;
    CcdSpeedRule reg54, reg55;
    // The exposure and gain substitution codes of the full-readout tables of the first
    // revision (0xFF05/0xFF63 in the 5-byte form, 0xFF01/0xFF62 in the 2-word form).
    bool substitutions = false;
    // Control registers around the table: 8 := 0 first; after the table 0-7 := `controls`,
    // the latch (9 := 1, 10 ms, 9 := 0), 12 := `ctrl12` when `writeCtrl12`, 8 := `runMode`.
    // A control write with a bad status is traced and the walk goes on.
    bool controlFrame = false;
    std::uint16_t controls[8] = {};
    bool writeCtrl12 = false;
    std::uint16_t ctrl12 = 0;
    std::uint16_t runMode = 1;
};

// What the substitution codes write in place of the table's values.
struct CcdSubstitution {
    bool useTableValues = true;
    std::uint32_t wholePeriods = 0, shutterLines = 0, gainCode = 0;
};

class CcdTableWalker {
public:
    explicit CcdTableWalker(CEzusb& bridge) : bridge_(bridge) {}
    CcdTableWalker(const CcdTableWalker&) = delete;
    CcdTableWalker& operator=(const CcdTableWalker&) = delete;

    // Walks a timing table under the bridge's command lock with `rules`: pauses, rule-driven
    // entries, the known pairs; unknown pairs are skipped and counted (trace under 0x200).
    // The first failed timing write ends the walk with false; nothing after it is sent.
    bool Walk(const CcdRegisterTable& table, const CcdWalkRules& rules, const CcdSubstitution& sub = {});
    // The core's walks of `tables`: the main table (with the substitution values unless
    // `useTableValues`) and the second one, in the form the bridge's flag byte gives.
    bool LoadRegisterTable(bool useTableValues, std::uint32_t a, std::uint32_t b, std::uint32_t c);
    bool LoadRegisterTableB();
    // Unknown pairs the last walk skipped.
    std::uint32_t Skipped() const { return skipped_; }

    // The model's register tables and the speed index the walks read.
    const CcdRegisterTables* tables = nullptr;
    std::uint32_t speedIndex = 0;

private:
    CEzusb& bridge_;
    std::atomic<std::uint32_t> skipped_{0};
};

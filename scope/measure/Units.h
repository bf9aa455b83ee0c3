// The process-wide unit model: twelve length units, the current length unit, the angle
// unit, decimals, unit suffixes and the unit file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

struct UnitEntry {
    std::int32_t builtIn;
    std::int32_t used;
    double factor; // units per metre; <= 0 is the pixel unit
    char16_t name[64];
    char16_t abbreviation[16];
    char16_t abbreviationKey[16];
};

constexpr int UnitSlotCount = 12;
extern UnitEntry UnitTable[UnitSlotCount];
extern std::int32_t CurrentUnit;
extern std::int32_t AngleUnit;
extern std::int32_t Decimals;
extern std::int32_t ShowUnits;
// Four formats per decimals value 0..6: one value, a point, two values, a list item.
extern const wchar_t* const ValueFormats[7 * 4];

constexpr double MeasureEpsilon = 2.220446049250313e-16;
constexpr double LineEpsilon = 1.1920928955078125e-07;

// The maker and product names the registry key and the data folder are named after;
// the shell assigns them at start-up.
extern std::wstring CompanyName;
extern std::wstring ApplicationName;

// Format k (0..3) of the current decimals.
const wchar_t* ValueFormat(int k);
// Number of used unit slots (the used prefix).
int UsedUnitCount();
double AngleUnitFactor(int angleUnit);

void AppendLengthUnitSuffix(std::wstring& text, bool calibrated);
void AppendAreaUnitSuffix(std::wstring& text, bool calibrated);
void AppendAngleUnitSymbol(std::wstring& text);
void SetCurrentUnit(int index);

// Path of a per-user data file: $XDG_DATA_HOME (default ~/.local/share)/Company/App/
// <program name><extension>; with a null extension the folder itself.
bool GetAppDataFilePath(std::filesystem::path& out, const wchar_t* extension);
void LoadUnitFile();
void SaveUnitFile();

// Byte form of the unit file, used by the two functions above.
constexpr std::size_t UnitFileSize = 2682;
bool ReadUnitFileBytes(const std::uint8_t* data, std::size_t size);
void WriteUnitFileBytes(std::uint8_t* data); // UnitFileSize bytes

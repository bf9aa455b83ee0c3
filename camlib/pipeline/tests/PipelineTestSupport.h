// Contexts and registry values for the pipeline tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "pipeline/PipelineContext.h"
#include "win/Registry.h"

namespace pltest {

// The defaults describe a small colour camera with 8-bit samples and no registry path, so a test
// sets only what it is about and saves nothing unless it names a key. The pointers are borrowed:
// what they refer to must outlive the call to MakeContext.
struct ContextSpec {
    int width = 64, height = 48;
    bool colour = true;
    bool wbMode = true; // temperature/tint
    bool wide = false;
    std::uint8_t pixelFormat = 0;
    std::uint8_t formats[12] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::uint32_t outputMode = 0;
    std::uint32_t order = 1;
    std::uint8_t onCameraIsp = 0, onCameraBlackBalance = 0, tailAbb = 0, topDown = 0;
    std::uint8_t perResolutionExposure = 0, antiFlicker = 0, conversionGainCapable = 0, defaultConversionGain = 0;
    std::uint32_t resolutionIndex = 0;
    const char* registryPath = nullptr;
    const PLSettings* image = nullptr;
};

// PL_Fini also saves the settings when the context has a registry path, so the end of a
// ContextPtr's scope can write to the registry. A test that wants the stored values left alone
// clears registryPath first.
struct ContextDeleter {
    void operator()(PLContext* c) const { PL_Fini(c); }
};
using ContextPtr = std::unique_ptr<PLContext, ContextDeleter>;

// The result is empty when the chosen init function refuses the parameters.
inline ContextPtr MakeContext(const ContextSpec& s)
{
    // Static, so the pointers handed over below stay valid after this function returns.
    static const std::uint16_t gains[3] = {100, 1000, 200};
    static const std::uint32_t exposures[3] = {100, 1000000, 20000};
    PLInitParams p;
    p.pixelFormat = s.pixelFormat;
    p.resolutionIndex = s.resolutionIndex;
    // Processed and frame size are equal, so windows in tests can be worked out from the width and
    // height alone.
    p.frameWidth = p.processedWidth = s.width;
    p.frameHeight = p.processedHeight = s.height;
    p.maxWidth = static_cast<std::uint32_t>(s.width);
    p.maxHeight = static_cast<std::uint32_t>(s.height);
    p.perResolutionExposure = s.perResolutionExposure;
    p.wbMode = s.wbMode ? 1 : 0;
    p.colour = s.colour ? 1 : 0;
    p.antiFlicker = s.antiFlicker;
    p.onCameraIsp = s.onCameraIsp;
    p.onCameraBlackBalance = s.onCameraBlackBalance;
    p.tailCarriesAbbSums = s.tailAbb;
    p.topDown = s.topDown;
    p.conversionGainCapable = s.conversionGainCapable;
    p.defaultConversionGain = s.defaultConversionGain;
    p.outputMode = s.outputMode;
    p.bayerOrder = s.order;
    p.registryPath = s.registryPath;
    p.gainRange = gains;
    p.exposureRange = exposures;
    p.settingsImage = s.image;
    p.pixelFormatTable = s.formats;
    return ContextPtr(s.wide ? PL_Init16(&p) : PL_Init(&p));
}

// The key is created if it is not there yet. ASSERT_EQ needs a function returning void, and its
// failure leaves only this helper, not the calling test.
inline void PutDword(const char* path, const char* name, std::uint32_t v)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                             &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    RegCloseKey(key);
}

inline void PutString(const char* path, const char* name, const char* text)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                             &key, nullptr),
              ERROR_SUCCESS);
    // The size of a REG_SZ value includes the closing zero, so "150" is stored as 4 bytes.
    RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                  static_cast<DWORD>(std::char_traits<char>::length(text) + 1));
    RegCloseKey(key);
}

// The stored value as a signed 32-bit number; nullopt-like -99999 when missing.
inline std::int64_t GetDword(const char* path, const char* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return -99999;
    // On entry size is the room in v, so a longer value makes the query fail instead of
    // overrunning it.
    DWORD type = 0, size = 4;
    std::uint32_t v = 0;
    const LONG rc = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
    RegCloseKey(key);
    // Text short enough to fit would pass the query, so the type is checked as well.
    if (rc != ERROR_SUCCESS || type != REG_DWORD) return -99999;
    // The cast restores the sign: a stored 4294967169 comes back as -127.
    return static_cast<std::int32_t>(v);
}

// The name alone tells keys apart, so each use needs its own or it will find the values of
// another.
inline std::string UniqueKey(const char* name) { return std::string("Software\\Brennomar\\capi\\pltest\\") + name; }

} // namespace pltest

/*
 * Maps camera capabilities, attach flags, model flags and configured names to the small integers
 * that stand for device and format types. DeviceTypeOfName uses the same numbering as the three
 * device functions, so a new type has to be added in both places.
 */
#include <cwchar>

#include "camerapane/CameraPaneState.h"
#include "zarvix_flags.h"

// The UVC flag outranks the white-balance flags. Of those, checkbox and gains together give 7,
// checkbox alone 3, gains alone 6, and neither 2.
int NetworkDeviceType(std::uint32_t caps)
{
    if (caps & QUENNET_CAP_UVC) return 4;
    if (caps & QUENNET_CAP_WB_CHECKBOX) return (caps & QUENNET_CAP_WB_RGB_GAINS) ? 7 : 3;
    if (caps & QUENNET_CAP_WB_RGB_GAINS) return 6;
    return 2;
}

int CaptureDeviceType(std::uint32_t attachFlags, bool whiteBalanceSettable)
{
    if (attachFlags & AttachFbs) return 5;
    if (attachFlags & AttachNxp) return 10;
    return whiteBalanceSettable ? 1 : 9;
}

int NativeDeviceType(ModelFlags flags) { return (flags & (FLAG_TRIGGER1 | FLAG_TRIGGER2)) ? 8 : 0; }

std::uint8_t NativeFormatType(ModelFlags flags)
{
    if (flags & FLAG_CMY12) return 1;
    // The formats a camera may offer besides its default; bit 29 is not one of them here.
    constexpr ModelFlags formats = FLAG_RAW10 | FLAG_RAW12 | FLAG_RAW14 | FLAG_RAW16 | FLAG_YUV411 | FLAG_VUYY |
                                   FLAG_RGB888 | FLAG_RAW8 | FLAG_CMY8 | FLAG_CMY12 | FLAG_UYVY;
    // One offered format or none gives 0, two give 1, and three or more give 2.
    const int count = __builtin_popcountll(flags & formats);
    return count <= 1 ? 0 : count == 2 ? 1 : 2;
}

// The match is exact and case-sensitive; null and unknown names give 0, like a native camera
// without trigger flags.
int DeviceTypeOfName(const wchar_t* name)
{
    if (!name) return 0;
    static const struct {
        const wchar_t* name;
        int type;
    } names[] = {{L"uvc", 1},    {L"uvcwithoutwb", 9}, {L"fbs", 5},
                 {L"nxp", 10},   {L"quennet", 2},      {L"quennetcheck", 3},
                 {L"netuvc", 4}, {L"quennetgain", 6},  {L"quennetcheckgain", 7},
                 {L"trigger", 8}};
    for (const auto& n : names)
        if (std::wcscmp(n.name, name) == 0) return n.type;
    return 0;
}

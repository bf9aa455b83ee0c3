// The record the camera pane shares with its groups, and the values that describe the
// attached device.
#pragma once

#include <cstdint>

#include "quennet/Quennet.h"
#include "zarvix.h"

struct StrovidSession;

// Attach flags of a capture device.
constexpr std::uint32_t AttachFbs = 1;
constexpr std::uint32_t AttachNxp = 2;
constexpr std::uint32_t AttachNxpLevel2 = 4;

struct CameraPaneState {
    int DeviceType = 0;
    int PrevDeviceType = 0;
    int CoolIndex = -1;
    int FocusIndex = -1;
    int WbIndex = -1, WbCollapsed = 1;
    int ExposureIndex = -1, ExposureCollapsed = 1;
    int HistogramIndex = -1, HistogramCollapsed = 1;
    int RoiIndex = -1, RoiCollapsed = 1;
    int AbbRgbIndex = -1, AbbRgbCollapsed = 1;
    int AbbMonoIndex = -1, AbbMonoCollapsed = 1;
    NetCameraInfo NetInfo{};
    ModelRecord Model{};
    int SessionKind = 0;
    int ColorMode = 1;
    int PrevColorMode = 1;
    StrovidSession* Session = nullptr;
    void* Camera = nullptr;
    std::uint32_t CameraState = 0;
    std::uint32_t AttachFlags = 0;
    std::uint8_t FormatType = 1;
    std::uint8_t PrevFormatType = 1;
    int IsCool = 1, PrevIsCool = 1;
    int SupportBps = 0, PrevSupportBps = 0;
    int SupportAF = 0, PrevSupportAF = 0;
    int SupportCG = 0, PrevSupportCG = 0;
};
static_assert(sizeof(ModelRecord) == 176 && sizeof(NetCameraInfo) == 1160);

// The nine places of the record every group reads at each use.
struct CameraPanePointers {
    int* sessionKind;
    StrovidSession** session;
    void** camera;
    std::uint32_t* cameraState;
    int* colorMode;
    NetCameraInfo* netInfo;
    ModelRecord* model;
    std::uint32_t* attachFlags;
    std::uint8_t* formatType;
};

inline CameraPanePointers PointersInto(CameraPaneState& s)
{
    return {&s.SessionKind, &s.Session, &s.Camera,      &s.CameraState, &s.ColorMode,
            &s.NetInfo,     &s.Model,   &s.AttachFlags, &s.FormatType};
}

// The network-camera library's calls the panes use; start-up found them by name (null when
// the library is missing).
struct NetCameraCalls {
    decltype(&Quennet_get_Inst) getInst = nullptr;
    decltype(&Quennet_get_Para) getPara = nullptr;
    decltype(&Quennet_put_Para) putPara = nullptr;
    decltype(&Quennet_get_Size) getSize = nullptr;
    decltype(&Quennet_get_CapSize) getCapSize = nullptr;
    decltype(&Quennet_get_Negative) getNegative = nullptr;
    decltype(&Quennet_put_Negative) putNegative = nullptr;
    // Colour/grey and the mirror flags (format and flip groups).
    decltype(&Quennet_get_Chrome) getChrome = nullptr;
    decltype(&Quennet_put_Chrome) putChrome = nullptr;
    decltype(&Quennet_get_HFlip) getHFlip = nullptr;
    decltype(&Quennet_put_HFlip) putHFlip = nullptr;
    decltype(&Quennet_get_VFlip) getVFlip = nullptr;
    decltype(&Quennet_put_VFlip) putVFlip = nullptr;
};

// The side-bar variant of a device (0..10) and the format group of a camera model.
int NetworkDeviceType(std::uint32_t capabilityFlags);
int CaptureDeviceType(std::uint32_t attachFlags, bool whiteBalanceSettable);
int NativeDeviceType(ModelFlags flags);
std::uint8_t NativeFormatType(ModelFlags flags);
// The installation's device-type name's variant (0 for an unknown name).
int DeviceTypeOfName(const wchar_t* name);

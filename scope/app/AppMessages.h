// Private window messages of the shell (their numbers, in the WM_USER range).
#pragma once

#include "win/WinTypes.h"

constexpr UINT WMU_CAPTURE_STATE = 1126;
constexpr UINT WMU_CORRECTION_PROGRESS = 1127;
constexpr UINT WMU_CAMERA_EVENT = 1128;
constexpr UINT WMU_LIVE_LAYOUT = 1131;
constexpr UINT WMU_OPEN_IMAGE_DIB = 1141;
constexpr UINT WMU_DEVICES_CHANGED = 1164;
constexpr UINT WMU_LAYER_EVENT = 1230;
constexpr UINT WMU_REFRESH_DEVICE_LIST = 1426;
constexpr UINT WMU_SHOW_PANE = 1927;
constexpr UINT WMU_PROGRESS = 1929;
constexpr UINT WMU_NEW_FRAME = 2124;

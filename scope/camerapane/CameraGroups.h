// Every group of the camera side bar, for the pane that builds each variant's set.
#pragma once

#include "camerapane/CameraAfDlg.h"
#include "camerapane/CameraBaseDlg.h"
#include "camerapane/CameraCoolDlg.h"
#include "camerapane/CameraCorrectionDlg.h"
#include "camerapane/CameraDeviceValueGroups.h"
#include "camerapane/CameraExposureDeviceDlg.h"
#include "camerapane/CameraHistogramDlg.h"
#include "camerapane/CameraLiveStackDlg.h"
#include "camerapane/CameraMiscGroups.h"
#include "camerapane/CameraPgtDlg.h"
#include "camerapane/CameraPreviewDlg.h"
#include "camerapane/CameraTriggerDlg.h"
#include "camerapane/CameraValueGroups.h"
#include "camerapane/CameraWhiteBalanceDlg.h"
// format, settings, region-of-interest, flip and rotate groups
#include "camerapane/CameraFlipRotateDlg.h"
#include "camerapane/CameraFormatGroups.h"
#include "camerapane/CameraRoiDlg.h"
#include "camerapane/CameraSettingsGroups.h"

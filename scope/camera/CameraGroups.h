// Every group of the camera side bar, for the pane that builds each variant's set.
#pragma once

#include "camera/CameraAfDlg.h"
#include "camera/CameraBaseDlg.h"
#include "camera/CameraCoolDlg.h"
#include "camera/CameraCorrectionDlg.h"
#include "camera/CameraDeviceValueGroups.h"
#include "camera/CameraExposureDeviceDlg.h"
#include "camera/CameraHistogramDlg.h"
#include "camera/CameraLiveStackDlg.h"
#include "camera/CameraMiscGroups.h"
#include "camera/CameraPgtDlg.h"
#include "camera/CameraPreviewDlg.h"
#include "camera/CameraTriggerDlg.h"
#include "camera/CameraValueGroups.h"
#include "camera/CameraWhiteBalanceDlg.h"
// format, settings, region-of-interest, flip and rotate groups
#include "camera/CameraFlipRotateDlg.h"
#include "camera/CameraFormatGroups.h"
#include "camera/CameraRoiDlg.h"
#include "camera/CameraSettingsGroups.h"

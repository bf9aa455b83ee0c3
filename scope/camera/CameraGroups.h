// The feature groups whose controls the trigger, settings, parameter-set and live-stack work
// (and the value groups not built yet) gives them: each a group of fixed height for now, so
// that every variant's set is complete.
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

#define CAMERA_FIXED_GROUP(Name, height)                                                                               \
    class Name : public CCameraFixedGroup {                                                                            \
    public:                                                                                                            \
        explicit Name(const CameraPanePointers& p) : CCameraFixedGroup(p, height) {}                                   \
    };

CAMERA_FIXED_GROUP(CCameraRoiDlg, 120)
CAMERA_FIXED_GROUP(CCameraCGDlg, 40)
CAMERA_FIXED_GROUP(CCameraBlackLevelDlg, 40)
CAMERA_FIXED_GROUP(CCameraModeFbsDlg, 40)
CAMERA_FIXED_GROUP(CCameraFormatDlg, 40)
CAMERA_FIXED_GROUP(CCameraSpeedDlg, 40)
CAMERA_FIXED_GROUP(CCameraBpsDlg, 60)
CAMERA_FIXED_GROUP(CCameraModeDlg, 40)
CAMERA_FIXED_GROUP(CCameraFlipDlg, 40)
CAMERA_FIXED_GROUP(CCameraRotateDlg, 40)
CAMERA_FIXED_GROUP(CCameraSampleDlg, 40)
CAMERA_FIXED_GROUP(CCameraBitDepthDlg, 40)
CAMERA_FIXED_GROUP(CCameraPixelFormatDlg, 40)
CAMERA_FIXED_GROUP(CCameraBinningDlg, 40)
CAMERA_FIXED_GROUP(CCameraUsmDlg, 40)

#undef CAMERA_FIXED_GROUP

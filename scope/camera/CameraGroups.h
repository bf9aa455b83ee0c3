// The feature groups whose controls the trigger, settings, parameter-set and live-stack work
// (and the value groups not built yet) gives them: each a group of fixed height for now, so
// that every variant's set is complete.
#pragma once

#include "camera/CameraBaseDlg.h"
#include "camera/CameraCoolDlg.h"
#include "camera/CameraCorrectionDlg.h"
#include "camera/CameraHistogramDlg.h"
#include "camera/CameraPgtDlg.h"
#include "camera/CameraTriggerDlg.h"
#include "camera/CameraValueGroups.h"

#define CAMERA_FIXED_GROUP(Name, height)                                                                               \
    class Name : public CCameraFixedGroup {                                                                            \
    public:                                                                                                            \
        explicit Name(const CameraPanePointers& p) : CCameraFixedGroup(p, height) {}                                   \
    };

CAMERA_FIXED_GROUP(CCameraPreviewDlg, 96)
CAMERA_FIXED_GROUP(CCameraRoiDlg, 120)
CAMERA_FIXED_GROUP(CCameraWBNtvRgbgainDlg, 130)
CAMERA_FIXED_GROUP(CCameraWBNtvTemptintDlg, 110)
CAMERA_FIXED_GROUP(CCameraMiscAstroDlg, 60)
CAMERA_FIXED_GROUP(CCameraMiscMicroDlg, 80)
CAMERA_FIXED_GROUP(CCameraCGDlg, 40)
CAMERA_FIXED_GROUP(CCameraLiveStackDlg, 160)
CAMERA_FIXED_GROUP(CCameraBlackLevelDlg, 40)
CAMERA_FIXED_GROUP(CCameraExposureUvcDlg, 130)
CAMERA_FIXED_GROUP(CCameraExposureFbsNxpDlg, 150)
CAMERA_FIXED_GROUP(CCameraWBUvcDlg, 70)
CAMERA_FIXED_GROUP(CCameraWBFbsNxpDlg, 110)
CAMERA_FIXED_GROUP(CCameraNetOnePushWBDlg, 110)
CAMERA_FIXED_GROUP(CCameraLsUvcDlg, 40)
CAMERA_FIXED_GROUP(CCameraMiscFbsDlg, 80)
CAMERA_FIXED_GROUP(CCameraMiscUvcNetDlg, 80)
CAMERA_FIXED_GROUP(CCameraNetCheckWBDlg, 90)
CAMERA_FIXED_GROUP(CCameraNetOnePushGainWBDlg, 130)
CAMERA_FIXED_GROUP(CCameraNetCheckGainWBDlg, 120)
CAMERA_FIXED_GROUP(CCameraHSBUvcDlg, 200)
CAMERA_FIXED_GROUP(CCameraHSBFbsDlg, 140)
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
CAMERA_FIXED_GROUP(CCameraAfDlg, 90)

#undef CAMERA_FIXED_GROUP

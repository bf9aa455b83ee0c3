// The feature groups whose controls the trigger, settings, parameter-set and live-stack work
// (and the value groups not built yet) gives them: each a group of fixed height for now, so
// that every variant's set is complete.
#pragma once

#include "camera/CameraBaseDlg.h"
#include "camera/CameraCoolDlg.h"
#include "camera/CameraCorrectionDlg.h"
#include "camera/CameraDeviceValueGroups.h"
#include "camera/CameraExposureDeviceDlg.h"
#include "camera/CameraHistogramDlg.h"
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

#define CAMERA_FIXED_GROUP(Name, height)                                                                               \
    class Name : public CCameraFixedGroup {                                                                            \
    public:                                                                                                            \
        explicit Name(const CameraPanePointers& p) : CCameraFixedGroup(p, height) {}                                   \
    };

CAMERA_FIXED_GROUP(CCameraLiveStackDlg, 160)
CAMERA_FIXED_GROUP(CCameraAfDlg, 90)

#undef CAMERA_FIXED_GROUP

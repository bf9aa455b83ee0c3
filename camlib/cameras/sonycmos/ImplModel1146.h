// The camera object of the reference model: ZarvixImpl over CModel1146 in one allocation.
#pragma once

#include "sonycmos/Model1146.h"
#include "camera/ZarvixImpl.h"

class ImplModel1146 final : public ZarvixImpl<CModel1146, eSizeModel1146>, public CModel1146 {
public:
    using Camera = ZarvixImpl<CModel1146, eSizeModel1146>;

    ImplModel1146(const char* id, const char* registryPath, bool openFlagA, bool openFlagB, const ModelRecord* record);

    // Camera-interface slots of the model.
    HRESULT get_ExpTimeRange(unsigned* minimum, unsigned* maximum, unsigned* defaultValue) override
    {
        return CModel1146::get_ExpTimeRange(minimum, maximum, defaultValue);
    }
    HRESULT get_ExpoAGainRange(std::uint16_t* minimum, std::uint16_t* maximum, std::uint16_t* defaultValue) override
    {
        return CModel1146::get_ExpoAGainRange(minimum, maximum, defaultValue);
    }
    HRESULT get_PixelSize(unsigned index, float* x, float* y) override
    {
        return CModel1146::get_PixelSize(index, x, y);
    }
    void get_DefaultColorMatrix(double matrix[9]) override { CModel1146::get_DefaultColorMatrix(matrix); }
    void get_DefaultWBGain(std::int32_t gains[3]) override { CModel1146::get_DefaultWBGain(gains); }
    bool ApplyResolution(unsigned index) override { return CModel1146::ApplyResolution(index); }
    void StopSensor() override { CModel1146::StopSensor(); }
    // Around a still at the other resolution: the sensor mode and window of `index`.
    void PrepareResolution(unsigned index, int entering) override;
    void* DeletingDestructor(unsigned flags) override;

    // The transport and the helper each have an operation of these names too; the camera
    // object's are the ones a caller of the handle reaches.
    using Camera::CopyRawFrame;
    using Camera::IoControl;
    using Camera::put_Roi;
    using Camera::Trigger;
};

// The model's factory: a camera object or null; nothing is thrown out of it.
IZarvix* ImplModel1146Factory(const char* id, const char* registryPath, bool openFlagA, bool openFlagB,
                              const ModelRecord* record);

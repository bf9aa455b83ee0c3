// The camera object of the reference model (rows 0x1146 and 0x1147): the family's camera
// object, plus the sensor mode it programs around a still at the other resolution.
#pragma once

#include "sonycmos/Model1146.h"
#include "sonycmos/SonyCmosImpl.h"

class ImplModel1146 final : public SonyCmosImpl<CModel1146, eSizeModel1146> {
public:
    ImplModel1146(const char* id, const char* registryPath, bool openFlagA, bool openFlagB, const ModelRecord* record)
        : SonyCmosImpl(CModel1146::Constants1146(), 0x1146, id, registryPath, openFlagA, openFlagB, record)
    {
    }
    void PrepareResolution(unsigned index, int entering) override;
};

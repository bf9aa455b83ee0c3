/*
 * Gives the 5440 x 3648 cameras their constants and adds the fan word 0x0C00 to the start and stop
 * sequences of their base classes. A start or resolution change writes the current fan speed last;
 * a stop writes 0 first, then ends the run and closes. Model 1112 only needs a changed copy of
 * another model's constants.
 */
#include "sonycmos/Model11A0.h"

using namespace sonycmos;

namespace {

const ModelResolutionEntry kRes11A0[4] = {
    {5440, 3648, 1, 1}, {4080, 2160, 1, 1}, {2736, 1824, 2, 1}, {1824, 1216, 3, 1}};
const ModelResolutionEntry kRes11EC[4] = {
    {5440, 3648, 1, 1}, {4096, 2160, 1, 1}, {2736, 1824, 2, 1}, {1824, 1216, 3, 1}};

ModelConstants Constants5440(const char* name, const ModelResolutionEntry* res, std::uint32_t bayer,
                             std::uint64_t flags, std::uint16_t speed, std::uint16_t identity)
{
    ModelConstants k;
    k.name = name;
    k.resolutions = res;
    k.resolutionCount = 4;
    // Holds a full frame at two bytes a pixel: 5440 x 3648 x 2 = 39690240, with 11904 bytes to
    // spare.
    k.frameBufferSize = 39702144;
    k.maxWidth = 5440;
    k.maxHeight = 3648;
    k.bayer = bayer;
    k.storedFlags = flags;
    k.resolutionRows = 4;
    k.maxSpeed = speed;
    // The default is the highest speed the model allows, so one argument sets both.
    k.defaultSpeed = speed;
    k.maxFan = 2;
    k.exposureMin = 264;
    k.exposureMax = 1000000000;
    k.exposureDefault = 10000;
    k.pixelSize = 2.4f;
    k.fpgaId = identity;
    return k;
}

} // namespace

// ---- 0x11A0, 0x11A2 ----

const ModelConstants& CModel11A0::Constants11A0()
{
    static const ModelConstants c = Constants5440("11A0", kRes11A0, 4, 0x81492659ull, 2, 6202);
    return c;
}

const ModelConstants& CModel11A2::Constants11A2()
{
    static const ModelConstants c = Constants5440("11A2", kRes11A0, 1, 0x81492649ull, 2, 6202);
    return c;
}

CModel11A0::CModel11A0(const ModelConstants& constants, const ModelRecord* record, const char* deviceId,
                       const char* helperKey, bool openFlagA, bool openFlagB)
    : CModelFpgaPortI(constants, record, deviceId, helperKey, openFlagA, openFlagB)
{
    ApplyHelperDefaults();
}

void CModel11A0::StartStreamI()
{
    Hold hold(*this);
    // In trigger mode the base's start is left out, but the fan word below is still written.
    if (!triggerMode_) CModelFpgaPortI::StartStreamI();
    F(0x0C00, fanSpeed);
}

void CModel11A0::StopSensor()
{
    {
        Hold hold(*this);
        F(0x0C00, 0);
    }
    StopRunTwiceClose();
}

// ---- 0x11EC, 0x11E6 ----

const ModelConstants& CModel11EC::Constants11EC()
{
    static const ModelConstants c = Constants5440("11EC", kRes11EC, 4, 0x83492659ull, 3, 6204);
    return c;
}

const ModelConstants& CModel11E6::Constants11E6()
{
    static const ModelConstants c = Constants5440("11E6", kRes11EC, 1, 0x83492649ull, 3, 6204);
    return c;
}

bool CModel11EC::ApplyResolution(unsigned index)
{
    Hold hold(*this);
    CModel11D2::ApplyResolution(index);
    // Comes after the base's bring-up, within the same hold.
    F(0x0C00, fanSpeed);
    return true;
}

void CModel11EC::StopSensor()
{
    {
        Hold hold(*this);
        F(0x0C00, 0);
        Trigger(0);
    }
    Close();
}

// ---- 0x1112 ----

const ModelConstants& CModel1112::Constants1112()
{
    static const ModelConstants c = [] {
        // Starts from a copy, so a change to 114E's constants reaches this model too, except for
        // name and bayer.
        ModelConstants k = CModel114E::Constants114E();
        k.name = "1112";
        k.bayer = 1;
        return k;
    }();
    return c;
}

CModel1112::CModel1112(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModel114E(Constants1112(), record, deviceId, helperKey, openFlagA, openFlagB)
{
}

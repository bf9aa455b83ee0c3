/*
 * Builds four cameras on one shared body by pairing two records: constants made by
 * FourModeConstants, and a FourModeVariant holding the settings in which the model departs from
 * the defaults. Each public constructor picks its pair and hands it through a protected
 * constructor up to CModelI2cA. 0x121E passes through 0x11C6's class and 0x121C through 0x11FF's,
 * so they take over that class's behaviour but bring their own records.
 */
#include "sonycmos/Model11C6.h"

using namespace sonycmos;

namespace {

constexpr std::uint64_t kFlagsFanOnly = 0x87694649ull;
// Not the fan-only word with bits added: against it 0x20080 is set and 0x200 is cleared, so OR
// alone cannot turn either word into the other.
constexpr std::uint64_t kFlagsCooled = 0x876B44C9ull;

// 0x11C6 starts without the bridge reset; 0x121E resets it and settles longer on the rows
// with the fast link.
constexpr FourModeVariant kVariant11C6{.resetBridge = false};
// sensor4128 goes with the `true` that Constants121E passes to FourModeConstants; change the two
// together.
constexpr FourModeVariant kVariant121E{.sensor4128 = true, .fastLinkSettleMs = 400};
constexpr FourModeVariant kVariant11FF{.lineLength = LineLengthI2cCooled, .queryParam = QueryParamI2cCooled};
constexpr FourModeVariant kVariant121C{
    .sensor4128 = true, .lineLength = LineLengthI2cCooled, .queryParam = QueryParamI2cCooled};

} // namespace

const ModelConstants& CModel11C6::Constants11C6()
{
    // Built at the first call and kept until the program ends, so the reference stays valid for
    // every camera. As a static member it can be called in the constructor's initializer list,
    // before the base exists.
    static const ModelConstants c = FourModeConstants("11C6", false, kFlagsFanOnly);
    return c;
}
const ModelConstants& CModel121E::Constants121E()
{
    static const ModelConstants c = FourModeConstants("121E", true, kFlagsFanOnly);
    return c;
}
const ModelConstants& CModel11FF::Constants11FF()
{
    static const ModelConstants c = FourModeConstants("11FF", false, kFlagsCooled);
    return c;
}
const ModelConstants& CModel121C::Constants121C()
{
    static const ModelConstants c = FourModeConstants("121C", true, kFlagsCooled);
    return c;
}

CModel11C6::CModel11C6(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModel11C6(Constants11C6(), kVariant11C6, record, deviceId, helperKey, openFlagA, openFlagB)
{
}
CModel11C6::CModel11C6(const ModelConstants& constants, const FourModeVariant& variant, const ModelRecord* record,
                       const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
    : CModelI2cA(constants, variant, record, deviceId, helperKey, openFlagA, openFlagB)
{
}
CModel121E::CModel121E(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModel11C6(Constants121E(), kVariant121E, record, deviceId, helperKey, openFlagA, openFlagB)
{
}

CModel11FF::CModel11FF(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModel11FF(Constants11FF(), kVariant11FF, record, deviceId, helperKey, openFlagA, openFlagB)
{
}
CModel11FF::CModel11FF(const ModelConstants& constants, const FourModeVariant& variant, const ModelRecord* record,
                       const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
    : CModelI2cA(constants, variant, record, deviceId, helperKey, openFlagA, openFlagB)
{
}
CModel121C::CModel121C(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModel11FF(Constants121C(), kVariant121C, record, deviceId, helperKey, openFlagA, openFlagB)
{
}

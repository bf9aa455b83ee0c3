/*
 * Supplies the constants of four row-column cameras as variations on 0x1186's record, and gives
 * MA312 its software trigger and its way of entering a trigger mode.
 */
#include "cmos/ModelA310.h"

using namespace cmos;

namespace {
// 0x1186's constants with a camera's colour data, query answers and flags; all start at
// index 1.
ModelConstants RowCol3M(const ColourData& colour, QueryAnswers query, std::uint64_t flags)
{
    // A copy, so the changes below leave 0x1186's own record alone.
    ModelConstants c = CModel1186::Constants1186();
    c.initialIndex = 1;
    c.colour = &colour;
    c.query = query;
    c.storedFlags = flags;
    return c;
}
} // namespace

const ModelConstants& CModelA310::ConstantsA310()
{
    static const ModelConstants k = RowCol3M(colour::kRowColumn, query::k13_33_45, 0x80000009);
    return k;
}
const ModelConstants& CModelA312::ConstantsA312()
{
    static const ModelConstants k = RowCol3M(colour::kRowColumn, query::k13_33_45, 0x80380009);
    return k;
}
const ModelConstants& CModelF310::ConstantsF310()
{
    static const ModelConstants k = RowCol3M(colour::k3Mp, query::k13_33_45, 0x81000009);
    return k;
}
const ModelConstants& CModel6310::Constants6310()
{
    static const ModelConstants k = RowCol3M(colour::k3Mp, query::k11_30_43, 0x80000009);
    return k;
}

// The pulse is register 7 at 0 for 1 ms and then 2; register 11 is written after it.
HRESULT CModelA312::Trigger(std::uint16_t count)
{
    Hold hold(*this);
    if (get_TriggerMode() == 2) return S_FALSE;
    if (count != 0) {
        W(7, 0);
        Wait(1);
        W(7, 2);
        W(11, 1);
    }
    return S_OK;
}

// The sensor is initialised again for the new mode, so the window has to be sent afterwards.
void CModelA312::ApplyTriggerMode()
{
    Hold hold(*this);
    InitSensor3M();
    UpdateRoiNow();
}

void CModelA312::OnRoiChanged()
{
    if (get_TriggerMode() != 0) Commands().bFX3DMAClear();
}

/*
 * Serves a device's video processing and camera properties by number, on top of two generations of
 * property interface. Each call first looks for an operation on the newer interface and otherwise
 * turns to the older one, answering E_NOINTERFACE when that one is not held. The constructors
 * obtain the interfaces and the destructors release them, so an object is meant to live for one
 * use. Numbers and flags reach the older interface unchanged, which is why both sides must share
 * one numbering.
 */
#include "camerapane/DeviceInterface.h"

namespace {

// The newer video processing interface's three operations for a property number; null
// members for a number it has none for.
struct ProcAmpOperations {
    // Null is the mark of a missing operation: the methods below test the member before calling
    // through it.
    HRESULT (IVideoProcAmp::*range)(LONG*, LONG*, LONG*, LONG*, LONG*) = nullptr;
    HRESULT (IVideoProcAmp::*put)(LONG, LONG) = nullptr;
    HRESULT (IVideoProcAmp::*get)(LONG*, LONG*) = nullptr;
};

ProcAmpOperations ProcAmpOperationsOf(LONG property)
{
    switch (property) {
    case 0:
        // The members are filled by position, so each row must keep the struct's order: range,
        // put, get.
        return {&IVideoProcAmp::getRange_Brightness, &IVideoProcAmp::put_Brightness, &IVideoProcAmp::get_Brightness};
    case 1:
        return {&IVideoProcAmp::getRange_Contrast, &IVideoProcAmp::put_Contrast, &IVideoProcAmp::get_Contrast};
    case 2:
        return {&IVideoProcAmp::getRange_Hue, &IVideoProcAmp::put_Hue, &IVideoProcAmp::get_Hue};
    case 3:
        return {&IVideoProcAmp::getRange_Saturation, &IVideoProcAmp::put_Saturation, &IVideoProcAmp::get_Saturation};
    case 4:
        return {&IVideoProcAmp::getRange_Sharpness, &IVideoProcAmp::put_Sharpness, &IVideoProcAmp::get_Sharpness};
    case 5:
        return {&IVideoProcAmp::getRange_Gamma, &IVideoProcAmp::put_Gamma, &IVideoProcAmp::get_Gamma};
    case 7:
        return {&IVideoProcAmp::getRange_WhiteBalance, &IVideoProcAmp::put_WhiteBalance,
                &IVideoProcAmp::get_WhiteBalance};
    case 8:
        return {&IVideoProcAmp::getRange_BacklightCompensation, &IVideoProcAmp::put_BacklightCompensation,
                &IVideoProcAmp::get_BacklightCompensation};
    case 9:
        return {&IVideoProcAmp::getRange_Gain, &IVideoProcAmp::put_Gain, &IVideoProcAmp::get_Gain};
    case 13:
        return {&IVideoProcAmp::getRange_PowerlineFrequency, &IVideoProcAmp::put_PowerlineFrequency,
                &IVideoProcAmp::get_PowerlineFrequency};
    // Numbers such as 6 and 10 to 12 end here, and the null members steer the caller away from the
    // newer interface.
    default:
        return {};
    }
}

} // namespace

// The older interface is requested only when the newer one is missing. That test reads m_newer
// while m_older is being initialised, so m_newer must stay declared first in the class.
DeviceProcAmp::DeviceProcAmp(StrovidSession* session)
    : m_newer(session, IID_IVideoProcAmp), m_older(m_newer ? nullptr : session, IID_IAMVideoProcAmp)
{
}

HRESULT DeviceProcAmp::GetRange(LONG property, LONG* minimum, LONG* maximum, LONG* step, LONG* defaultValue,
                                LONG* capsFlags) const
{
    // A caller may pass null for results it does not want; the newer interface then writes into
    // these slots instead of through a null pointer.
    LONG scratch[5] = {};
    const ProcAmpOperations ops = ProcAmpOperationsOf(property);
    if (m_newer && ops.range)
        return (m_newer.get()->*ops.range)(minimum ? minimum : &scratch[0], maximum ? maximum : &scratch[1],
                                           step ? step : &scratch[2], defaultValue ? defaultValue : &scratch[3],
                                           capsFlags ? capsFlags : &scratch[4]);
    return m_older ? m_older->GetRange(property, minimum, maximum, step, defaultValue, capsFlags) : E_NOINTERFACE;
}

HRESULT DeviceProcAmp::Set(LONG property, LONG value, LONG flags) const
{
    const ProcAmpOperations ops = ProcAmpOperationsOf(property);
    if (m_newer && ops.put) return (m_newer.get()->*ops.put)(value, flags);
    return m_older ? m_older->Set(property, value, flags) : E_NOINTERFACE;
}

HRESULT DeviceProcAmp::Get(LONG property, LONG* value, LONG* flags) const
{
    LONG scratch[2] = {};
    const ProcAmpOperations ops = ProcAmpOperationsOf(property);
    if (m_newer && ops.get) return (m_newer.get()->*ops.get)(value ? value : &scratch[0], flags ? flags : &scratch[1]);
    return m_older ? m_older->Get(property, value, flags) : E_NOINTERFACE;
}

// Low-light compensation has no range operation on the newer interface: the older one serves
// it, so both are held.
DeviceCameraControl::DeviceCameraControl(StrovidSession* session)
    : m_newer(session, IID_ICameraControl), m_older(session, IID_IAMCameraControl)
{
}

HRESULT DeviceCameraControl::GetRange(LONG property, LONG* minimum, LONG* maximum, LONG* step, LONG* defaultValue,
                                      LONG* capsFlags) const
{
    LONG scratch[5] = {};
    // Exposure (4) is the one number taken to the newer interface here; without that interface it
    // goes to the older one like the rest.
    if (m_newer && property == 4)
        return m_newer->getRange_Exposure(minimum ? minimum : &scratch[0], maximum ? maximum : &scratch[1],
                                          step ? step : &scratch[2], defaultValue ? defaultValue : &scratch[3],
                                          capsFlags ? capsFlags : &scratch[4]);
    return m_older ? m_older->GetRange(property, minimum, maximum, step, defaultValue, capsFlags) : E_NOINTERFACE;
}

HRESULT DeviceCameraControl::Set(LONG property, LONG value, LONG flags) const
{
    if (m_newer && property == 4) return m_newer->put_Exposure(value, flags);
    return m_older ? m_older->Set(property, value, flags) : E_NOINTERFACE;
}

HRESULT DeviceCameraControl::Get(LONG property, LONG* value, LONG* flags) const
{
    LONG scratch[2] = {};
    if (m_newer && property == 4)
        return m_newer->get_Exposure(value ? value : &scratch[0], flags ? flags : &scratch[1]);
    return m_older ? m_older->Get(property, value, flags) : E_NOINTERFACE;
}

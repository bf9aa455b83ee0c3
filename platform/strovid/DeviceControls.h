// The DirectShow-shaped property interfaces strovid_get_interface hands out for a V4L2
// session, mapped to V4L2 controls: the older two, which name a property by its number, and
// the newer two, which have operations of their own per property (same values, ranges and
// flags). Reference-counted: the caller releases what it gets.
#pragma once

#include "win/WinTypes.h"

// {C6E13360-30AC-11d0-A18C-00A0C9118956}
constexpr GUID IID_IAMVideoProcAmp = {0xC6E13360, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
// {C6E13370-30AC-11d0-A18C-00A0C9118956}
constexpr GUID IID_IAMCameraControl = {0xC6E13370, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};

// {4050560E-42A7-413A-85C2-09269A2D0F44}
constexpr GUID IID_IVideoProcAmp = {0x4050560E, 0x42A7, 0x413A, {0x85, 0xC2, 0x09, 0x26, 0x9A, 0x2D, 0x0F, 0x44}};
// {2BA1785D-4D1B-44EF-85E8-C7F1D3F20184}
constexpr GUID IID_ICameraControl = {0x2BA1785D, 0x4D1B, 0x44EF, {0x85, 0xE8, 0xC7, 0xF1, 0xD3, 0xF2, 0x01, 0x84}};

// Capability and value flags.
constexpr LONG STROVID_FLAGS_AUTO = 1;
constexpr LONG STROVID_FLAGS_MANUAL = 2;

// Video processing properties: 0 brightness, 1 contrast, 2 hue, 3 saturation, 4 sharpness,
// 5 gamma, 7 white balance (kelvin), 8 backlight compensation, 9 gain, 13 power-line
// frequency (0 off, 1 50 Hz, 2 60 Hz).
struct IAMVideoProcAmp {
    virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual HRESULT GetRange(LONG property, LONG* minimum, LONG* maximum, LONG* step, LONG* defaultValue,
                             LONG* capsFlags) = 0;
    virtual HRESULT Set(LONG property, LONG value, LONG flags) = 0;
    virtual HRESULT Get(LONG property, LONG* value, LONG* flags) = 0;

protected:
    ~IAMVideoProcAmp() = default;
};

// Camera properties: 4 exposure (log2 seconds), 19 low-light compensation.
struct IAMCameraControl {
    virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual HRESULT GetRange(LONG property, LONG* minimum, LONG* maximum, LONG* step, LONG* defaultValue,
                             LONG* capsFlags) = 0;
    virtual HRESULT Set(LONG property, LONG value, LONG flags) = 0;
    virtual HRESULT Get(LONG property, LONG* value, LONG* flags) = 0;

protected:
    ~IAMCameraControl() = default;
};

// The newer video processing interface: per property a range (minimum, maximum, step, default,
// capability flags), a write (value, flags) and a read (value, flags).
#define STROVID_DEVICE_PROPERTY(Name)                                                                                  \
    virtual HRESULT getRange_##Name(LONG* minimum, LONG* maximum, LONG* step, LONG* defaultValue,                      \
                                    LONG* capsFlags) = 0;                                                              \
    virtual HRESULT put_##Name(LONG value, LONG flags) = 0;                                                            \
    virtual HRESULT get_##Name(LONG* value, LONG* flags) = 0;

struct IVideoProcAmp {
    virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    STROVID_DEVICE_PROPERTY(BacklightCompensation)
    STROVID_DEVICE_PROPERTY(Brightness)
    STROVID_DEVICE_PROPERTY(Contrast)
    STROVID_DEVICE_PROPERTY(Gain)
    STROVID_DEVICE_PROPERTY(Gamma)
    STROVID_DEVICE_PROPERTY(Hue)
    STROVID_DEVICE_PROPERTY(PowerlineFrequency)
    STROVID_DEVICE_PROPERTY(Saturation)
    STROVID_DEVICE_PROPERTY(Sharpness)
    STROVID_DEVICE_PROPERTY(WhiteBalance)

protected:
    ~IVideoProcAmp() = default;
};

// The newer camera interface: exposure (log2 seconds, automatic or manual) and the priority
// of the frame rate over exposure (low-light compensation: 1 on, 0 off).
struct ICameraControl {
    virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    STROVID_DEVICE_PROPERTY(Exposure)
    virtual HRESULT put_AutoExposurePriority(LONG value) = 0;
    virtual HRESULT get_AutoExposurePriority(LONG* value) = 0;

protected:
    ~ICameraControl() = default;
};

#undef STROVID_DEVICE_PROPERTY

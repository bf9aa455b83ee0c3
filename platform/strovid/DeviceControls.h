// The two DirectShow-shaped property interfaces strovid_get_interface hands out for a V4L2
// session, mapped to V4L2 controls. Reference-counted: the caller releases what it gets.
#pragma once

#include "win/WinTypes.h"

// {C6E13360-30AC-11d0-A18C-00A0C9118956}
constexpr GUID IID_IAMVideoProcAmp = {0xC6E13360, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
// {C6E13370-30AC-11d0-A18C-00A0C9118956}
constexpr GUID IID_IAMCameraControl = {0xC6E13370, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};

// Capability and value flags.
constexpr LONG STROVID_FLAGS_AUTO = 1;
constexpr LONG STROVID_FLAGS_MANUAL = 2;

// Video processing properties: 0 brightness, 1 contrast, 2 hue, 3 saturation, 4 sharpness,
// 5 gamma, 7 white balance, 9 gain, 13 power-line frequency.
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

// A capture device's property interfaces for the length of one use (released afterwards).
#pragma once

#include "strovid/DeviceControls.h"
#include "strovid/Strovid.h"

template <class I> class DeviceInterface {
public:
    DeviceInterface(StrovidSession* session, const GUID& iid)
        : m_interface(session ? static_cast<I*>(strovid_get_interface(session, &iid)) : nullptr)
    {
    }
    ~DeviceInterface()
    {
        if (m_interface) m_interface->Release();
    }
    DeviceInterface(const DeviceInterface&) = delete;
    DeviceInterface& operator=(const DeviceInterface&) = delete;
    I* operator->() const { return m_interface; }
    I* get() const { return m_interface; }
    explicit operator bool() const { return m_interface != nullptr; }

private:
    I* m_interface;
};

// The video processing properties by number: through the newer interface when the device
// offers it, else through the older one (a number the newer one has no operation for goes to
// the older one too).
class DeviceProcAmp {
public:
    explicit DeviceProcAmp(StrovidSession* session);
    DeviceProcAmp(const DeviceProcAmp&) = delete;
    DeviceProcAmp& operator=(const DeviceProcAmp&) = delete;
    explicit operator bool() const { return m_newer || m_older; }
    const DeviceProcAmp* operator->() const { return this; }
    bool Newer() const { return static_cast<bool>(m_newer); }

    HRESULT GetRange(LONG property, LONG* minimum, LONG* maximum, LONG* step, LONG* defaultValue,
                     LONG* capsFlags) const;
    HRESULT Set(LONG property, LONG value, LONG flags) const;
    HRESULT Get(LONG property, LONG* value, LONG* flags) const;

private:
    DeviceInterface<IVideoProcAmp> m_newer;
    DeviceInterface<IAMVideoProcAmp> m_older;
};

// The camera properties by number (4 exposure, 19 low-light compensation), the newer interface
// first as above.
class DeviceCameraControl {
public:
    explicit DeviceCameraControl(StrovidSession* session);
    DeviceCameraControl(const DeviceCameraControl&) = delete;
    DeviceCameraControl& operator=(const DeviceCameraControl&) = delete;
    explicit operator bool() const { return m_newer || m_older; }
    const DeviceCameraControl* operator->() const { return this; }

    HRESULT GetRange(LONG property, LONG* minimum, LONG* maximum, LONG* step, LONG* defaultValue,
                     LONG* capsFlags) const;
    HRESULT Set(LONG property, LONG value, LONG flags) const;
    HRESULT Get(LONG property, LONG* value, LONG* flags) const;

private:
    DeviceInterface<ICameraControl> m_newer;
    DeviceInterface<IAMCameraControl> m_older;
};

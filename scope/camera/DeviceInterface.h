// A capture device's property interface for the length of one use (released afterwards).
#pragma once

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
    explicit operator bool() const { return m_interface != nullptr; }

private:
    I* m_interface;
};

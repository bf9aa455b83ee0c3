/*
 * Fills a list box with capture device names, keeps a note of the latest session attachment and
 * reads one range-checked setting from the profile.
 */
#include "shell/DeviceListBar.h"

#include <wx/listbox.h>

#include "lingrel/Lingrel.h"
#include "shell/DeviceList.h"
#include "win/Profile.h"

void CDeviceListBar::Attach(StrovidSession* session, void* camera, int kind, int attachValue, const void* modelRecord)
{
    m_last = AttachRecord{session, camera, kind, attachValue, modelRecord != nullptr};
    if (session)
        ++m_attaches;
    else
        ++m_detaches;
}

void CDeviceListBar::BuildDeviceList(const CaptureDeviceEntry* devices)
{
    if (!m_list) return;
    m_list->Clear();
    if (!devices) {
        m_list->Append(wxString(lingrel_string("ids_nodevice")));
        return;
    }
    // The entry without a deviceId ends the array; a device without a display name still gets a
    // row, an empty one.
    for (const CaptureDeviceEntry* e = devices; e->deviceId; ++e)
        m_list->Append(wxString(e->displayName ? e->displayName : L""));
}

int CDeviceListBar::CaptureFormat() const
{
    if (!m_profile) return 0;
    const int value = static_cast<int>(m_profile->GetProfileInt(L"CameraPreview", L"eCapture", 0));
    return value >= 0 && value <= 2 ? value : 0;
}

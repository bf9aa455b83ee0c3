// "High Dynamic Range (HDR)": the choice of open images of one size that the shell fuses
// into one picture after OK.
#pragma once

#include <wx/dialog.h>

#include <string>
#include <vector>

#include "compose/ComposeImageLists.h"

class CHdrDlg : public wxDialog {
public:
    CHdrDlg(wxWindow* parent, const std::vector<ComposeInputItem>& items);
    ~CHdrDlg() override;

    // IDOK or IDCANCEL.
    int DoModal();
    // Releases both vectors and both list boxes.
    void DestroyMembers();
    // The buttons' work, as a click does it.
    void OnAdd(bool all);
    void UpdateButtons();

    ComposeImageLists lists;
};

// The translated "ids_imagesizenotsame" with the image's name; a translation whose
// conversions are not the English text's one string is not used as the format.
std::wstring ImageSizeNotSameText(const std::wstring& name);

// The EDF wizard: the images (kind 1, open image windows), the fusion method, the pyramid
// gains or the reference frame, and the alignment. The pages keep their settings in the
// profile and fill the sheet's method, alignment mode and parameter block.
#pragma once

#include <string>
#include <vector>

#include "compose/EdfProgress.h"
#include "ui/WizardSheet.h"
#include "win/PackedDib.h"

namespace win {
class Profile;
}
class wxListBox;
class wxSlider;

// The maximum angle (tenths of a degree) of slider position 1-201, and back.
int EdfAngleOfPosition(int position);
int EdfPositionOfAngle(int angle);

class CEdfPropertySheet;

class CEdfPage : public CWizardPage {
public:
    CEdfPage(CEdfPropertySheet& sheet, int templateId, const char* titleKey, const char* dialogKey);

protected:
    // Lays the page out: the controls, and the description beside them (wide) or above.
    void Arrange(wxSizer* controls, int descriptionId, const char* descriptionKey);
    void Translate();
    CEdfPropertySheet& m_edf;
    const char* m_dialogKey;
};

class CEDFSelectPage : public CEdfPage {
public:
    explicit CEDFSelectPage(CEdfPropertySheet& sheet);
    void OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;

    struct Entry {
        std::wstring name; // the title after its last backslash, at most 259 characters
        ConstPackedDib image = nullptr;
        double resolution = 0;
    };
    std::vector<Entry> open;
    std::vector<Entry> chosen;
    // "Add>>" (the selected rows) or "Add all".
    void Add(bool all);
    void Delete();
    void Clear();

private:
    void UpdateButtons();
    wxListBox* m_open = nullptr;
    wxListBox* m_chosen = nullptr;
};

class CEdfMethodPage : public CEdfPage {
public:
    explicit CEdfMethodPage(CEdfPropertySheet& sheet);
    void OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;
    int OnWizardNext() override;
    int OnWizardBack() override;
};

class CEdfPydPage : public CEdfPage {
public:
    explicit CEdfPydPage(CEdfPropertySheet& sheet);
    void OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;
    int OnWizardNext() override;
    int OnWizardBack() override;
    void Defaults();

private:
    void Show(int slider, int value);
    int m_shownMethod = -1;
};

class CEdfAlignPage : public CEdfPage {
public:
    explicit CEdfAlignPage(CEdfPropertySheet& sheet);
    void OnInitDialog() override;
    bool OnSetActive() override;
    int OnWizardBack() override;
    bool OnWizardFinish() override;

private:
    void ShowAngle(int angle);
    void Enable();
};

class CEdfFmPage : public CEdfPage {
public:
    explicit CEdfFmPage(CEdfPropertySheet& sheet);
    void OnInitDialog() override;
    bool OnSetActive() override;
    int OnWizardBack() override;
    bool OnWizardFinish() override;
};

class CEdfPropertySheet : public CWizardSheet {
public:
    // Kind 0 files of the browser, 1 open image windows (with the image page), 2 thumbnails.
    CEdfPropertySheet(wxWindow* parent, int kind, win::Profile& profile);

    // Fills the image page's list of open images (kind 1) before DoModal.
    void AddImages(const std::vector<EdfImageOffer>& items);

    int kind;
    int method = 0;
    EdfParams params;
    int alignMode = 0;
    // Kind 1: the chosen images in the order of the "Selected:" list (the windows own them).
    std::vector<ConstPackedDib> frames;
    win::Profile& profile;

    CEDFSelectPage* selectPage = nullptr;
    CEdfMethodPage* methodPage = nullptr;
    CEdfPydPage* pydPage = nullptr;
    CEdfAlignPage* alignPage = nullptr;
    CEdfFmPage* fmPage = nullptr;

    bool Wide() const { return kind == 1; }
    int MethodTemplate() const { return Wide() ? 1319 : 1328; }
    int PydTemplate() const { return Wide() ? 1318 : 496; }
    int AlignTemplate() const { return Wide() ? 1338 : 1332; }
    int FmTemplate() const { return Wide() ? 1322 : 1325; }
    static constexpr int kSelectTemplate = 1248;
};

// The stitching wizard: which open images take part and in which order (the image page),
// and the nine stitching settings of the profile section "Stitch" on two option pages. It
// stitches nothing itself; its owner reads the pages after Finish.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "compose/ComposeImageLists.h"
#include "compose/StitchContext.h"
#include "ui/WizardSheet.h"

namespace win {
class Profile;
}
class wxSlider;

class CStitchImagePage : public CWizardPage {
public:
    explicit CStitchImagePage(const std::vector<ComposeInputItem>& items = {});
    ~CStitchImagePage() override;

    void OnInitDialog() override;
    bool OnSetActive() override;
    // Releases both entry vectors and both list boxes.
    void DestroyMembers();

    ComposeImageLists lists;

private:
    void ListsChanged();
};

// A settings page: its values go to the profile whenever it is left or finished.
class CStitchOptionPage : public CWizardPage {
public:
    CStitchOptionPage(int templateId, win::Profile& profile);
    bool OnKillActive() override;
    bool OnWizardFinish() override;

protected:
    virtual void Save() = 0;
    win::Profile& m_profile;
};

class CStitchOption1Page : public CStitchOptionPage {
public:
    CStitchOption1Page(win::Profile& profile, bool firstPage);

    void OnInitDialog() override;
    bool OnSetActive() override;
    void Defaults();

    std::int32_t direction = 0;
    std::int32_t projection = 1;
    std::int32_t featureKind = 0;
    std::int32_t seamFinder = 2;
    std::int32_t exposureCompensation = 2;
    std::int32_t bundleAdjust = 0;
    bool firstPage;

private:
    void ShowValues(const std::int32_t (&values)[5]);
    void Save() override;
};

class CStitchOption2Page : public CStitchOptionPage {
public:
    CStitchOption2Page(win::Profile& profile, CStitchOption1Page& option1);

    void OnInitDialog() override;
    bool OnSetActive() override;
    void Defaults();

    std::int32_t matchConfidence = 65;
    std::int32_t confidenceThreshold = 100;
    std::int32_t matchStrength = 25;
    std::int32_t blendStrength = 5;
    CStitchOption1Page& option1;

private:
    void ShowValues(const std::int32_t (&values)[4]);
    void Save() override;
};

class CStitchPropertySheet : public CWizardSheet {
public:
    // The option pages only, the images coming from elsewhere (the file browser, the image
    // browser); the image page exists but is not shown.
    CStitchPropertySheet(wxWindow* parent, win::Profile& profile);
    // The image page first, offering `items`, then the option pages.
    CStitchPropertySheet(wxWindow* parent, win::Profile& profile, const std::vector<ComposeInputItem>& items);
    ~CStitchPropertySheet() override;

    // The settings of the two option pages as a job carries them.
    StitchSettings Settings() const;

    CStitchImagePage* imagePage;
    CStitchOption1Page* option1;
    CStitchOption2Page* option2;

private:
    std::unique_ptr<CStitchImagePage> m_unusedImagePage;
};

// Profile section and the clamped reads of its values.
inline constexpr const wchar_t* kStitchSection = L"Stitch";
std::int32_t ReadStitchValue(win::Profile& profile, const wchar_t* key, int defaultValue, int low, int high);

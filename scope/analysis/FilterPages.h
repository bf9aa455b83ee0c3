// The three previewing pages of the filter sheet: image enhancement, edges and morphology.
#pragma once

#include <vector>

#include "analysis/FilterSheet.h"

class wxStaticBox;
class wxWindow;

// The index of the checked radio button among `ids` (-1 when none), and checking one.
int CheckedIndex(wxWindow* page, const std::vector<int>& ids);
void CheckIndex(wxWindow* page, const std::vector<int>& ids, int index);

class CMorPage : public CFilterPage {
public:
    explicit CMorPage(wxWindow* parent);

    int m_type = 0, m_element = 0, m_size = 0, m_threshold = 50, m_passes = 1, m_strength = 1;

    bool UpdateData(bool save) override;
    void Load() override;
    void Store() override;
    void UpdateVisibility() override;
    int Filter(PackedDib image) override;
    // A click on a radio button or an edit losing the focus.
    void OnChoice();

    static const std::vector<int> TypeIds, ElementIds, SizeIds;

protected:
    void OnInitDialog() override;
};

class CEdgePage : public CFilterPage {
public:
    explicit CEdgePage(wxWindow* parent);

    int m_passes = 1, m_strength = 1, m_type = 0, m_size = 0;

    bool UpdateData(bool save) override;
    void Load() override;
    void Store() override;
    void UpdateVisibility() override;
    int Filter(PackedDib image) override;
    void OnTypeClick();
    void OnValueChange();

    static const std::vector<int> TypeIds, SizeIds;

protected:
    void OnInitDialog() override;
};

class CEnhancePage : public CFilterPage {
public:
    explicit CEnhancePage(wxWindow* parent);

    int m_local = 0, m_method = 0, m_size = 0, m_passes = 1, m_strength = 1, m_type = 0, m_window = 128, m_rank = 50;

    bool UpdateData(bool save) override;
    void Load() override;
    void Store() override;
    void UpdateVisibility() override;
    int Filter(PackedDib image) override;
    void OnTypeClick();
    void OnValueChange();
    // A click on one of the run-time option buttons.
    void OnOptionClick();

    static const std::vector<int> TypeIds;
    static constexpr int FirstOption = 12288;
    // The run-time buttons there are now.
    int OptionCount() const { return static_cast<int>(m_options.size()); }

protected:
    void OnInitDialog() override;
    void RebuildOptions();

    wxStaticBox* m_group = nullptr;
    wxSizer* m_optionSizer = nullptr;
    std::vector<wxWindow*> m_options;
};

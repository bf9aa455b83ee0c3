// The shape defaults page of the measurement options: one group of rows per shape kind with
// the appearance newly drawn shapes receive.
#pragma once

#include "measure/MeasureOptions.h"

#include <functional>
#include <vector>

class wxPGProperty;
class wxPropertyGrid;

class CPropPage : public COptionPage {
public:
    explicit CPropPage(wxWindow* parent);
    // Writes the rows into the global defaults, clamped; existing shapes stay as they are.
    bool OnApply() override;
    // Factory values into the rows (nothing is stored before Apply).
    void OnDefaults();

    wxPropertyGrid* grid = nullptr; // 1548
    // The rows of group g (0..19) in their fixed order.
    std::vector<wxPGProperty*> Rows(int group) const;

private:
    // Each row's own apply and reset, given by the page when it adds the row.
    struct Row {
        wxPGProperty* property;
        std::function<void(wxPGProperty*)> apply;
        std::function<void(wxPGProperty*)> reset; // empty: Defaults keeps the row
    };
    void Add(int group, wxPGProperty* property, std::function<void(wxPGProperty*)> apply,
             std::function<void(wxPGProperty*)> reset);
    std::vector<wxPGProperty*> m_groups;
    std::vector<std::vector<Row>> m_rows;
};

// Counting by channel ranges: a low and a high level for each of three channels (RGB or
// HSV) set on the histogram graph or typed, previewed in the view; OK has the view count.
#pragma once

#include <wx/dialog.h>

#include <cstdint>

#include "analysis/CountCommon.h"
#include "ui/HistogramGraph.h"

class CColorButton;
class CScopeView;

class CCountHistogramDlg : public wxDialog, public IHistogramGraph {
public:
    enum : int {
        LowEdit = 1226,
        LowSpin = 1229,
        HighEdit = 1214,
        HighSpin = 1220,
        Graph = 1060,
        Channel = 1106,
        ShowAll = 1066,
        Options = 1103,
        PreviewColor = 1092,
        Readout = 1449,
    };

    // A new count (its own engine of kind 3 or 4), or one on the view's engine.
    CCountHistogramDlg(CScopeView* view, bool rgb, PackedDib image, const CountHistogramInit* existing);
    ~CCountHistogramDlg() override;

    CountHistogramWindow* Tool() { return &m_tool; }

    int GetLimits(std::uint16_t low[4], std::uint16_t high[4]) override;
    int SetLimits(std::uint16_t low[4], std::uint16_t high[4]) override;

    void ShowPixelValue(std::uint32_t value);
    // Return in the low (true) or high edit, or a spin of its control.
    void TypedLimit(bool lowEdit);
    void SelectChannel(int channel);
    void Confirm();
    void CancelDialog();
    void RunOptions();

    std::uint16_t low[4] = {0, 0, 0, 0};
    std::uint16_t high[4] = {255, 255, 255, 255};
    int channel = 2;
    bool rgb = true;
    bool optionsOpen = false;
    bool confirmed = false;
    CountDialogValues values;
    CHistogramGraph* graph = nullptr;

private:
    struct ToolHandle final : CountHistogramWindow {
        CCountHistogramDlg* dialog = nullptr;
        void Destroy() override { dialog->CloseForView(); }
        bool KeepOpen() const override { return dialog->optionsOpen; }
        CountEngine* Engine() const override { return dialog->m_engine; }
        CountDialogValues Values() const override { return dialog->values; }
        bool RgbMode() const override { return dialog->rgb; }
        void SelectionPoints(std::int32_t first[3], std::int32_t second[3]) const override;
        void ShowPixelValue(std::uint32_t v) override { dialog->ShowPixelValue(v); }
    };

    void Build(bool existing);
    void Apply();
    void Finish();
    void CloseForView();
    void RestoreSource();

    CScopeView* m_view;
    CountEngine* m_engine = nullptr;
    bool m_ownsEngine = false;
    bool m_finished = false;
    CColorButton* m_preview = nullptr;
    ToolHandle m_tool;
};

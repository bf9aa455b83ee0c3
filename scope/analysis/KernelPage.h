// The filter sheet's user-kernel page with its two lists, the kernel editor and its fill
// dialog.
#pragma once

#include <wx/dialog.h>

#include <string>
#include <vector>

#include "analysis/FilterSheet.h"
#include "analysis/KernelFiles.h"

class wxListBox;
class wxTextCtrl;

namespace kernelpage {
constexpr int Convolution = 1224, Morphological = 1133, List = 1136, Edit = 1412, New = 1413, Delete = 1148;
constexpr int Erode = 1197, Dilate = 1207, Open = 1206, Close = 1029;
// Editor.
constexpr int Name = 1039, Width = 1317, WidthSpin = 1149, Height = 1323, HeightSpin = 1167, Fill = 1236,
              XOffset = 1243, XOffsetSpin = 1353, YOffset = 1246, YOffsetSpin = 1399, BoostLabel = 1533, Boost = 1532,
              BoostSpin = 1448, FirstCell = 20000;
// Fill dialog.
constexpr int FillValue = 1412, FillSpin = 1149;
} // namespace kernelpage

class CKerPage : public CFilterPage {
public:
    explicit CKerPage(wxWindow* parent);

    int m_operation = 0, m_passes = 1, m_mode = 0, m_strength = 1, m_elementSel = 0, m_kernelSel = 0;
    KernelList m_elements, m_kernels;

    bool UpdateData(bool save) override;
    void Load() override;
    void Store() override;
    void UpdateVisibility() override;
    int Filter(PackedDib image) override;

    KernelList& CurrentList() { return m_mode == 0 ? m_kernels : m_elements; }
    int& CurrentSelection() { return m_mode == 0 ? m_kernelSel : m_elementSel; }
    wxListBox* ListBox() const { return m_list; }

    void OnMode(int mode);
    void OnSelChange();
    void OnEdit();
    void OnNew();
    void OnDelete();
    // Both files, each error shown; the save goes on with the next file.
    void SaveKernelFiles();
    // The list box from the current mode's list, selecting its stored selection.
    void FillList();

protected:
    void OnInitDialog() override;
    void LoadKernelLists();
    void RunEditor(const Kernel* kernel);

    wxListBox* m_list = nullptr;
};

class CKerStructDlg : public wxDialog {
public:
    // `kernel` null: a new one (3 x 3, anchor (1, 1)).
    CKerStructDlg(wxWindow* parent, CKerPage* page, const Kernel* kernel);

    int m_width = 3, m_height = 3, m_anchorX = 1, m_anchorY = 1, m_boost = 0;
    bool m_modified = false;

    // The cells of the grid, row by row.
    wxTextCtrl* Cell(int column, int row) const;
    int CellCount() const { return static_cast<int>(m_cells.size()); }

    // The handlers, as the controls call them.
    void OnSizeSpin(bool widthSpin);
    void OnOffsetSpin();
    void OnSizeKillFocus();
    void OnFill(int value);
    void OnFillButton();
    // False (after its message) while the editor stays open.
    bool OnOK();

private:
    void BuildGrid(int fillValue);
    void MoveFrame(int x, int y);
    bool ReadInt(int id, int& value, int min, int max);

    CKerPage* m_page;
    const Kernel* m_kernel;
    std::vector<wxTextCtrl*> m_cells;
    wxWindow* m_gridPanel = nullptr;
};

class CFillDialog : public wxDialog {
public:
    explicit CFillDialog(wxWindow* parent);
    int m_value = 1;
    // Reads the value; false after "ids_intminmax" when it is outside 0..100.
    bool Accept();
};

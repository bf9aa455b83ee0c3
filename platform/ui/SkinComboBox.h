// The drop-down list of the skinned dialogs: a control of our own (a native choice keeps its
// toolkit painting), with the item and event interface of a choice (wxControlWithItems,
// wxEVT_CHOICE when the user picks another entry).
#pragma once

#include <wx/ctrlsub.h>

#include <vector>

class wxPopupTransientWindow;
class wxKeyEvent;

class CVisualManagerComboBox : public wxControlWithItems {
public:
    CVisualManagerComboBox(wxWindow* parent, int id, const wxPoint& position = wxDefaultPosition,
                           const wxSize& size = wxDefaultSize);
    ~CVisualManagerComboBox() override;

    unsigned int GetCount() const override { return static_cast<unsigned int>(m_items.size()); }
    wxString GetString(unsigned int n) const override;
    void SetString(unsigned int n, const wxString& text) override;
    void SetSelection(int n) override;
    int GetSelection() const override { return m_selection; }

    // The list under the control: opened by a click, F4 or Alt+Down; it closes on a pick,
    // Enter, Escape or a click elsewhere.
    void ShowDropDown();
    void HideDropDown();
    bool IsDroppedDown() const;
    // The entry the open list marks (moved by the arrow keys and the mouse); -1 when closed.
    int DropDownHighlight() const;

    // What the paint handler draws: in black style the skin's face, border, text and arrow;
    // otherwise the platform's drop-down look.
    void Draw(wxDC& dc);
    // The keyboard of the closed control and of the open list (the key events call it).
    // Returns whether the key was used.
    bool HandleKey(const wxKeyEvent& event);

protected:
    wxSize DoGetBestSize() const override;
    int DoInsertItems(const wxArrayStringsAdapter& items, unsigned int pos, void** clientData,
                      wxClientDataType type) override;
    void DoSetItemClientData(unsigned int n, void* clientData) override;
    void* DoGetItemClientData(unsigned int n) const override;
    void DoClear() override;
    void DoDeleteOneItem(unsigned int pos) override;

private:
    class DropList;
    friend class DropList;

    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    // A pick by the user: selects and tells the parent when the entry changed.
    void Pick(int n);

    struct Item {
        wxString text;
        void* data = nullptr;
    };
    std::vector<Item> m_items;
    int m_selection = wxNOT_FOUND;
    DropList* m_list = nullptr;
    wxPopupTransientWindow* m_popup = nullptr;
};

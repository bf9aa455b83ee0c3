// Whether every text a window shows fits the control that shows it, measured with the font the
// control draws with: labels, buttons, check boxes and radio buttons, an edit's contents, each
// item of a choice or combo box, the titles and cells of report lists, the items of trees, the
// tabs of tabbed panes and the panes of the status bar. Every control below the window is
// measured, also those on hidden pages and in folded groups, which a user opens later.
#pragma once

#include <wx/anybutton.h>
#include <wx/arrstr.h>
#include <wx/aui/auibook.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>
#include <wx/toplevel.h>
#include <wx/treectrl.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "shell/StatusBarEx.h"
#include "ui/DlgItems.h"
#include "ui/ListCtrlCy.h"
#include "ui/Skin.h"
#include "ui/SkinComboBox.h"
#include "ui/SkinRadio.h"
#include "ui/TasksPane.h"

namespace shelltest {

struct TextMisfit {
    std::string where; // the window measured (a dialog's title, "main frame")
    int id;            // the control's id
    std::string kind;  // what part of it: "label", "item", "column 2 title", "tab", ...
    std::string text;
    int needed; // pixels the text needs
    int has;    // pixels the control gives it
};

class TextFitCheck {
public:
    std::vector<TextMisfit> misfits;

    void Measure(wxWindow* top, const std::string& where)
    {
        m_barsOnly = false;
        for (wxWindow* child : top->GetChildren()) Visit(child, where);
        if (!top->IsTopLevel()) Visit(top, where);
    }
    // Only the tabs of the tabbed panes and the status bar's panes of a frame.
    void MeasureTabsAndPanes(wxWindow* frame, const std::string& where)
    {
        m_barsOnly = true;
        for (wxWindow* child : frame->GetChildren()) Visit(child, where);
        m_barsOnly = false;
    }

    // The captions a pane of task groups draws: the icon and the bold caption end before the
    // group's fold button; and the text tasks of open groups end inside the pane.
    void MeasureTasks(ui::TasksPane* pane, const std::string& where)
    {
        wxClientDC dc(pane);
        for (int g = 0; g < pane->GetGroupCount(); ++g) {
            const wxRect caption = pane->CaptionRect(g);
            if (caption.IsEmpty()) continue;
            dc.SetFont(pane->GetFont().Bold());
            const int iconWidth = pane->GetGroupIcon(g) >= 0 ? 16 + 4 : 0;
            const int fold = caption.height - 6 + 2;
            Add(where, pane, "caption", pane->GetGroupCaption(g),
                6 + iconWidth + dc.GetTextExtent(pane->GetGroupCaption(g)).x, caption.width - fold);
            if (pane->IsGroupCollapsed(g)) continue;
            dc.SetFont(pane->GetFont());
            for (int t = 0; t < pane->GetTaskCount(g); ++t) {
                const wxString text = pane->GetTaskText(g, t);
                const wxRect task = pane->TaskRect(g, t);
                if (text.empty() || task.IsEmpty()) continue;
                Add(where, pane, "task", text, task.x + 10 + dc.GetTextExtent(text).x, pane->GetClientSize().x);
            }
        }
    }

    std::string Report() const
    {
        std::ostringstream out;
        for (const TextMisfit& m : misfits)
            out << m.where << "\tid " << m.id << "\t" << m.kind << "\t\"" << m.text << "\" needs " << m.needed
                << " px, has " << m.has << "\n";
        return out.str();
    }

private:
    bool m_barsOnly = false;

    void Visit(wxWindow* w, const std::string& where)
    {
        // Another window of its own (a pop-up, a floating pane) is measured where it opens.
        if (w->IsTopLevel()) return;
        // A control the program sizes to nothing is not offered at all.
        const wxSize size = w->GetSize();
        if (w->IsShown() && size.x > 0 && size.y > 0) {
            if (!m_barsOnly)
                MeasureOne(w, where);
            else if (auto* tabs = dynamic_cast<wxAuiTabCtrl*>(w))
                MeasureTabs(tabs, where);
            else if (auto* bar = dynamic_cast<CStatusBarEx*>(w))
                MeasureStatusBar(bar, where);
        }
        for (wxWindow* child : w->GetChildren()) Visit(child, where);
    }

    void Add(const std::string& where, wxWindow* w, const std::string& kind, const wxString& text, int needed, int has)
    {
        if (needed <= has) return;
        // One entry per control part and text: a control measured in two states is one misfit.
        for (const TextMisfit& m : misfits)
            if (m.where == where && m.id == w->GetId() && m.kind == kind && m.text == text.ToStdString()) return;
        misfits.push_back({where, w->GetId(), kind, text.ToStdString(), needed, has});
    }

    static int Extent(wxWindow* w, const wxString& text)
    {
        wxClientDC dc(w);
        dc.SetFont(w->GetFont());
        int width = 0;
        for (const wxString& line : wxSplit(text, '\n')) width = std::max(width, dc.GetTextExtent(line).x);
        return width;
    }

    // A label taller than two of its lines wraps at blanks: then each word must fit, and the
    // wrapped lines the height.
    void MeasureLabel(wxStaticText* label, const std::string& where)
    {
        const wxString text = label->GetLabelText();
        if (text.empty() || label->HasFlag(wxST_ELLIPSIZE_START | wxST_ELLIPSIZE_MIDDLE | wxST_ELLIPSIZE_END)) return;
        // What its parent clips away a user does not see.
        wxSize client = label->GetClientSize();
        client.y = std::min(client.y, label->GetParent()->GetClientSize().y - label->GetPosition().y);
        wxClientDC dc(label);
        dc.SetFont(label->GetFont());
        const int lineHeight = dc.GetCharHeight();
        if (client.y < 2 * lineHeight) {
            Add(where, label, "label", text, Extent(label, text), client.x);
            return;
        }
        int lines = 0;
        for (const wxString& paragraph : wxSplit(text, '\n')) {
            ++lines;
            wxString line;
            for (const wxString& word : wxSplit(paragraph, ' ')) {
                Add(where, label, "word", word, dc.GetTextExtent(word).x, client.x);
                const wxString longer = line.empty() ? word : line + " " + word;
                if (!line.empty() && dc.GetTextExtent(longer).x > client.x) {
                    ++lines;
                    line = word;
                } else {
                    line = longer;
                }
            }
        }
        Add(where, label, "lines of", text, lines * lineHeight, client.y);
    }

    // A button of the toolkit needs what the same button fitted to its text needs.
    void MeasureButton(wxAnyButton* button, const std::string& where)
    {
        const wxString text = button->GetLabelText();
        if (text.empty()) return;
        wxButton probe(button->GetParent(), wxID_ANY, button->GetLabel(), wxDefaultPosition, wxDefaultSize,
                       wxBU_EXACTFIT);
        probe.SetFont(button->GetFont());
        if (button->GetBitmap().IsOk()) {
            probe.SetBitmap(button->GetBitmap());
            probe.SetBitmapMargins(button->GetBitmapMargins());
        }
        probe.Hide();
        Add(where, button, "label", text, probe.GetBestSize().x, button->GetSize().x);
    }

    void MeasureItems(wxControl* control, const wxArrayString& items, const std::string& where)
    {
        for (const wxString& item : items)
            Add(where, control, "item", item, control->GetSizeFromTextSize(Extent(control, item)).x,
                control->GetSize().x);
    }

    void MeasureList(CListCtrlCy* list, const std::string& where)
    {
        // The header draws a title between margins of 5 pixels, the rows a cell's text between
        // margins of 3 (at 96 DPI).
        const int titleMargins = 2 * list->FromDIP(5), cellMargins = 2 * list->FromDIP(3);
        for (int c = 0; c < list->GetColumnCount(); ++c) {
            const int width = list->GetColumnWidth(c);
            const wxString title = list->GetColumnTitle(c);
            const std::string column = "column " + std::to_string(c);
            if (!title.empty()) Add(where, list, column + " title", title, Extent(list, title) + titleMargins, width);
            for (int row = 0; row < list->GetItemCount(); ++row) {
                const wxString cell = list->OnGetItemText(row, c);
                if (!cell.empty()) Add(where, list, column, cell, Extent(list, cell) + cellMargins, width);
            }
        }
    }

    // Each item of an open branch ends inside the tree (the tree has no sideways scrolling
    // that a user would look for).
    void MeasureTree(wxTreeCtrl* tree, const std::string& where)
    {
        const int right = tree->GetClientSize().x;
        std::vector<wxTreeItemId> stack;
        if (tree->GetRootItem().IsOk()) stack.push_back(tree->GetRootItem());
        while (!stack.empty()) {
            const wxTreeItemId item = stack.back();
            stack.pop_back();
            wxRect r;
            if (tree->GetBoundingRect(item, r, true)) {
                int scrolled = 0;
                if (auto* s = dynamic_cast<wxScrollHelperBase*>(tree))
                    s->CalcUnscrolledPosition(r.x, 0, &scrolled, nullptr);
                Add(where, tree, "item", tree->GetItemText(item), scrolled + r.width, right);
            }
            if (item == tree->GetRootItem() || tree->IsExpanded(item)) {
                wxTreeItemIdValue cookie;
                for (wxTreeItemId c = tree->GetFirstChild(item, cookie); c.IsOk(); c = tree->GetNextChild(item, cookie))
                    stack.push_back(c);
            }
        }
    }

    // Every tab of a tabbed pane is in view whole, none behind the scroll arrows: the tabs as
    // the strip's art sizes them, side by side after its indent, end inside the strip.
    void MeasureTabs(wxAuiTabCtrl* tabs, const std::string& where)
    {
        wxAuiTabArt* art = tabs->GetArtProvider();
        if (!art) return;
        wxClientDC dc(tabs);
        const int end = tabs->GetClientSize().x - tabs->FromDIP(2);
        int right = art->GetIndentSize();
        for (std::size_t i = 0; i < tabs->GetPageCount(); ++i) {
            const wxAuiNotebookPage& page = tabs->GetPage(i);
            int extent = 0;
            art->GetTabSize(dc, tabs, page.caption, page.bitmap, page.active, wxAUI_BUTTON_STATE_HIDDEN, &extent);
            right += extent;
            Add(where, tabs, "tab", page.caption, right, end);
        }
    }

    // A pane's text after its icon: 2 pixels before the icon, between it and the text and
    // after the text, in a field one pixel in from the pane's edges. The panes of fixed width
    // are measured.
    void MeasureStatusBar(CStatusBarEx* bar, const std::string& where)
    {
        const std::vector<StatusPaneSpec>& panes = bar->Panes();
        for (std::size_t i = 0; i < panes.size(); ++i) {
            const wxString text = bar->PaneText(panes[i].id);
            wxRect field;
            // The stretching pane takes what the others leave: the window's width, not its
            // text, decides it.
            if (bar->GetStatusWidth(static_cast<int>(i)) < 0) continue;
            if (text.empty() || !bar->GetFieldRect(static_cast<int>(i), field)) continue;
            const wxBitmap icon = bar->PaneIcon(panes[i].id);
            const int needed = 2 + (icon.IsOk() ? icon.GetWidth() + 2 : 0) + Extent(bar, text) + 2;
            Add(where, bar, "pane " + std::to_string(panes[i].id), text, needed, field.width - 2);
        }
    }

    void MeasureOne(wxWindow* w, const std::string& where)
    {
        if (auto* label = dynamic_cast<wxStaticText*>(w)) return MeasureLabel(label, where);
        if (auto* check = dynamic_cast<wxCheckBox*>(w)) {
            if (!check->GetLabelText().empty())
                Add(where, check, "label", check->GetLabelText(), WidthForContents(check), check->GetSize().x);
            return;
        }
        if (auto* radio = dynamic_cast<wxRadioButton*>(w)) {
            if (!radio->GetLabelText().empty())
                Add(where, radio, "label", radio->GetLabelText(), WidthForContents(radio), radio->GetSize().x);
            return;
        }
        if (auto* button = dynamic_cast<wxAnyButton*>(w)) return MeasureButton(button, where);
        // The program's drawn buttons and radio buttons know what their text needs.
        if (dynamic_cast<ui::HoverLabelButton*>(w) || dynamic_cast<CVisualManagerRadioButton*>(w) ||
            dynamic_cast<CVisualManagerCheckBoxButton*>(w)) {
            if (!static_cast<wxControl*>(w)->GetLabelText().empty())
                Add(where, w, "label", static_cast<wxControl*>(w)->GetLabelText(), WidthForContents(w), w->GetSize().x);
            return;
        }
        if (auto* combo = dynamic_cast<CVisualManagerComboBox*>(w)) {
            // Its best size is its widest item with the arrow beside it.
            wxString widest;
            for (unsigned i = 0; i < combo->GetCount(); ++i)
                if (Extent(combo, combo->GetString(i)) > Extent(combo, widest)) widest = combo->GetString(i);
            if (!widest.empty()) Add(where, combo, "item", widest, WidthForContents(combo), combo->GetSize().x);
            return;
        }
        if (auto* combo = dynamic_cast<wxComboBox*>(w)) return MeasureItems(combo, combo->GetStrings(), where);
        if (auto* choice = dynamic_cast<wxChoice*>(w)) return MeasureItems(choice, choice->GetStrings(), where);
        if (auto* edit = dynamic_cast<wxTextCtrl*>(w)) {
            if (edit->IsSingleLine() && !edit->GetValue().empty())
                Add(where, edit, "contents", edit->GetValue(),
                    edit->GetSizeFromTextSize(Extent(edit, edit->GetValue())).x, edit->GetSize().x);
            return;
        }
        if (auto* list = dynamic_cast<CListCtrlCy*>(w)) return MeasureList(list, where);
        if (auto* tree = dynamic_cast<wxTreeCtrl*>(w)) return MeasureTree(tree, where);
        if (auto* tabs = dynamic_cast<wxAuiTabCtrl*>(w)) return MeasureTabs(tabs, where);
        if (auto* bar = dynamic_cast<CStatusBarEx*>(w)) return MeasureStatusBar(bar, where);
    }
};

} // namespace shelltest

/*
 * Turns the offered images into list entries and lets the user move them into an ordered
 * selection. Each list box mirrors a vector row by row, so `available` and `selected` must change
 * together with their boxes. Changes to the selection end in UpdateButtons, which sets the
 * buttons' state and tells the owner through its callback. Create has to run before the lists can
 * be edited; until then, and after DestroyMembers, the editing methods return at once.
 */
#include "compose/ComposeImageLists.h"

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cwchar>

std::vector<ComposeImageEntry> ComposeEntriesOfItems(const std::vector<ComposeInputItem>& items)
{
    std::vector<ComposeImageEntry> entries;
    for (const ComposeInputItem& item : items) {
        // A null image ends the whole list, while an empty title skips just that item; images
        // after a null one are not offered.
        if (!item.image) break;
        if (item.title.empty()) continue;
        const std::size_t slash = item.title.find_last_of(L"/\\");
        const std::wstring name = slash == std::wstring::npos ? item.title : item.title.substr(slash + 1);
        ComposeImageEntry entry;
        // Leaves room for the terminating zero, so a 300-character name is cut to 259. The cut
        // affects the shown name only, since images are told apart by their pointer.
        const std::size_t length = std::min(name.size(), std::size(entry.name) - 1);
        std::wmemcpy(entry.name, name.data(), length);
        entry.name[length] = 0;
        entry.image = item.image;
        entry.resolution = item.resolution;
        entries.push_back(entry);
    }
    return entries;
}

ComposeImageLists::ComposeImageLists(const std::vector<ComposeInputItem>& items)
    : available(ComposeEntriesOfItems(items))
{
}

wxSizer* ComposeImageLists::Create(wxWindow* parent, std::function<void()> changed)
{
    // The handlers bound below capture `this`, so the object must stay at its address for as long
    // as the controls can send events.
    m_parent = parent;
    m_changed = std::move(changed);
    const wxSize listSize = parent->FromDIP(wxSize(190, 200));
    availableList = new wxListBox(parent, IDC_COMPOSE_AVAILABLE, wxDefaultPosition, listSize, 0, nullptr,
                                  wxLB_EXTENDED | wxLB_NEEDED_SB);
    selectedList = new wxListBox(parent, IDC_COMPOSE_SELECTED, wxDefaultPosition, listSize, 0, nullptr,
                                 wxLB_EXTENDED | wxLB_NEEDED_SB);
    auto* buttons = new wxBoxSizer(wxVERTICAL);
    const std::pair<int, const char*> labels[] = {{IDC_COMPOSE_ADD, "Add>>"},
                                                  {IDC_COMPOSE_ADDALL, "Add all>>"},
                                                  {IDC_COMPOSE_REMOVE, "Remove"},
                                                  {IDC_COMPOSE_CLEAR, "Clear"}};
    for (const auto& [id, label] : labels)
        buttons->Add(new wxButton(parent, id, label), 0, wxEXPAND | wxBOTTOM, parent->FromDIP(4));
    auto column = [parent](const char* label, wxListBox* list) {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(new wxStaticText(parent, wxID_ANY, label), 0, wxBOTTOM, parent->FromDIP(2));
        sizer->Add(list, 1, wxEXPAND);
        return sizer;
    };
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(column("Available Images", availableList), 1, wxEXPAND | wxALL, parent->FromDIP(6));
    sizer->Add(buttons, 0, wxALIGN_CENTER_VERTICAL | wxTOP | wxBOTTOM, parent->FromDIP(6));
    sizer->Add(column("Selected Images", selectedList), 1, wxEXPAND | wxALL, parent->FromDIP(6));

    for (const ComposeImageEntry& entry : available) availableList->Append(wxString(entry.name));
    availableList->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { UpdateButtons(); });
    selectedList->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { UpdateButtons(); });
    // Only Remove and Clear are handled here. The add buttons need a handler elsewhere that calls
    // Add() and can use the entry it returns.
    parent->Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Remove(); }, IDC_COMPOSE_REMOVE);
    parent->Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Clear(); }, IDC_COMPOSE_CLEAR);
    return sizer;
}

// The answer points into `available` and is valid only while that vector is unchanged. Entries
// added before a refusal stay selected.
const ComposeImageEntry* ComposeImageLists::Add(bool all)
{
    if (!availableList || !selectedList) return nullptr;
    std::vector<int> indices;
    if (all) {
        for (std::size_t i = 0; i < available.size(); ++i) indices.push_back(static_cast<int>(i));
    } else {
        wxArrayInt chosen;
        availableList->GetSelections(chosen);
        indices.assign(chosen.begin(), chosen.end());
        std::sort(indices.begin(), indices.end());
    }
    const ComposeImageEntry* stoppedAt = nullptr;
    for (int index : indices) {
        if (index < 0 || static_cast<std::size_t>(index) >= available.size()) continue;
        const ComposeImageEntry& entry = available[static_cast<std::size_t>(index)];
        // The refusal test comes before the duplicate test, so an image that is already selected
        // can also stop the adding.
        if (admit && !admit(entry)) {
            stoppedAt = &entry;
            break;
        }
        const bool known = std::any_of(selected.begin(), selected.end(),
                                       [&](const ComposeImageEntry& e) { return e.image == entry.image; });
        if (known) continue;
        selected.push_back(entry);
        selectedList->Append(wxString(entry.name));
    }
    // Clearing the selection in code sends no list event, so the buttons have to be updated by
    // hand.
    availableList->SetSelection(wxNOT_FOUND);
    UpdateButtons();
    return stoppedAt;
}

void ComposeImageLists::Remove()
{
    if (!selectedList) return;
    wxArrayInt chosen;
    selectedList->GetSelections(chosen);
    std::vector<int> indices(chosen.begin(), chosen.end());
    // Rows go from the highest index down, because each deletion moves the later rows up. Removing
    // rows 1 and 3 in rising order would take the wrong second row.
    std::sort(indices.rbegin(), indices.rend());
    for (int index : indices) {
        if (index < 0 || static_cast<std::size_t>(index) >= selected.size()) continue;
        selectedList->Delete(static_cast<unsigned>(index));
        selected.erase(selected.begin() + index);
    }
    UpdateButtons();
}

void ComposeImageLists::Clear()
{
    if (!selectedList) return;
    selectedList->Clear();
    selected.clear();
    UpdateButtons();
}

void ComposeImageLists::UpdateButtons()
{
    if (!m_parent || !availableList || !selectedList) return;
    wxArrayInt chosen;
    auto enable = [this](int id, bool on) {
        if (wxWindow* w = m_parent->FindWindow(id)) w->Enable(on);
    };
    enable(IDC_COMPOSE_ADD, availableList->GetSelections(chosen) > 0);
    enable(IDC_COMPOSE_ADDALL, !availableList->IsEmpty());
    enable(IDC_COMPOSE_REMOVE, selectedList->GetSelections(chosen) > 0);
    enable(IDC_COMPOSE_CLEAR, !selectedList->IsEmpty());
    // The callback runs even when no button changed its state, for instance on a mere click in a
    // list.
    if (m_changed) m_changed();
}

// With the pointers null, a late event finds nothing to do in UpdateButtons. The windows
// themselves are not destroyed here.
void ComposeImageLists::DestroyMembers()
{
    available.clear();
    available.shrink_to_fit();
    selected.clear();
    selected.shrink_to_fit();
    availableList = nullptr;
    selectedList = nullptr;
    m_parent = nullptr;
}

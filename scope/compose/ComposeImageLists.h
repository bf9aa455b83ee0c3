// The two-list choice of open images shared by the stitching wizard's image page and the HDR
// dialog: the images offered ("Available Images") and the ones chosen, in the order the user
// added them ("Selected Images"), with Add>>, Add all>>, Remove and Clear.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "win/PackedDib.h"

class wxListBox;
class wxSizer;
class wxWindow;

// One open image offered by the shell: the view's title or path, the view's image slot and
// its resolution. A list of them ends at the first item whose slot is null.
struct ComposeInputItem {
    std::wstring title;
    ConstPackedDib image = nullptr;
    double resolution = 0;
};

// One image of the lists: the title after its last separator, a backslash or a slash (its
// first 259 characters), the slot that identifies the image, and the resolution as the view
// gave it.
struct ComposeImageEntry {
    wchar_t name[260] = {};
    ConstPackedDib image = nullptr;
    double resolution = 0;
};

// The entries offered for the items: every item with a non-empty title, in order.
std::vector<ComposeImageEntry> ComposeEntriesOfItems(const std::vector<ComposeInputItem>& items);

// Control ids of the lists and their buttons.
enum : int {
    IDC_COMPOSE_ADD = 1437,
    IDC_COMPOSE_REMOVE = 1438,
    IDC_COMPOSE_CLEAR = 1439,
    IDC_COMPOSE_SELECTED = 1440,
    IDC_COMPOSE_AVAILABLE = 1441,
    IDC_COMPOSE_ADDALL = 1445,
};

class ComposeImageLists {
public:
    // Whether an entry may join the selected list; a refusal stops the adding there.
    using Admit = std::function<bool(const ComposeImageEntry& entry)>;

    explicit ComposeImageLists(const std::vector<ComposeInputItem>& items = {});

    // Makes the list boxes, their labels and the four buttons on `parent`, shows the
    // available names and binds the buttons; `changed` runs after every button update.
    wxSizer* Create(wxWindow* parent, std::function<void()> changed);
    // Adds the chosen available entries (all of them with `all`) in ascending order, skipping
    // images already selected. Answers the entry a refusal stopped at, or null.
    const ComposeImageEntry* Add(bool all);
    void Remove();
    void Clear();
    void UpdateButtons();
    // Releases both vectors and forgets both list boxes.
    void DestroyMembers();

    std::vector<ComposeImageEntry> available;
    std::vector<ComposeImageEntry> selected;
    Admit admit;
    wxListBox* availableList = nullptr;
    wxListBox* selectedList = nullptr;

private:
    wxWindow* m_parent = nullptr;
    std::function<void()> m_changed;
};

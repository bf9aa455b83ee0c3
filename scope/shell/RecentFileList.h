// The recent-file list of the File menu, with a user-set visible length.
#pragma once

#include <string>
#include <vector>

class wxMenu;
namespace win {
class Profile;
}

class CRecentFileListEx {
public:
    // `firstCommand` is the id of the menu's first entry.
    CRecentFileListEx(win::Profile& profile, int firstCommand, const wchar_t* section = L"Recent File List",
                      const wchar_t* entryFormat = L"File%d", int size = 8, int displayLength = 30);
    virtual ~CRecentFileListEx() = default;

    void ReadList();
    void WriteList();
    virtual void Add(const std::wstring& path);
    // Rebuilds the entries of `menu` from position `position` (where the placeholder item is).
    virtual void UpdateMenu(wxMenu* menu, int position);
    virtual void SetVisibleCount(int count);
    virtual int GetVisibleCount() const { return m_visibleCount; }

    int GetSize() const { return static_cast<int>(m_entries.size()); }
    const std::wstring& operator[](int i) const { return m_entries[static_cast<std::size_t>(i)]; }
    // The name shown in the menu: the folder dropped when it is `currentDir`, middle folders
    // shortened to "..." to fit the display length.
    std::wstring GetDisplayName(int index, const std::wstring& currentDir) const;
    // "&1 ".."&9 ", "1&0 ", then "%d " for the menu number `number` (1-based).
    static std::wstring MenuPrefix(int number);

private:
    std::wstring EntryName(int i) const;

    win::Profile& m_profile;
    int m_firstCommand;
    std::wstring m_section;
    std::wstring m_entryFormat;
    int m_displayLength;
    std::vector<std::wstring> m_entries;
    int m_visibleCount;
    std::wstring m_originalText;
    bool m_textRemembered = false;
};

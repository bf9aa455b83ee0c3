/*
 * Keeps recently used file paths in a fixed number of slots, newest first, and shows them as menu
 * entries. ReadList fills the slots from the profile, Add moves a path to the front, and
 * UpdateMenu rebuilds the menu from them. Unused slots are empty strings, and WriteList and
 * UpdateMenu stop at the first one. Lowering the visible count clears the stored section, so
 * WriteList must run afterwards to store the remaining paths.
 */
#include "shell/RecentFileList.h"

#include <wx/menu.h>

#include <algorithm>
#include <cwchar>

#include "win/Profile.h"
#include "win/Registry.h"

CRecentFileListEx::CRecentFileListEx(win::Profile& profile, int firstCommand, const wchar_t* section,
                                     const wchar_t* entryFormat, int size, int displayLength)
    : m_profile(profile), m_firstCommand(firstCommand), m_section(section), m_entryFormat(entryFormat),
      m_displayLength(displayLength), m_entries(static_cast<std::size_t>(size)), m_visibleCount(size)
{
}

std::wstring CRecentFileListEx::EntryName(int i) const
{
    // Entry names count from one: with the default format, index 0 gives File1.
    wchar_t name[64];
    std::swprintf(name, 64, m_entryFormat.c_str(), i + 1);
    return name;
}

void CRecentFileListEx::ReadList()
{
    for (int i = 0; i < GetSize(); ++i)
        m_entries[static_cast<std::size_t>(i)] = m_profile.GetProfileString(m_section.c_str(), EntryName(i).c_str());
}

void CRecentFileListEx::WriteList()
{
    // Like the framework: the section is rewritten with the entries in use, in one rewrite
    // of the settings file rather than one per entry.
    win::RegistryTransaction transaction;
    m_profile.WriteProfileString(m_section.c_str(), nullptr, nullptr);
    for (int i = 0; i < GetSize(); ++i) {
        const auto& e = m_entries[static_cast<std::size_t>(i)];
        if (e.empty()) break;
        m_profile.WriteProfileString(m_section.c_str(), EntryName(i).c_str(), e.c_str());
    }
}

void CRecentFileListEx::Add(const std::wstring& path)
{
    if (m_visibleCount <= 0 || path.empty()) return;
    auto it = std::find(m_entries.begin(), m_entries.end(), path);
    // A new path takes over the last slot. With slots a, b, c, adding d gives d, a, b, while
    // adding c again gives c, a, b.
    if (it == m_entries.end()) it = m_entries.end() - 1;
    std::rotate(m_entries.begin(), it, it + 1);
    m_entries.front() = path;
    // The shift may have pushed a path past the visible limit; this clears it.
    if (m_visibleCount < GetSize()) SetVisibleCount(m_visibleCount);
}

void CRecentFileListEx::SetVisibleCount(int count)
{
    if (count < GetSize()) {
        // Every start and every open comes here: one rewrite of the settings file (each is
        // flushed to the disk), not one per entry.
        win::RegistryTransaction transaction;
        m_profile.WriteProfileString(m_section.c_str(), nullptr, nullptr);
        // A negative count clears every slot, like zero, and Add then ignores new paths.
        for (int i = std::max(count, 0); i < GetSize(); ++i) {
            m_entries[static_cast<std::size_t>(i)].clear();
            m_profile.WriteProfileString(m_section.c_str(), EntryName(i).c_str(), L"");
        }
    }
    m_visibleCount = count;
}

std::wstring CRecentFileListEx::MenuPrefix(int number)
{
    wchar_t text[16];
    if (number < 10)
        std::swprintf(text, 16, L"&%d ", number);
    else if (number == 10)
        return L"1&0 ";
    else
        std::swprintf(text, 16, L"%d ", number);
    return text;
}

std::wstring CRecentFileListEx::GetDisplayName(int index, const std::wstring& currentDir) const
{
    std::wstring name = m_entries[static_cast<std::size_t>(index)];
    // currentDir must end with a slash, as UpdateMenu passes it; files in its subfolders keep
    // their full path.
    if (!currentDir.empty() && name.size() > currentDir.size() && name.compare(0, currentDir.size(), currentDir) == 0 &&
        name.find(L'/', currentDir.size()) == std::wstring::npos)
        return name.substr(currentDir.size());
    if (static_cast<int>(name.size()) <= m_displayLength) return name;
    // Keep the first folder and the file name; drop middle folders until it fits.
    const auto firstSep = name.find(L'/', 1);
    const auto lastSep = name.rfind(L'/');
    // With a single folder there is nothing to drop, so the name stays whole even when too long.
    if (firstSep == std::wstring::npos || lastSep <= firstSep) return name;
    const std::wstring head = name.substr(0, firstSep + 1);
    std::wstring tail = name.substr(lastSep);
    std::wstring middle = name.substr(firstSep + 1, lastSep - firstSep - 1);
    // Folders go from the left, keeping those nearest the file. With a limit of 30,
    // /data/lab/pictures/2024/cells/a.png (35 characters) is tried with lab/pictures/2024/cells
    // (39), then pictures/2024/cells (35), and ends as /data/.../2024/cells/a.png (26).
    while (!middle.empty()) {
        const std::wstring candidate = head + L"..." + (middle.empty() ? L"" : L"/" + middle) + tail;
        if (static_cast<int>(candidate.size()) <= m_displayLength) return candidate;
        const auto sep = middle.find(L'/');
        middle = sep == std::wstring::npos ? std::wstring() : middle.substr(sep + 1);
    }
    return head + L"..." + tail;
}

void CRecentFileListEx::UpdateMenu(wxMenu* menu, int position)
{
    if (!menu || position < 0 || position > static_cast<int>(menu->GetMenuItemCount())) return;
    wxMenuItem* item = static_cast<std::size_t>(position) < menu->GetMenuItemCount()
                           ? menu->FindItemByPosition(static_cast<std::size_t>(position))
                           : nullptr;
    // The label is taken once, before the first rebuild, because file entries replace the
    // placeholder later.
    if (!m_textRemembered && item) {
        m_originalText = item->GetItemLabel().ToStdWstring();
        m_textRemembered = true;
    }
    // Remove the entries of the list (they carry our command ids) and the placeholder.
    for (int i = 0; i < GetSize(); ++i)
        if (wxMenuItem* old = menu->FindItem(m_firstCommand + i)) menu->Destroy(old);
    if (m_entries.empty() || m_entries.front().empty()) {
        wxMenuItem* placeholder = menu->Insert(static_cast<std::size_t>(position), m_firstCommand, m_originalText);
        placeholder->Enable(false);
        return;
    }
    const std::wstring cwd = wxGetCwd().ToStdWstring() + L"/";
    for (int i = 0; i < GetSize() && !m_entries[static_cast<std::size_t>(i)].empty(); ++i) {
        std::wstring shown;
        // A doubled ampersand shows as one; a single one would mark an access key.
        for (wchar_t c : GetDisplayName(i, cwd)) {
            shown.push_back(c);
            if (c == L'&') shown.push_back(L'&');
        }
        const int number = (i & 15) + 1;
        menu->Insert(static_cast<std::size_t>(position + i), m_firstCommand + i, MenuPrefix(number) + shown);
    }
}

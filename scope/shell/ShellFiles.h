// File operations of the two browsers: files on the clipboard and in drags (a URI list plus
// the copy/cut marker the desktop's file managers read), copying and moving with a question
// before anything is replaced, and links named "<file>.lnk".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class wxArrayString;
class wxDataObject;
class wxString;
class wxWindow;

#include "win/HostRef.h"

namespace shellfiles {

// Drop effects: copy 1, move 2, link 4. "Copy" puts 5 (copy and link) on the clipboard,
// "Cut" 2.
constexpr std::uint32_t EffectCopy = 1, EffectMove = 2, EffectLink = 4;
constexpr std::uint32_t ClipboardCopy = 5, ClipboardCut = 2;

// A data object with the files as a URI list and, for a non-zero effect, the copy/cut marker.
wxDataObject* MakeFileDataObject(const std::vector<std::wstring>& paths, std::uint32_t effect);
// Drags the files out of `source` (copy, move or link); `fromHere` is set meanwhile.
void DragFiles(wxWindow* source, const std::vector<std::wstring>& paths, bool& fromHere);
bool PutFilesOnClipboard(const std::vector<std::wstring>& paths, std::uint32_t effect);
// The clipboard's files (existing local files only) and its effect (0 without the marker).
// False when it holds no file list.
bool ReadClipboardFiles(std::vector<std::wstring>& paths, std::uint32_t& effect);
bool ClipboardHasFiles();
void EmptyClipboard();
// Names from another program: only existing local files are kept.
std::vector<std::wstring> ExistingLocalFiles(const wxArrayString& names);

// Copies or moves the files into `folder`. A file is never put onto itself; an existing
// target is replaced only after Yes (or Yes to all); Cancel stops. A move across file
// systems is a copy and a removal. Errors show the system's text and stop. False when
// stopped.
bool TransferFiles(wxWindow* owner, const std::vector<std::wstring>& files, const std::wstring& folder, bool move);
// The replace question: wxID_YES, wxID_YESTOALL, wxID_NO or wxID_CANCEL. The program asks the
// user (this module's own question, set in place here); tests answer it themselves.
class ReplaceQuestion {
public:
    virtual ~ReplaceQuestion() = default;
    virtual int Ask(wxWindow* owner, const wxString& name) = 0;
};
extern win::HostRef<ReplaceQuestion> TheReplaceQuestion;

// A link to `source` in `folder` named after it with ".lnk" appended (unless it already ends
// so): 1 made, -1 skipped or failed, 0 stop (cancelled). An existing link is replaced, in
// one step, only after Yes.
int CreateShortcutInFolder(wxWindow* owner, const std::wstring& source, const std::wstring& folder);

// The effect of a drag over the file browser.
std::uint32_t BrowseDropEffect(bool folderShown, bool hasFiles, bool fromHere, bool ctrl, bool shift, bool alt);

} // namespace shellfiles

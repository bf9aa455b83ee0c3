// Message boxes in the shape the application asks its questions: the text (usually a
// translated one), a caption (the program's name when empty), MB_... buttons, icon and
// default button, and the answer as IDOK, IDCANCEL, IDYES or IDNO.
//
// Tests answer boxes without a human: SetMessageBoxHandler routes every box to a function
// instead of a modal dialog (the GUI test main installs one that fails the test on any box
// a test did not ask for).
#pragma once

#include <wx/string.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string_view>

#include "ui/UiTypes.h"

class wxWindow;
class wxMessageDialog;

namespace ui {

struct MessageBoxRequest {
    wxWindow* parent;
    wxString text;
    wxString caption; // already defaulted to the program's name
    UINT flags;
};

using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;

// Installs `handler` (an empty function restores the real dialog) and returns the one it
// replaces. User-interface thread only, like the boxes themselves.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// Shows a modal box (owned by `parent`, or by the main window when null) and returns the
// button chosen. Closing a box without pressing a button answers IDCANCEL, or IDNO for a
// Yes/No box, which has no Cancel.
int MessageBox(wxWindow* parent, const wxString& text, const wxString& caption = wxString(), UINT flags = MB_OK);

// The same with the text of a translation key; a key without a text shows the key itself,
// so the box still says something.
int MessageBoxKey(wxWindow* parent, std::string_view key, UINT flags = MB_OK);

// The text that ShowLastErrorMessage shows for `error`.
wxString LastErrorText(int error);

namespace detail {
// The dialog MessageBox shows for a request, and its answer in Windows terms.
std::unique_ptr<wxMessageDialog> CreateMessageDialog(const MessageBoxRequest& request);
int AnswerFromDialogResult(int wxResult, UINT flags);
} // namespace detail

} // namespace ui

// A warning box with the system's text of `error` (the calling thread's errno by default);
// 0 shows the translated "ids_errgeneric", an error without a system text that text with
// the code.
void ShowLastErrorMessage(int error = errno, wxWindow* parent = nullptr);

// The same box for a given system error code (0 shows the system's own text for 0).
void ShowErrorMessage(int error, wxWindow* parent = nullptr);

// A warning that memory ran out: the translated "ids_memoryx86", or "ids_memory" when that
// has no text.
void ShowOutOfMemoryMessage(wxWindow* parent = nullptr);

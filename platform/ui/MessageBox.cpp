/*
 * Translates a request made of MB_ flags into a wxWidgets message dialog, and the dialog's result
 * back into an ID value. Every box passes through ui::MessageBox, which fills in the caption and
 * then lets either the installed handler or a real modal dialog answer. The other functions that
 * show a box only choose its text, from a translation key or an error code.
 */
#include "ui/MessageBox.h"

#include <wx/app.h>
#include <wx/msgdlg.h>

#include <cstring>
#include <string>

#include "lingrel/Lingrel.h"

namespace ui {
namespace {

// A local static is constructed on first use, so the handler can be installed before this file's
// globals would be set up.
MessageBoxHandler& InstalledBoxHandler()
{
    static MessageBoxHandler handler;
    return handler;
}

} // namespace

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    MessageBoxHandler previous = std::move(InstalledBoxHandler());
    InstalledBoxHandler() = std::move(handler);
    return previous;
}

namespace detail {

std::unique_ptr<wxMessageDialog> CreateMessageDialog(const MessageBoxRequest& request)
{
    long style = 0;
    // The button kind is a number inside the mask, not a set of bits, and must be compared whole:
    // MB_RETRYCANCEL (5) contains the bit of MB_YESNO (4).
    const UINT buttons = request.flags & MB_TYPEMASK;
    const UINT defaultButton = request.flags & MB_DEFMASK;
    switch (buttons) {
    case MB_OKCANCEL:
        style |= wxOK | wxCANCEL;
        if (defaultButton == MB_DEFBUTTON2) style |= wxCANCEL_DEFAULT;
        break;
    case MB_YESNO:
        style |= wxYES_NO;
        if (defaultButton == MB_DEFBUTTON2) style |= wxNO_DEFAULT;
        break;
    case MB_YESNOCANCEL:
        style |= wxYES_NO | wxCANCEL;
        if (defaultButton == MB_DEFBUTTON2) style |= wxNO_DEFAULT;
        if (defaultButton == MB_DEFBUTTON3) style |= wxCANCEL_DEFAULT;
        break;
    case MB_RETRYCANCEL: // OK and Cancel, the OK button labelled Retry
        style |= wxOK | wxCANCEL;
        if (defaultButton == MB_DEFBUTTON2) style |= wxCANCEL_DEFAULT;
        break;
    default:
        style |= wxOK;
        break;
    }
    switch (request.flags & MB_ICONMASK) {
    case MB_ICONERROR:
        style |= wxICON_ERROR;
        break;
    case MB_ICONQUESTION:
        style |= wxICON_QUESTION;
        break;
    case MB_ICONWARNING:
        style |= wxICON_WARNING;
        break;
    case MB_ICONINFORMATION:
        style |= wxICON_INFORMATION;
        break;
    default:
        style |= wxICON_NONE;
        break;
    }
    auto dialog = std::make_unique<wxMessageDialog>(request.parent, request.text, request.caption, style | wxCENTRE);
    if (buttons == MB_RETRYCANCEL) dialog->SetOKCancelLabels(_("&Retry"), wxID_CANCEL);
    return dialog;
}

int AnswerFromDialogResult(int wxResult, UINT flags)
{
    switch (wxResult) {
    case wxID_OK:
        // A Retry button is a relabelled OK button and reports wxID_OK, so only the flags tell the
        // two apart.
        return (flags & MB_TYPEMASK) == MB_RETRYCANCEL ? IDRETRY : IDOK;
    case wxID_YES:
        return IDYES;
    case wxID_NO:
        return IDNO;
    default:
        return (flags & MB_TYPEMASK) == MB_YESNO ? IDNO : IDCANCEL;
    }
}

} // namespace detail

int MessageBox(wxWindow* parent, const wxString& text, const wxString& caption, UINT flags)
{
    MessageBoxRequest request{parent, text, caption, flags};
    if (request.caption.empty() && wxTheApp) request.caption = wxTheApp->GetAppDisplayName();
    // Runs after the caption is filled in and before any dialog is created; the handler's value is
    // returned unchanged.
    if (auto& handler = InstalledBoxHandler()) return handler(request);
    auto dialog = detail::CreateMessageDialog(request);
    return detail::AnswerFromDialogResult(dialog->ShowModal(), flags);
}

int MessageBoxKey(wxWindow* parent, std::string_view key, UINT flags)
{
    const wchar_t* text = lingrel_string(key);
    // The key's size is passed along because a string_view need not end in a null character.
    return MessageBox(parent, *text ? wxString(text) : wxString::FromUTF8(key.data(), key.size()), wxString(), flags);
}

} // namespace ui

namespace ui {

wxString LastErrorText(int error)
{
    const wchar_t* generic = lingrel_string("ids_errgeneric");
    if (error == 0) return wxString(generic);
    // glibc answers "Unknown error N" for codes it has no text for.
    const char* text = std::strerror(error);
    if (text && *text && std::strncmp(text, "Unknown error", 13) != 0) return wxString::FromUTF8(text);
    // Error 5000, for example, gives the generic text followed by ". 0x00001388".
    return wxString::Format("%s. 0x%08x", wxString(generic), static_cast<unsigned>(error));
}

} // namespace ui

void ShowLastErrorMessage(int error, wxWindow* parent)
{
    // The empty caption makes MessageBox use the program's name.
    ui::MessageBox(parent, ui::LastErrorText(error), wxString(), MB_OK | MB_ICONWARNING);
}

void ShowErrorMessage(int error, wxWindow* parent)
{
    // Zero is handled here because LastErrorText would answer it with the generic text.
    const wxString text = error ? ui::LastErrorText(error) : wxString::FromUTF8(std::strerror(0));
    ui::MessageBox(parent, text, wxString(), MB_OK | MB_ICONWARNING);
}

void ShowOutOfMemoryMessage(wxWindow* parent)
{
    const wchar_t* text = lingrel_string("ids_memoryx86");
    if (!text || !*text) text = lingrel_string("ids_memory");
    ui::MessageBox(parent, wxString(text), wxString(), MB_OK | MB_ICONWARNING);
}

// The modal dialogs and message boxes that are up, so that an end request (a session's
// logout, a service manager's stop) can end them all as if each had been cancelled.
#pragma once

class wxDialog;

namespace ui {

// Starts following modal dialogs (once, before the first one shows).
void TrackModalDialogs();

// How many modal dialogs or message boxes are showing now.
int OpenModalDialogs();

// Ends every modal loop as if its dialog were cancelled. After this, every further modal
// dialog is answered Cancel without showing, for the rest of the process.
void CancelModalDialogs();

// True once CancelModalDialogs ran.
bool ModalDialogsRefused();

} // namespace ui

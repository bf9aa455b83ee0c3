// The platform's file dialog answering as soon as it has checked what the user chose.
#pragma once

class wxDialog;

namespace ui {

// Call once before the dialog's first ShowModal. GTK's file chooser dialog accepts a file
// by pressing its default button, and a button pressed from the program rather than by the
// mouse stays down for a quarter of a second before it answers. Enter in the typed-name
// box pays that twice: once to start the dialog's check that the typed file exists, and
// again when the check, which takes a few milliseconds, asks the dialog to answer. A file
// activated in the list (Enter or a double click) pays it once. Here each of those asks the
// dialog for the default button's own response at once: the dialog checks the choice
// exactly as the button would have it checked, and shows, accepts and refuses the same
// things. Nothing is changed where the platform is not GTK or the dialog has no default
// button with an accepting response.
void AnswerFileDialogAtOnce(wxDialog& dialog);

} // namespace ui

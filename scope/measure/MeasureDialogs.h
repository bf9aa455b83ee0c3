// The three small dialogs the shapes and tools open: the text of a text annotation and the
// scale-bar length in pixels or in metres. The dialogs themselves live with the panes; they
// install a provider here at start-up. A call before that stops the program.
#pragma once

#include <string>

#include "win/HostRef.h"

class wxWindow;

class MeasureDialogProvider {
public:
    virtual ~MeasureDialogProvider() = default;
    // CTextDlg: text in and out; true for OK.
    virtual bool EditText(wxWindow* parent, std::wstring& text) = 0;
    // CScalebarpxdlg: pixels in (preset) and out, 10..10000; true for OK.
    virtual bool AskPixelLength(wxWindow* parent, int& pixels) = 0;
    // CScalebarlenDlg: metres in (0 for a new bar) and out; true for OK.
    virtual bool AskMetricLength(wxWindow* parent, double& metres) = 0;
};

extern win::HostRef<MeasureDialogProvider> MeasureDialogs;

// The calls of the shapes and tools; each checks the result's range.
bool RunTextDialog(wxWindow* parent, std::wstring& text);
// Returns the pixel length, or -1 when cancelled or out of 10..10000.
int RunPixelLengthDialog(wxWindow* parent, int preset);
// Returns the length in metres, or 0 when cancelled or not above 2^-52.
double RunMetricLengthDialog(wxWindow* parent, double preset);

// The per-format save option dialogs (wx, built in code; every control has its id so that
// callers and tests find it with GetDlgItem).
#pragma once

#include "graviel/Graviel.h"

class wxWindow;

// Control ids of the option dialogs.
enum IoptControlId : int {
    IDC_IOPT_QUALITY = 1001,          // slider: JPEG 0..100, WebP and JPEG 2000 1..100
    IDC_IOPT_QUALITY_EDIT = 1002,     // spin control beside it
    IDC_IOPT_PROGRESSIVE = 1003,      // check box (JPEG)
    IDC_IOPT_LOSSLESS = 1004,         // check box (WebP, JPEG 2000)
    IDC_IOPT_COMPRESSION = 1005,      // slider 0..9 (PNG)
    IDC_IOPT_TIFF_COMPRESSION = 1006, // choice: none, LZW, Deflate
    IDC_IOPT_APPEND = 1007,           // check box: add a page to an existing file (TIFF)
    IDC_IOPT_SAVE_DEFAULT = 1008,     // check box: keep these settings as the defaults
    IDC_IOPT_DEFAULTS = 1019,         // button: the built-in settings
    IDC_IOPT_QUALITY_LABEL = 1011,
    IDC_IOPT_COMPRESSION_LABEL = 1012,
};

// Modes of iopt_Dlg.
constexpr int IOPT_MODE_SAVE = 0;     // the save dialog's Option button
constexpr int IOPT_MODE_DEFAULTS = 1; // the file-type page: the result becomes the default

// Shows the format's option dialog modally, starting from `current`, and returns the record
// to use: the dialog's on OK, `current` on Cancel or for a format without a dialog. In
// defaults mode, and when the user ticks IDC_IOPT_SAVE_DEFAULT, OK also stores the result as
// the format's default (iopt_set_default).
GravielOptions iopt_Dlg(int format, wxWindow* parent, int mode, const GravielOptions& current);

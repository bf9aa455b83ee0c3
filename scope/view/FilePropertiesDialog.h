// The one file-properties dialog: the image view's File Properties and the file browser's
// Properties both show it.
#pragma once

#include <string>

class wxWindow;

// Modal. The image facts are shown when `bits` is above 0.
void ShowFilePropertiesDialog(wxWindow* parent, const std::wstring& path, int width, int height, int bits);

// The printers the desktop's print system knows, by name. wx chooses a printer by name but
// cannot list them; the toolkit under wx can, and is asked at run time.
#pragma once

#include <string>
#include <vector>

namespace ui {

// Every printer's name (the print-to-file printer too); empty when the toolkit offers no
// listing.
std::vector<std::wstring> PrinterNames();

} // namespace ui

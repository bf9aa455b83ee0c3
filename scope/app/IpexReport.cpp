/*
 * Turns a negative result code into a single warning box whose text comes from the string table.
 */
#include "app/IpexReport.h"

#include <wx/aui/tabmdi.h>

#include "app/AppHost.h"
#include "lingrel/Lingrel.h"
#include "ui/MessageBox.h"

void ReportIpexResult(std::int32_t result)
{
    if (result >= 0) return;
    const wchar_t* text = nullptr;
    if (result == -2) {
        text = lingrel_string("ids_memoryx86");
        // Null and empty both count as missing here.
        if (!text || !*text) text = lingrel_string("ids_memory");
    } else {
        text = lingrel_string("ids_actionfailed");
    }
    ui::MessageBox(TheAppHost->MainWindow(), wxString(text), wxString(), MB_OK | MB_ICONWARNING);
}

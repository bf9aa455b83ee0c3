#include "ui/Printers.h"

#include <dlfcn.h>

#include "win/Utf8.h"

namespace ui {

namespace {
// The toolkit is loaded with wx; its listing is found by name so that no toolkit headers are
// needed. Both objects are opaque here.
using PrinterFunc = int (*)(void* printer, void* data);
using EnumeratePrinters = void (*)(PrinterFunc func, void* data, void (*destroy)(void*), int wait);
using PrinterGetName = const char* (*)(void* printer);

PrinterGetName GetName = nullptr;

int AddPrinter(void* printer, void* data)
{
    if (const char* name = GetName ? GetName(printer) : nullptr)
        static_cast<std::vector<std::wstring>*>(data)->push_back(win::FromUtf8(name));
    return 0; // go on with the next one
}
} // namespace

std::vector<std::wstring> PrinterNames()
{
    std::vector<std::wstring> names;
    auto enumerate = reinterpret_cast<EnumeratePrinters>(::dlsym(RTLD_DEFAULT, "gtk_enumerate_printers"));
    GetName = reinterpret_cast<PrinterGetName>(::dlsym(RTLD_DEFAULT, "gtk_printer_get_name"));
    if (!enumerate || !GetName) return names;
    enumerate(&AddPrinter, &names, nullptr, 1); // waits until every back end has answered
    return names;
}

} // namespace ui

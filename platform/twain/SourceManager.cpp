/*
 * Answers TWAIN calls by driving a SANE library loaded at run time, and hands a scanned image back
 * as a packed bitmap in a movable block. DSM_Entry sends a call to one operation, and the
 * operations share a single Manager record holding the library, the open source and the state of
 * the scan. The order is: load the module, open the manager, open a source, enable it, transfer
 * and end each page, then undo these steps in reverse. The source speaks to the application
 * through posted messages, which ProcessEvent turns into TWAIN events. A failing operation leaves
 * a condition code that a status call reads and clears.
 */
#include "twain/SourceManager.h"

#include <dlfcn.h>
#include <sane/sane.h>
#include <sane/saneopts.h>
#include <wx/button.h>
#include <wx/choicdlg.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/progdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/weakref.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "lingrel/Lingrel.h"
#include "twain/SaneImage.h"
#include "ui/MessageBox.h"
#include "ui/Messages.h"
#include "win/Registry.h"

namespace twain {

win::HostRef<ManagerDialogs> TheManagerDialogs("twain::ManagerDialogs");

void InstallWindowManagerDialogs()
{
    // A function static, so the pointer handed over outlives this call, and calling again sets the
    // same object.
    static WindowManagerDialogs dialogs;
    TheManagerDialogs.Set(&dialogs);
}

// ---- movable blocks ----

namespace {
// Sits in front of the caller's bytes in the same allocation. The handle is the address of this
// head, and the data starts BlockHeadBytes after it, so a handle must go through GlobalLock before
// its contents are touched.
struct BlockHead {
    std::size_t bytes;
    std::size_t locks;
};
// The head's size rounded up to a multiple of 16, so the data keeps the alignment the allocator
// gave the block. A head of two 4-byte fields gives (8 + 15) / 16 * 16 = 16, and two 8-byte fields
// also give 16.
constexpr std::size_t BlockHeadBytes = (sizeof(BlockHead) + 15) / 16 * 16;
} // namespace

TW_HANDLE GlobalAlloc(UINT flags, std::size_t bytes)
{
    // The limit also keeps the sum with the head from wrapping where size_t has 32 bits.
    if (bytes > MaxImageBytes) return nullptr;
    void* raw = (flags & GMEM_ZEROINIT) ? std::calloc(1, BlockHeadBytes + bytes) : std::malloc(BlockHeadBytes + bytes);
    if (!raw) return nullptr;
    *static_cast<BlockHead*>(raw) = BlockHead{bytes, 0};
    return raw;
}

// Reports the bytes asked for, without the head. A null handle has size 0, which lets
// SetCapability reject a missing container with the same test as one that is too small.
std::size_t GlobalSize(TW_HANDLE block) { return block ? static_cast<BlockHead*>(block)->bytes : 0; }

// Locks are counted but the block does not move, so the address is the same at each call. Every
// lock needs its own GlobalUnlock.
void* GlobalLock(TW_HANDLE block)
{
    if (!block) return nullptr;
    ++static_cast<BlockHead*>(block)->locks;
    return static_cast<char*>(block) + BlockHeadBytes;
}

// True while other locks remain. False means either that the last lock has just gone or that there
// was none to remove, so the result does not tell success from failure.
bool GlobalUnlock(TW_HANDLE block)
{
    if (!block || !static_cast<BlockHead*>(block)->locks) return false;
    return --static_cast<BlockHead*>(block)->locks != 0;
}

// Takes the handle, not the address GlobalLock returned, since the allocation begins at the head.
// The lock count is not looked at.
void GlobalFree(TW_HANDLE block) { std::free(block); }

TW_IDENTITY MakeIdentity(TW_UINT32 number, const std::string& manufacturer, const std::string& family,
                         const std::string& product)
{
    // Zeroed first: the copies below write no terminator and rely on the zeros that are already
    // there.
    TW_IDENTITY id{};
    id.Id = number;
    id.Version.MajorNum = 1;
    id.Version.Language = TWLG_ENGLISH;
    id.Version.Country = TWCY_USA;
    id.ProtocolMajor = 1;
    id.ProtocolMinor = 8;
    id.SupportedGroups = DG_CONTROL_IMAGE;
    const auto copy = [](TW_STR32& to, const std::string& text) {
        // Leaves at least two bytes of the field at zero. TW_STR32 has 34 bytes, so a 40-character
        // device name is cut to its first 32, and OpenSource has to compare names in this cut
        // form.
        std::memcpy(to, text.data(), std::min(text.size(), sizeof(to) - 2));
    };
    copy(id.Manufacturer, manufacturer);
    copy(id.ProductFamily, family);
    copy(id.ProductName, product);
    return id;
}

// ---- the back end ----

namespace {

// The SANE entry points, looked up by name so that the program starts without the library
// installed. They are null until LoadSourceManagerModule has found the whole set, and null again
// after unloading, so a caller must know that a module is loaded or a source is open.
struct SaneCalls {
    SANE_Status (*init)(SANE_Int*, SANE_Auth_Callback);
    void (*exit)();
    SANE_Status (*get_devices)(const SANE_Device***, SANE_Bool);
    SANE_Status (*open)(SANE_String_Const, SANE_Handle*);
    void (*close)(SANE_Handle);
    const SANE_Option_Descriptor* (*get_option_descriptor)(SANE_Handle, SANE_Int);
    SANE_Status (*control_option)(SANE_Handle, SANE_Int, SANE_Action, void*, SANE_Int*);
    SANE_Status (*get_parameters)(SANE_Handle, SANE_Parameters*);
    SANE_Status (*start)(SANE_Handle);
    SANE_Status (*read)(SANE_Handle, SANE_Byte*, SANE_Int, SANE_Int*);
    void (*cancel)(SANE_Handle);
};

struct Device {
    std::string name, vendor, model;
};

// All state of the one session. The parts nest: a handle needs an open manager, and enabled needs
// a handle. The operations test these fields to refuse calls out of order, so each must change in
// step with the SANE call it stands for.
struct Manager {
    void* module = nullptr;
    SaneCalls sane{};
    std::string library = "libsane.so.1";
    bool open = false;
    // Why the latest failure happened. It stays until a status call reads it, another failure
    // replaces it or the manager is opened again.
    TW_UINT16 condition = TWCC_SUCCESS;
    std::vector<Device> devices;
    // Number for the next source opened. It keeps growing over the session, so an identity from an
    // earlier opening does not match the present one.
    TW_UINT32 nextId = 1;
    // The open source.
    SANE_Handle handle = nullptr;
    std::string sourceName;
    TW_IDENTITY source{};
    bool enabled = false;
    HWND owner = nullptr;
    // Number of the current enabling, carried by the source's messages so that ProcessEvent can
    // drop those left over from an earlier one.
    LPARAM enabling = 0;
    // Weak because the window may be destroyed along with its parent; the reference then turns
    // null and CloseDialog has nothing to do.
    wxWeakRef<wxDialog> dialog;
    // A page of a feeder has been started and waits for its transfer.
    bool pageStarted = false;
    // The last transfer ended with its image (the feeder may go on).
    bool lastDone = false;
    // Read when the page starts: the back end may refuse its options while it scans.
    double pageDpi = 0;
    // Tells EndTransfer whether to try for another page.
    bool pageFromFeeder = false;
};

Manager& M()
{
    static Manager manager;
    return manager;
}

// Records the reason and gives the return code in one step, so operations can write return
// Fail(...). A cancel by the user is not reported this way.
TW_UINT16 Fail(TW_UINT16 condition)
{
    M().condition = condition;
    return TWRC_FAILURE;
}

constexpr const char* SettingsKey = "Software\\Brennomar\\ScannerSources";

// Builds the list anew, so an index taken before this call may mean another device afterwards.
// When the back end fails, the list stays empty and callers report that there is no source.
void RefreshDevices()
{
    Manager& m = M();
    m.devices.clear();
    const SANE_Device** list = nullptr;
    // SANE_FALSE asks for network scanners as well as local ones. The returned list belongs to the
    // back end and holds until the next such call or sane_exit, hence the copies into Device.
    if (m.sane.get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD || !list) return;
    for (int i = 0; list[i]; ++i)
        if (list[i]->name)
            m.devices.push_back(
                Device{list[i]->name, list[i]->vendor ? list[i]->vendor : "", list[i]->model ? list[i]->model : ""});
}

void FillIdentity(TW_IDENTITY& id, const Device& device, TW_UINT32 number)
{
    // The SANE device name goes into the product name, because OpenSource finds the device again
    // by that field; the model becomes the product family.
    id = MakeIdentity(number, device.vendor, device.model, device.name);
}

// The stored default when it is present, else the first device; -1 when there is none.
int DefaultIndex()
{
    const std::string stored = StoredDefaultSource();
    for (std::size_t i = 0; i < M().devices.size(); ++i)
        if (M().devices[i].name == stored) return static_cast<int>(i);
    return M().devices.empty() ? -1 : 0;
}

void StoreDefaultSource(const std::string& name)
{
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, SettingsKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    // The length counts the terminating zero, as a REG_SZ value should.
    RegSetValueEx(key, "Default", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                  static_cast<DWORD>(name.size() + 1));
    RegCloseKey(key);
}

// ---- options ----

int FindOption(const std::string& name, const SANE_Option_Descriptor** found)
{
    Manager& m = M();
    // Without an open source there is nothing to ask. This test also covers SetSourceOption and
    // SourceOption, which may be called when no library is loaded.
    if (!m.handle) return -1;
    SANE_Int count = 0;
    // In SANE, option 0 holds the number of options, itself included, so the search runs from 1 to
    // count - 1.
    if (m.sane.control_option(m.handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD) return -1;
    for (SANE_Int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor* d = m.sane.get_option_descriptor(m.handle, i);
        if (d && d->name && name == d->name) {
            // The descriptor belongs to the back end, and its contents may change when an option
            // is set. Callers look it up again for each use instead of keeping it.
            if (found) *found = d;
            return i;
        }
    }
    return -1;
}

// An inactive option has no meaning under the current settings, and one without a size has no
// value to read or write. The pointer must not be null.
bool Usable(const SANE_Option_Descriptor* d) { return SANE_OPTION_IS_ACTIVE(d->cap) && d->size > 0; }

// The value of a single-valued option (string, bool, int, fixed) as text.
std::string OptionText(int index, const SANE_Option_Descriptor* d)
{
    if (!Usable(d)) return {};
    // One byte more than the option's size, left at zero, so a string that fills its space still
    // ends.
    std::vector<char> buffer(static_cast<std::size_t>(d->size) + 1, 0);
    if (M().sane.control_option(M().handle, index, SANE_ACTION_GET_VALUE, buffer.data(), nullptr) != SANE_STATUS_GOOD)
        return {};
    SANE_Word word = 0;
    // Copied rather than cast, since the character buffer promises no alignment for a word. For an
    // option of several words this takes the first.
    std::memcpy(&word, buffer.data(), std::min<std::size_t>(sizeof(word), buffer.size()));
    switch (d->type) {
    case SANE_TYPE_STRING:
        return std::string(buffer.data());
    case SANE_TYPE_BOOL:
        return word ? "true" : "false";
    case SANE_TYPE_INT:
        return std::to_string(word);
    case SANE_TYPE_FIXED: {
        char text[32];
        // SANE fixed values have 16 fraction bits: the word 9863168 is 150.5 * 65536 and becomes
        // "150.5". AddChoice uses the same %g form, so the current value can be found among the
        // listed ones.
        std::snprintf(text, sizeof(text), "%g", SANE_UNFIX(word));
        return text;
    }
    default:
        return {};
    }
}

// Dots per inch as the source is set now, 0 when it has no such option or its value cannot be
// read.
double Resolution()
{
    const SANE_Option_Descriptor* d = nullptr;
    const int index = FindOption(SANE_NAME_SCAN_RESOLUTION, &d);
    if (index < 0) return 0;
    return std::atof(OptionText(index, d).c_str());
}

bool FeederSource()
{
    std::string source = SourceOption(SANE_NAME_SCAN_SOURCE);
    // Through unsigned char because tolower is undefined for negative values. "ADF Duplex" becomes
    // "adf duplex" and matches, while "Flatbed" contains neither word.
    std::transform(source.begin(), source.end(), source.begin(), [](unsigned char c) { return std::tolower(c); });
    return source.find("feeder") != std::string::npos || source.find("adf") != std::string::npos;
}

// ---- the source dialog ----

wxString Text(const char* key, const char* english)
{
    const wchar_t* text = lingrel_string(key);
    // Falls back to the English text when the looked-up string is empty.
    return *text ? wxString(text) : wxString(english);
}

// The source's own settings window, shown without a modal loop while the source is enabled. A
// choice is written to the device at once, so Scan has nothing to collect. Its buttons just post
// messages: the application decides when to transfer and when to disable, and DisableSource
// removes the window.
class CSourceDialog : public wxDialog {
public:
    CSourceDialog(wxWindow* parent, const wxString& title, LPARAM enabling)
        : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
          m_enabling(enabling)
    {
        auto* grid = new wxFlexGridSizer(2, wxSize(8, 6));
        AddChoice(grid, IdSourceMode, SANE_NAME_SCAN_MODE, Text("ids_twain_mode", "Mode:"));
        AddChoice(grid, IdSourceResolution, SANE_NAME_SCAN_RESOLUTION, Text("ids_twain_resolution", "Resolution:"));
        AddChoice(grid, IdSourceInput, SANE_NAME_SCAN_SOURCE, Text("ids_twain_source", "Source:"));
        AddChoice(grid, IdSourceDepth, SANE_NAME_BIT_DEPTH, Text("ids_twain_depth", "Depth:"));
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        auto* scan = new wxButton(this, IdSourceScan, Text("ids_twain_scan", "&Scan"));
        auto* close = new wxButton(this, IdSourceClose, Text("ids_twain_close", "&Close"));
        buttons->Add(scan, 0, wxRIGHT, 6);
        buttons->Add(close);
        auto* top = new wxBoxSizer(wxVERTICAL);
        top->Add(grid, 1, wxALL | wxEXPAND, 10);
        top->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 10);
        SetSizerAndFit(top);
        scan->SetDefault();
        scan->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Post(MSG_XFERREADY); });
        close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Post(MSG_CLOSEDSREQ); });
        // The event is not skipped, so the window stays until the application answers by disabling
        // the source.
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Post(MSG_CLOSEDSREQ); });
    }

private:
    // A choice for an option the source offers with a list of values; nothing otherwise.
    void AddChoice(wxSizer* grid, int id, const char* option, const wxString& label)
    {
        const SANE_Option_Descriptor* d = nullptr;
        const int index = FindOption(option, &d);
        if (index < 0 || !Usable(d)) return;
        wxArrayString values;
        if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST) {
            for (const SANE_String_Const* s = d->constraint.string_list; s && *s; ++s)
                values.Add(wxString::FromUTF8(*s));
        } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
            const SANE_Word* list = d->constraint.word_list;
            // A SANE word list carries its length in element 0, so the values begin at 1.
            for (SANE_Word i = 1; list && i <= list[0]; ++i)
                values.Add(d->type == SANE_TYPE_FIXED ? wxString::Format("%g", SANE_UNFIX(list[i]))
                                                      : wxString::Format("%d", list[i]));
        } else if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range) {
            // The usual resolutions within the range, and the current value.
            const SANE_Range& r = *d->constraint.range;
            const auto num = [d](SANE_Word w) { return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : double(w); };
            // A range from 50 to 600 offers 75, 100, 150, 200, 300 and 600. If the device now
            // stands at 240, the step below puts that first.
            for (double v : {75.0, 100.0, 150.0, 200.0, 300.0, 600.0, 1200.0, 2400.0})
                if (v >= num(r.min) && v <= num(r.max)) values.Add(wxString::Format("%g", v));
        }
        const wxString current = wxString::FromUTF8(OptionText(index, d));
        // The list must contain the current value, or the selection made below would find nothing
        // and the row would show blank.
        if (values.Index(current) == wxNOT_FOUND && !current.empty()) values.Insert(current, 0);
        // Leaves before any window is made, so an option without values gets neither label nor
        // choice.
        if (values.empty()) return;
        grid->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
        auto* choice = new wxChoice(this, id, wxDefaultPosition, wxDefaultSize, values);
        choice->SetStringSelection(current);
        // Copied for the handler, which runs long after this call has returned.
        const std::string name = option;
        choice->Bind(wxEVT_CHOICE, [this, name, choice](wxCommandEvent&) {
            SetSourceOption(name, choice->GetStringSelection().ToStdString(wxConvUTF8));
            // Done even when the device refused the value: reading the options back shows what is
            // really set.
            Refill();
        });
        grid->Add(choice, 1, wxEXPAND);
    }

    // One option may change what the others offer: show each one's value again.
    void Refill()
    {
        const std::pair<int, const char*> rows[] = {{IdSourceMode, SANE_NAME_SCAN_MODE},
                                                    {IdSourceResolution, SANE_NAME_SCAN_RESOLUTION},
                                                    {IdSourceInput, SANE_NAME_SCAN_SOURCE},
                                                    {IdSourceDepth, SANE_NAME_BIT_DEPTH}};
        // Rows that AddChoice left out are not found and are passed over. The lists themselves
        // stay as they were built; a value missing from its list does not change the selection.
        for (auto [id, option] : rows)
            if (auto* choice = dynamic_cast<wxChoice*>(FindWindow(id)))
                choice->SetStringSelection(wxString::FromUTF8(SourceOption(option)));
    }

    // Posted rather than acted on here, so the button's handler returns before the application
    // reacts, perhaps by closing this window.
    void Post(TW_UINT16 message) { PostMessageW(M().owner, SourceMessage, message, m_enabling); }

    LPARAM m_enabling;
};

void CloseDialog()
{
    if (wxDialog* dialog = M().dialog) {
        // Hidden first because wx puts off the deletion of a top-level window until pending events
        // are handled.
        dialog->Hide();
        dialog->Destroy();
    }
    M().dialog = nullptr;
}

// ---- the transfer ----

class ReadProgress {
public:
    // The window opens with the object and closes when the view is destroyed.
    ReadProgress(HWND owner, std::size_t total) : m_view(TheManagerDialogs->ShowReadProgress(owner)), m_total(total) {}
    // False when the user cancelled.
    bool Update(std::size_t done)
    {
        // 1,500,000 of 6,000,000 bytes gives 25. A total of 0 means the size is unknown and gives
        // -1, for which the window shows movement instead of a share.
        const int percent = m_total ? static_cast<int>(std::min<std::size_t>(done * 100 / m_total, 100)) : -1;
        return m_view->Show(percent);
    }

private:
    std::unique_ptr<ReadProgressView> m_view;
    std::size_t m_total;
};

enum class ReadResult { Done, Cancelled, Failed };

// Turns a failed status into a result and stores the condition for the failing case. A cancel
// leaves the condition as it was. It must not be called with a good status, which would count as a
// failure.
ReadResult FromStatus(SANE_Status status)
{
    if (status == SANE_STATUS_CANCELLED) return ReadResult::Cancelled;
    M().condition = status == SANE_STATUS_NO_MEM ? TWCC_LOWMEMORY : TWCC_OPERATIONERROR;
    return ReadResult::Failed;
}

// Reads one frame to its end. The rows never grow past what the parameters promise (or,
// for an unknown height, past the largest image), and a frame that ends short fails.
ReadResult ReadFrame(SaneFrame& frame, ReadProgress& progress, std::size_t& done, std::size_t total)
{
    Manager& m = M();
    const SANE_Parameters& p = frame.params;
    const std::size_t expected = FrameBytes(p);
    const std::size_t chunk = 256 * 1024;
    std::size_t have = 0;
    // A known height gets its full size at once. An unknown one starts at 256 KiB and grows as
    // data arrives.
    frame.rows.resize(expected ? expected : std::min<std::size_t>(chunk, MaxImageBytes));
    for (;;) {
        if (have == frame.rows.size()) {
            if (expected) {
                // All promised bytes are here: the next read must be the end.
                SANE_Byte extra;
                SANE_Int length = 0;
                // Reads a single byte to learn whether the frame is over. SANE reports the end on
                // a read of its own, and a device that still has data has sent more than its
                // parameters promised.
                const SANE_Status status = m.sane.read(m.handle, &extra, 1, &length);
                if (status == SANE_STATUS_EOF) break;
                if (status != SANE_STATUS_GOOD) return FromStatus(status);
                if (length > 0) {
                    m.condition = TWCC_OPERATIONERROR;
                    return ReadResult::Failed;
                }
                continue;
            }
            if (frame.rows.size() >= MaxImageBytes) {
                m.condition = TWCC_LOWMEMORY;
                return ReadResult::Failed;
            }
            // Doubling keeps the copying small: 256 KiB, 512 KiB and so on to 1 GiB, after which
            // the limit of 0x7FFFFFFF bytes applies.
            frame.rows.resize(std::min<std::size_t>(frame.rows.size() * 2, MaxImageBytes));
        }
        // Reads at most 256 KiB at a time, which also gives the progress window regular chances to
        // report a cancel.
        const std::size_t room = std::min<std::size_t>(frame.rows.size() - have, chunk);
        SANE_Int length = 0;
        const SANE_Status status =
            m.sane.read(m.handle, frame.rows.data() + have, static_cast<SANE_Int>(room), &length);
        if (status == SANE_STATUS_EOF) break;
        if (status != SANE_STATUS_GOOD) return FromStatus(status);
        // Checked before it is added, since a negative or too large length would carry the next
        // write outside the buffer.
        if (length < 0 || static_cast<std::size_t>(length) > room) {
            m.condition = TWCC_OPERATIONERROR;
            return ReadResult::Failed;
        }
        have += static_cast<std::size_t>(length);
        // Counts over all passes of the image, unlike have, which starts again with each frame.
        done += static_cast<std::size_t>(length);
        if (!progress.Update(total ? done : 0)) return ReadResult::Cancelled;
    }
    if (expected && have != expected) {
        m.condition = TWCC_OPERATIONERROR;
        return ReadResult::Failed;
    }
    const std::size_t line = static_cast<std::size_t>(p.bytes_per_line);
    // With an unknown height, whole rows are counted: 1,000,000 bytes at 2480 a row make 403 rows,
    // and the 560 bytes left over are cut off by the resize below.
    frame.lines = expected ? p.lines : static_cast<int>(std::min<std::size_t>(have / line, 0x7FFFFFFF));
    if (frame.lines < 1) {
        m.condition = TWCC_OPERATIONERROR;
        return ReadResult::Failed;
    }
    frame.rows.resize(static_cast<std::size_t>(frame.lines) * line);
    return ReadResult::Done;
}

// Starts a page for NativeTransfer or EndTransfer. The options are read before the start, while
// the device still answers for them, and kept in the manager because the transfer of this page may
// come in a later call.
SANE_Status StartPage()
{
    Manager& m = M();
    m.pageDpi = Resolution();
    m.pageFromFeeder = FeederSource();
    return m.sane.start(m.handle);
}

// Scans one image and gives its block to the caller, who must free it with GlobalFree. On any
// other outcome the out value stays null and the scan is cancelled. It works only on an enabled
// source.
TW_UINT16 NativeTransfer(TW_HANDLE* out)
{
    Manager& m = M();
    if (!m.handle || !m.enabled || !out) return Fail(TWCC_SEQERROR);
    *out = nullptr;
    m.lastDone = false;
    const bool started = m.pageStarted;
    // The started page is used up here, whatever comes of it, so a later transfer starts one of
    // its own.
    m.pageStarted = false;
    if (!started) {
        const SANE_Status status = StartPage();
        if (status != SANE_STATUS_GOOD) {
            m.sane.cancel(m.handle);
            // FromStatus also stores the condition, so it has to run even though just its result
            // is compared.
            return FromStatus(status) == ReadResult::Cancelled ? TWRC_CANCEL : TWRC_FAILURE;
        }
    }
    const double dpi = m.pageDpi;
    std::vector<SaneFrame> frames;
    std::unique_ptr<ReadProgress> progress;
    std::size_t done = 0;
    ReadResult result = ReadResult::Done;
    for (;;) {
        SaneFrame frame;
        // Asked after the start, because SANE guarantees exact parameters only from then on. In a
        // three-pass scan each frame has its own.
        SANE_Status status = m.sane.get_parameters(m.handle, &frame.params);
        if (status != SANE_STATUS_GOOD) {
            result = FromStatus(status);
            break;
        }
        if (!CheckFrameParameters(frame.params, frames.empty() ? nullptr : &frames[0].params).empty()) {
            m.condition = TWCC_OPERATIONERROR;
            result = ReadResult::Failed;
            break;
        }
        const bool singlePass = frame.params.format == SANE_FRAME_GRAY || frame.params.format == SANE_FRAME_RGB;
        // A frame of 2,000,000 bytes in a three-pass scan makes a total of 6,000,000, so the bar
        // runs once over all passes. An unknown height gives 0 and stays 0.
        const std::size_t total = FrameBytes(frame.params) * (singlePass ? 1 : 3);
        // Made once, with the first frame, so later passes go on in the same window.
        if (!progress) progress = std::make_unique<ReadProgress>(m.owner, total);
        result = ReadFrame(frame, *progress, done, total);
        if (result != ReadResult::Done) break;
        // Two frames already stored make this the third, which ends the image even if the device
        // does not mark it as the last.
        const bool last = frame.params.last_frame || frames.size() == 2;
        frames.push_back(std::move(frame));
        if (last) break;
        // Starts the next pass of the same image, so the page's resolution and feeder flag are not
        // read again.
        status = m.sane.start(m.handle);
        if (status != SANE_STATUS_GOOD) {
            result = FromStatus(status);
            break;
        }
    }
    // Closes the window before the conversion, as nothing more is read.
    progress.reset();
    if (result == ReadResult::Done) {
        const std::size_t bytes = PackedDibBytes(frames);
        if (!bytes) {
            m.condition = TWCC_OPERATIONERROR;
            result = ReadResult::Failed;
        } else if (TW_HANDLE block = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
            WritePackedDib(frames, dpi, GlobalLock(block));
            GlobalUnlock(block);
            *out = block;
            // Success returns without cancelling: a cancel would end a feeder's batch, and
            // EndTransfer decides whether to go on.
            m.lastDone = true;
            return TWRC_XFERDONE;
        } else {
            m.condition = TWCC_LOWMEMORY;
            result = ReadResult::Failed;
        }
    }
    // Brings the device back to rest after a cancel or failure. Since lastDone is still false,
    // EndTransfer will not start another page.
    m.sane.cancel(m.handle);
    return result == ReadResult::Cancelled ? TWRC_CANCEL : TWRC_FAILURE;
}

// After an image from a feeder the next page starts at once; the feeder's "no documents"
// ends the batch. Anything else ends the scan.
TW_UINT16 EndTransfer(TW_PENDINGXFERS* pending, bool reset)
{
    Manager& m = M();
    if (!m.handle || !m.enabled || !pending) return Fail(TWCC_SEQERROR);
    pending->Count = 0;
    pending->EOJ = 0;
    if (!reset && m.lastDone && m.pageFromFeeder) {
        // Trying to start is how it learns whether another sheet is there. A page started here
        // waits, and the next NativeTransfer reads it without starting again.
        const SANE_Status status = StartPage();
        if (status == SANE_STATUS_GOOD) {
            m.pageStarted = true;
            pending->Count = 0xFFFF; // the feeder does not say how many follow
            return TWRC_SUCCESS;
        }
    }
    m.sane.cancel(m.handle);
    m.pageStarted = false;
    m.lastDone = false;
    return TWRC_SUCCESS;
}

// ---- the manager's operations ----

TW_UINT16 OpenManager(TW_MEMREF data)
{
    Manager& m = M();
    if (m.open) return Fail(TWCC_SEQERROR);
    SANE_Int version = 0;
    // The manager counts as open only after this succeeds, so a failed call can simply be
    // repeated.
    if (m.sane.init(&version, nullptr) != SANE_STATUS_GOOD) return Fail(TWCC_BUMMER);
    m.open = true;
    // A condition nobody asked for belongs to the session before; this one starts clean.
    m.condition = TWCC_SUCCESS;
    (void)data;
    return TWRC_SUCCESS;
}

TW_UINT16 CloseManager()
{
    Manager& m = M();
    // A source must be closed first, because sane_exit ends the use of its handle.
    if (!m.open || m.handle) return Fail(TWCC_SEQERROR);
    m.devices.clear();
    m.sane.exit();
    m.open = false;
    return TWRC_SUCCESS;
}

// Fills an identity without opening anything. Its number is 0 until OpenSource gives a real one,
// and a device picked by the user becomes the stored default.
TW_UINT16 SelectSource(TW_IDENTITY* id, bool ask)
{
    Manager& m = M();
    if (!m.open || !id) return Fail(TWCC_SEQERROR);
    RefreshDevices();
    int index = DefaultIndex();
    if (index < 0) {
        // Asked to choose, the user is shown that there is nothing to choose from.
        if (ask) TheManagerDialogs->SelectSource({}, {}, -1);
        return Fail(TWCC_NODS);
    }
    if (ask) {
        std::vector<std::string> names, shown;
        for (const auto& d : m.devices) {
            names.push_back(d.name);
            shown.push_back(d.name + (d.model.empty() ? "" : "  (" + d.vendor + " " + d.model + ")"));
        }
        index = TheManagerDialogs->SelectSource(names, shown, index);
        // The dialogs can be replaced through TheManagerDialogs, so the returned index is checked
        // at both ends. A cancel leaves the stored default alone.
        if (index < 0 || index >= static_cast<int>(m.devices.size())) return TWRC_CANCEL;
        StoreDefaultSource(m.devices[static_cast<std::size_t>(index)].name);
    }
    FillIdentity(*id, m.devices[static_cast<std::size_t>(index)], 0);
    return TWRC_SUCCESS;
}

TW_UINT16 OpenSource(TW_IDENTITY* id)
{
    Manager& m = M();
    if (!m.open || !id) return Fail(TWCC_SEQERROR);
    if (m.handle) return Fail(TWCC_SEQERROR);
    RefreshDevices();
    int index = -1;
    // An identity with neither number nor name asks for the default source.
    if (id->Id == 0 && id->ProductName[0] == 0) {
        index = DefaultIndex();
    } else {
        // The length is bounded in case the caller's field has no terminating zero.
        const std::string wanted(id->ProductName, strnlen(id->ProductName, sizeof(id->ProductName)));
        for (std::size_t i = 0; i < m.devices.size() && index < 0; ++i) {
            // Names are compared as the identity record holds them.
            if (wanted == MakeIdentity(0, "", "", m.devices[i].name).ProductName) index = static_cast<int>(i);
        }
    }
    if (index < 0) return Fail(TWCC_NODS);
    const Device& device = m.devices[static_cast<std::size_t>(index)];
    SANE_Handle handle = nullptr;
    if (m.sane.open(device.name.c_str(), &handle) != SANE_STATUS_GOOD || !handle) return Fail(TWCC_NODS);
    // Set after the open has succeeded, since a handle that is not null is what marks a source as
    // open.
    m.handle = handle;
    m.sourceName = device.name;
    // The caller gets the new number back and must pass this identity as the destination of later
    // calls; DSM_Entry compares it with the open one.
    FillIdentity(*id, device, m.nextId++);
    m.source = *id;
    return TWRC_SUCCESS;
}

TW_UINT16 CloseSource()
{
    Manager& m = M();
    // An enabled source must be disabled first, so that its window and any running scan are gone
    // before the handle.
    if (!m.handle || m.enabled) return Fail(TWCC_SEQERROR);
    m.sane.close(m.handle);
    m.handle = nullptr;
    m.sourceName.clear();
    return TWRC_SUCCESS;
}

TW_UINT16 EnableSource(TW_USERINTERFACE* ui)
{
    Manager& m = M();
    if (!m.handle || m.enabled || !ui) return Fail(TWCC_SEQERROR);
    // Raised before use, so the first enabling is number 1 and no two in a run share a number.
    static LPARAM enablings = 0;
    m.enabled = true;
    m.owner = ui->hParent;
    m.enabling = ++enablings;
    m.pageStarted = m.lastDone = false;
    if (ui->ShowUI) {
        auto* dialog = new CSourceDialog(static_cast<wxWindow*>(m.owner), wxString::FromUTF8(m.sourceName), m.enabling);
        m.dialog = dialog;
        dialog->Show();
    } else {
        // Without a window the source is ready at once, but says so by the same message the Scan
        // button posts, so the application follows one path in both cases.
        PostMessageW(m.owner, SourceMessage, MSG_XFERREADY, m.enabling);
    }
    return TWRC_SUCCESS;
}

TW_UINT16 DisableSource()
{
    Manager& m = M();
    if (!m.enabled) return Fail(TWCC_SEQERROR);
    CloseDialog();
    // Ends a page that EndTransfer may have started ahead. SANE allows a cancel when nothing is
    // being scanned.
    m.sane.cancel(m.handle);
    m.enabled = false;
    m.pageStarted = m.lastDone = false;
    return TWRC_SUCCESS;
}

TW_UINT16 ProcessEvent(TW_EVENT* event)
{
    Manager& m = M();
    if (!event) return Fail(TWCC_BADVALUE);
    // Cleared before the tests, so a message that is not the source's leaves no old event behind.
    event->TWMessage = MSG_NULL;
    const auto* msg = static_cast<const MSG*>(event->pEvent);
    // The number in lParam must be that of the present enabling: a Scan click still queued when
    // the source was disabled and enabled again is passed over.
    if (!m.enabled || !msg || msg->message != SourceMessage || msg->lParam != m.enabling) return TWRC_NOTDSEVENT;
    if (msg->wParam != MSG_XFERREADY && msg->wParam != MSG_CLOSEDSREQ) return TWRC_NOTDSEVENT;
    event->TWMessage = static_cast<TW_UINT16>(msg->wParam);
    return TWRC_DSEVENT;
}

// Only native transfer is offered.
TW_UINT16 SetCapability(TW_CAPABILITY* cap)
{
    if (!M().handle || !cap) return Fail(TWCC_SEQERROR);
    if (cap->Cap != ICAP_XFERMECH || cap->ConType != TWON_ONEVALUE) return Fail(TWCC_BADCAP);
    // Comes before the lock, since this is where a null or short container is turned away.
    if (GlobalSize(cap->hContainer) < sizeof(TW_ONEVALUE)) return Fail(TWCC_BADVALUE);
    TW_ONEVALUE value;
    std::memcpy(&value, GlobalLock(cap->hContainer), sizeof(value));
    GlobalUnlock(cap->hContainer);
    if (value.ItemType != TWTY_UINT16 || value.Item != TWSX_NATIVE) return Fail(TWCC_BADVALUE);
    return TWRC_SUCCESS;
}

} // namespace

void* LoadSourceManagerModule()
{
    Manager& m = M();
    // Loads are not counted: repeated calls give the same module, and a single unload ends it for
    // all callers.
    if (m.module) return m.module;
    // Kept mapped after it is closed: SANE keeps strings past sane_exit, and a leak check at the
    // end of the process can name their library only while it is there.
    void* module = dlopen(m.library.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!module) return nullptr;
    SaneCalls calls{};
    bool complete = true;
    const auto bind = [&](auto& slot, const char* name) {
        // The slot's own type decides the cast, so the field in SaneCalls must have the exact
        // signature of the function named beside it.
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(module, name));
        complete = complete && slot;
    };
    bind(calls.init, "sane_init");
    bind(calls.exit, "sane_exit");
    bind(calls.get_devices, "sane_get_devices");
    bind(calls.open, "sane_open");
    bind(calls.close, "sane_close");
    bind(calls.get_option_descriptor, "sane_get_option_descriptor");
    bind(calls.control_option, "sane_control_option");
    bind(calls.get_parameters, "sane_get_parameters");
    bind(calls.start, "sane_start");
    bind(calls.read, "sane_read");
    bind(calls.cancel, "sane_cancel");
    // One missing function rejects the library, so later code need not test single pointers.
    if (!complete) {
        dlclose(module);
        return nullptr;
    }
    m.sane = calls;
    m.module = module;
    return module;
}

void UnloadSourceManagerModule(void* module)
{
    Manager& m = M();
    if (!module || module != m.module) return;
    // Innermost first, because CloseSource refuses an enabled source and CloseManager refuses an
    // open one. Each step depends on the one before it having cleared its field.
    if (m.enabled) DisableSource();
    if (m.handle) CloseSource();
    if (m.open) CloseManager();
    dlclose(m.module);
    m.module = nullptr;
    m.sane = SaneCalls{};
}

// Takes effect at the next load; a module already loaded stays in use.
void SetBackendLibrary(const std::string& fileName) { M().library = fileName.empty() ? "libsane.so.1" : fileName; }

bool SetSourceOption(const std::string& name, const std::string& value)
{
    Manager& m = M();
    const SANE_Option_Descriptor* d = nullptr;
    const int index = FindOption(name, &d);
    if (index < 0 || !Usable(d) || !SANE_OPTION_IS_SETTABLE(d->cap)) return false;
    // At least as large as the option, because the back end reads that many bytes and may write
    // the value it really chose back into them.
    std::vector<char> buffer(std::max<std::size_t>(static_cast<std::size_t>(d->size), value.size() + 1), 0);
    SANE_Word word = 0;
    switch (d->type) {
    case SANE_TYPE_STRING:
        // The terminating zero has to fit as well: an option of size 16 takes up to 15 bytes of
        // text.
        if (value.size() + 1 > static_cast<std::size_t>(d->size)) return false;
        std::memcpy(buffer.data(), value.c_str(), value.size() + 1);
        break;
    case SANE_TYPE_BOOL:
        word = value == "true" || value == "1" || value == "yes";
        break;
    case SANE_TYPE_INT:
        word = static_cast<SANE_Word>(std::lround(std::atof(value.c_str())));
        break;
    case SANE_TYPE_FIXED:
        // "150.5" becomes 150.5 * 65536 = 9863168.
        word = SANE_FIX(std::atof(value.c_str()));
        break;
    default:
        return false;
    }
    if (d->type != SANE_TYPE_STRING) {
        // Just one word is filled in, so options that hold several are refused.
        if (d->size != static_cast<SANE_Int>(sizeof(SANE_Word))) return false;
        std::memcpy(buffer.data(), &word, sizeof(word));
    }
    SANE_Int info = 0;
    // A device may round the value and still report success. Callers who need the real setting
    // read it back with SourceOption, as the dialog does.
    return m.sane.control_option(m.handle, index, SANE_ACTION_SET_VALUE, buffer.data(), &info) == SANE_STATUS_GOOD;
}

std::string SourceOption(const std::string& name)
{
    const SANE_Option_Descriptor* d = nullptr;
    const int index = FindOption(name, &d);
    return index < 0 ? std::string() : OptionText(index, d);
}

std::string StoredDefaultSource()
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, SettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    char name[1024] = {};
    // One byte is held back and stays zero, so the text ends even if it was stored without a
    // terminator.
    DWORD type = 0, size = sizeof(name) - 1;
    const LONG status = RegQueryValueEx(key, "Default", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS && type == REG_SZ ? std::string(name) : std::string();
}

wxDialog* SourceDialog() { return M().dialog; }

// ---- the windows the user sees ----

namespace {
// The progress window for one transfer. It blocks the application's other windows, which keeps the
// user from starting something else while NativeTransfer is still running.
class ProgressWindow final : public ReadProgressView {
public:
    explicit ProgressWindow(HWND owner)
        : m_dialog(Text("ids_twain_scanning", "Scanning"), Text("ids_twain_reading", "Reading the image..."), 100,
                   static_cast<wxWindow*>(owner), wxPD_APP_MODAL | wxPD_CAN_ABORT | wxPD_AUTO_HIDE)
    {
    }
    bool Show(int percent) override
    {
        // A repeated percentage costs nothing, so a large image with thousands of reads updates
        // the window about a hundred times. An unknown size passes on each time, to keep the bar
        // moving.
        if (percent == m_shown && percent >= 0) return true;
        m_shown = percent;
        // Stops at 99 because wx takes the maximum as the end and, with auto-hide, closes the
        // window, while more data or the end of the frame may still be awaited.
        return percent < 0 ? m_dialog.Pulse() : m_dialog.Update(std::min(percent, 99));
    }

private:
    wxProgressDialog m_dialog;
    // Differs from every value ReadProgress passes, so the first call reaches the window.
    int m_shown = -2;
};
} // namespace

int WindowManagerDialogs::SelectSource(const std::vector<std::string>&, const std::vector<std::string>& shown,
                                       int current)
{
    if (shown.empty()) {
        ui::MessageBox(nullptr, Text("ids_twain_nosource", "No source was found."),
                       Text("ids_twain_select", "Select Source"), MB_OK | MB_ICONINFORMATION);
        return -1;
    }
    wxArrayString items;
    for (const std::string& text : shown) items.Add(wxString::FromUTF8(text));
    wxSingleChoiceDialog dialog(nullptr, Text("ids_twain_sources", "Sources:"),
                                Text("ids_twain_select", "Select Source"), items);
    // The list scrolls with a bar GTK draws no shorter than its own least length; sized for
    // one or two sources, the list left the bar less than nothing. A few rows always fit it.
    for (wxWindow* child : dialog.GetChildren())
        if (child->IsKindOf(wxCLASSINFO(wxListBox)))
            child->SetMinSize(wxSize(-1, std::max(child->GetBestSize().y, 6 * child->GetCharHeight())));
    // Fits the dialog again, since it was laid out before the list got its least height.
    dialog.GetSizer()->SetSizeHints(&dialog);
    dialog.SetSelection(current);
    // The position in the shown list is also the index into the manager's devices, which
    // SelectSource relies on. A cancel gives -1.
    return dialog.ShowModal() == wxID_OK ? dialog.GetSelection() : -1;
}

std::unique_ptr<ReadProgressView> WindowManagerDialogs::ShowReadProgress(HWND owner)
{
    return std::make_unique<ProgressWindow>(owner);
}

} // namespace twain

TW_UINT16 DSM_Entry(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 group, TW_UINT16 type, TW_UINT16 message,
                    TW_MEMREF data)
{
    using namespace twain;
    Manager& m = M();
    // No condition is stored here; without a module or a caller there is no session to keep it
    // for.
    if (!m.module || !origin) return TWRC_FAILURE;
    if (group == DG_IMAGE) {
        // NativeTransfer itself checks that a source is open and enabled.
        if (type == DAT_IMAGENATIVEXFER && message == MSG_GET) return NativeTransfer(static_cast<TW_HANDLE*>(data));
        return Fail(TWCC_BADPROTOCOL);
    }
    if (group != DG_CONTROL) return Fail(TWCC_BADPROTOCOL);
    // Calls addressed to the source need the open one.
    const bool toSource = type != DAT_PARENT && type != DAT_IDENTITY && type != DAT_STATUS;
    // Each opening has its own number, so an identity kept from a closed source is refused even if
    // the same device is open again.
    if (toSource && (!dest || !m.handle || dest->Id != m.source.Id)) return Fail(TWCC_BADDEST);
    switch (type) {
    case DAT_PARENT:
        if (message == MSG_OPENDSM) return OpenManager(data);
        if (message == MSG_CLOSEDSM) return CloseManager();
        break;
    case DAT_STATUS:
        if (message == MSG_GET && data) {
            auto* status = static_cast<TW_STATUS*>(data);
            status->ConditionCode = m.condition;
            status->Reserved = 0;
            // Reading the condition clears it, so a second status call reports success until
            // something else fails.
            m.condition = TWCC_SUCCESS;
            return TWRC_SUCCESS;
        }
        break;
    case DAT_IDENTITY: {
        auto* id = static_cast<TW_IDENTITY*>(data);
        if (message == MSG_GETDEFAULT) return SelectSource(id, false);
        if (message == MSG_USERSELECT) return SelectSource(id, true);
        if (message == MSG_OPENDS) return OpenSource(id);
        if (message == MSG_CLOSEDS) return CloseSource();
        break;
    }
    case DAT_USERINTERFACE:
        if (message == MSG_ENABLEDS) return EnableSource(static_cast<TW_USERINTERFACE*>(data));
        if (message == MSG_DISABLEDS) return DisableSource();
        break;
    case DAT_EVENT:
        if (message == MSG_PROCESSEVENT) return ProcessEvent(static_cast<TW_EVENT*>(data));
        break;
    case DAT_CAPABILITY:
        if (message == MSG_SET) return SetCapability(static_cast<TW_CAPABILITY*>(data));
        break;
    case DAT_PENDINGXFERS:
        if (message == MSG_ENDXFER || message == MSG_RESET)
            return EndTransfer(static_cast<TW_PENDINGXFERS*>(data), message == MSG_RESET);
        break;
    default:
        break;
    }
    // Reached by an unknown type, and by a known one whose message is not handled, through the
    // breaks above.
    return Fail(TWCC_BADPROTOCOL);
}

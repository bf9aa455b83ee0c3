/*
 * Drives the picture filters from one table, FilterRows, which holds for each command the pixel
 * formats it takes, whether a dialog runs it, the key of its undo text and its wait cursor.
 * FilterCommandState answers from that row whether the command is enabled, and RunFilterCommand
 * asks it again before acting. RunFilterCommand then applies a narrower format test, lets the
 * dialog or the processing call work on the copy held by a PictureEdit, and commits that copy on
 * success. The processing calls go through the replaceable reference TheViewFilterOperations. The
 * deep copy command has no row, so both functions handle it ahead of the table.
 */
#include "view/ViewFilters.h"
#include "res/CommandIds.h"
#include "view/ViewExport.h"
#include "view/ViewImageCommands.h"

#include <wx/utils.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/IpexReport.h"
#include "ipex/Ipex.h"
#include "lingrel/Lingrel.h"
#include "strovid/Strovid.h"
#include "ui/MessageBox.h"
#include "view/ComposeInput.h"
#include "document/PictureEdit.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"

namespace {
// Forwards to the Ipex functions and holds no state, so one static instance can serve all views.
class IpexFilterOperations final : public ViewFilterOperations {
public:
    std::int32_t AdaptiveWiener(PackedDib dib) override { return IpexAdaptiveWiener(dib); }
    std::int32_t LaplacianSharpen(PackedDib dib) override { return IpexLaplacianSharpen(dib); }
    std::int32_t AmsrRetinex(PackedDib dib) override { return IpexAmsrRetinex(dib); }
    std::int32_t Deinterlace(PackedDib dib) override { return IpexDeinterlace(dib); }
    // Unlike the in-place calls this one hands back a new picture and reports through `status`;
    // RunFilterCommand either puts the result into its slot or frees it.
    PackedDib Decolor(ConstPackedDib dib, std::int32_t* status) override { return IpexDecolor(dib, status); }
};
// The address of a static object is a constant expression, which is what lets the constinit
// reference below point here before any dynamic initialisation runs.
IpexFilterOperations ProcessingOperations;
} // namespace

ViewFilterOperations& ProcessingViewFilterOperations() { return ProcessingOperations; }

// The processing layer lies below the views: its calls need no hand-down from the application,
// so the reference starts with it; tests replace it with HostRef::Scoped.
constinit win::HostRef<ViewFilterOperations> TheViewFilterOperations("ViewFilterOperations", &ProcessingOperations);

// An id added here also needs a row in FilterRows; without one both command functions return false
// for it, as for a foreign command.
const ViewFilterMenuEntry ViewFilterMenu[] = {{cmd::NonLocalMeans, "&Non Local Means..."},
                                              {cmd::Bm3d, "BM&3D..."},
                                              {cmd::Bilateral, "&Bilateral Filter..."},
                                              {cmd::AdaptiveWiener, "&Adaptive Wiener Filter"},
                                              {cmd::HistogramEqualization, "Histogram E&qualization...\tShift+Q"},
                                              {cmd::LaplacianSharpen, "&Laplacian Sharpen"},
                                              {cmd::UnsharpMask, "&UnSharp Mask..."},
                                              {cmd::LocalColorCorrection, "Local Color Co&rrection..."},
                                              {cmd::Amsr, "&AMSR"},
                                              {cmd::Deinterlace, "Deinterl&ace"},
                                              {cmd::Decolorization, "&Contrast Preserving Decolorization"},
                                              {cmd::EdgePreservingSmooth, "Edge Preserving &Smooth..."},
                                              {cmd::DetailEnhance, "&Detail Enhance..."},
                                              {0, nullptr}};

namespace {
// What a row accepts when it runs (the update rules are wider, see FilterEnabled).
enum class FilterFormat {
    EightBit,   // 24-bit or grey-ramp 8-bit, not deep
    GreyOnly,   // grey-ramp 8-bit
    DeepOrTrue, // deep, 24-bit or grey-ramp 8-bit
    Decolor,    // 24-bit; silently nothing otherwise
    DeepOr24,   // deep or 24-bit; silently nothing otherwise
};

// A row without a dialog also needs a case in the switch of RunFilterCommand. Without it the
// result would stay IpexOk and an unchanged copy would be committed as an undo step.
struct FilterRow {
    int id;
    FilterFormat format;
    bool dialog;
    const char* undoKey; // null: the literal "BM3D"
    // Read on the road without a dialog; the rows that open one leave it false.
    bool waitCursor;
};

const FilterRow FilterRows[] = {
    {cmd::NonLocalMeans, FilterFormat::EightBit, true, "ids_den", false},
    {cmd::Bm3d, FilterFormat::GreyOnly, true, nullptr, false},
    {cmd::Bilateral, FilterFormat::DeepOrTrue, true, "ids_den", false},
    {cmd::AdaptiveWiener, FilterFormat::DeepOrTrue, false, "ids_den", true},
    {cmd::HistogramEqualization, FilterFormat::EightBit, true, "ids_pdhistogram", false},
    {cmd::LaplacianSharpen, FilterFormat::DeepOrTrue, false, "ids_sharpen", true},
    {cmd::UnsharpMask, FilterFormat::DeepOrTrue, true, "ids_sharpen", false},
    {cmd::LocalColorCorrection, FilterFormat::EightBit, true, "ids_llc", false},
    {cmd::Amsr, FilterFormat::DeepOrTrue, false, "ids_amsr", true},
    {cmd::Deinterlace, FilterFormat::DeepOrTrue, false, "ids_deinterlace", false},
    {cmd::Decolorization, FilterFormat::Decolor, false, "ids_decolor", true},
    {cmd::EdgePreservingSmooth, FilterFormat::DeepOr24, true, "ids_smooth", false},
    {cmd::DetailEnhance, FilterFormat::DeepOr24, true, "ids_detailenhance", false},
};

// Null means the id is no filter command; a found pointer stays valid because the table is static.
const FilterRow* FindFilterRow(int id)
{
    for (const FilterRow& row : FilterRows)
        if (row.id == id) return &row;
    return nullptr;
}

bool DialogAvailable(int id) { return TheViewImageHost->ImageDialogKnows(id); }
} // namespace

// The return value tells whether the id is handled here, `enabled` whether it may run now. For a
// foreign id `enabled` keeps the caller's value.
bool CViewImageCommands::FilterCommandState(int id, bool& enabled) const
{
    if (id == cmd::DeepCopy) {
        // A live picture is copied as the capture layer grabs it.
        StrovidSession* session = m_view.LiveSession();
        enabled = IsLiveMode(m_view.Mode()) ? session && strovid_can_grabber(session, 0) : m_doc.Image() != nullptr;
        return true;
    }
    const FilterRow* row = FindFilterRow(id);
    if (!row) return false;
    enabled = false;
    // This test must stay ahead of the next line, which reads the image header without a null
    // check. The dialog host is asked just for rows that need a dialog.
    if (!m_view.CanEditImage() || (row->dialog && !DialogAvailable(id))) return true;
    const int bits = m_doc.Image()->biBitCount;
    const bool deep = DibIsDeep(bits);
    switch (row->format) {
    case FilterFormat::EightBit:
        // Any 8-bit picture passes here, whatever its palette. One with a coloured palette is
        // therefore enabled in the menu and gets the unsupported-format message when the command
        // runs.
        enabled = !deep && (bits == 24 || bits == 8);
        break;
    case FilterFormat::GreyOnly:
        enabled = IsDeepTrueColorOrGray(&m_view);
        break;
    case FilterFormat::DeepOrTrue:
        enabled = deep || bits == 24 || bits == 8;
        break;
    case FilterFormat::Decolor:
        enabled = !deep && bits == 24;
        break;
    case FilterFormat::DeepOr24:
        enabled = deep || bits == 24;
        break;
    }
    return true;
}

// Returns true for its own commands even when nothing was done, so the caller does not pass a
// disabled or refused command on; false is kept for foreign ids.
bool CViewImageCommands::RunFilterCommand(int id)
{
    if (id == cmd::DeepCopy) {
        bool enabled = false;
        FilterCommandState(id, enabled);
        if (!enabled) return true;
        PackedDib rendered = nullptr;
        if (IsLiveMode(m_view.Mode())) {
            // The grabbed frame belongs to this function: it is rendered into a second picture and
            // freed at once. A view without a frame, or a failed grab, leaves `rendered` null and
            // the clipboard untouched.
            if (PackedDib frame = m_view.Frame() ? m_view.Frame()->GrabFrame(false, 0, nullptr, false) : nullptr) {
                rendered = CViewExport(*&m_view).RenderForExport(frame, nullptr);
                std::free(frame);
            }
        } else {
            rendered = CViewExport(*&m_view).RenderWithOverlays(nullptr, nullptr);
        }
        if (rendered) {
            PdCopyToClipboard(rendered, &m_view, 0, 0, rendered->biWidth, rendered->biHeight);
            std::free(rendered);
        }
        return true;
    }
    const FilterRow* row = FindFilterRow(id);
    if (!row) return false;
    bool enabled = false;
    FilterCommandState(id, enabled);
    if (!enabled) return true;
    // Run-time acceptance, narrower than the menu's.
    const int bits = m_doc.Image()->biBitCount;
    const bool deep = DibIsDeep(bits);
    // Tells a grey ramp from a coloured 8-bit palette, the difference the menu state does not look
    // at.
    const bool grey = IsGrayPalette(m_doc.Image());
    bool accepted = false;
    bool silent = false;
    switch (row->format) {
    case FilterFormat::EightBit:
        accepted = !deep && (bits == 24 || grey);
        break;
    case FilterFormat::GreyOnly:
        accepted = grey;
        break;
    case FilterFormat::DeepOrTrue:
        accepted = deep || bits == 24 || grey;
        break;
    case FilterFormat::Decolor:
        accepted = !deep && bits == 24;
        silent = true;
        break;
    case FilterFormat::DeepOr24:
        accepted = deep || bits == 24;
        silent = true;
        break;
    }
    if (!accepted) {
        if (!silent) ui::MessageBoxKey(&m_view, "ids_unsupportformat", MB_OK | MB_ICONINFORMATION);
        return true;
    }
    // Filters other than 8 and 24 bits keep the marks of a live picture as they are.
    const EditMark mark = row->format == FilterFormat::DeepOr24 ? EditMark::StillModes : EditMark::Always;
    // The text is copied into a wstring before the edit starts, so the commit does not depend on
    // how long the string table keeps its pointer valid.
    const std::wstring text = row->undoKey ? std::wstring(lingrel_string(row->undoKey)) : std::wstring(L"BM3D");
    PictureEdit edit(m_doc);
    PackedDibSlot slot = edit.Slot();
    // Without a working copy there is nothing to filter; the command still counts as handled.
    if (!*slot) return true;
    if (row->dialog) {
        // The dialog previews on the copy; accepted, the copy is the edit.
        if (TheViewImageHost->ImageDialog(&m_view, id, edit)) edit.Commit(text.c_str(), mark);
        return true;
    }
    std::int32_t result = IpexOk;
    {
        // A null pointer stands for no wait cursor. The enclosing block ends the cursor before the
        // result is reported or committed.
        std::unique_ptr<wxBusyCursor> busy(row->waitCursor ? new wxBusyCursor : nullptr);
        switch (id) {
        case cmd::AdaptiveWiener:
            result = TheViewFilterOperations->AdaptiveWiener(*slot);
            break;
        case cmd::LaplacianSharpen:
            result = TheViewFilterOperations->LaplacianSharpen(*slot);
            break;
        case cmd::Amsr:
            result = TheViewFilterOperations->AmsrRetinex(*slot);
            break;
        case cmd::Deinterlace:
            result = TheViewFilterOperations->Deinterlace(*slot);
            break;
        case cmd::Decolorization: {
            // The new picture replaces the slot when there is one and the status is not negative.
            // Otherwise it is freed, which is harmless for null, and a null picture with a
            // non-negative status becomes IpexFailed so that it does not pass for success.
            PackedDib grey8 = TheViewFilterOperations->Decolor(*slot, &result);
            if (grey8 && result >= 0) {
                DibReplace(slot, grey8);
            } else {
                std::free(grey8);
                if (result >= 0) result = IpexFailed;
            }
            break;
        }
        }
    }
    if (result < 0) {
        // The picture is untouched: the filter worked on a copy.
        ReportIpexResult(result);
        return true;
    }
    // Reached on success alone; leaving earlier drops the working copy without an undo step.
    edit.Commit(text.c_str(), mark);
    return true;
}

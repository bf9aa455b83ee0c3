/*
 * Runs one batch job from a modal dialog while the work happens on another thread. DoModal has
 * PostJob check the inputs and fill m_job; the job thread then reports to Callback, which turns
 * each report into a message that OnEdfProgress handles in the dialog. Results and failures travel
 * on to the main frame, and a posted job ends through Cancel, which waits for the thread. A memory
 * job's result block belongs to the dialog, a file job's to the in-flight set and then to the
 * message.
 */
#include "compose/EdfProgressDlg.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include <wx/aui/tabmdi.h>

#include "app/AppHost.h"
#include "app/AppMessages.h"
#include "lingrel/Lingrel.h"

namespace {

constexpr int kCancelId = 1216;
constexpr int kGaugeId = 1169;

// Result blocks of file jobs on their way to a dialog: one whose message finds no dialog
// any more is freed here, so it is not lost.
std::mutex g_blockLock;
std::set<void*> g_blocksInFlight;

// Looking up and removing are one locked step, so a block can be taken only once. A pointer that
// Callback did not allocate gives false and is left alone.
bool TakeBlock(void* block)
{
    std::lock_guard<std::mutex> hold(g_blockLock);
    return g_blocksInFlight.erase(block) != 0;
}

std::size_t ResultBytes(int width, int height)
{
    // A 40-byte header plus rows padded to four bytes. At width 101 a row needs 303 bytes and
    // takes 304, so ten rows make 3080 bytes in all.
    return 40 + static_cast<std::size_t>(height) * static_cast<std::size_t>((width * 24 + 31) / 32) * 4;
}

} // namespace

wxBEGIN_EVENT_TABLE(CEDFProgessDlg, wxDialog) EVT_MESSAGE(EdfProgress, CEDFProgessDlg::OnEdfProgress)
    wxEND_EVENT_TABLE()

        CEDFProgessDlg::CEDFProgessDlg(wxWindow* parent, int inMemory, const std::vector<ConstPackedDib>& frames,
                                       int method, int alignMode, const EdfParams* params, int replyValue,
                                       std::vector<std::wstring> files, wxWindow* mainFrame)
    : wxDialog(parent, 1265, "EDF (Extended Depth of Focus)"), ui::MessageTarget(this), m_inMemory(inMemory),
      m_method(method), m_alignMode(alignMode), m_params(params ? *params : EdfParams{}), m_replyValue(replyValue),
      m_frames(frames), m_filePaths(std::move(files)), m_mainFrame(mainFrame)
{
    if (!m_mainFrame) m_mainFrame = TheAppHost->MainWindow();
    if (m_inMemory) m_filePaths.clear();

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_STATIC, "Progress:"), 0, wxLEFT | wxRIGHT | wxTOP, FromDIP(10));
    m_gauge = new wxGauge(this, kGaugeId, 100, wxDefaultPosition, wxSize(FromDIP(300), -1));
    sizer->Add(m_gauge, 0, wxALL | wxEXPAND, FromDIP(10));
    sizer->Add(new wxButton(this, kCancelId, "Cancel"), 0, wxALL | wxALIGN_RIGHT, FromDIP(10));
    SetSizerAndFit(sizer);
    SetEscapeId(kCancelId);
    lingrel_dialog(this, "IDD_EDF_PROGRESS");
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Cancel(); }, kCancelId);
    // The event is not skipped, so the default close handling does not run and the window closes
    // only by way of Cancel. The Escape key gets there through the button.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Cancel(); });

    // A memory job's result block: the first frame's header, then its rows.
    if (m_inMemory && !m_frames.empty() && m_frames[0] && DibHeaderValid(m_frames[0])) {
        const int width = m_frames[0]->biWidth, height = std::abs(m_frames[0]->biHeight);
        if (auto* block = static_cast<PackedDib>(std::malloc(ResultBytes(width, height)))) {
            std::memcpy(block, m_frames[0], sizeof(BITMAPINFOHEADER));
            // The block has no colour table, whatever the first frame carried.
            block->biSize = sizeof(BITMAPINFOHEADER);
            // With a plain header and no colours the pixels start right behind the header, which
            // is where PostJob points resultPixels.
            block->biClrUsed = 0;
            m_resultImage = block;
        }
    }
}

// The pointer is null once OnEdfProgress has handed the block on, and freeing null does nothing.
CEDFProgessDlg::~CEDFProgessDlg() { std::free(m_resultImage); }

int CEDFProgessDlg::Progress() const { return m_gauge->GetValue(); }

// All checks come before the post: false means that no job was started and the main frame has been
// sent the reason.
bool CEDFProgessDlg::PostJob()
{
    m_gauge->SetValue(0);
    m_job = EdfJob{};
    const std::size_t count = m_inMemory ? m_frames.size() : m_filePaths.size();
    if (count > static_cast<std::size_t>(kEdfMaxItems)) {
        ToMainFrame(ProcessError{EdfCodeTooMany, {}});
        return false;
    }
    if (m_inMemory) {
        if (!m_resultImage) {
            // Memory ran out for the result: said, not left at 0 until the user gives up.
            ToMainFrame(ProcessError{EdfCodeOutOfMemory, {}});
            return false;
        }
        for (std::size_t i = 0; i < count; ++i) {
            ConstPackedDib frame = m_frames[i];
            if (!frame || !DibHeaderValid(frame) || frame->biBitCount != 24 || frame->biHeight <= 0) {
                ToMainFrame(ProcessError{EdfCodeNot24Bit, {}});
                return false;
            }
            // The job carries a single width and height for all frames, so each must match the
            // result block exactly.
            if (frame->biWidth != m_resultImage->biWidth || frame->biHeight != m_resultImage->biHeight) {
                ToMainFrame(ProcessError{EdfCodeSizeDiffers, {}});
                return false;
            }
            m_job.items[i] = DibPixels(frame);
        }
        m_job.width = m_resultImage->biWidth;
        m_job.height = m_resultImage->biHeight;
        m_job.resultPixels = reinterpret_cast<std::uint8_t*>(m_resultImage) + sizeof(BITMAPINFOHEADER);
    } else {
        // These point into m_filePaths, and copying the job does not copy the text, so the list
        // must stay unchanged until the job has ended.
        for (std::size_t i = 0; i < count; ++i) m_job.items[i] = m_filePaths[i].c_str();
    }
    m_job.replyWindow = GetSafeHwnd();
    m_job.callback = &CEDFProgessDlg::Callback;
    m_job.itemCount = static_cast<std::uint32_t>(count);
    // Alignment mode 2 with method 1 gives 0x201, or 513.
    m_job.methodWord = (m_alignMode << 8) | m_method;
    m_job.params = m_params;
    m_job.runFlag = &TheEdfJobThread->RunFlag();
    TheEdfJobThread->Post(m_inMemory ? kEdfMemoryJob : kEdfFileJob, &m_job);
    m_posted = true;
    return true;
}

// Runs on the job thread, so it touches no member of the dialog and uses the context only as the
// address to post to.
void* CEDFProgessDlg::Callback(void* item, std::int32_t width, std::int32_t height, void* context, std::int32_t code)
{
    if (code == EdfCodeAllocResult) {
        if (width <= 0 || height <= 0) return nullptr;
        void* block = std::malloc(ResultBytes(width, height));
        if (block) {
            std::lock_guard<std::mutex> hold(g_blockLock);
            g_blocksInFlight.insert(block);
        }
        return block;
    }
    // A file job's result is one of the blocks made above; the message owns it from here, and
    // frees it when the dialog went.
    EdfProgress progress{code, reinterpret_cast<std::uintptr_t>(item), nullptr};
    // A memory job's item is not in the set, so its message carries no block and OnEdfProgress
    // uses m_resultImage instead.
    if (code == 0 && item && TakeBlock(item)) progress.result.reset(static_cast<BITMAPINFOHEADER*>(item));
    ui::Post(static_cast<wxWindow*>(context), std::move(progress));
    return nullptr;
}

void CEDFProgessDlg::OnEdfProgress(const EdfProgress& progress)
{
    // Messages posted before the end can still arrive after it; they must not report a second
    // time.
    if (m_ended) return;
    const std::int32_t code = progress.code;
    const std::uintptr_t item = progress.item;
    if (code < 0) {
        Cancel();
        std::wstring path;
        // The item is a file index only for these two codes, and it is checked against the list
        // before use.
        if (!m_inMemory && (code == EdfCodeCannotOpen || code == EdfCodeSizeDiffers) && item < m_filePaths.size())
            path = m_filePaths[item];
        ToMainFrame(ProcessError{code, std::move(path)});
        return;
    }
    if (code == EdfCodeFrameTaken) return;
    m_gauge->SetValue(static_cast<int>(std::min<std::int32_t>(code, 100)));
    if (item) {
        if (m_inMemory) {
            // Ownership passes to image, and clearing the member keeps the destructor from freeing
            // the same block again.
            HeapDib image(m_resultImage);
            m_resultImage = nullptr;
            ToMainFrame(EdfResult{m_replyValue, std::move(image)});
        } else {
            // The member is mutable, so the block can be moved out of a message received as const.
            ToMainFrame(EdfResult{m_replyValue, std::move(progress.result)});
        }
        // A finished job takes this way too: the thread must have left it before m_job and the
        // images and paths it points to go away.
        Cancel();
    }
}

void CEDFProgessDlg::Cancel()
{
    if (m_ended) return;
    if (m_posted) {
        wxBusyCursor busy;
        // Must come before the posts: Post waits for an idle thread, so with the flag still at 1
        // it would wait for the whole job, and it sets the flag to 1 again itself.
        TheEdfJobThread->RunFlag().store(0);
        // Two empty passes: the job has ended and the next post starts at once.
        TheEdfJobThread->Post(1, nullptr);
        TheEdfJobThread->Post(1, nullptr);
    }
    End();
}

void CEDFProgessDlg::End()
{
    m_ended = true;
    if (IsModal()) EndModal(IDCANCEL);
}

// The return value is IDCANCEL even after success; the outcome reaches the main frame as a
// message.
int CEDFProgessDlg::DoModal()
{
    if (!PostJob()) {
        m_ended = true;
        return IDCANCEL;
    }
    // If the job ended before the dialog became modal, End had nothing to close, and ShowModal
    // would open a dialog that no further message ends.
    if (m_ended) return IDCANCEL;
    return ShowModal();
}

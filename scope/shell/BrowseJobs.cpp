/*
 * Runs the stitch, HDR, EDF and color composite commands, on browser files through RunBrowseJob
 * and on open windows through RunAppCompose. File jobs and image stitching go through
 * RunProgressJob: a worker thread fills a reference-counted job while a modal progress dialog is
 * up, then posts a done message to the main window, whose handler opens the result.
 * InstallBatchJobHandlers must have bound those handlers before a job ends, or its result is not
 * shown. EDF and color composite are handed to their host objects, and HDR on open windows is
 * computed in the calling thread.
 */
#include "shell/BrowseJobs.h"

#include <wx/aui/tabmdi.h>
#include <wx/frame.h>
#include <wx/menu.h>

#include <algorithm>
#include <cstdlib>

#include "app/AppHost.h"
#include "app/AppMessages.h"
#include "compose/ComposeEntries.h"
#include "dialogs/ProgressDlg.h"
#include "graviel/Graviel.h"
#include "shell/BrowseData.h"
#include "shell/BrowseView.h"
#include "shell/ThumbnailView.h"
#include "ui/MessageBox.h"
#include "ui/Messages.h"
#include "view/ComposeInput.h"
#include "view/ImageWindows.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"

namespace {

// The pointers become null but the vector keeps its length, so it must not be read as a list of
// images afterwards.
void FreeImages(std::vector<PackedDib>& images)
{
    for (PackedDib& image : images) {
        Graviel_Free(image);
        image = nullptr;
    }
}

// Null means the file could not be opened; both file workers skip such a file. An image returned
// here must go back through Graviel_Free, not std::free.
PackedDib OpenInput(const std::wstring& path)
{
    ImageInfo info{};
    return Graviel_Open(path.c_str(), &info);
}

// Reads the header without a null check, so callers test the pointer first. Asking for a positive
// height also turns away top-down bitmaps, whose biHeight is negative.
bool Usable24(ConstPackedDib image) { return image->biBitCount == 24 && image->biWidth > 0 && image->biHeight > 0; }

// The end of every worker: 101 to the progress window, then the done message with the
// thread's reference, which goes with the message when no main frame takes it.
template <class Done, class Job> void PostDone(Job* job)
{
    // 101 lies outside the range of the ordinary progress values, which are percentages below 100
    // in the HDR loader, so it can serve as the end signal.
    PostJobProgress(*job, 101);
    // The message takes over the worker's reference without adding one. The handler may drop the
    // last reference at once, so the worker must not touch the job after this call.
    ui::Post(JobMainWindow(), Done{decltype(Done::job)(job)});
}

// Opens a job's result in a new image window; false when there was none to open.
bool OpenResult(ProgressJob& job)
{
    PackedDib image = job.result;
    if (!image) return false;
    // The result is detached from the job before the window is opened, so the image has one owner.
    // If no window takes it, it is freed here with std::free, unlike the input images. The
    // function still returns true then, so the done handlers show no failure message.
    job.result = nullptr;
    if (!OpenImageWithInfo(image, nullptr, nullptr, 0, 0, 0, 0)) std::free(image);
    return true;
}

// The selected entries' common image facts, as the browser's image text reads them; false
// when one is not loaded yet or they differ.
bool SelectedShareImageFacts(BrowseThumbs& facts)
{
    // Stays false when nothing is selected, which makes the function return false and leave facts
    // untouched.
    bool any = false;
    for (const auto& item : BrowseList) {
        const std::uint32_t flags = item->flags.load();
        if (!(flags & BrowseSelected)) continue;
        if (!(flags & BrowseLoaded)) return false;
        auto thumbs = item->Thumbs();
        // A loaded entry without thumbnails counts as 0 x 0 with 0 bits. Several of these agree
        // with each other, but ColorCompositeEnabled still refuses them because it wants 24 or 8
        // bits.
        BrowseThumbs these = thumbs ? *thumbs : BrowseThumbs{};
        if (!any) {
            facts = these;
            // Size and depth are compared but imageFlags is not: the flags handed back are those
            // of the first selected entry.
            any = true;
        } else if (these.imageWidth != facts.imageWidth || these.imageHeight != facts.imageHeight ||
                   these.imageBits != facts.imageBits) {
            return false;
        }
    }
    return any;
}

bool ColorCompositeEnabled()
{
    if (TheColorCompositeHost->ColorCompositeIsOpen()) return false;
    BrowseThumbs facts;
    if (!SelectedShareImageFacts(facts)) return false;
    // Only the first entry's grey flag is seen here, so RunColorComposite tests the palette of
    // each opened image again.
    return facts.imageBits == 24 || (facts.imageBits == 8 && (facts.imageFlags & 2));
}

void RunColorComposite(wxWindow* parent)
{
    if (!ColorCompositeEnabled()) return;
    // The paths are copied out first, so BrowseList is not being walked while OpenFile runs.
    std::vector<std::wstring> paths;
    for (const auto& item : BrowseList)
        if (item->flags.load() & BrowseSelected) paths.push_back(item->ImagePath());
    std::vector<ColorCompositeInput> inputs;
    ConstPackedDib first = nullptr;
    for (const std::wstring& path : paths) {
        auto* frame = dynamic_cast<CScopeFrame*>(TheAppHost->OpenFile(path));
        if (!frame || !frame->View() || !frame->View()->Document().Image()) return; // the windows opened stay
        PackedDib image = frame->View()->Document().Image();
        // The first opened image sets the size the others must match, even if its own depth keeps
        // it out of the inputs. With a first image of 640 x 480, a later one of 800 x 600 is
        // opened but gets no compose mark and is not passed on.
        if (!first) first = image;
        if ((image->biBitCount == 24 || IsGrayPalette(image)) && image->biWidth == first->biWidth &&
            image->biHeight == first->biHeight) {
            frame->View()->Document().SetComposeMark(true);
            inputs.push_back({frame->View()->Document().Path(), image, frame->View()->Document().Info().resolution});
        }
    }
    if (inputs.empty()) return;
    if (TheColorCompositeHost->ColorCompositeOpen(JobMainWindow() ? JobMainWindow() : parent, inputs)) return;
}

} // namespace

wxWindow* JobMainWindow() { return TheAppHost->MainWindow(); }

// Only the opened inputs are freed here. They live as long as the job, because the worker passes
// bare pointers to them into the stitching.
StitchFileContext::~StitchFileContext() { FreeImages(images); }

HdrFileContext::~HdrFileContext() { FreeImages(images); }

// Files that cannot be opened or are not 24-bit are left out without an error. Of three files with
// one 8-bit image, the other two are stitched; of two such files only one remains, no stitching is
// done, and the done message still goes out so the handler can report it.
void StitchFileThreadProc(StitchFileContext* job)
{
    for (const std::wstring& path : job->files) {
        PackedDib image = OpenInput(path);
        if (!image) continue;
        if (Usable24(image))
            job->images.push_back(image);
        else
            Graviel_Free(image);
    }
    if (job->images.size() >= 2) {
        std::vector<ConstPackedDib> images(job->images.begin(), job->images.end());
        job->result = job->Stitch(images.data(), static_cast<unsigned>(images.size()));
    }
    PostDone<StitchJobDone>(job);
}

// Stricter than the stitch worker: an unreadable file is skipped, but the first one of wrong depth
// (error 1) or of another size than the first kept image (error 2) ends the job without a result.
// Cancelling is looked at once before each file.
void HdrFileThreadProc(HdrFileContext* job)
{
    const std::size_t n = job->files.size();
    bool stopped = false;
    for (std::size_t i = 0; i < n && !stopped; ++i) {
        if (job->CancelRequested()) {
            stopped = true;
            break;
        }
        PackedDib image = OpenInput(job->files[i]);
        if (!image) continue;
        if (!Usable24(image)) {
            job->error = 1;
        } else if (!job->images.empty() &&
                   (image->biWidth != job->images[0]->biWidth || image->biHeight != job->images[0]->biHeight)) {
            job->error = 2;
        }
        if (job->error) {
            Graviel_Free(image);
            stopped = true;
            break;
        }
        job->images.push_back(image);
        // Uses the index before it is advanced, so the value stays below 100: four files report 0,
        // 25, 50 and 75. A skipped file reports nothing.
        PostJobProgress(*job, static_cast<unsigned>(100 * i / n));
    }
    if (!stopped && job->images.size() >= 2) {
        std::vector<ConstPackedDib> images(job->images.begin(), job->images.end());
        job->result = TheHdrFusionHost->IpexHdrFuse(images.data(), static_cast<unsigned>(images.size()));
    }
    PostDone<HdrJobDone>(job);
}

// The images are already in the job when the thread starts, so nothing is loaded here. It shares
// its done message, and so its handler, with the file stitching.
void StitchImageVideoThreadProc(StitchImageVideoContext* job)
{
    job->Run();
    PostDone<StitchJobDone>(job);
}

std::vector<std::wstring> BrowseJobFiles()
{
    std::vector<std::wstring> files;
    // A single selected file does not count as a choice. With five files in the list, one selected
    // gives all five, while two selected give just those two.
    const bool selectedOnly = CountSelectedBrowseItems() >= 2;
    for (const auto& item : BrowseList)
        if (!selectedOnly || (item->flags.load() & BrowseSelected)) files.push_back(item->ImagePath());
    return files;
}

// Takes over the caller's reference in either case, so the caller must not use the job afterwards.
// False means the thread could not be started.
bool RunProgressJob(wxWindow* parent, ProgressJob* job, void (*proc)(ProgressJob*))
{
    job->AddRef(); // the worker's, which travels with its done message
    if (!job->StartSuspended([job, proc] { proc(job); })) {
        // No worker exists to give back its reference, so both are released here and no done
        // message will come.
        job->Release();
        job->Release();
        return false;
    }
    {
        CProgressDlg dialog(parent, job);
        dialog.DoModal();
    }
    // Drops the caller's reference only. The done message may still be waiting in the queue and
    // keeps the job alive until it has been handled.
    job->Release();
    return true;
}

bool BrowseJobEnabled(int id)
{
    const bool enoughFiles = CountSelectedBrowseItems() >= 2 || BrowseList.size() >= 2;
    switch (id) {
    case browsejob::Stitch:
    case browsejob::Hdr:
    case browsejob::Edf:
        return enoughFiles;
    case browsejob::ColorComposite:
        return ColorCompositeEnabled();
    default:
        return false;
    }
}

void RunBrowseJob(int id, wxWindow* parent)
{
    if (id == browsejob::ColorComposite) {
        RunColorComposite(parent);
        return;
    }
    if (!BrowseJobEnabled(id)) return;
    std::vector<std::wstring> files = BrowseJobFiles();
    if (files.size() < 2) return;
    if (id == browsejob::Stitch) {
        StitchSettings settings;
        // The sheet is shown before the job is created, so leaving it early has nothing to
        // release.
        if (TheStitchingHost->StitchPropertySheet(parent, settings) != kWizardFinish) return;
        auto* job = new StitchFileContext(settings, std::move(files));
        if (!RunProgressJob(parent, job,
                            [](ProgressJob* j) { StitchFileThreadProc(static_cast<StitchFileContext*>(j)); }))
            ui::MessageBoxKey(parent, "ids_stitchfail", MB_ICONERROR);
    } else if (id == browsejob::Hdr) {
        auto* job = new HdrFileContext(std::move(files));
        RunProgressJob(parent, job, [](ProgressJob* j) { HdrFileThreadProc(static_cast<HdrFileContext*>(j)); });
    } else if (id == browsejob::Edf) {
        EdfWizardChoice choice;
        if (TheEdfFusionHost->EdfPropertySheet(parent, 0, choice) != kWizardFinish) return;
        TheEdfFusionHost->EDFProgessDlg(parent, choice, files);
    }
}

std::vector<CScopeView*> ComposeInputViews(const std::vector<CScopeView*>& candidates)
{
    std::vector<CScopeView*> views;
    // Carried from one candidate to the next, so an earlier view can influence whether a later one
    // is accepted. ComposeInputsOf instead starts each view at 0.
    int bits = 0;
    for (CScopeView* view : candidates) {
        std::wstring title;
        ConstPackedDib image = nullptr;
        double resolution = 0;
        if (GetComposeInput(*view, title, image, resolution, bits)) views.push_back(view);
    }
    return views;
}

namespace {

// Makes one item per view in the same order, ignoring the return value of GetComposeInput. The
// indexes chosen in the dialogs are applied to the view list, so dropping an item here would shift
// them onto the wrong windows.
std::vector<ComposeInputItem> ComposeInputsOf(const std::vector<CScopeView*>& views)
{
    std::vector<ComposeInputItem> items;
    for (CScopeView* view : views) {
        ComposeInputItem item;
        int bits = 0;
        GetComposeInput(*view, item.title, item.image, item.resolution, bits);
        items.push_back(std::move(item));
    }
    return items;
}

} // namespace

void RunImageStitch(wxWindow* parent, const std::vector<CScopeView*>& candidates)
{
    if (candidates.size() < 2) return;
    StitchSettings settings;
    std::vector<CScopeView*> views;
    // The wizard's image page chooses the windows and their order.
    std::vector<int> chosen;
    if (TheStitchingHost->StitchImageSheet(parent, ComposeInputsOf(candidates), settings, chosen) != kWizardFinish)
        return;
    // The views follow the order of the chosen indexes, not that of the candidates: 2, 0 stitches
    // the third window first. Indexes out of range are ignored.
    for (int index : chosen)
        if (index >= 0 && static_cast<std::size_t>(index) < candidates.size()) views.push_back(candidates[index]);
    if (views.size() < 2) return;
    auto* job = new StitchImageVideoContext(settings);
    bool copied = true;
    // AddCopy stands on the left of the && so that it is called for every view, even after one has
    // failed.
    for (CScopeView* view : views) copied = job->AddCopy(view->Document().Image(), 0) && copied;
    if (!copied) {
        // The job was never handed to RunProgressJob, so the reference from its creation is the
        // only one to release.
        job->Release();
        ui::MessageBoxKey(parent, "ids_stitchfail", MB_ICONERROR);
        return;
    }
    if (!RunProgressJob(parent, job,
                        [](ProgressJob* j) { StitchImageVideoThreadProc(static_cast<StitchImageVideoContext*>(j)); }))
        ui::MessageBoxKey(parent, "ids_stitchfail", MB_ICONERROR);
}

// With kind 1 the frames picked in the wizard are used, in the wizard's order; with other kinds
// all views are used in the order given.
void RunImageEdf(wxWindow* parent, const std::vector<CScopeView*>& views, int kind)
{
    if (views.size() < 2) return;
    EdfWizardChoice choice;
    if (kind == 1) {
        // The wizard's image page offers the windows; the user picks the frames there.
        for (CScopeView* view : views) {
            EdfImageOffer offer;
            int bits = 0;
            if (GetComposeInput(*view, offer.title, offer.image, offer.resolution, bits))
                choice.offered.push_back(offer);
        }
    }
    if (TheEdfFusionHost->EdfPropertySheet(parent, kind, choice) != kWizardFinish) return;
    std::vector<ConstPackedDib> images;
    bool created = true;
    for (CScopeView* view : views) {
        // Views are matched to the picked frames by image pointer, so that created is judged from
        // the used windows alone. It ends up true only if each of them has a nonzero Creator.
        if (kind == 1 &&
            std::find(choice.frames.begin(), choice.frames.end(), view->Document().Image()) == choice.frames.end())
            continue;
        if (kind != 1) images.push_back(view->Document().Image());
        created = created && view->Document().Creator() != 0;
    }
    if (kind == 1) images = choice.frames;
    if (images.size() < 2) return;
    TheEdfFusionHost->EDFProgessDlgImages(parent, choice, images, created);
}

namespace {

CVideoFrame* ActiveVideoFrame()
{
    // Both casts give null for a null pointer, so having no main window or no active child simply
    // means no active camera window.
    auto* main = dynamic_cast<wxAuiMDIParentFrame*>(JobMainWindow());
    return main ? dynamic_cast<CVideoFrame*>(main->GetActiveChild()) : nullptr;
}

std::vector<CScopeView*> WideViews()
{
    std::vector<CScopeView*> views;
    for (CScopeView* view : OpenStillViews())
        if (view->HasImage() && view->Document().Image() && view->Document().Image()->biBitCount == 24)
            views.push_back(view);
    return views;
}

} // namespace

bool AppComposeEnabled(int id)
{
    CVideoFrame* video = ActiveVideoFrame();
    switch (id) {
    case browsejob::Stitch:
        // A running live job is tested first, so the command that stops it stays enabled whichever
        // window is active. An active camera window can start one only while the other kind of
        // live job is not running.
        if (TheLiveComposeHost->LiveStitchRunning()) return true;
        if (video) return !TheLiveComposeHost->LiveEdfRunning() && video->CanCapture();
        return ComposeInputViews(OpenStillViews()).size() >= 2;
    case browsejob::Hdr:
        return ComposeInputViews(OpenStillViews()).size() >= 2;
    case browsejob::Edf:
        if (TheLiveComposeHost->LiveEdfRunning()) return true;
        if (video) return !TheLiveComposeHost->LiveStitchRunning() && video->CanCapture();
        return WideViews().size() >= 2;
    default:
        return false;
    }
}

void RunAppCompose(int id, wxWindow* parent)
{
    // Also filters out unknown ids, so past the stitch and EDF branches below only HDR can be
    // left.
    if (!AppComposeEnabled(id)) return;
    const bool stitch = id == browsejob::Stitch;
    if (id != browsejob::Hdr) {
        // A running live job stops and keeps its result; a camera window starts one.
        if (stitch ? TheLiveComposeHost->LiveStitchRunning() : TheLiveComposeHost->LiveEdfRunning()) {
            if (stitch)
                TheLiveComposeHost->StopLiveStitch();
            else
                TheLiveComposeHost->StopLiveEdf();
            return;
        }
        if (ActiveVideoFrame()) {
            if (stitch)
                TheLiveComposeHost->StitchFrame();
            else
                TheLiveComposeHost->EdfFrame();
            return;
        }
    }
    if (stitch) {
        RunImageStitch(parent, ComposeInputViews(OpenStillViews()));
        return;
    }
    if (id == browsejob::Edf) {
        RunImageEdf(parent, WideViews(), 1);
        return;
    }
    const std::vector<CScopeView*> views = ComposeInputViews(OpenStillViews());
    std::vector<int> chosen;
    if (!TheHdrFusionHost->HdrDlg(parent, ComposeInputsOf(views), chosen)) return;
    std::vector<ConstPackedDib> images;
    for (int index : chosen)
        if (index >= 0 && static_cast<std::size_t>(index) < views.size())
            images.push_back(views[index]->Document().Image());
    if (images.size() < 2) return;
    PackedDib result;
    {
        // The fusion runs in this thread and blocks the window. The inner block ends the busy
        // cursor before a message box or the result window appears.
        wxBusyCursor wait;
        result = TheHdrFusionHost->IpexHdrFuse(images.data(), static_cast<unsigned>(images.size()));
    }
    const double resolution = views[static_cast<std::size_t>(chosen.front())]->Document().Info().resolution;
    if (!result) {
        ui::MessageBoxKey(parent, "ids_hdrfail", MB_ICONERROR);
    } else if (!OpenImageWithInfo(result, nullptr, nullptr, 0, resolution, 0, 0)) {
        std::free(result);
    }
}

void OnStitchJobDone(const StitchJobDone& done)
{
    StitchContextBase* job = done.job.get();
    if (!job) return;
    // OpenResult comes first, so a result that was finished despite a cancel request is still
    // opened. The cancel test only suppresses the failure message.
    if (!OpenResult(*job) && !job->CancelRequested())
        ui::MessageBox(JobMainWindow(), StitchFailureText(job->failure, job->settings.confthresh), wxString(),
                       MB_ICONERROR);
}

void OnHdrJobDone(const HdrJobDone& done)
{
    HdrFileContext* job = done.job.get();
    if (!job) return;
    // A recorded input error is reported even if the job was also cancelled; without one, a
    // missing result is reported only when no cancel was requested.
    if (job->error == 2)
        ui::MessageBoxKey(JobMainWindow(), "ids_imagesizemismatch", MB_ICONERROR);
    else if (job->error == 1)
        ui::MessageBoxKey(JobMainWindow(), "ids_hdrfail", MB_ICONERROR);
    else if (!OpenResult(*job) && !job->CancelRequested())
        ui::MessageBoxKey(JobMainWindow(), "ids_hdrfail", MB_ICONERROR);
}

void InstallBatchJobHandlers(wxWindow* mainFrame)
{
    ui::BindMessage<StitchJobDone>(mainFrame, &OnStitchJobDone);
    ui::BindMessage<HdrJobDone>(mainFrame, &OnHdrJobDone);
    // The id is captured by value in both handlers, since the loop variable is gone when they run.
    // Color composite is not bound here, as AppComposeEnabled does not know it.
    for (const int id : {browsejob::Stitch, browsejob::Hdr, browsejob::Edf}) {
        mainFrame->Bind(
            wxEVT_MENU, [mainFrame, id](wxCommandEvent&) { RunAppCompose(id, mainFrame); }, id);
        mainFrame->Bind(
            wxEVT_UPDATE_UI,
            [mainFrame, id](wxUpdateUIEvent& event) {
                event.Enable(AppComposeEnabled(id));
                // The menu's check item shows a running live job; the toolbar's buttons of the
                // same commands cannot be checked, so the event carries no check.
                if (id == browsejob::Hdr) return;
                auto* frame = dynamic_cast<wxFrame*>(mainFrame);
                wxMenuBar* bar = frame ? frame->GetMenuBar() : nullptr;
                wxMenuItem* item = bar ? bar->FindItem(id) : nullptr;
                if (item && item->IsCheckable())
                    item->Check(id == browsejob::Stitch ? TheLiveComposeHost->LiveStitchRunning()
                                                        : TheLiveComposeHost->LiveEdfRunning());
            },
            id);
    }
    InstallThumbnailBrowser(mainFrame);
}

// Batch jobs on the files the browser shows: stitching and HDR on worker threads under the
// progress dialog, EDF through the EDF wizard and job thread, and the colour composite of
// opened windows. The main frame opens the finished jobs' results.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/ProgressJob.h"
#include "compose/StitchContext.h"
#include "res/CommandIds.h"
#include "shell/BrowseView.h"
#include "ui/UiTypes.h"

class wxWindow;
class CBrowseView;

namespace browsejob {
using cmd::Stitch, cmd::Hdr, cmd::Edf, cmd::ColorComposite;
}

class StitchFileContext : public StitchContextBase {
public:
    StitchFileContext(const StitchSettings& values, std::vector<std::wstring> paths)
        : StitchContextBase(values), files(std::move(paths))
    {
    }
    std::vector<std::wstring> files;
    std::vector<PackedDib> images; // opened by the worker, freed with the job

protected:
    ~StitchFileContext() override;
};

class HdrFileContext : public ProgressJob {
public:
    explicit HdrFileContext(std::vector<std::wstring> paths) : files(std::move(paths)) {}
    std::vector<std::wstring> files;
    std::vector<PackedDib> images;
    int error = 0; // 1 an input is not a usable 24-bit image, 2 an input's size differs

protected:
    ~HdrFileContext() override;
};

// Drops a job reference a done message carries.
struct ReleaseJobReference {
    void operator()(ProgressJob* job) const { job->Release(); }
};
// To the main frame from a stitching worker (files, or the windows' images): the job is done.
struct StitchJobDone {
    std::unique_ptr<StitchContextBase, ReleaseJobReference> job;
};
// To the main frame from the HDR worker: the job is done.
struct HdrJobDone {
    std::unique_ptr<HdrFileContext, ReleaseJobReference> job;
};

// The workers: each ends with WMU_PROGRESS 101 and its done message to the main frame,
// carrying the reference the thread was given.
void StitchFileThreadProc(StitchFileContext* job);
void HdrFileThreadProc(HdrFileContext* job);
void StitchImageVideoThreadProc(StitchImageVideoContext* job);

// The files of a batch job: the selected entries when two or more are selected, else every
// entry; link targets in place of links.
std::vector<std::wstring> BrowseJobFiles();

// Starts the job's worker held back, runs the progress dialog over it and drops the
// command's reference. False (and the job released) when the thread cannot be made.
bool RunProgressJob(wxWindow* parent, ProgressJob* job, void (*proc)(ProgressJob*));

// The browser's commands and their enabling.
bool BrowseJobEnabled(int id);
void RunBrowseJob(int id, wxWindow* parent);
// Binds the four commands (and their enabling) on the browser view, ahead of its tables.

class CScopeView;
// The windows whose images the application's multi-image commands take: each open image
// window that gives a compose input of the first one's depth, in list order.
std::vector<CScopeView*> ComposeInputViews(const std::vector<CScopeView*>& candidates);
// Stitching of the windows' images (copies) under the progress dialog, after the wizard.
void RunImageStitch(wxWindow* parent, const std::vector<CScopeView*>& views);
// EDF of the windows' images in memory, after the wizard.
void RunImageEdf(wxWindow* parent, const std::vector<CScopeView*>& views, int kind);
// The application's Stitch, HDR and EDF commands (live stitching and EDF with a camera
// window active) and their enabling.
bool AppComposeEnabled(int id);
void RunAppCompose(int id, wxWindow* parent);

// The main window, which receives the done messages; null before it exists.
wxWindow* JobMainWindow();

// The main frame's done handlers, bound by InstallBatchJobHandlers; the message's reference
// goes with the message.
void OnStitchJobDone(const StitchJobDone& done);
void OnHdrJobDone(const HdrJobDone& done);
void InstallBatchJobHandlers(wxWindow* mainFrame);

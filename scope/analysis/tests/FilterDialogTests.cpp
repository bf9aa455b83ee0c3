// The filter parameter dialogs on real image windows: previews, Cancel, OK and the undo
// step the view records; argument mappings through recording operations.
#include <gtest/gtest.h>
#include <wx/modalhook.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "FilterTestSupport.h"
#include "analysis/FilterDialogs.h"
#include "lingrel/Lingrel.h"
#include "document/PictureEdit.h"
#include "res/CommandIds.h"
#include "view/ViewFilters.h"
#include "view/ViewHosts.h"

using namespace analysistest;
using namespace filterdlg;

namespace {

// Fills the two dialog slots of the host, so that view->RunCommand reaches the filter dialogs, and
// points the operations at the processing layer, so that the results can be compared pixel by
// pixel with direct engine calls.
struct FilterDialogBench : DialogBench {
    FilterDialogBench()
    {
        host.services.slots.ImageDialogKnows = &FilterDialogKnows;
        host.services.slots.ImageDialog = &RunFilterDialog;
    }
    win::HostRef<FilterOperations>::Scoped operations{TheFilterOperations, &ProcessingFilterOperations()};
};

// An 8-bit picture whose palette maps each index to the same grey, so a stored byte is also its
// brightness. At x = 2, y = 3 the byte is 74 + 33 + 6 = 113; at x = 7, y = 0 the sum 259 wraps to
// 3. The x * y term keeps the rows from being shifted copies of one another.
PackedDib Grey(int w, int h)
{
    PackedDib dib = DibAllocate(w, h, 8, 256);
    RGBQUAD* table = DibColorTable(dib);
    for (int i = 0; i < 256; ++i) table[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) DibStoredRow(dib, y)[x] = static_cast<BYTE>((x * 37 + y * 11 + x * y) & 0xFF);
    return dib;
}

// One dialog: its command, image, the trackbar moved, and the engine call it must equal.
struct DialogCase {
    int command;
    bool grey;
    int track;
    // Positions for the moved trackbar. The Cancel test releases it at first alone; the OK test
    // releases it at first and then at final, so the two must differ for a leftover of the earlier
    // preview to show.
    int first, final;
    const char* undoKey;                             // null: "BM3D"
    // Filters the given picture in place and answers a negative number on failure, so it has to be
    // given a copy.
    std::function<std::int32_t(PackedDib)> expected; // the engine call with the final values
};

// Only one trackbar moves in each case, so the other engine arguments are the values the dialog
// opens with. Positions are not always passed on unchanged: local colour correction at 70 expects
// radius 101 - 70 = 31, and the denoiser passes its strength 6 for both float arguments.
std::vector<DialogCase> DialogCases()
{
    return {
        {cmd::NonLocalMeans, false, Track1, 9, 6, "ids_den",
         [](PackedDib d) { return IpexNlMeansDenoise(d, 7, 6.0f, 6.0f, 21); }},
        {cmd::Bm3d, true, Track1, 4, 3, nullptr, [](PackedDib d) { return IpexBm3dDenoise(d, 8, 3.0f, 16); }},
        {cmd::Bilateral, false, Track2, 50, 30, "ids_den", [](PackedDib d) { return IpexBilateralFilter(d, 5, 30); }},
        {cmd::HistogramEqualization, false, Track1, 100, 40, "ids_pdhistogram",
         [](PackedDib d) { return IpexClahe(d, 40); }},
        {cmd::UnsharpMask, false, Track3, 200, 90, "ids_sharpen",
         [](PackedDib d) { return IpexUnsharpMask(d, 1, 5, 90); }},
        {cmd::LocalColorCorrection, false, Track1, 20, 70, "ids_llc",
         [](PackedDib d) { return IpexLocalColorCorrection(d, 31); }},
        {cmd::EdgePreservingSmooth, false, Track2, 90, 20, "ids_smooth",
         [](PackedDib d) { return IpexEdgePreservingFilter(d, 1, 60, 20); }},
        {cmd::DetailEnhance, false, Track1, 150, 30, "ids_detailenhance",
         [](PackedDib d) { return IpexDetailEnhance(d, 30, 40); }},
    };
}

} // namespace

TEST(FilterDialogs, CancelLeavesPixelsAndHistoryAsTheyWere)
{
    FilterDialogBench bench;
    for (const DialogCase& c : DialogCases()) {
        CScopeView* view = bench.Open(c.grey ? Grey(40, 30) : MakeImage(40, 30, 24));
        // A separate copy, because the filters work in place and the view's own picture could not
        // serve as its own reference.
        PackedDib before = DibDuplicate(view->Document().Image());
        // The first function opens the dialog through the view, the second is the script that runs
        // on the open dialog and has to close it.
        Drive<CFilterParamDlg>([&] { EXPECT_TRUE(view->RunCommand(c.command)); },
                               [&](CFilterParamDlg& d) {
                                   Release(&d, c.track, c.first); // a preview, then Cancel
                                   Press(&d, IDCANCEL);
                               });
        EXPECT_TRUE(SamePixels(view->Document().Image(), before)) << c.command;
        EXPECT_EQ(FilterDialogBench::Steps(view), 1u) << c.command; // the view's first step only
        std::free(before);
    }
}

// The expected picture is filtered once, with the final position alone. If the preview at the
// first position stayed underneath the second one, the pixels would differ.
TEST(FilterDialogs, PreviewsDoNotAccumulateAndOkLeavesOneStep)
{
    FilterDialogBench bench;
    for (const DialogCase& c : DialogCases()) {
        CScopeView* view = bench.Open(c.grey ? Grey(40, 30) : MakeImage(40, 30, 24));
        PackedDib expected = DibDuplicate(view->Document().Image());
        // A failed engine call could leave the copy unfiltered, and the comparison below would
        // then say nothing about the dialog.
        ASSERT_GE(c.expected(expected), 0) << c.command;
        Drive<CFilterParamDlg>([&] { EXPECT_TRUE(view->RunCommand(c.command)); },
                               [&](CFilterParamDlg& d) {
                                   // The denoisers hold their opening preview back until the
                                   // timer. Running it by hand adds one more preview, with the
                                   // opening values, that must not remain under the result; for
                                   // the other dialogs the cast gives null and nothing is run.
                                   if (auto* denoiser = dynamic_cast<CDenoiseDlg*>(&d)) denoiser->OnTimer();
                                   Release(&d, c.track, c.first);
                                   Release(&d, c.track, c.final);
                                   Press(&d, IDOK);
                               });
        EXPECT_TRUE(SamePixels(view->Document().Image(), expected)) << c.command;
        // One step is there from opening the view; OK adds exactly one, however many previews ran
        // before it.
        EXPECT_EQ(FilterDialogBench::Steps(view), 2u) << c.command;
        EXPECT_EQ(FilterDialogBench::LastText(view), c.undoKey ? lingrel_string(c.undoKey) : L"BM3D") << c.command;
        std::free(expected);
    }
}

namespace {
// What the recording operations saw.
struct Call {
    // The meaning depends on the operation that filled it. NlMeans stores t, s and hc in a, b and
    // c; Bm3d stores the block in a and the search window in b; the other two recorded operations
    // use a alone.
    int a = 0, b = 0, c = 0;
    float h = 0;
};
// Shared by all recording tests, so each must start with a RecordingBench, which empties the list
// and sets the answer back to 0.
std::vector<Call> calls;
std::int32_t nextResult = 0;

// Four calls recorded with the answer the test gives; the others are the processing layer's.
struct RecordingOperations final : FilterOperations {
    std::int32_t NlMeans(PackedDib, int t, float h, float hc, int s) override
    {
        // The order differs from the parameters: s goes before hc. The cast drops any fraction of
        // hc, so 5.0 is recorded as 5, while h keeps its full value.
        calls.push_back({t, s, static_cast<int>(hc), h});
        return nextResult;
    }
    std::int32_t Bm3d(PackedDib, int block, float h, int search) override
    {
        calls.push_back({block, search, 0, h});
        return nextResult;
    }
    std::int32_t LocalColorCorrection(PackedDib, int radius) override
    {
        calls.push_back({radius});
        return nextResult;
    }
    std::int32_t Clahe(PackedDib, int strength) override
    {
        calls.push_back({strength});
        return nextResult;
    }
    std::int32_t Bilateral(PackedDib dib, int diameter, int sigma) override
    {
        return ProcessingFilterOperations().Bilateral(dib, diameter, sigma);
    }
    std::int32_t UnsharpMask(PackedDib dib, int radius, int threshold, int amount) override
    {
        return ProcessingFilterOperations().UnsharpMask(dib, radius, threshold, amount);
    }
    std::int32_t EdgePreserving(PackedDib dib, int flags, int spatialSigma, int rangeSigma) override
    {
        return ProcessingFilterOperations().EdgePreserving(dib, flags, spatialSigma, rangeSigma);
    }
    std::int32_t DetailEnhance(PackedDib dib, int spatialSigma, int rangeSigma) override
    {
        return ProcessingFilterOperations().DetailEnhance(dib, spatialSigma, rangeSigma);
    }
};

struct RecordingBench : FilterDialogBench {
    RecordingBench()
    {
        calls.clear();
        nextResult = 0;
    }
    RecordingOperations recording;
    // Built after the base's operations member, so the recording object is the one in force. It
    // must stay below recording: members are destroyed in reverse order, so the reference goes
    // before the object it points to.
    win::HostRef<FilterOperations>::Scoped recordingRef{TheFilterOperations, &recording};
};
} // namespace

TEST(FilterDialogs, NonLocalMeansArguments)
{
    RecordingBench bench;
    CScopeView* view = bench.Open(MakeImage(20, 10, 24));
    ui::test::ScopedMessageBoxAnswer boxes(IDOK);
    Drive<CNlmDlg>([&] { view->RunCommand(cmd::NonLocalMeans); },
                   [&](CNlmDlg& d) {
                       d.OnTimer(); // defaults 5, 7, 21
                       // From here the strength stays at 1, so the two releases after this one
                       // make no call either. The single recorded call is the one from OnTimer.
                       Release(&d, Track1, 1);
                       Release(&d, Track2, 8);
                       Release(&d, Track3, 84);
                       Press(&d, IDCANCEL);
                   });
    // Strength 1 makes no call at all (and no message).
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].a, 7);
    EXPECT_EQ(calls[0].b, 21);
    EXPECT_EQ(calls[0].h, 5.0f);
    EXPECT_EQ(calls[0].c, 5);
    EXPECT_EQ(boxes.Count(), 0);
    calls.clear();
    Drive<CNlmDlg>([&] { view->RunCommand(cmd::NonLocalMeans); },
                   [&](CNlmDlg& d) {
                       // Stopped without running the waiting preview, so the strength is still 5
                       // and just the two releases below are recorded.
                       d.PreviewTimer().Stop();
                       Release(&d, Track2, 8);
                       Release(&d, Track3, 84);
                       Press(&d, IDCANCEL);
                   });
    ASSERT_EQ(calls.size(), 2u);
    // Even positions become the next odd number: 8 gives 9 and 84 gives 85. The defaults 7 and 21
    // are odd and went through unchanged above.
    EXPECT_EQ(calls[1].a, 9);
    EXPECT_EQ(calls[1].b, 85);
}

// The pairs agree with twice the position, lowered to a power of two: 3 gives 6 and then 4, 16
// gives 32. The search window is raised to at least one more than the block, so 16 with block 32
// becomes 33, while 40 is kept.
TEST(FilterDialogs, Bm3dBlockAndSearchWindows)
{
    const struct {
        int position, block;
    } blocks[] = {{1, 2}, {2, 4}, {3, 4}, {4, 8}, {16, 32}};
    for (const auto& b : blocks) EXPECT_EQ(Bm3dBlockSize(b.position), b.block) << b.position;
    EXPECT_EQ(Bm3dSearchWindow(16, 32), 33);
    EXPECT_EQ(Bm3dSearchWindow(40, 32), 40);

    RecordingBench bench;
    CScopeView* view = bench.Open(Grey(20, 10));
    Drive<CBm3dDlg>([&] { view->RunCommand(cmd::Bm3d); },
                    [&](CBm3dDlg& d) {
                        // Keeps the opening preview from adding a fourth call to the count below.
                        d.PreviewTimer().Stop();
                        Release(&d, Track1, 2);
                        Release(&d, Track2, 16);
                        Press(&d, IDOK);
                    });
    ASSERT_EQ(calls.size(), 3u); // two releases and OK, each from the unfiltered image
    // Block position 16 gives 32, and the search window, not moved by the script, is raised to 33
    // to exceed it.
    EXPECT_EQ(calls[2].a, 32);
    EXPECT_EQ(calls[2].b, 33);
    EXPECT_EQ(calls[2].h, 2.0f);
}

// The radius is 101 minus the strength: 50 gives 51, 100 gives 1 and 1 gives 100. These are the
// three recorded calls, in that order.
TEST(FilterDialogs, LocalColorCorrectionStrengthIsInvertedAndNotReapplied)
{
    RecordingBench bench;
    CScopeView* view = bench.Open(MakeImage(20, 10, 24));
    Drive<CLLCDlg>([&] { view->RunCommand(cmd::LocalColorCorrection); },
                   [&](CLLCDlg& d) {
                       EXPECT_EQ(d.m_nLastStrength, 50); // applied at once
                       Release(&d, Track1, 100);
                       Release(&d, Track1, 1);
                       Release(&d, Track1, 1); // released where it was applied
                       Press(&d, IDOK);        // the position was applied: no call
                   });
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].a, 51);
    EXPECT_EQ(calls[1].a, 1);
    EXPECT_EQ(calls[2].a, 100);
    // OK made no call of its own, yet the effect already applied is still recorded as a step.
    EXPECT_EQ(FilterDialogBench::Steps(view), 2u);
}

namespace {
// Looks at a denoiser as its modal loop is about to start, before any timer of the loop can
// fire, and stops its preview timer there: the test then drives the timer itself.
struct TimerTakeover : wxModalDialogHook {
    // Registering makes wxWidgets call Enter for modal dialogs from now on; the destructor has to
    // unregister before the object goes. The initialiser moves from the parameter, which hides the
    // member of the same name.
    TimerTakeover(std::function<void(CNlmDlg&)> look) : look(std::move(look)) { Register(); }
    ~TimerTakeover() override { Unregister(); }
    int Enter(wxDialog* dialog) override
    {
        if (auto* d = dynamic_cast<CNlmDlg*>(dialog)) {
            // Looks first and stops afterwards, so the function can still see the timer running.
            look(*d);
            d->PreviewTimer().Stop();
        }
        // wxID_NONE lets the dialog open as usual. Any other value would be taken as its result
        // and the dialog would not be shown.
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}
    std::function<void(CNlmDlg&)> look;
};
} // namespace

TEST(FilterDialogs, DenoiserWaitsForItsTimer)
{
    FilterDialogBench bench;
    CScopeView* view = bench.Open(MakeImage(30, 20, 24));
    PackedDib original = DibDuplicate(view->Document().Image());
    PackedDib once = DibDuplicate(original);
    IpexNlMeansDenoise(once, 7, 5.0f, 5.0f, 21);
    // If the filter changed nothing, the later comparisons with once and original could not tell a
    // filtered picture from an unfiltered one.
    ASSERT_FALSE(SamePixels(once, original));
    int looked = 0;
    TimerTakeover takeover([&](CNlmDlg& d) {
        ++looked;
        EXPECT_TRUE(d.PreviewTimer().IsRunning());
        EXPECT_FALSE(GetDlgItem(&d, Defaults)->IsEnabled());
        EXPECT_TRUE(SamePixels(view->Document().Shown(), original));
        EXPECT_EQ(d.m_bPending, 1);
    });
    Drive<CNlmDlg>([&] { view->RunCommand(cmd::NonLocalMeans); },
                   [&](CNlmDlg& d) {
                       EXPECT_FALSE(d.PreviewTimer().IsRunning());
                       EXPECT_TRUE(SamePixels(view->Document().Shown(), original)) << "the timer has not run";
                       d.OnTimer();
                       EXPECT_TRUE(SamePixels(view->Document().Shown(), once));
                       d.OnTimer(); // nothing pending: not filtered again
                       EXPECT_TRUE(SamePixels(view->Document().Shown(), once));
                       // Defaults after a change: back to 5, 7, 21 from the unfiltered image.
                       Release(&d, Track1, 12);
                       EXPECT_TRUE(GetDlgItem(&d, Defaults)->IsEnabled());
                       Press(&d, Defaults);
                       EXPECT_EQ(d.Position(Track1), 5);
                       EXPECT_FALSE(GetDlgItem(&d, Defaults)->IsEnabled());
                       EXPECT_TRUE(SamePixels(view->Document().Shown(), once));
                       Press(&d, IDCANCEL);
                   });
    EXPECT_TRUE(SamePixels(view->Document().Image(), original));
    // Shows that the hook really met the denoiser; otherwise the checks inside it would have been
    // skipped unnoticed.
    EXPECT_EQ(looked, 1);
    std::free(original);
    std::free(once);
}

TEST(FilterDialogs, FailuresAreReportedAfterTheRefresh)
{
    RecordingBench bench;
    CScopeView* view = bench.Open(MakeImage(20, 10, 24));
    // Static because the member function of the local class Repaints and the captureless lambda
    // both use it, which neither could do with an ordinary local. It is cleared by hand since it
    // outlives a run of the test.
    static std::vector<std::string> order;
    order.clear();
    ui::test::ScopedMessageBoxAnswer boxes([](const ui::MessageBoxRequest& r) {
        order.push_back("box:" + r.text.ToStdString());
        return IDOK;
    });
    // Takes the first text unless it is empty, and falls back to the second.
    const wxString memory =
        lingrel_string("ids_memoryx86")[0] ? lingrel_string("ids_memoryx86") : lingrel_string("ids_memory");
    // -2 is reported with the memory text, -1 with the general failure text.
    for (std::int32_t result : {-2, -1}) {
        order.clear();
        nextResult = result;
        // The view repaints when the document tells it the picture shown changed.
        struct Repaints final : DocumentObserver {
            void DocumentChanged(CImageDocument&, unsigned changes) override
            {
                if (changes & ChangePicture) order.push_back("refresh");
            }
        } repaints;
        // The dialog is built directly here, so the test supplies the edit it works on and sets it
        // before DoModal. Declared before the dialog, the edit also outlives it.
        PictureEdit edit(view->Document());
        view->Document().Changes().Add(repaints);
        CCLAHEDlg dialog(view);
        dialog.m_edit = &edit;
        Drive<CCLAHEDlg>([&] { dialog.DoModal(); }, [&](CCLAHEDlg& d) { Press(&d, IDCANCEL); });
        // Taken off before repaints goes out of scope at the end of this pass.
        view->Document().Changes().Remove(repaints);
        ASSERT_GE(order.size(), 2u);
        EXPECT_EQ(order[0], "refresh");
        EXPECT_EQ(order[1],
                  "box:" + (result == -2 ? memory : wxString(lingrel_string("ids_actionfailed"))).ToStdString());
    }
}

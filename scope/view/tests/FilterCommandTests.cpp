// The filter rows of the Process menu on real views: formats, refusals, undo steps and
// processing failures.
#include <gtest/gtest.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ViewTestSupport.h"
#include "ipex/Ipex.h"
#include "lingrel/Lingrel.h"
#include "measure/Point.h"
#include "res/CommandIds.h"
#include "ui/MessageBox.h"
#include "view/ViewExport.h"
#include "view/ViewFilters.h"

using namespace viewtest;

namespace {
// The refusal test walks this list, so a new filter row is covered there only once it is added
// here.
const int AllFilterRows[] = {cmd::NonLocalMeans,
                             cmd::Bm3d,
                             cmd::Bilateral,
                             cmd::AdaptiveWiener,
                             cmd::HistogramEqualization,
                             cmd::LaplacianSharpen,
                             cmd::UnsharpMask,
                             cmd::LocalColorCorrection,
                             cmd::Amsr,
                             cmd::Deinterlace,
                             cmd::Decolorization,
                             cmd::EdgePreservingSmooth,
                             cmd::DetailEnhance};

// Records the boxes shown and the dialog rows run.
struct FilterBench {
    // Declared first and so destroyed last: the destructor below has already put the old box
    // handler back when the host and its views go.
    TestHost host;
    std::vector<std::wstring> boxes;
    std::vector<int> dialogs;
    ui::MessageBoxHandler previous;
    FilterBench()
    {
        // The handler keeps a pointer to this object, so a bench must stay where it was built, and
        // the destructor has to remove the handler before the lists it fills disappear. Each box
        // is answered with IDOK.
        previous = ui::SetMessageBoxHandler([this](const ui::MessageBoxRequest& r) {
            boxes.push_back(r.text.ToStdWstring());
            return IDOK;
        });
        host.services.slots.ImageDialogKnows = [](int) { return true; };
        // Stands in for the dialogs: it notes the row and reports success without touching the
        // picture, so tests can tell that a dialog was reached without any window.
        host.services.slots.ImageDialog = [this](CScopeView*, int id, PictureEdit&) {
            dialogs.push_back(id);
            return true;
        };
    }
    ~FilterBench() { ui::SetMessageBoxHandler(previous); }
    CScopeView* Open(PackedDib image)
    {
        CScopeView* view = host.NewView();
        view->InitNewImage(image, nullptr, 1, 1, host.main, nullptr, 0, 0);
        return view;
    }
    static std::size_t Steps(CScopeView* view) { return static_cast<std::size_t>(view->Document().History().Count()); }
    static std::wstring LastText(CScopeView* view)
    {
        // An empty history has no last step to index, so it answers with an empty text.
        const DocumentHistory& h = view->Document().History();
        return h.Count() ? h.Step(h.Count() - 1).Name() : L"";
    }
};

bool FilterEnabled(CScopeView* view, int id)
{
    // Starts false so that an id the view does not handle fails here with its number, instead of
    // passing for a disabled row. ASSERT cannot be used, as the function returns a value.
    bool handled = false;
    const bool enabled = view->CommandEnabled(id, &handled);
    EXPECT_TRUE(handled) << id;
    return enabled;
}

PackedDib GreyRamp(int w, int h)
{
    PackedDib dib = DibAllocate(w, h, 8, 256);
    RGBQUAD* table = DibColorTable(dib);
    for (int i = 0; i < 256; ++i) table[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    // A repeating pattern of greys: at x = 47, y = 31 the sum 329 + 93 = 422 keeps its low byte,
    // 166.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) DibStoredRow(dib, y)[x] = static_cast<BYTE>((x * 7 + y * 3) & 0xFF);
    return dib;
}
} // namespace

// Runs each row directly, whether the menu would offer it or not. The picture and the history must
// stay as they were, and no dialog may open before the refusal.
TEST(FilterCommands, ColourPaletteImagesAreRefusedByEveryRow)
{
    FilterBench bench;
    CScopeView* view = bench.Open(MakeImage(48, 32, 8)); // a palette that is not grey
    // A copy made before the loop, because comparing the document's image with itself would prove
    // nothing.
    PackedDib before = DibDuplicate(view->Document().Image());
    const std::size_t steps = FilterBench::Steps(view);
    for (int id : AllFilterRows) {
        bench.boxes.clear();
        EXPECT_TRUE(view->RunCommand(id));
        EXPECT_TRUE(SamePixels(view->Document().Image(), before)) << id;
        EXPECT_EQ(FilterBench::Steps(view), steps) << id;
        // Rows the menu offers for any 8-bit image say why they refuse.
        if (FilterEnabled(view, id) && id != cmd::Decolorization)
            EXPECT_EQ(bench.boxes, std::vector<std::wstring>{lingrel_string("ids_unsupportformat")}) << id;
        else
            EXPECT_TRUE(bench.boxes.empty()) << id;
    }
    EXPECT_TRUE(bench.dialogs.empty());
    std::free(before);
}

// Separates what the menu offers from what a command does when run: a row can be offered and still
// refuse, or be disabled and do nothing.
TEST(FilterCommands, DeepAndGreyImages)
{
    FilterBench bench;
    // 48 bits: BM3D offered but refused; the eight-bit rows are not offered.
    CScopeView* deep = bench.Open(MakeImage(48, 32, 48));
    EXPECT_TRUE(FilterEnabled(deep, cmd::Bm3d));
    EXPECT_FALSE(FilterEnabled(deep, cmd::NonLocalMeans));
    EXPECT_FALSE(FilterEnabled(deep, cmd::HistogramEqualization));
    EXPECT_FALSE(FilterEnabled(deep, cmd::Decolorization));
    EXPECT_TRUE(FilterEnabled(deep, cmd::Bilateral));
    EXPECT_TRUE(FilterEnabled(deep, cmd::EdgePreservingSmooth));
    deep->RunCommand(cmd::Bm3d);
    // Exactly one box in total, so the enabled queries above must not show any of their own.
    EXPECT_EQ(bench.boxes, std::vector<std::wstring>{lingrel_string("ids_unsupportformat")});
    EXPECT_TRUE(bench.dialogs.empty());

    // Grey 8-bit: decolorising is not offered and does nothing when run; BM3D runs its
    // dialog and records "BM3D".
    bench.boxes.clear();
    CScopeView* grey = bench.Open(GreyRamp(48, 32));
    PackedDib before = DibDuplicate(grey->Document().Image());
    const std::size_t steps = FilterBench::Steps(grey);
    EXPECT_FALSE(FilterEnabled(grey, cmd::Decolorization));
    grey->RunCommand(cmd::Decolorization);
    EXPECT_TRUE(SamePixels(grey->Document().Image(), before));
    EXPECT_EQ(FilterBench::Steps(grey), steps);
    EXPECT_TRUE(bench.boxes.empty());
    grey->RunCommand(cmd::Bm3d);
    EXPECT_EQ(bench.dialogs, std::vector<int>{cmd::Bm3d});
    EXPECT_EQ(FilterBench::LastText(grey), L"BM3D");
    EXPECT_TRUE(grey->Document().Flags() & ViewFlagModified);
    // A dialog the analysis module does not know leaves its row disabled.
    bench.host.services.slots.ImageDialogKnows = [](int id) { return id != cmd::UnsharpMask; };
    EXPECT_FALSE(FilterEnabled(grey, cmd::UnsharpMask));
    EXPECT_TRUE(FilterEnabled(grey, cmd::LaplacianSharpen));
    std::free(before);
}

// The first half runs rows that work without a dialog and checks step, text and picture. The
// second half makes two of them fail and checks that the history does not grow.
TEST(FilterCommands, InPlaceRowsPushTheirTextsAndFailuresPushNothing)
{
    FilterBench bench;
    struct Case {
        int id;
        const char* key;
    };
    const Case cases[] = {{cmd::AdaptiveWiener, "ids_den"},
                          {cmd::LaplacianSharpen, "ids_sharpen"},
                          {cmd::Amsr, "ids_amsr"},
                          {cmd::Deinterlace, "ids_deinterlace"},
                          {cmd::Decolorization, "ids_decolor"}};
    for (const Case& c : cases) {
        // A new view for each row, so every filter starts from the same picture and its own step
        // count.
        CScopeView* view = bench.Open(MakeImage(64, 48, 24));
        PackedDib before = DibDuplicate(view->Document().Image());
        const std::size_t steps = FilterBench::Steps(view);
        ASSERT_TRUE(FilterEnabled(view, c.id)) << c.key;
        view->RunCommand(c.id);
        EXPECT_EQ(FilterBench::Steps(view), steps + 1) << c.key;
        EXPECT_EQ(FilterBench::LastText(view), lingrel_string(c.key));
        EXPECT_FALSE(SamePixels(view->Document().Image(), before)) << c.key;
        // The grey result has one byte per pixel, so this row replaces the image and does not just
        // rewrite its 24-bit rows.
        if (c.id == cmd::Decolorization) {
            EXPECT_EQ(view->Document().Image()->biBitCount, 8);
        }
        std::free(before);
    }
    EXPECT_TRUE(bench.boxes.empty());

    // Out of memory: the memory text, no step.
    struct Failing final : ViewFilterOperations {
        // Rows not meant to fail are passed on to the real processing, so only sharpening and
        // decolorising behave differently.
        std::int32_t AdaptiveWiener(PackedDib dib) override
        {
            return ProcessingViewFilterOperations().AdaptiveWiener(dib);
        }
        // The status -2 of an operation that works in place leads to the memory text. Decolor
        // below returns no picture and status -1, which leads to the general failure text.
        std::int32_t LaplacianSharpen(PackedDib) override { return -2; }
        std::int32_t AmsrRetinex(PackedDib dib) override { return ProcessingViewFilterOperations().AmsrRetinex(dib); }
        std::int32_t Deinterlace(PackedDib dib) override { return ProcessingViewFilterOperations().Deinterlace(dib); }
        PackedDib Decolor(ConstPackedDib, std::int32_t* status) override
        {
            *status = -1;
            return nullptr;
        }
    } failing;
    // Puts the failing operations in place until the end of the test. Declared after the object it
    // points to, it is undone before that object is destroyed.
    win::HostRef<ViewFilterOperations>::Scoped inPlace(TheViewFilterOperations, &failing);
    CScopeView* view = bench.Open(MakeImage(64, 48, 24));
    const std::size_t steps = FilterBench::Steps(view);
    view->RunCommand(cmd::LaplacianSharpen);
    view->RunCommand(cmd::Decolorization);
    EXPECT_EQ(FilterBench::Steps(view), steps);
    EXPECT_EQ(view->Document().Image()->biBitCount, 24);
    // The order matters as well: sharpening ran first, so its memory text comes first.
    EXPECT_EQ(bench.boxes,
              (std::vector<std::wstring>{lingrel_string("ids_memoryx86"), lingrel_string("ids_actionfailed")}));
}

// Compares the clipboard with a rendering made directly from the same view, so layers drawn on the
// picture must be in the copy too.
TEST(FilterCommands, DeepCopyPutsTheWholeRenderingOnTheClipboard)
{
    FilterBench bench;
    CScopeView* view = bench.Open(MakeImage(64, 48, 48));
    view->Selection().Set(5, 5, 15, 25); // a selection does not crop the rendering
    view->Document().Layers().AddLayer(L"l")->AddShape(new Point(POINT{20, 20}));
    ASSERT_TRUE(FilterEnabled(view, cmd::DeepCopy));
    PackedDib expected = CViewExport(*view).RenderWithOverlays(nullptr, nullptr);
    ASSERT_TRUE(expected);
    // Emptied first, so a bitmap left by an earlier copy cannot pass for the result of this
    // command.
    if (wxTheClipboard->Open()) {
        wxTheClipboard->Clear();
        wxTheClipboard->Close();
    }
    ASSERT_TRUE(view->RunCommand(cmd::DeepCopy));
    PackedDib pasted = ClipboardBitmap();
    ASSERT_TRUE(pasted);
    // The full picture size, although the selection spans only 10 x 20, and 24 bits from a 48-bit
    // source.
    EXPECT_EQ(pasted->biWidth, 64);
    EXPECT_EQ(pasted->biHeight, 48);
    EXPECT_EQ(pasted->biBitCount, 24);
    EXPECT_TRUE(SamePixels(pasted, expected));
    std::free(pasted);
    std::free(expected);
    // Nothing to copy without a picture.
    CScopeView* empty = bench.host.NewView();
    EXPECT_FALSE(FilterEnabled(empty, cmd::DeepCopy));
}

/*
 * Drives documents in real views through saving and through the undo history, then checks files on
 * disk, document flags and pixels. Each test builds its own TestHost, whose service slots stand in
 * for the dialogs: lambdas put there give the answers and count the questions. The save tests take
 * an opened or new image through WriteImageFile, SaveAs, QuickSave, SaveModifiedViews or the
 * closing question, and several read the written file back. The history tests run image commands
 * on a view and mostly step through the results with a CUrImplPane, which works on the active
 * document. Images handed to a view belong to it; those a test keeps for comparison it frees
 * itself.
 */
#include <gtest/gtest.h>
#include <wx/listctrl.h>

#include <fstream>

#include "ViewTestSupport.h"
#include "app/ImageHelpers.h"
#include "imageops/DibColorDepth.h"
#include "imageops/DibGeometry.h"
#include "lingrel/Lingrel.h"
#include "measure/Point.h"
#include "res/CommandIds.h"
#include "view/ImageWindows.h"
#include "view/UndoPane.h"
#include "view/ViewCommands.h"
#include "view/ViewCounting.h"
#include "view/ViewFile.h"
#include "win/Heap.h"

using namespace viewtest;

namespace {
// A view showing a PNG file of its own (opened from disk), with layers and a calibration.
CScopeView* OpenedView(TestHost& host, const TempDir& dir, const wchar_t* name, int bits = 24)
{
    PackedDib image = MakeImage(40, 30, bits);
    ImageInfo info{};
    const std::wstring path = dir.File(name);
    // The image goes through a real file so that the document has a path to be saved back to; one
    // given with InitNewImage is untitled. The view loads its own copy, so the buffer can be freed
    // before the file is opened.
    EXPECT_TRUE(Graviel_Save(path.c_str(), image, &info));
    std::free(image);
    CScopeView* view = host.NewView();
    EXPECT_TRUE(view->OpenPath(path));
    return view;
}

// Gives the document one layer with a point and one empty layer; the empty one counts too, so a
// file that carries them reads back as 2 layers. Adding them also sets ViewFlagLayersChanged,
// which the Reselect test relies on.
void AddLayers(CScopeView* view)
{
    view->Document().Layers().AddLayer(L"one")->AddShape(new Point(POINT{3, 4}));
    view->Document().Layers().AddLayer(L"two");
    view->Document().Layers().SetCalibration(2500.0);
}

// A view of a file with layers whose files carry the measurements where they can.
CScopeView* MeasuredView(TestHost& host, const TempDir& dir)
{
    CScopeView* view = OpenedView(host, dir, L"src.png");
    AddLayers(view);
    // The setting is looked up when a file is written, not when it is opened, so setting it after
    // OpenedView is early enough.
    host.profile.WriteProfileInt(L"Settings", L"CaptureWithMeasurement", 1);
    return view;
}

// The layer data Graviel finds in a file.
int LayersInFile(const std::wstring& path, double* calibration)
{
    // Layer data is delivered only on request through wantLayers, and it comes as a block of its
    // own: it outlives the image and needs its own Graviel_Free once Deserialize has read it.
    ImageInfo info{};
    info.wantLayers = 1;
    PackedDib image = Graviel_Open(path.c_str(), &info);
    Graviel_Free(image);
    // -1 means the file has no layer data at all, and `calibration` is then left untouched. 0
    // means there is data but no layer in it, as in a file that carries only the calibration.
    if (!info.layerData) return -1;
    CLayerSet set;
    set.Deserialize(info.layerData, info.layerSize);
    Graviel_Free(info.layerData);
    if (calibration) *calibration = set.calibration;
    return set.GetLayerCount();
}
} // namespace

// Each case writes the same measured image under another name and checks both the result and
// whether the reminder was shown. Formats that can hold the layers do not ask, and neither does
// FITS; BMP asks, and the answer decides: 0 writes the image only, 2 gives WriteReselect, 1 gives
// WriteCancelled.
TEST(SaveRoad, WriteImageFileResults)
{
    TestHost host;
    TempDir dir;
    CScopeView* view = MeasuredView(host, dir);
    int sftAnswer = 0, sftAsked = 0;
    host.services.slots.SftDialog = [&](wxWindow*, int) {
        ++sftAsked;
        return sftAnswer;
    };
    // Writes no file; its 0 counts as success, which is why a.fits gives WriteImageOnly.
    host.services.slots.WriteFitsImage = [](const wchar_t*, ConstPackedDib, const ImageInfo*, int, double) {
        return 0;
    };
    struct Case {
        const wchar_t* name;
        int sft;
        int result;
        int asked;
    } cases[] = {
        {L"a.lyr", 0, WriteImageAndLayers, 0}, {L"a.fits", 0, WriteImageOnly, 0}, {L"a.png", 0, WriteImageAndLayers, 0},
        {L"a.bmp", 0, WriteImageOnly, 1},      {L"b.bmp", 2, WriteReselect, 1},   {L"c.bmp", 1, WriteCancelled, 1},
    };
    for (const Case& c : cases) {
        sftAnswer = c.sft;
        sftAsked = 0;
        // Copied anew for each case, because WriteImageFile gets a pointer to it and one case must
        // not influence the next.
        ImageInfo meta = view->Document().Info();
        meta.lyrKind = 1;
        EXPECT_EQ(view->Document().WriteImageFile(dir.File(c.name), view->Document().Image(), &meta, 0, false, false),
                  c.result)
            << wxString(c.name);
        EXPECT_EQ(sftAsked, c.asked) << wxString(c.name);
    }
    ui::test::ScopedMessageBoxAnswer boxes(IDOK);
    // The last case left the answer at 1, cancel. A .bmp brings up the reminder, so without this
    // reset the call could end as WriteCancelled and not reach the failure that the absent folder
    // is there to cause.
    sftAnswer = 0;
    ImageInfo meta = view->Document().Info();
    EXPECT_EQ(
        view->Document().WriteImageFile(dir.File(L"missing/x.bmp"), view->Document().Image(), &meta, 0, false, false),
        WriteFailed);
    EXPECT_EQ(boxes.Count(), 1);
    EXPECT_TRUE(boxes.Last().text.Contains("missing/x.bmp"));
}

TEST(SaveRoad, EmbeddedLayersFollowCaptureWithMeasurement)
{
    TestHost host;
    TempDir dir;
    CScopeView* view = OpenedView(host, dir, L"src.png");
    AddLayers(view);
    // The same 2500 as the layer calibration, so the value expected from the file is one and the
    // same whichever of the two is stored.
    view->Document().Info().resolution = 2500.0;
    for (int embed : {0, 1}) {
        host.profile.WriteProfileInt(L"Settings", L"CaptureWithMeasurement", embed);
        ImageInfo meta = view->Document().Info();
        const std::wstring path = dir.File(embed ? L"all.jpg" : L"res.jpg");
        // Without embedding the file takes the calibration but not the shape: not stored.
        ASSERT_EQ(view->Document().WriteImageFile(path, view->Document().Image(), &meta, 0, false, false),
                  embed ? WriteImageAndLayers : WriteImageOnly);
        double calibration = 0;
        // Without embedding the count is 0 and not -1: the file does hold layer data, an empty set
        // that carries the calibration.
        EXPECT_EQ(LayersInFile(path, &calibration), embed ? 2 : 0);
        EXPECT_DOUBLE_EQ(calibration, 2500.0);
    }
}

TEST(SaveRoad, SaveAsQuickSaveAndTheReminder)
{
    TestHost host;
    TempDir dir;
    std::vector<SaveDialogRequest> asked;
    std::wstring answer;
    // Plays the save dialog: it records the request, treats an empty `answer` as Cancel and
    // otherwise fills in path and format as a user's choice would. The format follows the text
    // after the last dot, so "saved.lyr" is looked up as "lyr".
    host.services.slots.SaveDialog = [&](wxWindow*, const SaveDialogRequest& r, std::wstring& path, ImageInfo& meta) {
        asked.push_back(r);
        if (answer.empty()) return false;
        path = answer;
        meta.format = FindFormatByExtension(path.substr(path.rfind(L'.') + 1).c_str());
        meta.lyrKind = 2;
        meta.lyrJpegQuality = 90;
        return true;
    };
    // Untitled: no name offered; after saving the window is titled by the file.
    AppSaveDestination.untitledCounter = 0;
    CScopeView* view = host.NewView();
    view->InitNewImage(MakeImage(20, 10, 24), nullptr, 1, 1, host.main, nullptr, 0, 0);
    answer = dir.File(L"saved.lyr");
    ASSERT_TRUE(view->Document().SaveAs());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].proposedName.empty());
    EXPECT_EQ(view->Frame()->GetTitle(), "saved.lyr");
    EXPECT_EQ(view->Document().LyrKind(), 2) << "a Save As that writes LYR remembers the kind";
    // The extension of a Save As is remembered in the profile, but not when it is LYR; the PNG
    // saved next is.
    EXPECT_NE(host.profile.GetProfileString(L"titleext", L"save", L"none"), L"lyr");
    answer = dir.File(L"saved.png");
    view->Document().SetModified(true);
    ASSERT_TRUE(view->Document().SaveAs());
    EXPECT_EQ(host.profile.GetProfileString(L"titleext", L"save", L""), L"png");
    // The window now stands for the file last written: a later Save must not overwrite the
    // file the user saved away from.
    EXPECT_EQ(view->Frame()->GetTitle(), "saved.png") << "a view takes the name it was saved as";
    EXPECT_EQ(view->Document().Path(), dir.File(L"saved.png"));
    // A 48-bit image is offered no LYR.
    PackedDib deep = MakeImage(8, 8, 48);
    EXPECT_EQ(BuildSaveFilter(deep, 0, nullptr).find(L"*.lyr"), std::wstring::npos);
    EXPECT_NE(BuildSaveFilter(view->Document().Image(), 0, nullptr).find(L"*.lyr"), std::wstring::npos);
    std::free(deep);

    // Quick Save of a LYR-opened image writes back to that file.
    CScopeView* lyr = host.NewView();
    ASSERT_TRUE(lyr->OpenPath(dir.File(L"saved.lyr")));
    // DibInvert works on the bare pixels and knows nothing of the document, so the modified mark
    // has to be set by hand.
    DibInvert(lyr->Document().Image());
    lyr->Document().SetModified(true);
    const auto before = std::filesystem::last_write_time(dir.path / "saved.lyr");
    asked.clear();
    ASSERT_TRUE(lyr->Document().QuickSave());
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(lyr->Document().Flags() & ViewFlagModified);
    // Equal times are accepted because file times can be too coarse to tell two quick writes
    // apart.
    EXPECT_GE(std::filesystem::last_write_time(dir.path / "saved.lyr"), before);
    CScopeView* again = host.NewView();
    ASSERT_TRUE(again->OpenPath(dir.File(L"saved.lyr")));
    // The kind is kept in the file: 2 was chosen in the first Save As, survived the Quick Save and
    // is read back by a third view.
    EXPECT_EQ(again->Document().LyrKind(), 2);
}

TEST(SaveRoad, CloseQuestionsPoliciesAndUnwritableSources)
{
    TestHost host;
    TempDir dir;
    CScopeView* view = OpenedView(host, dir, L"q.png");
    view->Document().Layers().AddLayer(L"one");
    struct Case {
        bool image, layers;
        const char* key;
    } cases[] = {{true, true, "ids_saveboth"}, {true, false, "ids_saveimage"}, {false, true, "ids_savelayer"}};
    for (const Case& c : cases) {
        // Both marks are cleared before those of the case are set, so nothing carries over from
        // the previous case; the other flags stay as they are.
        view->Document().SetFlags((view->Document().Flags() & ~(ViewFlagModified | ViewFlagLayersChanged)) |
                                  (c.image ? ViewFlagModified : 0) | (c.layers ? ViewFlagLayersChanged : 0));
        ui::test::ScopedMessageBoxAnswer boxes(IDNO);
        // No lets the closing go on, hence true. The answer object lives for one pass, so Count()
        // covers this case alone.
        EXPECT_TRUE(view->QuerySaveModified());
        ASSERT_EQ(boxes.Count(), 1);
        EXPECT_EQ(boxes.Last().text, wxString(lingrel_string(c.key)));
    }
    // Policies 1 and 4 save without asking; others close without saving.
    for (int policy : {1, 4, 2, 5}) {
        // A global that replaces the question. All four policies return true; the modified mark
        // shows the difference: 1 and 4 have saved and cleared it, 2 and 5 leave it set.
        ProcessSaveAnswer = policy;
        view->Document().SetModified(true);
        ui::test::ScopedMessageBoxAnswer boxes(IDCANCEL);
        EXPECT_TRUE(view->QuerySaveModified());
        EXPECT_EQ(boxes.Count(), 0);
        EXPECT_EQ(static_cast<bool>(view->Document().Flags() & ViewFlagModified), policy == 2 || policy == 5) << policy;
    }
    // Back to 0, so that the next part gets its question and later tests do not inherit a policy.
    ProcessSaveAnswer = 0;
    // A modified view whose source may not be written: Yes opens Save As; its Cancel keeps the window.
    int saveDialogs = 0;
    host.services.slots.SaveDialog = [&](wxWindow*, const SaveDialogRequest& r, std::wstring&, ImageInfo&) {
        ++saveDialogs;
        EXPECT_TRUE(r.proposedName.empty());
        return false;
    };
    // Changing the format is enough to make the source unwritable, although the file on disk is
    // still q.png. The Yes below then leads to the save dialog, whose false makes CloseAsked
    // return false with the mark still set.
    view->Document().Info().format = GRAVIEL_DNG;
    view->Document().SetModified(true);
    ui::test::ScopedMessageBoxAnswer yes(IDYES);
    EXPECT_FALSE(view->Frame()->CloseAsked());
    EXPECT_EQ(saveDialogs, 1);
    EXPECT_TRUE(view->Document().Flags() & ViewFlagModified);
}

TEST(UndoHistory, PushesUndoRedoDropAndCrop)
{
    TestHost host;
    // Created before the view has a picture, so the pane must pick up the document through the
    // SetImage call below.
    CUrImplPane pane(host.main);
    wxListCtrl& list = *pane.List();
    CScopeView* view = host.NewView();
    PackedDib original = MakeImage(30, 20, 24);
    view->SetImage(DibDuplicate(original), nullptr, 0);
    const DocumentHistory& h = view->Document().History();
    EXPECT_EQ(pane.Document(), &view->Document()) << "the pane follows the window given a picture";
    EXPECT_EQ(h.Current(), 0);
    EXPECT_EQ(h.PictureAt(0), nullptr) << "the first image is captured when needed";
    EXPECT_FALSE(pane.CommandEnabled(cmd::UndoBack));
    // A, B, back twice, C: the list reads open, C.
    view->ImageCommands().RunImageCommand(cmd::Invert);
    ASSERT_NE(h.PictureAt(0), nullptr);
    EXPECT_TRUE(std::memcmp(h.PictureAt(0)->Picture(), original, DibImageSize(original)) == 0);
    view->ImageCommands().RunImageCommand(cmd::FlipHorizontal);
    ASSERT_EQ(h.Count(), 3);
    pane.OnUndo();
    pane.OnUndo();
    EXPECT_TRUE(std::memcmp(DibPixels(view->Document().Image()), DibPixels(original), DibRowStride(original) * 20) ==
                0);
    // Inverting and flipping gave steps 1 and 2, and two undos went back to step 0. A new edit
    // discards the steps after the current one, so this flip becomes step 1 and the count falls
    // from 3 to 2.
    view->ImageCommands().RunImageCommand(cmd::FlipVertical);
    ASSERT_EQ(h.Count(), 2);
    EXPECT_EQ(std::wstring(h.Step(1).Name()), std::wstring(lingrel_string("ids_pdflipvert")));
    EXPECT_EQ(list.GetItemCount(), 2);
    EXPECT_TRUE(list.IsItemChecked(1));
    // Dropping the current newest step shows the previous one; with one step nothing.
    view->Document().DropLastStep();
    EXPECT_EQ(h.Current(), 0);
    EXPECT_TRUE(std::memcmp(DibPixels(view->Document().Image()), DibPixels(original), DibRowStride(original) * 20) ==
                0);
    // Only the opened image is left now, and it cannot be dropped.
    view->Document().DropLastStep();
    EXPECT_EQ(h.Count(), 1);
    // Crop, back: image, origin and shapes return.
    view->Document().Layers().AddLayer(L"l")->AddShape(new Point(POINT{10, 10}));
    // Left, top, right and bottom, with the right edge outside: 25 - 5 gives a width of 20. Shapes
    // move with the origin, so the point at x = 10 lands at 10 - 5 = 5, and undo must bring it
    // back to 10.
    view->Selection().Set(5, 4, 25, 16);
    view->ImageCommands().RunImageCommand(cmd::Crop);
    EXPECT_EQ(view->Document().Image()->biWidth, 20);
    EXPECT_EQ(view->Document().CropOrigin().x, 5);
    DPoint centre;
    view->Document().Layers().GetLayer(0)->GetShapeAt(0)->GetCenter(&centre);
    EXPECT_DOUBLE_EQ(centre.x, 5);
    pane.OnUndo();
    EXPECT_EQ(view->Document().Image()->biWidth, 30);
    EXPECT_EQ(view->Document().CropOrigin().x, 0);
    view->Document().Layers().GetLayer(0)->GetShapeAt(0)->GetCenter(&centre);
    EXPECT_DOUBLE_EQ(centre.x, 10);
    std::free(original);
    // A long text is cut at 79 characters.
    const PictureStep step(std::wstring(200, L'x').c_str(), nullptr, POINT{0, 0});
    EXPECT_EQ(std::wcslen(step.Name()), 79u);
}

TEST(UndoHistory, PaneRemovesRowsAndDragsTheOpenedImage)
{
    TestHost host;
    CUrImplPane pane(host.main);
    CScopeView* view = host.NewView();
    PackedDib original = MakeImage(16, 8, 24);
    view->SetImage(DibDuplicate(original), nullptr, 0);
    // Dragging the first row of a fresh image carries the image as opened.
    std::vector<std::uint8_t> bytes;
    // The dragged bytes form a BMP file: a 14-byte file header that starts with "BM", then the
    // packed DIB. No edit has been made yet, so the picture has to come from the document's own
    // image.
    ASSERT_TRUE(pane.BeginDrag(0, false, &bytes));
    ASSERT_EQ(bytes.size(), 14 + DibImageSize(original));
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_TRUE(std::memcmp(bytes.data() + 14, original, DibImageSize(original)) == 0);
    // Steps 1 to 4 are flip, invert, flip, invert, after the opened image as step 0.
    for (int i = 0; i < 4; ++i) view->ImageCommands().RunImageCommand(i % 2 ? cmd::Invert : cmd::FlipVertical);
    const DocumentHistory& h = view->Document().History();
    ASSERT_EQ(h.Count(), 5);
    pane.JumpToStep(3);
    EXPECT_EQ(h.Current(), 3);
    pane.List()->SetItemState(2, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    pane.List()->SetItemState(3, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    // Steps 2 and 3 go, and with them the current step 3. Current falls back to step 1, the
    // nearest one left before it; the old step 4 becomes step 2, and the rows are numbered 1 to 3
    // again.
    pane.OnRemoveSteps();
    EXPECT_EQ(h.Count(), 3);
    EXPECT_EQ(h.Current(), 1);
    ASSERT_EQ(pane.List()->GetItemCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pane.List()->GetItemText(i, 1), wxString::Format("%d", i + 1));
    // Step 1 is flip-vertical of the original.
    PackedDib flipped = DibDuplicate(original);
    DibFlipVertical(flipped);
    EXPECT_TRUE(std::memcmp(DibPixels(view->Document().Image()), DibPixels(flipped), DibRowStride(flipped) * 8) == 0);
    // Row 0 is never removed.
    for (int i = 0; i < 3; ++i) pane.List()->SetItemState(i, 0, wxLIST_STATE_SELECTED);
    pane.List()->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    pane.OnRemoveSteps();
    EXPECT_EQ(h.Count(), 3);
    std::free(flipped);
    std::free(original);
    // Closing the last window empties the list.
    for (auto& f : host.frames)
        if (f) f->Destroy();
    host.frames.clear();
    // wxWidgets puts off the deletion of a destroyed frame until idle time, so the pane and the
    // active document are checked only after an idle pass.
    wxTheApp->ProcessIdle();
    EXPECT_EQ(pane.List()->GetItemCount(), 0);
    EXPECT_EQ(pane.Document(), nullptr);
    EXPECT_EQ(ActiveDocument(), nullptr);
}

TEST(SaveRoad, BatchSaveOfNamedViewsNeedsNoDialog)
{
    TestHost host;
    TempDir dir;
    int dialogs = 0;
    host.services.slots.BatchSaveDialog = [&](wxWindow*, std::wstring&, bool&, int&) {
        ++dialogs;
        return false;
    };
    CScopeView* a = OpenedView(host, dir, L"a.png");
    CScopeView* b = OpenedView(host, dir, L"b.png");
    // Only `a` gets a change; `b` stays unmodified. Both have a path, so neither needs the dialog,
    // whose stub would cancel.
    DibInvert(a->Document().Image());
    a->Document().SetModified(true);
    EXPECT_TRUE(SaveModifiedViews({a, b}, BatchSaveFor::Keeping));
    EXPECT_EQ(dialogs, 0);
    EXPECT_FALSE(a->Document().Flags() & ViewFlagModified);
    CScopeView* check = host.NewView();
    ASSERT_TRUE(check->OpenPath(dir.File(L"a.png")));
    // PNG is lossless, so all 30 rows must match byte for byte.
    EXPECT_EQ(std::memcmp(DibPixels(check->Document().Image()), DibPixels(a->Document().Image()),
                          DibRowStride(a->Document().Image()) * 30),
              0);
    // An untitled view asks once; Cancel leaves it needing a save.
    CScopeView* untitled = host.NewView();
    untitled->InitNewImage(MakeImage(8, 8, 24), nullptr, 1, 1, host.main, nullptr, 0, 0);
    // `a` was saved above, so the one dialog comes from the untitled view, and its Cancel makes
    // the whole call return false.
    EXPECT_FALSE(SaveModifiedViews({a, untitled}, BatchSaveFor::Keeping));
    EXPECT_EQ(dialogs, 1);
}

TEST(UndoHistory, AnEditAfterUndoReusesTheUndoneBlockWithTheNewPicture)
{
    TestHost host;
    CScopeView* view = host.NewView();
    // Large enough that the undone step's block is kept for the next push.
    PackedDib original = MakeImage(1024, 512, 24);
    view->SetImage(DibDuplicate(original), nullptr, 0);
    const DocumentHistory& h = view->Document().History();
    view->ImageCommands().RunImageCommand(cmd::Invert);
    ASSERT_EQ(h.Count(), 2);
    // Kept only to compare addresses: the step it belongs to is discarded by the edit after the
    // undo.
    const void* undone = h.PictureAt(1)->Picture();
    // Opened after the step was recorded, so the pane must find the active document by itself.
    CUrImplPane pane(host.main);
    pane.OnUndo();
    ASSERT_EQ(h.Current(), 0);
    // Flip after undo: the flipped picture, not the inverted one, lands in the reused block.
    view->ImageCommands().RunImageCommand(cmd::FlipVertical);
    ASSERT_EQ(h.Count(), 2);
    EXPECT_EQ(h.PictureAt(1)->Picture(), undone);
    PackedDib flipped = DibDuplicate(original);
    DibFlipVertical(flipped);
    // The step reports the size of the picture put into the block, which need not be the size of
    // the reused block.
    EXPECT_EQ(h.PictureAt(1)->PictureSize(), _msize(view->Document().Image()));
    EXPECT_TRUE(SamePixels(h.PictureAt(1)->Picture(), flipped));
    EXPECT_TRUE(SamePixels(view->Document().Image(), flipped));
    // A much smaller picture does not take a large spare block; its own step is exact.
    pane.OnUndo();
    // 64 x 32 pixels at 24 bits take 6,144 bytes, against 1,572,864 for the first picture.
    view->SetImage(MakeImage(64, 32, 24), nullptr, -1);
    view->ImageCommands().RunImageCommand(cmd::Invert);
    EXPECT_NE(h.PictureAt(h.Count() - 1)->Picture(), undone);
    EXPECT_EQ(h.PictureAt(h.Count() - 1)->PictureSize(), _msize(view->Document().Image()));
    std::free(original);
    std::free(flipped);
}

TEST(SaveRoad, ReselectAsksAgainAndContinueKeepsTheLayerMark)
{
    TestHost host;
    TempDir dir;
    CScopeView* view = MeasuredView(host, dir);
    view->Document().SetModified(true);
    ASSERT_TRUE(view->Document().Flags() & ViewFlagLayersChanged);
    std::vector<std::wstring> answers{dir.File(L"first.bmp"), dir.File(L"second.bmp")};
    std::size_t dialogs = 0;
    host.services.slots.SaveDialog = [&](wxWindow*, const SaveDialogRequest&, std::wstring& path, ImageInfo& meta) {
        // Once the answers are used up the dialog cancels, and the reminder below does the same
        // with 1, so a save that kept asking would end and not loop forever.
        if (dialogs >= answers.size()) return false;
        path = answers[dialogs++];
        meta.format = FindFormatByExtension(L"bmp");
        return true;
    };
    std::vector<int> reminders{2, 0}; // Reselect, then Continue
    std::size_t reminded = 0;
    host.services.slots.SftDialog = [&](wxWindow*, int) {
        return reminded < reminders.size() ? reminders[reminded++] : 1;
    };
    // Runs as first.bmp, reminder 2, dialog again, second.bmp, reminder 0, write. The first name
    // must leave no file behind.
    ASSERT_TRUE(view->Document().SaveAs());
    EXPECT_EQ(dialogs, 2u) << "Reselect opens the save dialog again";
    EXPECT_EQ(reminded, 2u);
    EXPECT_FALSE(std::filesystem::exists(dir.path / "first.bmp"));
    EXPECT_TRUE(std::filesystem::exists(dir.path / "second.bmp"));
    // The picture is stored, the measurements are not: only the layer mark stays.
    EXPECT_FALSE(view->Document().Flags() & ViewFlagModified);
    EXPECT_TRUE(view->Document().Flags() & ViewFlagLayersChanged);
    // The star for unsaved changes stays in the title because the layers are still not stored.
    EXPECT_EQ(view->Document().BuildTitle().back(), L'*');
}

TEST(UndoHistory, CopyIsForPictureStepsOnly)
{
    TestHost host;
    CUrImplPane pane(host.main);
    CScopeView* view = host.NewView();
    view->SetImage(MakeImage(16, 8, 24), nullptr, 0);
    view->ImageCommands().RunImageCommand(cmd::Invert);
    EXPECT_TRUE(pane.CommandEnabled(cmd::UndoCopyStep)) << "a picture step can be copied";
    // Recorded directly, without running a count. It becomes the current step, and the pane judges
    // the copy command by that one.
    view->Document().RecordStep(std::make_unique<CutLineStep>(L"cut lines", 1, view->Counting()));
    EXPECT_FALSE(pane.CommandEnabled(cmd::UndoCopyStep)) << "a cut-line step cannot";
}

/*
 * Runs view commands against windows made by a test host and checks both the guards that enable
 * them and what they leave in the image, the layers, the clipboard and new windows. Dialogs are
 * replaced by functions in the host's service slots, which a test fills before it runs the command
 * that would open them. Two tests call helpers directly, one for copying a rectangle and one for
 * walking the pixels of a polygon. The tests share process-wide state such as the clipboard, the
 * astronomy mode and the untitled counter, so a test sets or restores what it depends on.
 */
#include <gtest/gtest.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include "ViewTestSupport.h"
#include "app/ImageHelpers.h"
#include "imageops/DibGeometry.h"
#include "measure/Point.h"
#include "measure/Poly.h"
#include "res/CommandIds.h"
#include "view/ImageWindows.h"
#include "view/ScopeView.h"
#include "view/ViewCommands.h"

using namespace viewtest;

namespace {
// Fails the test when no handler knows the id, so that the false of an unknown command cannot pass
// for the false of a disabled one.
bool Enabled(CScopeView* view, int id)
{
    bool handled = false;
    const bool on = view->CommandEnabled(id, &handled);
    EXPECT_TRUE(handled) << id;
    return on;
}
} // namespace

TEST(ViewCommands, GuardsFollowTheImage)
{
    TestHost host;
    // Every dialog of the image module answers; resolution and DPI dialogs exist.
    host.services.slots.ImageDialog = [](CScopeView*, int, PictureEdit&) { return true; };
    host.services.slots.ImageDialogKnows = [](int) { return true; };
    host.services.slots.ResolutionDialog = [](wxWindow*, double&) { return true; };
    host.services.slots.DpiDialog = [](wxWindow*, int&) { return true; };
    CScopeView* view = host.NewView();
    view->SetImage(MakeImage(16, 16, 48), nullptr, -1);
    // At 48 bits per pixel these seven stay enabled and the next list is refused. The slot above
    // claims every dialog, so the refusals come from the picture and not from a lacking dialog.
    for (int id : {cmd::Invert, cmd::FlipHorizontal, cmd::FlipVertical, cmd::FilterColor, cmd::ColorQuantize,
                   cmd::Resolution, cmd::Dpi})
        EXPECT_TRUE(Enabled(view, id)) << id;
    for (int id : {cmd::Color, cmd::Hms, cmd::BrightnessContrast, cmd::Gamma, cmd::AutoContrast, cmd::AutoLevel,
                   cmd::GrayScale, cmd::ExtractColor, cmd::Rotate180, cmd::Rotate270, cmd::Rotate90, cmd::ImageSize,
                   cmd::Curve, cmd::Range, cmd::Binary, cmd::Filter, cmd::SurfacePlot, cmd::Histogram})
        EXPECT_FALSE(Enabled(view, id)) << id;
    // Grey palette: no Gray Scale; colour: no Pseudo Color.
    PackedDib grey = MakeImage(8, 8, 8);
    // Entry i holds the grey level i in all three channels, which makes the palette a grey one.
    for (int i = 0; i < 256; ++i) DibColorTable(grey)[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    view->SetImage(grey, nullptr, -1);
    EXPECT_FALSE(Enabled(view, cmd::GrayScale));
    EXPECT_TRUE(Enabled(view, cmd::PseudoColor));
    view->SetImage(MakeImage(8, 8, 24), nullptr, -1);
    EXPECT_TRUE(Enabled(view, cmd::GrayScale));
    EXPECT_FALSE(Enabled(view, cmd::PseudoColor));
    // A command no image dialog answers is disabled.
    host.services.slots.ImageDialogKnows = [](int id) { return id != cmd::Color; };
    // Only the one id is turned away; Gray Scale beside it shows that the slot is asked for each
    // command and does not switch the whole group.
    EXPECT_FALSE(Enabled(view, cmd::Color));
    EXPECT_TRUE(Enabled(view, cmd::GrayScale));
    // Layer commands: at least one layer, Rename a current one; each opens its layer dialog
    // (Remove 537, Current 538, Show/Hide 539, a name 473) on the view's own set.
    EXPECT_TRUE(Enabled(view, cmd::LayerNew));
    EXPECT_FALSE(Enabled(view, cmd::LayerRemove));
    view->Document().Layers().AddLayer(L"one");
    EXPECT_TRUE(Enabled(view, cmd::LayerRemove));
    // Rename is enabled with no call to SetCurrentLayer, so the layer just added must count as the
    // current one.
    EXPECT_TRUE(Enabled(view, cmd::LayerRename));
    // Answers each dialog with Cancel and records its id in the order of opening, which is the
    // order of the loop below; Rename and New share the name dialog and give 473 twice.
    ModalAnswer dialogs(wxID_CANCEL);
    for (int id : {cmd::LayerRemove, cmd::LayerCurrent, cmd::LayerShowHide, cmd::LayerRename, cmd::LayerNew})
        view->RunCommand(id);
    EXPECT_EQ(dialogs.ids, (std::vector<int>{537, 538, 539, 473, 473}));
    EXPECT_EQ(view->Document().Layers().GetLayerCount(), 1) << "Cancel changes nothing";
    // The layer still exists but none is current, which is enough to disable Rename.
    view->Document().Layers().SetCurrentLayer(-1);
    EXPECT_FALSE(Enabled(view, cmd::LayerRename));
}

TEST(ViewCommands, CropResolutionDpiAndPaths)
{
    TestHost host;
    host.services.slots.DpiDialog = [](wxWindow*, int& dpi) {
        // The dialog gets the image's own value: 3780 pixels per metre times 0.0254 is 96.01,
        // rounded to 96. The 300 it gives back becomes 300 / 0.0254 = 11811 pixels per metre on
        // both axes.
        EXPECT_EQ(dpi, 96);
        dpi = 300;
        return true;
    };
    // Starts at a value the image does not have, so that the 0.0 expected later proves that the
    // dialog was really called.
    double asked = -1;
    host.services.slots.ResolutionDialog = [&](wxWindow*, double& r) {
        asked = r;
        return true; // unchanged
    };
    // The next untitled image gets number 1, which the path "0001" at the end of the test relies
    // on.
    AppSaveDestination.untitledCounter = 0;
    CScopeView* view = host.NewView();
    PackedDib image = MakeImage(30, 20, 24);
    // Crop changes the document's picture, so the comparison needs a separate copy, which the test
    // frees itself.
    PackedDib original = DibDuplicate(image);
    view->InitNewImage(image, nullptr, 1, 1, host.main, nullptr, 0, 0);
    // Clears the flag first, so that a modified document later can only come from the commands.
    view->Document().SetModified(false);
    view->RunCommand(cmd::Resolution);
    EXPECT_EQ(asked, 0.0);
    EXPECT_FALSE(view->Document().Flags() & ViewFlagModified) << "an unchanged resolution marks nothing";
    view->Document().Image()->biXPelsPerMeter = 3780;
    view->RunCommand(cmd::Dpi);
    EXPECT_EQ(view->Document().Image()->biXPelsPerMeter, 11811);
    EXPECT_EQ(view->Document().Image()->biYPelsPerMeter, 11811);
    EXPECT_TRUE(view->Document().Flags() & ViewFlagModified);
    // Crop at the top-left corner crops from (0, 0).
    view->Selection().Set(0, 0, 10, 5);
    view->RunCommand(cmd::Crop);
    ASSERT_EQ(view->Document().Image()->biWidth, 10);
    ASSERT_EQ(view->Document().Image()->biHeight, 5);
    // Rows are stored bottom-up, so the top row is number 4 in the crop and number 19 in the
    // original; y = 4 compares row 0 with row 15. The 30 bytes are 10 pixels of 3 bytes, without
    // the row's padding.
    for (int y = 0; y < 5; ++y)
        EXPECT_EQ(std::memcmp(DibStoredRow(view->Document().Image(), 4 - y), DibStoredRow(original, 19 - y), 30), 0)
            << y;
    std::free(original);
    // An untitled image: its number is its path; no folder, no properties.
    EXPECT_TRUE(Enabled(view, cmd::CopyFullPath));
    view->RunCommand(cmd::CopyFullPath);
    ASSERT_TRUE(wxTheClipboard->Open());
    wxTextDataObject text;
    EXPECT_TRUE(wxTheClipboard->GetData(text));
    wxTheClipboard->Close();
    EXPECT_EQ(text.GetText(), "0001");
    for (int id : {cmd::BrowseFolder, cmd::OpenFolder, cmd::FileProperties}) EXPECT_FALSE(Enabled(view, id)) << id;
}

TEST(ViewCommands, CopyToClipboardCarriesThePixelsOfTheRectangle)
{
    PackedDib image = MakeImage(30, 20, 24);
    // The numbers are left, top, width and height, unlike those of the view's selection, which
    // takes the right and bottom edges.
    ASSERT_TRUE(PdCopyToClipboard(image, nullptr, 4, 3, 11, 7));
    PackedDib pasted = ClipboardBitmap();
    PackedDib expected = DibCopyRect(image, 4, 3, 11, 7);
    ASSERT_NE(pasted, nullptr);
    ASSERT_NE(expected, nullptr);
    ASSERT_EQ(pasted->biWidth, 11);
    ASSERT_EQ(pasted->biHeight, 7);
    // Compares 11 pixels of 3 bytes; the stored row is 36 bytes long and its last 3 are padding.
    for (int y = 0; y < 7; ++y) EXPECT_EQ(std::memcmp(DibStoredRow(pasted, y), DibStoredRow(expected, y), 33), 0) << y;
    std::free(pasted);
    std::free(expected);
    // 25 + 10 = 35 passes the width of 30, and the copy is refused rather than clipped.
    EXPECT_FALSE(PdCopyToClipboard(image, nullptr, 25, 0, 10, 5)) << "a rectangle leaving the image";
    EXPECT_FALSE(PdCopyToClipboard(nullptr, nullptr, 0, 0, 1, 1));
    std::free(image);
}

TEST(ViewCommands, CopyShapesModeMergeAndExportOptions)
{
    TestHost host;
    CScopeView* view = host.NewView();
    view->SetImage(MakeImage(40, 40, 24), nullptr, -1);
    view->Selection().Set(5, 5, 15, 25);
    // There is no layer yet, so Copy takes pixels: 15 - 5 = 10 wide and 25 - 5 = 20 high.
    ASSERT_TRUE(view->RunCommand(ShellCommandId(cmd::EditCopy)));
    PackedDib pasted = ClipboardBitmap();
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->biWidth, 10);
    EXPECT_EQ(pasted->biHeight, 20);
    std::free(pasted);
    // With a current layer the Edit commands work on shapes; astronomy mode never.
    view->Document().Layers().AddLayer(L"l")->AddShape(new Point(POINT{20, 20}));
    view->Document().Layers().SetCurrentLayer(0);
    EXPECT_FALSE(Enabled(view, ShellCommandId(cmd::EditCut)));
    view->Document().Layers().selection->Select(view->Document().Layers().GetLayer(0)->GetShapeAt(0), 0, 0);
    EXPECT_TRUE(Enabled(view, ShellCommandId(cmd::EditCut)));
    EXPECT_TRUE(Enabled(view, ShellCommandId(cmd::EditDelete)));
    AstronomyMode = true;
    for (int id : {cmd::EditCut, cmd::EditPaste, cmd::EditDelete})
        EXPECT_FALSE(Enabled(view, ShellCommandId(id))) << id;
    // The mode is global and would otherwise disable the commands in the tests that follow.
    AstronomyMode = false;

    // Merge of a 48-bit image: a new 24-bit window with the shapes drawn in, no dialog asked
    // while "ShowDlg" is 0.
    int asked = 0;
    host.services.slots.ExportOptionsDialog = [&](wxWindow*, int&, int&) {
        ++asked;
        return true;
    };
    host.profile.WriteProfileInt(L"ExportOptions", L"ShowDlg", 0);
    CScopeView* deep = host.NewView();
    deep->SetImage(MakeImage(40, 40, 48), nullptr, -1);
    deep->Document().Layers().AddLayer(L"l")->AddShape(new Point(POINT{20, 20}));
    // Merge must add exactly one window, which makes the last frame in the list the merged one.
    const std::size_t before = host.frames.size();
    ASSERT_TRUE(Enabled(deep, cmd::MergeToImage));
    deep->RunCommand(cmd::MergeToImage);
    EXPECT_EQ(asked, 0);
    ASSERT_EQ(host.frames.size(), before + 1);
    CScopeView* merged = static_cast<CScopeFrame*>(host.frames.back().get())->View();
    ASSERT_NE(merged->Document().Image(), nullptr);
    EXPECT_EQ(merged->Document().Image()->biBitCount, 24);
    // The same conversion to 24 bits without the shapes, so a differing byte can only come from
    // the drawing.
    PackedDib plain = PackedDibTo24Bit(deep->Document().Image());
    EXPECT_NE(std::memcmp(DibPixels(plain), DibPixels(merged->Document().Image()), DibRowStride(plain) * 40), 0)
        << "the shape is drawn into the picture";
    std::free(plain);
    host.profile.WriteProfileInt(L"ExportOptions", L"ShowDlg", 1);
    deep->RunCommand(cmd::MergeToImage);
    EXPECT_EQ(asked, 1);
}

TEST(ViewProfile, PolygonRunsBackToItsStartWithoutRepeatedPixels)
{
    std::vector<POINT> path;
    AppendLinePixels(path, POINT{0, 0}, POINT{3, 0});
    AppendLinePixels(path, POINT{3, 0}, POINT{3, 2});
    AppendLinePixels(path, POINT{3, 2}, POINT{0, 0});
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front().x, 0);
    for (std::size_t i = 1; i < path.size(); ++i)
        EXPECT_FALSE(path[i].x == path[i - 1].x && path[i].y == path[i - 1].y) << i;
    EXPECT_FALSE(path.back().x == 0 && path.back().y == 0) << "the end point is left out";
    // A line adds as many pixels as its longer side and leaves out its end point, which the next
    // line starts with: 3 for (0,0) to (3,0), 2 down to (3,2), and 3 for the way back, 3 across
    // and 2 up.
    EXPECT_EQ(path.size(), 3u + 2u + 3u);

    TestHost host;
    CScopeView* view = host.NewView();
    PackedDib deep = MakeImage(10, 10, 48);
    view->SetImage(deep, nullptr, -1);
    Poly* poly = new Poly(6, POINT{1, 1});
    view->Document().Layers().AddLayer(L"l")->AddShape(poly);
    view->Document().Layers().SetCurrentLayer(0);
    std::vector<CImageDocument::ProfileSample> samples;
    // The polygon lies on the current layer but was never put in the layers' selection, so no
    // samples are taken.
    EXPECT_EQ(view->Document().GetProfileSamples(samples), 0) << "no selected shape";
    EXPECT_TRUE(samples.empty());
}

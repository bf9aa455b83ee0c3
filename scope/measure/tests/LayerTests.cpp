/*
 * Checks layers, sets and the selection by what they tell the outside. Adding, removing and
 * loading send numbered host events, which an EventRecorder collects; repaint requests go to the
 * set's display, for which a RecordingDisplay stands in. Both keep what they have recorded, so the
 * tests create the recorder late or empty it after the setup, and then check just the step in
 * question. Some tests also look at counts, the current index or drawn pixels.
 */
#include "MeasureTestSupport.h"
#include "measure/LayerPane.h"
#include "measure/MeasureText.h"
#include "ui/testing/GuiTest.h"

#include <wx/dcmemory.h>
#include <wx/frame.h>

namespace {

using mtest::EventRecorder;

class LayerTest : public mtest::SetFixture {};

TEST_F(LayerTest, AddingAndRemovingLayersSendsTheirEvents)
{
    EventRecorder rec;
    set->AddLayer(L"zero");
    ASSERT_EQ(rec.hostEvents.size(), 2u);
    EXPECT_EQ(rec.hostEvents[0].code, 5);
    EXPECT_EQ(rec.hostEvents[0].ints, std::vector<std::int32_t>{0});
    EXPECT_EQ(rec.hostEvents[1].code, 8);
    // Code 8 carries the current index before and after: the background layer, -1, gives way to
    // the new layer 0.
    EXPECT_EQ(rec.hostEvents[1].ints, (std::vector<std::int32_t>{-1, 0}));
    set->AddLayer(L"one");
    set->AddLayer(L"two");
    rec.hostEvents.clear();
    {
        ui::test::ScopedMessageBoxAnswer yes(IDYES);
        EXPECT_TRUE(AskToRemoveLayer(*set, 0));
    }
    EXPECT_EQ(rec.Codes(), std::vector<int>{6});
    EXPECT_EQ(rec.hostEvents[0].ints, std::vector<std::int32_t>{0});
    // The current layer "two" moved from index 2 to 1 when layer 0 went away. Only the removal is
    // reported, not a change of the current layer.
    EXPECT_EQ(set->currentIndex, 1);
    {
        ui::test::ScopedMessageBoxAnswer yes(IDYES);
        // The current layer cannot be removed: even with the answer yes the box only gives the
        // reason, and the result is false.
        EXPECT_FALSE(AskToRemoveLayer(*set, 1));
        EXPECT_EQ(yes.Count(), 1);
        EXPECT_EQ(yes.Last().text, wxString(MeasureString("ids_removecurrent")));
    }
    EXPECT_EQ(set->GetLayerCount(), 2);
}

TEST_F(LayerTest, FindLayerByName)
{
    set->AddLayer(L"a");
    set->AddLayer(L"b");
    int index = 0;
    // The background layer and an unknown name both return false; only the index tells them apart,
    // -1 for the background and -2 for not found.
    EXPECT_FALSE(set->FindLayerByName(GetBackgroundLayerName(), &index));
    EXPECT_EQ(index, -1);
    EXPECT_FALSE(set->FindLayerByName(L"zzz", &index));
    EXPECT_EQ(index, -2);
    EXPECT_TRUE(set->FindLayerByName(L"b", &index));
    EXPECT_EQ(index, 1);
    CLayer* longName = set->AddLayer(std::wstring(70, L'n').c_str());
    // The name field holds 64 units with its terminator, so 70 characters are cut to 63.
    EXPECT_EQ(U16ToWide(longName->name, 64).size(), 63u);
}

TEST_F(LayerTest, SelectionAndDeletion)
{
    set->AddLayer(L"hidden");
    CLayer* layer = set->currentLayer;
    Shape* s[4];
    for (int i = 0; i < 4; ++i) {
        s[i] = new Point(POINT{10 * i + 20, 20});
        layer->AddShape(s[i]);
    }
    CShapeSelection* sel = set->selection;
    sel->Select(s[1], 1, 1);
    sel->Select(s[2], 1, 1);
    sel->Select(s[3], 1, 1);
    EventRecorder rec;
    // This shape is selected already, so selecting it again neither sends an event nor counts it
    // twice.
    sel->Select(s[2], 1, 0);
    EXPECT_TRUE(rec.hostEvents.empty());
    EXPECT_EQ(sel->GetCount(), 3);
    // Deleting must work on a hidden layer too.
    layer->visible = 0;
    layer->DeleteSelection();
    ASSERT_EQ(rec.Codes(), std::vector<int>{11});
    // The event holds the number of shapes, the layer's index and then the index of each shape:
    // three shapes of layer 0, at 1, 2 and 3.
    EXPECT_EQ(rec.hostEvents[0].ints, (std::vector<std::int32_t>{3, 0, 1, 2, 3}));
    EXPECT_EQ(layer->GetShapeCount(), 1);
    EXPECT_EQ(sel->GetCount(), 0);
}

TEST_F(LayerTest, RemoveShapeOfAnotherLayerGoesThroughItsOwner)
{
    CLayer* a = set->AddLayer(L"a");
    CLayer* b = set->AddLayer(L"b");
    auto* p = new Point(POINT{1, 1});
    a->AddShape(p);
    EventRecorder rec;
    // The call goes to b although the shape lies in a. The event has to name layer 0, where the
    // shape was, and not layer 1.
    b->RemoveShape(p);
    EXPECT_EQ(a->GetShapeCount(), 0);
    ASSERT_EQ(rec.Codes(), std::vector<int>{11});
    EXPECT_EQ(rec.hostEvents[0].ints, (std::vector<std::int32_t>{1, 0, 0}));
}

TEST_F(LayerTest, ClearEmptiesTheSelection)
{
    CLayer* a = set->AddLayer(L"a");
    auto* p = new Point(POINT{1, 1});
    a->AddShape(p);
    set->selection->Select(p, 0, 0);
    // The selection has to let go of the point, since its layer is taken out of the set.
    set->Clear();
    EXPECT_EQ(set->selection->GetCount(), 0);
}

TEST(LayerSetList, ADestroyedSetIsNoLongerRepainted)
{
    mtest::ResetMeasureDefaults();
    mtest::RecordingDisplay shown;
    auto* first = new CLayerSet(shown);
    delete first;
    CLayerSet second(shown);
    // Drops what creating the two sets asked for. The single repaint counted below is then that of
    // the second set, and a destroyed set left in the list would show up as another.
    shown.Forget();
    RefreshAllLayerSets();
    EXPECT_EQ(shown.wholeRepaints, 1);
}

// The set's window, as the set sees it, hears of a shape's move, add and delete: the parts
// of its client area to paint again (at the zoom and origin of the selection record) and
// the change the document keeps. No window is involved, only what the set asks.
TEST(LayerSetDisplayRequests, AShapesMoveAddAndDeleteAskForRepaintsAndTellTheChange)
{
    mtest::ResetMeasureDefaults();
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*change)(CLayerSet& set, Shape* shape);
        std::vector<RECT> mustRepaint; // client rectangles some request must cover
        bool wholeRepaint;
    };
    // The rectangle (10,10)-(60,60) in the image, zoom 2/1, origin (5,7): (25,27)-(125,127).
    const RECT before{25, 27, 125, 127};
    // A move by 100 image pixels is 200 on the screen at this zoom, so the left edge goes from 25
    // to 225. The old place and the new one both need painting.
    const Case cases[] = {
        {"move",
         [](CLayerSet& set, Shape*) {
             EXPECT_TRUE(MoveSelectionBy(set, POINT{100, 0}));
         },
         {before, RECT{225, 27, 325, 127}},
         false},
        {"add as the rectangle tool does",
         [](CLayerSet& set, Shape* s) {
             // The removal counts towards the recorded requests as well, as the display is emptied
             // before the change starts.
             set.currentLayer->RemoveShape(s);
             auto* fresh = new Rect(RectSubKind::Rectangle, POINT{10, 10});
             fresh->bounds = RECT{10, 10, 60, 60};
             AddShapeToSet(set, fresh);
             SelectShapeInSet(set, fresh, 0);
         },
         {before},
         false},
        {"delete key", [](CLayerSet& set, Shape*) { set.currentLayer->DeleteSelection(); }, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the set so that it is destroyed after it; the set keeps using its
        // display.
        mtest::RecordingDisplay display;
        CLayerSet set(display);
        set.selection = new CShapeSelection(&set);
        set.SetImageRect(RECT{0, 0, 1000, 800});
        set.selection->zoomNum = 2;
        set.selection->originX = 5;
        set.selection->originY = 7;
        set.AddLayer(L"L");
        auto* r = new Rect(RectSubKind::Rectangle, POINT{10, 10});
        r->bounds = RECT{10, 10, 60, 60};
        set.currentLayer->AddShape(r);
        set.selection->Select(r, 0, 0);
        display.Forget();
        c.change(set, r);
        EXPECT_GE(display.changes, 1);
        if (c.wholeRepaint) {
            EXPECT_GE(display.wholeRepaints, 1);
        }
        for (const RECT& must : c.mustRepaint) {
            // One request has to cover the rectangle alone; several that cover it only together do
            // not count.
            bool covered = false;
            for (const RECT& a : display.areas)
                covered = covered || (a.left <= must.left && a.top <= must.top && a.right >= must.right &&
                                      a.bottom >= must.bottom);
            EXPECT_TRUE(covered) << must.left << "," << must.top << "-" << must.right << "," << must.bottom << " among "
                                 << display.areas.size() << " areas";
        }
    }
}

TEST_F(LayerTest, RenderWithGivenFontDrawsHiddenLayers)
{
    CLayer* hidden = set->AddLayer(L"h");
    auto* r = new Rect(RectSubKind::Rectangle, POINT{10, 10});
    r->bounds = RECT{10, 10, 60, 60};
    // The colour's bytes run blue, green, red from the high end, so this is pure red. White paper
    // has full red as well, which is why the blue channel decides below.
    r->Style().logpen.lopnColor = 0x0000FF;
    r->Style().bBrush = 0;
    hidden->AddShape(r);
    set->AddLayer(L"current");
    hidden->visible = 0;
    wxBitmap bmp(100, 100, 24);
    wxMemoryDC dc(bmp);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    RenderLayerSet(*set, &dc, 0, 0, 0, 0);
    // A bitmap has to be released from the memory DC before its pixels are read, and selected
    // again to draw on.
    dc.SelectObject(wxNullBitmap);
    EXPECT_EQ(bmp.ConvertToImage().GetRed(10, 30), 255);
    EXPECT_EQ(bmp.ConvertToImage().GetBlue(10, 30), 255); // hidden: not drawn
    dc.SelectObject(bmp);
    RenderLayerSet(*set, &dc, 1, 12, 1, 0);
    dc.SelectObject(wxNullBitmap);
    wxImage img = bmp.ConvertToImage();
    EXPECT_EQ(img.GetRed(10, 30), 255);
    // The point (10, 30) lies on the rectangle's left edge; the wide limit leaves room for an
    // outline blended with the paper.
    EXPECT_LT(img.GetBlue(10, 30), 128); // drawn in red
}

TEST_F(LayerTest, BlobLoadIsSilentUntilTheFinalEvent)
{
    set->AddLayer(L"a");
    set->currentLayer->AddShape(new Point(POINT{3, 3}));
    auto blob = mtest::SerializeSet(*set);
    // Cleared so that the last check proves that the load itself made the set active.
    ActiveLayerSet = nullptr;
    EventRecorder rec;
    ASSERT_TRUE(set->Deserialize(blob.data(), blob.size()));
    // Adding a layer by hand sends events of its own; a load sends the final one alone, when the
    // content is complete.
    EXPECT_EQ(rec.Codes(), std::vector<int>{2});
    EXPECT_EQ(ActiveLayerSet, set.get());
}

} // namespace

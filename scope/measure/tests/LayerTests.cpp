#include "MeasureTestSupport.h"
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
    EXPECT_EQ(rec.hostEvents[1].ints, (std::vector<std::int32_t>{-1, 0}));
    set->AddLayer(L"one");
    set->AddLayer(L"two");
    rec.hostEvents.clear();
    {
        ui::test::ScopedMessageBoxAnswer yes(IDYES);
        EXPECT_TRUE(set->RemoveLayer(0));
    }
    EXPECT_EQ(rec.Codes(), std::vector<int>{6});
    EXPECT_EQ(rec.hostEvents[0].ints, std::vector<std::int32_t>{0});
    EXPECT_EQ(set->currentIndex, 1);
    {
        ui::test::ScopedMessageBoxAnswer yes(IDYES);
        EXPECT_FALSE(set->RemoveLayer(1));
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
    EXPECT_FALSE(set->FindLayerByName(GetBackgroundLayerName(), &index));
    EXPECT_EQ(index, -1);
    EXPECT_FALSE(set->FindLayerByName(L"zzz", &index));
    EXPECT_EQ(index, -2);
    EXPECT_TRUE(set->FindLayerByName(L"b", &index));
    EXPECT_EQ(index, 1);
    CLayer* longName = set->AddLayer(std::wstring(70, L'n').c_str());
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
    sel->Select(s[2], 1, 0);
    EXPECT_TRUE(rec.hostEvents.empty());
    EXPECT_EQ(sel->GetCount(), 3);
    layer->visible = 0;
    layer->DeleteSelection(0, 0);
    ASSERT_EQ(rec.Codes(), std::vector<int>{11});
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
    set->Clear();
    EXPECT_EQ(set->selection->GetCount(), 0);
}

TEST(LayerSetCache, DestroyedSetIsNotHandedOutForAReusedWindow)
{
    mtest::ResetMeasureDefaults();
    auto* frame = new wxFrame(nullptr, wxID_ANY, "cache");
    auto* first = new CLayerSet(frame, nullptr);
    EXPECT_EQ(CLayerSet::FromView(frame), first);
    delete first;
    EXPECT_EQ(CLayerSet::FromView(frame), nullptr);
    CLayerSet second(frame, nullptr);
    EXPECT_EQ(CLayerSet::FromView(frame), &second);
    frame->Destroy();
}

TEST_F(LayerTest, RenderWithGivenFontDrawsHiddenLayersAndDropsTheFont)
{
    CLayer* hidden = set->AddLayer(L"h");
    auto* r = new Rect(RectSubKind::Rectangle, POINT{10, 10});
    r->bounds = RECT{10, 10, 60, 60};
    r->Style().logpen.lopnColor = 0x0000FF;
    r->Style().bBrush = 0;
    hidden->AddShape(r);
    set->AddLayer(L"current");
    hidden->visible = 0;
    wxBitmap bmp(100, 100, 24);
    wxMemoryDC dc(bmp);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    set->Render(&dc, 0, 0, 0);
    dc.SelectObject(wxNullBitmap);
    EXPECT_EQ(bmp.ConvertToImage().GetRed(10, 30), 255);
    EXPECT_EQ(bmp.ConvertToImage().GetBlue(10, 30), 255); // hidden: not drawn
    dc.SelectObject(bmp);
    set->Render(&dc, 1, 12, 1);
    dc.SelectObject(wxNullBitmap);
    wxImage img = bmp.ConvertToImage();
    EXPECT_EQ(img.GetRed(10, 30), 255);
    EXPECT_LT(img.GetBlue(10, 30), 128); // drawn in red
    EXPECT_EQ(set->printFont, nullptr);
}

TEST_F(LayerTest, BlobLoadIsSilentUntilTheFinalEvent)
{
    set->AddLayer(L"a");
    set->currentLayer->AddShape(new Point(POINT{3, 3}));
    auto blob = mtest::SerializeSet(*set);
    ActiveLayerSet = nullptr;
    EventRecorder rec;
    ASSERT_TRUE(set->Deserialize(blob.data(), blob.size()));
    EXPECT_EQ(rec.Codes(), std::vector<int>{2});
    EXPECT_EQ(ActiveLayerSet, set.get());
}

} // namespace

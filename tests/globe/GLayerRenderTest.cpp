// Layers drawing their objects on a real globe: culling, the layer tree's order and flags, and
// the periodic updates that let a long render be restarted.
#include "globe/GLayer.h"

#include "globe/GLabelRenderer.h"

#include "GGlobeTestSupport.h"

#include <QThread>

#include <gtest/gtest.h>

namespace vtr {
namespace {

class LayerRender : public vtrtest::GlobeTest
{
protected:
  void SetUp() override
  {
    MakeFlatGlobe(40, 40);
    layer = &AddLayer("objects");
    auto p = std::make_unique<TGPolygonPresenter>(globe.get());
    p->PolyPen().Define(clBlack, gpsSolid, 1, guPixel);
    p->PolyBrush().Define(clBlack, clBlack, gbsSolid);
    polygon = layer->Presenters().Add(std::move(p));
  }
  TGLayer* layer = nullptr;
  int32_t polygon = 0;
};

TEST_F(LayerRender, OnePixelObjectIsOneGreyPixelAndHalfAPixelIsCulled)
{
  // The program's thresholds: cull below 0.75 pixels, one pixel up to 1.5 pixels.
  globe->SetCullObjectPixels(0.75);
  globe->SetMinObjectPixels(1.5);
  AddSquare(*layer, 5, 5, 1, polygon);     // 1 pixel
  AddSquare(*layer, -8, 5, 0.5, polygon);  // half a pixel
  AddSquare(*layer, -10, -10, 4, polygon); // large enough for its presenter
  globe->RenderFrame();
  EXPECT_EQ(layer->ObjectSource().CullObjectSize(), RoundToInt32(0.75L * GU_DEGREE));
  EXPECT_EQ(layer->MinObjectSize(), RoundToInt32(1.5L * GU_DEGREE));
  const TGPoint one = XY(5, 5);
  EXPECT_EQ(Pixel(one.X, one.Y), 8421504);
  EXPECT_EQ(Count(8421504, 3, 3, 37, 37), 1);
  EXPECT_EQ(Ink(XY(-9, 0).X, XY(0, 7).Y, XY(-7, 0).X, XY(0, 4).Y), 0); // the culled one
  EXPECT_GE(Count(clBlack, 3, 3, 37, 37), 16);

  // RenderAllObjects: no thresholds, every object goes to its presenter.
  layer->SetRenderAllObjects(true);
  globe->RenderFrame();
  EXPECT_EQ(layer->ObjectSource().CullObjectSize(), 0);
  EXPECT_EQ(Count(8421504, 3, 3, 37, 37), 0);
  EXPECT_EQ(Pixel(one.X, one.Y), clBlack);
}

// The same view renders again after objects moved, grew and shrank: each shows by its extent
// now, not by the one it had in the frame before.
TEST_F(LayerRender, ObjectsChangedBetweenFramesShowByTheirExtentNow)
{
  globe->SetCullObjectPixels(0.75);
  globe->SetMinObjectPixels(1.5);
  constexpr TColor grey = 8421504;
  const auto reshape = [](TGMapPoly& poly, double lon, double lat, double side) {
    TGPointStore& c = poly.Chains().Last();
    c.SetCount(0);
    c.AddDD(lat, lon);
    c.AddDD(lat + side, lon);
    c.AddDD(lat + side, lon + side);
    c.AddDD(lat, lon + side);
    poly.Invalidate();
  };
  const auto dot = AddSquare(*layer, 5, 5, 1, polygon);
  const auto large = AddSquare(*layer, -10, -10, 4, polygon);
  const auto tiny = AddSquare(*layer, -8, 5, 0.5, polygon);
  const auto away = AddSquare(*layer, 8, -12, 3, polygon);
  for (int frame = 0; frame < 2; ++frame) {
    globe->RenderFrame();
    EXPECT_EQ(Pixel(XY(5, 5).X, XY(5, 5).Y), grey);
    EXPECT_GE(Count(clBlack, 3, 3, 37, 37), 16 + 9);
  }

  reshape(*dot, -15, 12, 1);  // a dot elsewhere
  reshape(*large, 10, 10, 1); // down to a dot
  reshape(*tiny, -8, 5, 4);   // up from culled to drawn
  reshape(*away, 100, 60, 3); // off the view
  globe->RenderFrame();
  EXPECT_EQ(Pixel(XY(5, 5).X, XY(5, 5).Y), clWhite);
  EXPECT_EQ(Pixel(XY(-15, 12).X, XY(-15, 12).Y), grey);
  EXPECT_EQ(Pixel(XY(10, 10).X, XY(10, 10).Y), grey);
  EXPECT_EQ(Count(grey, 3, 3, 37, 37), 2);
  EXPECT_EQ(Ink(XY(-10, 0).X, XY(0, -6).Y, XY(-6, 0).X, XY(0, -10).Y), 0); // the large one's place
  EXPECT_GE(Count(clBlack, XY(-8, 0).X, XY(0, 9).Y, XY(-4, 0).X + 1, XY(0, 5).Y + 1), 16);
  EXPECT_EQ(Count(clBlack, 3, 3, 37, 37),
            Count(clBlack, XY(-8, 0).X, XY(0, 9).Y, XY(-4, 0).X + 1, XY(0, 5).Y + 1));

  // A new view places the dots anew.
  const TGPoint before = XY(-15, 12);
  globe->Projector().SetCenterXY({25, 17});
  globe->RenderFrame();
  EXPECT_NE(XY(-15, 12), before);
  EXPECT_EQ(Pixel(XY(-15, 12).X, XY(-15, 12).Y), grey);
  EXPECT_EQ(Pixel(before.X, before.Y), clWhite);
}

TEST_F(LayerRender, LaterLayersDrawOverEarlierOnesAndHiddenOrOutOfZoomLayersNot)
{
  TGLayer& top = AddLayer("top");
  auto p = std::make_unique<TGPolygonPresenter>(globe.get());
  p->PolyPen().Define(clLime, gpsSolid, 1, guPixel);
  p->PolyBrush().Define(clLime, clLime, gbsSolid);
  const int32_t lime = top.Presenters().Add(std::move(p));
  AddSquare(*layer, -10, -10, 20, polygon);
  AddSquare(top, -5, -5, 10, lime);
  globe->RenderFrame();
  EXPECT_EQ(Pixel(XY(0, 0).X, XY(0, 0).Y), clLime);
  EXPECT_EQ(Pixel(XY(-8, 0).X, XY(-8, 0).Y), clBlack);

  top.SetVisible(false);
  globe->RenderFrame();
  EXPECT_EQ(Pixel(XY(0, 0).X, XY(0, 0).Y), clBlack);

  top.SetVisible(true);
  top.SetZoomMin(static_cast<uint32_t>(GUToUnits(guKilometer, globe->Projector().Altitude()) * 2));
  globe->RenderFrame();
  EXPECT_EQ(Pixel(XY(0, 0).X, XY(0, 0).Y), clBlack);

  // A layer inside BeginUpdate is left out.
  top.SetZoomMin(0);
  top.BeginUpdate();
  globe->RenderFrame();
  EXPECT_EQ(Pixel(XY(0, 0).X, XY(0, 0).Y), clBlack);
  top.EndUpdate();
}

TEST_F(LayerRender, HiddenObjectsAreNotDrawnAndSelectedOnesInTheSelectionColours)
{
  auto a = AddSquare(*layer, -10, -10, 8, polygon);
  auto b = AddSquare(*layer, 2, 2, 8, polygon);
  a->SetHidden(true);
  b->SetSelected(true);
  globe->Renderer().SelectedBrush().Define(clLime, clLime, gbsSolid);
  globe->Renderer().SelectedPen().Define(clLime, gpsSolid, 1, guPixel);
  globe->RenderFrame();
  EXPECT_EQ(Pixel(XY(-6, -6).X, XY(-6, -6).Y), clWhite);
  EXPECT_EQ(Pixel(XY(6, 6).X, XY(6, 6).Y), clLime);
}

TEST_F(LayerRender, EventsAroundLayersAndObjects)
{
  AddSquare(*layer, -10, -10, 8, polygon);
  AddSquare(*layer, 2, 2, 8, polygon);
  std::vector<std::string> seen;
  globe->OnBeforeLayerRender = [&](TGGlobe&, TGLayer& l) { seen.push_back("before " + l.Name()); };
  globe->OnAfterLayerRender = [&](TGGlobe&, TGLayer& l) { seen.push_back("after " + l.Name()); };
  globe->OnObjectRender = [&](TGGlobe&, TGLayer&, IGMapPoint&, TGRenderStateSet state) {
    seen.push_back((state & rsClosed) ? "closed" : "object");
  };
  globe->RenderFrame();
  const std::vector<std::string> want = {"before ", "before objects", "object",
                                         "object",  "after objects",  "after "};
  EXPECT_EQ(seen, want);
}

TEST_F(LayerRender, WithoutPeriodicUpdatesNothingInterruptsALongRender)
{
  for (int i = 0; i < 300; ++i)
    AddPoint(*layer, (i % 30) - 15, (i / 30) - 5, 0);
  int updates = 0;
  globe->OnPeriodicUpdate = [&](TGGlobe&) { ++updates; };
  globe->OnBeforeLayerRender = [](TGGlobe&, TGLayer&) { QThread::msleep(3); };
  globe->RenderFrame();
  EXPECT_EQ(updates, 0);
  EXPECT_EQ(layer->RenderObjectCount(), 300);
}

TEST_F(LayerRender, PeriodicUpdateCanRestartTheRender)
{
  for (int i = 0; i < 300; ++i)
    AddPoint(*layer, (i % 30) - 15, (i / 30) - 5, 0);
  globe->SetPeriodicUpdateTime(1);
  int updates = 0, cycles = 0;
  globe->OnPeriodicUpdate = [&](TGGlobe& g) {
    if (++updates == 1) g.RestartRender();
  };
  globe->OnBeforeRender = [&](TGGlobe&) { cycles = 0; };
  globe->OnBeforeLayerRender = [&](TGGlobe&, TGLayer& l) {
    if (l.ParentLayer()) {
      ++cycles;
      QThread::msleep(3); // past the update time before the 128th object
    }
  };
  std::vector<int32_t> counts;
  globe->OnAfterLayerRender = [&](TGGlobe&, TGLayer& l) {
    if (l.ParentLayer()) counts.push_back(l.RenderObjectCount());
  };
  globe->RenderFrame();
  EXPECT_GE(updates, 1);
  EXPECT_EQ(cycles, 2); // cut short at the 128th object, then drawn again whole
  EXPECT_EQ(counts, std::vector<int32_t>{300});

  // A restart asked for before the layer's first object: an ordinary layer stops at its 128th
  // object and only the next cycle draws it whole; a NoInterrupt layer finishes first.
  globe->OnPeriodicUpdate = nullptr;
  for (const bool noInterrupt : {false, true}) {
    layer->SetNoInterrupt(noInterrupt);
    bool asked = false;
    globe->OnBeforeLayerRender = [&](TGGlobe& g, TGLayer& l) {
      if (l.ParentLayer() && !asked) {
        asked = true;
        g.RestartRender();
      }
    };
    counts.clear();
    globe->RenderFrame();
    const std::vector<int32_t> want =
        noInterrupt ? std::vector<int32_t>{300, 300} : std::vector<int32_t>{300};
    EXPECT_EQ(counts, want) << "NoInterrupt " << noInterrupt;
  }
}

} // namespace
} // namespace vtr

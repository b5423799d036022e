// The globe keeps the device parts it drew for a chain while the view and the points stay the
// same; a change of either draws them anew, so every picture is a fresh globe's picture.
#include "GGlobeTestSupport.h"

#include "globe/GGlobe.h"
#include "globe/GLayer.h"
#include "globe/GMapObject.h"
#include "globe/GPresenter.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vtr {
namespace {

class KeptParts : public vtrtest::GlobeTest
{
protected:
  std::vector<TColor> Picture()
  {
    std::vector<TColor> pixels;
    for (int y = 0; y < Buffer().Height(); ++y)
      for (int x = 0; x < Buffer().Width(); ++x)
        pixels.push_back(Pixel(x, y));
    return pixels;
  }
  // A globe with the square, after the changes given, drawn once.
  std::vector<TColor> Fresh(const std::vector<std::function<void(TGGlobe&, TGMapPoly&)>>& changes)
  {
    MakeSphereGlobe(200, 160);
    auto sq = AddSquare(AddLayer("objects"), -30, -10, 40, 0);
    for (const auto& change : changes)
      change(*globe, *sq);
    globe->RenderFrame();
    return Picture();
  }
};

TEST_F(KeptParts, EveryChangeOfViewOrPointsDrawsAnew)
{
  const std::vector<std::pair<const char*, std::function<void(TGGlobe&, TGMapPoly&)>>> steps = {
      {"nothing changed", [](TGGlobe&, TGMapPoly&) {}},
      // The chain keeps its store, its first and its last point.
      {"a middle point moved",
       [](TGGlobe&, TGMapPoly& p) {
         p.Chains().Last().PutDD(2, {25.0, 45.0});
       }},
      {"the globe turned", [](TGGlobe& g, TGMapPoly&) { g.Projector().SetYRotation(20); }},
      {"zoomed",
       [](TGGlobe& g, TGMapPoly&) {
         g.Projector().SetScaleFactor(g.Projector().ScaleFactor() * 1.5);
       }},
      {"moved back",
       [](TGGlobe& g, TGMapPoly& p) {
         p.Chains().Last().PutDD(2, {10.0, 30.0});
         g.Projector().SetYRotation(0);
       }},
  };
  MakeSphereGlobe(200, 160);
  auto sq = AddSquare(AddLayer("objects"), -30, -10, 40, 0);
  globe->RenderFrame();
  auto kept = std::move(globe);
  std::vector<std::function<void(TGGlobe&, TGMapPoly&)>> done;
  std::vector<TColor> before = Fresh(done);
  for (const auto& [what, change] : steps) {
    SCOPED_TRACE(what);
    globe = std::move(kept);
    change(*globe, *sq);
    globe->RenderFrame();
    const std::vector<TColor> drawn = Picture();
    kept = std::move(globe);
    done.push_back(change);
    const std::vector<TColor> fresh = Fresh(done);
    EXPECT_TRUE(drawn == fresh);
    if (std::string(what) != "nothing changed") {
      EXPECT_FALSE(drawn == before);
    }
    before = fresh;
  }
  globe = std::move(kept);
}

// Parts are kept by what the chain holds, not by the object: two polygons that share their
// first, middle and last points but not the others each show their own shape, render after
// render.
TEST_F(KeptParts, ChainsAlikeAtTheEndsAndMiddleEachDrawTheirOwnShape)
{
  const auto polygon = [](double cornerLat, double cornerLon) {
    auto poly = std::make_shared<TGMapPoly>();
    TGPointStore& c = poly->Chains().Last();
    for (const auto& [lat, lon] : std::vector<std::pair<double, double>>{
             {-10, -20}, {cornerLat, cornerLon}, {20, 0}, {20, 20}, {-10, 20}})
      c.AddDD(lat, lon);
    poly->SetClosed(true);
    poly->SetPresenterID(1);
    poly->Invalidate();
    return poly;
  };
  const auto rectangle = [&] { return polygon(20, -20); };
  const auto withLobe = [&] { return polygon(35, -40); }; // reaches out to the north-west
  // The colour at a place inside the lobe, outside the rectangle, after each of three renders.
  const auto lobe = [&](const std::vector<std::shared_ptr<TGMapPoly>>& objects) {
    MakeSphereGlobe(200, 160);
    TGLayer& layer = AddLayer("objects");
    auto filled = std::make_unique<TGPolygonPresenter>(globe.get());
    filled->SetPresenterID(1);
    filled->PolyBrush().Define(clBlack, clBlack, gbsSolid);
    layer.Presenters().Add(std::move(filled));
    for (const auto& o : objects)
      layer.ObjectSource().Add(o);
    std::vector<TColor> seen;
    for (int i = 0; i < 3; ++i) {
      globe->RenderFrame();
      TGPoint at;
      EXPECT_TRUE(globe->Projector().LLToDeviceXY(DDToGU(-25), DDToGU(25), at));
      seen.push_back(Pixel(at.X, at.Y));
    }
    return seen;
  };
  const std::vector<TColor> lobeAlone = lobe({withLobe()});
  const std::vector<TColor> rectangleAlone = lobe({rectangle()});
  ASSERT_NE(lobeAlone.front(), rectangleAlone.front());
  EXPECT_EQ(lobe({rectangle(), withLobe()}), lobeAlone);
  EXPECT_EQ(lobe({withLobe(), rectangle()}), lobeAlone);
}

} // namespace
} // namespace vtr

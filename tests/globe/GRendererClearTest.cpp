// Clearing the back buffer again: whatever was drawn since the last clear is gone, however it
// was drawn, while the clear only fills the parts that were drawn on.
#include "globe/GRenderer.h"

#include "GRendererTestSupport.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <random>
#include <utility>

namespace vtr {
namespace {

// Pixels of the whole back buffer (all its device pixels) that are not white.
int Ink(const vtrtest::RenderHost& host)
{
  // Ink walks the bitmap's own Width and Height, so with a pixel ratio of 2 it counts every device
  // pixel and not only the 200 x 120 logical ones.
  const TGBitmap& b = host.renderer.BackBuffer();
  int n = 0;
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x)
      n += b.GetPixel(x, y) != clWhite;
  return n;
}

// Draws the poly-polygon of the given parts.
void DrawParts(TGRenderer& r, const std::vector<std::vector<TGPoint>>& parts, bool closed)
{
  // Flattens the parts into one point array plus one count per part, which is the layout
  // DrawPolyPolygon takes; parts of 4 and 3 points give 7 points and counts {4, 3}.
  std::vector<TGPoint> points;
  std::vector<int32_t> counts;
  for (const auto& part : parts) {
    points.insert(points.end(), part.begin(), part.end());
    counts.push_back(static_cast<int32_t>(part.size()));
  }
  r.DrawPolyPolygon(points.data(), counts.data(), static_cast<int32_t>(counts.size()), closed);
}

// Each case is drawn, cleared, drawn again and cleared again, once at pixel ratio 1 and once at 2,
// and no ink may survive either clear.
TEST(RendererClear, LeavesNothingOfWhatWasDrawnSinceTheLastClear)
{
  struct Case
  {
    const char* what;
    std::function<void(vtrtest::RenderHost&)> draw;
  };
  // Besides the renderer's figure calls, the last two cases paint around them, straight on the
  // canvas and into the back buffer, and the clear must remove that ink as well.
  const Case cases[] = {
      {"a thin diagonal polyline",
       [](vtrtest::RenderHost& h) {
         vtrtest::LendPen(h.renderer, clBlack);
         DrawParts(h.renderer, {{{3, 2}, {190, 115}, {20, 100}}}, false);
       }},
      // Its points lie in the first row of tiles, its width reaches into the second.
      {"a wide pen beside a tile's edge, with a sharp miter join",
       [](vtrtest::RenderHost& h) {
         // The two segments almost double back at (150, 29), so the join reaches well past that
         // point.
         vtrtest::LendPen(h.renderer, clBlack, gpsSolid, 9);
         DrawParts(h.renderer, {{{10, 29}, {150, 29}, {20, 31}}}, false);
       }},
      // Only the closing segment runs down the left side: every other point lies at the top,
      // the right or the bottom.
      {"a long outline whose closing segment crosses tiles of its own",
       [](vtrtest::RenderHost& h) {
         vtrtest::LendPen(h.renderer, clBlack);
         vtrtest::LendBrush(h.renderer, clWhite, clWhite, gbsClear);
         std::vector<TGPoint> ring;
         // The ring runs along y = 3 from x = 2 to 190 in steps of 4, then back along y = 112 to x
         // = 2, so the closing segment joins (2, 112) to (2, 3).
         for (int32_t x = 2; x <= 190; x += 4)
           ring.push_back({x, 3});
         for (int32_t x = 190; x >= 2; x -= 4)
           ring.push_back({x, 112});
         DrawParts(h.renderer, {ring}, true);
       }},
      {"a filled polygon with a hole",
       [](vtrtest::RenderHost& h) {
         vtrtest::LendPen(h.renderer, clBlack);
         vtrtest::LendBrush(h.renderer, clBlue, clBlue);
         // The second part, a triangle inside the first quadrilateral, is the hole.
         DrawParts(h.renderer,
                   {{{40, 10}, {180, 20}, {150, 110}, {30, 90}}, {{80, 40}, {120, 40}, {100, 70}}},
                   true);
       }},
      {"figures partly off the surface",
       [](vtrtest::RenderHost& h) {
         vtrtest::LendPen(h.renderer, clBlack, gpsSolid, 3);
         vtrtest::LendBrush(h.renderer, clRed, clRed);
         // The triangle starts above and to the left of the surface, and the line ends at x = 260,
         // past the 200-pixel width, so both are clipped.
         DrawParts(h.renderer, {{{-50, -40}, {60, 30}, {-20, 200}}}, true);
         DrawParts(h.renderer, {{{150, -30}, {260, 140}}}, false);
       }},
      {"single pixels",
       [](vtrtest::RenderHost& h) {
         // These are the first and last logical pixels of the 200 x 120 surface; the third pixel,
         // at half alpha, blends to a colour that is still not white.
         h.renderer.DrawPixel(0, 0, clBlack, 255);
         h.renderer.DrawPixel(199, 119, clBlack, 255);
         h.renderer.DrawPixel(100, 64, clBlack, 128);
       }},
      {"a texture triangle",
       [](vtrtest::RenderHost& h) {
         TGBitmap image;
         image.SetSize(4, 4);
         image.Clear(clLime);
         // The first triangle holds the coordinates inside the 4 x 4 image and the second holds
         // where they land on the surface.
         h.renderer.DrawTextureTriangle({{{0, 0}, {4, 0}, {0, 4}}},
                                        {{{70, 5}, {195, 60}, {90, 118}}}, image);
       }},
      {"a title",
       [](vtrtest::RenderHost& h) {
         TGFont font;
         font.Define("DejaVu Sans", clBlack, clWhite, 14, guPixel, 0, 0, 255);
         h.renderer.SetFont(font);
         // With taBottomRight and a gap of 4, the text is placed below and to the right of (120,
         // 70).
         h.renderer.DrawText(120, 70, "Title", taBottomRight, 4);
       }},
      {"an ellipse",
       [](vtrtest::RenderHost& h) {
         vtrtest::LendPen(h.renderer, clBlack);
         vtrtest::LendBrush(h.renderer, clBlue, clBlue);
         h.renderer.DrawEllipse({120, 60, 190, 110});
       }},
      {"straight onto the canvas handed out",
       [](vtrtest::RenderHost& h) { h.renderer.Canvas()->fillRect(150, 80, 30, 20, Qt::black); }},
      {"into the writable back buffer",
       [](vtrtest::RenderHost& h) { h.renderer.BackBuffer().SetPixel(170, 100, clBlack); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const int32_t ratio : {1, 2}) {
      SCOPED_TRACE(ratio);
      // A fresh host for each case and ratio, so no ink is left from an earlier case.
      vtrtest::RenderHost host(200, 120);
      host.renderer.SetPixelRatio(ratio);
      // Two clears in a row before drawing, so the clears checked below follow a clear that had
      // nothing to remove.
      host.renderer.Clear(clWhite);
      host.renderer.Clear(clWhite);
      c.draw(host);
      // Without this, an empty drawing would pass the check after the clear while proving nothing.
      ASSERT_GT(Ink(host), 0);
      host.renderer.Clear(clWhite);
      EXPECT_EQ(Ink(host), 0);
      // And the next frame starts from a clean buffer as well.
      c.draw(host);
      host.renderer.Clear(clWhite);
      EXPECT_EQ(Ink(host), 0);
    }
  }
}

TEST(RendererClear, AnotherColourOrAMovedCanvasClearsEverything)
{
  vtrtest::RenderHost host(200, 120);
  TGRenderer& r = host.renderer;
  vtrtest::LendPen(r, clBlack);
  DrawParts(r, {{{5, 5}, {20, 8}}}, false);
  // The whole 200 x 120 buffer turns red, not only the pixels around the drawn segment.
  r.Clear(clRed);
  EXPECT_EQ(host.Count(clRed), 200 * 120);
  r.Clear(clWhite);
  EXPECT_EQ(host.Count(clWhite), 200 * 120);

  // A canvas moved by someone draws the renderer's figures elsewhere than their points say.
  r.Canvas()->translate(100, 50);
  r.Clear(clWhite);
  DrawParts(r, {{{5, 5}, {40, 20}}}, false);
  ASSERT_GT(Ink(host), 0);
  EXPECT_EQ(host.InkOutside({100, 50, 200, 120}), 0);
  r.Clear(clWhite);
  EXPECT_EQ(Ink(host), 0);
}

TEST(RendererClear, ABackBufferResizedBehindTheRendererIsClearedWhole)
{
  vtrtest::RenderHost host(200, 120);
  TGDefaultRenderer& r = host.renderer;
  // The buffer grows to 260 x 180 behind the host's 200 x 120, and the line ends at (250, 170),
  // which lies only in the added area.
  r.BackBuffer().SetSize(260, 180);
  r.Clear(clWhite);
  r.Clear(clWhite);
  vtrtest::LendPen(r, clBlack);
  DrawParts(r, {{{150, 100}, {250, 170}}}, false);
  ASSERT_GT(Ink(host), 0);
  r.Clear(clWhite);
  EXPECT_EQ(Ink(host), 0);
}

// Frames of random figures, each cleared away before the next: nothing is ever left over.
TEST(RendererClear, RandomFramesLeaveNothingBehind)
{
  // A fixed seed gives the same frames on every run, so a failing frame can be reproduced.
  std::mt19937 rng(20261214);
  // Both bounds are inclusive: uniform(0, 1) yields 0 or 1.
  const auto uniform = [&rng](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
  };
  vtrtest::RenderHost host(300, 170);
  TGRenderer& r = host.renderer;
  r.Clear(clWhite);
  for (int frame = 0; frame < 40; ++frame) {
    SCOPED_TRACE(frame);
    for (int figure = 0; figure < 12; ++figure) {
      vtrtest::LendPen(r, clBlack, gpsSolid, uniform(1, 12));
      const bool closed = uniform(0, 1) == 1;
      vtrtest::LendBrush(r, clBlue, clBlue, uniform(0, 1) == 1 ? gbsSolid : gbsClear);
      std::vector<std::vector<TGPoint>> parts(static_cast<size_t>(uniform(1, 3)));
      for (auto& part : parts) {
        // Start points may lie up to 20 pixels outside each side of the 300 x 170 surface, and
        // each walk takes 2 to 40 steps of up to 30 pixels on each axis.
        TGPoint p{uniform(-20, 320), uniform(-20, 190)};
        for (int32_t n = uniform(2, 40); n > 0; --n) {
          part.push_back(p);
          p.X += uniform(-30, 30);
          p.Y += uniform(-30, 30);
        }
      }
      DrawParts(r, parts, closed);
    }
    // The pixel lies inside the surface, so the frame has ink even when every figure falls outside
    // it.
    r.DrawPixel(uniform(0, 299), uniform(0, 169), clBlack, 255);
    ASSERT_GT(Ink(host), 0);
    r.Clear(clWhite);
    // ASSERT stops at the first frame that leaves anything behind.
    ASSERT_EQ(Ink(host), 0);
  }
}

} // namespace
} // namespace vtr

#include "mapview/VTRPointPresenter.h"

#include "globe/GBitmap.h"
#include "globe/GRenderer.h"
#include "globe/GSysUtils.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vtr {

using VT = TGVTRPointPresenterType;

TGVTRPointPresenter::TGVTRPointPresenter(TGGlobe* parentGlobe) : TGPointPresenter(parentGlobe) {}

std::unique_ptr<TGPresenter> TGVTRPointPresenter::NewInstance() const
{
  return std::make_unique<TGVTRPointPresenter>(ParentGlobe());
}

void TGVTRPointPresenter::Assign(const TGComponent& source)
{
  TGPointPresenter::Assign(source);
  if (const auto* other = dynamic_cast<const TGVTRPointPresenter*>(&source)) {
    FPointType = other->FPointType;
    FiAngleDeg = other->FiAngleDeg;
  }
}

bool TGVTRPointPresenter::Equals(const TGPresenter& other) const
{
  const auto* o = dynamic_cast<const TGVTRPointPresenter*>(&other);
  return o && TGPointPresenter::Equals(other) && FPointType == o->FPointType &&
         FiAngleDeg == o->FiAngleDeg;
}

TGPointPresenter::TGSymbolTools TGVTRPointPresenter::SymbolTools() const
{
  switch (FPointType) {
  case VT::ppFontSymbol:
    return TGSymbolTools::Font;
  case VT::ppImage:
    return TGSymbolTools::None;
  default:
    return TGSymbolTools::PenAndBrush;
  }
}

namespace {

// The arrow centred on (X, Y): a shaft of c pixels at deg degrees clockwise from up (screen y
// grows downward) and a closed head of two c/3 barbs 155 degrees off it.
void DrawArrow(TGRenderer& r, int32_t X, int32_t Y, int32_t c, int16_t deg)
{
  const auto offset = [c](long double d) {
    const long double a = d * std::numbers::pi_v<long double> / 180;
    return TGPoint{RoundToInt32(c * std::sin(a)), -RoundToInt32(c * std::cos(a))};
  };
  const TGPoint d = offset(deg);
  const TGPoint tip{X + d.X, Y + d.Y};
  const TGPoint b1 = offset(deg - 155), b2 = offset(deg + 155);
  const TGPoint head[4] = {
      tip, {tip.X + b1.X / 3, tip.Y + b1.Y / 3}, {tip.X + b2.X / 3, tip.Y + b2.Y / 3}, tip};
  const TGPoint shaft[2] = {{X, Y}, tip};
  r.DrawPoly(shaft, 2, false);
  r.DrawPoly(head, 4, true);
}

// The renderer every arrow image is drawn with: making one costs more than drawing many. It
// lives as long as the program and is never destroyed, so that its fonts are not released
// after the application that made them.
TGDefaultRenderer& StampRenderer()
{
  static auto* const own = new TGDefaultRenderer;
  return *own;
}

} // namespace

void TGVTRPointPresenter::DrawSymbolXY(int32_t X, int32_t Y, TGRenderStateSet State, int32_t Size)
{
  (void)State;
  const int32_t c = Size / 2;
  TGRenderer* r = Renderer();
  if (c <= 0 || !r) return;
  if (FPointType != VT::ppArrow) {
    // The engine's shapes share their ordinals with ours.
    DrawShape(static_cast<TGPointPresenterType>(FPointType), X, Y, c);
    return;
  }
  if (!StampArrow(*r, X, Y, c)) DrawArrow(*r, X, Y, c, FiAngleDeg);
}

bool TGVTRPointPresenter::StampArrow(TGRenderer& r, int32_t X, int32_t Y, int32_t c)
{
  // Where copying gives the very pixels drawing would: straight into a view's picture at one
  // device pixel per pixel, opaque, solid or clear (a pattern would not move with the copy),
  // and the whole figure inside the picture (drawing is never clipped then).
  auto* view = dynamic_cast<TGDefaultRenderer*>(&r);
  if (!view || !view->DrawsIntoBackBuffer() || view->PixelRatio() != 1 || r.AlphaBlend() != 255)
    return false;
  const TGPen& pen = r.Pen();
  const TGBrush& brush = r.Brush();
  if ((pen.Style() != gpsSolid && pen.Style() != gpsClear) || pen.WidthUnit() != guPixel ||
      (brush.Style() != gbsSolid && brush.Style() != gbsClear))
    return false;
  QPainter* canvas = r.Canvas();
  if (!canvas || canvas->hasClipping() || !canvas->worldTransform().isIdentity() ||
      canvas->opacity() != 1.0 || canvas->compositionMode() != QPainter::CompositionMode_SourceOver)
    return false;
  // The figure reaches c pixels from (X, Y), and the pen's width and ends beyond that.
  const int32_t half = c + std::max(r.ScaleUnitsToDevice(pen.Width(), pen.WidthUnit()), 1) + 2;
  if (X < half || Y < half || X + half >= r.Width() || Y + half >= r.Height()) return false;

  if (FStamp.image.isNull() || FStamp.c != c || FStamp.deg != FiAngleDeg || FStamp.half != half ||
      !FStamp.pen.Equals(pen) || !FStamp.brush.Equals(brush)) {
    // Drawn over a colour that is neither the pen's nor the brush's: drawing sets only those
    // two colours (nothing is smoothed), so every other pixel is left transparent.
    const int32_t size = 2 * half + 1;
    FStamp.pen.Define(pen.Color(), pen.Style(), pen.Width(), pen.WidthUnit());
    FStamp.brush.Define(brush.Color(), brush.BkColor(), brush.Style());
    TColor ground = clBlack;
    for (const TColor candidate : {clBlack, clWhite, clGray})
      if (candidate != pen.Color() && candidate != brush.Color()) {
        ground = candidate;
        break;
      }
    TGDefaultRenderer& own = StampRenderer();
    own.SetSize(size, size);
    own.Clear(ground); // which also resets the attributes
    own.SetPen(FStamp.pen);
    own.SetBrush(FStamp.brush);
    own.SetAlphaBlend(255);
    DrawArrow(own, half, half, c, FiAngleDeg);
    const QImage drawn = own.BackBuffer().Image().convertToFormat(QImage::Format_RGB32);
    const QRgb groundRgb = drawn.pixel(0, 0); // a corner the figure never reaches
    QImage stamp(size, size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size; ++y) {
      const auto* in = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
      auto* out = reinterpret_cast<QRgb*>(stamp.scanLine(y));
      for (int x = 0; x < size; ++x)
        out[x] = in[x] == groundRgb ? 0u : in[x];
    }
    FStamp.image = std::move(stamp);
    FStamp.c = c;
    FStamp.deg = FiAngleDeg;
    FStamp.half = half;
  }
  canvas->drawImage(QPoint(X - half, Y - half), FStamp.image);
  return true;
}

void RegisterMapViewClasses()
{
  RegisterGlobeClass<TGVTRPointPresenter>("TGVTRPointPresenter", "VTR Point Presenter");
}

} // namespace vtr

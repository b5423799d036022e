// A view's display options from its pointer menu, the scale bar and shadow drawn over every
// render, and how views follow changes made elsewhere.
#include "mapview/MapView.h"

#include "TestSupport.h"
#include "app/AppFixture.h"
#include "app/MainWindow.h"
#include "base/Convert.h"
#include "globe/GGlobe.h"
#include "globe/GLayer.h"
#include "globe/GRenderer.h"
#include "scenario/UnitStore.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace vtr {
namespace {

class DisplayOptions : public vtrtest::AppFixture
{
protected:
  void SetUp() override
  {
    AppFixture::SetUp();
    // A small texture under the name of the 8192 one; the 2048 one is missing.
    QDir(dir.path()).mkpath("Textures");
    QImage texture(64, 32, QImage::Format_RGB32);
    texture.fill(qRgb(0, 160, 0));
    ASSERT_TRUE(texture.save(Path("Textures/8192-8bit.bmp"), "BMP"));
    w = std::make_unique<TfrmMockup03>();
    w->show();
    QApplication::processEvents();
    v = w->stl[0].second;
  }
  void TearDown() override
  {
    w.reset();
    AppFixture::TearDown();
  }
  static QAction* Item(QMenu* menu, const char* name)
  {
    for (QAction* a : menu->actions())
      if (a->objectName() == name) return a;
    return nullptr;
  }
  QImage Rendered()
  {
    v->Globe->RenderFrame();
    return dynamic_cast<TGDefaultRenderer&>(v->Globe->Renderer()).BackBuffer().Image().copy();
  }

  std::unique_ptr<TfrmMockup03> w;
  TTSSFrame1* v = nullptr;
};

TEST_F(DisplayOptions, ProjectionEntriesChooseTheirClassAndTheCheckedOneDoesNothing)
{
  QAction* merc = Item(v->mniProjection, "mniProjMerc");
  QAction* spher = Item(v->mniProjection, "mniProjSpher");
  ASSERT_TRUE(merc && spher);
  EXPECT_TRUE(spher->isChecked());
  for (QAction* a : v->mniProjection->actions()) {
    const bool engineHasIt =
        a->objectName() == "mniProjMerc" || a == spher || a->objectName() == "mniProjCart";
    EXPECT_EQ(a->isEnabled(), engineHasIt) << a->text().toStdString();
  }
  merc->trigger();
  EXPECT_EQ(v->Globe->Projector().ProjectionClass(), "TGMercatorPrj");
  for (QAction* a : v->mniProjection->actions())
    EXPECT_EQ(a->isChecked(), a == merc) << a->text().toStdString();
  // Again: still Mercator, still checked, nothing set anew.
  v->Globe->Projector().SetXRotation(10);
  merc->trigger();
  EXPECT_EQ(v->Globe->Projector().ProjectionClass(), "TGMercatorPrj");
  EXPECT_TRUE(merc->isChecked());
  EXPECT_EQ(static_cast<double>(v->Globe->Projector().XRotation()), 10.0);
}

TEST_F(DisplayOptions, TexturesAreOfferedWhenTheirFileExists)
{
  EXPECT_TRUE(v->N81928bit1->isEnabled());
  EXPECT_FALSE(v->N204816bit1->isEnabled());
  const QImage plain = Rendered();
  v->N81928bit1->trigger();
  EXPECT_TRUE(v->N81928bit1->isChecked());
  const QImage textured = Rendered();
  EXPECT_NE(plain, textured);
  v->N81928bit1->trigger(); // chosen again: unchecked, the texture goes
  EXPECT_FALSE(v->N81928bit1->isChecked());
  EXPECT_EQ(Rendered(), plain);
}

TEST_F(DisplayOptions, TheDayNightShadowDarkensTheNightSide)
{
  const QImage day = Rendered();
  v->mniDayNight->trigger();
  EXPECT_TRUE(v->mniDayNight->isChecked());
  const QImage shaded = Rendered();
  // Some part of the visible globe is in night at any moment: it is greyed.
  int darker = 0;
  for (int y = 0; y < day.height(); y += 4)
    for (int x = 0; x < day.width(); x += 4)
      if (qGray(shaded.pixel(x, y)) != qGray(day.pixel(x, y))) ++darker;
  EXPECT_GT(darker, 50);
  v->mniDayNight->trigger();
  EXPECT_EQ(Rendered(), day);
}

TEST_F(DisplayOptions, TheScaleBarIsAnInchLong)
{
  // An 800 x 600 globe at 96 pixels per inch: the bar from 654 to 750 at y 570.
  QImage image(800, 600, QImage::Format_RGB32);
  image.fill(Qt::black);
  {
    QPainter p(&image);
    TTSSFrame1::DrawScaleBar(p, 800, 600, 96, "12.345 NM");
  }
  const auto red = [&](int x, int y) { return image.pixel(x, y) == qRgb(255, 0, 0); };
  for (int x = 654; x <= 750; ++x)
    EXPECT_TRUE(red(x, 570)) << x;
  EXPECT_FALSE(red(653, 570));
  EXPECT_FALSE(red(751, 570));
  for (int y = 566; y <= 570; ++y)
    EXPECT_TRUE(red(654, y)) << y;
  for (int y = 565; y <= 570; ++y)
    EXPECT_TRUE(red(750, y)) << y;
  // The texts: "0" centred on 654, the unit text centred on 735, both with their top at 550.
  const auto inkColumns = [&](int x0, int x1) {
    int lo = 10000, hi = -1, top = 10000;
    for (int y = 545; y < 565; ++y)
      for (int x = x0; x <= x1; ++x)
        if (qRed(image.pixel(x, y)) > 100) {
          lo = std::min(lo, x);
          hi = std::max(hi, x);
          top = std::min(top, y);
        }
    return std::tuple{lo, hi, top};
  };
  const auto [zeroLo, zeroHi, zeroTop] = inkColumns(640, 668);
  EXPECT_NEAR((zeroLo + zeroHi) / 2.0, 654, 1.5);
  EXPECT_GE(zeroTop, 550);
  EXPECT_LE(zeroTop, 554);
  const auto [textLo, textHi, textTop] = inkColumns(672, 799);
  EXPECT_NEAR((textLo + textHi) / 2.0, 735, 1.5);
  EXPECT_LE(textTop, 554);
}

TEST_F(DisplayOptions, TheScaleTextFollowsTheMapScale)
{
  const struct
  {
    const char* key;
    double metresPerInch;
    const char* text;
    const char* unit;
  } cases[] = {{"mniMSAutokmm", 8000, "8,000.0", " M"},
               {"mniMSAutokmm", 12000, "12.0", " KM"},
               {"mniMSnm", 1852 * 12.345, "12.3", " NM"}};
  for (const auto& c : cases) {
    Item(v->mniMapScale, c.key)->trigger();
    // The scale settles on the nearest the projector can keep: the first digits count.
    v->Globe->Projector().SetGUPerInch(UnitsToGU(guMeter, c.metresPerInch));
    const QString text = v->ScaleBarText();
    EXPECT_TRUE(text.startsWith(c.text) && text.endsWith(c.unit)) << text.toStdString();
  }
  // Drawn over a render in red, at the lower right.
  const QImage image = Rendered();
  const int I = v->Globe->ScreenPixelsPerInch();
  const int W = image.width(), H = image.height();
  EXPECT_EQ(image.pixel(W - 50 - I / 2, H - 30), qRgb(255, 0, 0));
}

TEST_F(DisplayOptions, AMapScaleChosenInTheMenuRepeatsTheClickInItsUnits)
{
  v->ptClick = PointLL(DDToGU(-10), DDToGU(45));
  v->ptLast = PointLL(DDToGU(-10), DDToGU(45.5));
  QAction* km = Item(v->mniMapScale, "mniMSkm");
  km->trigger();
  EXPECT_TRUE(km->isChecked());
  EXPECT_EQ(v->ptPrevClick, PointLL(DDToGU(-10), DDToGU(45)));
  EXPECT_TRUE(v->pnlDist->text().endsWith(" KM @ 360.000 deg")) << v->pnlDist->text().toStdString();
}

TEST_F(DisplayOptions, EveryViewFollowsTheSettingsAndTheOtherViews)
{
  TTSSFrame1& second = w->CreateMapView();
  Item(v->mniMapScale, "mniMSy")->trigger();
  Item(second.mniMapScale, "mniMSf")->trigger();
  w->OptGlobMSUnits = "mniMSkm";
  ++w->intGlobMSUnitsSer;
  // A few ticks of the views' timers (bounded: a busy machine may take a while).
  (void)QTest::qWaitFor(
      [&] {
        return v->CheckedMapScaleKey() == "mniMSkm" && second.CheckedMapScaleKey() == "mniMSkm";
      },
      5000);
  EXPECT_EQ(v->CheckedMapScaleKey(), "mniMSkm");
  EXPECT_EQ(second.CheckedMapScaleKey(), "mniMSkm");

  // A unit placed and moved in the first view shows in the second's panel and map.
  v->pntSel = PointLL(DDToGU(5), DDToGU(5));
  v->AddObject("Units", "Ship", "uSurface", kNoUnit, true);
  w->RaiseUnitCounter();
  w->frmUnit1->UnitSpeed(0, "3600");
  w->frmUnit1->UnitHdg(0, "90");
  const auto mark = second.UnitsLayer()->ObjectByUserID("0");
  ASSERT_TRUE(mark);
  mark->SetSelected(true);
  second.DispActUnitInfo(0);
  QTest::mouseClick(w->btnMoveAll, Qt::LeftButton);
  const std::string lon = w->frmUnit1->GetUnit(0, "Lon").toStdString();
  // The second view refills its panel on its timer's tick and its next render.
  (void)QTest::qWaitFor(
      [&] {
        second.Globe->RenderFrame();
        return second.edtLon->text().toStdString() ==
               LLToStr(DDToGU(StrToFloat(lon)), "%D.%M.%S%E");
      },
      5000);
  EXPECT_NE(lon, "5");
  EXPECT_EQ(second.edtLon->text().toStdString(), LLToStr(DDToGU(StrToFloat(lon)), "%D.%M.%S%E"));
  EXPECT_EQ(second.UnitsLayer()->ObjectByUserID("0")->Centroid(),
            v->UnitsLayer()->ObjectByUserID("0")->Centroid());
  EXPECT_EQ(second.intUnitsSer, w->intUnitsSer);
}

TEST_F(DisplayOptions, NothingIsDrawnOrRefreshedWhileAScenarioLoads)
{
  v->pntSel = PointLL(DDToGU(5), DDToGU(5));
  v->AddObject("Units", "Ship", "uSurface", kNoUnit, true);
  w->RaiseUnitCounter();
  v->mniDayNight->trigger();
  const QImage shown = Rendered();
  v->tmrUnitsChg->stop(); // as loading does
  const QImage loading = Rendered();
  EXPECT_NE(shown, loading); // no shadow, no scale bar
  w->frmUnit1->UnitName(0, "Renamed");
  ++w->intUnitsSer;
  const int32_t seen = v->intUnitsSer;
  v->Globe->RenderFrame();
  EXPECT_EQ(v->intUnitsSer, seen); // the panel waits
  EXPECT_EQ(v->edtName->text(), "Ship");
  v->tmrUnitsChg->start();
  v->Globe->RenderFrame();
  EXPECT_EQ(v->edtName->text(), "Renamed");
}

} // namespace
} // namespace vtr

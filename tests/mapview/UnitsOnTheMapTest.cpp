// Units on the map as a person uses them: placing them from the pointer menu, selecting them,
// editing them in the panel, moving them, measuring, zooming and deleting, with the real main
// window and its widgets driven by Qt Test.
#include "mapview/MapView.h"

#include "TestSupport.h"
#include "app/AppFixture.h"
#include "app/MainWindow.h"
#include "base/Convert.h"
#include "globe/GGeodesy.h"
#include "globe/GGlobe.h"
#include "globe/GLayer.h"
#include "mapview/MapScale.h"
#include "scenario/UnitStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace vtr {
namespace {

class UnitsOnTheMap : public vtrtest::AppFixture
{
protected:
  void SetUp() override
  {
    AppFixture::SetUp();
    w = std::make_unique<TfrmMockup03>();
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    v = w->stl.at(0).second;
    // A view zoomed to about 2 km a pixel on the North Atlantic, so that places are easy to hit.
    v->Globe->LocateToDD(-10, 45);
    v->Globe->Projector().SetGUPerPixel(100'000);
    QApplication::processEvents();
  }
  void TearDown() override
  {
    w.reset();
    AppFixture::TearDown();
  }

  QWidget* Surface() const { return v->Globe->viewport(); }
  QPoint At(double lon, double lat) const
  {
    TGPoint p;
    EXPECT_TRUE(v->Globe->Projector().PointLLToXY(DDToPointLL(lon, lat), p));
    return {p.X, p.Y};
  }
  void MoveTo(QPoint p) { QTest::mouseMove(Surface(), p); }
  void LeftClick(QPoint p)
  {
    MoveTo(p);
    QTest::mouseClick(Surface(), Qt::LeftButton, {}, p);
  }
  // A right click: the pointer menu opens where it was released.
  QMenu* RightClick(QPoint p)
  {
    MoveTo(p);
    QTest::mousePress(Surface(), Qt::RightButton, {}, p);
    QTest::mouseRelease(Surface(), Qt::RightButton, {}, p);
    QApplication::processEvents();
    return v->pmnGlbOpt->isVisible() ? v->pmnGlbOpt : nullptr;
  }
  static QAction* Entry(QMenu* menu, const QString& text)
  {
    for (QAction* a : menu->actions())
      if (a->text() == text) return a;
    return nullptr;
  }
  // Clicks an entry of an open menu as the user does.
  static void Choose(QMenu* menu, QAction* entry)
  {
    ASSERT_TRUE(menu && entry);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
    QApplication::processEvents();
  }
  // Right-clicks the place and chooses Add Unit > kind; returns the new unit's id.
  uint32_t Place(const char* kind, double lon, double lat)
  {
    const uint32_t id = w->intUnits;
    QMenu* menu = RightClick(At(lon, lat));
    EXPECT_TRUE(menu);
    if (!menu) return kNoUnit;
    QAction* add = Entry(menu, "Add Unit");
    // The submenu opens when the pointer rests on its entry.
    QTest::mouseMove(menu, menu->actionGeometry(add).center());
    QMenu* sub = add->menu();
    EXPECT_TRUE(sub && QTest::qWaitFor([sub] { return sub->isVisible(); }, 2000));
    if (!sub || !sub->isVisible()) return kNoUnit;
    Choose(sub, Entry(sub, kind));
    return id;
  }
  // Types into a panel edit and leaves it for another control, as the user does.
  void Type(QWidget* edit, const QString& text)
  {
    // Back in the main window after a menu.
    if (QApplication::activeWindow() != w.get()) {
      w->activateWindow();
      EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
      QApplication::processEvents();
    }
    edit->setFocus();
    EXPECT_EQ(QApplication::focusWidget(), edit) << edit->objectName().toStdString();
    if (auto* line = qobject_cast<QLineEdit*>(edit)) line->selectAll();
    if (auto* memo = qobject_cast<QPlainTextEdit*>(edit)) memo->selectAll();
    QTest::keyClicks(edit, text);
    w->edtTimeInc->setFocus();
    QApplication::processEvents();
  }
  std::string Stored(uint32_t id, const char* item) const
  {
    return w->frmUnit1->GetUnit(id, item).toStdString();
  }
  std::shared_ptr<IGMapPoint> Point(uint32_t id) const
  {
    return v->UnitsLayer()->ObjectByUserID(std::to_string(id));
  }
  QStringList EventMemo() const
  {
    const QString text = w->memELog->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(u'\n');
  }
  // Lets the view's timer and a render catch up.
  void Settle()
  {
    QTest::qWait(60);
    QApplication::processEvents();
  }

  std::unique_ptr<TfrmMockup03> w;
  TTSSFrame1* v = nullptr;
};

TEST_F(UnitsOnTheMap, APlacedUnitIsEditedInThePanelAndMovesAsDocumented)
{
  const uint32_t id = Place("Air", -10, 45);
  ASSERT_EQ(id, 0u);
  EXPECT_EQ(Stored(id, "Name"), "Air_0000");
  EXPECT_EQ(w->intUnits, 1u);
  ASSERT_TRUE(Point(id));
  EXPECT_TRUE(Point(id)->Selected());
  EXPECT_TRUE(v->edtName->isEnabled());

  Type(v->edtName, "Alpha");
  Type(v->edtLat, "51.30.00N");
  Type(v->edtLon, "0.07.30W");
  Type(v->edtSpeed, "24");
  Type(v->edtHdg, "90");
  EXPECT_EQ(Stored(id, "Name"), "Alpha");
  EXPECT_EQ(Stored(id, "Lat"), "51.5");
  EXPECT_EQ(Stored(id, "Lon"), "-.125");
  EXPECT_EQ(Point(id)->GetAttribute(0), "Alpha");
  EXPECT_EQ(Point(id)->Centroid(), PointLL(DDToGU(-0.125), DDToGU(51.5)));
  EXPECT_EQ(v->ArrowOf(*Point(id))->Centroid(), Point(id)->Centroid());
  EXPECT_EQ(v->ArrowOf(*Point(id))->PresenterID(), 91); // Arrow090

  w->edtTimeInc->setText("60");
  QTest::mouseClick(w->btnMoveAll, Qt::LeftButton);
  const QString alpha = "Alpha moved 0.400nm @ 90deg in 60s from 51.30.00N 0.07.30W to "
                        "51.29.59N 0.06.51W";
  ASSERT_EQ(EventMemo().size(), 1);
  EXPECT_EQ(EventMemo()[0], alpha);
  EXPECT_EQ(w->EventLog().Lines().last(), alpha);
  EXPECT_TRUE(vtrtest::ReadFile(Path("LogEvent.txt")).endsWith((alpha + "\r\n").toLocal8Bit()));
  EXPECT_EQ(v->edtLat->text(), "51.30.00N"); // refreshed before the next render
  Settle();
  EXPECT_EQ(v->edtLon->text(), "0.06.51W");

  // Move Unit: one step for the selected unit, its line always written; newest first.
  QTest::mouseClick(v->btnUnitMove, Qt::LeftButton);
  ASSERT_EQ(EventMemo().size(), 2);
  EXPECT_TRUE(
      EventMemo()[0].startsWith("Alpha moved 0.400nm @ 90deg in 60s from 51.29.59N 0.06.51W to "))
      << EventMemo()[0].toStdString();
  EXPECT_EQ(EventMemo()[1], alpha);
  EXPECT_EQ(v->edtLon->text().toStdString(),
            LLToStr(DDToGU(StrToFloat(Stored(id, "Lon"))), "%D.%M.%S%E"));
}

// A step of several units: the memo shows the newest line first, the log keeps the oldest first.
TEST_F(UnitsOnTheMap, TheLinesOfAStepReachTheMemoNewestFirst)
{
  const uint32_t a = Place("Surface", 10, 10);
  const uint32_t b = Place("Air", 20, 10);
  for (const uint32_t id : {a, b}) {
    w->frmUnit1->UnitSpeed(id, "100");
    w->frmUnit1->UnitHdg(id, "0");
  }
  QTest::mouseClick(w->btnMoveAll, Qt::LeftButton);
  QTest::mouseClick(w->btnMoveAll, Qt::LeftButton);
  const QStringList memo = EventMemo();
  ASSERT_EQ(memo.size(), 4);
  const QStringList log = w->EventLog().Lines().mid(w->EventLog().Lines().size() - 4);
  EXPECT_EQ(memo, QStringList(log.rbegin(), log.rend()));
  EXPECT_TRUE(memo[0].startsWith("Air_0001 moved")) << memo[0].toStdString();
  EXPECT_TRUE(memo[3].startsWith("Surf_0000 moved")) << memo[3].toStdString();
}

TEST_F(UnitsOnTheMap, SpeedZeroAndAnEmptyScenario)
{
  // Nothing has been placed: Move All Units does nothing at all.
  const int32_t serial = w->intUnitsSer;
  const QByteArray events = vtrtest::ReadFile(Path("LogEvent.txt"));
  QTest::mouseClick(w->btnMoveAll, Qt::LeftButton);
  EXPECT_EQ(w->intUnitsSer, serial);
  EXPECT_TRUE(EventMemo().isEmpty());
  EXPECT_EQ(vtrtest::ReadFile(Path("LogEvent.txt")), events);

  const uint32_t id = Place("Surface", -12, 44);
  const TGPointLL before = Point(id)->Centroid();
  QTest::mouseClick(w->btnMoveAll, Qt::LeftButton);
  EXPECT_TRUE(EventMemo().isEmpty()); // speed 0: moved silently
  EXPECT_EQ(Point(id)->Centroid(), before);
  QTest::mouseClick(v->btnUnitMove, Qt::LeftButton);
  ASSERT_EQ(EventMemo().size(), 1);
  EXPECT_TRUE(EventMemo()[0].startsWith("Surf_0000 moved 0.000nm @ 0deg in 15s from "));
}

TEST_F(UnitsOnTheMap, TheCounterNamesUnitsAndMenusFollowWhereTheyOpen)
{
  w->intUnits = 12;
  const uint32_t id = Place("Air", -10, 45);
  EXPECT_EQ(id, 12u);
  EXPECT_EQ(Stored(12, "Name"), "Air_0012");
  EXPECT_EQ(w->intUnits, 13u);
  for (const auto& [kind, name] : {std::pair{"Space", "Space_0013"},
                                   {"Surface", "Surf_0014"},
                                   {"Land", "Land_0015"},
                                   {"Sub Surface", "Sub_0016"},
                                   {"Ordnance", "Ord_0017"}}) {
    const uint32_t n = Place(kind, -14 + static_cast<int>(w->intUnits) % 5, 46);
    EXPECT_EQ(Stored(n, "Name"), name);
  }

  // With a unit selected the menu offers Delete Unit; over empty map with nothing selected
  // not, and opened off the globe it places nothing.
  QMenu* menu = RightClick(At(-20, 40));
  ASSERT_TRUE(menu);
  EXPECT_TRUE(v->mniUnitDel->isVisible());
  EXPECT_TRUE(Entry(menu, "Add Unit")->isEnabled());
  menu->hide();
  v->Globe->ClearSelected();
  menu = RightClick(At(-20, 40));
  ASSERT_TRUE(menu);
  EXPECT_FALSE(v->mniUnitDel->isVisible());
  menu->hide();
  v->Globe->Projector().SetGUPerPixel(5'000'000);
  menu = RightClick(QPoint(2, 2)); // the star field in the corner
  ASSERT_TRUE(menu);
  EXPECT_FALSE(Entry(menu, "Add Unit")->isEnabled());
  menu->hide();
}

TEST_F(UnitsOnTheMap, ANewUnitIsTheSelectedOneAlsoWhereSymbolsOverlap)
{
  v->Globe->Projector().SetGUPerPixel(2'000'000); // symbols 20 pixels wide: 7 degrees
  const uint32_t first = Place("Surface", -10, 45);
  const uint32_t second = Place("Surface", -9.5, 45.5);
  EXPECT_TRUE(Point(second)->Selected());
  EXPECT_FALSE(Point(first)->Selected());
  EXPECT_EQ(v->edtName->text().toStdString(), Stored(second, "Name"));
}

// A placed unit's arrow, its stored switch and the panel's box all follow the heading-arrow
// option as it stands when the unit is placed.
TEST_F(UnitsOnTheMap, ANewUnitsArrowFollowsTheArrowOption)
{
  for (const int8_t option : {int8_t{0}, int8_t{1}, int8_t{0}}) {
    SCOPED_TRACE(option);
    w->OptGlobHdgArrowEn = option;
    const uint32_t id = Place("Surface", 5, 5 + option);
    ASSERT_NE(id, kNoUnit);
    EXPECT_EQ(Stored(id, "HdgArrow"), option ? "1" : "0");
    EXPECT_EQ(v->ArrowOf(*Point(id))->PresenterID(), option ? 1 : 0); // Arrow000 or none
    EXPECT_EQ(v->ckbEnHdgArrow->isChecked(), option != 0);
  }
}

TEST_F(UnitsOnTheMap, PanelEditsFollowTheirRules)
{
  const uint32_t id = Place("Surface", -10, 45);
  Type(v->edtAlt, "-20");
  EXPECT_EQ(Stored(id, "Alt"), "-20");
  EXPECT_EQ(Point(id)->Centroid().iHeightZ, 0);
  Type(v->edtLat, "51.30.00"); // no letter: south
  EXPECT_EQ(Stored(id, "Lat"), "-51.5");
  EXPECT_EQ(v->edtLat->text(), "51.30.00"); // as typed until shown again

  // Two lines, the first with a leading blank: quoted in the comma text, and back unchanged.
  v->memNotes->setFocus();
  QTest::keyClicks(v->memNotes, " first line");
  QTest::keyClick(v->memNotes, Qt::Key_Return);
  QTest::keyClicks(v->memNotes, "second");
  w->edtTimeInc->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(Stored(id, "Notes"), "\" first line\",second");
  v->DispActUnitInfo(kNoUnit);
  v->DispActUnitInfo(id);
  EXPECT_EQ(v->memNotes->toPlainText(), " first line\nsecond");

  // The ESM "E" box steps unchecked, checked, grayed; "D" boxes have two states.
  const int esm = 5;
  std::vector<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    QTest::mouseClick(v->chkSe[esm], Qt::LeftButton);
    seen.push_back(Stored(id, "eESM"));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "0"}));
  seen.clear();
  for (int i = 0; i < 3; ++i) {
    QTest::mouseClick(v->chkSd[esm], Qt::LeftButton);
    seen.push_back(Stored(id, "dESM"));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "0", "1"}));

  // Hdg Arrow off: no arrow drawn; on again: the arrow of the heading.
  Type(v->edtHdg, "7");
  QTest::mouseClick(v->ckbEnHdgArrow, Qt::LeftButton);
  EXPECT_EQ(Stored(id, "HdgArrow"), "0");
  EXPECT_EQ(v->ArrowOf(*Point(id))->PresenterID(), 0);
  QTest::mouseClick(v->ckbEnHdgArrow, Qt::LeftButton);
  EXPECT_EQ(v->ArrowOf(*Point(id))->PresenterID(), 8); // Arrow007

  // A heading that is not an integer is refused: the error box, nothing stored.
  Type(v->edtHdg, "12.5");
  ASSERT_FALSE(messages.isEmpty());
  EXPECT_EQ(messages.last(), "'12.5' is not a valid integer value");
  EXPECT_EQ(Stored(id, "Hdg"), "7");
  EXPECT_EQ(v->ArrowOf(*Point(id))->PresenterID(), 8);
}

TEST_F(UnitsOnTheMap, ClicksMeasureRangeAndBearing)
{
  // The first click measures from latitude 0, longitude 0, without a bearing.
  LeftClick(At(-10, 45));
  EXPECT_TRUE(v->pnlDist->text().endsWith(" NM")) << v->pnlDist->text().toStdString();
  EXPECT_FALSE(v->pnlDist->text().contains("@"));
  // The same place again: 0 and a bearing.
  LeftClick(At(-10, 45));
  EXPECT_TRUE(v->pnlDist->text().startsWith("0.000 NM @ ")) << v->pnlDist->text().toStdString();
  // The live readout: position, then range and bearing from the last click.
  MoveTo(At(-10, 46));
  EXPECT_TRUE(v->pnlLoc->text().startsWith(" Mouse @ ")) << v->pnlLoc->text().toStdString();
  EXPECT_TRUE(v->pnlLoc->text().contains(" NM @ ")) << v->pnlLoc->text().toStdString();
  const QString readout = v->pnlLoc->text();
  EXPECT_TRUE(readout.contains("W ") && readout.contains("N,")) << readout.toStdString();

  // Auto Mile/Yard/Foot by the leg's length.
  for (QAction* a : v->mniMapScale->actions())
    if (a->objectName() == "mniMSAutoMYF") a->setChecked(true);
  const struct
  {
    double miles;
    const char* text;
  } legs[] = {{9.99, "17,58"}, {10, "10.000 MI"}, {3.0 / 1760, "9.0"}};
  for (const auto& leg : legs) {
    v->ptClick = PointLL(DDToGU(-10), DDToGU(45));
    v->ptLast = PointLL(DDToGU(-10), DDToGU(45));
    // Due north by the leg's length on the spheroid, searched to the globe unit.
    int32_t lo = 0, hi = DDToGU(1);
    const double target = leg.miles * 78157.89483968144;
    while (lo < hi) {
      const int32_t mid = lo + (hi - lo) / 2;
      const TGPointLL to = PointLL(DDToGU(-10), DDToGU(45) + mid);
      if (SpheroidDistance(v->ptClick, to, v->Globe->Projector().Spheroid()) < target)
        lo = mid + 1;
      else
        hi = mid;
    }
    v->ptLast = PointLL(DDToGU(-10), DDToGU(45) + lo);
    v->GlobeClick();
    // Globe units are 20 m steps: about 17,582 yards, and 9 feet.
    const QString text = v->pnlDist->text();
    EXPECT_TRUE(text.startsWith(leg.text)) << text.toStdString();
    EXPECT_TRUE(text.contains(leg.miles >= 10 ? " MI @ "
                              : leg.miles > 1 ? " YD @ "
                                              : " FT @ "))
        << text.toStdString();
  }
}

TEST_F(UnitsOnTheMap, SelectingUnitsOneAfterAnotherWritesTheirRangeOnce)
{
  const uint32_t a = Place("Surface", -12, 45);
  const uint32_t b = Place("Surface", -8, 45);
  w->frmUnit1->UnitName(a, "A");
  w->frmUnit1->UnitName(b, "B");
  v->memInfo->clear();
  v->objLast.reset();
  LeftClick(At(-12, 45)); // A
  LeftClick(At(-8, 45));  // B: A to B
  LeftClick(At(-8, 45));  // B again: unselected, nothing written
  LeftClick(At(-8, 45));  // B once more: still the last, nothing written
  LeftClick(At(-12, 45)); // A: B to A
  const QStringList lines = v->memInfo->toPlainText().split(u'\n');
  ASSERT_EQ(lines.size(), 4) << v->memInfo->toPlainText().toStdString();
  EXPECT_EQ(lines[0], "B to A");
  // The great circle leaves to the east a little north of east, and back a little south of west.
  EXPECT_EQ(lines[1], " 169.297 NM @ 271 deg");
  EXPECT_EQ(lines[2], "A to B");
  EXPECT_EQ(lines[3], " 169.297 NM @ 089 deg");
  QTest::mouseClick(v->btnClrInfo, Qt::LeftButton);
  EXPECT_TRUE(v->memInfo->toPlainText().isEmpty());
}

TEST_F(UnitsOnTheMap, DeletingAUnitTakesItFromEveryView)
{
  const uint32_t id = Place("Land", -10, 45);
  TTSSFrame1& second = w->CreateMapView();
  Settle();
  ASSERT_TRUE(second.UnitsLayer()->ObjectByUserID(std::to_string(id)));
  QMenu* menu = RightClick(At(-10, 45));
  ASSERT_TRUE(menu);
  Choose(menu, v->mniUnitDel);
  EXPECT_FALSE(w->frmUnit1->FindUnit(id));
  EXPECT_FALSE(second.UnitsLayer()->ObjectByUserID(std::to_string(id)));
  EXPECT_FALSE(second.ArrowsLayer()->ObjectByUserID(std::to_string(id)));
  EXPECT_FALSE(v->edtName->isEnabled());
  EXPECT_TRUE(v->edtName->text().isEmpty());
  EXPECT_EQ(w->intUnits, 1u); // the counter is never lowered
}

TEST_F(UnitsOnTheMap, AnEditInOneViewReachesTheOtherViewsPanel)
{
  TTSSFrame1& second = w->CreateMapView();
  const uint32_t id = Place("Air", -10, 45);
  // The second view shows the same unit selected.
  second.Globe->LocateToDD(-10, 45);
  const TGMER mer = second.UnitsLayer()->ObjectByUserID(std::to_string(id))->ObjectMER();
  second.UnitsLayer()->SelectObjects(mer, false, true, true);
  second.DispActUnitInfo(id);
  Type(v->edtSpeed, "480");
  EXPECT_EQ(v->intUnitsSer, w->intUnitsSer); // this view took its own change
  EXPECT_LT(second.intUnitsSer, w->intUnitsSer);
  second.Globe->RenderFrame(); // its next render refreshes the panel
  EXPECT_EQ(second.edtSpeed->text(), "480");
  EXPECT_EQ(second.intUnitsSer, w->intUnitsSer);
}

TEST_F(UnitsOnTheMap, WheelAndSpinnerZoom)
{
  TGProjector& p = v->Globe->Projector();
  const long double before = p.ScaleFactor();
  QWheelEvent up(QPointF(100, 100), Surface()->mapToGlobal(QPointF(100, 100)), QPoint(),
                 QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(Surface(), &up);
  EXPECT_NEAR(static_cast<double>(p.ScaleFactor() / before), 1.05, 1e-9);
  QWheelEvent down(QPointF(100, 100), Surface()->mapToGlobal(QPointF(100, 100)), QPoint(),
                   QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(Surface(), &down);
  EXPECT_NEAR(static_cast<double>(p.ScaleFactor() / before), 1.0, 1e-9);

  v->UpDown1Click(true);
  EXPECT_NEAR(static_cast<double>(p.ScaleFactor() / before), 1.2, 1e-9);
  v->UpDown1Click(false);
  EXPECT_NEAR(static_cast<double>(p.ScaleFactor() / before), 1.0, 1e-9);
}

TEST_F(UnitsOnTheMap, TrackingKeepsTheSelectedUnitInTheMiddle)
{
  const uint32_t id = Place("Surface", -14, 43);
  QTest::mouseClick(v->chkFollowAct, Qt::LeftButton);
  const auto centreLL = [&] {
    TGPointLL c;
    v->Globe->Projector().DeviceXYToLL(Surface()->width() / 2, Surface()->height() / 2, c);
    return c;
  };
  const auto near = [&](const TGPointLL& a, const TGPointLL& b) {
    return std::abs(int64_t{a.iLongX} - b.iLongX) <= 2 * v->Globe->Projector().GUPerPixel() &&
           std::abs(int64_t{a.iLatY} - b.iLatY) <= 2 * v->Globe->Projector().GUPerPixel();
  };
  EXPECT_TRUE(near(centreLL(), Point(id)->Centroid()));
  w->frmUnit1->UnitSpeed(id, "36000");
  w->edtTimeInc->setText("600");
  QTest::mouseClick(w->btnMoveAll, Qt::LeftButton);
  Settle();
  v->Globe->RenderFrame();
  EXPECT_TRUE(near(centreLL(), Point(id)->Centroid()));
}

TEST_F(UnitsOnTheMap, BadUnitsAndTooLongStepsShowTheirErrors)
{
  const uint32_t a = Place("Surface", -12, 45);
  const uint32_t b = Place("Surface", -8, 45);
  w->frmUnit1->UnitSpeed(a, "60");
  w->frmUnit1->FindUnit(b).ChildByName("status").ChildByName("speed").SetText("fast");
  const int32_t serial = w->intUnitsSer;
  QTest::mouseClick(w->btnMoveAll, Qt::LeftButton);
  ASSERT_FALSE(messages.isEmpty());
  EXPECT_EQ(messages.last(), "'fast' is not a valid floating point value");
  EXPECT_EQ(EventMemo().size(), 1);
  EXPECT_EQ(w->intUnitsSer, serial + 1); // unit a moved: the views are told

  w->frmUnit1->UnitSpeed(b, "90000");
  w->edtTimeInc->setText("1000");
  const TGPointLL before = Point(a)->Centroid();
  QTest::mouseClick(w->btnMoveAll, Qt::LeftButton);
  EXPECT_TRUE(messages.last().contains("23,860 NM")) << messages.last().toStdString();
  EXPECT_EQ(Point(a)->Centroid(), before);
}

TEST_F(UnitsOnTheMap, EveryCaptionFitsItsControl)
{
  // A push button's own size hint asks for a minimum width besides its caption.
  for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
    if (!b->isVisible() || b->text().isEmpty()) continue;
    const int needed = qobject_cast<QPushButton*>(b)
                           ? b->fontMetrics().horizontalAdvance(b->text()) + 8
                           : b->sizeHint().width();
    EXPECT_GE(b->width(), needed) << b->text().toStdString();
  }
  for (QLabel* l : w->findChildren<QLabel*>()) {
    if (l->isVisible() && !l->text().isEmpty() && l != v->pnlLoc && l != v->pnlDist) {
      EXPECT_GE(l->width(), l->minimumSizeHint().width()) << l->text().toStdString();
    }
  }
}

} // namespace
} // namespace vtr

// Map tabs as a person uses them: the tab menu over the tab strip, Create, Close, Undock and
// Rename, and an undocked view's window that docks back when it is closed.
#include "AppFixture.h"

#include "app/MainWindow.h"
#include "globe/GLayer.h"
#include "mapview/MapView.h"
#include "scenario/ScenarioFile.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace vtr;

namespace {

class MapTabs : public vtrtest::AppFixture
{
protected:
  void SetUp() override
  {
    AppFixture::SetUp();
    previousInput =
        SetInputHandler([this](const QString& title, const QString& prompt, const QString& def) {
          asked << title + "|" + prompt + "|" + def;
          return renameTo.isNull() ? def : renameTo;
        });
    w = std::make_unique<TfrmMockup03>();
    w->show();
    QApplication::processEvents();
  }
  void TearDown() override
  {
    w.reset();
    SetInputHandler(previousInput);
    AppFixture::TearDown();
  }

  QStringList Captions() const
  {
    QStringList out;
    for (int i = 0; i < w->pct1->count(); ++i)
      out << w->pct1->tabText(i);
    return out;
  }
  // A right-button click on the tab of that page; the tab menu opens there.
  QMenu* TabMenuAt(int page)
  {
    QTabBar* bar = w->pct1->tabBar();
    const QPoint at = bar->tabRect(page).center();
    QTest::mouseClick(bar, Qt::RightButton, {}, at);
    QApplication::processEvents();
    return w->pmnMapTabs->isVisible() ? w->pmnMapTabs : nullptr;
  }
  void Choose(QMenu* menu, QAction* entry)
  {
    ASSERT_TRUE(menu);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
    QApplication::processEvents();
  }
  void OnTab(int page, QAction* entry) { Choose(TabMenuAt(page), entry); }

  std::unique_ptr<TfrmMockup03> w;
  InputHandler previousInput;
  QStringList asked;
  QString renameTo;
};

TEST_F(MapTabs, CreatedTabsAreNumberedByEveryViewEverMade)
{
  EXPECT_EQ(Captions(), QStringList{"Main Map"});
  OnTab(0, w->mniCreateTab);
  OnTab(0, w->mniCreateTab);
  EXPECT_EQ(Captions(), (QStringList{"Main Map", "New Map 01", "New Map 02"}));
  ASSERT_EQ(w->stl.size(), 3u);
  EXPECT_EQ(w->stl[2].first, "2");
  EXPECT_EQ(w->stl[2].second->objectName(), "Frame2");

  OnTab(1, w->mniCloseTab);
  EXPECT_EQ(Captions(), (QStringList{"Main Map", "New Map 02"}));
  EXPECT_EQ(w->stl.size(), 3u);
  EXPECT_TRUE(w->stl[1].second.isNull()); // the view is gone; no command reaches it
  OnTab(0, w->mniCreateTab);
  EXPECT_EQ(Captions(), (QStringList{"Main Map", "New Map 02", "New Map 03"}));
}

TEST_F(MapTabs, TheLastDockedTabCanBeNeitherClosedNorUndocked)
{
  OnTab(0, w->mniCloseTab);
  EXPECT_EQ(messages.last(), "You cannot close the final docked map window without closing app");
  OnTab(0, w->mniUndockTab);
  EXPECT_EQ(messages.last(), "You cannot undock the final docked map display");

  OnTab(0, w->mniCreateTab);
  OnTab(1, w->mniUndockTab);
  TTSSFrame1& undocked = *w->stl[1].second;
  EXPECT_TRUE(undocked.isWindow());
  EXPECT_FALSE(w->pct1->isTabVisible(1));
  EXPECT_EQ(TfrmMockup03::GetVisPageCount(w->pct1), 1);
  const qsizetype before = messages.size();
  OnTab(0, w->mniCloseTab);
  OnTab(0, w->mniUndockTab);
  ASSERT_EQ(messages.size(), before + 2);
  EXPECT_EQ(messages[before], "You cannot close the final docked map window without closing app");
  EXPECT_EQ(messages[before + 1], "You cannot undock the final docked map display");
  EXPECT_EQ(w->pct1->count(), 2);
}

TEST_F(MapTabs, ClosingAnUndockedWindowDocksTheViewBackAndActivatesItsTab)
{
  OnTab(0, w->mniCreateTab);
  OnTab(0, w->mniCreateTab);
  renameTo = "North Sea";
  OnTab(1, w->mniRenameTab);
  EXPECT_EQ(asked, QStringList{"Rename Tab: New Map 01|Type new Tab name:|New Map 01"});
  OnTab(1, w->mniUndockTab);
  TTSSFrame1& view = *w->stl[1].second;
  EXPECT_EQ(view.windowTitle(), "North Sea");
  EXPECT_TRUE(view.isVisible());
  w->pct1->setCurrentIndex(0);

  EXPECT_FALSE(view.close()); // refused: the view is never destroyed by its window
  EXPECT_FALSE(view.isWindow());
  EXPECT_TRUE(w->pct1->isTabVisible(1));
  EXPECT_EQ(w->pct1->currentIndex(), 1);
  EXPECT_EQ(view.parentWidget(), w->pct1->widget(1));

  // A window whose tab was renamed meanwhile finds no tab: it stays open.
  OnTab(2, w->mniUndockTab);
  TTSSFrame1& third = *w->stl[2].second;
  w->pct1->setTabText(2, "Elsewhere");
  EXPECT_FALSE(third.close());
  EXPECT_TRUE(third.isWindow() && third.isVisible());
}

// With the first tab closed, moving and opening work on the first view that remains.
TEST_F(MapTabs, CommandsUseTheFirstViewThatRemains)
{
  const uint32_t id = vtrtest::PlaceUnit(*w, "Alpha", 10, 20);
  w->frmUnit1->UnitSpeed(id, "600");
  w->frmUnit1->UnitHdg(id, "90");
  OnTab(0, w->mniCreateTab);
  OnTab(0, w->mniCloseTab);
  ASSERT_TRUE(w->stl[0].second.isNull());
  TTSSFrame1& remaining = *w->stl[1].second;
  const TGPointLL before = remaining.UnitsLayer()->ObjectByUserID("0")->Centroid();

  w->btnMoveAllClick();
  ASSERT_FALSE(w->EventLog().Lines().isEmpty());
  EXPECT_TRUE(w->EventLog().Lines().last().startsWith(
      "Alpha moved 2.500nm @ 90deg in 15s from 10.00.00N 20.00.00E to "))
      << w->EventLog().Lines().last().toStdString();
  EXPECT_GT(remaining.UnitsLayer()->ObjectByUserID("0")->Centroid().iLongX, before.iLongX);

  const QString file = dir.filePath("Remaining.vtrscz");
  SaveScenarioArchive(w->xmlUnits, file);
  w->OpenFromCommandLine(file);
  ASSERT_TRUE(remaining.UnitsLayer()->ObjectByUserID("0"));
  EXPECT_TRUE(remaining.ArrowsLayer()->ObjectByUserID("0"));
}

TEST_F(MapTabs, VisibleTabNumbering)
{
  for (int i = 0; i < 3; ++i)
    w->CreateMapView();
  w->pct1->setTabVisible(1, false);
  EXPECT_EQ(TfrmMockup03::GetVisPageCount(w->pct1), 3);
  const int expected[] = {0, 2, 3, -1};
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(TfrmMockup03::GetVisIndex(w->pct1, k), expected[k]) << k;
  EXPECT_EQ(TfrmMockup03::GetVisIndex(w->pct1, -1), -1);
}

TEST_F(MapTabs, TheMenuOverNoTabRenamesAndUndocksNothing)
{
  w->CreateMapView();
  // The empty strip to the right of the tabs.
  QTabBar* bar = w->pct1->tabBar();
  const QPoint beyond(bar->tabRect(1).right() + 40, bar->tabRect(1).center().y());
  QTest::mouseClick(w->pct1, Qt::RightButton, {}, bar->mapTo(w->pct1, beyond));
  QApplication::processEvents();
  ASSERT_TRUE(w->pmnMapTabs->isVisible());
  Choose(w->pmnMapTabs, w->mniRenameTab);
  EXPECT_TRUE(asked.isEmpty());
  QTest::mouseClick(w->pct1, Qt::RightButton, {}, bar->mapTo(w->pct1, beyond));
  Choose(w->pmnMapTabs, w->mniUndockTab);
  EXPECT_EQ(Captions(), (QStringList{"Main Map", "New Map 01"}));
  EXPECT_EQ(TfrmMockup03::GetVisPageCount(w->pct1), 2);
}

TEST_F(MapTabs, WithTenTabsEveryTabsMenuOpens)
{
  for (int i = 0; i < 10; ++i)
    w->CreateMapView();
  QTabBar* bar = w->pct1->tabBar();
  QToolButton* forward = nullptr;
  for (QToolButton* b : bar->findChildren<QToolButton*>())
    if (b->arrowType() == Qt::RightArrow) forward = b;
  ASSERT_NE(forward, nullptr);
  renameTo = "Last";
  for (int step = 0; step < 30 && !bar->rect().contains(bar->tabRect(10)); ++step)
    QTest::mouseClick(forward, Qt::LeftButton);
  OnTab(10, w->mniRenameTab);
  EXPECT_EQ(w->pct1->tabText(10), "Last");
}

} // namespace

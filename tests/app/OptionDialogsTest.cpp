// The options dialog and the scenario options dialog on the real main window: what they show,
// what closing writes, and how the views follow.
#include "AppFixture.h"
#include "TestSupport.h"

#include "app/ColorSelector.h"
#include "app/MainWindow.h"
#include "app/OptionDialogs.h"
#include "base/Convert.h"
#include "globe/GLayer.h"
#include "globe/GPresenter.h"
#include "mapview/MapView.h"
#include "mapview/VTRPointPresenter.h"
#include "scenario/UnitStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace vtr;

namespace {

class OptionDialogs : public vtrtest::AppFixture
{
protected:
  void Open()
  {
    w = std::make_unique<TfrmMockup03>();
    w->show();
    QTest::mouseClick(w->btnOptions, Qt::LeftButton);
  }
  TfrmOpt& Dlg() { return *w->frmOpt; }
  QStringList SettingsLines() const
  {
    return QString::fromUtf8(vtrtest::ReadFile(Path("Vantrel.ini")))
        .split("\r\n", Qt::SkipEmptyParts);
  }
  std::unique_ptr<TfrmMockup03> w;
};

TEST_F(OptionDialogs, ShowsTheDefaultsAndClosingWritesThem)
{
  Open();
  TfrmOpt& d = Dlg();
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(d.windowTitle(), "Options");
  EXPECT_FALSE(w->isEnabled());
  EXPECT_TRUE(d.ckbEnHdgArrow->isChecked());
  EXPECT_EQ(d.edtHdgArrowClr->text(), "#FFFFFF");
  EXPECT_EQ(d.edtHdgArrowLen->value(), 75);
  EXPECT_EQ(d.cbxMSUnits->currentText(), "Nautical Mile");
  EXPECT_EQ(d.cbxMSUnits->count(), 9);
  EXPECT_TRUE(d.ckbEnAutoUpd->isChecked());
  EXPECT_EQ(d.edtUDBActiveClr->text(), "#FF0000");
  EXPECT_EQ(d.edtUDBInactiveClr->text(), "#FFFF00");
  EXPECT_FALSE(QFile::exists(Path("Vantrel.ini")));

  EXPECT_TRUE(d.close());
  EXPECT_TRUE(w->isEnabled());
  EXPECT_EQ(SettingsLines(),
            (QStringList{"[OPTGLOBAL]", "HdgArrowEn=1", "HdgArrowClr=#FFFFFF", "HdgArrowLen=75",
                         "UDBActiveClr=#FF0000", "UDBInactiveClr=#FFFF00", "MSUnits=mniMSnm",
                         "AutoUpdEn=1"}));
}

TEST_F(OptionDialogs, OddStoredValuesAreShownAsTheDialogCanAndWrittenSo)
{
  vtrtest::WriteFile(Path("Vantrel.ini"), "[OPTGLOBAL]\r\nMSUnits=mniMSx\r\nHdgArrowLen=0\r\n");
  Open();
  EXPECT_EQ(Dlg().cbxMSUnits->currentText(), "Meter");
  EXPECT_EQ(Dlg().edtHdgArrowLen->value(), 1);
  EXPECT_EQ(w->intGlobMSUnitsSer, 0); // showing changes nothing
  Dlg().close();
  EXPECT_TRUE(SettingsLines().contains("MSUnits=mniMSm"));
  EXPECT_TRUE(SettingsLines().contains("HdgArrowLen=1"));
}

TEST_F(OptionDialogs, ChangesApplyInOrderAndReachTheViews)
{
  Open();
  TTSSFrame1& view = *w->stl[0].second;
  view.pntSel = PointLL(DDToGU(10), DDToGU(10));
  view.AddObject("Units", "Ship", "uSurface", kNoUnit, true);
  w->RaiseUnitCounter();
  const int32_t units = w->intUnitsSer;
  ASSERT_GT(units, 0);

  // The map-scale entry takes effect at once.
  Dlg().cbxMSUnits->setCurrentIndex(Dlg().cbxMSUnits->findText("Kilometer"));
  EXPECT_EQ(w->OptGlobMSUnits, "mniMSkm");
  EXPECT_EQ(w->intGlobMSUnitsSer, 1);
  EXPECT_EQ(w->intUnitsSer, units);
  // The view takes it on a tick of its timer (bounded: a busy machine may take a while).
  (void)QTest::qWaitFor([&] { return view.CheckedMapScaleKey() == "mniMSkm"; }, 5000);
  EXPECT_EQ(view.CheckedMapScaleKey(), "mniMSkm");

  // Colours and length: shown in the box when chosen, taken when the dialog closes.
  // A click on the selector drops the palette down; a click on the tenth swatch chooses it.
  bool dropped = false;
  QTimer::singleShot(0, [&] {
    QMenu* palette = Dlg().cslHdgArrow->Palette();
    dropped = palette->isVisible();
    const QList<QToolButton*> swatches = palette->findChildren<QToolButton*>();
    ASSERT_EQ(swatches.size(), 40);
    QTest::mouseClick(swatches[9], Qt::LeftButton); // #FF6600
    palette->hide();                                // should it stay open, the test goes on
  });
  QTest::mouseClick(Dlg().cslHdgArrow, Qt::LeftButton);
  EXPECT_TRUE(dropped);
  EXPECT_EQ(Dlg().edtHdgArrowClr->text(), "#FF6600");
  EXPECT_EQ(TColorToStrRGB(w->OptGlobHdgArrowClr), "#FFFFFF");
  Dlg().cslUDBActiveClr->OnAskColor = [](const QColor&) { return QColor(1, 2, 3); };
  Dlg().cslUDBActiveClr->ChooseMore();
  EXPECT_EQ(Dlg().edtUDBActiveClr->text(), "#010203");
  Dlg().cslUDBInactiveClr->ChooseSwatch(-1); // Automatic: the default
  EXPECT_EQ(Dlg().edtUDBInactiveClr->text(), "#FFFF00");
  Dlg().edtHdgArrowLen->setValue(120);
  Dlg().ckbEnAutoUpd->setChecked(false);
  Dlg().close();
  EXPECT_EQ(w->intUnitsSer, units + 1);
  EXPECT_EQ(w->OptGlobHdgArrowLen, 120);
  EXPECT_EQ(w->OptGlobAutoUpdEn, 0);
  EXPECT_TRUE(SettingsLines().contains("HdgArrowClr=#FF6600"));
  EXPECT_TRUE(SettingsLines().contains("UDBActiveClr=#010203"));
  EXPECT_TRUE(SettingsLines().contains("AutoUpdEn=0"));

  // The view rebuilds its arrows in the new colour and length on its next tick.
  const auto arrowNow = [&] {
    return dynamic_cast<TGVTRPointPresenter*>(view.ArrowsLayer()->Presenters().ByName("Arrow000"));
  };
  (void)QTest::qWaitFor([&] { return arrowNow() && arrowNow()->MaxPointSize() == 120; }, 5000);
  auto* arrow = arrowNow();
  ASSERT_NE(arrow, nullptr);
  EXPECT_EQ(arrow->MaxPointSize(), 120);
  EXPECT_EQ(arrow->PointPen().Color(), RGBColor(0xFF, 0x66, 0x00));
}

TEST_F(OptionDialogs, AFileThatCannotBeWrittenKeepsTheDialogOpen)
{
  QDir(dir.path()).mkdir("Vantrel.ini");
  Open();
  Dlg().edtHdgArrowLen->setValue(99);
  EXPECT_FALSE(Dlg().close());
  EXPECT_TRUE(Dlg().isVisible());
  EXPECT_EQ(messages.last(), "Unable to write to " + Path("Vantrel.ini"));
  EXPECT_EQ(w->OptGlobHdgArrowLen, 99); // applied all the same
  EXPECT_TRUE(w->isEnabled());
  QDir(dir.path()).rmdir("Vantrel.ini");
  EXPECT_TRUE(Dlg().close());
}

TEST_F(OptionDialogs, TheScenarioDateComesUpForEveryUnitPlacedAndEveryChangeIsStored)
{
  Open();
  Dlg().close();
  TTSSFrame1& view = *w->stl[0].second;
  int shownAt = -1;
  onModal = [&](QDialog& dialog) {
    auto* picker = dialog.findChild<QDateTimeEdit*>("edtScenDateTime");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->dateTime(), QDateTime(QDate(2013, 4, 22), QTime(19, 49, 37)));
    shownAt = static_cast<int>(w->xmlUnits.Root().ChildByName("units").ChildCount());
    // Two changes: both stored, the last kept.
    picker->setDateTime(QDateTime(QDate(2014, 1, 2), QTime(3, 4, 5)));
    picker->setDateTime(QDateTime(QDate(2013, 12, 26), QTime(20, 47, 0)));
  };
  view.pntSel = PointLL(DDToGU(10), DDToGU(10));
  view.AddObject("Units", "First", "uAir", kNoUnit, true);
  w->RaiseUnitCounter();
  EXPECT_EQ(modals, QStringList{"Scenario Options"});
  EXPECT_EQ(shownAt, 0); // before the first unit entered the store
  const XmlNode start = FindChildByAttribute(w->xmlUnits.Root().ChildByName("timestamps"),
                                             "timestamp", "name", "start");
  EXPECT_EQ(start.Text(), "41634.9");

  // Later units: through the unit store, the picker keeping its last value.
  onModal = [&](QDialog& dialog) {
    EXPECT_EQ(dialog.findChild<QDateTimeEdit*>("edtScenDateTime")->dateTime(),
              QDateTime(QDate(2013, 12, 26), QTime(20, 47, 0)));
    shownAt = static_cast<int>(w->xmlUnits.Root().ChildByName("units").ChildCount());
  };
  view.AddObject("Units", "Second", "uAir", kNoUnit, true);
  EXPECT_EQ(modals.size(), 2);
  EXPECT_EQ(shownAt, 1);
}

} // namespace

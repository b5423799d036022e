#include "AppFixture.h"
#include "TestSupport.h"

#include "app/Logs.h"
#include "app/MainWindow.h"
#include "base/Convert.h"
#include "base/DateTime.h"
#include "globe/GGlobe.h"
#include "globe/GLayer.h"
#include "globe/GMapObject.h"
#include "globe/GSDBObjectSource.h"
#include "globe/GSpatialDatabase.h"
#include "mapview/MapView.h"
#include "program/Version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace vtr;
using vtrtest::AppFixture;

namespace {

class MainWindow : public AppFixture
{
protected:
  QStringList FileLines(const QString& name)
  {
    QString text = QString::fromLocal8Bit(vtrtest::ReadFile(Path(name)));
    QStringList lines = text.split("\r\n");
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
  }
  // Leaves the notes memo the way the user does: focus elsewhere.
  static void LeaveNotes(TfrmMockup03& w)
  {
    w.memNotes->setFocus();
    QApplication::processEvents();
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(w.memNotes, &out);
  }
};

const QRegularExpression kDebugStamp(R"(^\d{8} \d\d.\d\d.\d\d\.\d{3} )");

} // namespace

TEST_F(MainWindow, LayoutCaptionsAndHints)
{
  TfrmMockup03 w;
  EXPECT_EQ(w.windowTitle(), "Vantrel v." + GetVersion());
  EXPECT_TRUE(QRegularExpression(R"(^\d+\.\d+\.\d+\.\d+$)").match(GetVersion()).hasMatch());
  EXPECT_EQ(w.size(), QSize(680, 530));
  // The hints name the keys that work the buttons.
  const struct
  {
    QPushButton* b;
    const char* caption;
    const char* hint;
    QRect where;
    const char* key;
  } buttons[] = {
      {w.btnNew, "New", "Start a new Scenario (Ctrl+N)", {0, 0, 75, 19}, "Ctrl+N"},
      {w.btnOpen1, "Open", "Open a saved Scenario (Ctrl+O)", {74, 0, 75, 19}, "Ctrl+O"},
      {w.btnSave, "Save", "Save current Scenario (Ctrl+S)", {148, 0, 75, 19}, "Ctrl+S"},
      {w.btnSaveAs,
       "Save As",
       "Save current Scenario\nwith a new name (Ctrl+Shift+S)",
       {222, 0, 75, 19},
       "Ctrl+Shift+S"},
      {w.btnHelp, "Help", "Show the PDF Manual (F1)", {296, 0, 75, 19}, "F1"},
      {w.btnOptions, "Options", "Set global program options", {370, 0, 75, 19}, ""},
      {w.btnExit, "Exit", "Close the Vantrel (Ctrl+Q)", {444, 0, 75, 19}, "Ctrl+Q"},
      {w.btnMoveAll, "Move All Units", "Ctrl+M", {118, 22, 75, 21}, "Ctrl+M"},
  };
  for (const auto& b : buttons) {
    EXPECT_EQ(b.b->text(), b.caption);
    EXPECT_EQ(b.b->toolTip(), b.hint);
    EXPECT_EQ(b.b->shortcut(), QKeySequence(QString::fromUtf8(b.key))) << b.caption;
    // "Move All Units" is as wide as its caption needs, at least the designed 75 pixels.
    QRect where = b.where;
    if (b.b == w.btnMoveAll) where.setWidth(std::max(75, b.b->sizeHint().width()));
    EXPECT_EQ(b.b->geometry(), where) << b.caption;
  }
  EXPECT_EQ(w.edtTimeInc->text(), "15");
  EXPECT_EQ(w.edtTimeInc->toolTip(), "Time increment in seconds for each press of Move button");
  EXPECT_EQ(w.pct2->tabText(0), "Event Log");
  EXPECT_EQ(w.pct2->tabText(1), "Notes");
  EXPECT_EQ(w.pct2->currentIndex(), 0);
  EXPECT_EQ(w.pct1->tabPosition(), QTabWidget::South);
  EXPECT_EQ(w.memNotes->toolTip(), "Enter scenario notes here.");
  EXPECT_EQ(w.memNotes->lineWrapMode(), QPlainTextEdit::NoWrap);

  // pnlMain follows all four sides.
  w.show();
  w.resize(800, 600);
  QApplication::processEvents();
  EXPECT_EQ(w.pnlMain->geometry(), QRect(2, 45, 796, 553));
}

TEST_F(MainWindow, StartsWithDefaultsAndAnEmptyScenario)
{
  TfrmMockup03 w;
  EXPECT_EQ(w.OptGlobHdgArrowLen, 75);
  EXPECT_EQ(w.OptGlobMSUnits, "mniMSnm");
  EXPECT_EQ(w.intUnits, 0u);
  EXPECT_TRUE(w.xmlUnits.Root().ChildByName("units"));
  EXPECT_TRUE(w.xmlUnits.Readable());
  EXPECT_TRUE(messages.isEmpty());

  // The unit store works on the window's document.
  w.frmUnit1->UnitAdd("uAir", "Hawk", "10", "20");
  EXPECT_EQ(w.frmUnit1->GetUnit(0, "Name", 0), "Hawk");
}

TEST_F(MainWindow, TwoStartsKeepEventAndNotesLogsAndReplaceTheDebugLog)
{
  qsizetype startup = 0; // the start-up's own trace lines (the New command's)
  {
    TfrmMockup03 w;
    startup = w.DebugLog()->Lines().size();
    w.LogIt("first run one");
    w.LogIt("first run two");
    w.LogEvent("first event");
    w.memNotes->setPlainText("note A\nnote B");
    LeaveNotes(w);
  }
  ASSERT_EQ(FileLines("DebugLog.txt").size(), startup + 2);
  {
    TfrmMockup03 w;
    EXPECT_EQ(w.EventLog().Lines().size(), 3);
    EXPECT_EQ(w.NotesLog().Lines().size(), 5);
    w.LogIt("second run one");
    w.LogIt("second run two");
    w.LogEvent("second event");
    w.memNotes->setPlainText("note C");
    LeaveNotes(w);
    LeaveNotes(w);
  }
  // Only the second run's debug lines, newest first.
  const QStringList debug = FileLines("DebugLog.txt");
  ASSERT_EQ(debug.size(), startup + 2);
  EXPECT_TRUE(debug[0].endsWith("second run two"));
  EXPECT_TRUE(debug[1].endsWith("second run one"));
  EXPECT_TRUE(debug[2].endsWith("LoadScen end of procedure"));
  EXPECT_TRUE(debug.last().endsWith("LoadScen begins "));
  EXPECT_TRUE(kDebugStamp.match(debug[0]).hasMatch()) << debug[0].toStdString();

  const QRegularExpression stamp(R"(\d{4}.\d\d.\d\d \d\d.\d\d.\d\d$)");
  const QStringList events = FileLines("LogEvent.txt");
  ASSERT_EQ(events.size(), 4);
  EXPECT_TRUE(events[0].startsWith(" New scenario "));
  EXPECT_EQ(events[1], "first event");
  EXPECT_TRUE(events[2].startsWith(" New scenario "));
  EXPECT_TRUE(stamp.match(events[2]).hasMatch());
  EXPECT_EQ(events[3], "second event");

  const QStringList notes = FileLines("LogNotes.txt");
  ASSERT_EQ(notes.size(), 1 + 3 + 1 + 2 + 2);
  for (int i : {0, 4})
    EXPECT_TRUE(notes[i].startsWith(" New scenario ")) << notes[i].toStdString();
  for (int i : {1, 5, 7})
    EXPECT_TRUE(notes[i].startsWith(" Notes exited ") && stamp.match(notes[i]).hasMatch())
        << notes[i].toStdString();
  EXPECT_EQ(notes[2], "note A");
  EXPECT_EQ(notes[3], "note B");
  EXPECT_EQ(notes[6], "note C");
  EXPECT_EQ(notes[8], "note C");
}

TEST_F(MainWindow, FirstStartInAnEmptyFolderStartsANewScenario)
{
  TfrmMockup03 w;
  EXPECT_TRUE(QFile::exists(Path("DebugLog.txt")));
  for (const char* log : {"LogEvent.txt", "LogNotes.txt"}) {
    const QStringList lines = FileLines(log);
    ASSERT_EQ(lines.size(), 1) << log;
    EXPECT_TRUE(lines[0].startsWith(" New scenario ")) << log;
  }
  EXPECT_FALSE(QFile::exists(Path("Vantrel.ini"))); // settings are only written by the dialog
}

TEST_F(MainWindow, NotesAreLeftOnlyForAnotherControl)
{
  TfrmMockup03 w;
  w.memNotes->setPlainText("x");
  const qsizetype before = w.NotesLog().Lines().size();
  // A pointer menu over the memo, a message box or another application takes the focus for
  // a while; none of them is leaving the memo.
  for (Qt::FocusReason reason : {Qt::PopupFocusReason, Qt::ActiveWindowFocusReason}) {
    QFocusEvent out(QEvent::FocusOut, reason);
    QApplication::sendEvent(w.memNotes, &out);
  }
  EXPECT_EQ(w.NotesLog().Lines().size(), before);
  for (Qt::FocusReason reason : {Qt::MouseFocusReason, Qt::TabFocusReason}) {
    QFocusEvent out(QEvent::FocusOut, reason);
    QApplication::sendEvent(w.memNotes, &out);
  }
  EXPECT_EQ(w.NotesLog().Lines().size(), before + 4); // each its entry and the memo's line
}

TEST_F(MainWindow, UnwritableNotesLogAtStartStillLeavesAScenarioToAddUnitsTo)
{
  ASSERT_TRUE(QDir(dir.path()).mkdir("LogNotes.txt"));
  TfrmMockup03 w;
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].startsWith("Cannot create file")) << messages[0].toStdString();
  w.frmUnit1->UnitAdd("uAir", "Hawk", "1", "2");
  EXPECT_EQ(w.frmUnit1->GetUnit(0, "Name"), "Hawk");
}

TEST_F(MainWindow, UnwritableLogStopsTheActionAndKeepsTheEntry)
{
  TfrmMockup03 w;
  QFile::remove(Path("DebugLog.txt"));
  ASSERT_TRUE(QDir(dir.path()).mkdir("DebugLog.txt")); // a folder where the file should be
  try {
    w.LogIt("kept");
    FAIL();
  } catch (const EFCreateError& e) {
    const QString msg = QString::fromUtf8(e.what());
    EXPECT_TRUE(msg.startsWith("Cannot create file \"" + Path("DebugLog.txt") + "\". "))
        << e.what();
    EXPECT_GT(msg.size(), QString("Cannot create file \"" + Path("DebugLog.txt") + "\". ").size());
  }
  QDir(dir.path()).rmdir("DebugLog.txt");
  w.LogIt("next");
  const QStringList lines = FileLines("DebugLog.txt");
  ASSERT_EQ(lines.size(), w.DebugLog()->Lines().size());
  EXPECT_TRUE(lines[0].endsWith("next"));
  EXPECT_TRUE(lines[1].endsWith("kept"));
}

TEST_F(MainWindow, ExceptionsInHandlersReachTheErrorBoxAndTheProgramGoesOn)
{
  TfrmMockup03 w;
  w.show();
  QObject::connect(w.btnMoveAll, &QPushButton::clicked, [] { StrToInt("90.0"); });
  QTest::mouseClick(w.btnMoveAll, Qt::LeftButton);
  ASSERT_EQ(messages, QStringList{"'90.0' is not a valid integer value"});
  QFile::remove(Path("LogNotes.txt"));
  ASSERT_TRUE(QDir(dir.path()).mkdir("LogNotes.txt"));
  LeaveNotes(w);
  ASSERT_EQ(messages.size(), 2);
  EXPECT_TRUE(messages[1].startsWith("Cannot create file \"" + Path("LogNotes.txt") + "\". "));
  EXPECT_TRUE(w.isVisible());
}

TEST_F(MainWindow, ExitAsksOnlyWhenTheScenarioHasHadUnits)
{
  TfrmMockup03 w;
  w.show();
  w.Exit1Click();
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_FALSE(w.isVisible());

  w.show();
  w.intUnits = 1;
  answer = MsgResult::No;
  QTest::mouseClick(w.btnExit, Qt::LeftButton);
  EXPECT_EQ(messages, QStringList{"Are you sure you want to exit?"});
  EXPECT_TRUE(w.isVisible());
  answer = MsgResult::Yes;
  w.Exit1Click();
  EXPECT_FALSE(w.isVisible());
}

TEST_F(MainWindow, NotesGoIntoTheDocumentAsCommaText)
{
  TfrmMockup03 w;
  w.memNotes->setPlainText("Convoy sails at dawn\nweather: \"fair\", wind 5");
  w.PutNotesScen();
  XmlNode note = w.xmlUnits.Root().ChildByName("notes").ChildByName("note");
  EXPECT_EQ(note.Text(), "\"Convoy sails at dawn\",\"weather: \"\"fair\"\", wind 5\"");
  w.memNotes->clear();
  w.GetNotesScen();
  EXPECT_EQ(w.memNotes->toPlainText(), "Convoy sails at dawn\nweather: \"fair\", wind 5");

  // Without a note whose timestamp is "0.0" both do nothing.
  note.SetAttribute("timestamp", "1.0");
  w.memNotes->setPlainText("other");
  w.PutNotesScen();
  w.GetNotesScen();
  EXPECT_EQ(w.memNotes->toPlainText(), "other");
  EXPECT_EQ(note.Text(), "\"Convoy sails at dawn\",\"weather: \"\"fair\"\", wind 5\"");
}

TEST_F(MainWindow, StampsUseTheirPatterns)
{
  // Separators follow the locale; digits are zero-padded to their widths, and a year of more
  // than four digits is written whole.
  const struct
  {
    DateTimeFields when;
    const char* debug;
    const char* event;
  } cases[] = {
      {{2013, 12, 26, 20, 47, 5, 123}, R"(^20131226 20.47.05\.123 $)", R"(^2013.12.26 20.47.05$)"},
      {{1999, 1, 2, 3, 4, 5, 6}, R"(^19990102 03.04.05\.006 $)", R"(^1999.01.02 03.04.05$)"},
      {{2000, 12, 31, 23, 59, 59, 999}, R"(^20001231 23.59.59\.999 $)", R"(^2000.12.31 23.59.59$)"},
      {{1899, 12, 30, 0, 0, 0, 0}, R"(^18991230 00.00.00\.000 $)", R"(^1899.12.30 00.00.00$)"},
      {{812, 7, 9, 10, 11, 12, 13}, R"(^08120709 10.11.12\.013 $)", R"(^0812.07.09 10.11.12$)"},
      {{12024, 3, 4, 5, 6, 7, 8}, R"(^120240304 05.06.07\.008 $)", R"(^12024.03.04 05.06.07$)"},
  };
  for (const auto& c : cases) {
    const double when = EncodeDateTime(c.when);
    EXPECT_TRUE(QRegularExpression(c.debug).match(DebugStamp(when)).hasMatch())
        << DebugStamp(when).toStdString();
    EXPECT_TRUE(QRegularExpression(c.event).match(EventStamp(when)).hasMatch())
        << EventStamp(when).toStdString();
  }
}

TEST_F(MainWindow, NumbersTypedWithAPointConvertUnderADecimalCommaLocale)
{
  vtrtest::CommaDecimalLocale locale;
  ASSERT_TRUE(locale.Active()) << locale.Why();
  TfrmMockup03 w;
  w.frmUnit1->UnitAdd("uAir", "Hawk", "51.123456789", "-0.5");
  EXPECT_EQ(w.frmUnit1->GetUnit(0, "Lat", 0), "51.1235");
  EXPECT_EQ(w.frmUnit1->GetUnit(0, "Lon", 0), "-.5");
}

TEST_F(MainWindow, TheMapStatusBarsPanelsNeverOverlap)
{
  TfrmMockup03 w;
  w.show();
  TTSSFrame1& v = *w.stl.at(0).second;
  QApplication::processEvents();
  v.pnlLoc->setText(QString(" Mouse @ ") + QString(80, u'8'));
  v.pnlDist->setText(QString(60, u'9') + " NM @ 359.999 deg");
  const auto checkSideBySide = [&] {
    const QRect loc = v.pnlLoc->geometry(), dist = v.pnlDist->geometry();
    EXPECT_EQ(dist.left(), loc.right() + 1) << v.stbMap->width();
    EXPECT_EQ(dist.width(), 150);
  };
  // At the window's default size the bar is narrower than both panels: pnlDist begins where
  // pnlLoc ends and is cut at the bar's edge.
  ASSERT_LT(v.stbMap->width(), v.pnlLoc->width() + v.pnlDist->width());
  checkSideBySide();
  // At 330 pixels or less the widths stay as they were.
  const int before = v.pnlLoc->width();
  v.stbMap->resize(300, v.stbMap->height());
  EXPECT_EQ(v.pnlLoc->width(), before);
  checkSideBySide();
  // Wider than 330 pixels: pnlLoc takes all but 250.
  w.resize(1200, 700);
  QApplication::processEvents();
  ASSERT_GT(v.stbMap->width(), 330);
  EXPECT_EQ(v.pnlLoc->width(), v.stbMap->width() - 250);
  checkSideBySide();
}

TEST_F(MainWindow, EveryMapTabCanBeReachedWithTenOrMore)
{
  TfrmMockup03 w;
  w.show();
  for (int i = 0; i < 11; ++i)
    w.CreateMapView();
  QApplication::processEvents();
  QTabBar* bar = w.pct1->tabBar();
  ASSERT_EQ(bar->count(), 12);
  QToolButton* forward = nullptr;
  for (QToolButton* b : bar->findChildren<QToolButton*>())
    if (b->arrowType() == Qt::RightArrow) forward = b;
  ASSERT_NE(forward, nullptr);
  for (int i = 0; i < bar->count(); ++i) {
    // Scroll until the tab shows whole, as a user would, then click it.
    for (int step = 0; step < 20 && !bar->rect().contains(bar->tabRect(i)); ++step) {
      QTest::mouseClick(forward, Qt::LeftButton);
      QApplication::processEvents();
    }
    ASSERT_TRUE(bar->rect().contains(bar->tabRect(i))) << i;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
    EXPECT_EQ(w.pct1->currentIndex(), i);
  }
}

// Start-up compacts the database under a progress dialog with Cancel. Cancelled, the file is
// used as it is: not compacted, not set aside, no error box, a line in the debug log.
TEST_F(MainWindow, TheStartUpCompactionCanBeCancelledAndTheFileIsUsedAsItIs)
{
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "left to finish");
    // A file with much to reclaim: a layer of 2000 points, deleted.
    QFile::remove(Path("temp.sdb"));
    {
      TGSpatialDatabase db;
      db.SetDataSourceName("temp.sdb");
      db.Open();
      const TGUID junk = db.CreateLayer("Junk");
      TGSDBObjectSource source;
      source.SetSDB(&db);
      source.SetUniqueID(junk);
      for (int i = 0; i < 2000; ++i) {
        auto point = std::make_shared<TGMapPoint>();
        point->SetCentroid(PointLL(i * 1000, i * 500));
        point->SetObjectDataCSL("Junk " + std::to_string(i));
        source.Add(point);
      }
      db.DeleteLayer(junk);
    }
    const qint64 size = QFileInfo(Path("temp.sdb")).size();
    progress.clear();
    onProgress = [cancel](QProgressDialog& d) {
      EXPECT_NE(d.findChild<QPushButton*>(), nullptr) << "Cancel is offered";
      if (cancel) d.cancel();
    };
    {
      TfrmMockup03 w;
      EXPECT_EQ(progress, QStringList{"Compacting temp.sdb..."});
      EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
      EXPECT_EQ(w.DebugLog()->Lines().join("\n").contains("Compacting temp.sdb cancelled"), cancel);
      EXPECT_TRUE(w.SpatialDatabase().Active());
      EXPECT_TRUE(w.stl.at(0).second->UnitsLayer());
      w.SpatialDatabase().CheckIntegrity();
    }
    EXPECT_FALSE(QFile::exists(Path("temp.sdb.bad")));
    EXPECT_FALSE(QFile::exists(Path("temp.sdb.tmp")));
    const qint64 after = QFileInfo(Path("temp.sdb")).size();
    EXPECT_EQ(after < size, !cancel) << "before " << size << ", after " << after;
  }
}

// Cancelling the world outline's import builds the view without the outline, as a damaged file
// does, but with no error box; the next view imports it again.
TEST_F(MainWindow, CancellingTheWorldOutlineImportBuildsTheViewWithoutIt)
{
  ASSERT_TRUE(QDir(dir.path()).mkpath("GIS"));
  ASSERT_TRUE(QFile::copy(VTR_PROGRAM_DIR "/GIS/WorldOutline.lyr", Path("GIS/WorldOutline.lyr")));
  bool cancel = true;
  onProgress = [&cancel](QProgressDialog& d) {
    if (cancel && d.labelText() == "Importing WorldOutline.lyr...") d.cancel();
  };
  TfrmMockup03 w;
  EXPECT_EQ(progress, (QStringList{"Compacting temp.sdb...", "Importing WorldOutline.lyr..."}));
  TTSSFrame1& v = *w.stl.at(0).second;
  EXPECT_FALSE(v.Globe->Layers().LayerByName("WorldOutline"));
  EXPECT_FALSE(w.SpatialDatabase().Layers().LayerByName("WorldOutline"));
  EXPECT_TRUE(v.UnitsLayer() && v.ArrowsLayer());
  EXPECT_EQ(v.UnitsLayer()->Presenters().Count(), 6);
  EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
  EXPECT_TRUE(w.DebugLog()->Lines().join("\n").contains(
      "TTSSFrame1.FormCreate GIS/WorldOutline.lyr: import cancelled"));
  w.SpatialDatabase().CheckIntegrity();

  cancel = false;
  TTSSFrame1& second = w.CreateMapView();
  TGLayer* outline = second.Globe->Layers().LayerByName("WorldOutline");
  ASSERT_NE(outline, nullptr);
  EXPECT_GT(outline->ObjectSource().ObjectCount(), 100);
  EXPECT_TRUE(v.Globe->Layers().LayerByName("WorldOutline")) << "every view shows it";
}

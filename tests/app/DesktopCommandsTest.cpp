// What the program adds around its specified commands for a desktop user: keys on the buttons
// and over the map, the recent scenarios, and Help when nothing can show the manual.
#include "AppFixture.h"
#include "TestSupport.h"

#include "app/MainWindow.h"
#include "globe/GGlobe.h"
#include "globe/GProjector.h"
#include "globe/GRenderer.h"
#include "mapview/MapView.h"
#include "program/ProgramFolder.h"
#include "scenario/UnitStore.h"

#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace vtr;

namespace {

const QString kNewQuestion =
    "Starting a new scenario will discard any changes to the existing file since the last save, "
    "Continue?";
const QString kOpenQuestion = "Opening a different scenario will discard any changes to the "
                              "existing file since the last save, Continue?";

class DesktopCommands : public vtrtest::AppFixture
{
protected:
  void SetUp() override
  {
    AppFixture::SetUp();
    previousChoice =
        SetChoiceHandler([this](const QString&, const QString&, const QStringList& items, int) {
          choices << items;
          return chooseIndex;
        });
    previousFiles = SetFileDialogHandler([this](const FileDialogRequest& r) {
      dialogs << r.title;
      return answers.isEmpty() ? QString() : answers.takeFirst();
    });
    w = std::make_unique<TfrmMockup03>();
    w->OnTerminate = [] {};
    w->OpenDocument = [this](const QString& file) {
      shownDocuments << file;
      return viewerAnswers;
    };
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  }
  void TearDown() override
  {
    w.reset();
    SetFileDialogHandler(previousFiles);
    SetChoiceHandler(previousChoice);
    AppFixture::TearDown();
  }
  TTSSFrame1& View() { return *w->stl.at(0).second; }
  QStringList RecentEntries()
  {
    w->FillRecentMenu();
    QStringList texts;
    for (QAction* a : w->pmnRecent->actions())
      texts << (a->isEnabled() ? a->toolTip() : a->text());
    return texts;
  }
  void ChooseRecent(int index)
  {
    w->FillRecentMenu();
    w->pmnRecent->actions().at(index)->trigger();
  }
  QByteArray Settings() const { return vtrtest::ReadFile(Path("Vantrel.ini")); }

  std::unique_ptr<TfrmMockup03> w;
  QStringList answers, dialogs, shownDocuments;
  bool viewerAnswers = true;
  FileDialogHandler previousFiles;
  ChoiceHandler previousChoice;
  QStringList choices;
  int chooseIndex = 0;
};

// Each key does what a click on its button does: here, the first thing the command asks.
TEST_F(DesktopCommands, KeysWorkTheirButtons)
{
  vtrtest::WriteFile(ProgramFolder() + "Vantrel.pdf", "%PDF-1.4");
  const uint32_t id = vtrtest::PlaceUnit(*w, "Alpha", 10, 20);
  w->frmUnit1->UnitSpeed(id, "20");
  w->frmUnit1->UnitHdg(id, "90");
  answer = MsgResult::No;
  struct Case
  {
    const char* name;
    QKeySequence key;
    QStringList messages, dialogs, documents;
  };
  const Case cases[] = {
      {"new", QKeySequence("Ctrl+N"), {kNewQuestion}, {}, {}},
      {"open", QKeySequence("Ctrl+O"), {kOpenQuestion}, {}, {}},
      {"save, never saved", QKeySequence("Ctrl+S"), {}, {"Save Scenario"}, {}},
      {"save as", QKeySequence("Ctrl+Shift+S"), {}, {"Save Scenario"}, {}},
      {"help", QKeySequence("F1"), {}, {}, {ProgramFolder() + "Vantrel.pdf"}},
      {"exit", QKeySequence("Ctrl+Q"), {"Are you sure you want to exit?"}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    dialogs.clear();
    shownDocuments.clear();
    QTest::keySequence(w.get(), c.key);
    // A button's key clicks it after a short press, later on a busy machine.
    const qsizetype expected = c.messages.size() + c.dialogs.size() + c.documents.size();
    (void)QTest::qWaitFor(
        [&] { return messages.size() + dialogs.size() + shownDocuments.size() >= expected; }, 5000);
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(dialogs, c.dialogs);
    EXPECT_EQ(shownDocuments, c.documents);
    EXPECT_TRUE(w->isVisible());
  }
  const auto logLines = [&] {
    return w->memELog->toPlainText().split('\n', Qt::SkipEmptyParts).size();
  };
  const qsizetype lines = logLines();
  QTest::keySequence(w.get(), QKeySequence("Ctrl+M"));
  (void)QTest::qWaitFor([&] { return logLines() > lines; }, 5000);
  EXPECT_EQ(logLines(), lines + 1);
  EXPECT_TRUE(w->memELog->toPlainText().contains("Alpha"));
}

TEST_F(DesktopCommands, MapKeysActWhileTheGlobeHasTheFocus)
{
  TTSSFrame1& v = View();
  TGGlobe& globe = *v.Globe;
  TGProjector& projector = globe.Projector();
  globe.setFocus();
  ASSERT_TRUE(globe.hasFocus());

  const long double scale = projector.ScaleFactor();
  QTest::keyClick(&globe, Qt::Key_Plus);
  EXPECT_NEAR(static_cast<double>(projector.ScaleFactor() / scale), 1.2, 1e-9);
  QTest::keyClick(&globe, Qt::Key_Minus);
  EXPECT_NEAR(static_cast<double>(projector.ScaleFactor() / scale), 1.0, 1e-9);

  // The arrows turn the view towards their side, by less than half of what is shown.
  struct Turn
  {
    Qt::Key key;
    int lon, lat; // the sign of the change of the view's centre
  };
  const Turn turns[] = {
      {Qt::Key_Left, -1, 0}, {Qt::Key_Right, 1, 0}, {Qt::Key_Up, 0, 1}, {Qt::Key_Down, 0, -1}};
  for (const Turn& t : turns) {
    SCOPED_TRACE(t.key);
    const double lon = static_cast<double>(projector.CenterLongitude());
    const double lat = static_cast<double>(projector.CenterLatitude());
    QTest::keyClick(&globe, t.key);
    const double dLon = static_cast<double>(projector.CenterLongitude()) - lon;
    const double dLat = static_cast<double>(projector.CenterLatitude()) - lat;
    EXPECT_EQ((dLon > 0.1) - (dLon < -0.1), t.lon) << dLon;
    EXPECT_EQ((dLat > 0.1) - (dLat < -0.1), t.lat) << dLat;
    EXPECT_LT(std::abs(dLon) + std::abs(dLat), 31);
  }

  // Escape unselects; Delete in an edit edits the text, over the globe it deletes the unit.
  vtrtest::PlaceUnit(*w, "Alpha", 10, 20);
  ASSERT_TRUE(v.SelectedUnit());
  globe.setFocus();
  QTest::keyClick(&globe, Qt::Key_Escape);
  EXPECT_FALSE(v.SelectedUnit());
  EXPECT_EQ(v.edtName->text(), "");

  vtrtest::PlaceUnit(*w, "Bravo", 12, 22);
  ASSERT_TRUE(v.SelectedUnit());
  v.edtName->setFocus();
  v.edtName->setCursorPosition(0);
  QTest::keyClick(v.edtName, Qt::Key_Delete);
  EXPECT_TRUE(v.SelectedUnit());
  EXPECT_EQ(v.edtName->text(), "ravo");
  globe.setFocus();
  QTest::keyClick(&globe, Qt::Key_Delete);
  EXPECT_FALSE(v.SelectedUnit());
  EXPECT_EQ(w->xmlUnits.Root().ChildByName("units").ChildCount(), 1u);
}

TEST_F(DesktopCommands, RecentScenariosAreKeptInTheirOwnSection)
{
  const QByteArray global = "[OPTGLOBAL]\r\nHdgArrowEn=1\r\nMSUnits=mniMSkm\r\n";
  vtrtest::WriteFile(Path("Vantrel.ini"), global);
  w = std::make_unique<TfrmMockup03>();
  EXPECT_EQ(RecentEntries(), QStringList{"(no recent scenarios)"});

  vtrtest::PlaceUnit(*w, "Alpha", 10, 20);
  const QString a = Path("Scenarios/A.vtrscz"), b = Path("Scenarios/B.vtrscz");
  answers = {a};
  w->SaveAs1Click();
  answers = {b};
  w->SaveAs1Click();
  EXPECT_EQ(RecentEntries(), (QStringList{b, a}));
  // Written beside the settings, which keep their bytes.
  EXPECT_TRUE(Settings().startsWith(global)) << Settings().toStdString();
  EXPECT_TRUE(Settings().contains("[RECENT]\r\nFile1=" + b.toUtf8() + "\r\nFile2=" + a.toUtf8()));

  // Choosing one opens it, as Open would, and puts it first.
  answer = MsgResult::Yes;
  ChooseRecent(1);
  EXPECT_EQ(w->strScenFName, a);
  EXPECT_EQ(RecentEntries(), (QStringList{a, b}));

  // A file gone since leaves the list with a message, and the open scenario stays.
  ASSERT_TRUE(QFile::remove(b));
  messages.clear();
  ChooseRecent(1);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].contains(b));
  EXPECT_EQ(w->strScenFName, a);
  EXPECT_EQ(RecentEntries(), QStringList{a});
  EXPECT_FALSE(Settings().contains("B.vtrscz"));

  // The next run finds the list.
  w = std::make_unique<TfrmMockup03>();
  EXPECT_EQ(RecentEntries(), QStringList{a});
}

TEST_F(DesktopCommands, HelpSaysWhereTheManualIsWhenItCannotBeShown)
{
  const QString manual = ProgramFolder() + "Vantrel.pdf";
  QTest::mouseClick(w->btnHelp, Qt::LeftButton);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0], "The manual \"" + manual + "\" is missing.");
  EXPECT_TRUE(shownDocuments.isEmpty());

  vtrtest::WriteFile(manual, "%PDF-1.4");
  viewerAnswers = false;
  messages.clear();
  QTest::mouseClick(w->btnHelp, Qt::LeftButton);
  EXPECT_EQ(shownDocuments, QStringList{manual});
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].startsWith("No program to show PDF files was found"));
  EXPECT_TRUE(messages[0].contains(manual));

  viewerAnswers = true;
  messages.clear();
  QTest::mouseClick(w->btnHelp, Qt::LeftButton);
  EXPECT_TRUE(messages.isEmpty());
}

// The pointer menu's last entry and Ctrl+E write the shown view: a PNG at a chosen multiple of
// its size, or a PDF page of its size in points; a file that cannot be written is an error and
// leaves nothing.
TEST_F(DesktopCommands, ExportMapWritesTheShownViewAsPngOrPdf)
{
  const QList<QAction*> entries = View().pmnGlbOpt->actions();
  ASSERT_FALSE(entries.isEmpty());
  EXPECT_EQ(entries.last()->text(), "Export Map...");
  EXPECT_EQ(entries.last()->shortcut(), QKeySequence("Ctrl+E"));
  EXPECT_EQ(entries.at(entries.size() - 2)->text(), "Delete Unit");

  // A second docked view; the shown one is exported.
  w->CreateMapView();
  w->pct1->setCurrentIndex(0);
  QApplication::processEvents();
  const TGRenderer& r = View().Globe->Renderer();
  const QSize shown(r.Width(), r.Height());
  ASSERT_GT(shown.width(), 0);

  answers = {Path("map.png")};
  chooseIndex = 1;
  QTest::keySequence(w.get(), QKeySequence("Ctrl+E"));
  EXPECT_EQ(dialogs, QStringList{"Export Map"});
  ASSERT_EQ(choices.size(), 4);
  EXPECT_EQ(choices[0],
            QStringLiteral("%1 x %2 pixels (as shown)").arg(shown.width()).arg(shown.height()));
  QImage png(Path("map.png"));
  ASSERT_FALSE(png.isNull());
  EXPECT_EQ(png.size(), shown * 2);
  // The scale bar comes along: red pixels in the lower right quarter.
  int red = 0;
  for (int y = png.height() / 2; y < png.height(); ++y)
    for (int x = png.width() / 2; x < png.width(); ++x)
      red += png.pixel(x, y) == qRgb(255, 0, 0);
  EXPECT_GT(red, 20);
  EXPECT_EQ(View().Globe->Renderer().Width(), shown.width()) << "the view keeps its size";

  answers = {Path("map.pdf")};
  choices.clear();
  View().mniExportMap->trigger();
  EXPECT_TRUE(choices.isEmpty()) << "a PDF page is the view's size";
  const QByteArray pdf = vtrtest::ReadFile(Path("map.pdf"));
  EXPECT_TRUE(pdf.startsWith("%PDF-"));
  const int at = static_cast<int>(pdf.indexOf("/MediaBox [0 0 "));
  ASSERT_GE(at, 0);
  const QList<QByteArray> box = pdf.mid(at + 15, 40).split(']').first().split(' ');
  ASSERT_EQ(box.size(), 2);
  const double dpi = View().Globe->ScreenPixelsPerInch();
  EXPECT_NEAR(box[0].toDouble(), shown.width() * 72.0 / dpi, 1);
  EXPECT_NEAR(box[1].toDouble(), shown.height() * 72.0 / dpi, 1);

  // Into a folder that does not exist: the error box, and no file.
  answers = {Path("missing/map.png")};
  chooseIndex = 0;
  messages.clear();
  QTest::keySequence(w.get(), QKeySequence("Ctrl+E"));
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].startsWith("Cannot write the map to \"" + Path("missing/map.png")))
      << messages[0].toStdString();
  EXPECT_FALSE(QFile::exists(Path("missing/map.png")));

  // Cancelled at the size: nothing is written.
  answers = {Path("later.png")};
  chooseIndex = -1;
  View().mniExportMap->trigger();
  EXPECT_FALSE(QFile::exists(Path("later.png")));
}

} // namespace

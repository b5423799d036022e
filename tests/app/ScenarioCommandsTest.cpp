// New, Open, Save and Save As on the real main window: the files they leave, the state they
// set, and that no failure of disk, archive or input costs a file or the open scenario.
#include "AppFixture.h"
#include "TestSupport.h"
#include "globecore/SDBTestSupport.h"

#include "app/MainWindow.h"
#include "archive/ZipArchive.h"
#include "base/Convert.h"
#include "globe/GGlobe.h"
#include "globe/GLayer.h"
#include "mapview/MapView.h"
#include "program/Version.h"
#include "scenario/UnitStore.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace vtr;

namespace {

class ScenarioCommands : public vtrtest::AppFixture
{
protected:
  void SetUp() override
  {
    AppFixture::SetUp();
    previousFiles = SetFileDialogHandler([this](const FileDialogRequest& r) {
      requests.push_back(r);
      return answers.isEmpty() ? QString() : answers.takeFirst();
    });
    w = std::make_unique<TfrmMockup03>();
    w->OnTerminate = [this] { ++terminated; };
  }
  void TearDown() override
  {
    w.reset();
    SetFileDialogHandler(previousFiles);
    AppFixture::TearDown();
  }

  TTSSFrame1& View() { return *w->stl.at(0).second; }
  QString Scenarios(const QString& name) const { return Path("Scenarios/" + name); }
  QStringList Folder() const
  {
    return QDir(Path("Scenarios")).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  }
  // A unit placed as the pointer menu places it, then given its particulars in the store.
  uint32_t Place(const QString& name, double lat, double lon, const char* hdg = "0",
                 const QString& notes = {})
  {
    const uint32_t id = vtrtest::PlaceUnit(*w, name, lat, lon);
    w->frmUnit1->UnitHdg(id, hdg);
    w->frmUnit1->UnitNotes(id, notes);
    return id;
  }
  int MapUnits()
  {
    int n = 0;
    View().UnitsLayer()->ObjectSource().ForEach(DDToMER(-180, -90, 360, 180), [&n](TGPrimaryKey) {
      ++n;
      return true;
    });
    return n;
  }
  std::string Stored(uint32_t id, const char* item) const
  {
    return w->frmUnit1->GetUnit(id, item).toStdString();
  }
  QString Title(const QString& file = {}) const
  {
    return "Vantrel v." + GetVersion() + (file.isEmpty() ? "" : " " + file);
  }
  QStringList EventLines() const
  {
    return QString::fromLocal8Bit(vtrtest::ReadFile(Path("LogEvent.txt")))
        .split("\r\n", Qt::SkipEmptyParts);
  }

  std::unique_ptr<TfrmMockup03> w;
  QStringList answers;                     // what the file dialogs answer, in turn
  std::vector<FileDialogRequest> requests; // what they were asked
  FileDialogHandler previousFiles;
  int terminated = 0;
};

TEST_F(ScenarioCommands, StartUpAndNewStartAnEmptyScenario)
{
  EXPECT_EQ(w->windowTitle(), Title());
  ASSERT_EQ(EventLines().size(), 1);
  EXPECT_TRUE(EventLines()[0].startsWith(" New scenario "));
  EXPECT_TRUE(View().tmrUnitsChg->isActive());

  Place("Alpha", 10, 20);
  answer = MsgResult::No;
  QTest::mouseClick(w->btnNew, Qt::LeftButton);
  EXPECT_EQ(messages.last(), "Starting a new scenario will discard any changes to the existing "
                             "file since the last save, Continue?");
  EXPECT_EQ(w->intUnits, 1u);
  EXPECT_EQ(MapUnits(), 1);

  answer = MsgResult::Yes;
  const int32_t serial = w->intUnitsSer;
  QTest::mouseClick(w->btnNew, Qt::LeftButton);
  EXPECT_EQ(w->intUnits, 0u);
  EXPECT_EQ(MapUnits(), 0);
  EXPECT_EQ(w->xmlUnits.Root().ChildByName("units").ChildCount(), 0u);
  EXPECT_EQ(w->intUnitsSer, 1); // reset, then raised once at the end
  (void)serial;
  EXPECT_EQ(w->windowTitle(), Title());
  EXPECT_EQ(EventLines().size(), 2);
  EXPECT_TRUE(View().tmrUnitsChg->isActive());
}

TEST_F(ScenarioCommands, ScenariosRoundTripThroughTheArchiveAndLeaveOnlyIt)
{
  const uint32_t a = Place("Ålesund", 62.47, 6.15, "270", "a \"quoted\" note,\n second");
  const uint32_t z = Place("Zürich", 47.37, 8.54, "45");
  const uint32_t c = Place("Alpha", -33.9, 151.2, "7");
  w->memNotes->setPlainText("Exercise notes\nline two");

  // A new scenario asks for a name.
  answers << Scenarios("Alpha");
  QTest::mouseClick(w->btnSave, Qt::LeftButton);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].save);
  EXPECT_EQ(requests[0].title, "Save Scenario");
  EXPECT_EQ(requests[0].fileName, "");
  EXPECT_EQ(requests[0].folder, Path("Scenarios/"));
  EXPECT_EQ(requests[0].filters, QStringList{"Scenario Files Zipped (*.vtrscz)"});
  EXPECT_EQ(requests[0].defaultSuffix, "vtrscz");
  EXPECT_EQ(messages.last(), "Saved: " + Scenarios("Alpha.vtrscz"));
  EXPECT_EQ(w->strScenFName, Scenarios("Alpha.vtrscz"));
  EXPECT_EQ(w->windowTitle(), Title("Alpha.vtrscz"));
  EXPECT_EQ(Folder(), QStringList{"Alpha.vtrscz"});

  answer = MsgResult::Yes;
  QTest::mouseClick(w->btnNew, Qt::LeftButton);
  ASSERT_EQ(MapUnits(), 0);

  const qsizetype shown = messages.size();
  answers << Scenarios("Alpha.vtrscz");
  QTest::mouseClick(w->btnOpen1, Qt::LeftButton);
  EXPECT_EQ(messages.size(), shown); // no unit yet: nothing asked
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[1].save);
  EXPECT_EQ(requests[1].title, "Open Scenario");
  EXPECT_EQ(requests[1].filters, (QStringList{"Scenario Files (*.vtrsc?)", "All Files (*.*)"}));
  EXPECT_EQ(requests[1].defaultSuffix, "vtrsc");
  EXPECT_EQ(w->windowTitle(), Title("Alpha.vtrscz"));
  EXPECT_EQ(Folder(), QStringList{"Alpha.vtrscz"}); // nothing written beside the archive
  EXPECT_EQ(w->intUnits, 3u);
  EXPECT_EQ(MapUnits(), 3);
  EXPECT_EQ(Stored(a, "Name"), "Ålesund");
  EXPECT_EQ(Stored(z, "Name"), "Zürich");
  EXPECT_EQ(Stored(a, "Hdg"), "270");
  EXPECT_EQ(Stored(a, "Notes"), "a \"quoted\" note,\n second");
  EXPECT_EQ(Stored(c, "Lat"), "-33.9");
  const auto point = View().UnitsLayer()->ObjectByUserID(std::to_string(z));
  ASSERT_TRUE(point);
  EXPECT_EQ(point->GetAttribute(0), "Zürich");
  EXPECT_EQ(point->Centroid(), PointLL(DDToGU(8.54), DDToGU(47.37)));
  EXPECT_EQ(View().ArrowsLayer()->ObjectByUserID(std::to_string(z))->PresenterID(), 46);
  EXPECT_EQ(w->memNotes->toPlainText(), "Exercise notes\nline two");
  EXPECT_TRUE(EventLines().last().startsWith("Alpha.vtrscz Loaded "));
  EXPECT_TRUE(View().tmrUnitsChg->isActive());
}

// Where the name opened and the archive saved are one file (a file system that ignores letter
// case; here a link stands for it), saving never deletes what it just wrote.
TEST_F(ScenarioCommands, SavingOverTheOpenedFileUnderAnotherSpellingKeepsIt)
{
  Place("One", 1, 2);
  answers << Scenarios("Gamma.vtrscz");
  QTest::mouseClick(w->btnSaveAs, Qt::LeftButton);
  ASSERT_TRUE(QFile::link(Scenarios("Gamma.vtrscz"), Scenarios("Gamma.VTRSCZ")));
  answers << Scenarios("Gamma.VTRSCZ");
  QTest::mouseClick(w->btnOpen1, Qt::LeftButton);
  ASSERT_EQ(w->strScenFName, Scenarios("Gamma.VTRSCZ"));
  QTest::mouseClick(w->btnSave, Qt::LeftButton);
  EXPECT_EQ(messages.last(), "Saved: " + Scenarios("Gamma.vtrscz"));
  EXPECT_EQ(Folder(), (QStringList{"Gamma.VTRSCZ", "Gamma.vtrscz"}));
}

TEST_F(ScenarioCommands, APlainDocumentIsReadInPlaceAndSavingReplacesItByTheArchive)
{
  Place("One", 1, 2);
  answers << Scenarios("Alpha.vtrsc");
  QTest::mouseClick(w->btnSaveAs, Qt::LeftButton); // typed with the plain extension
  EXPECT_EQ(Folder(), QStringList{"Alpha.vtrscz"});
  EXPECT_EQ(w->strScenFName, Scenarios("Alpha.vtrscz"));
  // The same document, plain.
  ZipArchive zip;
  zip.SetArchiveName(Scenarios("Alpha.vtrscz").toStdString());
  vtrtest::WriteFile(Scenarios("Beta.vtrsc"),
                     QByteArray::fromStdString(zip.ReadMember("Alpha.vtrsc")));

  answers << Scenarios("Beta.vtrsc");
  QTest::mouseClick(w->btnOpen1, Qt::LeftButton);
  EXPECT_EQ(w->strScenFName, Scenarios("Beta.vtrsc"));
  EXPECT_TRUE(QFile::exists(Scenarios("Beta.vtrsc"))); // kept until a Save
  QTest::mouseClick(w->btnSave, Qt::LeftButton);
  EXPECT_EQ(Folder(), (QStringList{"Alpha.vtrscz", "Beta.vtrscz"}));
  EXPECT_EQ(messages.last(), "Saved: " + Scenarios("Beta.vtrscz"));

  // Bravo.txt in Save As: Bravo.vtrscz alone, no Bravo.txt.
  answers << Scenarios("Bravo.txt");
  QTest::mouseClick(w->btnSaveAs, Qt::LeftButton);
  EXPECT_EQ(Folder(), (QStringList{"Alpha.vtrscz", "Beta.vtrscz", "Bravo.vtrscz"}));
  EXPECT_EQ(w->strScenFName, Scenarios("Bravo.vtrscz"));
  // Save As offers the current name as an archive.
  answers << QString();
  QTest::mouseClick(w->btnSaveAs, Qt::LeftButton);
  EXPECT_EQ(requests.back().fileName, "Bravo.vtrscz");
}

TEST_F(ScenarioCommands, ArchiveExtensionsAreMatchedWithoutCaseToOpenAndWithCaseToSave)
{
  Place("One", 1, 2);
  answers << Scenarios("Alpha.vtrscz");
  QTest::mouseClick(w->btnSaveAs, Qt::LeftButton);
  ASSERT_TRUE(QFile::rename(Scenarios("Alpha.vtrscz"), Scenarios("Alpha.VTRSCZ")));
  answers << Scenarios("Alpha.VTRSCZ");
  QTest::mouseClick(w->btnOpen1, Qt::LeftButton);
  EXPECT_EQ(w->intUnits, 1u);
  EXPECT_EQ(w->windowTitle(), Title("Alpha.VTRSCZ"));
  QTest::mouseClick(w->btnSave, Qt::LeftButton);
  EXPECT_EQ(Folder(), QStringList{"Alpha.vtrscz"});
  EXPECT_EQ(w->strScenFName, Scenarios("Alpha.vtrscz"));
}

TEST_F(ScenarioCommands, TheCounterFollowsTheLargestIdAndDeletedUnitsStayDeleted)
{
  QDir().mkpath(Path("Scenarios"));
  vtrtest::WriteFile(Scenarios("Ids.txt"),
                     "VersionSave=5\r\nVersionProg=1.0.0.1\r\n"
                     "000000000003=ObjType=uAir,Name=C,Lat=1,Lon=1,Alt=0,Hdg=0,Speed=0\r\n"
                     "000000000007=ObjType=uAir,Name=G,Lat=2,Lon=2,Alt=0,Hdg=0,Speed=0\r\n"
                     "000000000005=ObjType=uAir,Name=E,Lat=3,Lon=3,Alt=0,Hdg=0,Speed=0\r\n");
  answers << Scenarios("Ids.txt");
  QTest::mouseClick(w->btnOpen1, Qt::LeftButton);
  EXPECT_EQ(w->intUnits, 8u);
  EXPECT_EQ(Place("Next", 4, 4), 8u);
  EXPECT_EQ(Stored(8, "Name"), "Next");

  // Delete the largest (8): saved and opened again, the counter is 1 + the largest left.
  View().Globe->ClearSelected();
  const auto next = View().UnitsLayer()->ObjectByUserID("8");
  next->SetSelected(true);
  View().mniUnitDelClick();
  QTest::mouseClick(w->btnSave, Qt::LeftButton); // the legacy file gives way to Ids.vtrscz
  EXPECT_EQ(Folder(), QStringList{"Ids.vtrscz"});
  answers << Scenarios("Ids.vtrscz");
  QTest::mouseClick(w->btnOpen1, Qt::LeftButton);
  EXPECT_EQ(w->intUnits, 8u);
  EXPECT_EQ(MapUnits(), 3);
  EXPECT_EQ(Stored(8, "Name"), "");
}

TEST_F(ScenarioCommands, ANameThatDoesNotExistStartsANewScenarioUnderIt)
{
  answers << Scenarios("Nowhere.vtrsc");
  QTest::mouseClick(w->btnOpen1, Qt::LeftButton);
  EXPECT_EQ(w->windowTitle(), Title());
  EXPECT_EQ(w->strScenFName, Scenarios("Nowhere.vtrsc"));
  EXPECT_TRUE(EventLines().last().startsWith("Nowhere.vtrsc New scenario "));
  const size_t asked = requests.size();
  answers << QString(); // cancelled
  QTest::mouseClick(w->btnSave, Qt::LeftButton);
  ASSERT_EQ(requests.size(), asked + 1);
  EXPECT_TRUE(requests.back().save);
  EXPECT_EQ(requests.back().fileName, "Nowhere.vtrscz");
  EXPECT_TRUE(Folder().isEmpty());
}

TEST_F(ScenarioCommands, AFileThatCannotBeReadLeavesTheOpenScenarioAsItWas)
{
  Place("Kept", 10, 20);
  w->memNotes->setPlainText("my notes");
  answers << Scenarios("Kept.vtrscz");
  QTest::mouseClick(w->btnSaveAs, Qt::LeftButton);
  const QString title = w->windowTitle();
  const int32_t serial = w->intUnitsSer;

  QDir().mkpath(Path("Scenarios"));
  vtrtest::WriteFile(Scenarios("Damaged.vtrscz"), "PK\x03\x04 this is no archive");
  vtrtest::WriteFile(Scenarios("Foreign.vtrscz"),
                     QByteArray::fromStdString(ZipArchive::BuildInMemory({{"x.doc", "hello"}})));
  vtrtest::WriteFile(
      Scenarios("BadUnit.vtrsc"),
      "<?xml version=\"1.0\"?><QV27Scenario versionsave=\"7\"><units><unit "
      "id=\"1\"><status><lon>1</lon><lat>north</lat><alt>0</alt><hdg>0</hdg></status></unit>"
      "</units></QV27Scenario>");
  for (const char* name : {"Damaged.vtrscz", "Foreign.vtrscz", "BadUnit.vtrsc"}) {
    const qsizetype shown = messages.size();
    answers << Scenarios(name);
    QTest::mouseClick(w->btnOpen1, Qt::LeftButton);
    ASSERT_EQ(messages.size(), shown + 2) << name; // the prompt, then the error
    EXPECT_EQ(w->windowTitle(), title) << name;
    EXPECT_EQ(w->strScenFName, Scenarios("Kept.vtrscz")) << name;
    EXPECT_EQ(w->intUnits, 1u) << name;
    EXPECT_EQ(MapUnits(), 1) << name;
    EXPECT_EQ(Stored(0, "Name"), "Kept") << name;
    EXPECT_EQ(w->memNotes->toPlainText(), "my notes") << name;
    EXPECT_EQ(w->intUnitsSer, serial) << name;
    EXPECT_TRUE(View().tmrUnitsChg->isActive()) << name;
  }
  EXPECT_EQ(messages.last(), "'north' is not a valid floating point value");
}

TEST_F(ScenarioCommands, ALegacyFileOpenedAndSavedLeavesOneArchiveWithTheSameUnits)
{
  QDir().mkpath(Path("Scenarios"));
  vtrtest::WriteFile(Scenarios("Old.txt"),
                     "VersionSave=3\r\nVersionProg=1.0.0.1\r\n"
                     "2=ObjType=uLand,Name=Fort,Class=,Lat=40.5,Lon=-3.25,Alt=650,Hdg=90,"
                     "Speed=0,HdgArrow=1,\"Notes=walls,gate\",dASR=1,eESM=2\r\n"
                     "Notes=\"Old notes\"\r\n");
  answers << Scenarios("Old.txt");
  QTest::mouseClick(w->btnOpen1, Qt::LeftButton);
  // Step 3 to 4 numbers the unit by its line: 2.
  EXPECT_EQ(Stored(2, "Name"), "Fort");
  QTest::mouseClick(w->btnSave, Qt::LeftButton);
  EXPECT_EQ(Folder(), QStringList{"Old.vtrscz"});
  answer = MsgResult::Yes;
  answers << Scenarios("Old.vtrscz");
  QTest::mouseClick(w->btnOpen1, Qt::LeftButton);
  EXPECT_EQ(MapUnits(), 1);
  EXPECT_EQ(Stored(2, "Name"), "Fort");
  EXPECT_EQ(Stored(2, "Lat"), "40.5");
  EXPECT_EQ(Stored(2, "Alt"), "650");
  EXPECT_EQ(Stored(2, "Notes"), "walls,gate");
  EXPECT_EQ(Stored(2, "dASR"), "1");
  EXPECT_EQ(Stored(2, "eESM"), "2");
  EXPECT_EQ(w->memNotes->toPlainText(), "Old notes");
}

TEST_F(ScenarioCommands, AFailedSaveKeepsThePreviousFileAndSaysWhy)
{
  Place("Unit", 5, 5);
  vtrtest::SDBFaultFileSystem fs;
  w->ScenarioFileSystem = &fs;
  // The file last saved, as the disk holds it.
  const std::string target = Scenarios("Alpha.vtrscz").toStdString();
  const vtrtest::Bytes old{'o', 'l', 'd'};
  fs.SetContents(target, old);
  w->strScenFName = Scenarios("Alpha.vtrscz");

  // A full disk.
  fs.SetWriteError("No space left on device");
  fs.FailWritesFrom(1);
  QTest::mouseClick(w->btnSave, Qt::LeftButton);
  EXPECT_EQ(messages.last(),
            "Cannot create file \"" + Scenarios("Alpha.vtrscz") + "\". No space left on device.");
  EXPECT_EQ(fs.Contents(target), old);
  EXPECT_EQ(fs.Names(), std::vector<std::string>{target}); // no temporary file left
  fs.FailWritesFrom(0);

  // A folder that cannot be written.
  fs.FailCreates("Permission denied");
  QTest::mouseClick(w->btnSave, Qt::LeftButton);
  EXPECT_EQ(messages.last(),
            "Cannot create file \"" + Scenarios("Alpha.vtrscz") + "\". Permission denied.");
  EXPECT_EQ(fs.Contents(target), old);
  EXPECT_EQ(fs.Names(), std::vector<std::string>{target});
  for (const QString& m : messages)
    EXPECT_FALSE(m.startsWith("Saved: ")) << m.toStdString();

  // Once the disk takes it, the archive replaces the file in one step.
  fs.FailCreates("");
  QTest::mouseClick(w->btnSave, Qt::LeftButton);
  EXPECT_EQ(messages.last(), "Saved: " + Scenarios("Alpha.vtrscz"));
  EXPECT_NE(fs.Contents(target), old);
  EXPECT_EQ(fs.Names(), std::vector<std::string>{target});

  // A real folder that does not exist.
  w->ScenarioFileSystem = nullptr;
  answers << Path("no/such/folder/Beta.vtrscz");
  QTest::mouseClick(w->btnSaveAs, Qt::LeftButton);
  EXPECT_TRUE(messages.last().startsWith("Cannot create file \"" +
                                         Path("no/such/folder/Beta.vtrscz") + "\". "))
      << messages.last().toStdString();
  EXPECT_EQ(w->strScenFName, Scenarios("Alpha.vtrscz"));
}

TEST_F(ScenarioCommands, AFileNewerThanThisReleaseEndsTheProgramWithoutWriting)
{
  Place("Kept", 1, 1);
  QDir().mkpath(Path("Scenarios"));
  vtrtest::WriteFile(Scenarios("Future.vtrsc"), "VersionSave=8\r\n");
  answers << Scenarios("Future.vtrsc");
  QTest::mouseClick(w->btnOpen1, Qt::LeftButton);
  EXPECT_EQ(messages.last(), "Scenario Version is 8\r\n This program release can only read "
                             "through Version 7\r\nExiting Program...");
  EXPECT_EQ(terminated, 1);
  EXPECT_EQ(Folder(), QStringList{"Future.vtrsc"});
  EXPECT_EQ(vtrtest::ReadFile(Scenarios("Future.vtrsc")), "VersionSave=8\r\n");
}

// The load's debug lines reach the newest-first log together at its end, the same lines as
// written one by one; its first line is written at once, so that an unwritable log stops the
// load before anything changes.
TEST_F(ScenarioCommands, ALoadWritesItsDebugLinesWholeAndAnUnwritableLogStopsItFirst)
{
  Place("Kept", 10, 20);
  answers << Scenarios("Kept.vtrscz");
  QTest::mouseClick(w->btnSaveAs, Qt::LeftButton);
  answer = MsgResult::Yes;
  QTest::mouseClick(w->btnNew, Qt::LeftButton);
  ASSERT_EQ(w->intUnits, 0u);

  QFile::remove(Path("DebugLog.txt"));
  ASSERT_TRUE(QDir(dir.path()).mkdir("DebugLog.txt")); // a folder where the file should be
  EXPECT_THROW(w->LoadScen(Scenarios("Kept.vtrscz")), EFCreateError);
  EXPECT_EQ(w->intUnits, 0u);
  EXPECT_EQ(MapUnits(), 0);
  EXPECT_EQ(w->windowTitle(), Title());
  EXPECT_TRUE(View().tmrUnitsChg->isActive());

  ASSERT_TRUE(QDir(dir.path()).rmdir("DebugLog.txt"));
  w->LoadScen(Scenarios("Kept.vtrscz"));
  EXPECT_EQ(MapUnits(), 1);
  const QStringList lines =
      QString::fromLocal8Bit(vtrtest::ReadFile(Path("DebugLog.txt"))).split("\r\n");
  ASSERT_EQ(lines.size(), w->DebugLog()->Lines().size() + 1); // the last line's end
  EXPECT_EQ(lines.mid(0, lines.size() - 1), w->DebugLog()->Lines());
  EXPECT_TRUE(lines[0].endsWith("LoadScen end of procedure"));
  const QString begins = "LoadScen begins " + Scenarios("Kept.vtrscz");
  const auto at = [&lines](const QString& end) {
    for (qsizetype i = 0; i < lines.size(); ++i)
      if (lines[i].endsWith(end)) return i;
    return qsizetype{-1};
  };
  // Newest first: the second load's lines over the first attempt's, which was kept.
  EXPECT_GT(at("LoadScen before AddObject Kept"), 0);
  EXPECT_GT(at(begins), at("LoadScen before AddObject Kept"));
  EXPECT_EQ(lines.filter(begins).size(), 2);
}

TEST_F(ScenarioCommands, AFileNamedOnTheCommandLineOpens)
{
  Place("One", 1, 2);
  answers << Scenarios("Alpha.vtrscz");
  QTest::mouseClick(w->btnSaveAs, Qt::LeftButton);
  w.reset();
  w = std::make_unique<TfrmMockup03>();
  QDir::setCurrent(Path("Scenarios"));
  w->OpenFromCommandLine("Alpha.vtrscz"); // relative to where the program was started
  EXPECT_EQ(w->strScenFName, Scenarios("Alpha.vtrscz"));
  EXPECT_EQ(MapUnits(), 1);
  QDir::setCurrent(dir.path());

  w.reset();
  w = std::make_unique<TfrmMockup03>();
  EXPECT_THROW(w->OpenFromCommandLine(Path("missing.vtrscz")), std::exception);
  EXPECT_TRUE(w->strScenFName.isEmpty());
  EXPECT_EQ(w->windowTitle(), Title());
}

} // namespace

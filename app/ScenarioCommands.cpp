// The scenario commands New, Open, Save and Save As, and LoadScen which New and Open share.
// Loading reads and converts a file into a document of its own before anything of the open
// scenario changes, so a file that cannot be read costs nothing; saving builds the archive in
// memory and puts it over the old file in one step, so a failed save costs no file either.
#include "app/MainWindow.h"

#include "app/Application.h"
#include "app/Dialogs.h"
#include "base/Convert.h"
#include "globe/GSDBFile.h"
#include "globe/GSDBUpdateScope.h"
#include "globe/GSpatialDatabase.h"
#include "mapview/MapView.h"
#include "program/ProgramFolder.h"
#include "program/Version.h"
#include "scenario/ScenarioConvert.h"
#include "scenario/ScenarioDocument.h"
#include "scenario/ScenarioFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTimer>

#include <optional>

namespace vtr {

namespace {

QString ScenariosFolder()
{
  // Offered by both dialogs; made when missing.
  const QString folder = ProgramFolder() + "Scenarios/";
  QDir().mkpath(folder);
  return folder;
}

} // namespace

void TfrmMockup03::SetTitle(const QString& file)
{
  setWindowTitle(QStringLiteral("Vantrel v.") + GetVersion() + (file.isEmpty() ? "" : " " + file));
}

void TfrmMockup03::SetViewTimers(bool on)
{
  for (const auto& [index, view] : stl) {
    if (!view) continue;
    if (on)
      view->tmrUnitsChg->start();
    else
      view->tmrUnitsChg->stop();
  }
}

void TfrmMockup03::btnNewClick()
{
  if (intUnits != 0 &&
      MessageDlg(QStringLiteral("Starting a new scenario will discard any changes to the existing "
                                "file since the last save, Continue?"),
                 MsgIcon::Warning, MsgButtons::YesNo) != MsgResult::Yes)
    return;
  strScenFName.clear();
  LoadScen(strScenFName);
}

bool TfrmMockup03::ConfirmDiscard(const QString& question)
{
  return intUnits == 0 ||
         MessageDlg(question, MsgIcon::Warning, MsgButtons::YesNo) == MsgResult::Yes;
}

void TfrmMockup03::Open1Click()
{
  if (!ConfirmDiscard(QStringLiteral("Opening a different scenario will discard any changes to "
                                     "the existing file since the last save, Continue?")))
    return;
  FileDialogRequest open;
  open.title = QStringLiteral("Open Scenario");
  open.folder = ScenariosFolder();
  open.filters = {QStringLiteral("Scenario Files (*.vtrsc?)"), QStringLiteral("All Files (*.*)")};
  open.defaultSuffix = QStringLiteral("vtrsc");
  const QString chosen = FileDlg(open);
  if (chosen.isEmpty()) return;
  OpenScenarioFile(chosen);
}

void TfrmMockup03::OpenScenarioFile(const QString& file)
{
  const QString previous = strScenFName;
  strScenFName = file;
  try {
    LoadScen(strScenFName);
  } catch (...) {
    strScenFName = previous; // the open scenario stays, under its name
    throw;
  }
  if (QFileInfo::exists(file)) RememberScenario(file);
}

void TfrmMockup03::OpenRecent(const QString& file)
{
  if (!QFileInfo::exists(file)) {
    Recent.Remove(file);
    RememberScenario({});
    MessageDlg("The scenario \"" + file +
                   "\" no longer exists; it was removed from the list of "
                   "recent scenarios.",
               MsgIcon::Warning, MsgButtons::Ok);
    return;
  }
  if (!ConfirmDiscard(QStringLiteral("Opening a different scenario will discard any changes to "
                                     "the existing file since the last save, Continue?")))
    return;
  OpenScenarioFile(file);
}

void TfrmMockup03::RememberScenario(const QString& file)
{
  if (!file.isEmpty()) Recent.Add(file);
  try {
    Recent.Save(SettingsPath());
  } catch (const std::exception& e) {
    // The scenario itself is safe; only the list could not be kept.
    LogIt("RememberScenario: " + QString::fromUtf8(e.what()));
  }
}

void TfrmMockup03::FillRecentMenu()
{
  pmnRecent->clear();
  if (Recent.Files().isEmpty()) {
    pmnRecent->addAction(QStringLiteral("(no recent scenarios)"))->setEnabled(false);
    return;
  }
  int n = 0;
  for (const QString& file : Recent.Files()) {
    const QFileInfo info(file);
    QAction* a =
        pmnRecent->addAction(QStringLiteral("&%1 %2   (%3)")
                                 .arg(++n)
                                 .arg(info.fileName(), QDir::toNativeSeparators(info.path())));
    a->setToolTip(file);
    connect(a, &QAction::triggered, this,
            [this, file] { RunGuarded([this, file] { OpenRecent(file); }); });
  }
}

void TfrmMockup03::OpenFromCommandLine(const QString& file)
{
  const QString path = QFileInfo(file).absoluteFilePath();
  if (!QFileInfo(path).isFile())
    throw EScenarioFileError("Cannot open file \"" + file.toStdString() +
                             "\". No such file or directory.");
  strScenFName = path;
  try {
    LoadScen(strScenFName);
  } catch (...) {
    strScenFName.clear();
    throw;
  }
  RememberScenario(path);
}

void TfrmMockup03::LoadScen(const QString& strScenFile)
{
  // Written at once, so that a log that cannot be written stops the load before anything
  // changes; the load's other lines reach the newest-first log in one write at its end (the
  // same bytes) rather than each rewriting a log that may hold thousands of lines.
  LogIt("LoadScen begins " + strScenFile);
  TextLogHold hold(DebugLogFile());
  LoadScenHeld(strScenFile);
  hold.End();
}

void TfrmMockup03::LoadScenHeld(const QString& strScenFile)
{
  LogIt(QStringLiteral("LoadScen before Timer Disable"));
  SetViewTimers(false);
  LogIt(QStringLiteral("LoadScen after Timer Disable"));

  // A file is read and converted, and its units checked, before anything changes.
  std::optional<TScenarioLoad> load;
  if (!strScenFile.isEmpty() && QFileInfo::exists(strScenFile)) {
    try {
      LogIt(QStringLiteral("LoadScen before stlUnits.LoadFromFile"));
      LogIt(QStringLiteral("LoadScen before VersionSaveConvert"));
      load = PrepareScenarioLoad(strScenFile);
      LogIt("LoadScen after VersionSaveConvert " + QString::fromStdString(load->resultText));
    } catch (const EScenarioTooNew& e) {
      // Nothing of the open scenario is written; the program ends.
      ShowErrorBox(QString::fromUtf8(e.what()));
      Terminate();
      return;
    } catch (...) {
      LogIt(QStringLiteral("LoadScen failed; the open scenario stays"));
      SetViewTimers(true);
      throw;
    }
  }

  // From here the open scenario is replaced; the views refresh once, at the end, whatever
  // happens on the way.
  struct Done
  {
    TfrmMockup03& w;
    ~Done()
    {
      const auto log = [this](const char* text) {
        try {
          w.LogIt(QString::fromUtf8(text));
        } catch (const std::exception&) {
          // The debug log's error was shown where it first failed.
        }
      };
      log("LoadScen before Timer Enable");
      w.SetViewTimers(true);
      log("LoadScen after Timer Enable");
      ++w.intUnitsSer;
      log("LoadScen end of procedure");
    }
  } done{*this};

  LogIt(QStringLiteral("LoadScen before SDB Clear"));
  if (intUnits != 0) {
    for (const char* name : {"Units", "DirArrows"})
      if (const TGSDBLayer* layer = SpatialDatabase1->Layers().LayerByName(name))
        SpatialDatabase1->DeleteLayer(layer->LayerID());
  }
  LogIt(QStringLiteral("LoadScen after SDB Clear"));
  LogIt(QStringLiteral("LoadScen before FormCreate"));
  for (const auto& [index, view] : stl) {
    if (!view) continue;
    view->intUnitsSer = 0;
    view->FormCreate();
    view->memInfo->clear();
  }
  LogIt(QStringLiteral("LoadScen after FormCreate"));
  memELog->clear();
  memNotes->clear();
  LogIt(QStringLiteral("LoadScen before Counter resets"));
  intUnitsSer = 0;
  intUnits = 0;
  stlUnits.clear();
  xmlUnits.Clear();
  xmlUnits.SetReadable(true);
  LogIt(QStringLiteral("LoadScen after Counter resets"));

  try {
    ApplyLoadedScenario(strScenFile, load ? &*load : nullptr);
  } catch (...) {
    // Only the map's database can fail here, the file having been checked: what was taken
    // over is dropped for a new empty scenario rather than left half loaded.
    if (load) {
      xmlUnits.Clear();
      BuildEmptyScenario(xmlUnits, GetVersion().toStdString());
      intUnits = 0;
      strScenFName.clear();
      SetTitle();
    }
    throw;
  }
}

void TfrmMockup03::ApplyLoadedScenario(const QString& strScenFile, TScenarioLoad* load)
{
  if (!load) {
    SetTitle();
    // The document first: a log that cannot be written must not leave the store without units.
    BuildEmptyScenario(xmlUnits, GetVersion().toStdString());
    const QString entry = ScenarioFileName() + " New scenario " + EventStamp();
    LogNotes({entry});
    LogEvent(entry);
    LogIt(QStringLiteral("LoadScen New button pressed"));
    return;
  }

  SetTitle(QFileInfo(strScenFile).fileName());
  xmlUnits.Assign(*load->doc);
  xmlUnits.SetReadable(true);
  intUnits = load->unitCounter;
  // Loading uses the first view that remains; every other view shows the units through the
  // shared database.
  TTSSFrame1* view = nullptr;
  for (const auto& [index, v] : stl)
    if (!view && v) view = v;
  if (view) {
    // The units' points are written to the database once at the end rather than once each
    // (their debug lines are held by LoadScen).
    TGSDBUpdateScope update(view->UnitsLayer());
    for (const XmlNode& unit : xmlUnits.Root().ChildByName("units").Children()) {
      LogIt(QStringLiteral("LoadScen before StrToInt(xndTemp1.Nodes[intC1].AttributeByName['id']"));
      const auto id = static_cast<uint32_t>(StrToInt64(unit.AttributeText("id")));
      const QString name = frmUnit1->GetUnit(id, "Name");
      LogIt("LoadScen before AddObject " + name);
      view->AddObject(QStringLiteral("Units"), name, frmUnit1->GetUnit(id, "ObjType"), id, false);
    }
    update.End();
  }
  GetNotesScen();
  const QString entry = ScenarioFileName() + " Loaded " + EventStamp();
  LogNotes(QStringList{entry} + NotesLines());
  LogEvent(entry);
}

void TfrmMockup03::Save1Click()
{
  TGSDBFileSystem& fs = ScenarioFileSystem ? *ScenarioFileSystem : PlatformFileSystem();
  if (strScenFName.isEmpty() || !fs.Exists(QFile::encodeName(strScenFName).toStdString())) {
    LogIt(QStringLiteral("Save1Click Trigger SaveAs1Click"));
    SaveAs1Click();
    return;
  }
  PutNotesScen();
  xmlUnits.SetReadable(true);
  // An archive is saved in place; any other file (a plain document, an older scenario, an
  // archive whose extension differs in case) gives way to the archive of its name, and goes
  // only once the archive is in place.
  const bool archive = strScenFName.endsWith(QStringLiteral(".vtrscz"), Qt::CaseSensitive);
  const QString target = archive ? strScenFName : ChangeFileExt(strScenFName, ".vtrscz");
  const QString replaced = archive ? QString() : strScenFName;
  if (!SaveScenarioArchiveSafely(xmlUnits, target, replaced, fs))
    LogIt("Save1Click could not delete " + replaced);
  strScenFName = target;
  SetTitle(ScenarioFileName());
  RememberScenario(target);
  MessageDlg("Saved: " + strScenFName, MsgIcon::Information, MsgButtons::Ok);
}

void TfrmMockup03::SaveAs1Click()
{
  FileDialogRequest save;
  save.save = true;
  save.title = QStringLiteral("Save Scenario");
  save.folder = ScenariosFolder();
  save.fileName = strScenFName.isEmpty() ? QString() : ChangeFileExt(ScenarioFileName(), ".vtrscz");
  save.filters = {QStringLiteral("Scenario Files Zipped (*.vtrscz)")};
  save.defaultSuffix = QStringLiteral("vtrscz");
  const QString chosen = FileDlg(save);
  if (chosen.isEmpty()) return;
  PutNotesScen();
  xmlUnits.SetReadable(true);
  const QString target = chosen.endsWith(QStringLiteral(".vtrscz"), Qt::CaseSensitive)
                             ? chosen
                             : ChangeFileExt(chosen, ".vtrscz");
  TGSDBFileSystem& fs = ScenarioFileSystem ? *ScenarioFileSystem : PlatformFileSystem();
  SaveScenarioArchiveSafely(xmlUnits, target, QString(), fs);
  strScenFName = target;
  SetTitle(ScenarioFileName());
  RememberScenario(target);
  MessageDlg("Saved: " + strScenFName, MsgIcon::Information, MsgButtons::Ok);
}

} // namespace vtr

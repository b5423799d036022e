#pragma once
// The main window: scenario state, global settings, the three logs, the command buttons, the
// map tabs and the event log and notes memos.

#include "app/Logs.h"
#include "base/TextLists.h"
#include "mapview/MapViewHost.h"
#include "program/RecentFiles.h"
#include "program/Settings.h"
#include "scenario/UnitStore.h"
#include "xml/XmlDocument.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTabBar;
class QTabWidget;
class QToolButton;

namespace vtr {

class TfrmAutoUpd;
class TfrmOpt;
class TfrmOptScen;
class TGErrorForwarder;
class TGSDBFileSystem;
class TGSpatialDatabase;
class TTSSFrame1;
class TUpdateClient;
struct TScenarioLoad;

class TfrmMockup03 : public QWidget,
                     public GlobalSettings,
                     public IUnitStoreHost,
                     public IMapViewHost
{
  Q_OBJECT

public:
  explicit TfrmMockup03(QWidget* parent = nullptr);
  ~TfrmMockup03() override;

  // ---- Scenario state
  QString strScenFName;
  uint32_t intUnits = 0;
  int32_t intUnitsSer = 0;
  int32_t intGlobMSUnitsSer = 0;
  XmlDocument xmlUnits;
  TextLines stlUnits;
  bool blnAutoUpdRan = false;

  std::unique_ptr<TfrmUnit1> frmUnit1;
  std::unique_ptr<TfrmOpt> frmOpt;
  std::unique_ptr<TfrmAutoUpd> frmAutoUpd;
  std::unique_ptr<TfrmOptScen> frmOptScen;
  std::unique_ptr<TUpdateClient> UpdateClient1;
  // The map layers' backing store, "temp.sdb" in the current folder.
  std::unique_ptr<TGSpatialDatabase> SpatialDatabase1;
  // The map views in creation order, each with the decimal text of its index. A closed view's
  // entry stays, with a null view.
  std::vector<std::pair<QString, QPointer<TTSSFrame1>>> stl;

  // A map view on a new tab of pct1: "Main Map" for the first, "New Map 01" and so on after.
  TTSSFrame1& CreateMapView();

  // ---- Logs
  void LogIt(const QString& strLogItem) override;
  // Adds one entry to the event log and writes "LogEvent.txt".
  void LogEvent(const QString& entry);
  // Adds entries to the notes log and writes "LogNotes.txt".
  void LogNotes(const QStringList& entries);
  const TextLog* DebugLog() const { return stlDebugLog.get(); }
  // The debug log, made when first needed.
  TextLog& DebugLogFile();
  const TextLog& EventLog() const { return *stlLogEvent; }
  const TextLog& NotesLog() const { return *stlLogNotes; }
  // The file-name part of strScenFName (empty for a new scenario).
  QString ScenarioFileName() const;

  // ---- Notes
  void PutNotesScen();
  void GetNotesScen();
  QStringList NotesLines() const;
  void SetNotesLines(const QStringList& lines);

  // ---- Map tabs (MapTabs.cpp)
  // The tab menu, opened by a right-button release over the tab strip (pct1MouseUp).
  QMenu* pmnMapTabs = nullptr;
  QAction* mniCreateTab = nullptr;
  QAction* mniCloseTab = nullptr;
  QAction* mniUndockTab = nullptr;
  QAction* mniRenameTab = nullptr;
  // Pages whose tab is visible; the page index of the intIndex-th of them (-1: none).
  static uint16_t GetVisPageCount(QTabWidget* pctTabs);
  static int GetVisIndex(QTabWidget* pctTabs, int intIndex);
  void pct1MouseUp(Qt::MouseButton Button, QPoint screenPos);
  void mniCreateTabClick();
  void mniCloseTabClick();
  void mniUndockTabClick();
  void mniRenameTabClick();
  bool DockMapView(TTSSFrame1& view) override;
  // "Export Map..." of a view: a PNG at a chosen size or a PDF page (ExportMap.cpp).
  void ExportMapView(TTSSFrame1& view) override;
  // The page under the point where the tab menu opened, -1 for none.
  int TabUnderMenu() const;

  // ---- Scenario commands (ScenarioCommands.cpp)
  void btnNewClick();
  void Open1Click();
  void Save1Click();
  void SaveAs1Click();
  // Loads the named file in place of the open scenario, or starts a new scenario when no file
  // of that name exists (the empty name included). A file that cannot be read or converted
  // raises its error and leaves the open scenario, its map, title, counter and notes as they
  // were. A file newer than this release shows its message and ends the program.
  void LoadScen(const QString& strScenFile);
  // Opens a file named on the command line, after the start-up's New: as Open, but a file that
  // does not exist is an error too.
  void OpenFromCommandLine(const QString& file);
  // The recent scenarios menu: opens the chosen file as Open does; one that no longer exists
  // leaves the list with a message.
  void OpenRecent(const QString& file);
  // Refills the menu from the list (as it opens).
  void FillRecentMenu();
  RecentFiles Recent;
  // Where scenario files are saved; tests put a faulting one in.
  TGSDBFileSystem* ScenarioFileSystem = nullptr;
  // Called instead of quitting when the program must end: a file newer than this release, an
  // installer started (tests).
  std::function<void()> OnTerminate;

  // ---- Update check (UpdateCheck.cpp)
  // At the first activation of the run, when the setting allows: asks the update server, and
  // offers to download and install a newer release.
  void FormActivate();
  // Shows the progress dialog for downloads above 16384 bytes, hides it when one is complete.
  void UpdateClient1FileProgress(const QString& FileName, qint64 Pos, qint64 Size);
  // Whether the program may shut down to let the installer run.
  void UpdateClient1AppRestart(bool& Allow);

  // ---- Handlers
  // One movement step for every unit (nothing at all while the scenario has had no unit).
  void btnMoveAllClick();
  void memNotesExit();
  // Shows the manual; says where it is when the desktop has nothing to show it with.
  void btnHelpClick();
  // Shows a document, true when a viewer took it (tests replace the desktop).
  std::function<bool(const QString& file)> OpenDocument;
  // Makes the options dialog visible.
  void btnOptionsClick();
  void Exit1Click();

  // ---- Settings
  QString SettingsPath() const;

  // ---- IUnitStoreHost, IMapViewHost
  XmlDocument& ScenarioDocument() override { return xmlUnits; }
  uint32_t UnitCounter() const override { return intUnits; }
  void RaiseUnitCounter() override { ++intUnits; }
  QString StepLengthText() override;
  void AddEventLine(const QString& line) override;
  TMotionLayers MotionLayers() override;
  int8_t HdgArrowDefault() const override { return OptGlobHdgArrowEn; }
  const GlobalSettings& Settings() const override { return *this; }
  TfrmUnit1& UnitStore() override { return *frmUnit1; }
  TGSpatialDatabase& SpatialDatabase() override { return *SpatialDatabase1; }
  int32_t UnitsSerial() const override { return intUnitsSer; }
  int32_t RaiseUnitsSerial() override { return ++intUnitsSer; }
  int32_t GlobMSUnitsSerial() const override { return intGlobMSUnitsSer; }
  // The default error box.
  void ReportError(const std::exception& e) override;
  // A progress dialog (Progress.h) over the main window.
  TGProgressEvent ProgressEvents(const QString& label, bool cancellable) override;

  // ---- Controls
  QPushButton* btnNew = nullptr;
  QPushButton* btnOpen1 = nullptr;
  QPushButton* btnSave = nullptr;
  QPushButton* btnSaveAs = nullptr;
  QPushButton* btnHelp = nullptr;
  QPushButton* btnOptions = nullptr;
  QPushButton* btnExit = nullptr;
  QToolButton* btnRecent = nullptr;
  QMenu* pmnRecent = nullptr;
  QLabel* lblTimeInc = nullptr;
  QLineEdit* edtTimeInc = nullptr;
  QPushButton* btnMoveAll = nullptr;
  QWidget* pnlMain = nullptr;
  QSplitter* splLog = nullptr;
  QTabWidget* pct1 = nullptr;
  QTabBar* pct1TabBar_ = nullptr; // pct1's bar, watched for the tab menu
  QTabWidget* pct2 = nullptr;
  QPlainTextEdit* memELog = nullptr;
  QPlainTextEdit* memNotes = nullptr;

protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void FormCreate();
  void SetUpUpdateClient();
  // Ends the program (OnTerminate instead when set).
  void Terminate();
  void BuildTabMenu();
  QPoint tabMenuPoint_; // screen position where the tab menu opened
  void BuildLayout();
  // Opens "temp.sdb", setting a file that is no database aside, and drops the unit layers of
  // a previous run.
  void OpenSpatialDatabase();
  // Stops or starts every map view's refresh timer.
  void SetViewTimers(bool on);
  // LoadScen after its first debug line, with the debug log held.
  void LoadScenHeld(const QString& strScenFile);
  // Puts a prepared scenario in place of the open one (LoadScen's load branch), or, with none,
  // starts a new empty one.
  void ApplyLoadedScenario(const QString& strScenFile, TScenarioLoad* load);
  // Asks before the open scenario is replaced, once it has had units.
  bool ConfirmDiscard(const QString& question);
  // Loads file in place of the open scenario under its name; a failure keeps the old name.
  void OpenScenarioFile(const QString& file);
  // Puts file first in the recent list and writes the list (a failure is only logged).
  void RememberScenario(const QString& file);
  // The title "Vantrel v." + version, and " " + the file-name part when one is given.
  void SetTitle(const QString& file = {});

  QSet<QString> reportedErrors_;
  QString lastExportFolder_;
  // What the engine says about a failure (the file, the byte, the version found) goes to the
  // debug log; the error box shows the failure's own text.
  std::unique_ptr<TGErrorForwarder> engineErrors_;
  std::unique_ptr<TextLog> stlDebugLog;
  // While Move All Units runs, its lines reach the event memo in one edit at the end: laying
  // the memo out again for every unit's line is most of a step of thousands of units.
  bool eventMemoHeld_ = false;
  QStringList heldEventLines_; // oldest first
  void InsertEventMemoLines(const QStringList& oldestFirst);
  std::unique_ptr<TextLog> stlLogEvent;
  std::unique_ptr<TextLog> stlLogNotes;
};

} // namespace vtr

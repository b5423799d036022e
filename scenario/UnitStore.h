#pragma once
// The unit store: the one place that reads and writes unit records, the `unit` elements of the
// main window's scenario document. It holds no state: every call looks the unit up afresh.

#include "base/CheckState.h"
#include "base/DateTime.h"
#include "base/TextLists.h"
#include "xml/XmlDocument.h"

#include <QString>
#include <unordered_map>

#include <cstdint>
#include <functional>
#include <string>

namespace vtr {

class TGLayer;

// The layers a movement step edits: "Units" and "DirArrows" of one map view (all views share
// their objects).
struct TMotionLayers
{
  TGLayer* units = nullptr;
  TGLayer* arrows = nullptr;
};

// What the store needs from its owner (the main window, or vtrtool's stand-in).
class IUnitStoreHost
{
public:
  virtual ~IUnitStoreHost() = default;
  virtual XmlDocument& ScenarioDocument() = 0;
  // Identifier the next new unit receives (`intUnits`).
  virtual uint32_t UnitCounter() const = 0;
  // `OptGlobHdgArrowEn`: 1 gives new units a heading arrow.
  virtual int8_t HdgArrowDefault() const = 0;

  // ---- For MoveUnits; an owner without map views moves nothing.
  // The layers of the first map view that still exists; nulls when there is none.
  virtual TMotionLayers MotionLayers() { return {}; }
  // The step length box's text ("Time Inc: "), read afresh for every unit.
  virtual QString StepLengthText() { return {}; }
  // Adds a line to the event log: first in the memo, last in the list and "LogEvent.txt".
  virtual void AddEventLine(const QString& line) { (void)line; }
  // Raises the unit-change serial by 1 and returns it.
  virtual int32_t RaiseUnitsSerial() { return 0; }
  // A debug-log line.
  virtual void LogIt(const QString& strLogItem) { (void)strLogItem; }
};

// 4,294,967,295 stands for "no unit".
inline constexpr uint32_t kNoUnit = 0xFFFFFFFFu;

class TfrmUnit1
{
public:
  explicit TfrmUnit1(IUnitStoreHost& host) : host_(host) {}
  TfrmUnit1(const TfrmUnit1&) = delete;
  TfrmUnit1& operator=(const TfrmUnit1&) = delete;

  // Shows the scenario options dialog modally; set by the application.
  std::function<void()> OnShowScenarioOptions;

  void UnitAdd(const QString& strType, const QString& strName, const QString& strLat,
               const QString& strLon);
  void UnitName(uint32_t intUnitID, const QString& strName);
  void UnitNotes(uint32_t intUnitID, const QString& strNotes);
  void UnitLat(uint32_t intUnitID, const QString& strLat);
  void UnitLon(uint32_t intUnitID, const QString& strLon);
  void UnitAlt(uint32_t intUnitID, const QString& strAlt);
  void UnitHdg(uint32_t intUnitID, const QString& strHdg);
  void UnitSpeed(uint32_t intUnitID, const QString& strSpeed);
  void UnitSensor(uint32_t intUnitID, const QString& strSens, int chkState);
  void UnitHdgArrow(uint32_t intUnitID, int chkState);

  // dtWhen has no effect; callers pass 0.
  QString GetUnit(uint32_t intUnitID, const QString& strItem, double dtWhen = 0) const;
  TCheckBoxState GetUnitSens(uint32_t intUnitID, const QString& strItem) const;
  TCheckBoxState GetUnitHdgArrow(uint32_t intUnitID) const;
  // A unit's arrow state when the store holds none for it (as a new unit gets).
  TCheckBoxState NewUnitHdgArrow() const;
  static QString GetUnitSensXML(XmlNode xndSensors, const QString& strItem);

  // Converts the lines of a scenario file (any version, 0 to 7) into the version-7 document
  // and returns "in: v." + the version found + " out: v.7". stlScenIn is left holding
  // intermediate text; xmlScenIn is changed only on success. Raises EScenarioTooNew for a
  // newer file (the caller shows its message and ends the program), EConvertError or
  // EXmlError for damaged input (ScenarioConvert.h).
  QString VersionSaveConvert(TextLines& stlScenIn, XmlDocument& xmlScenIn);
  // Stores the scenario start time in the "start" timestamp, creating it when missing.
  void SetScenTime(TDateTime dtScen);

  // One dead-reckoning step for every unit, in document order, on the host's motion layers
  // (UnitMotion.cpp); a line in the event log for each unit that moved a distance above 0, the
  // unit-change serial raised at the end. A step too long for the map (EMoveError) is refused
  // before anything moves. A unit whose speed or heading is not a number stops the step with
  // the conversion error; the units before it stay moved and logged, and the serial is raised
  // for them. A unit without its point or arrow is skipped with a debug line.
  void MoveUnits();

  // The unit element with that identifier, or a null node.
  XmlNode FindUnit(uint32_t intUnitID) const;

private:
  // Sets the text of the status child named item (ignoring case), when unit and child exist.
  void SetStatusItem(uint32_t intUnitID, std::string_view item, const std::string& text);
  XmlNode UnitsElement() const;

  IUnitStoreHost& host_;
  // Unit elements by identifier, for the children of indexUnits_ up to indexLast_ in document
  // order, kept while no element may have ended (the document's structure count): lookups in a
  // scenario of thousands of units would otherwise walk them all for every item.
  mutable std::unordered_map<int64_t, pugi::xml_node> index_;
  mutable pugi::xml_node indexUnits_, indexLast_;
  mutable uint64_t indexGeneration_ = 0;
};

// The first child of parent named childName (compared with case) whose attribute attrName
// (name ignoring case, missing reads as empty) equals attrValue exactly; null when none.
XmlNode FindChildByAttribute(XmlNode parent, std::string_view childName, std::string_view attrName,
                             std::string_view attrValue);

// The ten sensor kinds in document order.
inline constexpr const char* kSensorTypes[10] = {"ASR", "SSR", "AS", "PS",  "TS",
                                                 "ESM", "Vis", "IR", "MAD", "Oth"};

} // namespace vtr

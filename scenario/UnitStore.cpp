#include "scenario/UnitStore.h"

#include "base/Convert.h"

#include <algorithm>

namespace vtr {

namespace {

std::string Utf8(const QString& s)
{
  return s.toUtf8().toStdString();
}
QString FromUtf8(const std::string& s)
{
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

XmlNode FindChildByAttribute(XmlNode parent, std::string_view childName, std::string_view attrName,
                             std::string_view attrValue)
{
  for (XmlNode c : parent.Children())
    if (c.Name() == childName && c.AttributeText(attrName) == attrValue) return c;
  return {};
}

XmlNode TfrmUnit1::UnitsElement() const
{
  return host_.ScenarioDocument().Root().ChildByName("units");
}

XmlNode TfrmUnit1::FindUnit(uint32_t intUnitID) const
{
  const pugi::xml_node units = UnitsElement().Raw();
  const uint64_t generation = XmlStructureGeneration();
  if (units != indexUnits_ || generation != indexGeneration_) {
    index_.clear();
    indexUnits_ = units;
    indexLast_ = {};
    indexGeneration_ = generation;
  }
  const int64_t wanted = static_cast<int64_t>(intUnitID);
  const auto idOf = [](pugi::xml_node u) { return StrToInt64(XmlNode(u).AttributeText("id")); };
  if (const auto found = index_.find(wanted); found != index_.end()) {
    if (idOf(found->second) == wanted) return XmlNode(found->second);
  }
  // The children not indexed yet (appended since), in order: the first of an identifier wins,
  // and a damaged identifier before the one wanted stops the lookup with its conversion error,
  // as a walk from the start would.
  const auto scan = [&](pugi::xml_node from) -> XmlNode {
    for (pugi::xml_node c = from; c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      const int64_t id = idOf(c);
      index_.emplace(id, c);
      indexLast_ = c;
      if (id == wanted) return XmlNode(c);
    }
    return {};
  };
  if (XmlNode u = scan(indexLast_ ? indexLast_.next_sibling() : units.first_child())) return u;
  // Not among the new ones: an identifier may have been rewritten; walk them all once more.
  index_.clear();
  indexLast_ = {};
  return scan(units.first_child());
}

void TfrmUnit1::UnitAdd(const QString& strType, const QString& strName, const QString& strLat,
                        const QString& strLon)
{
  XmlNode units = UnitsElement();
  if (units.HasChildren() && OnShowScenarioOptions) OnShowScenarioOptions();

  // Convert first, so bad text leaves the document as it was.
  const std::string lat = FloatToNumText(StrToFloat(Utf8(strLat)));
  const std::string lon = FloatToNumText(StrToFloat(Utf8(strLon)));

  XmlNode unit = units.AppendChild("unit");
  unit.AppendAttribute("id", std::to_string(host_.UnitCounter()));
  unit.AppendAttribute("timecreate", "0.0");
  unit.AppendAttribute("timecurrent", "0.0");
  XmlNode status = unit.AppendChild("status");
  status.AppendAttribute("timestamp", "0.0");
  status.AppendAttribute("revision", "0.0");
  status.AppendChild("objtype").SetText(Utf8(strType));
  status.AppendChild("name").SetText(Utf8(strName));
  status.AppendChild("class");
  status.AppendChild("lat").SetText(lat);
  status.AppendChild("lon").SetText(lon);
  status.AppendChild("alt").SetText("0");
  status.AppendChild("hdg").SetText("0");
  status.AppendChild("speed").SetText("0");
  status.AppendChild("hdgarrow").SetTextInt(host_.HdgArrowDefault());
  XmlNode sensors = status.AppendChild("sensors");
  for (const char* type : kSensorTypes) {
    XmlNode s = sensors.AppendChild("sensor");
    s.AppendAttribute("type", type);
    s.AppendChild("d");
    s.AppendChild("e");
  }
  status.AppendChild("notes");
}

void TfrmUnit1::SetStatusItem(uint32_t intUnitID, std::string_view item, const std::string& text)
{
  XmlNode child = FindUnit(intUnitID).ChildByName("status").ChildByName(item);
  child.SetText(text);
}

void TfrmUnit1::UnitName(uint32_t intUnitID, const QString& strName)
{
  SetStatusItem(intUnitID, "name", Utf8(strName));
}

void TfrmUnit1::UnitNotes(uint32_t intUnitID, const QString& strNotes)
{
  SetStatusItem(intUnitID, "notes", Utf8(strNotes));
}

void TfrmUnit1::UnitLat(uint32_t intUnitID, const QString& strLat)
{
  SetStatusItem(intUnitID, "lat", FloatToNumText(StrToFloat(Utf8(strLat))));
}

void TfrmUnit1::UnitLon(uint32_t intUnitID, const QString& strLon)
{
  SetStatusItem(intUnitID, "lon", FloatToNumText(StrToFloat(Utf8(strLon))));
}

void TfrmUnit1::UnitAlt(uint32_t intUnitID, const QString& strAlt)
{
  SetStatusItem(intUnitID, "alt", IntToStr(StrToInt(Utf8(strAlt))));
}

void TfrmUnit1::UnitHdg(uint32_t intUnitID, const QString& strHdg)
{
  SetStatusItem(intUnitID, "hdg", IntToStr(StrToInt(Utf8(strHdg))));
}

void TfrmUnit1::UnitSpeed(uint32_t intUnitID, const QString& strSpeed)
{
  SetStatusItem(intUnitID, "speed", IntToStr(StrToInt(Utf8(strSpeed))));
}

namespace {

// The item's first character says "e" or "d"; the rest, whole characters, is the sensor type.
std::string SensorType(const QString& item)
{
  const qsizetype first = item.size() > 1 && item[0].isHighSurrogate() ? 2 : 1;
  return Utf8(item.mid(first));
}

} // namespace

void TfrmUnit1::UnitSensor(uint32_t intUnitID, const QString& strSens, int chkState)
{
  if (strSens.isEmpty()) return;
  XmlNode sensors = FindUnit(intUnitID).ChildByName("status").ChildByName("sensors");
  XmlNode sensor = FindChildByAttribute(sensors, "sensor", "type", SensorType(strSens));
  sensor.ChildByName(strSens[0] == u'e' ? "e" : "d").SetText(CheckStateText(chkState));
}

void TfrmUnit1::UnitHdgArrow(uint32_t intUnitID, int chkState)
{
  SetStatusItem(intUnitID, "hdgarrow", CheckStateText(chkState));
}

QString TfrmUnit1::GetUnitSensXML(XmlNode xndSensors, const QString& strItem)
{
  if (strItem.isEmpty()) return {};
  XmlNode sensor = FindChildByAttribute(xndSensors, "sensor", "type", SensorType(strItem));
  return FromUtf8(sensor.ChildText(strItem[0] == u'e' ? "e" : "d"));
}

QString TfrmUnit1::GetUnit(uint32_t intUnitID, const QString& strItem, double /*dtWhen*/) const
{
  XmlNode status = FindUnit(intUnitID).ChildByName("status");
  if (!status || strItem.isEmpty()) return {};
  if (strItem[0] == u'd' || strItem[0] == u'e')
    return GetUnitSensXML(status.ChildByName("sensors"), strItem);
  // Names are matched ignoring ASCII case, so only a name beyond ASCII needs lowering first.
  const bool ascii =
      std::all_of(strItem.begin(), strItem.end(), [](QChar c) { return c.unicode() < 0x80; });
  return FromUtf8(status.ChildText(Utf8(ascii ? strItem : strItem.toLower())));
}

TCheckBoxState TfrmUnit1::GetUnitSens(uint32_t intUnitID, const QString& strItem) const
{
  return CheckStateFromText(Utf8(GetUnit(intUnitID, strItem)));
}

TCheckBoxState TfrmUnit1::GetUnitHdgArrow(uint32_t intUnitID) const
{
  return CheckStateFromText(Utf8(GetUnit(intUnitID, QStringLiteral("HdgArrow"))),
                            NewUnitHdgArrow());
}

TCheckBoxState TfrmUnit1::NewUnitHdgArrow() const
{
  return host_.HdgArrowDefault() != 0 ? cbChecked : cbUnchecked;
}

} // namespace vtr

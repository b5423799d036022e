#include "scenario/ScenarioConvert.h"

#include "base/Convert.h"
#include "program/Version.h"
#include "scenario/ScenarioDocument.h"
#include "scenario/UnitStore.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <set>
#include <vector>

namespace vtr {

EScenarioTooNew::EScenarioTooNew(int version)
    : std::runtime_error("Scenario Version is " + std::to_string(version) +
                         "\r\n This program release can only read through Version " +
                         std::to_string(kScenarioVersion) + "\r\nExiting Program..."),
      version_(version)
{
}

namespace {

bool IsNumericLine(std::string_view line)
{
  return IsNumericText(KeyValueList::NameOf(line));
}
bool IsVersionLine(std::string_view line)
{
  return line.starts_with("Version");
}

TextLines Header(int version, std::string_view programVersion)
{
  return {"VersionSave=" + std::to_string(version), "VersionProg=" + std::string(programVersion)};
}

// Unit records are read and rewritten item by item, never held as a list of lines: a record
// may hold millions of fields, and each lookup walking them all would cost their number again
// for every key read.

// The values of the first items named by keys (letter case ignored), "" for keys without one;
// whether the record has any item at all.
struct RecordValues
{
  std::vector<std::string> values;
  bool hasItems = false;
};

RecordValues ReadRecord(std::string_view record, const std::vector<std::string_view>& keys)
{
  RecordValues r;
  r.values.resize(keys.size());
  std::vector<bool> found(keys.size(), false);
  size_t left = keys.size(), longest = 0;
  for (const std::string_view key : keys)
    longest = std::max(longest, key.size());
  CommaTextReader items(record);
  for (std::string_view item; items.Next(item);) {
    r.hasItems = true;
    if (left == 0) break;
    const std::string_view name = NameOfItem(item);
    // Empty and nameless fields, however many, cost no walk through the keys.
    if (name.empty() || name.size() > longest) continue;
    for (size_t k = 0; k < keys.size(); ++k) {
      if (found[k] || name.size() != keys[k].size() || !SameText(name, keys[k])) continue;
      found[k] = true;
      r.values[k] = ValueOfItem(item);
      --left;
    }
  }
  return r;
}

// The record rewritten as KeyValueList::SetValue(key, value) and ToCommaText would: the first
// item named key replaced by key=value, or key=value appended when there is none; an empty
// value drops that item instead.
std::string RecordWithValue(std::string_view record, std::string_view key, std::string_view value)
{
  CommaTextWriter out;
  bool done = false;
  CommaTextReader items(record);
  for (std::string_view item; items.Next(item);) {
    if (!done && SameText(NameOfItem(item), key)) {
      done = true;
      if (!value.empty()) out.Add(std::string(key) + "=" + std::string(value));
      continue;
    }
    out.Add(item);
  }
  if (!done && !value.empty()) out.Add(std::string(key) + "=" + std::string(value));
  return out.Text();
}

// 0 -> 1: a unit's notes may run over the following lines, the first ending inside the
// quoted "Notes=" item and the last with its closing quote.
TextLines Step0To1(const TextLines& in, std::string_view prog)
{
  TextLines out = Header(1, prog);
  std::string lastName;
  std::string record; // of the last unit line not yet added
  bool pending = false;
  for (size_t i = 0; i < in.size(); ++i) {
    pending = false;
    if (!IsNumericLine(in[i])) continue;
    std::string line = in[i];
    lastName = KeyValueList::NameOf(line);
    if (line.find("\"Notes=") != std::string::npos && line.back() != '"') line += '"';
    record = KeyValueList::ValueOf(line);
    const RecordValues read = ReadRecord(record, {"Notes"});
    pending = read.hasItems;
    TextLines notes = SplitLines(read.values[0]);
    for (size_t j = i + 1; j < in.size(); ++j) {
      if (IsNumericLine(in[j])) {
        out.push_back(lastName + "=" + RecordWithValue(record, "Notes", ToCommaText(notes)));
        break;
      }
      const std::string& more = in[j];
      notes.push_back(!more.empty() && more.back() == '"' ? more.substr(0, more.size() - 1) : more);
      if (j + 1 == in.size()) {
        out.push_back(lastName + "=" + RecordWithValue(record, "Notes", ToCommaText(notes)));
        pending = false;
      }
    }
  }
  // A unit on the last line (nothing after it) keeps its record as it was.
  if (pending) {
    CommaTextWriter same;
    CommaTextReader items(record);
    for (std::string_view item; items.Next(item);)
      same.Add(item);
    out.push_back(lastName + "=" + same.Text());
  }
  return out;
}

// 1 -> 2: the one radar mark becomes the ASR and SSR marks. Every unit line is split; a line
// without "dRad" keeps its unit (with empty radar marks) rather than losing it.
TextLines Step1To2(const TextLines& in, std::string_view prog)
{
  TextLines out = Header(2, prog);
  for (const auto& line : in) {
    if (!IsNumericLine(line)) {
      if (!IsVersionLine(line)) out.push_back(line);
      continue;
    }
    // The first "dRad" and "eRad" items leave; the four marks are appended.
    std::string d, e;
    bool seenD = false, seenE = false;
    CommaTextWriter record;
    CommaTextReader items(ValueOfItem(line));
    for (std::string_view item; items.Next(item);) {
      const std::string_view name = NameOfItem(item);
      if (!seenD && SameText(name, "dRad")) {
        seenD = true;
        d = ValueOfItem(item);
      } else if (!seenE && SameText(name, "eRad")) {
        seenE = true;
        e = ValueOfItem(item);
      } else {
        record.Add(item);
      }
    }
    record.Add("dASR=" + d);
    record.Add("dSSR=" + d);
    record.Add("eASR=" + e);
    record.Add("eSSR=" + e);
    out.push_back(KeyValueList::NameOf(line) + "=" + record.Text());
  }
  return out;
}

// 2 -> 3 and 4 -> 5: only the header changes.
TextLines StepHeader(const TextLines& in, int version, std::string_view prog)
{
  TextLines out = Header(version, prog);
  for (const auto& line : in)
    if (IsNumericLine(line) || !IsVersionLine(line)) out.push_back(line);
  return out;
}

// 3 -> 4: unit identifiers become the line's index, twelve digits zero-padded.
TextLines Step3To4(const TextLines& in, std::string_view prog)
{
  TextLines out = Header(4, prog);
  for (size_t i = 0; i < in.size(); ++i) {
    const std::string& line = in[i];
    if (IsNumericLine(line)) {
      char id[32];
      std::snprintf(id, sizeof id, "%012zu", i);
      out.push_back(std::string(id) + "=" + KeyValueList::ValueOf(line));
    } else if (!IsVersionLine(line)) {
      out.push_back(line);
    }
  }
  return out;
}

// 5 -> 6: the key=value text becomes the XML document. Item texts are copied as they are.
void Step5To6(const TextLines& in, XmlDocument& tmp, std::string_view prog)
{
  tmp.CreateEmpty(kScenarioRoot);
  XmlNode root = tmp.Root();
  root.AppendAttribute("versionsave", "6");
  root.AppendAttribute("versionprog", prog);
  XmlNode stamps = root.AppendChild("timestamps");
  for (const char* name : {"start", "current"}) {
    XmlNode s = stamps.AppendChild("timestamp");
    s.AppendAttribute("name", name);
    s.SetText("0");
  }
  XmlNode note = root.AppendChild("notes").AppendChild("note");
  note.AppendAttribute("timestamp", "0.0");
  note.AppendAttribute("revision", "0");
  note.SetText(KeyValueList(in).Value("Notes"));

  static const char* const kStatusKeys[] = {"ObjType", "Name", "Class", "Lat",   "Lon",
                                            "Alt",     "Hdg",  "Speed", "Notes", "HdgArrow"};
  std::vector<std::string> sensorKeys;
  for (const char* type : kSensorTypes) {
    sensorKeys.push_back(std::string("d") + type);
    sensorKeys.push_back(std::string("e") + type);
  }
  std::vector<std::string_view> keys(std::begin(kStatusKeys), std::end(kStatusKeys));
  keys.insert(keys.end(), sensorKeys.begin(), sensorKeys.end());

  XmlNode units = root.AppendChild("units");
  for (const auto& line : in) {
    if (!IsNumericLine(line)) continue;
    const RecordValues rec = ReadRecord(ValueOfItem(line), keys);
    const int64_t id = StrToInt64(KeyValueList::NameOf(line));
    XmlNode unit = units.AppendChild("unit");
    unit.AppendAttribute("id", IntToStr(id));
    unit.AppendAttribute("timecreate", "0.0");
    unit.AppendAttribute("timecurrent", "0.0");
    XmlNode status = unit.AppendChild("status");
    status.AppendAttribute("timestamp", "0.0");
    status.AppendAttribute("revision", "0");
    size_t k = 0;
    for (const char* key : kStatusKeys)
      status.AppendChild(LowerCase(key)).SetText(rec.values[k++]);
    XmlNode sensors = status.AppendChild("sensors");
    for (const char* type : kSensorTypes) {
      XmlNode s = sensors.AppendChild("sensor");
      s.AppendAttribute("type", type);
      s.AppendChild("d").SetText(rec.values[k++]);
      s.AppendChild("e").SetText(rec.values[k++]);
    }
  }
}

// Sets the attribute and drops any further attribute of that name, so the root carries one.
void SetSingleAttribute(XmlNode node, std::string_view name, std::string_view value)
{
  node.SetAttribute(name, value);
  pugi::xml_node raw = node.Raw();
  bool seen = false;
  for (auto a = raw.first_attribute(); a;) {
    auto next = a.next_attribute();
    if (SameText(a.name(), name)) {
      if (seen) raw.remove_attribute(a);
      seen = true;
    }
    a = next;
  }
}

bool LooksLikeXml(const TextLines& lines)
{
  for (const std::string& line : lines)
    if (const size_t i = line.find_first_not_of(" \t\r\n"); i != std::string::npos)
      return line[i] == '<';
  return false;
}

void ParseScenarioXml(XmlDocument& doc, const std::string& text)
{
  try {
    doc.LoadFromText(text);
  } catch (const EXmlError& e) {
    throw EXmlError(std::string("The scenario is damaged: ") + e.what());
  }
}

// Gives every unit whose id another unit already has, or that no unit may have, a fresh id.
// Ids that are not integers stay for the load to report.
void RenumberUnusableIds(XmlNode units)
{
  std::set<uint32_t> used;
  std::vector<XmlNode> renumber;
  for (XmlNode u : units.Children()) {
    const auto id = TryStrToInt64(u.AttributeText("id"));
    if (!id) continue;
    if (*id >= 0 && *id < kNoUnit && used.insert(static_cast<uint32_t>(*id)).second) continue;
    renumber.push_back(u);
  }
  uint32_t next = used.empty() ? 0 : *used.rbegin() + 1;
  for (XmlNode u : renumber) {
    while (next >= kNoUnit || used.count(next))
      next = next >= kNoUnit ? 0 : next + 1;
    used.insert(next);
    u.SetAttribute("id", std::to_string(next));
  }
}

// The unit store needs `units` and the notes need their `note`; a document that lacks them
// (not written by the program) gets them, so that nothing added later is silently dropped.
void EnsureScenarioParts(XmlDocument& doc)
{
  XmlNode root = doc.Root();
  root.EnsureChild("units");
  if (!ScenarioNoteElement(doc)) {
    XmlNode note = root.EnsureChild("notes").AppendChild("note");
    note.AppendAttribute("timestamp", "0.0");
    note.AppendAttribute("revision", "0.0");
  }
}

int RootVersion(const XmlDocument& doc)
{
  return StrToIntDef(doc.Root().AttributeText("versionsave"), 0);
}

EXmlError NoRootVersion()
{
  return EXmlError("The scenario is damaged: its root element carries no format version "
                   "(versionsave)");
}

// DetectScenarioVersion, leaving a document it had to parse in doc, so that a conversion
// does not parse a large document twice.
int DetectVersion(const TextLines& lines, XmlDocument& doc)
{
  // In a document a line "VersionSave=..." is text (a note may hold one); only the text
  // formats carry it as their format line.
  const bool xml = LooksLikeXml(lines);
  if (const int i = xml ? -1 : IndexOfName(lines, "VersionSave"); i >= 0)
    return StrToInt(KeyValueList::ValueOf(lines[static_cast<size_t>(i)]));
  if (xml) {
    // Only XML begins with "<"; damaged XML is an error, not an empty legacy scenario.
    ParseScenarioXml(doc, JoinLines(lines));
    const int v = RootVersion(doc);
    if (v <= 0) throw NoRootVersion();
    return v;
  }
  const bool allNumeric = std::all_of(lines.begin(), lines.end(), IsNumericLine);
  return allNumeric ? 1 : 0;
}

// The end of every conversion: the parts a scenario needs, usable unit ids, and doc replaced by
// the document as it reads back once saved.
ScenarioConversion FinishConversion(XmlDocument& tmp, XmlDocument& doc, int version)
{
  EnsureScenarioParts(tmp);
  RenumberUnusableIds(tmp.Root().ChildByName("units"));
  // Writing and reading it back costs as much as the parse itself; most documents need not.
  if (tmp.ReadsBackAsItIs())
    doc.Swap(tmp);
  else
    doc.LoadFromText(tmp.SaveToText());
  return {version,
          "in: v." + std::to_string(version) + " out: v." + std::to_string(kScenarioVersion)};
}

} // namespace

int DetectScenarioVersion(const TextLines& lines)
{
  XmlDocument doc;
  return DetectVersion(lines, doc);
}

ScenarioConversion ConvertScenarioLines(TextLines& lines, XmlDocument& doc,
                                        std::string_view programVersion)
{
  XmlDocument tmp;
  const int version = DetectVersion(lines, tmp);
  if (version > kScenarioVersion) throw EScenarioTooNew(version);

  if (version == kScenarioVersion) {
    if (!tmp.Root()) ParseScenarioXml(tmp, JoinLines(lines));
    // The version may come from a "VersionSave=" line over XML of another kind; what is saved
    // must read back as this version.
    if (RootVersion(tmp) != kScenarioVersion) throw NoRootVersion();
    SetSingleAttribute(tmp.Root(), "versionprog", programVersion);
  } else {
    // Each step feeds the next, from the file's version up; a negative version starts at 0.
    int v = std::max(version, 0);
    if (v == 0) lines = Step0To1(lines, programVersion), v = 1;
    if (v == 1) lines = Step1To2(lines, programVersion), v = 2;
    if (v == 2) lines = StepHeader(lines, 3, programVersion), v = 3;
    if (v == 3) lines = Step3To4(lines, programVersion), v = 4;
    if (v == 4) lines = StepHeader(lines, 5, programVersion), v = 5;
    if (v == 5) {
      Step5To6(lines, tmp, programVersion);
      lines = SplitLines(tmp.SaveToText());
    }
    ParseScenarioXml(tmp, JoinLines(lines));
    SetSingleAttribute(tmp.Root(), "versionsave", std::to_string(kScenarioVersion));
    SetSingleAttribute(tmp.Root(), "versionprog", programVersion);
  }
  return FinishConversion(tmp, doc, version);
}

ScenarioConversion ConvertScenarioText(const std::string& text, XmlDocument& doc,
                                       std::string_view programVersion)
{
  // A document of this version is parsed as it stands. Its lines joined again with CR LF would
  // give the parser the same document (it reads every line end as one LF) at the cost of a
  // string per line; anything else, and any error, takes the way of the lines.
  if (const size_t i = text.find_first_not_of(" \t\r\n");
      i != std::string::npos && text[i] == '<') {
    XmlDocument tmp;
    bool parsed = true;
    try {
      tmp.LoadFromText(text);
    } catch (const EXmlError&) {
      parsed = false;
    }
    if (parsed && RootVersion(tmp) == kScenarioVersion) {
      SetSingleAttribute(tmp.Root(), "versionprog", programVersion);
      return FinishConversion(tmp, doc, kScenarioVersion);
    }
  }
  TextLines lines = SplitLines(text);
  return ConvertScenarioLines(lines, doc, programVersion);
}

QString TfrmUnit1::VersionSaveConvert(TextLines& stlScenIn, XmlDocument& xmlScenIn)
{
  const ScenarioConversion r =
      ConvertScenarioLines(stlScenIn, xmlScenIn, GetVersion().toStdString());
  return QString::fromStdString(r.resultText);
}

void TfrmUnit1::SetScenTime(TDateTime dtScen)
{
  SetScenarioStartTime(host_.ScenarioDocument(), dtScen);
}

} // namespace vtr

/*
 * Tests conversion of scenario input, either version 6 or 7 XML lines or the older key=value text
 * formats, into a version-7 XML document. Each test feeds lines through ConvertScenarioLines,
 * ConvertScenarioText or the unit store's VersionSaveConvert into a document. It then reads the
 * result back through small helpers that walk root, units, unit and status down to single items
 * and sensor marks. Conversions that fail must throw and leave a document built beforehand exactly
 * as it was. The program version handed in must end up in the root's versionprog attribute.
 */
#include "scenario/ScenarioConvert.h"

#include "base/Convert.h"
#include "program/Version.h"
#include "scenario/ScenarioDocument.h"
#include "scenario/UnitStore.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>

namespace vtr {
namespace {

constexpr const char* kProg = "9.8.7.6";

// Bundles what one conversion yields, so each test needs a single Convert call to get both the
// result text and the document.
struct Converted
{
  ScenarioConversion result;
  XmlDocument doc;
};

// Runs the conversion on a fresh document.
void Convert(TextLines lines, Converted& out)
{
  // The lines are this function's own copy, so the caller's lines are untouched by whatever the
  // conversion does with them.
  out.result = ConvertScenarioLines(lines, out.doc, kProg);
}

// Helpers that walk root, then units, then the unit at an index, then its status; a missing step
// yields an empty node, which tests check with EXPECT_TRUE.
XmlNode Units(const XmlDocument& doc)
{
  return doc.Root().ChildByName("units");
}
XmlNode Status(const XmlDocument& doc, int unit)
{
  return Units(doc).Child(unit).ChildByName("status");
}
std::string Item(const XmlDocument& doc, int unit, const char* item)
{
  // "<missing>" tells an absent item apart from one that is present but empty, which tests such as
  // the class and hdgarrow checks rely on.
  return Status(doc, unit).ChildText(item, "<missing>");
}
std::string Mark(const XmlDocument& doc, int unit, char kind, const char* type)
{
  // Finds the sensor whose type attribute matches, then reads its one-letter 'd' or 'e' child;
  // "<no sensor>" means no sensor of that type, and "" means the sensor is there with an empty
  // mark.
  XmlNode s =
      FindChildByAttribute(Status(doc, unit).ChildByName("sensors"), "sensor", "type", type);
  return s ? s.ChildText(std::string(1, kind), "<missing>") : "<no sensor>";
}
// Names come in document order, so the tests can check element order as well as presence.
std::vector<std::string> ChildNames(XmlNode n)
{
  std::vector<std::string> out;
  for (int i = 0; i < n.ChildCount(); ++i)
    out.push_back(n.Child(i).Name());
  return out;
}

// A version-7 document with CR LF ends, tab indentation, a non-ASCII name, an escaped ampersand,
// an unknown unit attribute and unknown elements; the round-trip tests need all of these to come
// out unchanged.
const char* const kVersion7 =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
    "<QV27Scenario versionsave=\"7\" versionprog=\"1.0.0.1\">\r\n"
    "\t<notes>\r\n"
    "\t\t<note timestamp=\"0.0\" revision=\"0.0\">Plan,B</note>\r\n"
    "\t</notes>\r\n"
    "\t<units>\r\n"
    "\t\t<unit id=\"12\" timecreate=\"0.0\" timecurrent=\"0.0\" x=\"y\">\r\n"
    "\t\t\t<status timestamp=\"0.0\" revision=\"0.0\">\r\n"
    "\t\t\t\t<objtype>uAir</objtype>\r\n"
    "\t\t\t\t<name>Ålesund &amp; co</name>\r\n"
    "\t\t\t\t<lat>51.1235</lat>\r\n"
    "\t\t\t\t<future>kept</future>\r\n"
    "\t\t\t</status>\r\n"
    "\t\t</unit>\r\n"
    "\t</units>\r\n"
    "\t<timestamps>\r\n"
    "\t\t<timestamp name=\"start\">41634.9</timestamp>\r\n"
    "\t\t<timestamp name=\"current\">0</timestamp>\r\n"
    "\t</timestamps>\r\n"
    "\t<unknown a=\"1\"/>\r\n"
    "</QV27Scenario>\r\n";

TEST(VersionSaveConvert, Version7IsUnchangedButForTheProgramVersion)
{
  Converted c;
  Convert(SplitLines(kVersion7), c);
  EXPECT_EQ(c.result.resultText, "in: v.7 out: v.7");
  EXPECT_EQ(c.result.versionIn, 7);
  // Readable output is switched on so the save can be compared with the indented fixture.
  c.doc.SetReadable(true);
  // Only the versionprog value is swapped for kProg; every other byte of the input must come back
  // as it went in.
  const std::string expected = std::regex_replace(kVersion7, std::regex("versionprog=\"1.0.0.1\""),
                                                  "versionprog=\"9.8.7.6\"");
  EXPECT_EQ(c.doc.SaveToText(), expected);
}

// A note may hold lines that read like the text formats' format line; in a document they are
// text: the scenario opens as the version its root carries, and saves and opens again alike.
TEST(VersionSaveConvert, AVersionSaveLineInADocumentsTextIsText)
{
  // The first note hides the header line between CR LF ends, the second is nothing but the line,
  // and the third follows a lone CR in lower case.
  for (const char* note : {"Plan\r\nVersionSave=8\r\nB", "VersionSave=3", "x\rversionsave=6"}) {
    SCOPED_TRACE(note);
    const std::string text = std::regex_replace(kVersion7, std::regex("Plan,B"), std::string(note));
    Converted c;
    Convert(SplitLines(text), c);
    EXPECT_EQ(c.result.resultText, "in: v.7 out: v.7");
    EXPECT_EQ(Units(c.doc).ChildCount(), 1);
    // The header-like line is still part of the note text, compared in lower case, so it was read
    // as text and not as a format line.
    EXPECT_NE(LowerCase(ScenarioNoteElement(c.doc).Text()).find("versionsave="), std::string::npos);
    c.doc.SetReadable(true);
    const std::string saved = c.doc.SaveToText();
    // Converting the saved text again must give version 7 and the same text, so one conversion
    // reaches a fixed point.
    Converted again;
    Convert(SplitLines(saved), again);
    EXPECT_EQ(again.result.versionIn, 7);
    again.doc.SetReadable(true);
    EXPECT_EQ(again.doc.SaveToText(), saved);
  }
}

// The root carries VersionSave and versionsave, which differ only in case. The result has exactly
// three attributes: versionsave raised to 7, the new versionprog, and the untouched other.
TEST(VersionSaveConvert, Version6BecomesVersion7WithOneAttributeOfEach)
{
  const char* v6 = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                   "<QV27Scenario VersionSave=\"6\" other=\"o\" versionsave=\"6\">"
                   "<notes><note timestamp=\"0.0\" revision=\"0\">N</note></notes>"
                   "<units><unit id=\"4\"><status><name>S</name></status></unit></units>"
                   "</QV27Scenario>";
  Converted c;
  Convert(SplitLines(v6), c);
  EXPECT_EQ(c.result.resultText, "in: v.6 out: v.7");
  XmlNode root = c.doc.Root();
  ASSERT_EQ(root.AttributeCount(), 3);
  EXPECT_EQ(root.AttributeText("versionsave"), "7");
  EXPECT_EQ(root.AttributeText("versionprog"), kProg);
  EXPECT_EQ(root.AttributeText("other"), "o");
  EXPECT_EQ(Item(c.doc, 0, "name"), "S");

  // Saved and loaded again it is version 7.
  Converted again;
  // A second conversion of the saved text must change nothing.
  Convert(SplitLines(c.doc.SaveToText()), again);
  EXPECT_EQ(again.result.resultText, "in: v.7 out: v.7");
  EXPECT_EQ(again.doc.SaveToText(), c.doc.SaveToText());
}

// Version 5 text has header lines, unit lines keyed by a twelve-digit id, and a Notes line that
// becomes the scenario note.
TEST(VersionSaveConvert, Version5TextBecomesTheDocument)
{
  Converted c;
  Convert({"VersionSave=5", "VersionProg=1.0.0.1",
           "000000000002=ObjType=uAir,Name=A1,Lat=10.5,Lon=20.25,Alt=0,Hdg=90,Speed=300,dASR=1,"
           "eASR=0",
           "Notes=Brief"},
          c);
  EXPECT_EQ(c.result.resultText, "in: v.5 out: v.7");
  XmlNode root = c.doc.Root();
  EXPECT_EQ(root.Name(), "QV27Scenario");
  EXPECT_EQ(root.AttributeText("versionsave"), "7");
  EXPECT_EQ(root.AttributeText("versionprog"), kProg);
  // A document built from text has its root children in this order.
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"timestamps", "notes", "units"}));
  XmlNode note = ScenarioNoteElement(c.doc);
  EXPECT_EQ(note.Text(), "Brief");
  EXPECT_EQ(note.AttributeText("revision"), "0");

  ASSERT_EQ(Units(c.doc).ChildCount(), 1);
  XmlNode unit = Units(c.doc).Child(0);
  // The padded key "000000000002" becomes the id "2", as an integer without leading zeros.
  EXPECT_EQ(unit.AttributeText("id"), "2");
  EXPECT_EQ(unit.AttributeText("timecreate"), "0.0");
  EXPECT_EQ(Status(c.doc, 0).AttributeText("revision"), "0");
  // The status gets the full item list in a fixed order, including class, notes, hdgarrow and
  // sensors, which the input never named.
  EXPECT_EQ(ChildNames(Status(c.doc, 0)),
            (std::vector<std::string>{"objtype", "name", "class", "lat", "lon", "alt", "hdg",
                                      "speed", "notes", "hdgarrow", "sensors"}));
  EXPECT_EQ(Item(c.doc, 0, "objtype"), "uAir");
  EXPECT_EQ(Item(c.doc, 0, "name"), "A1");
  EXPECT_EQ(Item(c.doc, 0, "lat"), "10.5");
  EXPECT_EQ(Item(c.doc, 0, "lon"), "20.25");
  EXPECT_EQ(Item(c.doc, 0, "speed"), "300");
  EXPECT_EQ(Item(c.doc, 0, "class"), "");
  EXPECT_EQ(Item(c.doc, 0, "hdgarrow"), "");
  EXPECT_EQ(Mark(c.doc, 0, 'd', "ASR"), "1");
  EXPECT_EQ(Mark(c.doc, 0, 'e', "ASR"), "0");
  // Every other listed sensor type is created too, with both marks empty.
  for (const char* type : kSensorTypes) {
    if (std::string(type) == "ASR") continue;
    EXPECT_EQ(Mark(c.doc, 0, 'd', type), "") << type;
    EXPECT_EQ(Mark(c.doc, 0, 'e', type), "") << type;
  }
  XmlNode stamps = root.ChildByName("timestamps");
  EXPECT_EQ(FindChildByAttribute(stamps, "timestamp", "name", "start").Text(), "0");
  EXPECT_EQ(FindChildByAttribute(stamps, "timestamp", "name", "current").Text(), "0");
}

// With no header line the text counts as version 1, and a single dRad/eRad pair fills the marks of
// both ASR and SSR.
TEST(VersionSaveConvert, Version1RadarMarkBecomesAsrAndSsr)
{
  Converted c;
  Convert({"7=Name=R1,dRad=1,eRad=2"}, c);
  EXPECT_EQ(c.result.resultText, "in: v.1 out: v.7");
  ASSERT_EQ(Units(c.doc).ChildCount(), 1);
  // The id is the line's index behind the two header lines.
  EXPECT_EQ(Units(c.doc).Child(0).AttributeText("id"), "2");
  EXPECT_EQ(Item(c.doc, 0, "name"), "R1");
  for (const char* type : {"ASR", "SSR"}) {
    EXPECT_EQ(Mark(c.doc, 0, 'd', type), "1") << type;
    EXPECT_EQ(Mark(c.doc, 0, 'e', type), "2") << type;
  }
  // The AS sensor exists with an empty mark, so the radar pair goes to ASR and SSR only.
  EXPECT_EQ(Mark(c.doc, 0, 'd', "AS"), "");
}

// A dRad without eRad still fills the d marks and leaves both e marks empty; a unit with no radar
// keys keeps its other items and has empty marks.
TEST(VersionSaveConvert, Version1UnitWithoutFullRadarMarksIsKept)
{
  Converted c;
  Convert({"1=Name=NoE,dRad=1", "2=Name=NoRadar,Speed=5"}, c);
  ASSERT_EQ(Units(c.doc).ChildCount(), 2);
  EXPECT_EQ(Mark(c.doc, 0, 'd', "SSR"), "1");
  EXPECT_EQ(Mark(c.doc, 0, 'e', "ASR"), "");
  EXPECT_EQ(Mark(c.doc, 0, 'e', "SSR"), "");
  EXPECT_EQ(Item(c.doc, 1, "name"), "NoRadar");
  EXPECT_EQ(Item(c.doc, 1, "speed"), "5");
  EXPECT_EQ(Mark(c.doc, 1, 'd', "ASR"), "");
}

// An opening quote before Notes= with no closing quote on that line marks version 0; the notes run
// on until the closing quote, and the lines are joined with commas.
TEST(VersionSaveConvert, Version0NotesOverSeveralLinesAreJoined)
{
  Converted c;
  Convert({"5=Name=X,dRad=1,eRad=0,\"Notes=first", "second", "third\""}, c);
  EXPECT_EQ(c.result.resultText, "in: v.0 out: v.7");
  ASSERT_EQ(Units(c.doc).ChildCount(), 1);
  EXPECT_EQ(Units(c.doc).Child(0).AttributeText("id"), "2");
  EXPECT_EQ(Item(c.doc, 0, "notes"), "first,second,third");
  EXPECT_EQ(Item(c.doc, 0, "name"), "X");
  EXPECT_EQ(Mark(c.doc, 0, 'd', "ASR"), "1");
  EXPECT_EQ(Mark(c.doc, 0, 'e', "SSR"), "0");
}

// The stray line has no key and belongs to no unit, so it adds none; the three units are numbered
// 2, 3 and 4 in order, whatever their keys say.
TEST(VersionSaveConvert, Version0UnitsWithAndWithoutContinuations)
{
  Converted c;
  Convert({"stray line before any unit", "3=Name=A,\"Notes=one", "two, with comma\"",
           "4=\"Name=B b\",Notes=single", "9=Name=C,\"Notes=x", "y"},
          c);
  ASSERT_EQ(Units(c.doc).ChildCount(), 3);
  EXPECT_EQ(Units(c.doc).Child(0).AttributeText("id"), "2");
  EXPECT_EQ(Units(c.doc).Child(1).AttributeText("id"), "3");
  EXPECT_EQ(Units(c.doc).Child(2).AttributeText("id"), "4");
  // The joined notes are comma text, so the part holding a comma is quoted and splits back into
  // the two original lines.
  EXPECT_EQ(FromCommaText(Item(c.doc, 0, "notes")), (TextLines{"one", "two, with comma"}));
  EXPECT_EQ(Item(c.doc, 1, "name"), "B b");
  EXPECT_EQ(Item(c.doc, 1, "notes"), "single");
  // The last unit's notes end without a closing quote: the last line still ends them.
  EXPECT_EQ(Item(c.doc, 2, "notes"), "x,y");
}

// A unit record is read item by item: the first item of each key counts whatever its letter
// case, wherever it lies behind any number of empty or nameless fields, in every text version.
TEST(VersionSaveConvert, RecordsTakeTheFirstItemOfEachKeyBehindAnyNumberOfFields)
{
  // Two runs of 100,000 empty fields around a field with no '=' push the real keys far down the
  // record.
  const std::string padding(100'000, ',');
  // Each key appears twice in different case; the first one wins, so name is Far, lat is 7, d is 1
  // and e is 2.
  const std::string record = padding + "noname," + padding +
                             "Name=Far,dRad=1,DRAD=3,ERAD=2,eRad=4,lat=7,Lat=8,\"Notes=a,b\"";
  struct Case
  {
    const char* name;
    std::vector<std::string> lines;
    const char* notes;
  };
  // Version 0 drops the record's closing quote and closes it on a second line, so the first part
  // of the notes keeps its quotes and gives "a,b",c. Version 5 repeats the marks as explicit ASR
  // and SSR keys with the same values.
  const Case cases[] = {
      {"version 0, notes continued",
       {"1=" + record.substr(0, record.size() - 1), "c\""},
       "\"a,b\",c"},
      {"version 1", {"1=" + record}, "a,b"},
      {"version 5",
       {"VersionSave=5", "000000000001=" + record + ",dASR=1,eASR=2,dSSR=1,eSSR=2"},
       "a,b"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Converted c;
    Convert(tc.lines, c);
    ASSERT_EQ(Units(c.doc).ChildCount(), 1);
    EXPECT_EQ(Item(c.doc, 0, "name"), "Far");
    EXPECT_EQ(Item(c.doc, 0, "lat"), "7");
    for (const char* type : {"ASR", "SSR"}) {
      EXPECT_EQ(Mark(c.doc, 0, 'd', type), "1") << type;
      EXPECT_EQ(Mark(c.doc, 0, 'e', type), "2") << type;
    }
    EXPECT_EQ(Item(c.doc, 0, "notes"), tc.notes);
  }
}

// Versions 2 and 3 renumber units from 2 in order, while version 4 keeps the padded keys as the
// ids 5 and 9.
TEST(VersionSaveConvert, TextVersionsTwoToFourKeepOrRenumberIds)
{
  struct Case
  {
    const char* version;
    std::vector<std::string> ids;
  };
  const Case cases[] = {{"2", {"2", "3"}}, {"3", {"2", "3"}}, {"4", {"5", "9"}}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.version);
    // Only version 4 writes its unit keys as twelve-digit padded numbers.
    const bool padded = std::string(tc.version) == "4";
    Converted c;
    Convert({std::string("VersionSave=") + tc.version, "VersionProg=1.0.0.0",
             std::string(padded ? "000000000005" : "5") + "=Name=A,dASR=1,eSSR=2,Lat=1.50",
             std::string(padded ? "000000000009" : "9") + "=Name=B", "Notes=n"},
            c);
    EXPECT_EQ(c.result.resultText, std::string("in: v.") + tc.version + " out: v.7");
    ASSERT_EQ(Units(c.doc).ChildCount(), 2);
    EXPECT_EQ(Units(c.doc).Child(0).AttributeText("id"), tc.ids[0]);
    EXPECT_EQ(Units(c.doc).Child(1).AttributeText("id"), tc.ids[1]);
    EXPECT_EQ(Item(c.doc, 0, "lat"), "1.50"); // copied, not reformatted
    EXPECT_EQ(Mark(c.doc, 0, 'd', "ASR"), "1");
    EXPECT_EQ(Mark(c.doc, 0, 'e', "SSR"), "2");
    EXPECT_EQ(ScenarioNoteElement(c.doc).Text(), "n");
  }
}

// A version-8 header, whether in text or in XML, throws EScenarioTooNew with the version and a
// fixed message, and the document is left as it was.
TEST(VersionSaveConvert, NewerVersionIsRefusedAndTheDocumentKept)
{
  for (const auto& lines :
       {TextLines{"VersionSave=8", "1=Name=A"},
        TextLines{"<?xml version=\"1.0\"?>", "<QV27Scenario versionsave=\"8\"/>"}}) {
    Converted c;
    // A document with content is built first, so the test can show that a refused conversion does
    // not touch it.
    BuildEmptyScenario(c.doc, "kept");
    const std::string before = c.doc.SaveToText();
    TextLines in = lines;
    try {
      ConvertScenarioLines(in, c.doc, kProg);
      FAIL() << "converted a version-8 file";
    } catch (const EScenarioTooNew& e) {
      EXPECT_EQ(e.Version(), 8);
      EXPECT_STREQ(e.what(), "Scenario Version is 8\r\n This program release can only read "
                             "through Version 7\r\nExiting Program...");
    }
    EXPECT_EQ(c.doc.SaveToText(), before);
  }
}

// With no lines at all the input counts as version 1 and gives the empty skeleton: a units
// element, a scenario note and a start timestamp.
TEST(VersionSaveConvert, EmptyFileIsAnEmptyScenario)
{
  Converted c;
  Convert({}, c);
  EXPECT_EQ(c.result.resultText, "in: v.1 out: v.7");
  EXPECT_EQ(Units(c.doc).ChildCount(), 0);
  EXPECT_TRUE(Units(c.doc));
  EXPECT_TRUE(ScenarioNoteElement(c.doc));
  EXPECT_EQ(c.doc.Root().AttributeText("versionsave"), "7");
  EXPECT_TRUE(
      FindChildByAttribute(c.doc.Root().ChildByName("timestamps"), "timestamp", "name", "start"));
}

// Each damaged input must throw a runtime_error whose text holds the listed part and must leave
// the prebuilt document unchanged.
TEST(VersionSaveConvert, DamagedInputStopsWithAClearErrorAndKeepsTheDocument)
{
  struct Case
  {
    const char* what;
    TextLines lines;
    const char* message; // part of the error text
  };
  std::string truncated = kVersion7;
  // Cutting the text in half leaves XML with unclosed elements.
  truncated.resize(truncated.size() / 2);
  const Case cases[] = {
      {"version not an integer",
       {"VersionSave=abc", "1=Name=A"},
       "'abc' is not a valid integer value"},
      {"empty version", {"VersionSave=", "1=Name=A"}, "'' is not a valid integer value"},
      {"unit name not an integer",
       {"VersionSave=5", "1.5=Name=A"},
       "'1.5' is not a valid integer value"},
      {"truncated XML", SplitLines(truncated), "The scenario is damaged: XML error"},
      {"XML without version", {"<QV27Scenario><units/></QV27Scenario>"}, "versionsave"},
      {"version 7 line over text", {"VersionSave=7", "1=Name=A"}, "The scenario is damaged"},
      // Saved as it came, it would read back as XML without a version.
      {"version 7 line over XML of no version", {"VersionSave=7", "<d/>"}, "(versionsave)"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    Converted c;
    BuildEmptyScenario(c.doc, "kept");
    const std::string before = c.doc.SaveToText();
    TextLines in = tc.lines;
    try {
      ConvertScenarioLines(in, c.doc, kProg);
      FAIL() << "converted damaged input";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(tc.message), std::string::npos) << e.what();
    }
    EXPECT_EQ(c.doc.SaveToText(), before);
  }
}

// A file's whole text converts to what its lines convert to: the same document, result and
// error, whatever its line ends, version or damage.
TEST(VersionSaveConvert, TheWholeTextConvertsAsItsLinesDo)
{
  // Builds each case from the version-7 fixture by a regex replacement.
  const auto replaced = [](const std::string& text, const char* from, const std::string& to) {
    return std::regex_replace(text, std::regex(from), to);
  };
  const std::string v7 = kVersion7;
  std::string truncated = v7;
  truncated.resize(truncated.size() / 2);
  const struct
  {
    const char* what;
    std::string text;
  } cases[] = {
      {"CR LF", v7},
      {"LF", replaced(v7, "\r\n", "\n")},
      {"CR", replaced(v7, "\r\n", "\r")},
      {"no last line end, blanks before", " \r\n\t" + v7.substr(0, v7.size() - 2)},
      {"line ends in text and attribute",
       replaced(replaced(v7, "Plan,B", " a\r\nb\rc\n\r d "), "x=\"y\"", "x=\"1\r\n2\r3\n4\"")},
      {"a text alone of line ends", replaced(v7, "Plan,B", "\r\n\r")},
      {"CDATA over lines", replaced(v7, "Plan,B", "<![CDATA[a\r\nb\rc]]>")},
      {"version 6", replaced(v7, "versionsave=\"7\"", "versionsave=\"6\"")},
      {"version 8", replaced(v7, "versionsave=\"7\"", "versionsave=\"8\"")},
      {"no version", replaced(v7, "versionsave=\"7\"", "")},
      {"clashing ids", replaced(v7, "</units>", "<unit id=\"12\"/><unit id=\"-1\"/></units>")},
      {"truncated", truncated},
      {"not XML after the first line", "<\r\nVersionSave=5\r\n"},
      {"version 5 text", "VersionSave=5\r\n000000000002=ObjType=uAir,Name=A1,Lat=10.5\r\n"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Converts into a fresh prebuilt document and records either the result text or "error: " plus
    // the message. It returns the readable save, so for failing cases the untouched document is
    // what gets compared.
    const auto convert = [&](bool whole, std::string& error) {
      auto doc = std::make_unique<XmlDocument>();
      BuildEmptyScenario(*doc, "before");
      try {
        // Splitting happens inside the try, so an exception from SplitLines is recorded like any
        // conversion error.
        TextLines lines = SplitLines(c.text);
        const ScenarioConversion r = whole ? ConvertScenarioText(c.text, *doc, kProg)
                                           : ConvertScenarioLines(lines, *doc, kProg);
        error = r.resultText;
      } catch (const std::exception& e) {
        error = std::string("error: ") + e.what();
      }
      doc->SetReadable(true);
      return doc->SaveToText();
    };
    std::string byLines, byText;
    const std::string docByLines = convert(false, byLines);
    // Converting the whole text and converting its split lines must give the same document and the
    // same result or error.
    EXPECT_EQ(convert(true, byText), docByLines);
    EXPECT_EQ(byText, byLines);
  }
}

// The existing note is kept first and a second, empty note is added after it, which
// ScenarioNoteElement then returns; the missing units element is created.
TEST(VersionSaveConvert, DocumentLackingUnitsOrNoteGetsThem)
{
  Converted c;
  Convert({"<QV27Scenario versionsave=\"7\"><notes><note timestamp=\"1.0\">old</note></notes>"
           "</QV27Scenario>"},
          c);
  EXPECT_TRUE(Units(c.doc));
  ASSERT_TRUE(ScenarioNoteElement(c.doc));
  EXPECT_EQ(ScenarioNoteElement(c.doc).Text(), "");
  EXPECT_EQ(ChildNames(c.doc.Root().ChildByName("notes")),
            (std::vector<std::string>{"note", "note"}));
  EXPECT_EQ(c.doc.Root().ChildByName("notes").Child(0).Text(), "old");
}

// The ids kept are 3, 5, 0 and x. The second 3, 4294967295, -1 and +5 each get the next number
// above the largest kept id 5, in document order: 6, 7, 8 and 9.
TEST(VersionSaveConvert, ClashingIdsGetFreshOnes)
{
  const char* v7 = "<QV27Scenario versionsave=\"7\"><units>"
                   "<unit id=\"3\"/><unit id=\"3\"/><unit id=\"5\"/><unit id=\"4294967295\"/>"
                   "<unit id=\"-1\"/><unit id=\"+5\"/><unit id=\"x\"/><unit id=\"0\"/>"
                   "</units></QV27Scenario>";
  Converted c;
  Convert(SplitLines(v7), c);
  std::vector<std::string> ids;
  for (int i = 0; i < Units(c.doc).ChildCount(); ++i)
    ids.push_back(Units(c.doc).Child(i).AttributeText("id"));
  // "x" is no integer: it is left for the load to report.
  EXPECT_EQ(ids, (std::vector<std::string>{"3", "6", "5", "7", "8", "9", "x", "0"}));
}

TEST(VersionSaveConvert, RunsOnTheUnitStoreWithTheProgramVersion)
{
  // A minimal host that hands the store its document and fixed answers for the unit counter and
  // the heading-arrow default.
  struct Host : IUnitStoreHost
  {
    XmlDocument doc;
    XmlDocument& ScenarioDocument() override { return doc; }
    uint32_t UnitCounter() const override { return 0; }
    int8_t HdgArrowDefault() const override { return 1; }
  } host;
  TfrmUnit1 store(host);
  TextLines lines{"VersionSave=4", "VersionProg=1", "000000000003=Name=Q"};
  // The store's conversion passes GetVersion() as the program version and returns the result text
  // as a QString.
  EXPECT_EQ(store.VersionSaveConvert(lines, host.doc), QStringLiteral("in: v.4 out: v.7"));
  EXPECT_EQ(host.doc.Root().AttributeText("versionprog"), GetVersion().toStdString());
  // The padded key "000000000003" becomes id 3 under version 4, so the unit can be found by that
  // id.
  EXPECT_EQ(store.GetUnit(3, QStringLiteral("Name")), QStringLiteral("Q"));
}

} // namespace
} // namespace vtr

#include "xml/XmlDocument.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace vtr;

namespace {

// A small document with every kind of element the readable form distinguishes.
void BuildSample(XmlDocument& doc)
{
  doc.CreateEmpty("Root");
  doc.SetReadable(true);
  XmlNode root = doc.Root();
  root.AppendAttribute("versionsave", "7");
  XmlNode notes = root.AppendChild("notes");
  XmlNode note = notes.AppendChild("note");
  note.AppendAttribute("timestamp", "0.0");
  note.SetText("a & b <c>");
  root.AppendChild("units");
  XmlNode t = root.AppendChild("timestamps").AppendChild("timestamp");
  t.AppendAttribute("name", "say \"start\"");
  t.SetTextFloat(41634.8665);
}

} // namespace

TEST(XmlDocument, ReadableFormBytes)
{
  XmlDocument doc;
  BuildSample(doc);
  EXPECT_EQ(doc.SaveToText(),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
            "<Root versionsave=\"7\">\r\n"
            "\t<notes>\r\n"
            "\t\t<note timestamp=\"0.0\">a &amp; b &lt;c&gt;</note>\r\n"
            "\t</notes>\r\n"
            "\t<units/>\r\n"
            "\t<timestamps>\r\n"
            "\t\t<timestamp name=\"say &quot;start&quot;\">41634.9</timestamp>\r\n"
            "\t</timestamps>\r\n"
            "</Root>\r\n");
}

TEST(XmlDocument, FileIsUtf8WithoutBomAndReadsBackEqual)
{
  XmlDocument doc;
  BuildSample(doc);
  doc.Root().ChildByName("units").AppendChild("unit").SetText("Zürich – 日本");
  QTemporaryDir dir;
  const std::string path = (dir.path() + "/s.vtrsc").toStdString();
  doc.SaveToFile(path);

  QFile f(QString::fromStdString(path));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  EXPECT_TRUE(bytes.startsWith("<?xml"));
  EXPECT_TRUE(bytes.contains("Zürich – 日本"));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(path + ".part")));

  XmlDocument back;
  back.SetReadable(true);
  back.LoadFromText(bytes.toStdString());
  EXPECT_TRUE(back.HasDeclaration());
  EXPECT_EQ(back.SaveToText(), doc.SaveToText());
  // Whitespace between elements is layout, not content; blanks alone as a text are content.
  EXPECT_EQ(back.Root().ChildByName("units").Text(), "");
  back.Root().ChildByName("units").AppendChild("name").SetText(" ");
  XmlDocument again;
  again.LoadFromText(back.SaveToText());
  EXPECT_EQ(again.Root().ChildByName("units").ChildByName("name").Text(), " ");
}

TEST(XmlDocument, LookupsIgnoreCase)
{
  XmlDocument doc;
  doc.LoadFromText("<r><Units ID=\"4\" id=\"5\"><x/></Units><units/></r>");
  XmlNode units = doc.Root().ChildByName("UNITS");
  ASSERT_TRUE(units);
  EXPECT_EQ(units.Name(), "Units");
  EXPECT_EQ(units.AttributeText("id"), "4");
  EXPECT_EQ(units.AttributeText("missing"), "");
  EXPECT_FALSE(units.Attribute("missing").has_value());
  units.SetAttribute("Id", "6");
  EXPECT_EQ(units.AttributeText("ID"), "6");
  EXPECT_EQ(units.AttributeCount(), 2);
  EXPECT_EQ(doc.Root().ChildCount(), 2);
  EXPECT_EQ(doc.Root().Child(1).Name(), "units");
  EXPECT_FALSE(doc.Root().Child(2));
  EXPECT_EQ(units.EnsureChild("X").Name(), "x");
  EXPECT_EQ(units.EnsureChild("y").Name(), "y");
  EXPECT_EQ(units.ChildCount(), 2);
}

TEST(XmlDocument, TextAndAttributesRoundTripEscapes)
{
  XmlDocument doc;
  doc.CreateEmpty("r");
  XmlNode e = doc.Root().AppendChild("e");
  const std::string awkward = "<&>\"' \t\r\nend";
  e.AppendAttribute("a", awkward);
  e.SetText(awkward);
  for (bool readable : {true, false}) {
    doc.SetReadable(readable);
    XmlDocument back;
    back.LoadFromText(doc.SaveToText());
    EXPECT_EQ(back.Root().ChildByName("e").AttributeText("a"), awkward);
    EXPECT_EQ(back.Root().ChildByName("e").Text(), awkward);
  }
}

TEST(XmlDocument, SetTextReplacesAndEmptyTextSelfCloses)
{
  XmlDocument doc;
  doc.CreateEmpty("r");
  doc.SetReadable(true);
  XmlNode e = doc.Root().AppendChild("alt");
  e.SetTextInt(-12);
  e.SetText("7");
  EXPECT_EQ(e.Text(), "7");
  EXPECT_EQ(doc.Root().ChildText("ALT"), "7");
  EXPECT_EQ(doc.Root().ChildText("none", "dflt"), "dflt");
  e.SetText("");
  EXPECT_NE(doc.SaveToText().find("\t<alt/>\r\n"), std::string::npos);
  doc.Root().RemoveChild(e);
  EXPECT_EQ(doc.Root().ChildCount(), 0);
}

TEST(XmlDocument, MixedContentKeepsItsText)
{
  XmlDocument doc;
  doc.SetReadable(true);
  doc.LoadFromText("<r><m>text<c/>tail</m></r>");
  XmlDocument back;
  back.LoadFromText(doc.SaveToText());
  EXPECT_EQ(back.Root().ChildByName("m").Text(), "text");
  EXPECT_TRUE(back.Root().ChildByName("m").ChildByName("c"));
}

TEST(XmlDocument, BadTextIsAClearErrorAndLeavesItEmpty)
{
  XmlDocument doc;
  doc.CreateEmpty("r");
  for (const char* bad : {"", "<r>", "not xml", "<a></b>", "<?xml version=\"1.0\"?>"}) {
    EXPECT_THROW(doc.LoadFromText(bad), EXmlError) << bad;
    EXPECT_FALSE(doc.Root());
  }
}

TEST(XmlDocument, DeepNestingIsWrittenWithoutRecursion)
{
  // Deep enough to overflow the stack of a recursive writer; the readable form indents each
  // level, so it gets a shallower document.
  for (const auto& [depth, readable] : {std::pair{200000, false}, std::pair{4000, true}}) {
    std::string text;
    for (int i = 0; i < depth; ++i)
      text += "<a>";
    for (int i = 0; i < depth; ++i)
      text += "</a>";
    XmlDocument doc;
    doc.LoadFromText(text);
    doc.SetReadable(readable);
    const std::string out = doc.SaveToText();
    const size_t levels = static_cast<size_t>(depth) - 1;
    // Readable: (depth-1)^2 TABs, "<a>" and "</a>" lines, one "<a/>" line. Inline: one "<a/>".
    EXPECT_EQ(out.size(), readable ? levels * levels + 11 * levels + 6 : text.size() - 3);
  }
}

TEST(XmlDocument, UnwritableFileIsReportedAndNothingIsLeft)
{
  XmlDocument doc;
  doc.CreateEmpty("r");
  QTemporaryDir dir;
  const QString missing = dir.path() + "/no/such/folder/s.vtrsc";
  EXPECT_THROW(doc.SaveToFile(missing.toStdString()), EXmlError);
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST(XmlDocument, LoadedLayoutBlanksAndForeignEncodingDoNotReachTheWrittenForm)
{
  // An older release's file: another encoding named in the declaration (its bytes reached us
  // as UTF-8) and an empty element holding only its indentation.
  XmlDocument doc;
  doc.LoadFromText("<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n"
                   "<scenario>\r\n\t<units>\r\n\t</units>\r\n\t<name> </name>\r\n</scenario>");
  doc.SetReadable(true);
  doc.Root().ChildByName("units").AppendChild("unit").SetAttribute("id", "0");
  EXPECT_EQ(doc.SaveToText(), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                              "<scenario>\r\n"
                              "\t<units>\r\n"
                              "\t\t<unit id=\"0\"/>\r\n"
                              "\t</units>\r\n"
                              "\t<name> </name>\r\n"
                              "</scenario>\r\n");
}

namespace {

// Every node of a document with its kind, name, value and attributes, in document order.
std::string Dump(pugi::xml_node n)
{
  std::string out = std::to_string(n.type()) + "[" + n.name() + "|" + n.value() + "|";
  for (auto a = n.first_attribute(); a; a = a.next_attribute())
    out += std::string(a.name()) + "=" + a.value() + ";";
  for (auto c = n.first_child(); c; c = c.next_sibling())
    out += Dump(c);
  return out + "]";
}

// Where the document says it reads back as it is, it does; where it says not, reading back
// changes it (so taking it as it is would be wrong there).
TEST(XmlDocument, ReadsBackAsItIsExactlyWhenWritingAndReadingChangesNothing)
{
  const struct
  {
    const char* what;
    const char* text;
    bool asItIs;
  } cases[] = {
      {"plain", "<?xml version=\"1.0\"?><a x=\"1\"><b>t</b><c/></a>", true},
      {"layout blanks", "<a>\r\n\t<b> t </b>\r\n\t<c>\n</c>\r\n</a>\r\n", true},
      {"mixed content", "<a>x<b/>y<c>z</c> </a>", true},
      {"CR by reference", "<a><b>&#13;</b>&#13;<e/></a>", true},
      {"blank by reference beside an element", "<a>&#32;<d/></a>", false},
      {"tabs and line ends in attributes", "<a x=\"&#9;1&#10;2&#13;\" y=\"a&#9;\"/>", true},
      {"no declaration", "<a/>", true},
      {"CDATA", "<a><![CDATA[x]]></a>", false},
      {"text beside CDATA", "<a>x<![CDATA[y]]></a>", false},
      {"text split by a comment", "<a>x<!-- c -->y</a>", false},
      {"a blank after a comment beside text", "<a>x<!-- c --> </a>", true},
      {"blank CDATA beside an element", "<a><![CDATA[ ]]><b/></a>", false},
      {"empty CDATA", "<a><![CDATA[]]></a>", false},
      {"blank CDATA alone", "<a><![CDATA[ \n ]]></a>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    XmlDocument doc;
    doc.LoadFromText(c.text);
    EXPECT_EQ(doc.ReadsBackAsItIs(), c.asItIs);
    XmlDocument back;
    back.LoadFromText(doc.SaveToText());
    EXPECT_EQ(Dump(doc.Raw()) == Dump(back.Raw()), c.asItIs) << Dump(doc.Raw());
  }

  // Made in memory: blank text beside an element, text next to text, an empty text.
  XmlDocument made;
  made.CreateEmpty("a");
  made.Root().AppendChild("b");
  EXPECT_TRUE(made.ReadsBackAsItIs());
  made.Raw().document_element().append_child(pugi::node_pcdata).set_value(" \t\n");
  EXPECT_FALSE(made.ReadsBackAsItIs());
  made.Raw().document_element().last_child().set_value("t");
  EXPECT_TRUE(made.ReadsBackAsItIs());
  made.Raw().document_element().append_child(pugi::node_pcdata).set_value("u");
  EXPECT_FALSE(made.ReadsBackAsItIs());
  made.Raw().document_element().last_child().set_value("");
  EXPECT_FALSE(made.ReadsBackAsItIs());
  made.Raw().document_element().remove_child(made.Raw().document_element().last_child());
  made.Raw().append_child("second");
  EXPECT_FALSE(made.ReadsBackAsItIs());
}

// Swapped, each document has the other's content; handles kept from before are stale.
TEST(XmlDocument, SwapTradesContent)
{
  XmlDocument a, b;
  a.LoadFromText("<a><x/></a>");
  b.LoadFromText("<b/>");
  b.SetReadable(true);
  const uint64_t before = XmlStructureGeneration();
  a.Swap(b);
  EXPECT_NE(XmlStructureGeneration(), before);
  EXPECT_EQ(a.Root().Name(), "b");
  EXPECT_EQ(b.Root().Name(), "a");
  EXPECT_TRUE(b.Root().ChildByName("x"));
  EXPECT_TRUE(b.Readable()); // the layout stays with the document object
  EXPECT_EQ(b.SaveToText(), "<a>\r\n\t<x/>\r\n</a>\r\n");
}

} // namespace

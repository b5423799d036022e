// Layer files: choosing a reader, the reader's iteration and progress, every layout from version
// 0x300 to 0x500 (byte fixtures written here from the file layout), damaged and truncated
// files, side documents, and files from the writer read back.
#include "globe/GLYRReader.h"

#include "LYRFileWriter.h"
#include "globe/GLayer.h"
#include "globe/GPresenter.h"
#include "globe/GXML.h"

#include "globecore/GlobeTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <tuple>

namespace vtr {
namespace {

using vtrtest::ErrorText;

// Colours beside the engine's own constants.
constexpr TColor kNavy = 0x800000;
constexpr TColor kYellow = 0x00FFFF;
constexpr TColor kGreen = 0x008000;
constexpr TColor kMaroon = 0x000080;
constexpr TColor kTeal = 0x808000;
constexpr TColor kPurple = 0x800080;
constexpr TColor kOlive = 0x008080;
constexpr TColor kGray = 0x808080;
constexpr TColor kFuchsia = 0xFF00FF;

// Builds a file byte by byte.
struct Bytes
{
  // The stream holds the bytes and is declared before w, because members are built in declaration
  // order and w binds to the stream when it is constructed.
  TGMemoryStream stream;
  TGStreamWriter w{stream};
  // Returns the bytes written so far, so it can also measure a prefix, as the cut test does right
  // after the version word.
  std::vector<uint8_t> Data() const { return stream.Bytes(); }
};

// Each test gets a fresh temporary folder in dir_, which goes away with the fixture, so file names
// may repeat from test to test.
class LYRFile : public ::testing::Test
{
protected:
  // Joins the folder and the name without touching the disk, so it can also name files that do not
  // exist, such as missing.lyr.
  std::string Path(const std::string& name) const
  {
    return (dir_.path() + "/").toStdString() + name;
  }

  // Truncates any earlier file of the same name, which the loops rely on when they rewrite one
  // path for each case; returns the full path for the reader and for the expected error text.
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const
  {
    const std::string path = Path(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // Only names the file; nothing is opened or read until First is called.
  static std::unique_ptr<TGLYRFileReader> Reader(const std::string& path)
  {
    auto reader = std::make_unique<TGLYRFileReader>();
    reader->SetFileName(path);
    return reader;
  }

  // Drives the reader through First and then Next until either returns null; an exception from the
  // reader passes straight to the caller, which the damage tests rely on.
  static std::vector<std::shared_ptr<IGMapPoint>> ReadAll(TGCustomDataReader& reader)
  {
    std::vector<std::shared_ptr<IGMapPoint>> objects;
    for (auto obj = reader.First(); obj; obj = reader.Next())
      objects.push_back(obj);
    return objects;
  }

  QTemporaryDir dir_;
};

// Copies the chain's points into a vector, so whole rings compare with EXPECT_EQ and print on
// failure.
std::vector<TGPointLL> Points(const TGPointStore& chain)
{
  const auto pts = chain.Points();
  return {pts.begin(), pts.end()};
}

// ---------------------------------------------------------------------------------------------
// One content in the layout of each version

constexpr TColor kFontBk = 0x445566;

// A point presenter (under its old class name), a polygon presenter, a titled point and a
// closed poly of two rings: the first stored in full, the second in the coarse, delta-coded
// form with one escape.
std::vector<uint8_t> VersionFixture(uint16_t v)
{
  Bytes b;
  TGStreamWriter& w = b.w;
  // The version word comes first in every layout and steers each branch below.
  w.WriteWord(v);
  // Layouts before 0x500 carry the MER right after the version word; 0x500 has none.
  if (v < 0x500) w.WriteMER({1, 2, 3, 4});
  // A font: from 0x500 its background colour leads, then colour, size unit, size 10, angle 450,
  // style bits and name; older files read clWhite as the background, as the test expects.
  const auto font = [&](TColor color, const std::string& name) {
    if (v >= 0x500) w.WriteInteger(kFontBk);
    w.WriteInteger(color);
    w.WriteByte(guMeter);
    w.WriteSmallInt(10);
    w.WriteSmallInt(450);
    w.WriteByte(FontStyleBit(gfsBold) | FontStyleBit(gfsItalic));
    w.WriteShortString(name);
  };
  // A pen: before 0x400 the width is one byte and no unit is stored; from 0x400 the width takes
  // four bytes and a unit byte follows it.
  const auto pen = [&](TColor color, TGPenStyle style, uint8_t width) {
    w.WriteInteger(color);
    w.WriteByte(style);
    if (v < 0x400) {
      w.WriteByte(width);
    } else {
      w.WriteInteger(width);
      w.WriteByte(guPixel);
    }
  };
  // A brush: its background colour is stored only from 0x405; older files read the background as
  // the brush colour.
  const auto brush = [&](TColor color, TColor bkColor, TGBrushStyle style) {
    w.WriteInteger(color);
    if (v >= 0x405) w.WriteInteger(bkColor);
    w.WriteByte(style);
  };
  // A presenter head. From 0x500 it opens with alpha 200, title column 2, next presenter 9, title
  // zoom maximum 5000, zoom minimum 10 and a zoom unit byte; older heads start at the id, and
  // those fields read as 255 and zeros.
  const auto head = [&](int32_t id, const std::string& name) {
    if (v >= 0x500) {
      w.WriteByte(200);
      w.WriteSmallInt(2);
      w.WriteInteger(9);
      w.WriteInteger(5000);
      w.WriteInteger(10);
      w.WriteByte(guMile);
    }
    w.WriteInteger(id);
    // The title offset -5 takes four bytes from 0x400 and one signed byte above 0x300; at 0x300 it
    // is absent and reads as 0.
    if (v >= 0x400)
      w.WriteInteger(-5);
    else if (v > 0x300)
      w.WriteShortInt(-5);
    w.WriteShortString(name);
    w.WriteByte(taTop);
    font(clRed, "Courier");
  };

  // Each section is a record count followed by a class name; this one uses the old name
  // TPointPresenter, which still yields a TGPointPresenter.
  w.WriteInteger(1);
  w.WriteShortString("TPointPresenter");
  head(7, "Ports");
  // Point type and unit come first, then the size -12: because it is negative, the maximum 40
  // follows, and the size reads as 12.
  w.WriteByte(ppSquare);
  w.WriteByte(guPixel);
  w.WriteInteger(-12);
  w.WriteInteger(40);
  // Symbol index 65, then an empty short string that the test does not inspect.
  w.WriteSmallInt(65);
  w.WriteShortString("");
  pen(clRed, gpsDash, 3);
  brush(clLime, clBlue, gbsCross);
  font(kNavy, "Symbol");

  // A second one-record section; its id 8 lets the test find it with ByID.
  w.WriteInteger(1);
  w.WriteShortString("TGPolygonPresenter");
  head(8, "Coast");
  pen(kYellow, gpsSolid, 2);
  brush(kGreen, clSilver, gbsDiagCross);

  // A data block of one point record under the class name TGMapObject, which reads back as a
  // TGMapPoint.
  w.WriteInteger(1);
  w.WriteShortString("TGMapObject");
  // The flags decide which optional fields follow: the title, the id 99, the user id ct and the
  // zoom pair 1 and 2, then presenter 7 and the position.
  w.WriteWord(ofTitle | ofID | ofUserID | ofZoomMinMax);
  // The title is a long string from 0x500 and a short string before it.
  if (v >= 0x500)
    w.WriteLongString("Cape Town, ZA");
  else
    w.WriteShortString("Cape Town, ZA");
  w.WriteInteger(99);
  w.WriteShortString("ct");
  w.WriteInteger(1);
  w.WriteInteger(2);
  w.WriteSmallInt(7);
  w.WritePointLL(PointLL(99'468'000, -183'168'000), false, false);

  w.WriteInteger(1);
  w.WriteShortString("TGPolyObject");
  // A poly record: closed, with several rings and a user id; presenter 8 follows the user id.
  w.WriteWord(ofClosed | ofMultiRing | ofUserID);
  w.WriteShortString("island");
  w.WriteSmallInt(8);
  // The first ring, three points at full precision. 0x500 stores the first point, then small-int
  // deltas: (1000,2000) plus (500,500) is (1500,2500), and plus (-500,500) is (1000,3000). Older
  // layouts write each point in full.
  const auto fullRing = [&] {
    w.WriteWord(3);
    w.WritePointLL(PointLL(1000, 2000), false, false);
    if (v >= 0x500) { // deltas
      w.WriteSmallInt(500);
      w.WriteSmallInt(500);
      w.WriteSmallInt(-500);
      w.WriteSmallInt(500);
    } else { // every point in full
      w.WritePointLL(PointLL(1500, 2500), false, false);
      w.WritePointLL(PointLL(1000, 3000), false, false);
    }
  };
  // The coarse ring counts in units of 90,000. 600 and 1200 give (54,000,000, 108,000,000). The
  // short deltas 6 and -3 add 540,000 and -270,000. 127 escapes, and the pair after it is read in
  // the same units, giving (-54,000,000, -108,000,000).
  const auto coarseRing = [&] {
    w.WriteWord(3);
    w.WriteSmallInt(600); // 10 degrees in units of 90,000 GU
    w.WriteSmallInt(1200);
    w.WriteShortInt(6);
    w.WriteShortInt(-3);
    w.WriteShortInt(127); // escape: a full point follows
    w.WriteSmallInt(-600);
    w.WriteSmallInt(-1200);
  };
  // From 0x500 the chain count is a small int, and each ring is preceded by its flag byte: 0 for a
  // full ring, ps16Bit for a coarse one. Before 0x500 the count is a word, the first ring follows
  // at once, and a flags word stands before the second ring.
  if (v >= 0x500) {
    w.WriteSmallInt(2);
    w.WriteByte(0);
    fullRing();
    w.WriteByte(ps16Bit);
    coarseRing();
  } else {
    w.WriteWord(2);
    fullRing();
    w.WriteWord(ofCompressed | of16Bit); // the next chain's flags
    coarseRing();
  }
  // A count of 0 after the last block is the end mark that makes the file whole.
  w.WriteInteger(0);
  return b.Data();
}

class LYRVersions : public LYRFile, public ::testing::WithParamInterface<uint16_t>
{
};

TEST_P(LYRVersions, EveryLayoutReadsTheSameContent)
{
  const uint16_t v = GetParam();
  auto reader = Reader(Write("v.lyr", VersionFixture(v)));
  const auto objects = ReadAll(*reader);
  // FileVersion reports the word as stored, so each instance checks its own layout.
  EXPECT_EQ(reader->FileVersion(), v);
  // The two presenter sections fill the presenter store, not the object list, so only the point
  // and the poly count as objects.
  ASSERT_EQ(objects.size(), 2u);
  ASSERT_EQ(reader->Presenters().Count(), 2);

  auto* point = dynamic_cast<TGPointPresenter*>(reader->Presenters().ByID(7));
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(point->Name(), "Ports");
  // The title offset: four bytes from 0x400, one signed byte before, none in 0x300.
  EXPECT_EQ(point->TitleOffset(), v == 0x300 ? 0 : -5);
  EXPECT_EQ(point->TitleAlignment(), taTop);
  // Fields stored only from 0x500 read as defaults in older layouts: alpha 255 and zero for the
  // others.
  EXPECT_EQ(point->AlphaBlend(), v >= 0x500 ? 200 : 255);
  EXPECT_EQ(point->TitleColumn(), v >= 0x500 ? 2 : 0);
  EXPECT_EQ(point->NextPresenterID(), v >= 0x500 ? 9 : 0);
  EXPECT_EQ(point->TitleZoomMax(), v >= 0x500 ? 5000 : 0);
  EXPECT_EQ(point->TitleZoomMin(), v >= 0x500 ? 10 : 0);
  EXPECT_EQ(point->TitleFont().Name(), "Courier");
  EXPECT_EQ(point->TitleFont().Color(), clRed);
  EXPECT_EQ(point->TitleFont().BkColor(), v >= 0x500 ? kFontBk : clWhite);
  EXPECT_EQ(point->TitleFont().SizeUnit(), guMeter);
  EXPECT_EQ(point->TitleFont().Size(), 10);
  EXPECT_EQ(point->TitleFont().Angle(), 450);
  EXPECT_EQ(point->TitleFont().Style(), FontStyleBit(gfsBold) | FontStyleBit(gfsItalic));
  EXPECT_EQ(point->PointType(), ppSquare);
  // A negative size is the size, with the maximum after it.
  EXPECT_EQ(point->PointSize(), 12);
  EXPECT_EQ(point->MaxPointSize(), 40);
  EXPECT_EQ(point->SymbolIndex(), 65);
  EXPECT_EQ(point->PointPen().Color(), clRed);
  EXPECT_EQ(point->PointPen().Style(), gpsDash);
  EXPECT_EQ(point->PointPen().Width(), 3);
  // Pens before 0x400 store no unit, yet the unit reads as guPixel in every layout.
  EXPECT_EQ(point->PointPen().WidthUnit(), guPixel);
  EXPECT_EQ(point->PointBrush().Color(), clLime);
  // Before 0x405 the background falls back to the brush colour, clLime here.
  EXPECT_EQ(point->PointBrush().BkColor(), v >= 0x405 ? clBlue : clLime);
  EXPECT_EQ(point->PointBrush().Style(), gbsCross);
  EXPECT_EQ(point->PointFont().Name(), "Symbol");
  EXPECT_EQ(point->PointFont().Color(), kNavy);

  auto* polygon = dynamic_cast<TGPolygonPresenter*>(reader->Presenters().ByID(8));
  ASSERT_NE(polygon, nullptr);
  EXPECT_EQ(polygon->Name(), "Coast");
  EXPECT_EQ(polygon->PolyPen().Color(), kYellow);
  EXPECT_EQ(polygon->PolyPen().Width(), 2);
  EXPECT_EQ(polygon->PolyBrush().Color(), kGreen);
  EXPECT_EQ(polygon->PolyBrush().BkColor(), v >= 0x405 ? clSilver : kGreen);
  EXPECT_EQ(polygon->PolyBrush().Style(), gbsDiagCross);

  // A title with a comma but no quotes becomes one quoted item.
  EXPECT_EQ(objects[0]->ClassName(), "TGMapPoint");
  EXPECT_EQ(objects[0]->ObjectDataCSL(), "\"Cape Town, ZA\"");
  EXPECT_EQ(objects[0]->GetAttribute(0), "Cape Town, ZA");
  EXPECT_EQ(objects[0]->UserID(), "ct");
  // Presenter id 7 links the point to the Ports presenter.
  EXPECT_EQ(objects[0]->PresenterID(), 7);
  EXPECT_EQ(objects[0]->Centroid(), PointLL(99'468'000, -183'168'000));

  auto poly = std::dynamic_pointer_cast<IGMapPoly>(objects[1]);
  ASSERT_NE(poly, nullptr);
  EXPECT_TRUE(poly->Closed());
  EXPECT_EQ(poly->UserID(), "island");
  EXPECT_EQ(poly->PresenterID(), 8);
  // The poly record has no ofTitle flag, so its comma text is empty.
  EXPECT_EQ(poly->ObjectDataCSL(), "");
  ASSERT_EQ(poly->Chains().Count(), 2);
  EXPECT_EQ(
      Points(poly->Chains().GetChain(0)),
      (std::vector<TGPointLL>{PointLL(1000, 2000), PointLL(1500, 2500), PointLL(1000, 3000)}));
  // The coarse ring as traced in the fixture: the scaled start, two scaled deltas, then the
  // escaped point.
  EXPECT_EQ(
      Points(poly->Chains().GetChain(1)),
      (std::vector<TGPointLL>{PointLL(54'000'000, 108'000'000), PointLL(54'540'000, 107'730'000),
                              PointLL(-54'000'000, -108'000'000)}));
  // Reading past the last object closes the file.
  EXPECT_FALSE(reader->IsOpen());
  // The reader records its file name under SourceName.
  EXPECT_EQ(reader->MetaData().Value("SourceName"), reader->FileName());
}

// The versions sit on each boundary of the fixture's branches. 0x300 has no title offset. 0x3FF
// has a one-byte offset and pen width. 0x400 has four-byte ones and a pen unit. 0x405 adds the
// brush background. 0x4FF is the last before 0x500, and 0x500 is the newest layout.
INSTANTIATE_TEST_SUITE_P(Layouts, LYRVersions,
                         ::testing::Values(0x300, 0x3FF, 0x400, 0x405, 0x4FF, 0x500),
                         [](const auto& info) {
                           // Eight bytes hold the v, up to four hex digits and the terminator,
                           // giving names such as v3FF, which contain only letters and digits as
                           // test names require.
                           char name[8];
                           std::snprintf(name, sizeof name, "v%X", info.param);
                           return std::string(name);
                         });

// ---------------------------------------------------------------------------------------------
// Choosing a reader, names, side documents

TEST_F(LYRFile, AReaderIsChosenByTheFileExtension)
{
  // Just the version word; this test chooses a reader and saves it but never iterates it.
  Bytes b;
  b.w.WriteWord(0x500);
  // The extension is upper case and the reader is still chosen, so the match on the extension
  // ignores letter case.
  const std::string lyr = Write("World Outline.LYR", b.Data());
  auto reader = DataReaderForFile(nullptr, lyr);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->ClassName(), "TGLYRFileReader");
  EXPECT_EQ(reader->FileName(), lyr);
  // The name is the file name without its folder or extension.
  EXPECT_EQ(reader->Name(), "World Outline");
  const TGRegisteredClass* entry = FindGlobeClass("TGLYRFileReader");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->DisplayName, "LYR File Reader");

  // A missing file, another extension and no extension all give null, even with the same bytes, so
  // the bytes alone do not choose a reader.
  EXPECT_EQ(DataReaderForFile(nullptr, Path("missing.lyr")), nullptr);
  EXPECT_EQ(DataReaderForFile(nullptr, Write("data.xyz", b.Data())), nullptr);
  EXPECT_EQ(DataReaderForFile(nullptr, Write("noextension", b.Data())), nullptr);

  // The XML form carries the file name, which names the reader again.
  TGXML_Document doc("Component");
  // The reader's XML form holds its class and its file name; loading it into a fresh reader
  // restores the file name, and the name follows from it.
  reader->SaveToXML(doc.Document());
  EXPECT_EQ(doc.Document().Attribute("Class"), "TGLYRFileReader");
  EXPECT_EQ(doc.Document().Attribute("Filename"), lyr);
  TGLYRFileReader copy;
  copy.LoadFromXML(doc.Document());
  EXPECT_EQ(copy.FileName(), lyr);
  EXPECT_EQ(copy.Name(), "World Outline");
}

// Records which side document the reader was given.
class SideDocumentReader : public TGLYRFileReader
{
public:
  // The tag and the From attribute of the document handed to ReadMetaDataXML, joined by a colon;
  // it stays empty when the hook is never called.
  std::string Seen;

protected:
  // Replaces the reader's own handling of the document, so the test sees only which document
  // arrived.
  void ReadMetaDataXML(const TGXML_Element& root) override
  {
    Seen = root.ElementTag() + ":" + root.Attribute("From");
  }
};

TEST_F(LYRFile, TheSideDocumentOfTheFileComesBeforeTheOneOfItsExtension)
{
  // An empty layer of version 0x500: the version word and the end mark.
  Bytes b;
  b.w.WriteWord(0x500);
  b.w.WriteInteger(0);
  const std::string lyr = Write("Outline.lyr", b.Data());
  // Writes a side document as plain text beside the layer file.
  const auto xmd = [&](const std::string& name, const std::string& text) {
    Write(name, std::vector<uint8_t>(text.begin(), text.end()));
  };
  // Uses a fresh reader each time, so Seen starts empty. First returns null because the layer
  // holds no objects, and by then the side document has been passed on.
  const auto seen = [&] {
    SideDocumentReader reader;
    reader.SetFileName(lyr);
    EXPECT_EQ(reader.First(), nullptr);
    return reader.Seen;
  };
  // With no side document the hook is not called.
  EXPECT_EQ(seen(), "");
  // A document named after the extension applies to any lyr file in the folder.
  xmd("lyr.xmd", "<XMD From=\"extension\"/>");
  EXPECT_EQ(seen(), "XMD:extension");
  // A document named after the file takes precedence over the extension's.
  xmd("Outline.xmd", "<XMD From=\"file\"/>");
  EXPECT_EQ(seen(), "XMD:file");
  // Nothing reads the side document, so a damaged one does not stop the layer.
  xmd("Outline.xmd", "<XMD From=\"file");
  // The damaged file document is not replaced by the extension's, which still exists: the hook is
  // not called, and First still returns null without an error.
  EXPECT_EQ(seen(), "");
}

// ---------------------------------------------------------------------------------------------
// Header sections and records

TEST_F(LYRFile, AFirstCountOfZeroEndsTheHeaderAndTheDataFollows)
{
  // The header's first count is 0, so there are no header sections, and the next count, 2, opens a
  // data block of TGMapPoint records.
  Bytes b;
  b.w.WriteWord(0x500);
  b.w.WriteInteger(0);
  b.w.WriteInteger(2);
  b.w.WriteShortString("TGMapPoint");
  for (int i = 0; i < 2; ++i) {
    // Each record has flags 0 and so no optional fields, then presenter i+1 and the position.
    b.w.WriteWord(0);
    b.w.WriteSmallInt(static_cast<int16_t>(i + 1));
    b.w.WritePointLL(PointLL(i, -i), false, false);
  }
  // The data's own end mark.
  b.w.WriteInteger(0);
  auto reader = Reader(Write("zero.lyr", b.Data()));
  const auto objects = ReadAll(*reader);
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[1]->PresenterID(), 2);
  EXPECT_EQ(objects[1]->Centroid(), PointLL(1, -1));
  // No presenter section leaves the store empty, and with no ColumnNames section the metadata
  // still names one column, Title.
  EXPECT_EQ(reader->Presenters().Count(), 0);
  EXPECT_EQ(reader->MetaData().Value("ColumnNames"), "Title");
}

TEST_F(LYRFile, TitlesAreQuotedUnlessTheyAreCommaTextAlready)
{
  // Each case holds the stored title, the comma text expected for it and the items that text
  // splits into.
  struct Case
  {
    std::string title;
    std::string csl;
    std::vector<std::string> attributes;
  };
  const Case cases[] = {
      {"Harbour", "\"Harbour\"", {"Harbour"}},
      {"Cape Town, ZA", "\"Cape Town, ZA\"", {"Cape Town, ZA"}},
      {"\"Table Bay\",\"Port\"", "\"Table Bay\",\"Port\"", {"Table Bay", "Port"}},
      // A quote inside is doubled, so the title stays one item.
      {"5\" gun", "\"5\"\" gun\"", {"5\" gun"}},
      {"", "", {""}},
  };
  // One block, with one record for each case, each record carrying only a title.
  Bytes b;
  b.w.WriteWord(0x500);
  b.w.WriteInteger(static_cast<int32_t>(std::size(cases)));
  b.w.WriteShortString("TGMapPoint");
  for (const Case& c : cases) {
    b.w.WriteWord(ofTitle);
    // Version 0x500 stores titles as long strings.
    b.w.WriteLongString(c.title);
    b.w.WriteSmallInt(0);
    b.w.WritePointLL({}, false, false);
  }
  b.w.WriteInteger(0);
  auto reader = Reader(Write("titles.lyr", b.Data()));
  const auto objects = ReadAll(*reader);
  ASSERT_EQ(objects.size(), std::size(cases));
  // The comma text is compared whole and each item separately. A title already in comma text
  // splits into its items, any other title stays one item, and an empty title gives empty text
  // with an empty first item.
  for (size_t i = 0; i < objects.size(); ++i) {
    EXPECT_EQ(objects[i]->ObjectDataCSL(), cases[i].csl) << cases[i].title;
    for (size_t k = 0; k < cases[i].attributes.size(); ++k)
      EXPECT_EQ(objects[i]->GetAttribute(static_cast<int32_t>(k)), cases[i].attributes[k])
          << cases[i].title;
  }
}

TEST_F(LYRFile, PolyRecordsSingleHeightsAndOldChainsWithTheHeightFlag)
{
  // Version 0x400 needs the MER after the version word; an empty one is written here.
  Bytes b;
  b.w.WriteWord(0x400);
  b.w.WriteMER({});
  b.w.WriteInteger(1);
  // No header end mark: the first count opens a data block straight away.
  b.w.WriteShortString("TGMapPoly");
  // ofSingle: a position and no chains.
  b.w.WriteWord(ofSingle | ofClosed);
  // Presenter 3, then the position, which becomes the centroid of a poly with no chains.
  b.w.WriteSmallInt(3);
  b.w.WritePointLL(PointLL(-5'400'000, 2'700'000), false, false);
  // A point record with a height.
  b.w.WriteInteger(1);
  b.w.WriteShortString("TGObject");
  b.w.WriteWord(ofHeight | of16Bit);
  b.w.WriteSmallInt(0);
  b.w.WritePointLL(TGPointLL{900'000, 180'000, 270'000}, true, true);
  // An old chain under ofHeight and ofLongCount: a 32-bit count and points without heights.
  b.w.WriteInteger(1);
  b.w.WriteShortString("TGeoDataObject");
  b.w.WriteWord(ofHeight | ofLongCount);
  b.w.WriteSmallInt(0);
  // The 32-bit count under ofLongCount; two points follow.
  b.w.WriteInteger(2);
  b.w.WritePointLL(PointLL(10, 20), false, false);
  b.w.WritePointLL(PointLL(30, 40), false, false);
  // The end mark after the three blocks.
  b.w.WriteInteger(0);
  auto reader = Reader(Write("polys.lyr", b.Data()));
  const auto objects = ReadAll(*reader);
  ASSERT_EQ(objects.size(), 3u);

  auto single = std::dynamic_pointer_cast<IGMapPoly>(objects[0]);
  ASSERT_NE(single, nullptr);
  EXPECT_TRUE(single->Closed());
  EXPECT_EQ(single->Chains().Count(), 0);
  EXPECT_EQ(single->Centroid(), PointLL(-5'400'000, 2'700'000));

  EXPECT_EQ(objects[1]->Centroid(), (TGPointLL{900'000, 180'000, 270'000}));

  auto old = std::dynamic_pointer_cast<IGMapPoly>(objects[2]);
  ASSERT_NE(old, nullptr);
  ASSERT_EQ(old->Chains().Count(), 1);
  // Under ofHeight this old chain still stores no heights.
  EXPECT_FALSE(old->Chains().GetChain(0).StoreHeight());
  EXPECT_EQ(Points(old->Chains().GetChain(0)),
            (std::vector<TGPointLL>{PointLL(10, 20), PointLL(30, 40)}));
}

TEST_F(LYRFile, MetaDataPresenterXMLAndColumnNamesSections)
{
  Bytes b;
  b.w.WriteWord(0x500);
  // Metadata goes in as the comma text of its lines. The Author value contains a comma, and the
  // Presenters value holds presenter XML.
  KeyValueList meta;
  meta.SetValue("Author", "Survey, 1999");
  meta.SetValue(
      "Presenters",
      "<Component><Presenter Class=\"TGPolylinePresenter\" PresenterID=\"3\"/></Component>");
  b.w.WriteInteger(1);
  b.w.WriteShortString("MetaData");
  b.w.WriteLongString(ToCommaText(meta.Lines()));
  b.w.WriteInteger(1);
  b.w.WriteShortString("PresenterXML");
  // A PresenterXML section after the metadata, using the old class name TPointPresenter; it reads
  // as a TGPointPresenter.
  b.w.WriteLongString("<Presenter Class=\"TPointPresenter\" PresenterID=\"4\" Name=\"Old\"/>");
  b.w.WriteInteger(1);
  b.w.WriteShortString("ColumnNames");
  // The ColumnNames section replaces the default of Title.
  b.w.WriteLongString("Name,Depth");
  b.w.WriteInteger(0);
  auto reader = Reader(Write("meta.lyr", b.Data()));
  // The file holds only header sections and the end mark, so there are no objects.
  EXPECT_TRUE(ReadAll(*reader).empty());
  // The comma inside the value survives the comma-text round trip.
  EXPECT_EQ(reader->MetaData().Value("Author"), "Survey, 1999");
  EXPECT_EQ(reader->MetaData().Value("ColumnNames"), "Name,Depth");
  // The presenter XML section replaced the store that the metadata had filled.
  ASSERT_EQ(reader->Presenters().Count(), 1);
  EXPECT_EQ(reader->Presenters().GetPresenter(0).ClassName(), "TGPointPresenter");
  EXPECT_EQ(reader->Presenters().GetPresenter(0).Name(), "Old");
}

TEST_F(LYRFile, APointSizeNotNegativeReadsNoMaximum)
{
  // Version 0x4FF stores the MER, four-byte title offsets, pen widths with units and brushes with
  // a background colour, but fonts without one.
  Bytes b;
  b.w.WriteWord(0x4FF);
  b.w.WriteMER({});
  // One section holding two point presenter records.
  b.w.WriteInteger(2);
  b.w.WriteShortString("TGPointPresenter");
  for (int32_t size : {12, -12}) {
    // Ids 1 and 2, title offset 0, then the name and the alignment.
    b.w.WriteInteger(size < 0 ? 2 : 1);
    b.w.WriteInteger(0);
    b.w.WriteShortString(size < 0 ? "capped" : "plain");
    b.w.WriteByte(taNone);
    b.w.WriteInteger(0); // title font
    b.w.WriteByte(guPixel);
    b.w.WriteSmallInt(9);
    b.w.WriteSmallInt(0);
    b.w.WriteByte(0);
    b.w.WriteShortString("Arial");
    b.w.WriteByte(ppCircle);
    b.w.WriteByte(guPixel);
    // A size of 12 is stored as is and no maximum follows; -12 is followed by the maximum 30.
    b.w.WriteInteger(size);
    if (size < 0) b.w.WriteInteger(30);
    // The symbol index and the empty short string, as in the version fixture.
    b.w.WriteSmallInt(0);
    b.w.WriteShortString("");
    b.w.WriteInteger(0); // pen
    b.w.WriteByte(gpsSolid);
    b.w.WriteInteger(1);
    b.w.WriteByte(guPixel);
    b.w.WriteInteger(0); // brush, with its second colour from 0x405 on
    b.w.WriteInteger(0);
    b.w.WriteByte(gbsSolid);
    b.w.WriteInteger(0); // point font
    b.w.WriteByte(guPixel);
    b.w.WriteSmallInt(9);
    b.w.WriteSmallInt(0);
    b.w.WriteByte(0);
    b.w.WriteShortString("Arial");
  }
  b.w.WriteInteger(0);
  auto reader = Reader(Write("sizes.lyr", b.Data()));
  ReadAll(*reader);
  ASSERT_EQ(reader->Presenters().Count(), 2);
  auto& plain = dynamic_cast<TGPointPresenter&>(reader->Presenters().GetPresenter(0));
  auto& capped = dynamic_cast<TGPointPresenter&>(reader->Presenters().GetPresenter(1));
  // A non-negative size leaves the maximum at 0.
  EXPECT_EQ(plain.PointSize(), 12);
  EXPECT_EQ(plain.MaxPointSize(), 0);
  EXPECT_EQ(capped.Name(), "capped");
  EXPECT_EQ(capped.PointSize(), 12);
  EXPECT_EQ(capped.MaxPointSize(), 30);
}

// ---------------------------------------------------------------------------------------------
// Iteration and progress

// A version-0x500 file of n points, written by the writer.
std::vector<uint8_t> PointsFile(int n)
{
  // The writer builds the file in memory, and Finish completes it before the bytes are taken; the
  // tests read back all n points.
  TGMemoryStream stream;
  TGLYRFileWriter writer(stream);
  std::vector<std::shared_ptr<IGMapPoint>> objects;
  for (int i = 0; i < n; ++i) {
    auto p = std::make_shared<TGMapPoint>();
    // Point i sits at (i*1000, i*500), so the first is at (0,0).
    p->SetCentroid(PointLL(i * 1000, i * 500));
    objects.push_back(p);
  }
  writer.WriteObjects(objects);
  writer.Finish();
  return stream.Bytes();
}

TEST_F(LYRFile, ProgressReachesTheHandlerAtMostOnceASecond)
{
  // 250 points written by the writer, read under a fake clock.
  auto reader = Reader(Write("points.lyr", PointsFile(250)));
  using Clock = std::chrono::steady_clock;
  // A fake clock that starts at the epoch and moves only when the test moves it.
  Clock::time_point now{};
  // SetClock makes the reader time its progress by this value instead of the real clock.
  reader->SetClock([&now] { return now; });
  std::vector<std::tuple<TGProgressType, int32_t, double>> events;
  // Records each progress call as its kind, count and percent; the sender must be the reader.
  reader->OnProgress = [&](TGRoot* sender, TGProgressType kind, int32_t count, double percent) {
    EXPECT_EQ(sender, reader.get());
    events.emplace_back(kind, count, percent);
  };
  int handed = 0;
  // Called once for each object read; the object passed is the reader's current one.
  reader->OnReadObject = [&](TGCustomDataReader& sender, const std::shared_ptr<IGMapPoint>& obj) {
    EXPECT_EQ(&sender, reader.get());
    EXPECT_EQ(obj, sender.CurrentObject());
    ++handed;
  };

  // All 250 objects within one second: the start, no progress in between, the end.
  EXPECT_EQ(ReadAll(*reader).size(), 250u);
  EXPECT_EQ(handed, 250);
  // Time never moves in this pass, so only the start and end events arrive.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(std::get<0>(events[0]), pProgressStart);
  EXPECT_EQ(std::get<0>(events[1]), pProgressEnd);
  EXPECT_EQ(std::get<1>(events[1]), 250);
  EXPECT_DOUBLE_EQ(std::get<2>(events[1]), 100.0);

  // 6 ms an object: at the 100th object the second since the start has not passed, at the
  // 200th it has; the end always comes through.
  events.clear();
  // Now each object advances the clock by 6 ms; the progress handler stays in place, and handed no
  // longer counts.
  reader->OnReadObject = [&](TGCustomDataReader&, const std::shared_ptr<IGMapPoint>&) {
    now += std::chrono::milliseconds(6);
  };
  // ReadAll on the same reader starts over with First, and the clock goes on from 0 because the
  // first pass never moved it.
  EXPECT_EQ(ReadAll(*reader).size(), 250u);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(std::get<0>(events[1]), pProgress);
  // 200 of 250 objects is 80 percent, which the bounds below bracket.
  EXPECT_EQ(std::get<1>(events[1]), 200);
  EXPECT_GT(std::get<2>(events[1]), 50.0);
  EXPECT_LT(std::get<2>(events[1]), 100.0);
  EXPECT_EQ(std::get<0>(events[2]), pProgressEnd);
}

TEST_F(LYRFile, FirstStartsAgainAndAMissingFileYieldsNothing)
{
  // Three points written by the writer.
  const std::string path = Write("again.lyr", PointsFile(3));
  auto reader = Reader(path);
  ASSERT_NE(reader->First(), nullptr);
  ASSERT_NE(reader->Next(), nullptr);
  // ReadCount counts the objects returned since the last First.
  EXPECT_EQ(reader->ReadCount(), 2);
  // Calling First again reopens the file at the start: it returns the first point, at (0,0), and
  // the count goes back to 1.
  EXPECT_EQ(reader->First()->Centroid(), PointLL(0, 0));
  EXPECT_EQ(reader->ReadCount(), 1);
  EXPECT_EQ(ReadAll(*reader).size(), 3u);
  // After the last object the file is closed, and Next returns null.
  EXPECT_EQ(reader->Next(), nullptr); // closed

  std::filesystem::remove(path);
  // With the file gone, First returns null instead of raising an error, and nothing stays open.
  EXPECT_EQ(reader->First(), nullptr);
  EXPECT_FALSE(reader->IsOpen());
}

TEST_F(LYRFile, AMemorySourceTakesTheObjectsPresentersAndName)
{
  // The source takes ownership of the reader; its name, object count, presenters and metadata all
  // come from the file.
  TGMemoryObjectSource source;
  source.SetDataReader(Reader(Write("Harbours.lyr", VersionFixture(0x500))));
  EXPECT_EQ(source.Name(), "Harbours");
  EXPECT_EQ(source.ObjectCount(), 2);
  EXPECT_EQ(source.Presenters().Count(), 2);
  EXPECT_EQ(source.MetaData().Value("SourceName"), Path("Harbours.lyr"));

  // The source's XML form names the file; loading it reads the file again.
  TGXML_Element el("ObjectSource");
  source.SaveToXML(el);
  TGMemoryObjectSource loaded;
  // The file is still in the test folder, so loading rebuilds a LYR reader from the XML and reads
  // the file again.
  loaded.LoadFromXML(el);
  ASSERT_NE(dynamic_cast<TGLYRFileReader*>(loaded.DataReader()), nullptr);
  EXPECT_EQ(loaded.ObjectCount(), 2);
  EXPECT_EQ(loaded.Presenters().Count(), 2);
}

// ---------------------------------------------------------------------------------------------
// Damaged files

TEST_F(LYRFile, VersionsOutsideTheRangeAreRefused)
{
  // One version below 0x300, one above 0x500, and the largest word.
  for (uint16_t v : {0x2FF, 0x501, 0xFFFF}) {
    Bytes b;
    b.w.WriteWord(v);
    // An end mark follows, so only the version is wrong.
    b.w.WriteInteger(0);
    const std::string path = Write("bad.lyr", b.Data());
    char expected[64];
    // The version appears in upper-case hex, so 0x2FF gives Invalid File Version 2FF in, followed
    // by the path.
    std::snprintf(expected, sizeof expected, "Invalid File Version %X in ", v);
    auto reader = Reader(path);
    // expected + path appends the path to the message prefix as a std::string.
    EXPECT_EQ(ErrorText([&] { reader->First(); }), expected + path);
    EXPECT_FALSE(reader->IsOpen());
  }
}

// Every error names the file; the text before it tells what was wrong.
struct DamageCase
{
  // The test name shown by the instantiation.
  const char* name;
  std::function<void(TGStreamWriter&)> body; // after a version-0x500 word
  // Text that must appear in the error after the common prefix.
  const char* message;
};

class LYRDamage : public LYRFile, public ::testing::WithParamInterface<DamageCase>
{
};

// Each damaged file must stop the read with an exception; the test checks the message, the closed
// file and a single error event.
TEST_P(LYRDamage, IsRefusedWithAClearError)
{
  Bytes b;
  b.w.WriteWord(0x500);
  // The case writes its damaged content after the 0x500 version word.
  GetParam().body(b.w);
  const std::string path = Write("damaged.lyr", b.Data());
  auto reader = Reader(path);
  // Set only if ReadAll returns, so a refusal leaves it false.
  bool ended = false;
  int progressErrors = 0;
  // Counts pProgressError events; a refusal must report exactly one.
  reader->OnProgress = [&](TGRoot*, TGProgressType kind, int32_t, double) {
    progressErrors += kind == pProgressError;
  };
  const std::string error = ErrorText([&] {
    ReadAll(*reader);
    ended = true;
  });
  EXPECT_FALSE(ended);
  // The prefix names the file and a byte offset; the offset's value is not checked here.
  EXPECT_NE(error.find("Damaged layer file " + path + " at byte "), std::string::npos) << error;
  EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
  EXPECT_FALSE(reader->IsOpen());
  EXPECT_EQ(progressErrors, 1);
}

// Opens a block of count TGMapPoly records and starts the first: flags with several rings and
// presenter 0. The caller writes the chain count next.
void PointHead(TGStreamWriter& w, int32_t count)
{
  w.WriteInteger(count);
  w.WriteShortString("TGMapPoly");
  w.WriteWord(ofMultiRing);
  w.WriteSmallInt(0);
}

INSTANTIATE_TEST_SUITE_P(Files, LYRDamage,
                         ::testing::Values(DamageCase{"HugeTitleLength",
                                                      [](TGStreamWriter& w) {
                                                        // A title length of 0x7FFFFFFF with nothing after it
                                                        // is reported as the stream ending, not as a bad
                                                        // length.
                                                        w.WriteInteger(1);
                                                        w.WriteShortString("TGMapPoint");
                                                        w.WriteWord(ofTitle);
                                                        w.WriteInteger(0x7FFFFFFF);
                                                      },
                                                      "unexpected end of stream"},
                                           DamageCase{"NegativeTitleLength",
                                                      [](TGStreamWriter& w) {
                                                        w.WriteInteger(1);
                                                        w.WriteShortString("TGMapPoint");
                                                        w.WriteWord(ofTitle);
                                                        // A negative length is named in the error.
                                                        w.WriteInteger(-4);
                                                      },
                                                      "bad string length -4"},
                                           DamageCase{"HugePointCount",
                                                      [](TGStreamWriter& w) {
                                                        PointHead(w, 1);
                                                        w.WriteSmallInt(1);
                                                        // A chain under psLongCount whose 32-bit count runs
                                                        // far past the single point that follows it.
                                                        w.WriteByte(psLongCount);
                                                        w.WriteInteger(0x7FFFFFFF);
                                                        w.WritePointLL({}, false, false);
                                                      },
                                                      "unexpected end of stream"},
                                           DamageCase{"HugeChainCount",
                                                      [](TGStreamWriter& w) {
                                                        PointHead(w, 1);
                                                        // A chain count of 32767 with no chains after it.
                                                        w.WriteSmallInt(32767);
                                                      },
                                                      "unexpected end of stream"},
                                           DamageCase{"NegativeChainCount",
                                                      [](TGStreamWriter& w) {
                                                        PointHead(w, 1);
                                                        // A negative chain count is refused and named in the
                                                        // error.
                                                        w.WriteSmallInt(-1);
                                                      },
                                                      "bad chain count -1"},
                                           DamageCase{"HugeRecordCount",
                                                      [](TGStreamWriter& w) {
                                                        // A block that claims 0x7FFFFFFF records but holds
                                                        // only one.
                                                        w.WriteInteger(0x7FFFFFFF);
                                                        w.WriteShortString("TGMapPoint");
                                                        w.WriteWord(0);
                                                        w.WriteSmallInt(0);
                                                        w.WritePointLL({}, false, false);
                                                      },
                                                      "unexpected end of stream"},
                                           DamageCase{
                                               "PenStyleOutOfRange",
                                               [](TGStreamWriter& w) {
                                                 w.WriteInteger(1);
                                                 w.WriteShortString("TGPolylinePresenter");
                                                 // Sixteen zero bytes stand for the 0x500 head before
                                                 // the id: alpha 1, title column 2, next presenter 4,
                                                 // zoom maximum 4, zoom minimum 4 and zoom unit 1.
                                                 w.WriteBuffer(std::vector<uint8_t>(16, 0).data(),
                                                               16); // head to zoom units
                                                 w.WriteInteger(1); // id
                                                 w.WriteInteger(0); // title offset
                                                 w.WriteShortString("p");
                                                 w.WriteByte(taNone);
                                                 // Fourteen zero bytes cover the 0x500 font before
                                                 // its name: background and colour 4 each, unit 1,
                                                 // size and angle 2 each, and style 1.
                                                 w.WriteBuffer(std::vector<uint8_t>(14, 0).data(),
                                                               14); // title font
                                                 w.WriteShortString("Arial");
                                                 w.WriteInteger(0); // pen colour
                                                 w.WriteByte(9);    // no such pen style
                                               },
                                               "bad pen style 9"},
                                           DamageCase{"CoarseLatitudeBeyondRange",
                                                      [](TGStreamWriter& w) {
                                                        PointHead(w, 1);
                                                        w.WriteSmallInt(1);
                                                        w.WriteByte(ps16Bit);
                                                        // A coarse chain of two points; the first is the
                                                        // small ints 0 and 32000.
                                                        w.WriteWord(2);
                                                        w.WriteSmallInt(0);
                                                        // 32000 units of 90,000 is already 2,880,000,000,
                                                        // and the second point's delta 126, below the escape
                                                        // 127, adds to it; the reader refuses it as out of
                                                        // range.
                                                        w.WriteSmallInt(32000);
                                                        for (int8_t d : {0, 126})
                                                          w.WriteShortInt(d);
                                                      },
                                                      "coordinate out of range"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A section or block of a class the reader has no method for fails with the fixed text callers
// match, not wrapped; the file and the byte of the class name go to the engine's error log.
// Names match with their letter case only; a name's raw bytes never reach a terminal as they are.
TEST_F(LYRFile, AnUnknownClassKeepsItsFixedTextAndTheLogTellsWhereItLies)
{
  struct Case
  {
    const char* name;
    // After a version-0x500 word; returns the offset of the class name.
    std::function<int64_t(Bytes&)> body;
    // The exact error text, or for assertions its opening.
    std::string text;
    bool assertion; // an assertion failure (its text followed by the unit and line)
  };
  // A header section: count 1, the class name at the recorded offset, then a long string body.
  const auto section = [](const char* name) {
    return [name](Bytes& b) {
      b.w.WriteInteger(1);
      const int64_t at = b.stream.Position();
      b.w.WriteShortString(name);
      b.w.WriteLongString("Title=x");
      return at;
    };
  };
  // A data block after an empty header: count 1, the class name at the recorded offset, then one
  // minimal point record.
  const auto block = [](const char* name) {
    return [name](Bytes& b) {
      b.w.WriteInteger(0); // no header sections
      b.w.WriteInteger(1);
      const int64_t at = b.stream.Position();
      b.w.WriteShortString(name);
      b.w.WriteWord(0);
      b.w.WriteSmallInt(0);
      b.w.WritePointLL({}, false, false);
      return at;
    };
  };
  // Header sections fail with an assertion that names the class, and data blocks fail with an
  // EGException whose text puts a colon after class. A known name in another letter case counts as
  // unknown.
  const Case cases[] = {
      {"unknown section", section("TGRasterPresenter"),
       "No Read method for class TGRasterPresenter", true},
      {"metadata section in another case", section("metadata"), "No Read method for class metadata",
       true},
      {"presenter section in another case", section("TGpointPresenter"),
       "No Read method for class TGpointPresenter", true},
      {"unknown data class", block("TGMapRaster"), "No Read method for class: TGMapRaster", false},
      {"data class in another case", block("TGMAPPOINT"), "No Read method for class: TGMAPPOINT",
       false},
      {"unknown class of a later block",
       [&block](Bytes& b) {
         // A valid first block of one point, then a second block with an unknown class; the offset
         // returned is that of the second name.
         block("TGMapPoint")(b);
         b.w.WriteInteger(1);
         const int64_t at = b.stream.Position();
         b.w.WriteShortString("TGMapRaster");
         return at;
       },
       "No Read method for class: TGMapRaster", false},
      // Bytes of the file that are not printable text are escaped, each \xNN; UTF-8 stays.
      {"section name with a control and a stray byte", section("Bad\x01\xFFName"),
       "No Read method for class Bad\\x01\\xFFName", true},
      {"data class with a line break, an escape and UTF-8", block("R\xC3\xA9seau\n\x1B[2J\\"),
       "No Read method for class: R\xC3\xA9seau\\x0A\\x1B[2J\\\\", false},
  };
  for (const Case& c : cases) {
    Bytes b;
    b.w.WriteWord(0x500);
    const int64_t at = c.body(b);
    const std::string path = Write("unknown.lyr", b.Data());
    auto reader = Reader(path);
    // Collects the engine's error log while it lives, one entry for each logged message.
    vtrtest::ErrorLog log;
    std::string error = "no exception";
    bool assertion = false;
    // EAssertionFailed is caught first, so an assertion is told apart from other engine errors.
    try {
      ReadAll(*reader);
    } catch (const EAssertionFailed& e) {
      error = e.what();
      assertion = true;
    } catch (const EGException& e) {
      error = e.what();
    }
    EXPECT_EQ(assertion, c.assertion) << c.name << ": " << error;
    if (c.assertion) {
      // rfind at position 0 only tests for a prefix: the text comes first, then the unit and a
      // line number that is not checked.
      EXPECT_EQ(error.rfind(c.text + " (globe\\GLYRReader, line ", 0), 0u)
          << c.name << ": " << error;
    } else {
      EXPECT_EQ(error, c.text) << c.name;
    }
    // Exactly one log entry, holding the path, the offset of the class name and the same text.
    EXPECT_EQ(log.messages, (std::vector<std::string>{"Damaged layer file " + path + " at byte " +
                                                      std::to_string(at) + ": " + c.text}))
        << c.name;
    EXPECT_FALSE(reader->IsOpen()) << c.name;
  }
}

// A file is whole only when it ends right after an end mark (a count of 0 or less). Cut
// anywhere else it is refused, also where a section or block ends: nothing else tells a whole
// file from one cut short there.
TEST_F(LYRFile, AFileCutAnywhereIsRefusedEvenWhereASectionEnds)
{
  // The whole 0x500 fixture, the source of every cut.
  const std::vector<uint8_t> full = VersionFixture(0x500);
  // Where the sections of VersionFixture(0x500) end.
  Bytes b;
  b.w.WriteWord(0x500);
  // The length of the version word alone, measured rather than assumed.
  const size_t afterVersion = b.Data().size();
  struct Cut
  {
    const char* where;
    size_t length;
  };
  // Fixed offsets near the start, and offsets counted back from the end, where the last four bytes
  // are the end mark.
  const Cut cuts[] = {
      {"inside the version word", 1},
      {"after the version word", afterVersion},
      {"after the first section count", afterVersion + 4},
      {"inside a section name", 9},
      {"inside a presenter record", 40},
      {"inside the point object", full.size() - 90},
      {"inside a ring", full.size() - 20},
      {"after the last object, before the end mark", full.size() - 4},
      {"inside the end mark", full.size() - 2},
  };
  for (const Cut& cut : cuts) {
    // The same path for each cut, overwritten by Write.
    const std::string path =
        Write("cut.lyr", std::vector<uint8_t>(full.begin(), full.begin() + cut.length));
    auto reader = Reader(path);
    const std::string error = ErrorText([&] { ReadAll(*reader); });
    EXPECT_NE(error.find("Damaged layer file " + path + " at byte "), std::string::npos)
        << cut.where << ": " << error;
    EXPECT_NE(error.find("unexpected end of stream"), std::string::npos)
        << cut.where << ": " << error;
  }
  // Every shorter file, the ends of the presenter sections and object blocks among them.
  for (size_t length = 0; length < full.size(); ++length) {
    // Every prefix, from 0 bytes to one byte short of the whole, must throw and leave the file
    // closed.
    auto reader =
        Reader(Write("any.lyr", std::vector<uint8_t>(full.begin(), full.begin() + length)));
    EXPECT_THROW(ReadAll(*reader), EGException) << length;
    EXPECT_FALSE(reader->IsOpen()) << length;
  }
  // The uncut fixture still reads both objects, so each refusal comes from the cut alone.
  EXPECT_EQ(ReadAll(*Reader(Write("whole.lyr", full))).size(), 2u);
}

// The ends a whole file has: after the header's end mark (the data part empty, or blocks with
// their own end mark) and after the data's end mark; a negative count is an end mark too.
TEST_F(LYRFile, AWholeFileEndsRightAfterAnEndMark)
{
  struct Case
  {
    const char* name;
    std::function<void(TGStreamWriter&)> body; // after the version word
    size_t objects;                            // read from a whole file
    bool refused;
  };
  // Writes one block of count TGMapPoint records at (i, i), each with no flags and presenter 1.
  const auto point = [](TGStreamWriter& w, int32_t count) {
    w.WriteInteger(count);
    w.WriteShortString("TGMapPoint");
    for (int32_t i = 0; i < count; ++i) {
      w.WriteWord(0);
      w.WriteSmallInt(1);
      w.WritePointLL(PointLL(i, i), false, false);
    }
  };
  // A single ColumnNames header section.
  const auto presenters = [](TGStreamWriter& w) {
    w.WriteInteger(1);
    w.WriteShortString("ColumnNames");
    w.WriteLongString("Title");
  };
  const Case cases[] = {
      {"an empty layer: the header's end mark alone", [](TGStreamWriter& w) { w.WriteInteger(0); },
       0, false},
      {"a negative count as the end mark", [](TGStreamWriter& w) { w.WriteInteger(-1); }, 0, false},
      {"a header section and its end mark",
       [&](TGStreamWriter& w) {
         presenters(w);
         w.WriteInteger(0);
       },
       0, false},
      {"objects after the header's end mark, with their own",
       [&](TGStreamWriter& w) {
         w.WriteInteger(0);
         point(w, 2);
         w.WriteInteger(0);
       },
       2, false},
      {"objects in two blocks, then the end mark",
       [&](TGStreamWriter& w) {
         // No header end mark: a first block follows the version at once and a second block
         // follows it, and all three objects are read.
         point(w, 1);
         point(w, 2);
         w.WriteInteger(0);
       },
       3, false},
      {"no end mark at all", [](TGStreamWriter&) {}, 0, true},
      {"a header section without the end mark", [&](TGStreamWriter& w) { presenters(w); }, 0, true},
      {"objects after the header's end mark without their own",
       [&](TGStreamWriter& w) {
         w.WriteInteger(0);
         point(w, 2);
       },
       0, true},
      {"a block without the end mark", [&](TGStreamWriter& w) { point(w, 1); }, 0, true},
  };
  // Refused cases must fail with the end of stream, and every case must leave the file closed.
  for (const Case& c : cases) {
    Bytes b;
    b.w.WriteWord(0x500);
    c.body(b.w);
    auto reader = Reader(Write("end.lyr", b.Data()));
    if (c.refused) {
      EXPECT_NE(ErrorText([&] { ReadAll(*reader); }).find("unexpected end of stream"),
                std::string::npos)
          << c.name;
    } else {
      EXPECT_EQ(ReadAll(*reader).size(), c.objects) << c.name;
    }
    EXPECT_FALSE(reader->IsOpen()) << c.name;
  }

  // An older layout needs its rectangle before the end mark.
  Bytes old;
  // Version 0x3FF needs the MER before anything else.
  old.w.WriteWord(0x3FF);
  // The version word alone is refused.
  EXPECT_THROW(ReadAll(*Reader(Write("old.lyr", old.Data()))), EGException);
  old.w.WriteMER({1, 2, 3, 4});
  // The MER without an end mark is refused too.
  EXPECT_THROW(ReadAll(*Reader(Write("old.lyr", old.Data()))), EGException);
  old.w.WriteInteger(0);
  // With the end mark the old file is whole and empty.
  EXPECT_TRUE(ReadAll(*Reader(Write("old.lyr", old.Data()))).empty());
}

// ---------------------------------------------------------------------------------------------
// Writer and reader

TEST_F(LYRFile, WhatTheWriterWritesReadsBackTheSame)
{
  TGMemoryObjectSource source;
  // Metadata values with a comma and with quotes, which must survive comma text.
  source.MetaData().SetValue("ColumnNames", "Name,Class");
  source.MetaData().SetValue("Origin", "test, \"quoted\"");

  // A point presenter with its fields set away from their defaults.
  auto point = std::make_unique<TGPointPresenter>();
  point->SetPresenterID(3);
  point->SetName("Lights");
  point->SetAlphaBlend(128);
  point->SetTitleColumn(1);
  point->SetNextPresenterID(4);
  point->SetTitleZoomMin(5);
  point->SetTitleZoomMax(900);
  point->SetTitleOffset(-7);
  point->SetTitleAlignment(taBottomRight);
  point->TitleFont().Define("Courier", kMaroon, clAqua, 14, guMeter, 900, FontStyleBit(gfsHalo),
                            255);
  point->SetPointType(ppTriangleUp);
  point->SetPointUnit(guKilometer);
  point->SetPointSize(20);
  point->SetMaxPointSize(64);
  // A negative symbol index.
  point->SetSymbolIndex(-3);
  point->PointPen().Define(kTeal, gpsDashDot, 5, guMeter);
  point->PointBrush().Define(kPurple, kOlive, gbsPattern50);
  point->PointFont().Define("Wingdings", kGray, clSilver, 11, guPixel, 0, 0, 255);
  source.Presenters().Add(std::move(point));
  auto polygon = std::make_unique<TGPolygonPresenter>();
  polygon->SetPresenterID(5);
  polygon->PolyPen().Define(kFuchsia, gpsDot, 2, guPixel);
  // A polygon presenter with a clear brush whose two colours match.
  polygon->PolyBrush().Define(kNavy, kNavy, gbsClear);
  source.Presenters().Add(std::move(polygon));
  auto line = std::make_unique<TGPolylinePresenter>();
  line->SetPresenterID(6);
  line->PolyPen().Define(clWhite, gpsSolid, 3, guPixel);
  source.Presenters().Add(std::move(line));
  auto poly = std::make_unique<TGPolyPresenter>();
  // A negative presenter id on the base poly presenter class.
  poly->SetPresenterID(-2);
  source.Presenters().Add(std::move(poly));

  auto lamp = std::make_shared<TGMapPoint>();
  // Four items: embedded quotes, a comma, and two empty items.
  lamp->SetObjectDataCSL(ToCommaText({"Robben \"Island\"", "Light, main", "", ""}));
  lamp->SetUserID("L1");
  lamp->SetPresenterID(3);
  // A centroid with a height of -4000.
  lamp->SetCentroid(TGPointLL{-971'999'999, 485'999'999, -4000});
  source.Add(lamp);

  auto coast = std::make_shared<TGMapPoly>();
  coast->SetClosed(true);
  coast->SetPresenterID(5);
  // Heights are stored for the chain list and for the outer ring.
  coast->Chains().SetStoreHeight(true);
  // 70,000 points, beyond 65,535. The first coordinate alternates between values near -971,000,000
  // and near 971,000,000, and the heights cycle through 0, 1 and 2.
  auto outer = std::make_unique<TGPointStore>();
  outer->SetStoreHeight(true);
  for (int i = 0; i < 70'000; ++i) // a 32-bit point count
    outer->Add({i % 2 ? 971'000'000 - i : -971'000'000 + i, (i * 37) % 100'000, i % 3});
  coast->Chains().Add(std::move(outer));
  auto hole = std::make_unique<TGPointStore>();
  // A hidden coarse ring whose points are whole multiples of 90,000, as the 16-bit form counts
  // them, so they read back exactly.
  hole->SetFlags(ps16Bit | psHidden);
  for (int i = 0; i < 5; ++i)
    hole->Add(PointLL(i * 90'000 * 200, -i * 90'000 * 3));
  coast->Chains().Add(std::move(hole));
  source.Add(coast);

  // An open line made of one full ring.
  auto route = std::make_shared<TGMapPoly>();
  route->SetPresenterID(6);
  auto leg = std::make_unique<TGPointStore>();
  leg->Add(PointLL(0, 0));
  leg->Add(PointLL(40'000, -40'000));
  route->Chains().Add(std::move(leg));
  source.Add(route);

  auto marker = std::make_shared<TGMapPoly>(); // no chains: its position only
  marker->SetPresenterID(-2);
  marker->SetCentroid(PointLL(12, 34));
  source.Add(marker);

  const std::string path = Path("round.lyr");
  // SaveLYRFile writes the source, and DataReaderForFile picks the reader by the lyr extension.
  SaveLYRFile(path, source);
  auto reader = DataReaderForFile(nullptr, path);
  ASSERT_NE(reader, nullptr);
  TGMemoryObjectSource back;
  back.SetDataReader(std::move(reader));

  EXPECT_EQ(back.MetaData().Value("ColumnNames"), "Name,Class");
  EXPECT_EQ(back.MetaData().Value("Origin"), "test, \"quoted\"");
  // Presenters come back in the same order, compared by class, id, name, next id and Equals.
  ASSERT_EQ(back.Presenters().Count(), source.Presenters().Count());
  for (int32_t i = 0; i < source.Presenters().Count(); ++i) {
    const TGPresenter& a = source.Presenters().GetPresenter(i);
    const TGPresenter& r = back.Presenters().GetPresenter(i);
    EXPECT_EQ(r.ClassName(), a.ClassName());
    EXPECT_EQ(r.PresenterID(), a.PresenterID());
    EXPECT_EQ(r.Name(), a.Name());
    EXPECT_EQ(r.NextPresenterID(), a.NextPresenterID());
    EXPECT_TRUE(r.Equals(a)) << a.ClassName();
  }

  // Objects come back in the order they were added.
  ASSERT_EQ(back.ObjectCount(), 4);
  auto it = back.NewIterator();
  auto read = it->First();
  for (const auto& original :
       std::vector<std::shared_ptr<IGMapPoint>>{lamp, coast, route, marker}) {
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->ClassName(), original->ClassName());
    // Compared as items, so the quoting may differ as long as the items match.
    EXPECT_EQ(FromCommaText(read->ObjectDataCSL()), FromCommaText(original->ObjectDataCSL()));
    EXPECT_EQ(read->UserID(), original->UserID());
    EXPECT_EQ(read->PresenterID(), original->PresenterID());
    EXPECT_EQ(read->Centroid(), original->Centroid());
    if (auto p = std::dynamic_pointer_cast<IGMapPoly>(original)) {
      auto q = std::dynamic_pointer_cast<IGMapPoly>(read);
      ASSERT_NE(q, nullptr);
      EXPECT_EQ(q->Closed(), p->Closed());
      ASSERT_EQ(q->Chains().Count(), p->Chains().Count());
      for (int32_t c = 0; c < p->Chains().Count(); ++c) {
        EXPECT_EQ(Points(q->Chains().GetChain(c)), Points(p->Chains().GetChain(c)));
        // psLongCount is masked out on both sides, so the other flags, ps16Bit and psHidden among
        // them, must survive.
        EXPECT_EQ(q->Chains().GetChain(c).Flags() & ~psLongCount,
                  p->Chains().GetChain(c).Flags() & ~psLongCount);
      }
    }
    read = it->Next();
  }
  EXPECT_EQ(read, nullptr);
}

TEST_F(LYRFile, TheWriterRefusesWhatTheFileCannotHold)
{
  TGMemoryStream stream;
  TGLYRFileWriter writer(stream);
  TGPresenterStore store;
  // A base TGPresenter cannot be written, and the error names its class.
  store.Add(std::make_unique<TGPresenter>());
  EXPECT_NE(ErrorText([&] { writer.WritePresenters(store); }).find("TGPresenter"),
            std::string::npos);

  auto far = std::make_shared<TGMapPoint>();
  // A presenter number of 40,000 is refused, and the error quotes it.
  far->SetPresenterID(40'000);
  EXPECT_NE(ErrorText([&] {
              writer.WriteObjects(std::vector<std::shared_ptr<IGMapPoint>>{far});
            }).find("presenter number 40000"),
            std::string::npos);
  // Rasters are refused.
  auto raster = std::make_shared<TGMapRaster>();
  EXPECT_NE(ErrorText([&] {
              writer.WriteObjects(std::vector<std::shared_ptr<IGMapPoint>>{raster});
            }).find("rasters"),
            std::string::npos);

  // Once objects are written, column names can no longer be added.
  writer.WriteObjects(std::vector<std::shared_ptr<IGMapPoint>>{std::make_shared<TGMapPoint>()});
  EXPECT_NE(ErrorText([&] { writer.WriteColumnNames("x"); }).find("after the objects"),
            std::string::npos);

  // A file that cannot be written leaves nothing behind.
  TGMemoryObjectSource source;
  // A path inside a folder that does not exist.
  const std::string path = Path("no/such/folder/x.lyr");
  EXPECT_NE(ErrorText([&] { SaveLYRFile(path, source); }).find("cannot write"), std::string::npos);
  // The failed save leaves no file behind.
  EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace
} // namespace vtr

// Writes the starting corpus of every fuzz target into a folder (tests/fuzz/corpus): valid inputs
// made by the program's own writers and the repository's fixtures.
//   fuzz_mkcorpus <folder> <fixtures folder>
#include "FuzzSupport.h"

#include "LYRFileWriter.h"
#include "archive/ZipArchive.h"
#include "globe/GGlobe.h"
#include "globe/GGraticule.h"
#include "globe/GLYRReader.h"
#include "globe/GLayer.h"
#include "globe/GMapObject.h"
#include "globe/GObjectSource.h"
#include "globe/GPointStore.h"
#include "globe/GPresenter.h"
#include "globe/GProjector.h"
#include "globe/GSDBObjectSource.h"
#include "globe/GSpatialDatabase.h"
#include "globe/GStreams.h"
#include "globe/GXML.h"
#include "globecore/SDBTestSupport.h"
#include "program/RecentFiles.h"
#include "program/Settings.h"

#include <QBuffer>
#include <QImage>
#include <QString>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace vtr;

fs::path gOut;

std::string ReadBytes(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void Put(const std::string& target, const std::string& name, std::string_view bytes)
{
  const fs::path dir = gOut / target;
  fs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) vtrfuzz::Fail("cannot write " + (dir / name).string());
}

std::string Encoded(const std::string& utf8, const char* encoding)
{
  const QString text = QString::fromStdString(utf8);
  std::string out;
  const auto unit16 = [&](char16_t u, bool big) {
    out += static_cast<char>(big ? u >> 8 : u & 0xFF);
    out += static_cast<char>(big ? u & 0xFF : u >> 8);
  };
  const std::string e = encoding;
  if (e == "utf-16le" || e == "utf-16be") {
    const bool big = e == "utf-16be";
    unit16(0xFEFF, big);
    for (QChar c : text)
      unit16(c.unicode(), big);
  } else if (e == "utf-32le" || e == "utf-32be") {
    const bool big = e == "utf-32be";
    const auto unit32 = [&](char32_t c) {
      for (int k = 0; k < 4; ++k)
        out += static_cast<char>((c >> (8 * (big ? 3 - k : k))) & 0xFF);
    };
    unit32(0xFEFF);
    for (char32_t c : text.toUcs4())
      unit32(c);
  } else { // utf-8 with its mark
    out = "\xEF\xBB\xBF" + utf8;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Scenarios and archives

void ScenarioInputs(const fs::path& fixtures)
{
  const std::string v7 = ReadBytes(fixtures / "scenario/v7-unicode.vtrsc");
  const std::string v6 = ReadBytes(fixtures / "scenario/v6.vtrsc");
  const std::string v5 = ReadBytes(fixtures / "scenario/legacy-v5-cp1252.vtrsc");
  Put("scenario", "v7-unicode", v7);
  Put("scenario", "v6", v6);
  Put("scenario", "v5-cp1252", v5);
  Put("scenario", "v5",
       "VersionSave=5\r\nVersionProg=1.0.0.1\r\n000000000002=ObjType=uAir,Name=A1,Lat=10.5,"
       "Lon=20.25,Alt=0,Hdg=90,Speed=300,dASR=1,eASR=0\r\nNotes=Brief\r\n");
  Put("scenario", "v4",
       "VersionSave=4\r\nVersionProg=1.0.0.1\r\n000000000002=ObjType=uSurface,Name=\"S 1\","
       "Lat=-33.5,Lon=18.25,Alt=0,Hdg=270,Speed=12,HdgArrow=1,dSSR=1,eVis=2\r\n"
       "000000000003=ObjType=uSubsurface,Name=K,Lat=1,Lon=2,Alt=-100,Hdg=0,Speed=5\r\n");
  Put("scenario", "v3",
       "VersionSave=3\r\nVersionProg=0.9\r\n7=ObjType=uLand,Name=L,Lat=1,Lon=1,Alt=0,Hdg=45,"
       "Speed=0\r\nNotes=\"a,b\"\r\n");
  Put("scenario", "v2",
       "VersionSave=2\r\nVersionProg=0.8\r\n1=ObjType=uAir,Name=B,Lat=5,Lon=6,Alt=9000,Hdg=180,"
       "Speed=400,dASR=1,dSSR=0\r\n");
  Put("scenario", "v1", "7=Name=R1,dRad=1,eRad=2\r\n8=Name=R2,Lat=1.5,Lon=-2,Hdg=10\r\n");
  Put("scenario", "v0",
       "3=Name=N,dRad=1,eRad=0,\"Notes=first\r\nsecond\r\nthird\"\r\n4=Name=M,Lat=2\r\n");
  Put("scenario", "too-new", "VersionSave=8\r\n");
  Put("scenario", "empty", "");
  for (const char* e : {"utf-8-bom", "utf-16le", "utf-16be", "utf-32le", "utf-32be"})
    Put("scenario", std::string("v7-") + e, Encoded(v7, e));
  Put("scenario", "v5-utf-16le",
       Encoded("VersionSave=5\r\n000000000002=Name=Ω,Lat=1\r\n", "utf-16le"));

  const auto zip = [](std::vector<std::pair<std::string, std::string_view>> members) {
    return ZipArchive::BuildInMemory(members);
  };
  Put("archive", "v7", zip({{"fuzz.vtrsc", v7}}));
  Put("archive", "renamed-v6", zip({{"Old Name.vtrsc", v6}}));
  Put("archive", "two-members", zip({{"fuzz.vtrsc", v5}, {"notes.txt", "plain text"}}));
  Put("archive", "empty-member", zip({{"fuzz.vtrsc", ""}}));
}

// ---------------------------------------------------------------------------------------------
// Layer files

std::shared_ptr<IGMapPoint> Point(double lon, double lat, const std::string& title,
                                  const std::string& user, int32_t presenter, int32_t height = 0)
{
  auto p = std::make_shared<TGMapPoint>();
  TGPointLL at = DDToPointLL(lon, lat);
  at.iHeightZ = height;
  p->SetCentroid(at);
  p->SetObjectDataCSL(title);
  p->SetUserID(user);
  p->SetPresenterID(presenter);
  return p;
}

std::shared_ptr<IGMapPoint> Poly(double west, double south, int rings, bool closed, bool heights)
{
  auto poly = std::make_shared<TGMapPoly>();
  for (int r = 0; r < rings; ++r) {
    auto chain = std::make_unique<TGPointStore>();
    chain->SetStoreHeight(heights);
    const double s = 1.0 + r;
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, {s, 0.0}, {s, s}, {0.0, s}}) {
      TGPointLL p = DDToPointLL(west + x, south + y);
      if (heights) p.iHeightZ = static_cast<int32_t>(100 * (x + y));
      chain->Add(p);
    }
    poly->Chains().Add(std::move(chain));
  }
  poly->SetClosed(closed);
  poly->SetObjectDataCSL("\"ring " + std::to_string(rings) + "\",7");
  poly->SetPresenterID(2);
  return poly;
}

std::string LayerBytes(TGMemoryObjectSource& source, bool metaData)
{
  TGMemoryStream bytes;
  TGLYRFileWriter writer(bytes);
  if (metaData) writer.WriteMetaData(source.MetaData());
  writer.WriteColumnNames("Title,Depth");
  writer.WritePresenters(source.Presenters());
  std::vector<std::shared_ptr<IGMapPoint>> objects;
  auto it = source.NewIterator();
  for (auto obj = it->First(); obj; obj = it->Next())
    objects.push_back(obj);
  writer.WriteObjects(objects);
  writer.Finish();
  const auto& b = bytes.Bytes();
  return std::string(b.begin(), b.end());
}

void FillLayer(TGMemoryObjectSource& source)
{
  auto point = std::make_unique<TGPointPresenter>();
  point->SetPresenterID(1);
  point->SetName("ports");
  point->SetPointType(ppSquare);
  point->SetPointSize(8);
  point->SetMaxPointSize(20);
  point->TitleFont().Define("Courier", clBlue, clWhite, 12, guPixel, 0, 0, 255);
  source.Presenters().Add(std::move(point));
  auto polygon = std::make_unique<TGPolygonPresenter>();
  polygon->SetPresenterID(2);
  polygon->PolyPen().Define(clRed, gpsDash, 2, guPixel);
  polygon->PolyBrush().Define(clLime, clWhite, gbsBDiagonal);
  source.Presenters().Add(std::move(polygon));
  source.Presenters().Add(std::make_unique<TGPolylinePresenter>());
  source.Presenters().Add(std::make_unique<TGPolyPresenter>());
  source.MetaData().SetValue("Author", "starter");
  source.Add(Point(10.5, -33.25, "Cape, \"Town\"", "ct", 1));
  source.Add(Point(-70, 45, "", "", 1, 250));
  source.Add(Poly(5, 5, 1, true, false));
  source.Add(Poly(-20, 10, 2, false, true));
  auto single = std::make_shared<TGMapPoly>();
  single->SetCentroid(DDToPointLL(1, 2));
  source.Add(single);
}

// An older layout (0x400): rectangle, a point presenter section, points and a poly whose
// second chain is delta-coded in the coarse form.
std::string OldLayer(uint16_t version)
{
  TGMemoryStream stream;
  TGStreamWriter w(stream);
  w.WriteWord(version);
  w.WriteMER({1, 2, 3, 4});
  w.WriteInteger(1);
  w.WriteShortString("TPointPresenter");
  w.WriteInteger(7); // PresenterID
  if (version >= 0x400)
    w.WriteInteger(-5);
  else if (version > 0x300)
    w.WriteShortInt(-5);
  w.WriteShortString("Ports");
  w.WriteByte(taTop);
  const auto font = [&] {
    w.WriteInteger(clRed);
    w.WriteByte(guPixel);
    w.WriteSmallInt(10);
    w.WriteSmallInt(0);
    w.WriteByte(0);
    w.WriteShortString("Arial");
  };
  font();
  w.WriteByte(ppCircle);
  w.WriteByte(guPixel);
  w.WriteInteger(-12);
  w.WriteInteger(40);
  w.WriteSmallInt(3);
  w.WriteShortString("");
  w.WriteInteger(clBlue); // pen
  w.WriteByte(gpsSolid);
  if (version < 0x400) {
    w.WriteByte(1);
  } else {
    w.WriteInteger(1);
    w.WriteByte(guPixel);
  }
  w.WriteInteger(clLime); // brush
  if (version >= 0x405) w.WriteInteger(clWhite);
  w.WriteByte(gbsSolid);
  font();
  w.WriteInteger(1);
  w.WriteShortString("TGMapObject");
  w.WriteWord(ofTitle | ofID | ofUserID | ofZoomMinMax);
  w.WriteShortString("Cape Town, ZA");
  w.WriteInteger(99);
  w.WriteShortString("ct");
  w.WriteInteger(1);
  w.WriteInteger(2);
  w.WriteSmallInt(7);
  w.WritePointLL(DDToPointLL(18.4, -33.9), false, false);
  w.WriteInteger(1);
  w.WriteShortString("TGPolyObject");
  w.WriteWord(ofClosed | ofMultiRing);
  w.WriteSmallInt(7);
  w.WriteWord(2);
  w.WriteWord(3); // a full chain
  for (int k = 0; k < 3; ++k)
    w.WritePointLL(DDToPointLL(k, 2 * k), false, false);
  w.WriteWord(ofCompressed | of16Bit); // the next chain's flags
  w.WriteWord(3);
  w.WriteSmallInt(600);
  w.WriteSmallInt(1200);
  w.WriteShortInt(6);
  w.WriteShortInt(-3);
  w.WriteShortInt(127); // escape: a full point follows
  w.WriteSmallInt(-600);
  w.WriteSmallInt(-1200);
  w.WriteInteger(0);
  const auto& b = stream.Bytes();
  return std::string(b.begin(), b.end());
}

void LayerInputs()
{
  TGMemoryObjectSource source;
  FillLayer(source);
  Put("layer_file", "v500", LayerBytes(source, true));
  TGMemoryObjectSource empty;
  Put("layer_file", "v500-empty", LayerBytes(empty, false));
  for (uint16_t v : {0x300, 0x3FF, 0x400, 0x405}) {
    char name[8];
    std::snprintf(name, sizeof name, "v%X", static_cast<unsigned>(v));
    Put("layer_file", name, OldLayer(v));
  }
}

// ---------------------------------------------------------------------------------------------
// Environment and engine XML

void Furnish(TGGlobe& globe)
{
  globe.SetSurfaceColor(clBlue);
  globe.SetMinObjectColor(clRed);
  TGGraticule& g = globe.Graticule();
  g.SetLongitudeStep(15);
  g.SetLatitudeStep(30);
  g.SetDrawMode(gdInFront);
  g.GraticulePen().Define(clRed, gpsDash, 2, guPixel);
  TGProjector& p = globe.Projector();
  p.SetProjectionClass("TGMercatorPrj");
  p.SetScaleFactor(2.0L / GU_DEGREE);
  p.SetYRotation(100);

  auto coast = std::make_unique<TGLayer>(&globe);
  coast->SetName("Coast");
  coast->SetAlphaBlend(200);
  coast->SetZoomUnits(guNauticalMile);
  coast->SetZoomMax(5000);
  coast->ObjectSource().SetColumnNames("Name,Pop");
  auto polygon = std::make_unique<TGPolygonPresenter>(&globe);
  polygon->SetName("land");
  polygon->PolyPen().Define(clBlue, gpsSolid, 2, guPixel);
  polygon->PolyBrush().Define(clLime, clWhite, gbsBDiagonal);
  coast->Presenters().Add(std::move(polygon));
  auto ports = std::make_unique<TGLayer>(&globe);
  ports->SetName("Ports");
  ports->SetVisible(false);
  auto point = std::make_unique<TGPointPresenter>(&globe);
  point->SetPointType(ppSquare);
  point->SetPointSize(8);
  point->TitleFont().Define("Courier", clBlue, clWhite, 12, guPixel, 0, 0, 255);
  ports->Presenters().Add(std::move(point));
  coast->LayerStore().Add(std::move(ports));
  globe.Layers().Add(std::move(coast));
  auto tracks = std::make_unique<TGLayer>(&globe);
  tracks->SetName("Tracks");
  tracks->Presenters().Add(std::make_unique<TGPolylinePresenter>(&globe));
  tracks->UserXML().AddAttribute("Owner", "watch <2> & \"ops\"");
  tracks->UserXML().AddElement("Note").SetBodyText("plotted by hand");
  globe.Layers().Add(std::move(tracks));
}

void EnvironmentInputs()
{
  const std::string file = vtrfuzz::ScratchPath("start.env");
  TGGlobe plain;
  plain.SetClientSize(320, 240);
  plain.SaveEnvironmentToFile(file);
  Put("environment", "defaults", ReadBytes(file));
  Put("environment", "blank", "  \n");

  TGGlobe globe;
  globe.SetClientSize(320, 240);
  Furnish(globe);
  globe.SaveEnvironmentToFile(file);
  const std::string furnished = ReadBytes(file);
  Put("environment", "furnished", furnished);
  TGXML_Document doc("Globe");
  doc.SetAsString(furnished);
  doc.SetCompressed(true);
  Put("environment", "furnished-dictionary", doc.AsString());
  doc.SetCompressed(false);
  doc.SetFormatted(true);
  Put("environment", "furnished-formatted", doc.AsString());

  Put("engine_xml", "environment", furnished);
  doc.SetFormatted(false);
  doc.SetCompressed(true);
  Put("engine_xml", "dictionary", doc.AsString());
  Put("engine_xml", "presenters",
       "<Presenters><TGPointPresenter ID=\"1\" Name=\"a &#60;b&#62;\"><PointPen Color=\"clRed\"/>"
       "</TGPointPresenter>text &#38; more</Presenters>");
  Put("engine_xml", "side-document", "<XMD Source=\"x.lyr\"><Item>1</Item><Item/></XMD>");
}

// ---------------------------------------------------------------------------------------------
// Spatial databases

void DatabaseInputs()
{
  TGMemoryObjectSource source;
  FillLayer(source);
  const std::string layerFile = vtrfuzz::ScratchPath("Put Layer.lyr");
  SaveLYRFile(layerFile, source);

  // The smallest pages whose data pages hold their header in one paragraph: small files.
  vtrtest::SDBFaultFileSystem fs;
  const std::string file = fs.FullPath("start.sdb");
  vtrtest::WriteSmallPageFile(fs, file, 4096);
  {
    TGSpatialDatabase db(fs);
    db.SetDataSourceName(file);
    db.Open();
    auto reader = DataReaderForFile(nullptr, layerFile);
    ImportLayer(db, reader.get());
    db.CreateLayer("Units");
    db.Layers().LayerByName("Units")->MetaData().SetValue("Owner", "starter");
    db.Close();
  }
  const auto text = [](const vtrtest::Bytes& b) { return std::string(b.begin(), b.end()); };
  Put("spatial_database", "two-layers", text(fs.Contents(file)));

  // A transaction a crash left open: the journal that opening for writing plays back.
  TGSpatialDatabase db(fs);
  db.SetDataSourceName(file);
  db.Open();
  db.BeginTransaction();
  db.CreateLayer("Added");
  db.Flush();
  const auto crashed = fs.CrashCopy();
  Put("spatial_database", "journal",
       text(crashed->Contents(file)) + "\n--VTR-FUZZ-JOURNAL--\n" +
           text(crashed->Contents(file + ".TRN")));
  db.RollbackTransaction();
}

// ---------------------------------------------------------------------------------------------
// Settings

void SettingsInputs()
{
  const QString file = QString::fromStdString(vtrfuzz::ScratchPath("Vantrel.ini"));
  std::remove(file.toStdString().c_str());
  GlobalSettings settings;
  settings.OptGlobHdgArrowClr = QColor(0x12, 0xAB, 0xEF);
  settings.OptGlobMSUnits = "mniMSkm";
  settings.SaveOptGlobal(file);
  RecentFiles recent;
  recent.Add("/home/user/Scenarios/One.vtrscz");
  recent.Add("/home/user/Scenarios/Two words.vtrsc");
  recent.Save(file);
  Put("settings", "written", ReadBytes(file.toStdString()));
  Put("settings", "hand-made",
       "; comment\n[OPTGLOBAL]\nHdgArrowEn = 0\r\nHdgArrowLen=\"120\"\rMSUnits='mniMSf'\n\n"
       "[Other]\nkey=value\n[RECENT]\nFile1=/tmp/a.vtrscz");
}

// ---------------------------------------------------------------------------------------------
// Tiled rasters

std::string Jpeg(int width, int height, QColor color)
{
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "JPEG", 50)) vtrfuzz::Fail("cannot write a JPEG");
  return bytes.toStdString();
}

void TiledRasterInputs()
{
  const int width = 20, height = 12, tileSize = 8, scalePower = 2;
  std::string dmr = "DMR0";
  TGXML_Document doc("MRI");
  TGXML_Element& root = doc.Document();
  root.AddIntAttribute("Width", width, 0);
  root.AddIntAttribute("Height", height, 0);
  root.AddIntAttribute("TileSize", tileSize, 0);
  root.AddIntAttribute("ScalePower", scalePower, 2);
  int span = tileSize;
  for (int level = 0; level < 2; ++level, span *= scalePower) {
    TGXML_Element& mosaic = root.AddElement("Mosaic");
    mosaic.AddAttribute("Source", "fuzz.dmr");
    const int across = (width + span - 1) / span, down = (height + span - 1) / span;
    for (int i = 0; i < across * down; ++i) {
      mosaic.AddElement("Tile").SetBodyText(std::to_string(dmr.size()));
      const std::string jpeg = Jpeg(tileSize / (level + 1), tileSize / (level + 1),
                                    QColor(40 * i, 200 - 30 * level, 90));
      for (int k = 0; k < 4; ++k)
        dmr += static_cast<char>((jpeg.size() >> (8 * k)) & 0xFF);
      dmr += jpeg;
    }
  }
  root.AddElement("Mosaic").AddElement("Tile").SetBodyText("99999"); // beyond the file
  const std::string description = doc.AsString();
  Put("tiled_raster", "two-levels", description + "\n--VTR-FUZZ-DMR--\n" + dmr);
  Put("tiled_raster", "no-tile-file", description);
}

// ---------------------------------------------------------------------------------------------
// Text forms

void TextInputs()
{
  int n = 0;
  for (const char* text : {"a,b,c", "\"quoted, item\",\"say \"\"hi\"\"\",,plain", "\"\"",
                           "  lead , trail ,", "\"open quote", "Name=A1,Lat=10.5,\"Notes=x,y\""})
    Put("comma_text", "start-" + std::to_string(++n), text);
  Put("comma_text", "lines", "VersionSave=5\r\nNotes=a\nb\rc\r\n");
  n = 0;
  for (const char* text : {"0", "-2147483648", "9223372036854775807", "  +42", "51.1235", ".5",
                           "1E-5", "-1.5e308", "12.", "E5", "1,5", "0x10", "4294967296"})
    Put("number_text", "start-" + std::to_string(++n), text);
  n = 0;
  using namespace std::string_literals;
  for (const std::string& text : {"23.30.00N"s, "118.05.30W"s, "0.0.0E"s, "-5.1.2"s,
                                  "%D.%M.%S%N\0"
                                  "12.05.03S"s,
                                  "%D %M.%I'%E\0"
                                  "7 30.500'W"s,
                                  "%D:%M:%S.%T.%H.%U\0"
                                  "1:2:3.4.5.6"s})
    Put("strtoll", "start-" + std::to_string(++n), text);
}

} // namespace

int main(int argc, char** argv)
{
  if (argc != 3) {
    std::cerr << "usage: fuzz_mkcorpus <corpus folder> <fixtures folder>\n";
    return 2;
  }
  vtrfuzz::EnsureQtApplication();
  gOut = argv[1];
  const fs::path fixtures = argv[2];
  ScenarioInputs(fixtures);
  LayerInputs();
  EnvironmentInputs();
  DatabaseInputs();
  SettingsInputs();
  TiledRasterInputs();
  TextInputs();
  return 0;
}

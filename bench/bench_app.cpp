// The application at scale: a scenario of 10,000 units spread over the globe, opened, moved,
// saved and drawn by the real main window (offscreen), each against a floor measured in the
// same run:
// - Open: pugixml parsing the same document plus the same 20,000 points (symbols and arrows)
//   inserted into a spatial database directly;
// - Move All Units: 10,000 great-circle destinations plus writing 10,000 log lines once;
// - Save: pugixml writing the document plus libzip zipping it;
// - the map's full render with every unit and arrow: the render of the world outline alone.
// Then the load held: ten moves, a save and a reopen with every unit in place, the event log
// one line per unit moved, and the process's peak resident size after each stage.
#include "BenchSupport.h"

#include "app/Application.h"
#include "app/Dialogs.h"
#include "app/MainWindow.h"
#include "base/Convert.h"
#include "globe/GGeodesy.h"
#include "globe/GGlobe.h"
#include "globe/GLayer.h"
#include "globe/GMapObject.h"
#include "globe/GSDBObjectSource.h"
#include "globe/GSDBUpdateScope.h"
#include "globe/GSpatialDatabase.h"
#include "globe/GSysUtils.h"
#include "mapview/MapView.h"
#include "program/ProgramFolder.h"
#include "scenario/ScenarioFile.h"
#include "scenario/UnitStore.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>

#include <pugixml.hpp>
#include <zip.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

using namespace vtr;
using namespace vtrbench;

namespace {

constexpr int kDefaultUnits = 10000;
const char* const kKinds[6] = {"uSpace", "uAir", "uSurface", "uLand", "uSubsurface", "uOrdnance"};

// Peak resident size of the process so far, in MiB (VmHWM).
double PeakMiB()
{
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      double kib = 0;
      status >> kib;
      return kib / 1024;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

TTSSFrame1& View(TfrmMockup03& w)
{
  return *w.stl.at(0).second;
}

int MapUnits(TTSSFrame1& v)
{
  int n = 0;
  v.UnitsLayer()->ObjectSource().ForEach(DDToMER(-180, -90, 360, 180), [&n](TGPrimaryKey) {
    ++n;
    return true;
  });
  return n;
}

// The scenario: units of every kind spread evenly over the globe with headings and speeds, as
// placed with the pointer and edited in the panel.
void Build(TfrmMockup03& w, int units)
{
  Rng rng(20261213);
  TTSSFrame1& v = View(w);
  TGSDBUpdateScope update(v.UnitsLayer()); // the database written once, as a load does
  for (int i = 0; i < units; ++i) {
    const double lat = std::asin(rng.Uniform(-0.999, 0.999)) * 180 / M_PI;
    v.pntSel = PointLL(DDToGU(rng.Uniform(-180, 180)), DDToGU(lat));
    const uint32_t id = w.intUnits;
    v.AddObject("Units", QStringLiteral("Unit_%1").arg(i), kKinds[i % 6], kNoUnit, true);
    w.RaiseUnitCounter();
    w.frmUnit1->UnitHdg(id, QString::number(static_cast<int>(rng.Uniform(0, 360))));
    w.frmUnit1->UnitSpeed(id, QString::number(static_cast<int>(rng.Uniform(5, 600))));
  }
  update.End();
}

// The floors of Open and Save on the document of a path, and of Move All Units on its units,
// each measured by itself so that main can take them in turns with the program's own.
class Floors
{
public:
  Floors(const QString& path, const TempFolder& folder) : folder_(folder)
  {
    const TScenarioLoad load = PrepareScenarioLoad(path);
    text_ = load.doc->SaveToText();
    pugi::xml_document doc;
    doc.load_string(text_.c_str());
    for (pugi::xml_node u : doc.document_element().child("units").children("unit")) {
      const pugi::xml_node s = u.child("status");
      units_.push_back({PointLL(DDToGU(std::atof(s.child_value("lon"))),
                                DDToGU(std::atof(s.child_value("lat")))),
                        std::atoi(s.child_value("hdg")), std::atof(s.child_value("speed"))});
    }
  }

  // Parse, and put a symbol and an arrow per unit into a database of its own.
  double Open() const
  {
    const std::string db = folder_.Path("floor.sdb");
    const double seconds = SecondsOf([&] {
      pugi::xml_document doc;
      doc.load_string(text_.c_str());
      TGSpatialDatabase sdb;
      sdb.SetDataSourceName(db);
      sdb.Open();
      sdb.BeginUpdate(); // written once, as fast as the database can take them
      for (const char* name : {"Units", "DirArrows"}) {
        TGSDBObjectSource source(nullptr);
        source.SetSDB(&sdb);
        source.SetSDBLayer(sdb.Layers().LayerByID(sdb.CreateLayer(name)));
        for (const Unit& u : units_) {
          auto point = std::make_shared<TGMapPoint>();
          point->SetCentroid(u.at);
          source.Add(point);
        }
      }
      sdb.EndUpdate();
      sdb.Close();
    });
    std::remove(db.c_str());
    return seconds;
  }

  double Move() const
  {
    return SecondsOf([&] {
      std::string log;
      for (const Unit& u : units_) {
        const TGPointLL to = GreatCircleDestination(
            u.at, DDToGU(360 - u.hdg),
            static_cast<int32_t>(UnitsToGU(guNauticalMile, u.speed * 15 / 3600)));
        log +=
            "Unit moved to " + std::to_string(to.iLongX) + " " + std::to_string(to.iLatY) + "\r\n";
      }
      std::ofstream(folder_.Path("floor.log"), std::ios::binary) << log;
    });
  }

  double Save() const
  {
    return SecondsOf([&] {
      pugi::xml_document doc;
      doc.load_string(text_.c_str());
      std::ostringstream out;
      doc.save(out, "\t", pugi::format_default, pugi::encoding_utf8);
      const std::string xml = out.str();
      const std::string zipPath = folder_.Path("floor.zip");
      int error = 0;
      zip_t* zip = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
      zip_source_t* src = zip_source_buffer(zip, xml.data(), xml.size(), 0);
      zip_file_add(zip, "floor.vtrsc", src, ZIP_FL_OVERWRITE);
      zip_close(zip);
    });
  }

private:
  struct Unit
  {
    TGPointLL at;
    int32_t hdg;
    double speed;
  };
  const TempFolder& folder_;
  std::string text_;
  std::vector<Unit> units_;
};

} // namespace

int main(int argc, char** argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication app(argc, argv);
  const int repetitions = Repetitions(argc, argv, 3);
  const int units = static_cast<int>(Option(argc, argv, "units", kDefaultUnits));

  // A program folder of its own beside the benchmark build's data.
  TempFolder folder("app");
  const QString here = QString::fromStdString(folder.Path(""));
  for (const char* part : {"GIS", "icons"})
    QFile::link(QString::fromStdString(ProgramFile(part)), here + part);
  OverrideProgramFolder(here);
  QDir::setCurrent(here);
  SetMessageHandler([](const QString&, MsgIcon, MsgButtons) { return MsgResult::Yes; });
  SetModalHandler([](QDialog&) {});
  const QString file = here + "Scale.vtrscz";
  SetFileDialogHandler([&file](const FileDialogRequest&) { return file; });

  TfrmMockup03 w;
  w.OnTerminate = [] {};
  w.resize(1600, 1000);
  w.show();
  QCoreApplication::processEvents();
  Build(w, units);
  w.SaveAs1Click();
  std::printf("scenario of %s units: %.1f MiB archive; peak resident %.0f MiB after building it\n",
              Thousands(units).c_str(), FileBytes(file.toStdString()) / 1048576.0, PeakMiB());

  // Each of ours in turn with its floor: this machine's speed drifts by up to 2x over a run.
  const Floors floor(file, folder);
  std::vector<double> open, move, save, render, outline, floorOpen, floorMove, floorSave;
  bool held = true;
  for (int r = 0; r < repetitions; ++r) {
    floorOpen.push_back(floor.Open());
    open.push_back(SecondsOf([&] { w.OpenFromCommandLine(file); }));
    held = held && MapUnits(View(w)) == units;
    floorMove.push_back(floor.Move());
    move.push_back(SecondsOf([&] { w.btnMoveAllClick(); }));
    floorSave.push_back(floor.Save());
    save.push_back(SecondsOf([&] { w.Save1Click(); }));
    render.push_back(SecondsOf([&] { View(w).Globe->RenderFrame(); }));
    // The world outline alone: the same view with a new, empty scenario, drawn again once its
    // first frame is done.
    w.btnNewClick();
    View(w).Globe->RenderFrame();
    outline.push_back(SecondsOf([&] { View(w).Globe->RenderFrame(); }));
  }
  const double peakAfterRounds = PeakMiB();

  // The load held: open, ten moves, save, reopen; every unit in place, one log line per move.
  w.OpenFromCommandLine(file);
  const qsizetype logBefore = w.EventLog().Lines().size();
  for (int i = 0; i < 10; ++i)
    w.btnMoveAllClick();
  const qsizetype logged = w.EventLog().Lines().size() - logBefore;
  std::vector<QString> before;
  for (uint32_t id = 0; id < static_cast<uint32_t>(units); ++id)
    before.push_back(w.frmUnit1->GetUnit(id, "Lat") + w.frmUnit1->GetUnit(id, "Lon"));
  w.Save1Click();
  w.OpenFromCommandLine(file);
  int same = 0;
  for (uint32_t id = 0; id < static_cast<uint32_t>(units); ++id)
    same += before[id] == w.frmUnit1->GetUnit(id, "Lat") + w.frmUnit1->GetUnit(id, "Lon");
  held = held && same == units && MapUnits(View(w)) == units && logged == 10 * units;
  std::printf("load held: %s (%d of %d units in place after ten moves, a save and a reopen; "
              "%lld event-log lines for %d moves); peak resident %.0f MiB after %d rounds, "
              "%.0f MiB at the end\n",
              held ? "yes" : "NO", same, units, static_cast<long long>(logged), 10 * units,
              peakAfterRounds, repetitions, PeakMiB());

  Table table("Application at scale (" + Thousands(units) +
              " units): ours against the floor of the same work");
  const auto row = [&](const std::string& what, const std::vector<double>& ours, double peer) {
    const double o = Median(ours);
    table.Add({what, "s", o, peer, "<= 3x", o <= 3 * peer});
  };
  row("Open (LoadScen)", open, Median(floorOpen));
  row("Move All Units", move, Median(floorMove));
  row("Save", save, Median(floorSave));
  row("Render with every unit and arrow", render, Median(outline));
  const bool met = table.Print();
  return held && met ? 0 : 1;
}

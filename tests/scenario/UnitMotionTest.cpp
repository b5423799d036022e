// Dead-reckoning steps on a unit store and two layers of map points, as the map view holds
// them: the event-log lines, the positions written back, and what a bad unit leaves behind.
#include "scenario/UnitMotion.h"
#include "base/Convert.h"
#include "globe/GLayer.h"
#include "globe/GMapObject.h"
#include "scenario/ScenarioDocument.h"
#include "scenario/UnitStore.h"

#include <gtest/gtest.h>

using namespace vtr;

namespace {

class Host : public IUnitStoreHost
{
public:
  XmlDocument doc;
  uint32_t counter = 0;
  TGLayer units, arrows;
  QString step = "15";
  QStringList events;
  QStringList debug;
  int32_t serial = 0;

  XmlDocument& ScenarioDocument() override { return doc; }
  uint32_t UnitCounter() const override { return counter; }
  int8_t HdgArrowDefault() const override { return 1; }
  TMotionLayers MotionLayers() override { return {&units, &arrows}; }
  QString StepLengthText() override { return step; }
  void AddEventLine(const QString& line) override { events << line; }
  int32_t RaiseUnitsSerial() override { return ++serial; }
  void LogIt(const QString& line) override { debug << line; }
};

class UnitMotion : public ::testing::Test
{
protected:
  void SetUp() override { BuildEmptyScenario(host.doc, "1.2.0.15"); }

  // A unit in the store and its two points, at (lat, lon) degrees; returns its id.
  uint32_t Add(const char* name, double lat, double lon, const char* speed, const char* hdg,
               bool withArrow = true)
  {
    const uint32_t id = host.counter;
    store.UnitAdd("uSurface", name, QString::number(lat, 'g', 17), QString::number(lon, 'g', 17));
    ++host.counter;
    store.UnitSpeed(id, speed);
    store.UnitHdg(id, hdg);
    for (TGLayer* layer : {&host.units, &host.arrows}) {
      if (layer == &host.arrows && !withArrow) continue;
      auto p = std::make_shared<TGMapPoint>();
      p->SetCentroid(PointLL(DDToGU(lon), DDToGU(lat)));
      p->SetUserID(std::to_string(id));
      layer->ObjectSource().Add(p);
    }
    return id;
  }
  TGPointLL MapPosition(uint32_t id)
  {
    return host.units.ObjectByUserID(std::to_string(id))->Centroid();
  }
  TGPointLL ArrowPosition(uint32_t id)
  {
    return host.arrows.ObjectByUserID(std::to_string(id))->Centroid();
  }
  std::string Stored(uint32_t id, const char* item)
  {
    return store.GetUnit(id, item).toStdString();
  }

  Host host;
  TfrmUnit1 store{host};
};

} // namespace

TEST_F(UnitMotion, TheAlphaStepAsDocumented)
{
  const uint32_t id = Add("Alpha", 51.5, -0.125, "24", "90");
  host.step = "60";
  store.MoveUnits();
  ASSERT_EQ(host.events.size(), 1);
  EXPECT_EQ(host.events[0].toStdString(), "Alpha moved 0.400nm @ 90deg in 60s from 51.30.00N "
                                          "0.07.30W to 51.29.59N 0.06.51W");
  EXPECT_EQ(host.serial, 1);
  // The store is rewritten from the new map position in number text; the arrow follows.
  const TGPointLL at = MapPosition(id);
  EXPECT_EQ(Stored(id, "Lat"), FloatToNumText(static_cast<double>(GUToDD(at.iLatY))));
  EXPECT_EQ(Stored(id, "Lon"), FloatToNumText(static_cast<double>(GUToDD(at.iLongX))));
  EXPECT_EQ(ArrowPosition(id), at);
  EXPECT_EQ(at.iHeightZ, 0);
}

TEST_F(UnitMotion, HeadingsSpeedsAndTheAntimeridian)
{
  const struct
  {
    const char* what;
    double lat, lon;
    const char* speed;
    const char* hdg;
    // Expected change of latitude and longitude: -1, 0 or +1 (sign), or exact end longitude.
    int dLat, dLon;
  } cases[] = {
      {"heading 0 goes due north", 10, 20, "600", "0", +1, 0},
      {"heading 180 goes due south", 10, 20, "600", "180", -1, 0},
      {"heading 90 goes east", 0, 20, "600", "90", 0, +1},
      {"heading 270 goes west", 0, 20, "600", "270", 0, -1},
  };
  for (const auto& c : cases) {
    host.units.ObjectSource().Clear();
    host.arrows.ObjectSource().Clear();
    const uint32_t id = Add(c.what, c.lat, c.lon, c.speed, c.hdg);
    const TGPointLL before = MapPosition(id);
    const QString line = MoveUnitStep(store, id, *host.units.ObjectByUserID(std::to_string(id)),
                                      host.arrows.ObjectByUserID(std::to_string(id)).get(), "60")
                             .line;
    const TGPointLL after = MapPosition(id);
    const auto sign = [](int64_t d) { return d > 0 ? 1 : d < 0 ? -1 : 0; };
    EXPECT_EQ(sign(int64_t{after.iLatY} - before.iLatY), c.dLat) << c.what;
    EXPECT_EQ(sign(int64_t{after.iLongX} - before.iLongX), c.dLon) << c.what;
    EXPECT_TRUE(line.contains(" moved 10.000nm @ ")) << c.what << ": " << line.toStdString();
  }

  // Eastward across the antimeridian: the longitude comes out near -180, never beyond.
  const uint32_t east = Add("East", 0, 179.99, "600", "90");
  host.step = "60";
  store.MoveUnits();
  EXPECT_GT(MapPosition(east).iLongX, -972'000'000);
  EXPECT_LT(MapPosition(east).iLongX, DDToGU(-179.8));
  EXPECT_EQ(Stored(east, "Lon").substr(0, 5), "-179.");

  // Exactly -180 is stored as +180 (speed 0 rewrites the store from the map).
  const uint32_t edge = Add("Edge", 5, -180, "0", "90");
  EXPECT_EQ(Stored(edge, "Lon"), "-180");
  store.MoveUnits();
  EXPECT_EQ(Stored(edge, "Lon"), "180");
}

TEST_F(UnitMotion, SpeedZeroIsRewrittenSilentlyAndLinesKeepTheTextAsTyped)
{
  const uint32_t still = Add("Still", 10, 10, "0", "45");
  store.UnitLat(still, "11"); // the map position is authoritative, not the text
  const uint32_t a = Add("Twin", 0, 0, "3600", "90");
  const uint32_t b = Add("Twin", 0, 0, "3600", "90");
  host.step = "15.5";
  store.MoveUnits();
  EXPECT_EQ(Stored(still, "Lat"), "10");
  ASSERT_EQ(host.events.size(), 2); // none for the unit that did not move
  for (const QString& line : host.events)
    EXPECT_TRUE(line.startsWith("Twin moved 15.500nm @ 90deg in 15.5s from "))
        << line.toStdString();
  EXPECT_EQ(MapPosition(a), MapPosition(b));
  EXPECT_EQ(host.serial, 1);

  // The single-unit step writes its line for a distance of 0 too.
  const TMoveStep step = MoveUnitStep(store, still, *host.units.ObjectByUserID("0"),
                                      host.arrows.ObjectByUserID("0").get(), "60");
  EXPECT_EQ(step.distanceNM, 0);
  EXPECT_TRUE(step.line.startsWith("Still moved 0.000nm @ 45deg in 60s from 10.00.00N "));
}

TEST_F(UnitMotion, ABadUnitStopsTheStepAndTheUnitsBeforeItStayMoved)
{
  const uint32_t first = Add("First", 0, 0, "360", "90");
  const uint32_t bad = Add("Bad", 0, 1, "360", "90");
  const uint32_t last = Add("Last", 0, 2, "360", "90");
  store.FindUnit(bad).ChildByName("status").ChildByName("speed").SetText("fast");
  const TGPointLL lastBefore = MapPosition(last);
  try {
    store.MoveUnits();
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'fast' is not a valid floating point value");
  }
  ASSERT_EQ(host.events.size(), 1);
  EXPECT_TRUE(host.events[0].startsWith("First moved "));
  EXPECT_NE(MapPosition(first), PointLL(0, 0));
  EXPECT_EQ(MapPosition(last), lastBefore);
  // The moved unit must reach every view: the serial goes up for it.
  EXPECT_EQ(host.serial, 1);

  // A bad step length stops at the first unit with nothing moved and nothing told.
  host.events.clear();
  host.serial = 0;
  const TGPointLL firstBefore = MapPosition(first);
  host.step = "1,5";
  EXPECT_THROW(store.MoveUnits(), EConvertError);
  EXPECT_EQ(MapPosition(first), firstBefore);
  EXPECT_TRUE(host.events.isEmpty());
  EXPECT_EQ(host.serial, 0);
}

TEST_F(UnitMotion, AStepTooLongForTheMapIsRefusedBeforeAnythingMoves)
{
  const uint32_t slow = Add("Slow", 0, 0, "10", "90");
  Add("Rocket", 0, 5, "90000", "90"); // 90,000 kn for 1,000 s: 25,000 NM
  host.step = "1000";
  const TGPointLL before = MapPosition(slow);
  try {
    store.MoveUnits();
    FAIL() << "no error";
  } catch (const EMoveError& e) {
    EXPECT_STREQ(e.what(), "Unit \"Rocket\" would move 25,000.000 NM in one step; a step covers "
                           "at most 23,860 NM. Nothing was moved: shorten the time increment.");
  }
  EXPECT_EQ(MapPosition(slow), before);
  EXPECT_EQ(Stored(slow, "Lon"), "0");
  EXPECT_TRUE(host.events.isEmpty());
  EXPECT_EQ(host.serial, 0);

  // 23,860 NM still fits.
  host.step = "954.4";
  EXPECT_NO_THROW(store.MoveUnits());
}

TEST_F(UnitMotion, AUnitWithoutItsPointOrArrowIsSkipped)
{
  struct Case
  {
    TGLayer* missingFrom;
    const char* debugLine;
  };
  const Case cases[] = {
      {&host.arrows, "MoveUnits: unit 0 has no heading arrow on the map; not moved"},
      {&host.units, "MoveUnits: unit 0 has no point on the map; not moved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.debugLine);
    BuildEmptyScenario(host.doc, "1.2.0.15");
    host.counter = 0;
    host.events.clear();
    host.debug.clear();
    host.serial = 0;
    for (TGLayer* layer : {&host.units, &host.arrows})
      layer->SetObjectSource(std::make_unique<TGMemoryObjectSource>());
    Add("Lonely", 0, 0, "360", "90");
    const uint32_t other = Add("Other", 0, 1, "360", "90");
    c.missingFrom->ObjectSource().Remove(*c.missingFrom->ObjectByUserID("0"));
    store.MoveUnits();
    ASSERT_EQ(host.events.size(), 1);
    EXPECT_TRUE(host.events[0].startsWith("Other moved "));
    EXPECT_NE(MapPosition(other), PointLL(DDToGU(1), 0));
    ASSERT_FALSE(host.debug.isEmpty());
    EXPECT_EQ(host.debug[0].toStdString(), c.debugLine);
    EXPECT_EQ(host.serial, 1);
  }
}

TEST(MoveLogLine, GroupsTheDistanceAndKeepsTheTexts)
{
  EXPECT_EQ(MoveLogLine("Ålesund", 1234.5, "007", "3600", PointLL(0, 0),
                        PointLL(DDToGU(-0.5), DDToGU(-10.25)))
                .toStdString(),
            "Ålesund moved 1,234.500nm @ 007deg in 3600s from 0.00.00N 0.00.00E to 10.15.00S "
            "0.30.00W");
}

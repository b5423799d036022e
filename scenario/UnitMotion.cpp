#include "scenario/UnitMotion.h"

#include "base/Convert.h"
#include "globe/GGeodesy.h"
#include "globe/GLayer.h"
#include "globe/GMapObject.h"
#include "globe/GSDBUpdateScope.h"
#include "scenario/UnitStore.h"

#include <cmath>
#include <optional>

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

struct StepGeometry
{
  double distanceNM = 0;
  int32_t angle = 0;    // globe units, anticlockwise from north
  int32_t distance = 0; // globe units
};

StepGeometry Geometry(const TfrmUnit1& store, uint32_t id, const QString& strTimeInc)
{
  // Speed, heading, then the step length: a bad step length stops at the first unit.
  const double speed = StrToFloat(Utf8(store.GetUnit(id, "Speed")));
  const double heading = StrToFloat(Utf8(store.GetUnit(id, "Hdg")));
  const double seconds = StrToFloat(Utf8(strTimeInc));
  StepGeometry g;
  g.distanceNM = speed / 3600 * seconds;
  if (!std::isfinite(g.distanceNM) || std::fabs(g.distanceNM) > kMaxStepNM)
    throw EMoveError("Unit \"" + Utf8(store.GetUnit(id, "Name")) + "\" would move " +
                     FormatFloatN(g.distanceNM, 3) + " NM in one step; a step covers at most " +
                     FormatFloatN(std::floor(kMaxStepNM), 0) +
                     " NM. Nothing was moved: shorten the time increment.");
  g.distance = static_cast<int32_t>(std::nearbyint(g.distanceNM * 90000.0));
  // (360 - H) x 5,400,000, the engine's anticlockwise angle; headings far outside a turn are
  // brought into one first, which points the same way, so the angle never wraps.
  long double angle = std::nearbyint((360.0L - heading) * GU_DEGREE);
  if (std::fabs(angle) > 2147483647.0L) angle = std::fmod(angle, 1944000000.0L);
  g.angle = static_cast<int32_t>(angle);
  return g;
}

} // namespace

double StepDistanceNM(const TfrmUnit1& store, uint32_t intUnitID, const QString& strTimeInc)
{
  return Geometry(store, intUnitID, strTimeInc).distanceNM;
}

QString MoveLogLine(const QString& name, double distanceNM, const QString& hdgText,
                    const QString& timeIncText, const TGPointLL& from, const TGPointLL& to)
{
  const auto position = [](const TGPointLL& p) {
    return FromUtf8(LLToStr(p.iLatY, "%D.%M.%S%N") + " " + LLToStr(p.iLongX, "%D.%M.%S%E"));
  };
  return name + " moved " + FromUtf8(FormatFloatN(distanceNM, 3)) + "nm @ " + hdgText + "deg in " +
         timeIncText + "s" + " from " + position(from) + " to " + position(to);
}

TMoveStep MoveUnitStep(TfrmUnit1& store, uint32_t intUnitID, IGMapPoint& unit, IGMapPoint* arrow,
                       const QString& strTimeInc)
{
  const StepGeometry g = Geometry(store, intUnitID, strTimeInc);
  // The map position is authoritative for the start of the step.
  const TGPointLL from = unit.Centroid();
  unit.Edit();
  unit.SetCentroid(GreatCircleDestination(unit.Centroid(), g.angle, g.distance));
  unit.Post();
  if (arrow) {
    arrow->Edit();
    arrow->SetCentroid(unit.Centroid());
    arrow->Post();
  }
  unit.Invalidate();
  if (arrow) arrow->Invalidate();
  const TGPointLL to = unit.Centroid();
  store.UnitLon(intUnitID, FromUtf8(FloatToStrGeneral(static_cast<double>(GUToDD(to.iLongX)))));
  store.UnitLat(intUnitID, FromUtf8(FloatToStrGeneral(static_cast<double>(GUToDD(to.iLatY)))));
  return {g.distanceNM, MoveLogLine(store.GetUnit(intUnitID, "Name"), g.distanceNM,
                                    store.GetUnit(intUnitID, "Hdg"), strTimeInc, from, to)};
}

void TfrmUnit1::MoveUnits()
{
  const TMotionLayers layers = host_.MotionLayers();
  if (!layers.units || !layers.arrows) {
    host_.LogIt(QStringLiteral("MoveUnits: no map view to move the units on"));
    return;
  }
  std::vector<uint32_t> ids;
  for (XmlNode u : UnitsElement().Children())
    ids.push_back(static_cast<uint32_t>(StrToInt64(u.AttributeText("id"))));

  // A step too long for the map is refused before anything moves. Units from the first one
  // that cannot be read on are left to the moving pass, which stops there.
  for (uint32_t id : ids) {
    try {
      StepDistanceNM(*this, id, host_.StepLengthText());
    } catch (const EConvertError&) {
      break;
    }
  }

  int moved = 0;
  try {
    // Written once at the end, not once for every point moved.
    TGSDBUpdateScope update(layers.units);
    for (uint32_t id : ids) {
      const std::string userID = std::to_string(id);
      const std::shared_ptr<IGMapPoint> unit = layers.units->ObjectByUserID(userID);
      const std::shared_ptr<IGMapPoint> arrow =
          unit ? layers.arrows->ObjectByUserID(unit->UserID()) : nullptr;
      if (!unit || !arrow) {
        host_.LogIt(QStringLiteral("MoveUnits: unit %1 has no %2 on the map; not moved")
                        .arg(id)
                        .arg(unit ? QStringLiteral("heading arrow") : QStringLiteral("point")));
        continue;
      }
      const TMoveStep step = MoveUnitStep(*this, id, *unit, arrow.get(), host_.StepLengthText());
      ++moved;
      if (step.distanceNM > 0) host_.AddEventLine(step.line);
    }
    update.End();
  } catch (...) {
    // The units already moved stay moved: every view must show them so.
    if (moved > 0) host_.RaiseUnitsSerial();
    throw;
  }
  host_.RaiseUnitsSerial();
}

} // namespace vtr

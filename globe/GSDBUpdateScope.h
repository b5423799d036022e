#pragma once
// Holds the spatial database behind a layer in one update while it lives, so that a run of
// object changes (a scenario's units put on the map, a step moving every unit) is written and
// synced once at its end instead of once for every object. A layer whose objects are held
// elsewhere (in memory) gets nothing.

#include "globe/GLayer.h"

namespace vtr {

class TGSpatialDatabase;

class TGSDBUpdateScope
{
public:
  explicit TGSDBUpdateScope(TGLayer* layer);
  // Ends the update as End does, but raises nothing: an error is on its way, and it is the
  // one to report; a failed write goes to the engine's error log.
  ~TGSDBUpdateScope();
  TGSDBUpdateScope(const TGSDBUpdateScope&) = delete;
  TGSDBUpdateScope& operator=(const TGSDBUpdateScope&) = delete;

  // Ends the update: the changes are written, raising when that fails.
  void End();

private:
  TGSpatialDatabase* FDatabase = nullptr;
};

} // namespace vtr

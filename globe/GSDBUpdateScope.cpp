/*
 * Opens one BeginUpdate on the spatial database behind a layer and pairs it with one EndUpdate,
 * from End or else the destructor. A layer with no object source, one not served from a spatial
 * database, or one whose database is closed or read-only gets no update.
 */
#include "globe/GSDBUpdateScope.h"

#include "globe/GLogger.h"
#include "globe/GSDBObjectSource.h"
#include "globe/GSpatialDatabase.h"

#include <exception>
#include <utility>

namespace vtr {

TGSDBUpdateScope::TGSDBUpdateScope(TGLayer* layer)
{
  if (!layer || !layer->HasObjectSource()) return;
  const auto* source = dynamic_cast<const TGSDBObjectSource*>(&layer->ObjectSource());
  TGSpatialDatabase* database = source ? source->SDB() : nullptr;
  if (!database || !database->Active() || database->ReadOnly()) return;
  database->BeginUpdate();
  FDatabase = database;
}

TGSDBUpdateScope::~TGSDBUpdateScope()
{
  try {
    End();
  } catch (const std::exception& e) {
    LogManager().Error(std::string("TGSDBUpdateScope: ") + e.what());
  }
}

void TGSDBUpdateScope::End()
{
  // std::exchange clears FDatabase before EndUpdate runs, so a second End, or the destructor after
  // an End that raised, does nothing.
  if (TGSpatialDatabase* database = std::exchange(FDatabase, nullptr)) database->EndUpdate();
}

} // namespace vtr

// The spatial database opened from a file in memory and walked as vtrtool sdb-info walks it
// (each layer's name, GUID, object count and index rectangle), then the integrity walk of the
// catalog, every table and every index. Input: the database file, optionally followed by
// kJournalMark and a transaction journal; with a journal the database opens for writing, so the
// journal is played back first.
#include "FuzzSupport.h"

#include "globe/GSDBLayers.h"
#include "globe/GSDBRtree.h"
#include "globe/GSpatialDatabase.h"
#include "globecore/SDBTestSupport.h"

namespace {

constexpr std::string_view kJournalMark = "\n--VTR-FUZZ-JOURNAL--\n";

void Walk(vtr::TGSpatialDatabase& db)
{
  vtr::TGSDBLayerList& layers = db.Layers();
  for (int i = 0; i < layers.Count(); ++i) {
    vtr::TGSDBLayer& layer = layers.Layer(i);
    (void)layer.Name();
    (void)layer.IDText();
    (void)layer.ObjectCount();
    (void)layer.SpatialIndex().IndexMER();
    (void)layer.MetaData();
  }
  db.CheckIntegrity();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const auto parts = vtrfuzz::SplitInput(vtrfuzz::Input(data, size), kJournalMark, 2);
  vtrtest::SDBFaultFileSystem fs;
  const std::string file = fs.FullPath("fuzz.sdb");
  const auto bytes = [](std::string_view s) { return vtrtest::Bytes(s.begin(), s.end()); };
  fs.SetContents(file, bytes(parts[0]));
  if (parts.size() > 1) fs.SetContents(file + ".TRN", bytes(parts[1]));
  vtr::TGSpatialDatabase db(fs);
  db.SetReadOnly(parts.size() == 1);
  // A small cache: an open costs no zeroed megabytes, and the walk evicts pages as a large
  // database's would.
  db.SetPageCacheSize(16);
  db.SetDataSourceName(file);
  try {
    db.Open();
    Walk(db);
    db.Close();
  } catch (const vtr::EGException&) {
  } catch (const vtr::EAssertionFailed&) {
  }
  return 0;
}

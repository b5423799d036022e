// The database's operations against crashes: importing a layer, inserting, editing and
// deleting an object through the object source, deleting a layer and compacting are each cut
// at every one of their writes (then the power goes, the process dies, or unsynced writes
// reach the disk only in part), and compaction also at its rename. A new process reopening the
// file must find it exactly as before the operation or exactly as after it, sound, with no
// committed layer or object lost and no leftover copy taken for the database.
#include "globe/GSDBObjectSource.h"
#include "globe/GSpatialDatabase.h"

#include "SDBObjectTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <iomanip>
#include <set>
#include <sstream>
#include <string_view>

namespace vtr {
namespace {

using vtrtest::SDBFaultFileSystem;
using Kind = SDBFaultFileSystem::CrashKind;

constexpr const char* kFile = "c.sdb";

// How the file and the cache are laid out: with small pages and a small cache, pages leave the
// cache in the middle of an operation, not only when it ends.
struct Layout
{
  const char* name;
  uint32_t pageSize; // 0: a new file's
  int cacheSize;
};

std::unique_ptr<TGSpatialDatabase> OpenDatabase(SDBFaultFileSystem& fs, const Layout& layout)
{
  if (layout.pageSize != 0 && !fs.Exists(fs.FullPath(kFile)))
    vtrtest::WriteSmallPageFile(fs, kFile, layout.pageSize);
  auto db = std::make_unique<TGSpatialDatabase>(fs);
  // A clock of its own: every run evicts the same pages, so it makes the same writes.
  db->PageCache().SetTickSource([ticks = uint32_t{0}]() mutable { return ++ticks; });
  db->SetPageCacheSize(layout.cacheSize);
  db->SetDataSourceName(kFile);
  db->Open();
  return db;
}

std::string Hex(const vtrtest::Bytes& bytes)
{
  std::ostringstream out;
  out << std::hex << std::setfill('0');
  for (uint8_t b : bytes)
    out << std::setw(2) << int{b};
  return out.str();
}

std::string MERText(const TGMER& m)
{
  return std::to_string(m.iLongX) + "," + std::to_string(m.iLatY) + "," +
         std::to_string(m.iWidthX) + "," + std::to_string(m.iHeightY);
}

// Identifiers of the layers before an operation; a layer made since (which has a random one)
// shows as "new".
using KnownIDs = std::set<std::string>;

KnownIDs LayerIDs(TGSpatialDatabase& db)
{
  KnownIDs ids;
  for (int i = 0; i < db.Layers().Count(); ++i)
    ids.insert(db.Layers().Layer(i).IDText());
  return ids;
}

// Everything the database holds, in one text: the layers by name and identifier with their
// metadata, each layer's objects (key, record, rectangle, attributes, user identifier,
// geometry) and the keys a window query finds.
std::string Dump(TGSpatialDatabase& db, const KnownIDs& known)
{
  std::vector<TGSDBLayer*> layers;
  for (int i = 0; i < db.Layers().Count(); ++i)
    layers.push_back(&db.Layers().Layer(i));
  std::sort(layers.begin(), layers.end(), [](TGSDBLayer* a, TGSDBLayer* b) {
    return std::pair(a->Name(), a->IDText()) < std::pair(b->Name(), b->IDText());
  });
  std::ostringstream out;
  for (TGSDBLayer* layer : layers) {
    out << "layer " << layer->Name() << " "
        << (known.contains(layer->IDText()) ? layer->IDText() : "new") << "\n";
    for (const std::string& line : layer->MetaData().Lines())
      out << "  meta " << line << "\n";
    TGSDBTable& objects = layer->ObjectTable();
    for (uint32_t row = objects.First(); row != 0; row = objects.Next(row)) {
      const TGDBObjectRec rec = layer->ReadRecord(row);
      TGMemoryStream data;
      layer->ReadData(rec.DataID, data);
      out << "  object " << row << " kind " << int{rec.Kind} << " state " << int{rec.State}
          << " presenter " << rec.PresenterID << " at " << rec.DateTime << " mer "
          << MERText(rec.MER) << " centroid " << rec.Centroid.iLongX << "," << rec.Centroid.iLatY
          << " csl [" << layer->ReadText(rec.AttributeID) << "] user ["
          << layer->ReadText(rec.UserID) << "] data " << Hex(data.Bytes()) << "\n";
    }
    std::vector<uint32_t> found;
    layer->SpatialIndex().Search(DDToMER(-60, -50, 120, 100), 0, found);
    std::sort(found.begin(), found.end());
    out << "  window";
    for (uint32_t key : found)
      out << " " << key;
    out << "\n";
  }
  return out.str();
}

// The file before each operation: two layers read in, one with a few objects added one by one,
// and a layer deleted again (pages a compaction gives back).
std::unique_ptr<SDBFaultFileSystem> BaseFiles(const Layout& layout)
{
  auto fs = std::make_unique<SDBFaultFileSystem>();
  auto db = OpenDatabase(*fs, layout);
  ImportLayer(*db, vtrtest::TestReader("Coast", 8).get());
  db->DeleteLayer(ImportLayer(*db, vtrtest::TestReader("Scratch", 150).get()));
  const TGUID units = db->CreateLayer("Units");
  TGSDBObjectSource source;
  source.SetSDB(db.get());
  source.SetUniqueID(units);
  for (int i = 0; i < 4; ++i)
    source.Add(
        vtrtest::TestPoint(5 * i, -5 * i, "Unit " + std::to_string(i), "U" + std::to_string(i), 2));
  db->Close();
  return fs->CrashCopy();
}

std::unique_ptr<TGSDBObjectSource> SourceOf(TGSpatialDatabase& db, const std::string& layer)
{
  auto source = std::make_unique<TGSDBObjectSource>();
  source->SetSDB(&db);
  source->SetUniqueID(db.Layers().LayerByName(layer)->LayerID());
  return source;
}

struct Operation
{
  const char* name;
  std::function<void(TGSpatialDatabase&)> run;
  bool changes = true; // what the database holds (a compaction moves it only)
};

const std::vector<Operation>& Operations()
{
  static const std::vector<Operation> operations = {
      {"import a layer",
       [](TGSpatialDatabase& db) { ImportLayer(db, vtrtest::TestReader("Shelf", 6).get()); }},
      {"insert an object",
       [](TGSpatialDatabase& db) {
         SourceOf(db, "Units")->Add(vtrtest::TestSquare(20, 30, 2, "\"Added, square\""));
       }},
      {"edit an object",
       [](TGSpatialDatabase& db) {
         auto source = SourceOf(db, "Units");
         auto obj = source->ByPrimaryKey(source->Next(source->First()));
         obj->Edit();
         obj->SetCentroid(DDToPointLL(40, 45));
         obj->SetAttribute(0, "Edited");
         obj->SetUserID("E1");
         obj->Post();
       }},
      {"delete an object",
       [](TGSpatialDatabase& db) {
         auto source = SourceOf(db, "Units");
         source->ByPrimaryKey(source->First())->Delete();
       }},
      {"delete a layer",
       [](TGSpatialDatabase& db) { db.DeleteLayer(db.Layers().LayerByName("Coast")->LayerID()); }},
      {"compact", [](TGSpatialDatabase& db) { db.Compact(); }, false},
  };
  return operations;
}

const char* KindName(Kind kind)
{
  return kind == Kind::PowerLoss ? "power lost"
         : kind == Kind::Torn    ? "power lost with some writes on disk"
                                 : "process died";
}

// What a new process finds: the database opens, is sound, and holds the state before or the
// state after; no journal is left and the file is the database's own.
void ExpectBeforeOrAfter(SDBFaultFileSystem& fs, const Layout& layout, const KnownIDs& known,
                         const std::string& before, const std::string& after,
                         const std::string& where)
{
  std::unique_ptr<TGSpatialDatabase> db;
  try {
    db = OpenDatabase(fs, layout);
  } catch (const std::exception& e) {
    ADD_FAILURE() << where << ": reopening failed: " << e.what();
    return;
  }
  EXPECT_FALSE(fs.Exists(fs.FullPath(std::string(kFile) + ".TRN"))) << where;
  try {
    const std::string now = Dump(*db, known);
    EXPECT_TRUE(now == before || now == after)
        << where << ": neither the state before nor the one after\nfound:\n"
        << now << "before:\n"
        << before << "after:\n"
        << after;
    db->CheckIntegrity();
  } catch (const std::exception& e) {
    ADD_FAILURE() << where << ": " << e.what();
  }
}

class SDBLayerCrash : public ::testing::TestWithParam<Layout>
{
};

const Layout kDefaultLayout{"new file, default cache", 0, kSDBDefaultCacheSize};

// Each operation cut at each of its writes (closing the database included), with each kind of
// crash.
TEST_P(SDBLayerCrash, EveryOperationCutAtAnyWriteLeavesTheStateBeforeOrAfter)
{
  const Layout layout = GetParam();
  const std::unique_ptr<SDBFaultFileSystem> base = BaseFiles(layout);
  std::string before;
  KnownIDs known;
  {
    auto fs = base->CrashCopy();
    auto db = OpenDatabase(*fs, layout);
    known = LayerIDs(*db);
    before = Dump(*db, known);
  }
  for (const Operation& op : Operations()) {
    SCOPED_TRACE(op.name);
    int writes = 0;
    std::string after;
    {
      auto fs = base->CrashCopy();
      auto db = OpenDatabase(*fs, layout);
      const int start = fs->WriteCalls();
      op.run(*db);
      db->Close();
      writes = fs->WriteCalls() - start;
      db->Open();
      after = Dump(*db, known);
    }
    if (op.changes) {
      ASSERT_NE(after, before) << "the operation changes the database";
    }
    ASSERT_GT(writes, 0);
    ::testing::Test::RecordProperty(std::string(op.name) + " writes", writes);
    int cuts = 0;
    for (int failFrom = 1; failFrom <= writes; ++failFrom)
      for (Kind kind : {Kind::PowerLoss, Kind::ProcessDied, Kind::Torn}) {
        const std::string where = std::string(op.name) + ", " + layout.name +
                                  ": writes fail from " + std::to_string(failFrom) + " of " +
                                  std::to_string(writes) + ", " + KindName(kind);
        auto fs = base->CrashCopy();
        {
          auto db = OpenDatabase(*fs, layout);
          fs->FailWritesFrom(failFrom);
          try {
            op.run(*db);
            db->Close();
          } catch (const std::exception&) {
            ++cuts;
          }
          fs->Crash(kind, static_cast<uint32_t>(failFrom));
        }
        ExpectBeforeOrAfter(*fs, layout, known, before, after, where);
        if (::testing::Test::HasFailure()) return;
      }
    EXPECT_EQ(cuts, 3 * writes) << "every write cut stops the operation";
  }
}

// Compaction cut where its copy takes the file's place: the process dies just before the
// rename or just after it, with each kind of crash; a leftover copy never passes for the
// database, and compacting again works.
TEST(SDBLayerCrashAtRename, CompactionCutAtItsRenameLeavesTheStateBeforeOrAfter)
{
  // A new file's pages: the copy is made so, and is smaller only then.
  const Layout layout = kDefaultLayout;
  const std::unique_ptr<SDBFaultFileSystem> base = BaseFiles(layout);
  std::string before, after;
  KnownIDs known;
  {
    auto fs = base->CrashCopy();
    auto db = OpenDatabase(*fs, layout);
    known = LayerIDs(*db);
    before = Dump(*db, known);
    const int renames = fs->RenameCalls();
    db->Compact();
    ASSERT_EQ(fs->RenameCalls(), renames + 1) << "the smaller copy takes the file's place";
    after = Dump(*db, known);
  }
  using Cut = SDBFaultFileSystem::RenameCut;
  for (Cut cut : {Cut::Before, Cut::After})
    for (Kind kind : {Kind::PowerLoss, Kind::ProcessDied, Kind::Torn}) {
      const std::string where =
          std::string(layout.name) +
          (cut == Cut::Before ? ": before the rename, " : ": after the rename, ") + KindName(kind);
      auto fs = base->CrashCopy();
      {
        auto db = OpenDatabase(*fs, layout);
        fs->CutRename(1, cut);
        EXPECT_THROW(db->Compact(), vtrtest::ProcessDied) << where;
        fs->Crash(kind, 7);
      }
      ExpectBeforeOrAfter(*fs, layout, known, before, after, where);
      auto db = OpenDatabase(*fs, layout);
      const std::string now = Dump(*db, known);
      EXPECT_EQ(now, cut == Cut::Before ? before : after) << where;
      db->Compact();
      EXPECT_FALSE(fs->Exists(fs->FullPath(std::string(kFile) + ".tmp"))) << where;
      db->CheckIntegrity();
      const std::string again = Dump(*db, known);
      db.reset();
      EXPECT_EQ(Dump(*OpenDatabase(*fs, layout), known), again) << where;
    }
}

// A write that fails once (a full disk that frees up again) stops the operation with its
// error; the open database and the file hold the state before it, and the next change works.
TEST_P(SDBLayerCrash, AWriteFailingOnceLeavesTheStateBefore)
{
  const Layout layout = GetParam();
  const std::unique_ptr<SDBFaultFileSystem> base = BaseFiles(layout);
  std::vector<Operation> operations = {
      {"create a layer", [](TGSpatialDatabase& db) { db.CreateLayer("Made"); }},
  };
  for (const Operation& op : Operations())
    if (op.changes && std::string_view(op.name) != "import a layer") operations.push_back(op);
  for (const Operation& op : operations) {
    SCOPED_TRACE(op.name);
    std::string before;
    KnownIDs known;
    int writes = 0;
    {
      auto fs = base->CrashCopy();
      auto db = OpenDatabase(*fs, layout);
      known = LayerIDs(*db);
      before = Dump(*db, known);
    }
    {
      // As the runs below: what the cache holds decides which pages it writes.
      auto fs = base->CrashCopy();
      auto db = OpenDatabase(*fs, layout);
      const int start = fs->WriteCalls();
      op.run(*db);
      writes = fs->WriteCalls() - start;
    }
    for (int failAt = 1; failAt <= writes; ++failAt) {
      const std::string where = std::string(op.name) + ": write " + std::to_string(failAt) +
                                " of " + std::to_string(writes) + " fails";
      auto fs = base->CrashCopy();
      auto db = OpenDatabase(*fs, layout);
      fs->FailWritesFrom(failAt, true);
      EXPECT_THROW(op.run(*db), std::exception) << where;
      EXPECT_EQ(Dump(*db, known), before) << where;
      db->CheckIntegrity();
      db->Close();
      EXPECT_FALSE(fs->Exists(fs->FullPath(std::string(kFile) + ".TRN"))) << where;
      db->Open();
      EXPECT_EQ(Dump(*db, known), before) << where;
      db->CheckIntegrity();
      db->CreateLayer("Later");
      db->Close();
      db->Open();
      EXPECT_TRUE(db->Layers().LayerByName("Later")) << where;
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// Edits of several objects in one update, as a step moving every unit makes them, with a write
// failing once somewhere: the objects edited before the failure may stay edited, but no object
// is left half edited, in the open database or in the file.
TEST_P(SDBLayerCrash, AWriteFailingInAnUpdateLeavesOnlyWholeEdits)
{
  const Layout layout = GetParam();
  const std::unique_ptr<SDBFaultFileSystem> base = BaseFiles(layout);
  // Edits the first `limit` units in one update; the update ends as TGSDBUpdateScope ends it.
  const auto editUnits = [](TGSpatialDatabase& db, int limit) {
    db.BeginUpdate();
    struct EndUpdate
    {
      TGSpatialDatabase& db;
      ~EndUpdate() noexcept(false)
      {
        if (std::uncaught_exceptions() == 0) {
          db.EndUpdate();
          return;
        }
        try {
          db.EndUpdate();
        } catch (const std::exception&) {
        }
      }
    } end{db};
    auto source = SourceOf(db, "Units");
    int edited = 0;
    for (auto key = source->First(); key != 0 && edited < limit; key = source->Next(key)) {
      auto obj = source->ByPrimaryKey(key);
      obj->Edit();
      obj->SetCentroid(DDToPointLL(10 + 3 * edited, 20));
      obj->SetUserID("Moved " + std::to_string(edited));
      obj->Post();
      ++edited;
    }
  };
  constexpr int kUnits = 4;
  KnownIDs known;
  std::set<std::string> wholeEdits; // after 0, 1, ... kUnits edits
  int writes = 0;
  for (int limit = 0; limit <= kUnits; ++limit) {
    auto fs = base->CrashCopy();
    auto db = OpenDatabase(*fs, layout);
    if (limit == 0) known = LayerIDs(*db);
    const int start = fs->WriteCalls();
    editUnits(*db, limit);
    writes = fs->WriteCalls() - start;
    wholeEdits.insert(Dump(*db, known));
  }
  ASSERT_EQ(wholeEdits.size(), size_t{kUnits + 1});
  ASSERT_GT(writes, 0);
  for (int failAt = 1; failAt <= writes; ++failAt) {
    const std::string where =
        "write " + std::to_string(failAt) + " of " + std::to_string(writes) + " fails";
    auto fs = base->CrashCopy();
    auto db = OpenDatabase(*fs, layout);
    fs->FailWritesFrom(failAt, true);
    EXPECT_THROW(editUnits(*db, kUnits), std::exception) << where;
    const std::string now = Dump(*db, known);
    EXPECT_TRUE(wholeEdits.contains(now)) << where << ": an object half edited\n" << now;
    db->CheckIntegrity();
    db->Close();
    db->Open();
    EXPECT_EQ(Dump(*db, known), now) << where << ": the file holds otherwise than was shown";
    db->CheckIntegrity();
    if (::testing::Test::HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SDBLayerCrash,
                         ::testing::Values(kDefaultLayout,
                                           Layout{"small pages, small cache", 4096, 4}),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                           return info.param.pageSize == 0 ? std::string("DefaultCache")
                                                           : std::string("SmallCache");
                         });

} // namespace
} // namespace vtr

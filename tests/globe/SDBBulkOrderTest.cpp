// Bulk loading a layer's R-tree: the Hilbert key against cells of the curve worked out by hand,
// objects posted in bulk stored exactly as posting them one by one would store them, and
// imported and compacted layers answering every window as a scan of their records does, with
// leaves that group neighbours.
#include "globe/GSDBObjectSource.h"
#include "globe/GSpatialDatabase.h"

#include "SDBObjectTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace vtr {
namespace {

// ---------------------------------------------------------------------------------------------
// The key

TEST(SDBHilbertKey, SmallCurvesVisitTheirCellsInTheOrderDrawnByHand)
{
  struct Case
  {
    int order;
    uint32_t x, y;
    uint64_t d;
  };
  // Order 1 is the "U" (0,0) (0,1) (1,1) (1,0). Order 2 puts a "U" in each quadrant: the lower
  // left one turned over the diagonal, the lower right one over the other diagonal; order 3
  // does the same with order 2's curve (so (2, 0) is order 2's (0, 2)).
  const Case cases[] = {
      {1, 0, 0, 0},  {1, 0, 1, 1},  {1, 1, 1, 2},  {1, 1, 0, 3},  {2, 0, 0, 0},
      {2, 1, 0, 1},  {2, 1, 1, 2},  {2, 0, 1, 3},  {2, 0, 2, 4},  {2, 0, 3, 5},
      {2, 1, 3, 6},  {2, 1, 2, 7},  {2, 2, 2, 8},  {2, 2, 3, 9},  {2, 3, 3, 10},
      {2, 3, 2, 11}, {2, 3, 1, 12}, {2, 2, 1, 13}, {2, 2, 0, 14}, {2, 3, 0, 15},
      {3, 0, 0, 0},  {3, 7, 0, 63}, {3, 0, 7, 21}, {3, 7, 7, 42}, {3, 4, 4, 32},
      {3, 3, 4, 31}, {3, 2, 0, 4},  {3, 0, 2, 14}, {16, 0, 0, 0}, {16, 65535, 0, (1ull << 32) - 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HilbertKey(c.x, c.y, c.order), c.d)
        << "order " << c.order << " (" << c.x << ", " << c.y << ")";
}

// Every cell once, each step to a cell sharing an edge.
TEST(SDBHilbertKey, EachCurveIsAPathThroughEveryCellOnce)
{
  for (int order = 1; order <= 6; ++order) {
    const uint32_t n = 1u << order;
    std::vector<std::pair<uint32_t, uint32_t>> at(size_t{n} * n, {UINT32_MAX, UINT32_MAX});
    for (uint32_t x = 0; x < n; ++x)
      for (uint32_t y = 0; y < n; ++y) {
        const uint64_t d = HilbertKey(x, y, order);
        ASSERT_LT(d, at.size()) << "order " << order;
        ASSERT_EQ(at[d].first, UINT32_MAX) << "order " << order << ": key " << d << " twice";
        at[d] = {x, y};
      }
    for (size_t d = 1; d < at.size(); ++d) {
      const auto dx = static_cast<int64_t>(at[d].first) - at[d - 1].first;
      const auto dy = static_cast<int64_t>(at[d].second) - at[d - 1].second;
      EXPECT_EQ(std::abs(dx) + std::abs(dy), 1) << "order " << order << ", step " << d;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Layers loaded in bulk

std::tuple<int32_t, int32_t, int32_t, int32_t, uint32_t> Key(const TGRTreeTupleRec& t)
{
  return {t.MER.iLongX, t.MER.iLatY, t.MER.iWidthX, t.MER.iHeightY, t.RefID};
}

// The entries as sorted tuples (which the test output prints readably).
std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t, uint32_t>>
Sorted(const std::vector<TGRTreeTupleRec>& entries)
{
  std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t, uint32_t>> v;
  for (const TGRTreeTupleRec& e : entries)
    v.push_back(Key(e));
  std::sort(v.begin(), v.end());
  return v;
}

TGMER Stored(TGMER m)
{
  m.iWidthX = std::max(m.iWidthX, 1);
  m.iHeightY = std::max(m.iHeightY, 1);
  return m;
}

// The leaf entries of the tree, read from its pages; and the leaves' rectangles.
std::vector<TGRTreeTupleRec> LeafEntries(TGRTreeIndex& index, TGPageCache& cache,
                                         std::vector<TGMER>* leaves = nullptr)
{
  std::vector<TGRTreeTupleRec> entries;
  std::vector<uint32_t> pending{index.RootNodeID()};
  while (!pending.empty()) {
    const TGRTreeNode node = TGRTreeNode::Load(cache, pending.back(), index.NodeCapacity());
    pending.pop_back();
    if (node.LeafNode()) {
      entries.insert(entries.end(), node.Tuples().begin(), node.Tuples().end());
      if (leaves) leaves->push_back(node.NodeMER());
    } else {
      for (const TGRTreeTupleRec& t : node.Tuples())
        pending.push_back(t.RefID);
    }
  }
  return entries;
}

// Rows (with repeats) of the entries that meet the window, as the R-tree must answer it.
std::vector<uint32_t> Scan(const std::vector<TGRTreeTupleRec>& entries, const TGMER& window)
{
  std::vector<uint32_t> rows;
  for (const TGRTreeTupleRec& e : entries)
    if (MERIntersects(Stored(e.MER), window)) rows.push_back(e.RefID);
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::vector<uint32_t> Found(TGRTreeIndex& index, const TGMER& window)
{
  std::vector<uint32_t> rows;
  index.Search(window, 0, rows);
  std::sort(rows.begin(), rows.end());
  return rows;
}

// A few thousand random points, then the awkward ones: across +-180, at and around the poles,
// zero-sized, the whole globe.
std::vector<TGMER> FixtureRectangles()
{
  std::mt19937 gen(2024);
  std::uniform_int_distribution<int32_t> lon(-GU_180, GU_180 - 1), lat(-GU_90, GU_90 - 1);
  std::vector<TGMER> m;
  for (int i = 0; i < 3000; ++i)
    m.push_back({lon(gen), lat(gen), i % 3 == 0 ? 0 : 1, i % 3 == 0 ? 0 : 1});
  const std::vector<TGMER> special = {
      {GU_180 - GU_DEGREE, 0, 2 * GU_DEGREE, GU_DEGREE},           // across the meridian
      {GU_180 - 10, -GU_DEGREE, 20, 0},                            // a thin one across it
      {-GU_180, GU_90 - GU_DEGREE, GU_360, GU_DEGREE},             // the north cap
      {-GU_180, -GU_90, GU_360, GU_DEGREE},                        // the south cap
      {12345, GU_90, 0, 0},                                        // the north pole
      {-GU_180, -GU_90, 0, 0},                                     // the south-west corner
      {GU_180 - 1, GU_90 - 1, 1, 1},                               // the north-east corner
      {-GU_180, -GU_90, GU_360, GU_180},                           // the whole globe
      {0, 0, 0, 0},                                                // zero-sized at the origin
      {-GU_DEGREE, -GU_90, 2 * GU_DEGREE, GU_180},                 // a meridian strip
      {-GU_180, -GU_DEGREE / 2, GU_360, GU_DEGREE},                // the equator band
      {GU_180 - 3 * GU_DEGREE, 30 * GU_DEGREE, 90 * GU_DEGREE, 0}, // flat, far across
  };
  for (int copy = 0; copy < 3; ++copy) // the same rectangle under several rows
    m.insert(m.end(), special.begin(), special.end());
  return m;
}

std::vector<TGMER> Windows()
{
  std::mt19937 gen(77);
  std::uniform_int_distribution<int32_t> lon(-GU_180, GU_180 - 1), lat(-GU_90, GU_90 - 1);
  std::uniform_int_distribution<int32_t> size(0, 20 * GU_DEGREE);
  std::vector<TGMER> w = {
      {-GU_180, -GU_90, GU_360, GU_180},                   // everything
      {GU_180 - GU_DEGREE / 2, -GU_90, GU_DEGREE, GU_180}, // across the meridian
      {-GU_180, GU_90 - 100, GU_360, 100},                 // at the north pole
      {-GU_180, -GU_90, GU_360, 0},                        // the south pole, zero high
      {0, 0, 0, 0},                                        // a point window
      {GU_180, 0, 0, GU_DEGREE},                           // on the meridian itself
  };
  for (int i = 0; i < 150; ++i)
    w.push_back({lon(gen), lat(gen), size(gen), size(gen) / 2});
  return w;
}

class SDBBulkOrder : public ::testing::Test
{
protected:
  void SetUp() override
  {
    db.SetDataSourceName("bulk.sdb");
    db.Open();
  }
  TGPageCache& Cache() { return db.PageCache(); }

  // Every window answered as a scan of the expected entries answers it.
  void ExpectWindowsAsScan(TGRTreeIndex& index, const std::vector<TGRTreeTupleRec>& expected,
                           const std::string& when)
  {
    for (const TGMER& w : Windows())
      ASSERT_EQ(Found(index, w), Scan(expected, w))
          << when << ": window " << w.iLongX << " " << w.iLatY << " " << w.iWidthX << " "
          << w.iHeightY;
  }

  // The leaves' areas added up, over the area of the whole index: how many leaves a point
  // lies in on average, about the number of leaves when every leaf spans the layer.
  double LeafSpread(TGRTreeIndex& index)
  {
    std::vector<TGMER> leaves;
    LeafEntries(index, Cache(), &leaves);
    const auto area = [](const TGMER& m) {
      return static_cast<double>(m.iWidthX) * static_cast<double>(m.iHeightY);
    };
    double sum = 0;
    for (const TGMER& m : leaves)
      sum += area(m);
    return sum / area(index.IndexMER());
  }

  vtrtest::SDBFaultFileSystem fs;
  TGSpatialDatabase db{fs};
};

// Posting in bulk keeps the entries back and inserts them at the end: the tree then holds
// exactly the entries that inserting each post at once gives, a re-posted object's old entry
// included (a bulk load reads no old rectangle back), an object deleted during the load none.
TEST_F(SDBBulkOrder, PostsInBulkStoreTheEntriesSinglePostsWould)
{
  const std::vector<TGMER> rects = FixtureRectangles();
  TGSDBLayer& layer = db.Layers().NewLayer("Bulk");
  std::vector<TGRTreeTupleRec> expected;
  std::vector<std::unique_ptr<TGSDBDataLink>> links;
  db.BeginUpdate();
  layer.SetBulkLoad(true);
  for (const TGMER& m : rects) {
    links.push_back(std::make_unique<TGSDBDataLink>(layer));
    links.back()->SetKind(tgokPoint);
    links.back()->SetMER(m);
    links.back()->Post();
    expected.push_back({Stored(m), static_cast<uint32_t>(links.back()->PrimaryKey())});
  }
  EXPECT_EQ(layer.SpatialIndex().Count(), 0);     // held back until the load ends
  for (size_t i = 0; i < links.size(); i += 97) { // moved: the old entry stays
    TGMER m = links[i]->MER();
    m.iLatY = -m.iLatY / 2;
    links[i]->SetMER(m);
    links[i]->Post();
    expected.push_back({Stored(m), static_cast<uint32_t>(links[i]->PrimaryKey())});
  }
  for (size_t i = 5; i < links.size(); i += 211) { // deleted: its entries go
    const auto row = static_cast<uint32_t>(links[i]->PrimaryKey());
    const TGMER stored = Stored(links[i]->MER());
    links[i]->Delete();
    const auto it = std::find_if(expected.begin(), expected.end(), [&](const TGRTreeTupleRec& e) {
      return e.RefID == row && e.MER == stored;
    });
    ASSERT_NE(it, expected.end());
    expected.erase(it);
  }
  layer.SetBulkLoad(false);
  db.EndUpdate();

  TGRTreeIndex& index = layer.SpatialIndex();
  index.CheckIntegrity();
  EXPECT_EQ(index.Count(), static_cast<int>(expected.size()));
  EXPECT_EQ(Sorted(LeafEntries(index, Cache())), Sorted(expected));
  ExpectWindowsAsScan(index, expected, "after the bulk load");

  // Outside a bulk load a post goes straight into the tree, its old entry out.
  TGMER moved = links[1]->MER();
  const TGRTreeTupleRec old{Stored(moved), static_cast<uint32_t>(links[1]->PrimaryKey())};
  moved.iLongX = -moved.iLongX / 3;
  links[1]->SetMER(moved);
  links[1]->Post();
  expected.erase(std::find(expected.begin(), expected.end(), old));
  expected.push_back({Stored(moved), old.RefID});
  EXPECT_EQ(Sorted(LeafEntries(index, Cache())), Sorted(expected));
}

// What the importer stores: every record's rectangle once, found by every window exactly as a
// scan of the records finds it; and the same after compaction.
TEST_F(SDBBulkOrder, ImportedAndCompactedLayersAnswerWindowsAsAScanOfTheirRecords)
{
  std::mt19937 gen(99);
  std::uniform_real_distribution<double> lon(-180, 180), lat(-90, 90);
  vtrtest::SDBTestReader reader("Random");
  for (int i = 0; i < 4000; ++i)
    reader.Objects.push_back(vtrtest::TestPoint(lon(gen), lat(gen), "", std::to_string(i), 1));
  // Poles, the meridian and squares reaching across it.
  for (double x : {-180.0, 180.0, 0.0, 179.9})
    for (double y : {-90.0, 90.0, 0.0})
      reader.Objects.push_back(vtrtest::TestPoint(x, y, "edge"));
  for (double x : {179.5, -180.5, 178.0})
    reader.Objects.push_back(vtrtest::TestSquare(x, 60, 2, "across"));
  reader.Objects.push_back(vtrtest::TestSquare(-10, 88, 2, "near the pole"));

  const TGUID id = ImportLayer(db, &reader);
  const auto records = [&](TGSDBLayer& layer) {
    std::vector<TGRTreeTupleRec> entries;
    TGSDBTable& objects = layer.ObjectTable();
    for (uint32_t row = objects.First(); row != 0; row = objects.Next(row))
      entries.push_back({Stored(layer.ReadRecord(row).MER), row});
    return entries;
  };
  for (const char* when : {"after the import", "after compacting"}) {
    SCOPED_TRACE(when);
    TGSDBLayer& layer = *db.Layers().LayerByID(id);
    ASSERT_EQ(layer.ObjectCount(), static_cast<int64_t>(reader.Objects.size()));
    db.CheckIntegrity();
    layer.CheckIntegrity();
    const std::vector<TGRTreeTupleRec> expected = records(layer);
    EXPECT_EQ(Sorted(LeafEntries(layer.SpatialIndex(), Cache())), Sorted(expected));
    ExpectWindowsAsScan(layer.SpatialIndex(), expected, when);
    if (std::string(when) == "after the import") {
      // Garbage for the compaction to drop, so that it replaces the file.
      db.DeleteLayer(ImportLayer(db, vtrtest::TestReader("Scratch", 300).get()));
      const size_t before = fs.Contents(fs.FullPath("bulk.sdb")).size();
      db.Compact();
      ASSERT_LT(fs.Contents(fs.FullPath("bulk.sdb")).size(), before); // the copy replaced it
    }
  }
}

// Inserted in file order, the split leaves every leaf spanning nearly the whole layer; in
// Hilbert order a point lies in a fraction of the leaves. Against a tree of the same records
// inserted one by one in row order, after the import and after compacting.
TEST_F(SDBBulkOrder, ImportedAndCompactedLeavesHoldNeighbours)
{
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> lon(-180, 180), lat(-90, 90);
  vtrtest::SDBTestReader reader("Many");
  for (int i = 0; i < 20000; ++i)
    reader.Objects.push_back(vtrtest::TestPoint(lon(gen), lat(gen), "", "", 1));
  const TGUID id = ImportLayer(db, &reader);
  for (const char* when : {"after the import", "after compacting"}) {
    SCOPED_TRACE(when);
    TGSDBLayer& layer = *db.Layers().LayerByID(id);
    TGSDBLayer& rowOrder = db.Layers().NewLayer("Row order");
    for (uint32_t row = layer.ObjectTable().First(); row != 0; row = layer.ObjectTable().Next(row))
      rowOrder.SpatialIndex().Insert(layer.ReadRecord(row).MER, row);
    const double spread = LeafSpread(layer.SpatialIndex());
    const double rowSpread = LeafSpread(rowOrder.SpatialIndex());
    EXPECT_GT(rowSpread, 20.0); // the fixture shows the fault
    EXPECT_LT(spread, rowSpread / 3) << "row order " << rowSpread;
    db.DeleteLayer(rowOrder.LayerID());
    if (std::string(when) == "after the import") {
      db.DeleteLayer(ImportLayer(db, vtrtest::TestReader("Scratch", 300).get()));
      const size_t before = fs.Contents(fs.FullPath("bulk.sdb")).size();
      db.Compact();
      ASSERT_LT(fs.Contents(fs.FullPath("bulk.sdb")).size(), before);
    }
  }
}

} // namespace
} // namespace vtr

// A run of object changes inside one database update: written once at its end, and written
// also when an error ends the run.
#include "globe/GLayer.h"
#include "globe/GSDBObjectSource.h"
#include "globe/GSDBUpdateScope.h"
#include "globe/GSpatialDatabase.h"

#include "SDBObjectTestSupport.h"
#include "globecore/GlobeTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vtr {
namespace {

class SDBUpdateScope : public ::testing::Test
{
protected:
  void SetUp() override
  {
    db = std::make_unique<TGSpatialDatabase>(fs);
    db->SetDataSourceName("temp.sdb");
    db->Open();
    layerID = db->CreateLayer("Units");
    auto source = std::make_unique<TGSDBObjectSource>();
    source->SetSDB(db.get());
    source->SetUniqueID(layerID);
    layer.SetObjectSource(std::move(source));
    db->OnChanged = [this](TGSpatialDatabase&) { ++changes; };
  }
  void AddPoints(int count)
  {
    for (int i = 0; i < count; ++i)
      layer.ObjectSource().Add(vtrtest::TestPoint(i % 90, i % 45, "Unit", std::to_string(i), 1));
  }
  // What a later open of the file holds.
  int64_t StoredObjects()
  {
    TGSpatialDatabase reopened(fs);
    reopened.SetDataSourceName("temp.sdb");
    reopened.Open();
    return reopened.Layers().LayerByID(layerID)->ObjectCount();
  }

  vtrtest::SDBFaultFileSystem fs;
  std::unique_ptr<TGSpatialDatabase> db;
  TGUID layerID;
  TGLayer layer;
  int changes = 0;
};

TEST_F(SDBUpdateScope, ARunOfChangesIsWrittenOnceAtItsEnd)
{
  AddPoints(3);
  EXPECT_EQ(changes, 3); // without a scope: every object on its own

  changes = 0;
  TGSDBUpdateScope update(&layer);
  AddPoints(40);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(layer.ObjectSource().ObjectCount(), 43); // readable meanwhile
  update.End();
  EXPECT_EQ(changes, 1);
  db->Close();
  EXPECT_EQ(StoredObjects(), 43);
}

TEST_F(SDBUpdateScope, AnErrorEndingTheRunStillWritesWhatWasDone)
{
  try {
    TGSDBUpdateScope update(&layer);
    AddPoints(5);
    throw std::runtime_error("unit 5 cannot be read");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(changes, 1);
  db->Close();
  EXPECT_EQ(StoredObjects(), 5);
}

TEST_F(SDBUpdateScope, LayersNotHeldInADatabaseAreLeftAlone)
{
  TGLayer memory; // a memory source
  TGSDBUpdateScope none(&memory);
  TGSDBUpdateScope noLayer(nullptr);
  AddPoints(2);
  EXPECT_EQ(changes, 2);
  none.End();
  noLayer.End();
}

} // namespace
} // namespace vtr

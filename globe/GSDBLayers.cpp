/*
 * Serializes object records as fixed 56-byte rows and manages layers and the list that holds them.
 * A layer owns six catalog objects: the object, ".Data", ".Chains" and ".Blob" tables and the
 * R-tree and B-tree indexes. Each is named from the layer's IDText() plus a suffix and is loaded
 * from the system root or created on first use. Layer metadata lives as one comma-text row in
 * ".Data", found through the list's shared "LayerPropIndex" key index under the same IDText().
 * While bulk loading, R-tree inserts wait in a pending list that IndexPending inserts in Hilbert
 * order, at Flush or when bulk load ends.
 */
#include "globe/GSDBLayers.h"

#include "globe/GLogger.h"
#include "globe/GXML.h"

#include <algorithm>

namespace vtr {

// ---------------------------------------------------------------------------------------------
// Object records

void WriteDBObjectRec(TGStreamWriter& writer, const TGDBObjectRec& rec)
{
  // TGDBObjectRec, 56 bytes: Kind, State, DateTime, PresenterID, MER, Centroid (with height),
  // DataID, AttributeID, UserID, SpareID.
  writer.WriteByte(rec.Kind);
  writer.WriteByte(rec.State);
  writer.WriteDouble(rec.DateTime);
  writer.WriteSmallInt(rec.PresenterID);
  writer.WriteMER(rec.MER);
  writer.WritePointLL(rec.Centroid, true, false);
  writer.WriteCardinal(rec.DataID);
  writer.WriteCardinal(rec.AttributeID);
  writer.WriteCardinal(rec.UserID);
  writer.WriteCardinal(rec.SpareID);
}

TGDBObjectRec ReadDBObjectRec(TGStreamReader& reader)
{
  // The whole record length is required before the first field is decoded, so a short row is
  // refused up front rather than halfway through a record.
  reader.RequireBytes(kDBObjectRecSize);
  TGDBObjectRec rec;
  rec.Kind = reader.ReadByte();
  rec.State = reader.ReadByte();
  rec.DateTime = reader.ReadDouble();
  rec.PresenterID = reader.ReadSmallInt();
  rec.MER = reader.ReadMER();
  // As stored: the point reader would wrap a longitude of -180 degrees, and a copy must keep
  // every byte.
  rec.Centroid.iLongX = reader.ReadInteger();
  rec.Centroid.iLatY = reader.ReadInteger();
  rec.Centroid.iHeightZ = reader.ReadInteger();
  rec.DataID = reader.ReadCardinal();
  rec.AttributeID = reader.ReadCardinal();
  rec.UserID = reader.ReadCardinal();
  rec.SpareID = reader.ReadCardinal();
  return rec;
}

void RegisterSDBLayerClass()
{
  // The factory lets catalog rows of class "TGSDBLayer" come back as layers; the layer list
  // constructor relies on this registration before calling CreateObjectAs.
  RegisterSDBObjectClass("TGSDBLayer", [] { return std::make_unique<TGSDBLayer>(); });
}

// ---------------------------------------------------------------------------------------------
// TGSDBLayer

TGSDBLayer::TGSDBLayer() : FAlive(std::make_shared<int>(0)) {}

TGSDBLayer::~TGSDBLayer() = default;

// Fields go into a local and reach FHeader only at the end, so a failed magic check leaves the
// current header untouched.
void TGSDBLayer::ReadHeader(TGStreamReader& reader)
{
  TGSDBLayerHeader h;
  h.Magic = reader.ReadCardinal();
  G_ASSERT_MSG(h.Magic == kSDBLayerMagic, "SDBLayer Magic check failed");
  // GUID: D1 (u32), D2, D3 (u16), D4 (8 bytes).
  h.LayerID.D1 = reader.ReadCardinal();
  h.LayerID.D2 = reader.ReadWord();
  h.LayerID.D3 = reader.ReadWord();
  reader.ReadBuffer(h.LayerID.D4.data(), 8);
  h.Spare = reader.ReadCardinal();
  FHeader = h;
}

// The constant magic is written, not FHeader.Magic, so a header written here always passes
// ReadHeader's check.
void TGSDBLayer::WriteHeader(TGStreamWriter& writer)
{
  // TGSDBLayerHeader, 24 bytes: Magic (u32), LayerID (GUID: D1 u32, D2 u16, D3 u16, D4 8
  // bytes), Spare (u32).
  writer.WriteCardinal(kSDBLayerMagic);
  writer.WriteCardinal(FHeader.LayerID.D1);
  writer.WriteWord(FHeader.LayerID.D2);
  writer.WriteWord(FHeader.LayerID.D3);
  writer.WriteBuffer(FHeader.LayerID.D4.data(), 8);
  writer.WriteCardinal(FHeader.Spare);
}

// Setting the same identifier changes nothing and marks nothing modified. Parts are named after
// the identifier text, so renaming once a part is open would strand it under the old name; the
// assertion refuses that.
void TGSDBLayer::SetLayerID(const TGUID& id)
{
  if (id == FHeader.LayerID) return;
  G_ASSERT_MSG(!FObjectTable && !FAttributeTable && !FDataTable && !FBlobTable && !FSpatialIndex &&
                   !FBTreeIndex,
               "SDBLayer: the identifier names parts already open");
  FHeader.LayerID = id;
  FModified = true;
}

// Lazily opens one part: returns the open object, else loads it from the catalog by name (for
// example IDText() + ".Objects"), else creates an empty one. The layer must belong to a list,
// since the catalog is reached through it.
template <class T>
T& TGSDBLayer::Part(std::unique_ptr<T>& slot, const char* className, const char* suffix)
{
  if (slot) return *slot;
  G_ASSERT_MSG(FLayerList != nullptr, "SDBLayer: not in a layer list");
  TGSDBSysRoot& root = FLayerList->SysRoot();
  const std::string name = IDText() + suffix;
  slot = root.CreateObjectByNameAs<T>(className, name);
  if (!slot) {
    slot = std::make_unique<T>();
    // Saved in the catalog once it holds something (its first change marks it).
    slot->Create(root, name);
  }
  return *slot;
}

TGSDBTable& TGSDBLayer::ObjectTable()
{
  return Part(FObjectTable, "TGSDBTable", ".Objects");
}
TGSDBTable& TGSDBLayer::AttributeTable()
{
  return Part(FAttributeTable, "TGSDBTable", ".Data");
}
TGSDBTable& TGSDBLayer::DataTable()
{
  return Part(FDataTable, "TGSDBTable", ".Chains");
}
TGSDBTable& TGSDBLayer::BlobTable()
{
  return Part(FBlobTable, "TGSDBTable", ".Blob");
}
TGRTreeIndex& TGSDBLayer::SpatialIndex()
{
  return Part(FSpatialIndex, "TGRTreeIndex", ".RTree");
}
TGBTreeIndex& TGSDBLayer::BTreeIndex()
{
  return Part(FBTreeIndex, "TGBTreeIndex", ".BTree");
}

// Unlike Part, this never creates a part: it only loads those the catalog already holds. It
// returns them in the fixed order objects, ".Data", ".Chains", ".Blob", R-tree, B-tree. Without a
// list, only parts already open are returned.
std::vector<TGSDBObject*> TGSDBLayer::ExistingParts()
{
  std::vector<TGSDBObject*> parts;
  const auto visit = [&](auto& slot, const char* className, const char* suffix) {
    using T = typename std::remove_reference_t<decltype(slot)>::element_type;
    if (!slot && FLayerList)
      slot = FLayerList->SysRoot().CreateObjectByNameAs<T>(className, IDText() + suffix);
    if (slot) parts.push_back(slot.get());
  };
  visit(FObjectTable, "TGSDBTable", ".Objects");
  visit(FAttributeTable, "TGSDBTable", ".Data");
  visit(FDataTable, "TGSDBTable", ".Chains");
  visit(FBlobTable, "TGSDBTable", ".Blob");
  visit(FSpatialIndex, "TGRTreeIndex", ".RTree");
  visit(FBTreeIndex, "TGBTreeIndex", ".BTree");
  return parts;
}

// Opens the object table, creating it when the catalog has none.
int64_t TGSDBLayer::ObjectCount()
{
  return ObjectTable().RowCount();
}

// Metadata is read once; a key lookup returning row 0 means the layer has no metadata row. The
// lines as loaded are kept in FMetaDataStored alongside the editable copy.
KeyValueList& TGSDBLayer::MetaData()
{
  if (!FMetaDataLoaded) {
    FMetaData.Lines().clear();
    if (FLayerList) {
      if (const uint32_t row = FLayerList->LayerPropertyIndex().FindKey(IDText()))
        FMetaData.Lines() = FromCommaText(AttributeTable().ReadString(row));
    }
    FMetaDataStored = FMetaData.Lines();
    FMetaDataLoaded = true;
  }
  return FMetaData;
}

// Changed metadata is never updated in place: the old row and key are deleted and a new row is
// appended and indexed. Empty metadata leaves neither row nor key. Pending R-tree entries are
// inserted before the parts flush, so the index flush includes them.
void TGSDBLayer::Flush()
{
  if (MetaDataModified() && FLayerList) {
    TGSDBKeyIndex& index = FLayerList->LayerPropertyIndex();
    const std::string key = IDText();
    if (const uint32_t old = index.FindKey(key)) {
      AttributeTable().DeleteRow(old);
      index.DeleteKey(key);
    }
    // Metadata row in ".Data": the name=value lines as one comma text, no terminator.
    if (!MetaData().Lines().empty())
      index.InsertKey(key, AttributeTable().AppendString(ToCommaText(MetaData().Lines())));
    FMetaDataStored = FMetaData.Lines();
    FMetaDataModified = false;
  }
  IndexPending();
  for (TGSDBObject* part :
       {static_cast<TGSDBObject*>(FObjectTable.get()),
        static_cast<TGSDBObject*>(FAttributeTable.get()),
        static_cast<TGSDBObject*>(FDataTable.get()), static_cast<TGSDBObject*>(FBlobTable.get()),
        static_cast<TGSDBObject*>(FSpatialIndex.get()),
        static_cast<TGSDBObject*>(FBTreeIndex.get())})
    if (part) part->Flush();
  TGSDBObject::Flush();
}

// Empties every existing part but keeps them in the catalog. The metadata counts as loaded and
// empty, so a later MetaData() does not reread the deleted row.
void TGSDBLayer::Clear()
{
  FPendingEntries.clear();
  for (TGSDBObject* part : ExistingParts())
    part->Clear();
  if (FLayerList) FLayerList->LayerPropertyIndex().DeleteKey(IDText());
  FMetaData.Lines().clear();
  FMetaDataStored.clear();
  FMetaDataLoaded = true;
  FMetaDataModified = false;
}

// Pending entries are dropped first because their R-tree is removed with the other parts. The
// pointers are reset so a later Part call creates fresh objects.
void TGSDBLayer::DeleteParts()
{
  FPendingEntries.clear();
  if (!FLayerList) return;
  FLayerList->LayerPropertyIndex().DeleteKey(IDText());
  for (TGSDBObject* part : ExistingParts())
    FLayerList->SysRoot().DeleteObject(*part);
  FObjectTable.reset();
  FAttributeTable.reset();
  FDataTable.reset();
  FBlobTable.reset();
  FSpatialIndex.reset();
  FBTreeIndex.reset();
  FMetaData.Lines().clear();
  FMetaDataStored.clear();
  FMetaDataLoaded = true;
  FMetaDataModified = false;
}

// The blob table is not cleared, so stored images survive. Setting FMetaDataModified makes Flush
// append the metadata read above into the emptied ".Data".
void TGSDBLayer::ClearObjects()
{
  // The metadata shares ".Data" with the objects' texts: read it before, write it anew after.
  MetaData();
  FPendingEntries.clear();
  if (FLayerList) FLayerList->LayerPropertyIndex().DeleteKey(IDText());
  ObjectTable().Clear();
  AttributeTable().Clear();
  DataTable().Clear();
  SpatialIndex().Clear();
  BTreeIndex().Clear();
  FMetaDataModified = true;
  Flush();
}

// Runs each part's own structural check, then requires one R-tree entry per object row. Every row
// must then decode, have readable texts and data, and be found in the R-tree under its own
// rectangle.
void TGSDBLayer::CheckIntegrity()
{
  for (TGSDBObject* part : ExistingParts()) {
    if (auto* table = dynamic_cast<TGSDBTable*>(part)) table->CheckIntegrity();
    if (auto* rtree = dynamic_cast<TGRTreeIndex*>(part)) rtree->CheckIntegrity();
    if (auto* btree = dynamic_cast<TGBTreeIndex*>(part)) btree->CheckIntegrity();
  }
  const auto fault = [this](const std::string& what) {
    throw EGException("SDBLayer " + Name() + " is damaged: " + what);
  };
  TGSDBTable& objects = ObjectTable();
  TGRTreeIndex& index = SpatialIndex();
  if (index.Count() != static_cast<int>(objects.RowCount()))
    fault(std::to_string(index.Count()) + " R-tree entries for " +
          std::to_string(objects.RowCount()) + " objects");
  for (uint32_t row = objects.First(); row != 0; row = objects.Next(row)) {
    const TGDBObjectRec rec = ReadRecord(row);
    ReadText(rec.AttributeID);
    ReadText(rec.UserID);
    TGMemoryStream data;
    ReadData(rec.DataID, data);
    TGMER at = rec.MER;
    // Zero extents are raised to 1 as UnindexObject does, matching how the R-tree stores
    // rectangles; a point object (width 0, height 0) is searched as 1 by 1.
    at.iWidthX = std::max(at.iWidthX, 1);
    at.iHeightY = std::max(at.iHeightY, 1);
    bool found = false;
    index.Search(at, 0, [&](uint32_t id, bool& abort) {
      // The search stops at the first entry whose identifier is this row.
      found = found || id == row;
      abort = found;
    });
    if (!found) fault("object " + SDBRowText(row) + " is not in the R-tree under its rectangle");
  }
}

// Ending bulk load inserts the pending entries at once; starting it leaves the index as it is.
void TGSDBLayer::SetBulkLoad(bool value)
{
  FBulkLoad = value;
  if (!value) IndexPending();
}

void TGSDBLayer::IndexObject(const TGMER& mer, uint32_t rowID)
{
  if (FBulkLoad)
    FPendingEntries.push_back({mer, rowID});
  else
    SpatialIndex().Insert(mer, rowID);
}

// The pending list is searched newest first and only one match is removed; only when none matches
// is the R-tree asked to delete. For example, a pending entry of width 0 matches a request of
// width 0 because both are compared at width 1.
bool TGSDBLayer::UnindexObject(const TGMER& mer, uint32_t rowID)
{
  // Compared as the R-tree stores rectangles: zero extents raised to 1 GU.
  const auto stored = [](TGMER m) {
    m.iWidthX = std::max(m.iWidthX, 1);
    m.iHeightY = std::max(m.iHeightY, 1);
    return m;
  };
  const TGMER wanted = stored(mer);
  for (auto it = FPendingEntries.rbegin(); it != FPendingEntries.rend(); ++it) {
    if (it->RefID == rowID && stored(it->MER) == wanted) {
      // std::next(it).base() is the forward iterator of the element the reverse iterator points
      // at.
      FPendingEntries.erase(std::next(it).base());
      return true;
    }
  }
  return SpatialIndex().Delete(mer, rowID);
}

void TGSDBLayer::IndexPending()
{
  if (FPendingEntries.empty()) return;
  // Taken first: a failure part way must not insert the same entries twice later.
  std::vector<TGRTreeTupleRec> entries = std::move(FPendingEntries);
  // A moved-from vector is only valid, not guaranteed empty; clearing makes the pending list
  // definitely empty.
  FPendingEntries.clear();
  InsertInHilbertOrder(SpatialIndex(), std::move(entries));
}

// Rebuilds from the object rows alone and discards pending entries, since every row is reinserted
// here anyway; the index is flushed at the end.
void TGSDBLayer::RebuildSpatialIndex()
{
  TGRTreeIndex& index = SpatialIndex();
  FPendingEntries.clear();
  std::vector<TGRTreeTupleRec> entries;
  TGSDBTable& objects = ObjectTable();
  entries.reserve(static_cast<size_t>(objects.RowCount()));
  for (uint32_t row = objects.First(); row != 0; row = objects.Next(row))
    entries.push_back({ReadRecord(row).MER, row});
  index.Clear();
  InsertInHilbertOrder(index, std::move(entries));
  index.Flush();
}

TGDBObjectRec TGSDBLayer::ReadRecord(uint32_t rowID)
{
  TGMemoryStream s;
  ObjectTable().ReadStream(rowID, s);
  // A row of any other length is refused rather than decoded, so reading a non-object row fails
  // clearly.
  if (s.Size() != kDBObjectRecSize)
    throw EGException("SDBLayer " + Name() + ": row " + SDBRowText(rowID) +
                      " is not an object record");
  // Rewinds to the start so decoding begins at the first byte of the record.
  s.SetPosition(0);
  TGStreamReader reader(s);
  return ReadDBObjectRec(reader);
}

uint32_t TGSDBLayer::AppendRecord(const TGDBObjectRec& rec)
{
  TGMemoryStream s;
  TGStreamWriter writer(s);
  WriteDBObjectRec(writer, rec);
  return ObjectTable().AppendStream(s, true);
}

void TGSDBLayer::UpdateRecord(uint32_t rowID, const TGDBObjectRec& rec)
{
  TGMemoryStream s;
  TGStreamWriter writer(s);
  WriteDBObjectRec(writer, rec);
  ObjectTable().UpdateStream(rowID, s);
}

std::string TGSDBLayer::ReadText(uint32_t rowID)
{
  // Row 0 stands for "no text" and returns an empty string without touching the table.
  return rowID == 0 ? std::string() : AttributeTable().ReadString(rowID);
}

// The old row is always deleted, even when the new text is the same. Text that trims to nothing
// stores no row and returns 0; for example "  " gives 0.
uint32_t TGSDBLayer::ReplaceText(uint32_t oldRowID, const std::string& text)
{
  TGSDBTable& table = AttributeTable();
  const std::string trimmed = XMLTrim(text);
  if (oldRowID != 0) table.DeleteRow(oldRowID);
  return trimmed.empty() ? 0 : table.AppendString(trimmed);
}

void TGSDBLayer::ReadData(uint32_t rowID, TGStream& stream)
{
  if (rowID != 0) DataTable().ReadStream(rowID, stream);
}

// Unlike ReplaceText, this always appends the stream, whatever its length.
uint32_t TGSDBLayer::ReplaceData(uint32_t oldRowID, TGStream& stream)
{
  TGSDBTable& table = DataTable();
  if (oldRowID != 0) table.DeleteRow(oldRowID);
  return table.AppendStream(stream, false);
}

// The blob table holds pairs in row order: a name row, then its data row. Returns the first
// matching pair's data row, or 0 when none matches. A name row with no data row after it raises.
uint32_t TGSDBLayer::FindBlob(const std::string& imageName)
{
  TGSDBTable& blobs = BlobTable();
  for (uint32_t nameRow = blobs.First(); nameRow != 0;) {
    const uint32_t dataRow = blobs.Next(nameRow);
    if (dataRow == 0)
      throw EGException("SDBLayer " + Name() + ": image " + SDBRowText(nameRow) + " has no data");
    if (blobs.ReadString(nameRow) == imageName) return dataRow;
    nameRow = blobs.Next(dataRow);
  }
  return 0;
}

// Removes every pair already stored under the name, then appends the new pair at the end. A
// trailing name without data ends the walk quietly here, unlike FindBlob.
void TGSDBLayer::StoreBlob(const std::string& imageName, TGStream& stream)
{
  TGSDBTable& blobs = BlobTable();
  for (uint32_t nameRow = blobs.First(); nameRow != 0;) {
    const uint32_t dataRow = blobs.Next(nameRow);
    if (dataRow == 0) break;
    // The next pair's row is taken before this pair's rows are deleted, so the walk can continue
    // past them.
    const uint32_t after = blobs.Next(dataRow);
    if (blobs.ReadString(nameRow) == imageName) {
      blobs.DeleteRow(nameRow);
      blobs.DeleteRow(dataRow);
    }
    nameRow = after;
  }
  // An image is two rows in a row: its name (8-bit text), then its bytes.
  blobs.AppendString(imageName);
  blobs.AppendStream(stream, false);
}

// ---------------------------------------------------------------------------------------------
// TGSDBLayerList

TGSDBLayerList::TGSDBLayerList(TGSDBSysRoot& sysRoot) : FSysRoot(&sysRoot)
{
  // The layer class is registered first so that CreateObjectAs can build layers. A database
  // without a layer table gives an empty list; otherwise the layers follow the table's row order.
  RegisterSDBLayerClass();
  TGSDBTable* table = FSysRoot->FindObjectTable("TGSDBLayer");
  if (!table) return;
  for (uint32_t row = table->First(); row != 0; row = table->Next(row)) {
    std::unique_ptr<TGSDBLayer> layer = FSysRoot->CreateObjectAs<TGSDBLayer>("TGSDBLayer", row);
    layer->SetLayerList(this);
    FSDBLayers.push_back(std::move(layer));
  }
}

TGSDBLayerList::~TGSDBLayerList() = default;

// One key index serves every layer of the list, keyed by each layer's IDText(). It is loaded from
// the catalog on first use, or created when the catalog has none.
TGSDBKeyIndex& TGSDBLayerList::LayerPropertyIndex()
{
  if (!FLayerPropertyIndex) {
    FLayerPropertyIndex =
        FSysRoot->CreateObjectByNameAs<TGSDBKeyIndexTable>("TGSDBKeyIndex", "LayerPropIndex");
    if (!FLayerPropertyIndex) {
      FLayerPropertyIndex = std::make_unique<TGSDBKeyIndexTable>();
      FLayerPropertyIndex->Create(*FSysRoot, "LayerPropIndex");
    }
  }
  return FLayerPropertyIndex->Keys();
}

void TGSDBLayerList::Changed()
{
  if (OnLayersChanged) OnLayersChanged();
}

TGSDBLayer& TGSDBLayerList::NewLayer(const std::string& layerName)
{
  return NewLayer(layerName, NewGUID());
}

// The layer is saved to the catalog immediately, so it is recorded even before any part holds
// data.
TGSDBLayer& TGSDBLayerList::NewLayer(const std::string& layerName, const TGUID& ID)
{
  auto layer = std::make_unique<TGSDBLayer>();
  layer->Create(*FSysRoot, layerName);
  layer->SetLayerID(ID);
  layer->SetLayerList(this);
  FSysRoot->SaveObject(*layer);
  FSDBLayers.push_back(std::move(layer));
  Changed();
  return *FSDBLayers.back();
}

void TGSDBLayerList::DeleteLayer(TGSDBLayer& sdbLayer)
{
  const auto it = std::find_if(FSDBLayers.begin(), FSDBLayers.end(),
                               [&sdbLayer](const auto& l) { return l.get() == &sdbLayer; });
  if (it == FSDBLayers.end())
    throw EGException("Cannot delete layer. Layer does not belong to this SDB");
  // The parts and the metadata key go first, while the layer's identifier is still at hand.
  sdbLayer.DeleteParts();
  FSysRoot->DeleteObject(sdbLayer);
  // Erasing destroys the layer, so sdbLayer must not be used after this line.
  FSDBLayers.erase(it);
  Flush();
  FSysRoot->Flush();
  Changed();
}

TGSDBLayer* TGSDBLayerList::LayerByName(const std::string& layerName) const
{
  for (const auto& layer : FSDBLayers)
    if (layer->Name() == layerName) return layer.get();
  return nullptr;
}

TGSDBLayer* TGSDBLayerList::LayerByID(const TGUID& ID) const
{
  for (const auto& layer : FSDBLayers)
    if (layer->LayerID() == ID) return layer.get();
  return nullptr;
}

// Returns nullptr on a read-only database. Every text, data and blob row is appended afresh to the
// copy, so the copy's row identifiers differ and the record fields are rewritten. Text that trims
// to nothing becomes 0.
TGSDBLayer* TGSDBLayerList::CopyLayer(TGSDBLayer& layer, const std::string& sName)
{
  if (FSysRoot->PageCache().ReadOnly()) return nullptr;
  LogManager().Trace(2, "CopyLayer: " + layer.Name() + " to " + sName);
  // A copy from another database keeps the identifier (so a compacted file keeps every one),
  // unless this database holds that identifier already.
  const bool keepID = layer.LayerList() != this && !LayerByID(layer.LayerID());
  TGSDBLayer& target = NewLayer(sName, keepID ? layer.LayerID() : NewGUID());
  target.MetaData().Lines() = FromCommaText(ToCommaText(layer.MetaData().Lines()));
  target.SetMetaDataModified();
  target.SetBulkLoad(true);
  TGSDBTable& objects = layer.ObjectTable();
  for (uint32_t row = objects.First(); row != 0; row = objects.Next(row)) {
    TGDBObjectRec rec = layer.ReadRecord(row);
    rec.AttributeID = target.ReplaceText(0, layer.ReadText(rec.AttributeID));
    rec.UserID = target.ReplaceText(0, layer.ReadText(rec.UserID));
    if (rec.DataID != 0) {
      TGMemoryStream data;
      layer.ReadData(rec.DataID, data);
      rec.DataID = target.ReplaceData(0, data);
    }
    target.AppendRecord(rec);
  }
  TGSDBTable& blobs = layer.BlobTable();
  for (uint32_t nameRow = blobs.First(); nameRow != 0;) {
    const uint32_t dataRow = blobs.Next(nameRow);
    // The blob pairs are copied in order; copying stops at a name with no data row.
    if (dataRow == 0) break; // a name without data copies nothing
    TGMemoryStream data;
    blobs.ReadStream(dataRow, data);
    target.BlobTable().AppendString(blobs.ReadString(nameRow));
    target.BlobTable().AppendStream(data, false);
    nameRow = blobs.Next(dataRow);
  }
  target.SetBulkLoad(false);
  // In Hilbert order of the rectangles: in row order every leaf of the copy would span the layer.
  target.RebuildSpatialIndex();
  return &target;
}

// The layers flush first, so metadata keys they change reach the shared index before it flushes.
void TGSDBLayerList::Flush()
{
  for (const auto& layer : FSDBLayers)
    layer->Flush();
  if (FLayerPropertyIndex) FLayerPropertyIndex->Flush();
}

} // namespace vtr

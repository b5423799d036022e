/*
 * Stores variable-length rows in chains of fixed-size data pages and builds an object catalog on
 * top of them. A TGSDBTable keeps a doubly linked chain of pages, each cut into paragraphs, with
 * paragraph 0 holding NextID, PriorID and UsedPara. A row is a first part at some paragraph; a row
 * too long for its page goes on in continuation parts at paragraph 1 of the pages that follow in
 * the chain, and its identifier joins the page number and the first part's paragraph. Every read
 * passes Locate, which rechecks the page structure and reports damage through Damaged, while
 * writers first pass CheckWritable and end with HeaderChanged. TGSDBSysRoot, driven by page cache
 * notifications, keeps one object table per class name listed in the root table, and each object
 * table holds one row per saved object: its name, a zero byte, then its header.
 */
#include "globe/GSDBTables.h"

#include "base/TextLists.h"
#include "globe/GSDBBTree.h"
#include "globe/GSDBRtree.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace vtr {

namespace {

// Little-endian fields inside a page, read and written in place (Locate reads a byte of
// every part before the row it looks for).
uint8_t GetByte(const uint8_t* p)
{
  return *p;
}
uint16_t GetWord(const uint8_t* p)
{
  return GetLE<uint16_t>(p);
}
uint32_t GetCardinal(const uint8_t* p)
{
  return GetLE<uint32_t>(p);
}
void PutByte(uint8_t* p, uint8_t v)
{
  *p = v;
}
void PutWord(uint8_t* p, uint16_t v)
{
  PutLE(p, v);
}
void PutCardinal(uint8_t* p, uint32_t v)
{
  PutLE(p, v);
}

// Row first part: 0 flags, 1 paragraphs, 2 length (u32), 6 data.
// Continuation part: 0 flags, 1 paragraphs, 2 data.
void PutPartHead(uint8_t* p, uint8_t flags, int paragraphs)
{
  // Writes only the two bytes both part kinds share; a first part's length at offset 2 is written
  // by the caller. The count is cast to a byte, so callers keep it below 256.
  PutByte(p, flags);
  PutByte(p + 1, static_cast<uint8_t>(paragraphs));
}

} // namespace

std::string SDBRowText(uint32_t rowID)
{
  // Formats an identifier as page.paragraph for messages, e.g. page 12, paragraph 3 gives "12.3".
  return std::to_string(SDBPageNumber(rowID)) + "." + std::to_string(SDBRowParagraph(rowID));
}

// ---------------------------------------------------------------------------------------------
// TGDataPage

TGDataPage::TGDataPage(TGPageCache& cache, uint32_t pageID)
    : FPage(cache, pageID), FParagraphSize(FPage.Size() / kDataPageParagraphs)
{
}

// Page header: 0 NextID (u32), 4 PriorID (u32), 8 UsedPara (u16).
uint32_t TGDataPage::NextID()
{
  // Paragraph 0 is the page header, so rows start at paragraph 1; a NextID of 0 ends the chain.
  return GetCardinal(Paragraph(0));
}
uint32_t TGDataPage::PriorID()
{
  return GetCardinal(Paragraph(0) + 4);
}
int TGDataPage::UsedPara()
{
  // UsedPara is the index of the first free paragraph: a new page holds 1 and a full page holds
  // kDataPageParagraphs.
  return GetWord(Paragraph(0) + 8);
}
void TGDataPage::SetNextID(uint32_t id)
{
  PutCardinal(Paragraph(0), id);
  SetModified();
}
void TGDataPage::SetPriorID(uint32_t id)
{
  PutCardinal(Paragraph(0) + 4, id);
  SetModified();
}
void TGDataPage::SetUsedPara(int used)
{
  PutWord(Paragraph(0) + 8, static_cast<uint16_t>(used));
  SetModified();
}

// ---------------------------------------------------------------------------------------------
// TGSDBTable: header

void TGSDBTable::ReadHeader(TGStreamReader& reader)
{
  // Fills a local copy and assigns FHeader only after every check has been passed.
  TGSDBTableHeader h;
  h.Magic = reader.ReadCardinal();
  G_ASSERT_MSG(h.Magic == kSDBTableMagic, "SDBTable Magic Failed");
  h.FirstPageID = reader.ReadCardinal();
  h.LastPageID = reader.ReadCardinal();
  h.PageCount = reader.ReadCardinal();
  h.RowCount = reader.ReadCardinal();
  h.DeletedCount = reader.ReadCardinal();
  const uint8_t classLength = reader.ReadByte();
  char objectClass[kSDBObjectClassSize];
  // All kSDBObjectClassSize bytes are read whatever the length byte says, so the stream stays in
  // step; only the first classLength bytes are kept.
  reader.ReadBuffer(objectClass, kSDBObjectClassSize);
  if (classLength > kSDBObjectClassSize) Damaged("an object class of more than 32 bytes", 0);
  h.ObjectClass.assign(objectClass, classLength);
  // A table has either no pages (both IDs 0 and PageCount 0) or both a first and a last page; a
  // single zero means a damaged header.
  if ((h.FirstPageID == 0) != (h.LastPageID == 0) || (h.FirstPageID == 0 && h.PageCount != 0))
    Damaged("a header whose first and last pages disagree", h.FirstPageID);
  if (h.FirstPageID != 0) {
    CheckPageLink(h.FirstPageID, "a first page");
    CheckPageLink(h.LastPageID, "a last page");
  }
  FHeader = h;
}

void TGSDBTable::WriteHeader(TGStreamWriter& writer)
{
  // TGSDBTableHeader, 57 bytes: Magic, FirstPageID, LastPageID, PageCount, RowCount,
  // DeletedCount (u32 each), ObjectClassLength (u8), ObjectClass (32 bytes, zero-padded).
  writer.WriteCardinal(kSDBTableMagic);
  writer.WriteCardinal(FHeader.FirstPageID);
  writer.WriteCardinal(FHeader.LastPageID);
  writer.WriteCardinal(FHeader.PageCount);
  writer.WriteCardinal(FHeader.RowCount);
  writer.WriteCardinal(FHeader.DeletedCount);
  writer.WriteByte(static_cast<uint8_t>(FHeader.ObjectClass.size()));
  // Zero-filled so the bytes after the name are 0; SetObjectClass keeps the name within this
  // buffer.
  char objectClass[kSDBObjectClassSize] = {};
  std::memcpy(objectClass, FHeader.ObjectClass.data(), FHeader.ObjectClass.size());
  writer.WriteBuffer(objectClass, kSDBObjectClassSize);
}

void TGSDBTable::SetObjectClass(const std::string& className)
{
  if (className.size() > kSDBObjectClassSize)
    throw EGException("SDBTable: object class too long: " + className);
  // An unchanged name returns before HeaderChanged is called.
  if (className == FHeader.ObjectClass) return;
  FHeader.ObjectClass = className;
  HeaderChanged();
}

void TGSDBTable::SaveToXML(TGXMLAttributes& attributes) const
{
  attributes.emplace_back("PageCount", std::to_string(FHeader.PageCount));
  attributes.emplace_back("RowCount", std::to_string(FHeader.RowCount));
  attributes.emplace_back("DeletedCount", std::to_string(FHeader.DeletedCount));
}

// ---------------------------------------------------------------------------------------------
// TGSDBTable: checks

void TGSDBTable::Damaged(const std::string& what, uint32_t pageID) const
{
  // Every structural check reports through here with the table name and the page where the damage
  // was seen.
  IndexDamaged("SDBTable", FName, what, pageID);
}

void TGSDBTable::CheckPageLink(uint32_t pageID, const char* what) const
{
  const TGPageCache& cache = Cache();
  const uint32_t n = SDBPageNumber(pageID);
  // The link must be a bare page number (SDBPageNumber leaves it unchanged), nonzero, not a map
  // page and below AllocatedPageCount, so a row identifier or a link past the file's end fails.
  if (pageID != n || n == 0 || cache.IsMapPage(n) || n >= cache.Header().AllocatedPageCount)
    Damaged(std::string(what) + " that is not a data page of the file", pageID);
}

int TGSDBTable::CheckedUsedPara(TGDataPage& page) const
{
  const int used = page.UsedPara();
  // Paragraph 0 is always taken by the header, so UsedPara is at least 1, and at most
  // kDataPageParagraphs on a full page.
  if (used < 1 || used > kDataPageParagraphs) Damaged("a page header out of range", page.PageID());
  return used;
}

void TGSDBTable::CheckWritable(const char* operation) const
{
  if (Cache().ReadOnly()) throw EGException(std::string(operation) + ": SDB is ReadOnly");
}

TGSDBTable::RowPlace TGSDBTable::Locate(uint32_t rowID, bool mustBeInUse)
{
  // Only a failure needs the text (every read of a row passes here).
  const auto invalid = [rowID] { return "Invalid Item at Page:" + SDBRowText(rowID); };
  // The identifier splits into page and paragraph; paragraph 0 is the page header and cannot hold
  // a row.
  RowPlace row;
  row.Page = SDBPageNumber(rowID);
  row.Paragraph = SDBRowParagraph(rowID);
  const TGPageCache& cache = Cache();
  if (row.Paragraph < 1 || row.Page == 0 || cache.IsMapPage(row.Page) ||
      row.Page >= cache.Header().AllocatedPageCount)
    throw EGException(invalid());
  TGDataPage page(Cache(), row.Page);
  const int used = CheckedUsedPara(page);
  // The identifier must name a part boundary: walk the parts from the first.
  int p = 1;
  // Stops at the first boundary at or past the wanted paragraph; e.g. parts of 3 and 2 paragraphs
  // give boundaries 1, 4 and 6, so paragraph 4 is found, while paragraph 5 overshoots to 6 and
  // fails.
  while (p < row.Paragraph && p < used) {
    const int n = GetByte(page.Paragraph(p) + 1);
    // A zero count would never move p, so it is reported as damage.
    if (n == 0) Damaged("a part without paragraphs", row.Page);
    p += n;
  }
  // p reaching used means the identifier points into the free space after the last part.
  if (p != row.Paragraph || p >= used) throw EGException(invalid());
  const uint8_t* part = page.Paragraph(p);
  row.Flags = GetByte(part);
  row.Paragraphs = GetByte(part + 1);
  G_ASSERT_MSG(row.Paragraphs != 0, invalid());
  if (p + row.Paragraphs > used) Damaged("a part beyond the used paragraphs", row.Page);
  // Next passes false so it can resume from a deleted row; every other caller needs a live row.
  if (mustBeInUse && (row.Flags & rfInUse) == 0) throw EGException(invalid());
  if ((row.Flags & rfInUse) != 0) {
    // Only a live first part has its length read and checked; a deleted part's flags are 0 and its
    // length bytes are ignored.
    row.Length = GetCardinal(part + 2);
    const int64_t capacity =
        static_cast<int64_t>(row.Paragraphs) * page.ParagraphSize() - kRowFirstPartHeader;
    const bool endsHere = (row.Flags & rfLastPart) != 0;
    // rfLastPart must be set exactly when the whole length fits the first part; e.g. 5 paragraphs
    // of 16 bytes hold 74 bytes after the 6-byte head, so a length of 74 needs the flag and 75
    // forbids it.
    if (endsHere != (row.Length <= capacity))
      Damaged("a row length that does not fit its parts", row.Page);
  }
  return row;
}

void TGSDBTable::ForEachNextPart(
    const RowPlace& row, const std::function<void(TGDataPage&, uint8_t* data, int size)>& visit)
{
  // DataPageFactor is used as the bytes per paragraph when sizing every part here.
  const int p = Cache().Capacities().DataPageFactor;
  const int64_t first = static_cast<int64_t>(row.Paragraphs) * p - kRowFirstPartHeader;
  // Bytes left for continuation parts: 0 when the row fits its first part, so the loop does not
  // run.
  int64_t remaining = static_cast<int64_t>(row.Length) - std::min<int64_t>(row.Length, first);
  uint32_t pageID = row.Page;
  uint32_t steps = 0;
  // Continuation parts sit at paragraph 1 of the pages that follow in the chain, one per page, as
  // AppendStream lays them out.
  while (remaining > 0) {
    uint32_t next = 0;
    {
      // The current page object is dropped before the next is opened, so only one is held at a
      // time.
      TGDataPage current(Cache(), pageID);
      next = current.NextID();
    }
    if (next == 0) Damaged("a row longer than its parts", pageID);
    CheckPageLink(next, "a continuation page");
    // Bounds the walk by PageCount, so a cycle in the NextID links is reported as damage.
    if (++steps > FHeader.PageCount) Damaged("a row running past the table's pages", next);
    TGDataPage page(Cache(), next);
    const int used = CheckedUsedPara(page);
    uint8_t* part = page.Paragraph(1);
    const uint8_t flags = GetByte(part);
    const int n = GetByte(part + 1);
    // A continuation page's first part must carry rfLastPart or rfMoreParts and fit under
    // UsedPara.
    if ((flags & (rfLastPart | rfMoreParts)) == 0 || n == 0 || 1 + n > used)
      Damaged("a missing continuation part", next);
    const int64_t capacity = static_cast<int64_t>(n) * p - kRowNextPartHeader;
    if ((flags & rfLastPart) != 0 && remaining > capacity)
      Damaged("a row longer than its parts", next);
    // Each part but the last is full, so size equals the part's capacity until the last part takes
    // what remains.
    const int size = static_cast<int>(std::min(remaining, capacity));
    // The page is passed so writers can mark it modified; data points past the 2-byte continuation
    // head.
    visit(page, part + kRowNextPartHeader, size);
    remaining -= size;
    pageID = next;
  }
}

// ---------------------------------------------------------------------------------------------
// TGSDBTable: rows

uint32_t TGSDBTable::NewTablePage()
{
  TGPageCache& cache = Cache();
  // The new page joins the end of the chain: PriorID is the old last page and NextID is 0.
  const uint32_t id = cache.NewPage();
  {
    TGDataPage page(cache, id);
    page.SetNextID(0);
    page.SetPriorID(FHeader.LastPageID);
    page.SetUsedPara(1);
  }
  // An empty table takes the page as its first page; otherwise the old last page is linked forward
  // to it.
  if (FHeader.LastPageID != 0) {
    TGDataPage last(cache, FHeader.LastPageID);
    last.SetNextID(id);
  } else {
    FHeader.FirstPageID = id;
  }
  FHeader.LastPageID = id;
  ++FHeader.PageCount;
  // PageCount and both chain ends change together before HeaderChanged is told once.
  HeaderChanged();
  return id;
}

uint32_t TGSDBTable::AppendStream(TGStream& aStream, bool asObject)
{
  CheckWritable("SDBTable.Append");
  const int64_t size = aStream.Size();
  // Rejects sizes whose length plus head would overflow the 32-bit length field.
  if (size < 0 || size > int64_t{UINT32_MAX} - kRowFirstPartHeader)
    throw EGException("SDBTable.Append: row too long");
  // The row is the whole stream from position 0, wherever it stood on entry.
  aStream.SetPosition(0);
  TGPageCache& cache = Cache();
  const int p = cache.Capacities().DataPageFactor;

  // Rows are only appended after the last part of the last page; space freed by DeleteRow is not
  // reused.
  uint32_t pageID = FHeader.LastPageID;
  if (pageID == 0) pageID = NewTablePage();
  int used = 0;
  {
    TGDataPage page(cache, pageID);
    used = CheckedUsedPara(page);
  }
  // A full last page gets a fresh page, and the row then starts at its paragraph 1.
  if (used >= kDataPageParagraphs) {
    pageID = NewTablePage();
    used = 1;
  }
  // Covers head plus data, rounded up with a paragraph to spare; e.g. 16-byte paragraphs and 20
  // bytes of data give (20+6)/16+1 = 2 paragraphs, 26 bytes of room.
  const int64_t wanted = (size + kRowFirstPartHeader) / p + 1;
  // Capped at the paragraphs left on this page, so a row that does not fit fills the page to its
  // end and goes on in continuation parts, as CheckIntegrity expects.
  const int paragraphs = static_cast<int>(std::min<int64_t>(kDataPageParagraphs - used, wanted));
  const int64_t capacity = static_cast<int64_t>(paragraphs) * p - kRowFirstPartHeader;
  int64_t chunk = std::min(size, capacity);
  // The identifier is the first part's page and paragraph, fixed before any continuation page is
  // made.
  const uint32_t rowID = SDBRowID(pageID, used);
  {
    TGDataPage page(cache, pageID);
    uint8_t* part = page.Paragraph(used);
    uint8_t flags = rfInUse;
    // rfLastPart marks a row ending in this part; the stored length is always the full row size.
    if (size <= capacity) flags |= rfLastPart;
    if (asObject) flags |= rfObject;
    PutPartHead(part, flags, paragraphs);
    PutCardinal(part + 2, static_cast<uint32_t>(size));
    if (aStream.Read(part + kRowFirstPartHeader, chunk) != chunk)
      throw EGException("SDBTable.Append: the stream ended early");
    // UsedPara moves past the part, so the next append starts right after it.
    page.SetUsedPara(used + paragraphs);
  }
  int64_t remaining = size - chunk;
  // Each continuation part gets a new page at paragraph 1; NewTablePage links it after the page
  // before, which is the chain ForEachNextPart follows.
  while (remaining > 0) {
    const uint32_t next = NewTablePage();
    // Rounds up to hold the 2-byte head and the remaining bytes, at most a whole page less its
    // header paragraph; e.g. 40 bytes left and 16-byte paragraphs give (40+2+15)/16 = 3
    // paragraphs, 46 bytes of room.
    const int n = static_cast<int>(
        std::min<int64_t>(kDataPageParagraphs - 1, (remaining + kRowNextPartHeader + p - 1) / p));
    const int64_t partCapacity = static_cast<int64_t>(n) * p - kRowNextPartHeader;
    chunk = std::min(remaining, partCapacity);
    TGDataPage page(cache, next);
    uint8_t* part = page.Paragraph(1);
    // rfMoreParts when more bytes remain than this part holds, else rfLastPart; the part gets no
    // rfInUse flag of its own.
    PutPartHead(part, remaining > partCapacity ? rfMoreParts : rfLastPart, n);
    if (aStream.Read(part + kRowNextPartHeader, chunk) != chunk)
      throw EGException("SDBTable.Append: the stream ended early");
    // The last continuation page may keep free paragraphs, so the next row can start on it.
    page.SetUsedPara(1 + n);
    remaining -= chunk;
  }
  ++FHeader.RowCount;
  HeaderChanged();
  return rowID;
}

uint32_t TGSDBTable::AppendBuffer(const void* buffer, int64_t size, bool asObject)
{
  TGBufferStream s(buffer, size);
  return AppendStream(s, asObject);
}

uint32_t TGSDBTable::AppendString(const std::string& text)
{
  return AppendBuffer(text.data(), static_cast<int64_t>(text.size()));
}

void TGSDBTable::ReadStream(uint32_t rowID, TGStream& aStream)
{
  const RowPlace row = Locate(rowID, true);
  const auto put = [&aStream](const uint8_t* data, int64_t size) {
    if (aStream.Write(data, size) != size) throw EGException("SDBTable.Read: write failed");
  };
  {
    TGDataPage page(Cache(), row.Page);
    // The first part supplies the lesser of the length and its capacity; continuation parts supply
    // the rest in order.
    const int64_t capacity =
        static_cast<int64_t>(row.Paragraphs) * page.ParagraphSize() - kRowFirstPartHeader;
    put(page.Paragraph(row.Paragraph) + kRowFirstPartHeader,
        std::min<int64_t>(row.Length, capacity));
  }
  ForEachNextPart(row, [&](TGDataPage&, uint8_t* data, int size) { put(data, size); });
}

std::vector<uint8_t> TGSDBTable::ReadBuffer(uint32_t rowID)
{
  TGMemoryStream s;
  ReadStream(rowID, s);
  return s.Bytes();
}

std::string TGSDBTable::ReadString(uint32_t rowID)
{
  // Bytes are copied unchanged, so a row holding zero bytes reads back whole.
  const std::vector<uint8_t> bytes = ReadBuffer(rowID);
  return std::string(bytes.begin(), bytes.end());
}

void TGSDBTable::UpdateStream(uint32_t rowID, TGStream& aStream)
{
  CheckWritable("SDBTable.Update");
  const RowPlace row = Locate(rowID, true);
  // Rows never change size in place: the new data must match the stored length so the part layout
  // stays; SaveObject checks lengths before choosing an update.
  G_ASSERT_MSG(aStream.Size() == static_cast<int64_t>(row.Length),
               "Update: Length has changed cannot update.");
  aStream.SetPosition(0);
  const auto take = [&aStream](uint8_t* data, int64_t size) {
    if (aStream.Read(data, size) != size)
      throw EGException("SDBTable.Update: the stream ended early");
  };
  {
    TGDataPage page(Cache(), row.Page);
    const int64_t capacity =
        static_cast<int64_t>(row.Paragraphs) * page.ParagraphSize() - kRowFirstPartHeader;
    take(page.Paragraph(row.Paragraph) + kRowFirstPartHeader,
         std::min<int64_t>(row.Length, capacity));
    // The bytes went straight through the page pointer, so the page is marked modified by hand.
    page.SetModified();
  }
  ForEachNextPart(row, [&](TGDataPage& page, uint8_t* data, int size) {
    take(data, size);
    page.SetModified();
  });
}

void TGSDBTable::UpdateBuffer(uint32_t rowID, const void* buffer, int64_t size)
{
  TGBufferStream s(buffer, size);
  UpdateStream(rowID, s);
}

void TGSDBTable::DeleteRow(uint32_t rowID)
{
  CheckWritable("SDBTable.DeleteRow");
  const RowPlace row = Locate(rowID, true);
  // Clearing each part's flag byte frees it, but its paragraph count stays, so Locate, ScanFrom
  // and CheckIntegrity still step over it.
  ForEachNextPart(row, [](TGDataPage& page, uint8_t* data, int) {
    PutByte(data - kRowNextPartHeader, 0);
    page.SetModified();
  });
  {
    TGDataPage page(Cache(), row.Page);
    PutByte(page.Paragraph(row.Paragraph), 0);
    page.SetModified();
  }
  // RowCount and DeletedCount move together; the pages themselves are kept.
  --FHeader.RowCount;
  ++FHeader.DeletedCount;
  HeaderChanged();
}

uint32_t TGSDBTable::RowLength(uint32_t rowID)
{
  // Fails on a deleted or invalid identifier, since Locate is asked for a live row.
  return Locate(rowID, true).Length;
}

bool TGSDBTable::IsObjectRow(uint32_t rowID)
{
  return (Locate(rowID, true).Flags & rfObject) != 0;
}

uint32_t TGSDBTable::ScanFrom(uint32_t pageID, int paragraph)
{
  uint32_t steps = 0;
  while (pageID != 0) {
    CheckPageLink(pageID, "a page link");
    // More steps than the table's pages mean the NextID links loop.
    if (++steps > FHeader.PageCount + 1) Damaged("a cycle in the page chain", pageID);
    TGDataPage page(Cache(), pageID);
    const int used = CheckedUsedPara(page);
    // Walks part boundaries from the given paragraph, which must itself be a boundary; parts
    // without rfInUse are stepped over by their counts.
    for (int p = paragraph; p < used;) {
      const uint8_t* part = page.Paragraph(p);
      const int n = GetByte(part + 1);
      if (n == 0 || p + n > used) Damaged("a part that does not fit its page", pageID);
      if ((GetByte(part) & rfInUse) != 0) return SDBRowID(pageID, p);
      p += n;
    }
    pageID = page.NextID();
    // Later pages are scanned from their first row paragraph.
    paragraph = 1;
  }
  // 0 means no live row remains after the starting point.
  return 0;
}

uint32_t TGSDBTable::First()
{
  return FHeader.FirstPageID == 0 ? 0 : ScanFrom(FHeader.FirstPageID, 1);
}

uint32_t TGSDBTable::Next(uint32_t rowID)
{
  if (rowID == 0) return 0;
  // A row deleted during a walk still has its paragraphs, so the walk goes on after it.
  const RowPlace row = Locate(rowID, false);
  // Resumes right after the given part; e.g. a row at paragraph 4 spanning 3 paragraphs resumes
  // the scan at paragraph 7.
  return ScanFrom(row.Page, row.Paragraph + row.Paragraphs);
}

void TGSDBTable::Clear()
{
  CheckWritable("SDBTable.Clear");
  TGPageCache& cache = Cache();
  uint32_t pageID = FHeader.FirstPageID;
  uint32_t steps = 0;
  while (pageID != 0) {
    CheckPageLink(pageID, "a page link");
    if (++steps > FHeader.PageCount) Damaged("a cycle in the page chain", pageID);
    uint32_t next = 0;
    {
      // NextID is taken before DeletePage, while the page still belongs to the chain.
      TGDataPage page(cache, pageID);
      next = page.NextID();
    }
    cache.DeletePage(pageID);
    pageID = next;
  }
  // The header is reset only after every page of the chain is gone.
  FHeader.FirstPageID = FHeader.LastPageID = 0;
  FHeader.PageCount = FHeader.RowCount = FHeader.DeletedCount = 0;
  HeaderChanged();
}

void TGSDBTable::CheckIntegrity()
{
  TGPageCache& cache = Cache();
  const int p = cache.Capacities().DataPageFactor;
  uint32_t pages = 0;
  uint32_t rows = 0;
  uint32_t prior = 0;
  int pendingParts = 0; // continuation parts the last row still needs
  int64_t pendingBytes = 0;
  for (uint32_t pageID = FHeader.FirstPageID; pageID != 0;) {
    CheckPageLink(pageID, "a page link");
    // Counts pages against PageCount during the walk, which also ends a looping chain.
    if (++pages > FHeader.PageCount) Damaged("more pages than PageCount", pageID);
    TGDataPage page(cache, pageID);
    // PriorID must name the page walked before; the first page's must be 0.
    if (page.PriorID() != prior) Damaged("a wrong prior link", pageID);
    const int used = CheckedUsedPara(page);
    int q = 1;
    // Parts must tile the page from paragraph 1 to exactly UsedPara.
    while (q < used) {
      const uint8_t* part = page.Paragraph(q);
      const uint8_t flags = GetByte(part);
      const int n = GetByte(part + 1);
      if (n == 0 || q + n > used) Damaged("a part that does not fit its page", pageID);
      // A row still owed bytes takes its next part from this page.
      if (pendingParts > 0) {
        // The part at paragraph 1 must go on with the row before.
        if (q != 1) Damaged("a row whose continuation is missing", pageID);
        // Each continuation part pays down its capacity; e.g. 30 bytes owed and a 2-paragraph part
        // of 16-byte paragraphs (30 bytes of room) leave 0, so that part must be rfLastPart.
        pendingBytes -= static_cast<int64_t>(n) * p - kRowNextPartHeader;
        if ((flags & (rfMoreParts | rfLastPart)) == 0)
          Damaged("a row whose continuation is missing", pageID);
        if ((flags & rfMoreParts) != 0 && pendingBytes <= 0)
          Damaged("a continuation part that claims more parts", pageID);
        if ((flags & rfLastPart) != 0 && pendingBytes > 0)
          Damaged("a row longer than its parts", pageID);
        if (pendingBytes <= 0) pendingParts = 0;
      } else if ((flags & rfInUse) != 0) {
        ++rows;
        const uint32_t length = GetCardinal(part + 2);
        const int64_t capacity = static_cast<int64_t>(n) * p - kRowFirstPartHeader;
        if (((flags & rfLastPart) != 0) != (length <= capacity))
          Damaged("a row length that does not fit its parts", pageID);
        // A row that goes on must have filled its page to the end, matching how AppendStream
        // splits rows.
        if (length > capacity) {
          if (q + n != kDataPageParagraphs)
            Damaged("a continued row that does not fill its page", pageID);
          pendingParts = 1;
          pendingBytes = length - capacity;
        }
      }
      q += n;
    }
    if (q != used) Damaged("parts that do not end at UsedPara", pageID);
    // A row still owed bytes when the chain ends has lost its tail.
    if (pendingParts > 0 && page.NextID() == 0) Damaged("a row longer than its parts", pageID);
    prior = pageID;
    pageID = page.NextID();
  }
  // After the walk the header totals must agree with the chain: page count, last page and live
  // rows.
  if (pages != FHeader.PageCount) Damaged("fewer pages than PageCount", prior);
  if (prior != FHeader.LastPageID) Damaged("a last page other than LastPageID", prior);
  if (rows != FHeader.RowCount)
    Damaged("RowCount " + std::to_string(FHeader.RowCount) + " for " + std::to_string(rows) +
                " rows",
            FHeader.FirstPageID);
}

// ---------------------------------------------------------------------------------------------
// TGSDBRootTable

void TGSDBRootTable::OpenRoot(IGSDBCatalog& sysRoot)
{
  // The root table has no catalog row of its own; its fields come from the page cache's file
  // header below.
  TGSDBObject::Create(sysRoot, "Root");
  FModified = false;
  const TGPageCacheHeader& h = Cache().Header();
  FHeader = TGSDBTableHeader{};
  // The file header keeps only the first page, last page and row count, so DeletedCount starts at
  // 0 and ObjectClass is fixed.
  FHeader.ObjectClass = "TGSDBTable";
  if ((h.SysFirstPageID == 0) != (h.SysLastPageID == 0) || h.SysRowCount < 0)
    Damaged("a file header whose system table fields disagree", h.SysFirstPageID);
  if (h.SysFirstPageID == 0) return; // a new file: the first append makes the first page
  CheckPageLink(h.SysFirstPageID, "a first page");
  CheckPageLink(h.SysLastPageID, "a last page");
  FHeader.FirstPageID = h.SysFirstPageID;
  FHeader.LastPageID = h.SysLastPageID;
  FHeader.RowCount = static_cast<uint32_t>(h.SysRowCount);
  // The page count is not stored: count the chain. A cycle shows as a page met twice; a bound
  // of AllocatedPageCount steps alone would let a damaged header make the walk go round
  // billions of times.
  uint32_t last = 0;
  std::unordered_set<uint32_t> seen;
  for (uint32_t pageID = FHeader.FirstPageID; pageID != 0;) {
    CheckPageLink(pageID, "a page link");
    if (!seen.insert(pageID).second) Damaged("a cycle in the page chain", pageID);
    // PageCount is rebuilt by counting, one per page of the chain.
    ++FHeader.PageCount;
    TGDataPage page(Cache(), pageID);
    CheckedUsedPara(page);
    last = pageID;
    pageID = page.NextID();
  }
  if (last != FHeader.LastPageID) Damaged("a last page other than SysLastPageID", last);
}

void TGSDBRootTable::Flush()
{
  FModified = false; // every change went to the file header at once
}

void TGSDBRootTable::HeaderChanged()
{
  // Writes the chain ends and row count into the page cache's file header at once, and only fields
  // that differ; PageCount and DeletedCount are not kept there.
  TGPageCache& cache = Cache();
  if (cache.Header().SysFirstPageID != FHeader.FirstPageID)
    cache.SetSysFirstPageID(FHeader.FirstPageID);
  if (cache.SysLastPageID() != FHeader.LastPageID) cache.SetSysLastPageID(FHeader.LastPageID);
  // RowCount is stored signed in the file header; OpenRoot rejects a negative value.
  if (cache.SysRowCount() != static_cast<int32_t>(FHeader.RowCount))
    cache.SetSysRowCount(static_cast<int32_t>(FHeader.RowCount));
}

// ---------------------------------------------------------------------------------------------
// Catalog classes

namespace {

// The key index under its other stored class name.
class TGKeyIndexTable : public TGSDBKeyIndexTable
{
public:
  // Objects made from the TGKeyIndex entry report this name, so SaveObject files them in that
  // class's own object table.
  std::string ClassName() const override { return "TGKeyIndex"; }
};

std::vector<TGSDBObjectClass>& ClassList()
{
  // Built on first use and shared by every caller; RegisterSDBObjectClass changes it in place.
  static std::vector<TGSDBObjectClass> classes{
      {"TGSDBTable", [] { return std::make_unique<TGSDBTable>(); }},
      {"TGRTreeIndex", [] { return std::make_unique<TGRTreeIndex>(); }},
      {"TGBTreeIndex", [] { return std::make_unique<TGBTreeIndex>(); }},
      {"TGSDBKeyIndex", [] { return std::make_unique<TGSDBKeyIndexTable>(); }},
      {"TGKeyIndex", [] { return std::make_unique<TGKeyIndexTable>(); }},
  };
  return classes;
}

const TGSDBObjectClass* FindClass(const std::string& className)
{
  // Class names match with SameText, the same test used for catalog names.
  for (const TGSDBObjectClass& c : ClassList())
    if (SameText(c.ClassName, className)) return &c;
  return nullptr;
}

} // namespace

const std::vector<TGSDBObjectClass>& SDBObjectClasses()
{
  return ClassList();
}

void RegisterSDBObjectClass(const std::string& className, TGSDBObjectFactory factory)
{
  // A name already listed gets the new factory; a new name is appended, and each new file then
  // gets an object table for it.
  for (TGSDBObjectClass& c : ClassList())
    if (SameText(c.ClassName, className)) {
      c.Create = std::move(factory);
      return;
    }
  ClassList().push_back({className, std::move(factory)});
}

bool TGSDBNameLess::operator()(const std::string& a, const std::string& b) const
{
  // Orders names by their LowerCase forms, so names differing only in letter case compare equal.
  return LowerCase(a) < LowerCase(b);
}

// ---------------------------------------------------------------------------------------------
// TGSDBSysRoot

TGSDBSysRoot::TGSDBSysRoot(TGPageCache& cache) : FCache(&cache)
{
  // Subscribing lets the page cache drive Reset and Flush through PageCacheNotification; the
  // destructor unsubscribes.
  FCache->Subscribe(this);
}

TGSDBSysRoot::~TGSDBSysRoot()
{
  FCache->UnSubscribe(this);
}

void TGSDBSysRoot::Reset()
{
  // Drops the cached tables so the next access rebuilds them from the file.
  FObjectTables.clear();
  FRootTable.reset();
}

void TGSDBSysRoot::PageCacheNotification(TGPageCache&, TGPageCacheNotification code)
{
  switch (code) {
  case pcnNewFile:
    Reset();
    // A new file gets an empty object table, with its catalog row in the root table, for every
    // registered class.
    for (const TGSDBObjectClass& c : SDBObjectClasses())
      ObjectTable(c.ClassName);
    break;
  case pcnOpened:
  case pcnRolledBack:
    // Whatever was read before may no longer be what the file holds.
    Reset();
    break;
  case pcnBeforeClosing:
  case pcnClosing:
    // Unsaved headers are written before the file closes, but not when the cache is read-only or
    // inactive.
    if (FCache->Active() && !FCache->ReadOnly()) Flush();
    break;
  }
}

TGSDBTable& TGSDBSysRoot::RootTable()
{
  // Built lazily on first use and again after each Reset.
  if (!FRootTable) {
    auto root = std::make_unique<TGSDBRootTable>();
    root->OpenRoot(*this);
    FRootTable = std::move(root);
  }
  return *FRootTable;
}

TGSDBSysRoot::CatalogRow TGSDBSysRoot::ReadCatalogRow(TGSDBTable& table, uint32_t rowID)
{
  const std::vector<uint8_t> bytes = table.ReadBuffer(rowID);
  // A catalog row is the name up to the first zero byte and the header after it; no zero byte
  // means a damaged row.
  const auto zero = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  if (zero == bytes.end())
    throw EGException("SDB catalog: damaged row " + SDBRowText(rowID) + " in " + table.Name());
  CatalogRow row;
  row.Name.assign(bytes.begin(), zero);
  row.Header.assign(zero + 1, bytes.end());
  return row;
}

bool TGSDBSysRoot::IsObjectTable(const TGSDBObject& obj) const
{
  // Matches by address, so only instances held in FObjectTables count; SaveObject files those in
  // the root table.
  return std::any_of(FObjectTables.begin(), FObjectTables.end(),
                     [&obj](const auto& entry) { return entry.second.get() == &obj; });
}

TGSDBTable& TGSDBSysRoot::ObjectTable(const std::string& className)
{
  return *FindObjectTable(className, true);
}

TGSDBTable* TGSDBSysRoot::FindObjectTable(const std::string& className, bool create)
{
  // Tables already opened come from FObjectTables without reading the catalog.
  if (auto it = FObjectTables.find(className); it != FObjectTables.end()) return it->second.get();
  TGSDBTable& root = RootTable();
  // Otherwise the root table is scanned for the class name; a match is opened from its stored
  // header and kept.
  for (uint32_t row = root.First(); row != 0; row = root.Next(row)) {
    CatalogRow entry = ReadCatalogRow(root, row);
    if (!SameText(entry.Name, className)) continue;
    // A header shorter than kSDBTableHeaderSize is rejected before Create reads it.
    if (entry.Header.size() < static_cast<size_t>(kSDBTableHeaderSize))
      throw EGException("SDB catalog: damaged object table " + entry.Name);
    auto table = std::make_unique<TGSDBTable>();
    TGMemoryStream header(std::move(entry.Header));
    table->Create(*this, entry.Name, &header);
    // RootID remembers the catalog row so later saves update or replace it.
    table->SetRootID(row);
    return FObjectTables.emplace(className, std::move(table)).first->second.get();
  }
  if (!create) return nullptr;
  // A missing table is made only when asked, with its class name as its ObjectClass.
  auto table = std::make_unique<TGSDBTable>();
  table->Create(*this, className);
  table->SetObjectClass(className);
  // It must be in FObjectTables before SaveObject, since IsObjectTable then sends its row to the
  // root table; if saving fails the entry is removed again.
  TGSDBTable& result = *FObjectTables.emplace(className, std::move(table)).first->second;
  try {
    SaveObject(result);
  } catch (...) {
    FObjectTables.erase(className);
    throw;
  }
  result.SetModified(false);
  return &result;
}

std::unique_ptr<TGSDBObject> TGSDBSysRoot::MakeObject(const std::string& className,
                                                      const std::string& name,
                                                      const CatalogRow& row, uint32_t rowID)
{
  // An unknown class name gives nullptr, not an exception.
  const TGSDBObjectClass* c = FindClass(className);
  if (!c) return nullptr;
  std::unique_ptr<TGSDBObject> obj = c->Create();
  // The stored header must hold at least HeaderSize bytes before the object reads it.
  if (row.Header.size() < static_cast<size_t>(obj->HeaderSize()))
    throw EGException("SDB catalog: damaged header of " + className + " " + name);
  TGMemoryStream header(row.Header);
  obj->Create(*this, name, &header);
  obj->SetRootID(rowID);
  return obj;
}

std::unique_ptr<TGSDBObject> TGSDBSysRoot::CreateObjectByName(const std::string& className,
                                                              const std::string& name)
{
  // An unregistered class or one without an object table gives nullptr; a lookup never creates a
  // table.
  TGSDBTable* table = FindClass(className) ? FindObjectTable(className, false) : nullptr;
  if (!table) return nullptr;
  // Objects are found by a linear scan of their class's table, matching names with SameText.
  for (uint32_t row = table->First(); row != 0; row = table->Next(row)) {
    const CatalogRow entry = ReadCatalogRow(*table, row);
    if (SameText(entry.Name, name)) return MakeObject(className, entry.Name, entry, row);
  }
  return nullptr;
}

std::unique_ptr<TGSDBObject> TGSDBSysRoot::CreateObject(const std::string& className,
                                                        uint32_t rowID)
{
  TGSDBTable* table = FindClass(className) ? FindObjectTable(className, false) : nullptr;
  if (!table) return nullptr;
  // rowID must be a live row of the class's table, or ReadBuffer throws through Locate.
  const CatalogRow entry = ReadCatalogRow(*table, rowID);
  return MakeObject(className, entry.Name, entry, rowID);
}

void TGSDBSysRoot::SaveObject(TGSDBObject& obj)
{
  G_ASSERT_MSG(!obj.Name().empty(), "SaveObject: SDBObject name not set");
  // The root table's header lives in the file header, so saving it needs no catalog row.
  if (&obj == FRootTable.get()) {
    FRootTable->Flush();
    return;
  }
  // A zero byte in the name would cut it short when ReadCatalogRow splits the row.
  if (obj.Name().find('\0') != std::string::npos)
    throw EGException("SaveObject: SDBObject name holds a zero byte");
  // Object tables are listed in the root table; every other object goes in its class's table,
  // created if needed.
  TGSDBTable& table = IsObjectTable(obj) ? RootTable() : ObjectTable(obj.ClassName());
  // Catalog row: the name, a zero byte, then the object's header.
  TGMemoryStream row;
  TGStreamWriter writer(row);
  writer.WriteBuffer(obj.Name().data(), static_cast<int64_t>(obj.Name().size()));
  writer.WriteByte(0);
  obj.WriteHeader(writer);
  // A row of unchanged length is overwritten in place and keeps its identifier; otherwise the old
  // row is deleted and a new one appended, so RootID changes.
  if (obj.RootID() != 0 && table.RowLength(obj.RootID()) == static_cast<uint32_t>(row.Size())) {
    table.UpdateStream(obj.RootID(), row);
  } else {
    if (obj.RootID() != 0) table.DeleteRow(obj.RootID());
    // Catalog rows are appended with rfObject set.
    obj.SetRootID(table.AppendStream(row, true));
  }
  obj.SetModified(false);
}

void TGSDBSysRoot::DeleteObject(TGSDBObject& obj)
{
  // The object's contents go first through Clear, then its catalog row; an object never saved has
  // RootID 0 and loses no row.
  obj.Clear();
  if (obj.RootID() != 0) {
    TGSDBTable& table = IsObjectTable(obj) ? RootTable() : ObjectTable(obj.ClassName());
    table.DeleteRow(obj.RootID());
    obj.SetRootID(0);
  }
  obj.SetModified(false);
}

void TGSDBSysRoot::Flush()
{
  if (!FCache->Active()) return;
  // Each object table flushes, then the root table, so the cache flush comes last.
  for (auto& entry : FObjectTables)
    entry.second->Flush();
  if (FRootTable) FRootTable->Flush();
  FCache->Flush();
}

void TGSDBSysRoot::CheckIntegrity()
{
  // Checks the root table's pages, then each table listed in it and that every row there splits
  // into a name and a header.
  TGSDBTable& root = RootTable();
  root.CheckIntegrity();
  for (uint32_t row = root.First(); row != 0; row = root.Next(row)) {
    const CatalogRow entry = ReadCatalogRow(root, row);
    TGSDBTable& table = ObjectTable(entry.Name);
    table.CheckIntegrity();
    for (uint32_t r = table.First(); r != 0; r = table.Next(r))
      ReadCatalogRow(table, r);
  }
}

} // namespace vtr

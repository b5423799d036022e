/*
 * Stores fixed-size pages of a database file behind an in-memory cache, with optional Block TEA
 * encryption, page-map allocation and a rollback journal. TGPageCache keeps a fixed set of slots,
 * a sorted hash from page number to slot, a free-slot list and a per-slot access history used to
 * choose which pages to evict; the concrete file I/O comes from virtual methods. TGFilePageCache
 * provides those methods: it reads two pages per transfer and keeps spare copies, defers batched
 * writes, tracks allocation in map pages, and journals each page's stored image before its first
 * overwrite in a transaction. Open must come before any page access, and every AcquirePage must be
 * matched by a ReleasePage.
 */
#include "globe/GSDBCache.h"

#include "base/Convert.h"
#include "base/TextLists.h"
#include "globe/GLogger.h"
#include "globe/GStreams.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>

namespace vtr {

// ---------------------------------------------------------------------------------------------
// Header

TGPageCacheHeaderBytes EncodePageCacheHeader(const TGPageCacheHeader& h)
{
  // The array is zero-initialised, so any bytes after the encoded fields stay zero. The field
  // order here must match DecodePageCacheHeader exactly.
  TGPageCacheHeaderBytes bytes{};
  TGBufferStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
  TGStreamWriter w(s);
  w.WriteWord(h.Version);
  w.WriteCardinal(h.PageSize);
  w.WriteCardinal(h.AllocatedPageCount);
  w.WriteCardinal(h.FreePageCount);
  w.WriteCardinal(h.PageMapBits);
  w.WriteCardinal(h.UniqueID);
  w.WriteCardinal(h.SysFirstPageID);
  w.WriteCardinal(h.SysLastPageID);
  w.WriteInteger(h.SysRowCount);
  w.WriteByte(h.EncryptionType);
  w.WriteCardinal(h.EncryptionChecksum);
  return bytes;
}

// Reads exactly kSDBHeaderSize bytes from the pointer, so the caller must supply at least that
// many.
TGPageCacheHeader DecodePageCacheHeader(const uint8_t* bytes)
{
  TGBufferStream s(static_cast<const void*>(bytes), kSDBHeaderSize);
  TGStreamReader r(s);
  TGPageCacheHeader h;
  h.Version = r.ReadWord();
  h.PageSize = r.ReadCardinal();
  h.AllocatedPageCount = r.ReadCardinal();
  h.FreePageCount = r.ReadCardinal();
  h.PageMapBits = r.ReadCardinal();
  h.UniqueID = r.ReadCardinal();
  h.SysFirstPageID = r.ReadCardinal();
  h.SysLastPageID = r.ReadCardinal();
  h.SysRowCount = r.ReadInteger();
  h.EncryptionType = r.ReadByte();
  h.EncryptionChecksum = r.ReadCardinal();
  // A zero bit count is read as one bit per byte of page, capped to 32 bits; for example, a
  // 4096-byte page gives 32768 bits.
  if (h.PageMapBits == 0)
    h.PageMapBits = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{h.PageSize} * 8, UINT32_MAX));
  // Any unknown encryption type is read as 0, meaning unencrypted.
  if (h.EncryptionType > 2) h.EncryptionType = 0;
  return h;
}

// Throws when the version, page size or map width is unusable, so that later page arithmetic never
// divides by zero or runs past a page buffer.
void ValidatePageCacheHeader(const TGPageCacheHeader& h, const std::string& source)
{
  // The failure keeps its fixed text, which callers match; the log tells what was found.
  if (h.Version != kSDBVersion)
    LogManager().Error(source + ": SDB Version Error: version " + std::to_string(h.Version) +
                       ", expected " + std::to_string(kSDBVersion));
  G_ASSERT_MSG(h.Version == kSDBVersion, "SDB Version Error");
  // The page size must be a power of two inside the configured limits.
  if (h.PageSize < kSDBMinPageSize || h.PageSize > kSDBMaxPageSize ||
      !std::has_single_bit(h.PageSize))
    throw EGException("SDB Page Size Error: " + std::to_string(h.PageSize) +
                      " is not a power of two from 512 to 65536");
  // A map needs at least bit 0, which is the map page's own bit, plus one page to hand out, and
  // every bit must fit inside one page.
  if (h.PageMapBits < 2 || h.PageMapBits > uint64_t{h.PageSize} * 8)
    throw EGException("SDB Page Map Error: " + std::to_string(h.PageMapBits) +
                      " bits do not fit a page of " + std::to_string(h.PageSize) + " bytes");
}

// Derives from the page size how many entries fit in each kind of page. For example, a 4096-byte
// page gives 204 R-tree entries (minimum fill 51), 340 B-tree entries (minimum fill 170) and a
// data factor of 16.
TGPageCapacities PageCapacities(uint32_t pageSize)
{
  TGPageCapacities c;
  const int size = static_cast<int>(pageSize);
  // Subtracts a fixed per-node overhead and divides by the entry size; pages smaller than that
  // overhead get a capacity of 0 instead of a negative one.
  c.RTreeNodeCapacity = size >= 7 ? (size - 7) / 20 : 0;
  c.RTreeMinFill = c.RTreeNodeCapacity / 4;
  c.BTreePageCapacity = size >= 8 ? (size - 8) / 12 : 0;
  c.BTreeMinFill = c.BTreePageCapacity / 2;
  c.DataPageFactor = size / 256;
  return c;
}

// ---------------------------------------------------------------------------------------------
// Block TEA

namespace {

constexpr uint32_t kTeaDelta = 0x9E3779B9;

// Reads n 32-bit words in the stream's word encoding, so Encipher and Decipher work on numbers
// rather than on raw bytes.
std::vector<uint32_t> ReadWords(const uint8_t* bytes, size_t n)
{
  TGBufferStream s(static_cast<const void*>(bytes), static_cast<int64_t>(n * 4));
  TGStreamReader r(s);
  std::vector<uint32_t> v(n);
  for (uint32_t& word : v)
    word = r.ReadCardinal();
  return v;
}

// Writes the words back in the same encoding that ReadWords reads.
void WriteWords(const std::vector<uint32_t>& v, uint8_t* bytes)
{
  TGBufferStream s(static_cast<void*>(bytes), static_cast<int64_t>(v.size() * 4));
  TGStreamWriter w(s);
  for (uint32_t word : v)
    w.WriteCardinal(word);
}

} // namespace

// The key text must be exactly four comma-separated integers. Each must lie between INT32_MIN and
// UINT32_MAX; negative values wrap through the cast, so "-1" becomes 0xFFFFFFFF.
TGSDBTeaCrypt::TGSDBTeaCrypt(const std::string& keyText)
{
  const TextLines items = FromCommaText(keyText);
  if (items.size() != 4) throw EGException("TGSDBTeaCrypt: Passed invalid Key");
  for (size_t i = 0; i < 4; ++i) {
    const std::optional<int64_t> v = TryStrToInt64(items[i]);
    if (!v || *v < INT32_MIN || *v > int64_t{UINT32_MAX})
      throw EGException("TGSDBTeaCrypt: Passed invalid Key");
    FKey[i] = static_cast<uint32_t>(*v);
  }
}

// Encrypts the buffer in place as count / 4 words. Any trailing bytes that do not fill a word are
// left as they are.
void TGSDBTeaCrypt::Encipher(uint8_t* bytes, size_t count) const
{
  const size_t n = count / 4;
  // Fewer than two words (under 8 bytes) are left unencrypted, and Decipher skips them in the same
  // way.
  if (n < 2) return;
  std::vector<uint32_t> v = ReadWords(bytes, n);
  uint32_t z = v[n - 1];
  uint32_t sum = 0;
  // The round count shrinks as the block grows: 2 words get 32 rounds, while a 4096-byte page of
  // 1024 words gets 6.
  for (size_t q = 6 + 52 / n; q > 0; --q) {
    sum += kTeaDelta;
    // e takes two bits of the running sum; XORed with the word position, it picks which of the
    // four key words each step uses.
    const uint32_t e = (sum >> 2) & 3;
    for (size_t p = 0; p < n; ++p) {
      // Each word is mixed with its already-updated left neighbour z; the first word uses the last
      // word, so the change wraps around the block.
      v[p] += (((z << 4) ^ (z >> 5)) + z) ^ (FKey[(p & 3) ^ e] + sum);
      z = v[p];
    }
  }
  WriteWords(v, bytes);
}

// Undoes Encipher exactly: the rounds run in reverse, and within each round the words are
// processed from last to first.
void TGSDBTeaCrypt::Decipher(uint8_t* bytes, size_t count) const
{
  const size_t n = count / 4;
  if (n < 2) return;
  std::vector<uint32_t> v = ReadWords(bytes, n);
  // The sum starts at its final encryption value and is brought down by one delta per round.
  const size_t rounds = 6 + 52 / n;
  uint32_t sum = static_cast<uint32_t>(rounds) * kTeaDelta;
  for (size_t q = rounds; q > 0; --q) {
    const uint32_t e = (sum >> 2) & 3;
    // Words n-1 down to 1 each subtract the mix from their left neighbour; word 0 is handled after
    // the loop because its neighbour is the last word.
    for (size_t p = n - 1; p > 0; --p) {
      const uint32_t z = v[p - 1];
      v[p] -= (((z << 4) ^ (z >> 5)) + z) ^ (FKey[(p & 3) ^ e] + sum);
    }
    const uint32_t z = v[n - 1];
    v[0] -= (((z << 4) ^ (z >> 5)) + z) ^ (FKey[e] + sum);
    sum -= kTeaDelta;
  }
  WriteWords(v, bytes);
}

// Encrypts the encoded header with its checksum field zeroed and returns the last whole word. Only
// a matching key reproduces the stored value, and the stored checksum itself never feeds into the
// result.
uint32_t TGSDBTeaCrypt::Checksum(const TGPageCacheHeader& h) const
{
  TGPageCacheHeader plain = h;
  plain.EncryptionChecksum = 0;
  TGPageCacheHeaderBytes bytes = EncodePageCacheHeader(plain);
  const size_t words = bytes.size() / 4;
  Encipher(bytes.data(), words * 4);
  // The last whole word depends on every word before it, because each encryption step feeds into
  // the next.
  return ReadWords(bytes.data() + (words - 1) * 4, 1)[0];
}

// ---------------------------------------------------------------------------------------------
// TGPageCache

namespace {

// Milliseconds truncated to 32 bits. The value wraps around, but the unsigned differences taken
// from it in the eviction score and the MRU update still come out as elapsed time.
uint32_t SystemTicks()
{
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void Trace(const std::string& message)
{
  LogManager().Trace(2, message);
}

} // namespace

// Now() reads time through FTicks, which starts as the system tick source.
TGPageCache::TGPageCache() : FTicks(SystemTicks) {}

TGPageCache::~TGPageCache() = default;

uint32_t TGPageCache::Now() const
{
  return FTicks();
}

void TGPageCache::SetActive(bool active)
{
  if (active)
    Open();
  else
    Close();
}

// Opening twice is a no-op. DebugCheck runs only after DoOpen has succeeded.
void TGPageCache::Open()
{
  if (FActive) return;
  DoOpen();
  DebugCheck();
}

void TGPageCache::Close()
{
  if (FActive) DoClose();
}

// At least one slot is always kept. While open, modified pages are written before the slots are
// rebuilt, and ClearCache asserts that no page is locked.
void TGPageCache::SetCacheSize(int n)
{
  Trace("PageCache.SetCacheSize: " + std::to_string(n));
  n = std::max(n, 1);
  if (FActive) {
    ClearCache(true);
    RebuildSlots(n);
  }
  FCacheSize = n;
  DebugCheck();
}

// A key that starts with "TEA:" creates the cipher from the rest of the text; any other key leaves
// the cache unencrypted but is still stored.
void TGPageCache::SetEncryptionKey(const std::string& key)
{
  // Pages cached or stored under one key must never be read or written under another.
  if (FActive) throw EGException("PageCache: the encryption key cannot change while open");
  // Comparing only up to the first colon keeps the colon-separated key words after the prefix
  // intact.
  const size_t colon = key.find(':');
  std::unique_ptr<TGSDBTeaCrypt> crypt;
  if (colon != std::string::npos && SameText(key.substr(0, colon + 1), "TEA:"))
    crypt = std::make_unique<TGSDBTeaCrypt>(key.substr(colon + 1));
  FCrypt = std::move(crypt);
  FEncryptionKey = key;
}

// Every PageMapBits-th page number is a map page; with 32768 bits these are pages 0, 32768, 65536
// and so on.
bool TGPageCache::IsMapPage(uint32_t pageNumber) const
{
  return FHeader.PageMapBits != 0 && pageNumber % FHeader.PageMapBits == 0;
}

void TGPageCache::SetHeader(const TGPageCacheHeader& h)
{
  FHeader = h;
  FCapacities = PageCapacities(h.PageSize);
}

// Discards all slot contents without writing them and allocates n zeroed buffers of the current
// page size. This must run after SetHeader, which sets that size.
void TGPageCache::RebuildSlots(int n)
{
  FCache.clear();
  for (auto& bucket : FHashList)
    bucket.clear();
  FFreeCacheList.clear();
  for (int i = 0; i < n; ++i) {
    auto page = std::make_unique<TGCachedPage>();
    page->FPageCache = this;
    page->FIndex = i;
    page->PageData.assign(FHeader.PageSize, 0);
    FCache.push_back(std::move(page));
  }
  // Popped from the back: slot 0 is taken first.
  for (int i = n - 1; i >= 0; --i)
    FFreeCacheList.push_back(i);
}

// Each bucket is kept sorted by page number, so the lookup is a binary search inside bucket
// pageNumber % kHashBuckets.
TGCachedPage* TGPageCache::FindSlot(uint32_t pageNumber) const
{
  const auto& bucket = FHashList[pageNumber % kHashBuckets];
  auto it = std::lower_bound(bucket.begin(), bucket.end(), pageNumber,
                             [](const HashEntry& e, uint32_t n) { return e.PageNumber < n; });
  if (it == bucket.end() || it->PageNumber != pageNumber) return nullptr;
  return FCache[static_cast<size_t>(it->Slot)].get();
}

// Does not check for duplicates; callers insert only after FindSlot has missed.
void TGPageCache::HashInsert(TGCachedPage& page)
{
  const auto n = static_cast<uint32_t>(page.FPageID);
  auto& bucket = FHashList[n % kHashBuckets];
  auto it = std::lower_bound(bucket.begin(), bucket.end(), n,
                             [](const HashEntry& e, uint32_t k) { return e.PageNumber < k; });
  bucket.insert(it, HashEntry{n, page.FIndex});
}

void TGPageCache::HashRemove(const TGCachedPage& page)
{
  const auto n = static_cast<uint32_t>(page.FPageID);
  auto& bucket = FHashList[n % kHashBuckets];
  auto it = std::lower_bound(bucket.begin(), bucket.end(), n,
                             [](const HashEntry& e, uint32_t k) { return e.PageNumber < k; });
  if (it != bucket.end() && it->PageNumber == n) bucket.erase(it);
}

// Unhashes the slot and returns it to the free list without writing it; callers write modified
// pages first.
void TGPageCache::FreeSlot(TGCachedPage& page)
{
  HashRemove(page);
  page.FPageID = -1;
  page.FModified = false;
  page.FLockCount = 0;
  FFreeCacheList.push_back(page.FIndex);
}

// When no slot is free, evicts a batch first. That throws if every used slot is locked or holds a
// map page.
TGCachedPage* TGPageCache::TakeFreeSlot()
{
  if (FFreeCacheList.empty()) MakeCacheSpace();
  const int index = FFreeCacheList.back();
  TGCachedPage* page = FCache[static_cast<size_t>(index)].get();
  G_ASSERT_MSG(page->FPageID == -1, "Cache Slot already assigned");
  FFreeCacheList.pop_back();
  return page;
}

// Never evicts a map page or a locked one, so map pages stay resident once they are loaded.
void TGPageCache::MakeCacheSpace()
{
  std::vector<TGCachedPage*> candidates;
  for (const auto& page : FCache)
    if (page->FPageID >= 0 && page->FLockCount == 0 &&
        !IsMapPage(static_cast<uint32_t>(page->FPageID)))
      candidates.push_back(page.get());
  if (candidates.empty()) throw EGException("MakeCacheSpace: Out of Cache Table Space");

  // MRU[0] is the time of the last access. The score adds a quarter of the time since then, half
  // of MRU[0]-MRU[1], and MRU[1]-MRU[2]; for example, now 1000 with {900,800,700} scores
  // 25+50+100=175. The highest scores are evicted.
  const uint32_t now = Now();
  auto score = [now](const TGCachedPage* p) -> uint32_t {
    return ((now - p->MRU[0]) >> 2) + ((p->MRU[0] - p->MRU[1]) >> 1) + p->MRU[1] - p->MRU[2];
  };
  std::stable_sort(
      candidates.begin(), candidates.end(),
      [&](const TGCachedPage* a, const TGCachedPage* b) { return score(a) > score(b); });
  // Keeps a fifth of the candidates plus one: 10 candidates free 3 slots, and 4 candidates free 1.
  candidates.resize(candidates.size() / 5 + 1);

  // Slots are freed only once their pages are safely written; a failed write leaves them all.
  BeginWriteBatch();
  for (TGCachedPage* page : candidates)
    if (page->FModified) WritePage(*page);
  EndWriteBatch();
  for (TGCachedPage* page : candidates)
    FreeSlot(*page);
}

// Converts the page ID to a page number and always loads the page from storage on a miss. Each
// call adds one lock that the caller must release.
TGCachedPage* TGPageCache::AcquirePage(uint32_t pageID)
{
  G_ASSERT_MSG(FActive, "PageCache is not Active");
  return AcquirePageNumber(SDBPageNumber(pageID), true);
}

// On a miss the page is hashed only after it has loaded, so a failed read leaves neither a hash
// entry nor a used slot. With load false the slot is zero-filled instead of read.
TGCachedPage* TGPageCache::AcquirePageNumber(uint32_t pageNumber, bool load)
{
  const uint32_t now = Now();
  TGCachedPage* page = FindSlot(pageNumber);
  if (page) {
    ++FCacheHits;
  } else {
    page = TakeFreeSlot();
    page->FPageID = pageNumber;
    page->FModified = false;
    page->FLockCount = 0;
    page->MRU = {now, 0, 0};
    // A failed read raises: a slot handed out without its page would pass for the page.
    try {
      if (load)
        ReadPage(*page);
      else
        std::fill(page->PageData.begin(), page->PageData.end(), uint8_t{0});
    } catch (...) {
      // The page ID is reset before the slot goes back on the free list, which keeps free-list
      // invariant 2.
      page->FPageID = -1;
      FFreeCacheList.push_back(page->FIndex);
      throw;
    }
    HashInsert(*page);
    ++FCacheMisses;
  }
  // d is the time since the last access. When it is nonzero the older entries are shifted by d and
  // MRU[0] becomes now, so {900,800,700} at 1000 becomes {1000,1000,900}. An access in the same
  // tick leaves the history unchanged.
  const uint32_t d = now - page->MRU[0];
  if (d != 0) {
    page->MRU[2] = page->MRU[1] + d;
    page->MRU[1] = page->MRU[0] + d;
    page->MRU[0] = now;
  }
  ++page->FLockCount;
  return page;
}

void TGPageCache::ReleasePage(TGCachedPage* page)
{
  G_ASSERT_MSG(page != nullptr, "ReleasePage passed nil Page");
  G_ASSERT_MSG(page->FLockCount > 0, "Page UnLock Underflow");
  --page->FLockCount;
}

// Returns a page number that is allocated, cached zero-filled and marked modified, so it reaches
// the file at the next write. If caching fails, the allocation is undone.
uint32_t TGPageCache::NewPage()
{
  G_ASSERT_MSG(FActive, "PageCache is not Active");
  const uint32_t n = AllocatePage();
  TGCachedPage* page = nullptr;
  try {
    page = AcquirePageNumber(n, false);
  } catch (...) {
    FreePage(n);
    throw;
  }
  // This zero-fill repeats the one done on a miss, because a page number that was already cached
  // would still hold older contents.
  std::fill(page->PageData.begin(), page->PageData.end(), uint8_t{0});
  page->FModified = true;
  ReleasePage(page);
  return n;
}

// Writes a modified cached copy before freeing the page. The page's map bit is then cleared
// through FreePage.
void TGPageCache::DeletePage(uint32_t pageID)
{
  G_ASSERT_MSG(FActive, "PageCache is not Active");
  const uint32_t n = SDBPageNumber(pageID);
  // A freed map page would be handed out as data; a locked page's slot still has a user.
  G_ASSERT_MSG(!IsMapPage(n), "DeletePage: Passed map pageID");
  if (TGCachedPage* page = FindSlot(n)) {
    G_ASSERT_MSG(page->FLockCount == 0, "DeletePage: Page is locked");
    if (page->FModified) WritePage(*page);
    FreeSlot(*page);
  }
  FreePage(n);
}

// Writes every modified page in one batch and then the header if it changed. Does nothing while
// inactive or read-only.
void TGPageCache::Flush()
{
  if (!FActive || ReadOnly()) return;
  BeginWriteBatch();
  for (const auto& page : FCache)
    if (page->FPageID >= 0 && page->FModified) WritePage(*page);
  EndWriteBatch();
  if (FModified) WriteHeader();
  DebugCheck();
}

// With write true, modified pages and the header are saved first; in every case all slots are
// emptied afterwards.
void TGPageCache::ClearCache(bool write)
{
  for (const auto& page : FCache)
    G_ASSERT_MSG(page->FLockCount == 0, "ClearCache(): Locked Pages still in the PageCache");
  if (write && !ReadOnly()) {
    BeginWriteBatch();
    for (const auto& page : FCache)
      if (page->FPageID >= 0 && page->FModified) WritePage(*page);
    EndWriteBatch();
    if (FModified) WriteHeader();
  }
  DropCache();
}

// Forgets every slot without writing anything; the free list is rebuilt in reverse so that slot 0
// is handed out first.
void TGPageCache::DropCache()
{
  for (auto& bucket : FHashList)
    bucket.clear();
  FFreeCacheList.clear();
  for (int i = static_cast<int>(FCache.size()) - 1; i >= 0; --i) {
    TGCachedPage& page = *FCache[static_cast<size_t>(i)];
    page.FPageID = -1;
    page.FModified = false;
    page.FLockCount = 0;
    FFreeCacheList.push_back(i);
  }
}

// Each call raises the header counter by one and marks the header for writing; the value wraps
// around after UINT32_MAX.
uint32_t TGPageCache::NextUniqueID()
{
  G_ASSERT_MSG(FActive, "PageCache is not Active");
  ++FHeader.UniqueID;
  FModified = true;
  return FHeader.UniqueID;
}

// Creates the first system page on demand when none is recorded and the cache is open; it is both
// the first and the last system page.
uint32_t TGPageCache::SysFirstPageID()
{
  if (FHeader.SysFirstPageID == 0 && FActive) {
    const uint32_t id = NewPage();
    FHeader.SysFirstPageID = id;
    FHeader.SysLastPageID = id;
    FModified = true;
  }
  return FHeader.SysFirstPageID;
}

void TGPageCache::SetSysFirstPageID(uint32_t pageID)
{
  FHeader.SysFirstPageID = pageID;
  FModified = true;
}

void TGPageCache::SetSysLastPageID(uint32_t pageID)
{
  FHeader.SysLastPageID = pageID;
  FModified = true;
}

void TGPageCache::SetSysRowCount(int32_t count)
{
  FHeader.SysRowCount = count;
  FModified = true;
}

// Null pointers and observers that are already subscribed are ignored.
void TGPageCache::Subscribe(TGPageCacheSubscriber* observer)
{
  if (observer &&
      std::find(FSubscribers.begin(), FSubscribers.end(), observer) == FSubscribers.end())
    FSubscribers.push_back(observer);
}

void TGPageCache::UnSubscribe(TGPageCacheSubscriber* observer)
{
  std::erase(FSubscribers, observer);
}

void TGPageCache::Notify(TGPageCacheNotification code)
{
  // A copy: an observer may unsubscribe while being told.
  const std::vector<TGPageCacheSubscriber*> observers = FSubscribers;
  for (TGPageCacheSubscriber* observer : observers)
    observer->PageCacheNotification(*this, code);
}

void TGPageCache::SaveToXML(TGXMLAttributes& attributes) const
{
  attributes.emplace_back("PageSize", std::to_string(FHeader.PageSize));
  attributes.emplace_back("PageCount", std::to_string(FHeader.AllocatedPageCount));
  attributes.emplace_back("FreeCount", std::to_string(FHeader.FreePageCount));
}

// Runs the invariant checks only in debug builds and only while the cache is open.
void TGPageCache::DebugCheck() const
{
#ifndef NDEBUG
  if (FActive) CheckInvariants();
#endif
}

// Checks that hash entries and used slots match one to one and that the free list holds exactly
// the unused slots, then hands the file-level checks to CheckFileInvariants.
void TGPageCache::CheckInvariants() const
{
  // 1. hash <-> used slots
  size_t hashed = 0;
  for (size_t b = 0; b < FHashList.size(); ++b) {
    const auto& bucket = FHashList[b];
    for (size_t i = 0; i < bucket.size(); ++i) {
      const HashEntry& e = bucket[i];
      G_ASSERT_MSG(e.PageNumber % kHashBuckets == b, "Invariant 1: page in the wrong bucket");
      G_ASSERT_MSG(i == 0 || bucket[i - 1].PageNumber < e.PageNumber,
                   "Invariant 1: bucket not sorted or page cached twice");
      G_ASSERT_MSG(e.Slot >= 0 && static_cast<size_t>(e.Slot) < FCache.size() &&
                       FCache[static_cast<size_t>(e.Slot)]->FPageID == e.PageNumber,
                   "Invariant 1: hash entry does not match its slot");
      ++hashed;
    }
  }
  // 2. free list <-> unused slots
  std::vector<bool> listed(FCache.size(), false);
  for (int index : FFreeCacheList) {
    G_ASSERT_MSG(index >= 0 && static_cast<size_t>(index) < FCache.size() &&
                     !listed[static_cast<size_t>(index)],
                 "Invariant 2: bad or repeated free slot");
    listed[static_cast<size_t>(index)] = true;
  }
  size_t used = 0;
  for (const auto& page : FCache) {
    if (page->FPageID >= 0) {
      ++used;
      G_ASSERT_MSG(!listed[static_cast<size_t>(page->FIndex)],
                   "Invariant 2: used slot listed free");
    } else {
      G_ASSERT_MSG(listed[static_cast<size_t>(page->FIndex)], "Invariant 2: free slot not listed");
      G_ASSERT_MSG(page->FLockCount == 0 && !page->FModified, "Invariant 2: free slot in use");
    }
  }
  // Since each hash entry matches a distinct used slot, equal counts mean no used slot is missing
  // from the hash.
  G_ASSERT_MSG(used == hashed, "Invariant 1: used slot missing from the hash");
  // 4. header
  G_ASSERT_MSG(FHeader.FreePageCount <= FHeader.AllocatedPageCount,
               "Invariant 4: more free pages than allocated");
  CheckFileInvariants();
}

// ---------------------------------------------------------------------------------------------
// TGPage

TGPage::TGPage(TGPageCache& cache, uint32_t pageID) : FCache(&cache), FPageID(pageID)
{
  // Page 0 is a map page, so the ID check and the map check both refuse it.
  const uint32_t n = SDBPageNumber(pageID);
  G_ASSERT_MSG(n != 0, "TGPage: Passed 0 pageID");
  G_ASSERT_MSG(!cache.IsMapPage(n), "TGPage: Passed map pageID");
  FPage = cache.AcquirePage(pageID);
}

// Releases the lock taken by the constructor, so a TGPage must not outlive its cache.
TGPage::~TGPage()
{
  // A cache emptied by force (a failed close) has already dropped the lock.
  if (FPage->FLockCount > 0) FCache->ReleasePage(FPage);
}

// ---------------------------------------------------------------------------------------------
// TGFilePageCache

namespace {

// In the journal's header block, after the header: the count of entries known synced (u32)
// and a marker saying the count is there.
constexpr int64_t kJournalCountOffset = 40;
// Written after the synced count in the journal's header block; its presence tells recovery to
// trust that count.
constexpr uint32_t kJournalMarker = 0x314E524A; // "JRN1"

// The header block as stored: the header, then zeros.
std::vector<uint8_t> HeaderBlock(const TGPageCacheHeader& h)
{
  // Pads the encoded header with zeros to the full header block that precedes page 0 in the file.
  std::vector<uint8_t> block(kSDBHeaderBlockSize, 0);
  const TGPageCacheHeaderBytes bytes = EncodePageCacheHeader(h);
  std::copy(bytes.begin(), bytes.end(), block.begin());
  return block;
}

// Releases an acquired page however the scope ends.
class PageLock
{
public:
  // Takes over a lock that has already been acquired; the destructor releases it once, including
  // when the scope is left by an exception.
  PageLock(TGPageCache& cache, TGCachedPage* page) : FCache(cache), FPage(page) {}
  ~PageLock() { FCache.ReleasePage(FPage); }
  PageLock(const PageLock&) = delete;
  PageLock& operator=(const PageLock&) = delete;
  TGCachedPage& operator*() const { return *FPage; }
  TGCachedPage* operator->() const { return FPage; }

private:
  TGPageCache& FCache;
  TGCachedPage* FPage;
};

// Bit i is bit i % 8 of byte i / 8; for example, index 13 is bit 5 of byte 1.
bool TestBit(const TGCachedPage& map, uint32_t index)
{
  return (map.PageData[index / 8] >> (index % 8)) & 1;
}

} // namespace

// FSpareChoice starts from 17 and is called to pick which spare buffer to overwrite when none is
// free.
TGFilePageCache::TGFilePageCache(TGSDBFileSystem& fileSystem)
    : FFileSystem(&fileSystem), FSpareChoice(17)
{
}

TGFilePageCache::~TGFilePageCache()
{
  try {
    Close();
  } catch (...) {
    // Closing from a destructor cannot report; a failed close leaves any journal for the next
    // open to roll back.
  }
}

// Every file error goes through here as an EGException carrying the given text.
void TGFilePageCache::Fail(const std::string& what) const
{
  throw EGException(what);
}

// Pages follow the header block; with 4096-byte pages, page 3 starts 12288 bytes after it.
int64_t TGFilePageCache::PageOffset(uint32_t pageNumber) const
{
  return kSDBHeaderBlockSize + static_cast<int64_t>(pageNumber) * FHeader.PageSize;
}

// Switching files closes the current one and, if it was open, opens the new one at once.
void TGFilePageCache::SetDataFile(const std::string& fileName)
{
  const bool wasOpen = FActive;
  Close();
  FDataFile = fileName;
  FDataFileAndPath = fileName.empty() ? std::string() : FFileSystem->FullPath(fileName);
  Trace("FilePageCache.SetDataFile: " + FDataFileAndPath);
  if (wasOpen) Open();
}

namespace {

// A map page as stored that holds only its own bit (bit 0).
std::vector<uint8_t> EmptyMapPage(uint32_t pageSize, const TGSDBTeaCrypt* crypt)
{
  // Bit 0 is the map page's own bit, so the page is never handed out as data.
  std::vector<uint8_t> page(pageSize, 0);
  page[0] = 1;
  if (crypt) crypt->Encipher(page.data(), pageSize);
  return page;
}

// A new file: the header block and map page 0 with only bit 0 set.
std::vector<uint8_t> NewFileBytes(const TGSDBTeaCrypt* crypt)
{
  // A new file records one allocated page, map page 0, and no free pages.
  TGPageCacheHeader h;
  h.Version = kSDBVersion;
  h.PageSize = kSDBNewPageSize;
  h.PageMapBits = kSDBNewPageMapBits;
  h.AllocatedPageCount = 1;
  h.EncryptionType = crypt ? 1 : 0;
  // The checksum is taken after every other field is set, because Checksum encodes the whole
  // header.
  if (crypt) h.EncryptionChecksum = crypt->Checksum(h);
  std::vector<uint8_t> bytes = HeaderBlock(h);
  const std::vector<uint8_t> map = EmptyMapPage(kSDBNewPageSize, crypt);
  bytes.insert(bytes.end(), map.begin(), map.end());
  return bytes;
}

// What contradicts itself among a header's page counts; empty when nothing does. Every free
// page was allocated once, so more free than allocated pages is damage.
std::string PageCountError(const TGPageCacheHeader& h)
{
  // Returns an empty string when the counts agree; callers treat any text as damage.
  if (h.FreePageCount <= h.AllocatedPageCount) return {};
  return std::to_string(h.FreePageCount) + " free pages but only " +
         std::to_string(h.AllocatedPageCount) + " allocated";
}

} // namespace

// If the write or the sync fails, the partial file is deleted, so the next open does not find a
// half-written file.
void TGFilePageCache::CreateNewFile()
{
  std::string error;
  std::unique_ptr<TGSDBFile> file =
      FFileSystem->Open(FDataFileAndPath, TGFileOpenMode::Create, &error);
  if (!file) Fail("FilePageCache: Cannot create " + FDataFileAndPath + ": " + error);
  const std::vector<uint8_t> bytes = NewFileBytes(FCrypt.get());
  // Syncing before return means the header is durable before the file is reopened read-write.
  if (!file->WriteAt(0, bytes.data(), static_cast<int64_t>(bytes.size())) || !file->Sync()) {
    error = file->LastError();
    file.reset();
    FFileSystem->Delete(FDataFileAndPath);
    Fail("FilePageCache: Cannot create " + FDataFileAndPath + ": " + error);
  }
}

// Creates the file if needed, opens it read-write or else read-only, replays or refuses a journal,
// then loads the header and maps. Any failure leaves the cache closed with no handle and no cached
// pages.
void TGFilePageCache::DoOpen()
{
  DropBuffers();
  if (FDataFileAndPath.empty()) Fail("FilePageCache: No data file name");
  bool created = false;
  if (!FFileSystem->Exists(FDataFileAndPath)) {
    // A read-only cache leaves the disk as it found it.
    if (FReadOnly)
      Fail("FilePageCache: Cannot open " + FDataFileAndPath +
           " read-only: the file does not exist");
    CreateNewFile();
    created = true;
  }
  std::string error;
  FCacheReadOnly = false;
  // If read-write access is refused, the file is opened read-only; FCacheReadOnly records that,
  // separately from the requested FReadOnly.
  FDataFileHandle = FFileSystem->Open(FDataFileAndPath, TGFileOpenMode::ReadWrite, &error);
  if (!FDataFileHandle) {
    FDataFileHandle = FFileSystem->Open(FDataFileAndPath, TGFileOpenMode::ReadOnly, &error);
    if (!FDataFileHandle) Fail("FilePageCache: Cannot open " + FDataFileAndPath + ": " + error);
    FCacheReadOnly = true;
  }
  try {
    FDataFileSize = FDataFileHandle->Size();
    if (FDataFileSize < 0) Fail("FilePageCache: Cannot read " + FDataFileAndPath);
    // An empty file holds nothing to lose (creation never got to write): a writer makes it a
    // new one, a read-only cache refuses it untouched.
    if (FDataFileSize == 0 && ReadOnly())
      Fail("FilePageCache: Cannot open " + FDataFileAndPath + " read-only: the file is empty");
    // A writer turns an empty file into a new one; the file size must be updated because ReadPage
    // compares offsets against it.
    if (FDataFileSize == 0) {
      const std::vector<uint8_t> bytes = NewFileBytes(FCrypt.get());
      if (!FDataFileHandle->WriteAt(0, bytes.data(), static_cast<int64_t>(bytes.size())) ||
          !FDataFileHandle->Sync())
        Fail("FilePageCache: Cannot create " + FDataFileAndPath + ": " +
             FDataFileHandle->LastError());
      FDataFileSize = static_cast<int64_t>(bytes.size());
      created = true;
    }
    // Only a writer can play a journal back; a reader would see the transaction half done.
    if (!FCacheReadOnly)
      Recover();
    else if (JournalIsHot())
      Fail("FilePageCache: Cannot read " + FDataFileAndPath + ": its journal " + JournalFile() +
           " holds a transaction not yet committed or rolled back");
    // Runs after recovery, so the header and maps are read as the journal left them.
    LoadHeaderAndMaps();
  } catch (...) {
    DropCache();
    FDataFileHandle.reset();
    DropBuffers();
    throw;
  }
  FActive = true;
  if (created) Notify(pcnNewFile);
  Trace("Open PageCache");
  Notify(pcnOpened);
}

// Validates the header, the page counts and the key before anything is cached, then sizes the
// buffers, rebuilds the slots and loads every map page.
void TGFilePageCache::LoadHeaderAndMaps()
{
  uint8_t bytes[kSDBHeaderSize];
  const int64_t got = FDataFileHandle->ReadAt(0, bytes, kSDBHeaderSize);
  if (got != kSDBHeaderSize)
    Fail("FilePageCache: " + FDataFileAndPath + " is too short for a database header");
  const TGPageCacheHeader h = DecodePageCacheHeader(bytes);
  ValidatePageCacheHeader(h, "FilePageCache: " + FDataFileAndPath);
  if (const std::string error = PageCountError(h); !error.empty())
    Fail("FilePageCache: " + FDataFileAndPath + " is damaged: " + error);
  CheckKey(h);
  SetHeader(h);
  FModified = false;
  FDataFileSize = FDataFileHandle->Size();
  // Two pages, so that one read can fetch the requested page and the page after it.
  FVirtualBuffer.assign(size_t{2} * h.PageSize, 0);
  FWriteBuffer.assign(h.PageSize, 0);
  for (SpareBuffer& spare : FPageBuffers) {
    spare.PageNumber = -1;
    spare.Data.clear();
  }
  FReadAheadPageID = -1;
  // The slots must be rebuilt after SetHeader, because their buffers take the header's page size.
  RebuildSlots(CacheSize());
  CountMapPages();
}

// A key given for an unencrypted file is rejected, as is an encrypted file opened without the key
// or with a key whose checksum differs.
void TGFilePageCache::CheckKey(const TGPageCacheHeader& h) const
{
  if (FCrypt && h.EncryptionType == 0) throw EGCryptException("Incorrect Encryption Key supplied");
  if (h.EncryptionType != 0 && (!FCrypt || FCrypt->Checksum(h) != h.EncryptionChecksum))
    throw EGCryptException("Encryption Key missing or Incorrect");
}

// Counts the set bits among the first PageMapBits bits and returns how many are clear. With 20
// bits, bytes 0 and 1 are counted whole and bits 16 to 19 one at a time.
uint32_t TGFilePageCache::MapFreeSpace(const TGCachedPage& map) const
{
  const uint32_t bits = FHeader.PageMapBits;
  uint32_t set = 0;
  const uint32_t fullBytes = bits / 8;
  for (uint32_t i = 0; i < fullBytes; ++i)
    set += static_cast<uint32_t>(std::popcount(map.PageData[i]));
  for (uint32_t i = fullBytes * 8; i < bits; ++i)
    set += TestBit(map, i) ? 1 : 0;
  return bits - set;
}

uint32_t TGFilePageCache::FirstClearBit(const TGCachedPage& map) const
{
  // Bit i of the map is bit i % 8 of byte i / 8, so a little-endian word of eight bytes holds
  // bits in the same order; full words are passed whole.
  const uint32_t bits = FHeader.PageMapBits;
  uint32_t byte = 0;
  // Scans eight bytes at a time while a whole word fits under the bit count; a word of all ones
  // has no clear bit.
  for (; (byte + 8) * 8 <= bits; byte += 8) {
    const auto word = GetLE<uint64_t>(map.PageData.data() + byte);
    // For a word whose low three bits are set, countr_one gives 3, so the result is byte*8+3.
    if (word != ~uint64_t{0}) return byte * 8 + static_cast<uint32_t>(std::countr_one(word));
  }
  // Bits after the last whole word are tested one at a time; returning bits means the map is full.
  for (uint32_t i = byte * 8; i < bits; ++i)
    if (!TestBit(map, i)) return i;
  return bits;
}

void TGFilePageCache::CountMapPages()
{
  // span is the number of file bytes covered by one map page's bits; 4096-byte pages with 32768
  // bits give 134217728 bytes.
  const int64_t span = static_cast<int64_t>(FHeader.PageSize) * FHeader.PageMapBits;
  // One map page per full span of page data, plus one; a file with 1 MiB of pages therefore has a
  // single map page.
  int64_t count = std::max<int64_t>(FDataFileSize - kSDBHeaderBlockSize, 0) / span + 1;
  // Map pages past the last 24-bit page number would map nothing.
  count = std::min<int64_t>(count, kSDBPageNumberMask / FHeader.PageMapBits + 1);
  FMapPageSpace.clear();
  for (int64_t m = 0; m < count; ++m) {
    // Each map page is loaded and stays cached, because eviction skips map pages.
    PageLock map(*this, AcquirePageNumber(static_cast<uint32_t>(m * FHeader.PageMapBits), true));
    // A map page never written (or damaged) must still never hand itself out.
    if (!TestBit(*map, 0)) {
      map->PageData[0] |= 1;
      map->FModified = true;
    }
    FMapPageSpace.push_back(MapFreeSpace(*map));
  }
}

void TGFilePageCache::DropBuffers()
{
  FReadAheadPageID = -1;
  for (SpareBuffer& spare : FPageBuffers)
    spare.PageNumber = -1;
}

void TGFilePageCache::DropCopies(uint32_t pageNumber)
{
  if (FReadAheadPageID == pageNumber) FReadAheadPageID = -1;
  for (SpareBuffer& spare : FPageBuffers)
    if (spare.PageNumber == pageNumber) spare.PageNumber = -1;
}

// Fills the page from the read-ahead buffer or a spare copy when one matches; otherwise reads this
// page and the next in one transfer, keeping the next as read-ahead. Pages at or past the end of
// the file read as zeros.
void TGFilePageCache::ReadPage(TGCachedPage& page)
{
  const auto n = static_cast<uint32_t>(page.FPageID);
  const size_t size = FHeader.PageSize;
  uint8_t* out = page.PageData.data();
  const int64_t offset = PageOffset(n);
  if (offset >= FDataFileSize) {
    std::fill(out, out + size, uint8_t{0});
    return;
  }
  // The read-ahead copy is already deciphered, since ReadPage deciphers both halves when it reads
  // them.
  if (FReadAheadPageID == n) {
    std::copy_n(FVirtualBuffer.data() + size, size, out);
    return;
  }
  // A spare copy is used once and then released, because the page now lives in the cache.
  for (SpareBuffer& spare : FPageBuffers) {
    if (spare.PageNumber == n) {
      std::copy_n(spare.Data.data(), size, out);
      spare.PageNumber = -1;
      return;
    }
  }
  // Keep the pending read-ahead page in a spare buffer before the transfer buffer is reused.
  if (FReadAheadPageID >= 0 && !FindSlot(static_cast<uint32_t>(FReadAheadPageID))) {
    // A page that is already cached needs no spare, since the cached copy is the current one.
    SpareBuffer* target = nullptr;
    for (SpareBuffer& spare : FPageBuffers)
      if (spare.PageNumber < 0) {
        target = &spare;
        break;
      }
    // When every spare is in use, one is chosen through FSpareChoice and its copy is lost.
    if (!target) target = &FPageBuffers[FSpareChoice() % kSpareBuffers];
    target->Data.resize(size);
    std::copy_n(FVirtualBuffer.data() + size, size, target->Data.data());
    target->PageNumber = FReadAheadPageID;
  }
  FReadAheadPageID = -1;

  const int64_t got =
      FDataFileHandle->ReadAt(offset, FVirtualBuffer.data(), static_cast<int64_t>(2 * size));
  if (got < 0)
    Fail("FilePageCache: Cannot read page " + std::to_string(n) + " of " + FDataFileAndPath + ": " +
         FDataFileHandle->LastError());
  // A short read near the end of the file is padded with zeros.
  std::fill(FVirtualBuffer.begin() + got, FVirtualBuffer.end(), uint8_t{0});
  // The next page becomes read-ahead only if both pages were read in full; a partial second page
  // is not kept.
  const bool both = got == static_cast<int64_t>(2 * size);
  if (FCrypt) {
    FCrypt->Decipher(FVirtualBuffer.data(), size);
    if (both) FCrypt->Decipher(FVirtualBuffer.data() + size, size);
  }
  std::copy_n(FVirtualBuffer.data(), size, out);
  // Page numbers above the 24-bit mask do not exist, so no read-ahead is recorded after the last
  // one.
  if (both && n < kSDBPageNumberMask) {
    DropCopies(n + 1); // the fresh copy replaces any older one
    FReadAheadPageID = n + 1;
  }
}

// On a read-only cache the modified flag is simply cleared. Inside a batch the write is queued
// with the page number it has now, and EndWriteBatch writes it later.
void TGFilePageCache::WritePage(TGCachedPage& page)
{
  if (ReadOnly()) {
    page.FModified = false;
    return;
  }
  if (FBatchWriteCounter > 0) {
    page.FBatchWritePageID = static_cast<uint32_t>(page.FPageID);
    FBatchWriteList.push_back(&page);
    return;
  }
  G_ASSERT_MSG(page.FPageID >= 0, "Internal Write passed Free Page");
  WritePageNow(page, static_cast<uint32_t>(page.FPageID));
}

// Grows FDataFileSize when a write extends the file. If Size fails, the end of this write is taken
// as the size instead.
void TGFilePageCache::WriteBlock(int64_t offset, const uint8_t* data, int64_t count,
                                 const char* what, uint32_t pageNumber)
{
  if (!FDataFileHandle->WriteAt(offset, data, count))
    Fail(std::string("FilePageCache: Cannot write ") + what + " " + std::to_string(pageNumber) +
         " of " + FDataFileAndPath + ": " + FDataFileHandle->LastError());
  if (offset + count > FDataFileSize) {
    const int64_t size = FDataFileHandle->Size();
    FDataFileSize = size >= 0 ? size : offset + count;
  }
}

// Inside a transaction, the page's stored image goes to the journal and is synced before the data
// file is overwritten.
void TGFilePageCache::WritePageNow(TGCachedPage& page, uint32_t pageNumber)
{
  JournalBeforeWrite();
  if (InTransaction()) {
    JournalPage(pageNumber);
    SyncJournal();
  }
  const size_t size = FHeader.PageSize;
  std::copy_n(page.PageData.data(), size, FWriteBuffer.data());
  // Encryption works on the copy in FWriteBuffer, so the cached page stays in plain form.
  if (FCrypt) FCrypt->Encipher(FWriteBuffer.data(), size);
  WriteBlock(PageOffset(pageNumber), FWriteBuffer.data(), static_cast<int64_t>(size), "page",
             pageNumber);
  page.FModified = false;
  // Read-ahead and spare copies of this page are now stale.
  DropCopies(pageNumber);
}

void TGFilePageCache::BeginWriteBatch()
{
  ++FBatchWriteCounter;
}

// Only the outermost EndWriteBatch writes. The queued pages are sorted by page number, journaled,
// synced to the journal once, and then written.
void TGFilePageCache::EndWriteBatch()
{
  G_ASSERT(FBatchWriteCounter > 0);
  if (--FBatchWriteCounter > 0) return;
  // The list is moved out first, so writes made from here cannot add to the list that is being
  // walked.
  std::vector<TGCachedPage*> pages = std::move(FBatchWriteList);
  FBatchWriteList.clear();
  if (pages.empty()) return;
  std::sort(pages.begin(), pages.end(), [](const TGCachedPage* a, const TGCachedPage* b) {
    return a->FBatchWritePageID < b->FBatchWritePageID;
  });
  // May start a journal of its own when every write is journaled, before any journal entry is
  // made.
  JournalBeforeWrite();
  if (InTransaction()) {
    for (const TGCachedPage* page : pages)
      JournalPage(page->FBatchWritePageID);
    SyncJournal();
  }
  // The highest page first, so the file grows once.
  WritePageNow(*pages.back(), pages.back()->FBatchWritePageID);
  for (size_t i = 0; i + 1 < pages.size(); ++i)
    WritePageNow(*pages[i], pages[i]->FBatchWritePageID);
}

// Recomputes the checksum from the current fields before storing the whole header block. Does
// nothing on a read-only cache.
void TGFilePageCache::WriteHeader()
{
  if (ReadOnly()) return;
  if (FHeader.EncryptionType != 0) {
    G_ASSERT_MSG(FCrypt != nullptr, "Encryption Key Needed");
    FHeader.EncryptionChecksum = FCrypt->Checksum(FHeader);
  }
  JournalBeforeWrite();
  // The journal got the header as at the start when the transaction began.
  if (InTransaction()) SyncJournal();
  const std::vector<uint8_t> block = HeaderBlock(FHeader);
  G_ASSERT_MSG(FDataFileHandle->WriteAt(0, block.data(), kSDBHeaderBlockSize),
               "TGFilePageCache.WriteHeader: Failed");
  FModified = false;
  // Capacities follow the page size that was just stored.
  FCapacities = PageCapacities(FHeader.PageSize);
}

// ---------------------------------------------------------------------------------------------
// Allocation

void TGFilePageCache::SetBit(TGCachedPage& map, uint32_t index)
{
  // Sets or clears a map bit and marks the map page modified, so it is written with the other
  // pages.
  G_ASSERT_MSG(index < FHeader.PageMapBits, "SetBit: Invalid Index");
  map.PageData[index / 8] = static_cast<uint8_t>(map.PageData[index / 8] | (1u << (index % 8)));
  map.FModified = true;
}

void TGFilePageCache::ClearBit(TGCachedPage& map, uint32_t index)
{
  G_ASSERT_MSG(index < FHeader.PageMapBits, "ClearBit: Invalid Index");
  map.PageData[index / 8] = static_cast<uint8_t>(map.PageData[index / 8] & ~(1u << (index % 8)));
  map.FModified = true;
}

// Takes the first clear bit of the first map page that has space. When every map is full, a new
// map page is started at the next multiple of PageMapBits. For example, with 32768 bits and two
// full maps, map page 65536 is created and page 65537 is returned.
uint32_t TGFilePageCache::AllocatePage()
{
  G_ASSERT_MSG(FActive, "PageCache is not Active");
  const uint32_t bits = FHeader.PageMapBits;
  size_t m = 0;
  while (m < FMapPageSpace.size() && FMapPageSpace[m] == 0)
    ++m;
  // The new map page is not read, since it lies past the mapped pages; it starts with only its own
  // bit set.
  if (m == FMapPageSpace.size()) {
    const uint64_t mapNumber = uint64_t{m} * bits;
    G_ASSERT_MSG(mapNumber < kSDBPageNumberMask, "FilePageCache has Run out of space");
    PageLock map(*this, AcquirePageNumber(static_cast<uint32_t>(mapNumber), false));
    SetBit(*map, 0);
    FMapPageSpace.push_back(bits - 1);
    // AllocatedPageCount must cover the new map page itself.
    FHeader.AllocatedPageCount =
        std::max<uint32_t>(FHeader.AllocatedPageCount + 1, static_cast<uint32_t>(mapNumber) + 1);
    FModified = true;
  }
  const auto mapNumber = static_cast<uint32_t>(m * bits);
  PageLock map(*this, AcquirePageNumber(mapNumber, true));
  // The cached free-space count says this map has space, so a clear bit below bits is expected.
  const uint32_t index = FirstClearBit(*map);
  G_ASSERT_MSG(index < bits, "FilePageCache has Run out of space");
  const uint64_t n = uint64_t{mapNumber} + index;
  G_ASSERT_MSG(n <= kSDBPageNumberMask, "FilePageCache has Run out of space");
  SetBit(*map, index);
  // One bit changed: the count follows it (a recount walks the whole map for every page).
  --FMapPageSpace[m];
  // A number below the allocated count reuses a freed page; a higher one extends the file.
  if (n < FHeader.AllocatedPageCount) {
    if (FHeader.FreePageCount > 0) --FHeader.FreePageCount;
  } else {
    FHeader.AllocatedPageCount = static_cast<uint32_t>(n) + 1;
  }
  FModified = true;
  return static_cast<uint32_t>(n);
}

// Clears the page's map bit and counts it free. The free count never rises above the allocated
// count.
void TGFilePageCache::FreePage(uint32_t pageNumber)
{
  const uint32_t bits = FHeader.PageMapBits;
  const size_t m = pageNumber / bits;
  // A page no map covers, or one already free, would corrupt the maps or the free count.
  G_ASSERT_MSG(m < FMapPageSpace.size(), "FreePage: Page lies beyond the page maps");
  PageLock map(*this, AcquirePageNumber(static_cast<uint32_t>(m * bits), true));
  const uint32_t index = pageNumber % bits;
  G_ASSERT_MSG(TestBit(*map, index), "FreePage: Page is not allocated");
  ClearBit(*map, index);
  ++FMapPageSpace[m];
  if (FHeader.FreePageCount < FHeader.AllocatedPageCount) ++FHeader.FreePageCount;
  DropCopies(pageNumber);
  FModified = true;
}

// ---------------------------------------------------------------------------------------------
// Transactions

void TGFilePageCache::ReadStored(uint32_t pageNumber, uint8_t* out)
{
  // Reads the page as stored, still encrypted, so that the journal holds exactly the bytes that
  // recovery writes back.
  const int64_t got =
      FDataFileHandle->ReadAt(PageOffset(pageNumber), out, static_cast<int64_t>(FHeader.PageSize));
  if (got < 0)
    Fail("FilePageCache: Cannot read page " + std::to_string(pageNumber) + " of " +
         FDataFileAndPath + ": " + FDataFileHandle->LastError());
  // Bytes past the end of the file are stored as zeros.
  std::fill(out + got, out + FHeader.PageSize, uint8_t{0});
}

// Creates or truncates the journal and writes the given header block with a synced count of 0 and
// the marker, then syncs it.
void TGFilePageCache::OpenJournal(std::vector<uint8_t> block)
{
  std::string error;
  // Emptied when it exists: entries of an earlier transaction must never be replayed.
  FJournal = FFileSystem->Open(JournalFile(), TGFileOpenMode::Create, &error);
  G_ASSERT_MSG(FJournal != nullptr, "TGFilePageCache.WriteTransactionPage: Failed");
  {
    // The count and the marker sit after the header inside the block; the data file's own header
    // block is written without them.
    TGBufferStream s(static_cast<void*>(block.data() + kJournalCountOffset), 8);
    TGStreamWriter w(s);
    w.WriteCardinal(0);
    w.WriteCardinal(kJournalMarker);
  }
  if (!FJournal->WriteAt(0, block.data(), kSDBHeaderBlockSize) || !FJournal->Sync())
    Fail("FilePageCache: Cannot write " + JournalFile() + ": " + FJournal->LastError());
  FJournalSize = kSDBHeaderBlockSize;
  FJournalEntries = 0;
  FJournalSyncedEntries = 0;
}

// When every write is journaled and no transaction is open, starts one implicitly: the header as
// stored becomes the journal's header block, and the counter is set to 1.
void TGFilePageCache::JournalBeforeWrite()
{
  if (!FJournalAllWrites || FTransactionCounter > 0 || ReadOnly()) return;
  // The header as stored: the one in memory may hold changes not yet written.
  std::vector<uint8_t> block(kSDBHeaderBlockSize, 0);
  if (FDataFileHandle->ReadAt(0, block.data(), kSDBHeaderSize) != kSDBHeaderSize)
    Fail("FilePageCache: Cannot read " + FDataFileAndPath + ": " + FDataFileHandle->LastError());
  if (!FDataFileHandle->Sync())
    Fail("FilePageCache: Cannot sync " + FDataFileAndPath + ": " + FDataFileHandle->LastError());
  FTransactionPages.clear();
  FTransactionFileSize = FDataFileSize;
  FTransactionCounter = 1;
  try {
    OpenJournal(std::move(block));
  } catch (...) {
    FTransactionCounter = 0;
    FJournal.reset();
    FFileSystem->Delete(JournalFile());
    throw;
  }
}

// Makes the appended entries durable, then records their count in the header block: recovery
// replays no more entries than that, so an entry lost or torn by a crash is never applied.
void TGFilePageCache::SyncJournal()
{
  // Nothing to do without a journal or when every entry is already counted.
  if (!FJournal || FJournalEntries == FJournalSyncedEntries) return;
  uint8_t count[4];
  TGBufferStream s(static_cast<void*>(count), 4);
  TGStreamWriter(s).WriteCardinal(FJournalEntries);
  // The first sync makes the entries durable before the count covers them; the second makes the
  // count durable before the data file changes.
  if (!FJournal->Sync() || !FJournal->WriteAt(kJournalCountOffset, count, 4) || !FJournal->Sync())
    Fail("FilePageCache: Cannot write " + JournalFile() + ": " + FJournal->LastError());
  FJournalSyncedEntries = FJournalEntries;
}

// Deleting the journal is the commit point. If deletion fails, the journal is truncated, since
// recovery deletes a short journal without replaying it.
void TGFilePageCache::CloseJournal(bool remove)
{
  FJournal.reset();
  FJournalSize = 0;
  FJournalEntries = 0;
  FJournalSyncedEntries = 0;
  if (!remove || !FFileSystem->Exists(JournalFile())) return;
  if (FFileSystem->Delete(JournalFile())) return;
  // A journal left behind would undo committed work at the next open; an emptied one is
  // discarded there.
  std::unique_ptr<TGSDBFile> emptied =
      FFileSystem->Open(JournalFile(), TGFileOpenMode::Create, nullptr);
  if (!emptied || !emptied->Sync()) Fail("FilePageCache: Cannot delete " + JournalFile());
}

// Adds one entry per page per transaction: the 4-byte page number followed by the stored page
// image.
void TGFilePageCache::JournalPage(uint32_t pageNumber)
{
  // Only the image from before the first write in the transaction is needed, so later writes of
  // the same page are not journaled.
  if (FTransactionPages.contains(pageNumber)) return;
  // Pages that lay past the end of the file when the transaction began have no earlier image to
  // restore.
  if (PageOffset(pageNumber) >= FTransactionFileSize) return;
  G_ASSERT_MSG(FJournal != nullptr, "TGFilePageCache.WriteTransactionPage: Failed");
  std::vector<uint8_t> entry(4 + size_t{FHeader.PageSize});
  {
    TGBufferStream s(static_cast<void*>(entry.data()), 4);
    TGStreamWriter(s).WriteCardinal(pageNumber);
  }
  ReadStored(pageNumber, entry.data() + 4);
  if (!FJournal->WriteAt(FJournalSize, entry.data(), static_cast<int64_t>(entry.size())))
    Fail("FilePageCache: Cannot write " + JournalFile() + ": " + FJournal->LastError());
  FJournalSize += static_cast<int64_t>(entry.size());
  ++FJournalEntries;
  FTransactionPages.insert(pageNumber);
}

// Nested calls only raise the counter. The outermost call flushes, syncs the data file, opens the
// journal with the current header and rewrites the header.
void TGFilePageCache::BeginTransaction()
{
  G_ASSERT_MSG(FActive, "PageCache is not Active");
  if (FTransactionCounter > 0) {
    ++FTransactionCounter;
    return;
  }
  // The flush may itself start an implicit journal when every write is journaled; that journal is
  // committed before this transaction starts.
  Flush();
  // What that flush wrote under a journal of its own is made durable first: this transaction
  // starts from it.
  if (FTransactionCounter > 0) CommitTransaction();
  FTransactionPages.clear();
  if (!ReadOnly()) {
    if (!FDataFileHandle->Sync())
      Fail("FilePageCache: Cannot sync " + FDataFileAndPath + ": " + FDataFileHandle->LastError());
    FTransactionFileSize = FDataFileSize;
  }
  FTransactionCounter = 1;
  if (!ReadOnly()) {
    try {
      TGPageCacheHeader h = FHeader;
      if (h.EncryptionType != 0 && FCrypt) h.EncryptionChecksum = FCrypt->Checksum(h);
      // The journal's block holds the header as it is before any change this transaction makes.
      OpenJournal(HeaderBlock(h));
      WriteHeader();
    } catch (...) {
      FTransactionCounter = 0;
      FJournal.reset();
      FFileSystem->Delete(JournalFile());
      throw;
    }
  }
  DebugCheck();
}

// Inner commits only lower the counter. The outermost one flushes the transaction's writes while
// they are still journaled, syncs the data, and then removes the journal.
void TGFilePageCache::CommitTransaction()
{
  if (FTransactionCounter == 0) return;
  if (FTransactionCounter > 1) {
    --FTransactionCounter;
    return;
  }
  if (!ReadOnly()) {
    Flush();
    if (!FDataFileHandle->Sync())
      Fail("FilePageCache: Cannot sync " + FDataFileAndPath + ": " + FDataFileHandle->LastError());
    CloseJournal(true); // the commit point
  }
  FTransactionCounter = 0;
  FTransactionPages.clear();
  DebugCheck();
}

// Discards every in-memory change, replays the journal when the file is writable, and reloads the
// header and maps. Any nesting depth is undone together.
void TGFilePageCache::RollbackTransaction()
{
  G_ASSERT_MSG(FActive, "PageCache is not Active");
  FTransactionCounter = 0;
  FTransactionPages.clear();
  FJournal.reset();
  FJournalSize = 0;
  FJournalEntries = 0;
  FJournalSyncedEntries = 0;
  DropCache();
  DropBuffers();
  FBatchWriteCounter = 0;
  FBatchWriteList.clear();
  if (!FCacheReadOnly) Recover();
  LoadHeaderAndMaps();
  DebugCheck();
  Notify(pcnRolledBack);
}

// Restores the header block and each counted page image from the journal, resets map pages above
// the restored allocation, syncs, and deletes the journal. The journal's header and key are
// checked before anything is written.
void TGFilePageCache::Recover()
{
  const std::string path = JournalFile();
  if (!FFileSystem->Exists(path)) return;
  DropCache();
  DropBuffers();
  FBatchWriteCounter = 0;
  FBatchWriteList.clear();

  std::string error;
  std::unique_ptr<TGSDBFile> journal = FFileSystem->Open(path, TGFileOpenMode::ReadOnly, &error);
  if (!journal) Fail("FilePageCache: Cannot read " + path + ": " + error);
  const int64_t size = journal->Size();
  std::vector<uint8_t> block(kSDBHeaderBlockSize);
  // A journal shorter than its header block is deleted without replay.
  if (size >= kSDBHeaderBlockSize) {
    if (journal->ReadAt(0, block.data(), kSDBHeaderBlockSize) != kSDBHeaderBlockSize)
      Fail("FilePageCache: Cannot read " + path + ": " + journal->LastError());
    TGPageCacheHeader h = DecodePageCacheHeader(block.data());
    try {
      ValidatePageCacheHeader(h, "FilePageCache: Damaged journal " + path);
    } catch (const EGException& e) {
      Fail("FilePageCache: Damaged journal " + path + ": " + e.what());
    }
    if (const std::string error = PageCountError(h); !error.empty())
      Fail("FilePageCache: Damaged journal " + path + ": " + error);
    // Map pages are rewritten below: with a wrong key nothing is touched.
    CheckKey(h);
    // With the marker, only the entries counted as synced; a journal without it (an older
    // form) has every complete entry replayed.
    TGBufferStream cs(static_cast<const void*>(block.data() + kJournalCountOffset), 8);
    TGStreamReader cr(cs);
    const uint32_t synced = cr.ReadCardinal();
    const bool counted = cr.ReadCardinal() == kJournalMarker;
    // The data file's header block: the header, then zeros.
    std::fill(block.begin() + kSDBHeaderSize, block.end(), uint8_t{0});
    if (!FDataFileHandle->WriteAt(0, block.data(), kSDBHeaderBlockSize))
      Fail("FilePageCache: Cannot write " + FDataFileAndPath + ": " + FDataFileHandle->LastError());
    const int64_t dataSize = FDataFileHandle->Size();
    const int64_t entrySize = 4 + int64_t{h.PageSize};
    std::vector<uint8_t> entry(static_cast<size_t>(entrySize));
    int64_t at = kSDBHeaderBlockSize;
    // Stops at the first incomplete entry and, when the marker is present, after the synced count.
    for (uint32_t i = 0; at + entrySize <= size && (!counted || i < synced); ++i, at += entrySize) {
      if (journal->ReadAt(at, entry.data(), entrySize) != entrySize)
        Fail("FilePageCache: Cannot read " + path + ": " + journal->LastError());
      TGBufferStream s(static_cast<const void*>(entry.data()), 4);
      // The page number is masked to the 24-bit range before the offset is computed.
      const uint32_t n = SDBPageNumber(TGStreamReader(s).ReadCardinal());
      const int64_t offset = kSDBHeaderBlockSize + int64_t{n} * h.PageSize;
      // Journaled pages lay inside the file, which never shrinks; anything else is damage.
      if (offset + entrySize - 4 > dataSize) continue;
      if (!FDataFileHandle->WriteAt(offset, entry.data() + 4, entrySize - 4))
        Fail("FilePageCache: Cannot write " + FDataFileAndPath + ": " +
             FDataFileHandle->LastError());
    }
    // No page at or above the restored AllocatedPageCount was allocated when the transaction
    // began, so a map page there (one the transaction started, never journaled) holds only its
    // own bit again.
    const std::vector<uint8_t> emptyMap =
        EmptyMapPage(h.PageSize, h.EncryptionType != 0 ? FCrypt.get() : nullptr);
    // Starts at the first map page at or above the restored allocated count; for example, 40000
    // pages with 32768 bits start at map page 65536.
    for (uint64_t m = (uint64_t{h.AllocatedPageCount} + h.PageMapBits - 1) / h.PageMapBits;
         m * h.PageMapBits <= kSDBPageNumberMask; ++m) {
      const int64_t offset =
          kSDBHeaderBlockSize + static_cast<int64_t>(m * h.PageMapBits) * h.PageSize;
      if (offset >= dataSize) break;
      if (!FDataFileHandle->WriteAt(offset, emptyMap.data(), int64_t{h.PageSize}))
        Fail("FilePageCache: Cannot write " + FDataFileAndPath + ": " +
             FDataFileHandle->LastError());
    }
    if (!FDataFileHandle->Sync())
      Fail("FilePageCache: Cannot sync " + FDataFileAndPath + ": " + FDataFileHandle->LastError());
  }
  // Shorter than its header block: written before any data write, so nothing to undo.
  journal.reset();
  // Deleting the journal comes after the data sync, so a crash before this point replays the
  // journal again.
  if (!FFileSystem->Delete(path)) Fail("FilePageCache: Cannot delete " + path);
  FDataFileSize = FDataFileHandle->Size();
}

// A journal of at least one header block is hot, as is one that cannot be opened or sized.
bool TGFilePageCache::JournalIsHot()
{
  const std::string path = JournalFile();
  if (!FFileSystem->Exists(path)) return false;
  std::unique_ptr<TGSDBFile> journal = FFileSystem->Open(path, TGFileOpenMode::ReadOnly, nullptr);
  // One that cannot be read might hold anything.
  return !journal || journal->Size() < 0 || journal->Size() >= kSDBHeaderBlockSize;
}

// ---------------------------------------------------------------------------------------------
// Closing and clearing

void TGFilePageCache::DoClose()
{
  // Observers are told before anything is written, while the pages are still readable.
  Notify(pcnBeforeClosing);
  Notify(pcnClosing);
  try {
    // Every nesting level is committed; setting the counter to 1 makes each call a full commit.
    while (FTransactionCounter > 0) {
      FTransactionCounter = 1;
      CommitTransaction();
    }
    // Writes remaining modified pages and the header, then empties the cache; this asserts that no
    // page is still locked.
    ClearCache(true);
    // Pages written just now began a transaction of their own when every write is journaled.
    if (FTransactionCounter > 0) CommitTransaction();
    Trace("Close PageCache");
    if (!ReadOnly() && !FDataFileHandle->Sync())
      Fail("FilePageCache: Cannot sync " + FDataFileAndPath + ": " + FDataFileHandle->LastError());
  } catch (...) {
    // Inactive whatever happened; an open journal stays on disk for the next open to roll back.
    DropCache();
    FJournal.reset();
    FTransactionCounter = 0;
    FTransactionPages.clear();
    FBatchWriteCounter = 0;
    FBatchWriteList.clear();
    FDataFileHandle.reset();
    DropBuffers();
    FActive = false;
    throw;
  }
  FDataFileHandle.reset();
  DropBuffers();
  FActive = false;
}

// Discards the cache without writing, closes, deletes the data file and its journal, and reopens
// if the cache was open; reopening creates a new, empty file.
void TGFilePageCache::Clear()
{
  // The files may be another writer's: its data and its journal must survive.
  if (FReadOnly || (FActive && FCacheReadOnly))
    Fail("FilePageCache: Cannot clear " + FDataFileAndPath + ": the cache is read-only");
  const bool wasOpen = FActive;
  if (FActive) {
    // Unsaved pages and header changes are dropped, so Close has nothing left to write.
    ClearCache(false);
    FModified = false;
    Close();
  }
  // Held while deleting, so that no other writer starts on the file in between.
  std::unique_ptr<TGSDBFile> writer;
  if (!FDataFileAndPath.empty() && FFileSystem->Exists(FDataFileAndPath)) {
    std::string error;
    writer = FFileSystem->Open(FDataFileAndPath, TGFileOpenMode::ReadWrite, &error);
    if (!writer) Fail("FilePageCache: Cannot clear " + FDataFileAndPath + ": " + error);
  }
  // The journal is deleted too; otherwise the next open would replay it onto the new file.
  for (const std::string& path : {FDataFileAndPath, JournalFile()})
    if (!path.empty() && FFileSystem->Exists(path) && !FFileSystem->Delete(path))
      Fail("FilePageCache: Cannot delete " + path);
  writer.reset();
  if (wasOpen) Open();
}

// Adds the data file name as given, not the resolved full path.
void TGFilePageCache::SaveToXML(TGXMLAttributes& attributes) const
{
  TGPageCache::SaveToXML(attributes);
  attributes.emplace_back("Filename", FDataFile);
}

// Covers invariants 3 and 5 to 7: cached map pages hold their own bit and match their free-space
// counts, no batch is open, each page has at most one buffered copy, and a writer's open
// transaction has a journal whose entries match its page set.
void TGFilePageCache::CheckFileInvariants() const
{
  // 3. map pages
  G_ASSERT_MSG(!FMapPageSpace.empty(), "Invariant 3: no map page");
  // Map pages not in the cache are skipped, since their bits are only checked once loaded.
  for (size_t m = 0; m < FMapPageSpace.size(); ++m) {
    const TGCachedPage* map = FindSlot(static_cast<uint32_t>(m * FHeader.PageMapBits));
    if (!map) continue;
    G_ASSERT_MSG(TestBit(*map, 0), "Invariant 3: map page without its own bit");
    G_ASSERT_MSG(MapFreeSpace(*map) == FMapPageSpace[m], "Invariant 3: map free space is stale");
  }
  // 5. write batches
  G_ASSERT_MSG(FBatchWriteCounter == 0 && FBatchWriteList.empty(), "Invariant 5: batch open");
  // 6. buffered copies
  for (size_t i = 0; i < FPageBuffers.size(); ++i) {
    // A spare copy and the read-ahead page must never hold the same page number, and no two spares
    // may either.
    const int64_t n = FPageBuffers[i].PageNumber;
    if (n < 0) continue;
    G_ASSERT_MSG(n != FReadAheadPageID, "Invariant 6: page both spare and read ahead");
    for (size_t j = i + 1; j < FPageBuffers.size(); ++j)
      G_ASSERT_MSG(FPageBuffers[j].PageNumber != n, "Invariant 6: page in two spare buffers");
  }
  // 7. transactions
  if (FTransactionCounter == 0)
    G_ASSERT_MSG(!FJournal, "Invariant 7: journal open outside a transaction");
  else if (!ReadOnly())
    G_ASSERT_MSG(FJournal && FJournalSize >= kSDBHeaderBlockSize &&
                     FJournalSyncedEntries <= FJournalEntries &&
                     FJournalEntries == FTransactionPages.size(),
                 "Invariant 7: transaction without its journal");
}

} // namespace vtr

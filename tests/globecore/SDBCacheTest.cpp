// Spatial database file and page cache: the new file, allocation through the map pages, reads
// beyond the end, eviction, write order, read-ahead, transactions, encryption, refusal of
// damaged headers and journals, read-only fallback, observers and traces.
#include "globe/GLogger.h"
#include "globe/GSDBCache.h"

#include "GlobeTestSupport.h"
#include "SDBTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace vtr {
namespace {

using vtrtest::Bytes;
using vtrtest::ErrorText;
using vtrtest::SDBFaultFileSystem;

// Where the fixture's data file lands. NewCache names it "t.sdb" and the fault file system places
// relative names under "/mem/", so tests read the stored bytes with fs.Contents(kPath) and the
// journal at kPath plus ".TRN".
constexpr const char* kPath = "/mem/t.sdb";

// Keeps every notification code in arrival order, so a test compares the whole sequence at once.
// Each test declares it before the cache it subscribes to, so it is destroyed after that cache.
struct Recorder : TGPageCacheSubscriber
{
  std::vector<int> codes;
  // Stored as int so that expected sequences can be written as plain vectors of the enum values.
  void PageCacheNotification(TGPageCache&, TGPageCacheNotification code) override
  {
    codes.push_back(code);
  }
};

// Registers itself with the log manager for its whole lifetime and keeps each finished line. Its
// name "SDB" is the one that the "-sdb:" and "-SDB:" parameters of the level test address, in
// either case.
struct LineLogger : TGLogger
{
  LineLogger() : TGLogger("SDB") { LogManager().RegisterLogger(this); }
  ~LineLogger() override { LogManager().UnRegisterLogger(this); }
  std::vector<std::string> lines;
  void WriteLine(const std::string& line) override { lines.push_back(line); }
};

// Writes one value to every byte of the page and marks it modified. The TGPage is released when
// the function returns, so the page stays cached but unlocked, and a later Flush, eviction or
// Close can store it.
void Fill(TGPageCache& cache, uint32_t pageID, uint8_t value)
{
  TGPage page(cache, pageID);
  std::fill(page.DataPtr(), page.DataPtr() + page.Size(), value);
  page.SetModified();
}

// Reads through the cache, so it counts as a hit or a miss. Because Fill writes whole pages, byte
// 0 tells which value last reached the page.
uint8_t FirstByte(TGPageCache& cache, uint32_t pageID)
{
  TGPage page(cache, pageID);
  return page.DataPtr()[0];
}

// Checks the whole page rather than byte 0, for tests where stale bytes anywhere in a reused or
// cleared page would matter.
bool AllEqual(TGPageCache& cache, uint32_t pageID, uint8_t value)
{
  TGPage page(cache, pageID);
  return std::all_of(page.DataPtr(), page.DataPtr() + page.Size(),
                     [value](uint8_t b) { return b == value; });
}

// The header sits at byte 0 of a whole file image, inside the first 4096-byte block.
TGPageCacheHeader StoredHeader(const Bytes& file)
{
  return DecodePageCacheHeader(file.data());
}

// The unit and line of the message; "(globe\GSDBCache, line " is what every assertion shows.
bool FromCacheUnit(const std::string& message)
{
  // In C++ source the doubled backslash is one character, so this matches "(globe\GSDBCache, line
  // " anywhere in the message, not only at its start.
  return message.find("(globe\\GSDBCache, line ") != std::string::npos;
}

// Bytes as lower-case hex text and back, so that a failure shows which bytes differ.
std::string ToHex(const uint8_t* bytes, size_t count)
{
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // Two digits per byte, high nibble first: 0x3A gives "3a", so count bytes become 2 * count
  // characters.
  for (size_t i = 0; i < count; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

std::string ToHex(const Bytes& bytes)
{
  return ToHex(bytes.data(), bytes.size());
}

// Hex text written in groups, without its blanks.
std::string Packed(std::string_view spaced)
{
  std::string out;
  // "0400 0020" gives "04000020". Only spaces are dropped, so expected header text can be grouped
  // along the field boundaries.
  for (const char c : spaced)
    if (c != ' ') out += c;
  return out;
}

Bytes FromHex(std::string_view hex)
{
  Bytes out;
  // Two digits per byte. A lone last digit is dropped because the loop needs i + 1 inside the
  // text, and std::stoi throws on a pair that is not hex.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// Each test gets its own SDBFaultFileSystem, so files, journals, crashes and injected failures
// never carry from one test to the next. Every cache made by NewCache works on it.
class SDBCache : public ::testing::Test
{
protected:
  // Configures without opening, so a test can subscribe, set read-only or set a clock before Open.
  // An empty key means no SetEncryptionKey call at all, which is how the tests make unkeyed
  // caches.
  std::unique_ptr<TGFilePageCache> NewCache(int cacheSize = kSDBDefaultCacheSize,
                                            const std::string& key = "")
  {
    auto cache = std::make_unique<TGFilePageCache>(fs);
    cache->SetCacheSize(cacheSize);
    if (!key.empty()) cache->SetEncryptionKey(key);
    cache->SetDataFile("t.sdb");
    return cache;
  }
  std::unique_ptr<TGFilePageCache> OpenCache(int cacheSize = kSDBDefaultCacheSize,
                                             const std::string& key = "")
  {
    auto cache = NewCache(cacheSize, key);
    cache->Open();
    return cache;
  }

  // Shared by every cache in a test. Two caches on kPath see each other's writes, and the second
  // to open finds the file held for writing, which the read-only fallback tests rely on.
  SDBFaultFileSystem fs;
};

TEST_F(SDBCache, NewFileIsTheHeaderBlockAndMapPageZero)
{
  Recorder recorder;
  auto cache = NewCache();
  cache->Subscribe(&recorder);
  cache->Open();
  // Opening a missing file makes a new database, reported as pcnNewFile before pcnOpened.
  EXPECT_EQ(recorder.codes, (std::vector<int>{pcnNewFile, pcnOpened}));

  const Bytes file = fs.Contents(kPath);
  // The 4096-byte header block plus one 8192-byte page: map page 0 and nothing else.
  ASSERT_EQ(file.size(), 4096u + 8192u);
  // Version 4, page size 8192, one page allocated, 65536 pages per map page, the rest zero.
  EXPECT_EQ(ToHex(file.data(), kSDBHeaderSize),
            Packed("0400 00200000 01000000 00000000 00000100 00000000 00000000 00000000 "
                   "00000000 00 00000000"));
  const TGPageCacheHeader h = StoredHeader(file);
  EXPECT_EQ(h.Version, 4);
  EXPECT_EQ(h.PageSize, 8192u);
  EXPECT_EQ(h.PageMapBits, 65536u);
  EXPECT_EQ(h.AllocatedPageCount, 1u);
  EXPECT_EQ(h.FreePageCount, 0u);
  EXPECT_EQ(h.EncryptionType, 0);
  EXPECT_EQ(h.EncryptionChecksum, 0u);
  // The header block beyond the encoded header is padded with zeros.
  EXPECT_TRUE(std::all_of(file.begin() + kSDBHeaderSize, file.begin() + 4096,
                          [](uint8_t b) { return b == 0; }));
  // Page 0 is the first map page and marks itself used through bit 0 of its first byte.
  EXPECT_EQ(file[4096], 1) << "map page 0 holds only its own bit";
  EXPECT_TRUE(std::all_of(file.begin() + 4097, file.end(), [](uint8_t b) { return b == 0; }));

  // Derived from the 8192-byte page size. The minimum fills are the capacities halved and
  // quartered, rounded down: 682 / 2 = 341 and 409 / 4 = 102.
  const TGPageCapacities& c = cache->Capacities();
  EXPECT_EQ(c.RTreeNodeCapacity, 409);
  EXPECT_EQ(c.RTreeMinFill, 102);
  EXPECT_EQ(c.BTreePageCapacity, 682);
  EXPECT_EQ(c.BTreeMinFill, 341);
  EXPECT_EQ(c.DataPageFactor, 32);

  recorder.codes.clear();
  // Closing notifies twice, pcnBeforeClosing then pcnClosing.
  cache->Close();
  EXPECT_EQ(recorder.codes, (std::vector<int>{pcnBeforeClosing, pcnClosing}));
  recorder.codes.clear();
  // Reopens the same cache object. There is no pcnNewFile because the file now exists.
  cache->Open();
  EXPECT_EQ(recorder.codes, (std::vector<int>{pcnOpened})) << "an existing file is not new";
  EXPECT_EQ(fs.Contents(kPath), file) << "opening and closing an untouched file changes nothing";
}

TEST_F(SDBCache, NewFileOnDiskHasTheSameBytes)
{
  // TempFolder gives a real directory. A TGFilePageCache built without a file system argument
  // works on files there, unlike the fixture's caches.
  vtrtest::TempFolder folder;
  TGFilePageCache cache;
  cache.SetDataFile(folder.Path("disk.sdb"));
  cache.Open();
  cache.Close();
  EXPECT_EQ(std::filesystem::file_size(folder.Path("disk.sdb")), 4096u + 8192u);
  std::ifstream in(folder.Path("disk.sdb"), std::ios::binary);
  // Reads the whole file into bytes. The extra parentheses around the first iterator keep the line
  // a variable definition rather than a function declaration.
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The same steps on the in-memory file system must give the same file, byte for byte.
  auto memCache = OpenCache();
  memCache->Close();
  EXPECT_EQ(bytes, fs.Contents(kPath));
}

TEST_F(SDBCache, FreedPageOneIsReused)
{
  auto cache = OpenCache();
  // The first NewPage gives 1, since page 0 is the map page.
  EXPECT_EQ(cache->NewPage(), 1u);
  cache->DeletePage(1);
  EXPECT_EQ(cache->Header().FreePageCount, 1u);
  EXPECT_EQ(cache->NewPage(), 1u);
  // Reusing a freed page leaves AllocatedPageCount at 2 (map page 0 and page 1), and only
  // FreePageCount drops back. The count grows only when the file gains a page, as the next call
  // does to reach 3.
  EXPECT_EQ(cache->Header().AllocatedPageCount, 2u);
  EXPECT_EQ(cache->Header().FreePageCount, 0u);
  EXPECT_EQ(cache->NewPage(), 2u);
  cache->Close();
  const TGPageCacheHeader h = StoredHeader(fs.Contents(kPath));
  EXPECT_EQ(h.AllocatedPageCount, 3u);
  // 0x07 is bits 0, 1 and 2: the map page and pages 1 and 2 in use.
  EXPECT_EQ(fs.Contents(kPath)[4096], 0x07) << "bits 0, 1 and 2 of map page 0";
}

TEST_F(SDBCache, NewPagesAreZeroEvenWhereFreedPagesHadData)
{
  auto cache = OpenCache();
  const uint32_t page = cache->NewPage();
  Fill(*cache, page, 0xAB);
  // Flush puts 0xAB into the file before the page is freed, so a reuse that read the page back
  // from the file would show it.
  cache->Flush();
  cache->DeletePage(page);
  EXPECT_EQ(cache->NewPage(), page);
  // The reused page comes back all zeros, not with the freed page's stored 0xAB.
  EXPECT_TRUE(AllEqual(*cache, page, 0));
}

// Pages taken and given back at random over two map pages, in transactions kept and undone:
// every new page is the lowest free one, and each map page's free count stays its clear bits.
TEST_F(SDBCache, AllocationFollowsTheMapsThroughFreesAndRollbacks)
{
  // 512-byte pages give 4096 bits per map page (512 * 8), so map pages sit at 0, 4096 and 8192,
  // and the second map is reached within a few thousand steps.
  vtrtest::WriteSmallPageFile(fs, "t.sdb", 512);
  auto cache = OpenCache(64);
  constexpr uint32_t kBits = 4096;
  ASSERT_EQ(cache->PageMapBits(), kBits);
  // Indexed by page ID. Three map ranges leave room beyond the two that deletes reach.
  std::vector<bool> used(3 * kBits, false); // the model: pages in use, map pages included
  used[0] = true;
  // The lowest page from 1 up that the model holds free, skipping multiples of kBits, where the
  // map pages sit. With pages 1 to 4095 used, it passes 4096 and gives 4097.
  const auto expectedNew = [&] {
    uint32_t n = 1;
    while (used[n] || n % kBits == 0)
      ++n;
    return n;
  };
  std::mt19937 random(7);
  std::vector<bool> saved;
  for (int step = 0; step < 12000; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    // Rolls 0 to 59 take a page and 60 to 96 free one. Rolls 97 to 99 steer transactions: begin
    // when none is open, otherwise 97 or 98 commits and 99 rolls back.
    const uint32_t roll = random() % 100;
    if (roll < 60) {
      const uint32_t want = expectedNew();
      ASSERT_EQ(cache->NewPage(), want);
      used[want] = true;
      // Taking the first page of a map's range also puts that map page in use: taking 4097 marks
      // 4096.
      used[want / kBits * kBits] = true;
    } else if (roll < 97) {
      // A random page in the first two map ranges, 1 to 8192. Pages the model holds free and map
      // pages are skipped, since deleting either is refused with an assertion.
      const uint32_t page = 1 + random() % (2 * kBits);
      if (!used[page] || page % kBits == 0) continue;
      cache->DeletePage(page);
      used[page] = false;
    } else if (!cache->InTransaction()) {
      cache->BeginTransaction();
      // Begin is reached only with no transaction open, so transactions never nest here and one
      // saved copy of the model is enough for a rollback.
      saved = used;
    } else if (roll < 99) {
      cache->CommitTransaction();
    } else {
      cache->RollbackTransaction();
      used = saved;
    }
    // Checked after every step, so a broken count or map bit is caught at the step that caused it,
    // named by SCOPED_TRACE.
    cache->CheckInvariants();
  }
  // More than 4096 pages allocated means pages past the first map's range were taken at some step.
  EXPECT_GT(cache->Header().AllocatedPageCount, kBits) << "the second map page was reached";
}

TEST_F(SDBCache, FullMapPageStartsTheNextMapPage)
{
  // Small pages allocate every page of the first map for real; 8192-byte pages (on disk, where
  // the file stays sparse) start from a map whose 65536 bits are all set.
  {
    vtrtest::WriteSmallPageFile(fs, "t.sdb", 512);
    auto cache = OpenCache(64);
    ASSERT_EQ(cache->PageMapBits(), 4096u);
    // Pages 1 to 4095 are every free bit of map page 0. Page 4096 becomes map page 1 itself, so
    // the next page is 4097 and the file counts 4098 pages, 0 to 4097.
    for (uint32_t want = 1; want < 4096; ++want)
      ASSERT_EQ(cache->NewPage(), want);
    EXPECT_EQ(cache->NewPage(), 4097u);
    EXPECT_EQ(cache->Header().AllocatedPageCount, 4098u);
    cache->Close();
    cache->Open();
    // After reopening, the cache knows that 4096 is a map page and 4097 is taken, so 4098 comes
    // next.
    EXPECT_EQ(cache->NewPage(), 4098u) << "the second map page is found again on opening";
  }
  {
    vtrtest::TempFolder folder;
    const std::string path = folder.Path("big.sdb");
    {
      TGFilePageCache cache;
      cache.SetDataFile(path);
      cache.Open();
      cache.Close();
    }
    {
      // Rewrites a closed file by hand. The header claims 65536 pages, and map page 0 gets all
      // 65536 bits set (8192 bytes of 0xFF), though the pages in between are never written.
      std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
      Bytes head(kSDBHeaderSize);
      f.read(reinterpret_cast<char*>(head.data()), kSDBHeaderSize);
      TGPageCacheHeader h = DecodePageCacheHeader(head.data());
      h.AllocatedPageCount = 65536;
      const TGPageCacheHeaderBytes encoded = EncodePageCacheHeader(h);
      f.seekp(0);
      f.write(reinterpret_cast<const char*>(encoded.data()), kSDBHeaderSize);
      const std::string full(8192, '\xFF');
      f.seekp(4096);
      f.write(full.data(), 8192);
    }
    TGFilePageCache cache;
    cache.SetDataFile(path);
    cache.Open();
    // Page 65536 becomes the second map page, so the first page handed out is 65537 and the count
    // grows to 65538.
    EXPECT_EQ(cache.NewPage(), 65537u);
    EXPECT_EQ(cache.Header().AllocatedPageCount, 65538u);
    cache.Close();
    // 65538 pages follow the 4096-byte block, although only the map pages and the header were
    // written.
    EXPECT_EQ(std::filesystem::file_size(path), 4096u + 65538u * 8192u);
    std::ifstream in(path, std::ios::binary);
    // The first byte of map page 65536: 0x03 is bits 0 and 1.
    in.seekg(4096 + 65536LL * 8192);
    EXPECT_EQ(in.get(), 0x03) << "map page 65536 holds itself and page 65537";
  }
}

TEST_F(SDBCache, PagesBeyondTheEndReadAsZeros)
{
  auto cache = OpenCache();
  // Only the change in read calls matters, so the count is taken after opening.
  const int reads = fs.ReadCalls();
  TGPage page(*cache, 5000);
  // A page past the end still has the full page size and all zero bytes, and no read reaches the
  // file system for it.
  EXPECT_EQ(page.Size(), 8192);
  EXPECT_TRUE(std::all_of(page.DataPtr(), page.DataPtr() + 8192, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(fs.ReadCalls(), reads) << "nothing to read past the end";
}

TEST_F(SDBCache, EvictionTakesAFifthOfTheCandidatesByScoreAndKeepsMapPages)
{
  // Captured by reference in the tick source, so changing now moves the cache's clock for each
  // Fill.
  uint32_t now = 1000;
  // 11 slots hold map page 0 and ten pages, so the eleventh page's miss must evict.
  auto cache = NewCache(11);
  cache->SetTickSource([&now] { return now; });
  cache->Open();
  for (uint32_t p = 1; p <= 10; ++p) {
    // Page p is loaded at tick 1000 + 10p: page 1 at 1010, page 10 at 1100.
    now = 1000 + 10 * p;
    Fill(*cache, p, static_cast<uint8_t>(p));
  }
  // Map page 0 and pages 1..10 fill the 11 slots. Loaded once each, page p scores
  // (now - t) / 4 + t / 2, so the three latest (8, 9, 10) go: 10 candidates / 5 + 1.
  now = 2000;
  // With the score above, page 1 (t = 1010) gets 990 / 4 + 1010 / 2, about 752, and page 10 (t =
  // 1100) gets 900 / 4 + 550 = 775. Later loads score higher, so pages 8, 9 and 10 are taken. The
  // write count is read first so only the eviction's writes are collected.
  const int writes = static_cast<int>(fs.WriteLog().size());
  TGPage extra(*cache, 11);
  std::vector<int64_t> written;
  for (size_t i = static_cast<size_t>(writes); i < fs.WriteLog().size(); ++i)
    written.push_back(fs.WriteLog()[i].second);
  // Offsets are 4096 plus page times 8192. The order 10, 8, 9 is the highest page first, then the
  // rest ascending, as in Flush.
  EXPECT_EQ(written, (std::vector<int64_t>{4096 + 10 * 8192, 4096 + 8 * 8192, 4096 + 9 * 8192}))
      << "dirty victims written in one batch, highest first";
  // Each of pages 1 to 7 must be a hit, so none of them was among the victims.
  for (uint32_t p = 1; p <= 7; ++p) {
    const uint64_t hits = cache->CacheHits();
    EXPECT_EQ(FirstByte(*cache, p), p);
    EXPECT_EQ(cache->CacheHits(), hits + 1) << "page " << p << " stayed";
  }
  const uint64_t misses = cache->CacheMisses();
  // Page 9 was written before it was evicted, so the miss reads its 9s back from the file.
  EXPECT_EQ(FirstByte(*cache, 9), 9) << "an evicted page reads back from the file";
  EXPECT_EQ(cache->CacheMisses(), misses + 1);
}

TEST_F(SDBCache, MapPagesAreNeverEvicted)
{
  // The single slot holds map page 0, which may not be evicted, so the first miss has nowhere to
  // go.
  auto cache = OpenCache(1);
  EXPECT_EQ(ErrorText([&] { TGPage page(*cache, 1); }), "MakeCacheSpace: Out of Cache Table Space");
  // Resizing an open cache is allowed. With two slots page 1 takes the second, and allocating page
  // 2 must evict page 1, not the map page.
  cache->SetCacheSize(2);
  EXPECT_EQ(cache->NewPage(), 1u);
  EXPECT_EQ(cache->NewPage(), 2u) << "page 1 makes room, map page 0 stays";
}

TEST_F(SDBCache, AllSlotsLockedFailsTheNextMiss)
{
  auto cache = OpenCache();
  std::vector<std::unique_ptr<TGPage>> held;
  // Map page 0 holds one of the 1024 slots; it cannot be evicted either.
  for (uint32_t p = 1; p < 1024; ++p)
    held.push_back(std::make_unique<TGPage>(*cache, p));
  // With map page 0 and pages 1 to 1023 all locked by live TGPage objects, no slot can be freed
  // for page 1024.
  EXPECT_EQ(ErrorText([&] { TGPage page(*cache, 1024); }),
            "MakeCacheSpace: Out of Cache Table Space");
  // Destroying one TGPage unlocks its page, which gives the next miss a victim.
  held.pop_back();
  EXPECT_NO_THROW(TGPage(*cache, 1024));
}

TEST_F(SDBCache, FlushWritesTheHighestPageFirstThenAscending)
{
  auto cache = OpenCache();
  // Pages 1 to 5 are new and filled with 0x10 to 0x14. They are all dirty, and so is map page 0,
  // whose bits changed.
  for (int i = 0; i < 5; ++i)
    Fill(*cache, cache->NewPage(), static_cast<uint8_t>(0x10 + i));
  // Clearing the log keeps only Flush's writes.
  fs.ClearLog();
  cache->Flush();
  std::vector<int64_t> offsets;
  for (const auto& [path, offset] : fs.WriteLog())
    offsets.push_back(offset);
  // The file offset of page p: past the 4096-byte header block, at 8192 bytes a page.
  auto at = [](int page) { return 4096 + int64_t{page} * 8192; };
  // Page 5 comes first and brings the file to its full length. Then come map page 0 and pages 1 to
  // 4 ascending, and last the header at offset 0.
  EXPECT_EQ(offsets, (std::vector<int64_t>{at(5), at(0), at(1), at(2), at(3), at(4), 0}))
      << "the file grows once, then the map page and the rest, then the header";
}

TEST_F(SDBCache, ReadAheadAndSpareBuffersServeLaterReads)
{
  {
    // Eight pages holding 1 to 8 are written and the cache closed, so the next cache starts cold.
    auto cache = OpenCache();
    for (int i = 1; i <= 8; ++i)
      Fill(*cache, cache->NewPage(), static_cast<uint8_t>(i));
    cache->Close();
  }
  auto cache = OpenCache(64); // opening reads map page 0 with page 1 behind it
  // Reads are counted from here. Each miss below that reaches the file adds one.
  const int start = fs.ReadCalls();
  EXPECT_EQ(FirstByte(*cache, 1), 1) << "from the read-ahead of opening";
  EXPECT_EQ(fs.ReadCalls(), start);
  // Page 2 is a miss, read together with page 3.
  EXPECT_EQ(FirstByte(*cache, 2), 2);
  EXPECT_EQ(FirstByte(*cache, 3), 3) << "from the read-ahead";
  EXPECT_EQ(fs.ReadCalls(), start + 1);
  EXPECT_EQ(FirstByte(*cache, 5), 5); // read-ahead 6
  EXPECT_EQ(FirstByte(*cache, 7), 7); // read-ahead 6 moves to a spare buffer, read-ahead 8
  // Pages 2, 5 and 7 cost three reads in all. Pages 3, 6 and 8 came along with them.
  EXPECT_EQ(fs.ReadCalls(), start + 3);
  // Pages 6 and 8 cost no read: one comes from the spare buffer and the other from the read-ahead.
  EXPECT_EQ(FirstByte(*cache, 6), 6) << "from a spare buffer";
  EXPECT_EQ(FirstByte(*cache, 8), 8) << "from the read-ahead";
  EXPECT_EQ(fs.ReadCalls(), start + 3);
  // A page rewritten while a copy of it waits in a buffer must not read back stale.
  EXPECT_EQ(FirstByte(*cache, 4), 4); // read-ahead 5
  // A copy of page 5 made by the read-ahead before this write may still sit in a buffer holding
  // 5s. After the write and Flush, the file holds 0x55.
  Fill(*cache, 5, 0x55);
  cache->Flush();
  // Emptying the cache forces page 5 to be found again. The expected 0x55 shows it is not served
  // from the older buffered copy.
  cache->SetCacheSize(64); // empties the cache; the buffers stay
  EXPECT_EQ(FirstByte(*cache, 5), 0x55);
}

TEST_F(SDBCache, HeaderFieldsPersist)
{
  {
    auto cache = OpenCache();
    // Unique IDs start at 1, and each call hands out the next.
    EXPECT_EQ(cache->NextUniqueID(), 1u);
    EXPECT_EQ(cache->NextUniqueID(), 2u);
    // The system page is allocated on first use, here page 1, and it stays both first and last
    // until one is set.
    EXPECT_EQ(cache->SysFirstPageID(), 1u) << "allocated on first use";
    EXPECT_EQ(cache->SysLastPageID(), 1u);
    EXPECT_EQ(cache->SysFirstPageID(), 1u);
    // Set only in memory here. The cache's destruction at the end of the scope stores them, as the
    // reopening shows.
    cache->SetSysRowCount(7);
    cache->SetSysLastPageID(9);
  }
  auto cache = OpenCache();
  // The counter continues at 3 from the stored header.
  EXPECT_EQ(cache->NextUniqueID(), 3u);
  EXPECT_EQ(cache->SysFirstPageID(), 1u);
  EXPECT_EQ(cache->SysLastPageID(), 9u);
  EXPECT_EQ(cache->SysRowCount(), 7);
  TGXMLAttributes attributes;
  // PageCount 2 is map page 0 and system page 1. Filename is the name as given to SetDataFile, not
  // the full "/mem/" path.
  cache->SaveToXML(attributes);
  EXPECT_EQ(
      attributes,
      (TGXMLAttributes{
          {"PageSize", "8192"}, {"PageCount", "2"}, {"FreeCount", "0"}, {"Filename", "t.sdb"}}));
}

TEST_F(SDBCache, ClearStartsANewFile)
{
  auto cache = OpenCache();
  Fill(*cache, cache->NewPage(), 0x55);
  cache->BeginTransaction();
  // Clear inside a transaction drops the journal along with the data. The cache stays active on a
  // new file of 4096 + 8192 bytes and hands out page 1 again, zeroed.
  cache->Clear();
  EXPECT_TRUE(cache->Active());
  EXPECT_FALSE(fs.Exists(cache->JournalFile()));
  EXPECT_EQ(fs.Contents(kPath).size(), 4096u + 8192u);
  EXPECT_EQ(cache->NewPage(), 1u);
  EXPECT_TRUE(AllEqual(*cache, 1, 0));
}

// Clear deletes the data file and its journal: a cache that may not write the file (another
// writer holds it, or it is read-only by choice) refuses and leaves both as they are.
TEST_F(SDBCache, ClearRefusesWhenTheCacheMayNotWriteTheFile)
{
  // The writer flushes so that page 1 is in the file before a second cache opens it.
  auto writer = OpenCache();
  Fill(*writer, writer->NewPage(), 0x42);
  writer->Flush();
  // The writer holds the file, so this second cache on the same path opens read-only.
  auto reader = OpenCache();
  ASSERT_TRUE(reader->ReadOnly());
  writer->BeginTransaction();
  // The transaction's page is flushed, so both the data file and the journal hold this
  // transaction's state.
  Fill(*writer, 1, 0x43);
  writer->Flush();
  // The init-captures copy both files now, so unchanged() compares later contents with this
  // moment.
  auto unchanged = [&, data = fs.Contents(kPath), journal = fs.Contents("/mem/t.sdb.TRN")] {
    return fs.Contents(kPath) == data && fs.Contents("/mem/t.sdb.TRN") == journal;
  };
  ASSERT_TRUE(fs.Exists("/mem/t.sdb.TRN"));

  // An open read-only cache refuses with the read-only reason and stays active.
  EXPECT_EQ(ErrorText([&] { reader->Clear(); }),
            "FilePageCache: Cannot clear /mem/t.sdb: the cache is read-only");
  EXPECT_TRUE(reader->Active());
  EXPECT_TRUE(unchanged()) << "another writer's data and journal stay";
  reader->Close();
  // Once the reader is closed, the refusal names the writer that holds the file instead.
  EXPECT_EQ(ErrorText([&] { reader->Clear(); }),
            "FilePageCache: Cannot clear /mem/t.sdb: the file is open for writing elsewhere");
  EXPECT_FALSE(reader->Active());
  EXPECT_TRUE(unchanged()) << "closed, while another writer works";
  // The writer's uncommitted page is still there after both refusals.
  EXPECT_EQ(FirstByte(*writer, 1), 0x43);

  writer->CommitTransaction();
  // Committing and then destroying the writer releases the file, so nothing holds it for the next
  // cache.
  writer.reset();
  const Bytes data = fs.Contents(kPath);
  auto chosen = NewCache();
  // Read-only by choice: the file is free, yet Clear is refused with the read-only reason, both
  // open and closed.
  chosen->SetReadOnly(true);
  chosen->Open();
  EXPECT_EQ(ErrorText([&] { chosen->Clear(); }),
            "FilePageCache: Cannot clear /mem/t.sdb: the cache is read-only");
  EXPECT_TRUE(chosen->Active());
  chosen->Close();
  EXPECT_EQ(ErrorText([&] { chosen->Clear(); }),
            "FilePageCache: Cannot clear /mem/t.sdb: the cache is read-only");
  EXPECT_EQ(fs.Contents(kPath), data) << "read-only by choice";
}

TEST_F(SDBCache, SetDataFileReopensOnTheNewFile)
{
  auto cache = OpenCache();
  LineLogger log;
  // On an active cache, SetDataFile closes, switches files and opens again. "other.sdb" does not
  // exist, so a new file is made under "/mem/".
  cache->SetDataFile("other.sdb");
  EXPECT_TRUE(cache->Active());
  EXPECT_TRUE(fs.Exists("/mem/other.sdb"));
  EXPECT_EQ(cache->DataFileAndPath(), "/mem/other.sdb");
  cache->SetCacheSize(16);
  // Destroyed while log still exists, so its closing is logged. log was declared after the cache
  // and would otherwise be destroyed first.
  cache.reset();
  std::vector<std::string> messages;
  for (const std::string& line : log.lines)
    messages.push_back(line.substr(line.find("Trace [2] ") + 10));
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "Close PageCache", "FilePageCache.SetDataFile: /mem/other.sdb",
                          "Open PageCache", "PageCache.SetCacheSize: 16", "Close PageCache"}));
}

// ---------------------------------------------------------------------------------------------
// Transactions

TEST_F(SDBCache, RollbackRestoresHeaderAndPagesAndFreesAppendedPages)
{
  {
    // Builds pages 1 to 3 holding 1, 2 and 3. The cache's destruction at the end of the scope
    // stores them.
    auto cache = OpenCache();
    for (int i = 1; i <= 3; ++i)
      Fill(*cache, cache->NewPage(), static_cast<uint8_t>(i));
  }
  const Bytes before = fs.Contents(kPath);
  Recorder recorder;
  // Four slots: map page 0 and three more.
  auto cache = OpenCache(4); // small, so pages reach the file inside the transaction
  cache->Subscribe(&recorder);
  cache->BeginTransaction();
  EXPECT_TRUE(cache->InTransaction());
  EXPECT_TRUE(fs.Exists(cache->JournalFile()));
  Fill(*cache, 1, 0xA1);
  Fill(*cache, 2, 0xA2);
  // Freeing page 3 inside the transaction makes it the next page handed out. The following NewPage
  // appends page 4.
  cache->DeletePage(3);
  const uint32_t appended = cache->NewPage();
  EXPECT_EQ(appended, 3u) << "page 3 reused";
  const uint32_t beyond = cache->NewPage();
  Fill(*cache, appended, 0xB3);
  Fill(*cache, beyond, 0xB4);
  // Also changes the header, which the rollback must undo too.
  cache->NextUniqueID();
  cache->Flush();
  // The file must differ before the rollback, or the comparison after it would prove nothing.
  ASSERT_NE(fs.Contents(kPath), before);
  cache->RollbackTransaction();

  EXPECT_FALSE(cache->InTransaction());
  EXPECT_FALSE(fs.Exists(cache->JournalFile()));
  // A rollback notifies pcnRolledBack and nothing else.
  EXPECT_EQ(recorder.codes, (std::vector<int>{pcnRolledBack}));
  const Bytes after = fs.Contents(kPath);
  // Page 4, appended in the transaction, leaves the file longer, so only the old length is
  // compared.
  ASSERT_GE(after.size(), before.size());
  EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()))
      << "header and every page as before";
  // Offset 4096 + 4 * 8192 is page 4. The file is not cut back; the page is only free again.
  EXPECT_EQ(after[4096 + 4 * 8192], 0xB4) << "an appended page keeps its bytes";
  EXPECT_EQ(cache->Header(), StoredHeader(before));
  EXPECT_EQ(FirstByte(*cache, 1), 1);
  EXPECT_EQ(FirstByte(*cache, 3), 3);
  // Page 4 is free after the rollback, and with pages 1 to 3 back in use it is the lowest free
  // page.
  EXPECT_EQ(cache->NewPage(), 4u) << "the appended page is free again";
}

// A transaction that started a new map page: once undone, by a rollback or by the recovery of
// the next open, the pages it allocated there are free again and the stored map page holds
// only its own bit. A wrong key undoes nothing.
TEST_F(SDBCache, UndoneTransactionFreesTheMapPageItStarted)
{
  struct Case
  {
    const char* name;
    const char* key;
    bool crash;
  };
  // Four runs: rollback, or crash and recovery, each with plain and enciphered pages.
  const Case cases[] = {{"rollback", "", false},
                        {"crash, then reopen", "", true},
                        {"rollback, enciphered pages", "TEA:1,2,3,4", false},
                        {"crash, then reopen, enciphered pages", "TEA:1,2,3,4", true}};
  constexpr uint32_t kMapPage = 4096; // 512-byte pages: 4096 bits per map page
  for (const Case& c : cases) {
    // Each case starts from a new file, since the fixture's fs holds across the loop.
    fs.Delete(kPath);
    // The cipher takes the key without its "TEA:" prefix, so "TEA:1,2,3,4" gives "1,2,3,4". An
    // empty key gives no cipher and a plain file.
    const std::optional<TGSDBTeaCrypt> crypt =
        *c.key ? std::optional<TGSDBTeaCrypt>(std::string(c.key).substr(4)) : std::nullopt;
    vtrtest::WriteSmallPageFile(fs, "t.sdb", 512, crypt ? &*crypt : nullptr);
    auto cache = OpenCache(64, c.key);
    // Takes every free bit of map page 0, pages 1 to 4095, and Flush stores them before the
    // transaction begins.
    for (uint32_t want = 1; want < kMapPage; ++want)
      ASSERT_EQ(cache->NewPage(), want) << c.name;
    cache->Flush();
    // The header as committed, which both the rollback and the recovery must restore.
    const TGPageCacheHeader before = cache->Header();
    cache->BeginTransaction();
    // The first NewPage in the transaction starts map page 4096, so pages 4097 to 4106 are taken
    // in its range.
    for (uint32_t want = kMapPage + 1; want <= kMapPage + 10; ++want) {
      ASSERT_EQ(cache->NewPage(), want) << c.name;
      Fill(*cache, want, 0xE1);
    }
    cache->Flush();
    if (c.crash) {
      // ProcessDied keeps what was written. Dropping the cache afterwards leaves the journal for
      // the next open.
      fs.Crash(SDBFaultFileSystem::CrashKind::ProcessDied);
      cache.reset();
      if (crypt) {
        const Bytes data = fs.Contents(kPath);
        const Bytes journal = fs.Contents("/mem/t.sdb.TRN");
        // A cache with a wrong key fails before any recovery, and both files stay byte for byte as
        // the crash left them.
        EXPECT_EQ(ErrorText([&] { NewCache(64, "TEA:1,2,3,5")->Open(); }),
                  "Encryption Key missing or Incorrect")
            << c.name;
        EXPECT_EQ(fs.Contents(kPath), data) << c.name << ": a wrong key undoes nothing";
        EXPECT_EQ(fs.Contents("/mem/t.sdb.TRN"), journal) << c.name;
      }
      // Opening with the right key finds the journal and rolls the transaction back.
      cache = OpenCache(64, c.key);
    } else {
      cache->RollbackTransaction();
    }
    EXPECT_FALSE(fs.Exists("/mem/t.sdb.TRN")) << c.name;
    EXPECT_EQ(cache->Header(), before) << c.name;
    {
      // AcquirePage is used because TGPage refuses map page IDs. Every AcquirePage needs its
      // ReleasePage.
      TGCachedPage* map = cache->AcquirePage(kMapPage);
      EXPECT_EQ(map->PageData[0], 1) << c.name << ": the map page holds only its own bit";
      EXPECT_TRUE(std::all_of(map->PageData.begin() + 1, map->PageData.end(), [](uint8_t b) {
        return b == 0;
      })) << c.name;
      cache->ReleasePage(map);
    }
    // 4097 is free again. Once it is taken and the file reopened, 4098 follows, so the stored map
    // agrees with the one in memory.
    EXPECT_EQ(cache->NewPage(), kMapPage + 1) << c.name << ": nothing the transaction took stays";
    cache->Close();
    cache->Open();
    EXPECT_EQ(cache->NewPage(), kMapPage + 2) << c.name;
  }
}

TEST_F(SDBCache, CommitKeepsWorkThroughACrashAndNestingCounts)
{
  auto cache = OpenCache();
  Fill(*cache, cache->NewPage(), 1);
  cache->BeginTransaction();
  // Two Begin calls make two levels, and the journal stays until the outer Commit.
  cache->BeginTransaction();
  Fill(*cache, 1, 0xC1);
  Fill(*cache, cache->NewPage(), 0xC2);
  cache->CommitTransaction();
  EXPECT_TRUE(cache->InTransaction()) << "the inner level only";
  EXPECT_TRUE(fs.Exists(cache->JournalFile()));
  cache->CommitTransaction();
  EXPECT_FALSE(cache->InTransaction());
  EXPECT_FALSE(fs.Exists(cache->JournalFile()));
  // A crash after the outer Commit must keep the changed page 1, the new page 2 and the count of 3
  // pages.
  fs.Crash();
  cache.reset();
  cache = OpenCache();
  EXPECT_EQ(FirstByte(*cache, 1), 0xC1);
  EXPECT_EQ(FirstByte(*cache, 2), 0xC2);
  EXPECT_EQ(cache->Header().AllocatedPageCount, 3u);
}

TEST_F(SDBCache, JournalLeftByACrashIsRolledBackOnOpening)
{
  {
    auto cache = OpenCache();
    Fill(*cache, cache->NewPage(), 1);
  }
  const Bytes before = fs.Contents(kPath);
  // Two slots, map page 0 and one other, so most of the transaction's pages reach the file before
  // Flush.
  auto cache = OpenCache(2);
  cache->BeginTransaction();
  for (int i = 0; i < 6; ++i)
    Fill(*cache, cache->NewPage(), 0xEE);
  // Page 1 is overwritten too, so the recovery must restore an old page as well as drop the new
  // ones.
  Fill(*cache, 1, 0xEE);
  cache->Flush();
  fs.Crash(SDBFaultFileSystem::CrashKind::ProcessDied); // what it wrote reached the disk
  cache.reset();
  // The next writer's Open finds the journal and rolls back. The file's old part matches, page 1
  // holds 1 and page 2 is free again.
  auto reopened = OpenCache();
  EXPECT_FALSE(fs.Exists(reopened->JournalFile()));
  const Bytes after = fs.Contents(kPath);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
  EXPECT_EQ(FirstByte(*reopened, 1), 1);
  EXPECT_EQ(reopened->NewPage(), 2u);
}

TEST_F(SDBCache, JournalsThatNeverReachedTheDataFileAreDiscarded)
{
  {
    auto cache = OpenCache();
    Fill(*cache, cache->NewPage(), 1);
  }
  const Bytes before = fs.Contents(kPath);
  struct Case
  {
    const char* name;
    Bytes journal;
  };
  // A valid journal header block copied from the data file, followed by 100 bytes. That is less
  // than one entry, which holds a 4-byte page ID and a whole page.
  Bytes tornEntry(4096, 0);
  std::copy_n(before.begin(), 4096, tornEntry.begin());
  tornEntry.resize(4096 + 100, 0x77); // part of an entry, never synced before a data write
  // All three are journals too short to hold an entry. Each is deleted on opening, and the data
  // file is left as it was.
  const Case cases[] = {
      {"empty", {}}, {"short header block", Bytes(100, 0x5A)}, {"torn first entry", tornEntry}};
  for (const Case& c : cases) {
    fs.SetContents("/mem/t.sdb.TRN", c.journal);
    auto cache = OpenCache();
    EXPECT_FALSE(fs.Exists("/mem/t.sdb.TRN")) << c.name;
    EXPECT_EQ(FirstByte(*cache, 1), 1) << c.name;
    cache->Close();
    EXPECT_EQ(fs.Contents(kPath), before) << c.name;
  }
  struct Damage
  {
    const char* name;
    std::function<void(TGPageCacheHeader&)> damage;
    const char* message;
  };
  // A journal whose header block is whole but wrong is a different case: opening fails, the
  // journal is kept and nothing is applied.
  const Damage damages[] = {
      {"page size 1000", [](auto& h) { h.PageSize = 1000; },
       "FilePageCache: Damaged journal /mem/t.sdb.TRN: SDB Page Size Error: 1000 is not a power "
       "of two from 512 to 65536"},
      {"more free pages than allocated", [](auto& h) { h.FreePageCount = 3; },
       "FilePageCache: Damaged journal /mem/t.sdb.TRN: 3 free pages but only 2 allocated"},
  };
  for (const Damage& d : damages) {
    // Starts from the data file's header, which counts 2 allocated pages (map page 0 and page 1),
    // and damages one field.
    TGPageCacheHeader h = StoredHeader(before);
    d.damage(h);
    Bytes damaged(4096, 0);
    const TGPageCacheHeaderBytes bytes = EncodePageCacheHeader(h);
    std::copy(bytes.begin(), bytes.end(), damaged.begin());
    fs.SetContents("/mem/t.sdb.TRN", damaged);
    auto cache = NewCache();
    EXPECT_EQ(ErrorText([&] { cache->Open(); }), d.message) << d.name;
    EXPECT_FALSE(cache->Active()) << d.name;
    EXPECT_TRUE(fs.Exists("/mem/t.sdb.TRN")) << d.name << ": kept for a look, nothing applied";
    EXPECT_EQ(fs.Contents(kPath), before) << d.name;
  }
}

TEST_F(SDBCache, RecoveryReplaysOnlyEntriesCountedAsSynced)
{
  {
    auto cache = OpenCache();
    Fill(*cache, cache->NewPage(), 1);
    Fill(*cache, cache->NewPage(), 2);
  }
  const Bytes before = fs.Contents(kPath);
  // The data file's 4096-byte header block, then an entry for each of pages 1 and 2. Each entry is
  // a 4-byte page ID, least significant byte first, followed by a whole page.
  auto journal = [&](bool marker, uint32_t count) {
    Bytes j(before.begin(), before.begin() + 4096);
    if (marker) {
      // The count and the marker word go at offset 40. That is past the 39-byte encoded header, in
      // the zero rest of the block.
      TGBufferStream s(static_cast<void*>(j.data() + 40), 8);
      TGStreamWriter w(s);
      w.WriteCardinal(count);
      w.WriteCardinal(0x314E524A);
    }
    // 0x10 * page + page gives 0x11 for page 1 and 0x22 for page 2.
    for (uint8_t page : {1, 2}) {
      j.insert(j.end(), {page, 0, 0, 0});
      j.insert(j.end(), 8192, static_cast<uint8_t>(0x10 * page + page));
    }
    return j;
  };
  struct Case
  {
    const char* name;
    Bytes journal;
    uint8_t page1, page2;
  };
  // With a count, only that many entries are replayed: 1 restores page 1's 0x11 but not page 2's
  // 0x22, and 0 restores none. Without the marker, every entry is replayed.
  const Case cases[] = {{"one entry counted", journal(true, 1), 0x11, 2},
                        {"none counted", journal(true, 0), 1, 2},
                        {"older form without a count", journal(false, 0), 0x11, 0x22}};
  for (const Case& c : cases) {
    // Each case starts from the same data file and its own journal.
    fs.SetContents(kPath, before);
    fs.SetContents("/mem/t.sdb.TRN", c.journal);
    auto cache = OpenCache();
    EXPECT_EQ(FirstByte(*cache, 1), c.page1) << c.name;
    EXPECT_EQ(FirstByte(*cache, 2), c.page2) << c.name;
    EXPECT_FALSE(fs.Exists("/mem/t.sdb.TRN")) << c.name;
    const Bytes after = fs.Contents(kPath);
    // The recovered header block equals the data file's own, not the journal's copy with its count
    // written in.
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 4096, after.begin()))
        << c.name << ": the header block comes back without the journal's count";
  }
}

// A cache that can only read the file cannot roll a journal back, so it refuses to read a file
// whose last transaction is unfinished: a writer's open transaction or one a crash cut short.
// A journal too short to undo anything is no obstacle, and a cache that is read-only by choice
// but may write the file rolls a crash's journal back as any opening does.
TEST_F(SDBCache, ReadOnlyOpeningRefusesAFileWithAnUnfinishedTransaction)
{
  // The exact text that each refusal below must match.
  const std::string refusal = "FilePageCache: Cannot read /mem/t.sdb: its journal "
                              "/mem/t.sdb.TRN holds a transaction not yet committed or rolled back";
  {
    auto cache = OpenCache();
    Fill(*cache, cache->NewPage(), 1);
  }
  const Bytes before = fs.Contents(kPath);
  // The file after a crash in the middle of a transaction, with its journal.
  auto crashInATransaction = [&] {
    // Two slots. Page 1 and a new page are written with 0xEE and flushed inside a transaction,
    // then ProcessDied keeps those writes and the journal.
    fs.SetContents(kPath, before);
    auto cache = OpenCache(2);
    cache->BeginTransaction();
    Fill(*cache, 1, 0xEE);
    Fill(*cache, cache->NewPage(), 0xEE);
    cache->Flush();
    fs.Crash(SDBFaultFileSystem::CrashKind::ProcessDied);
  };

  {
    SCOPED_TRACE("a writer's open transaction");
    // The writer holds the file with a transaction open and its page flushed, so any second cache
    // can only read and cannot roll the journal back.
    auto writer = OpenCache();
    writer->BeginTransaction();
    Fill(*writer, 1, 0x77);
    writer->Flush();
    const Bytes data = fs.Contents(kPath);
    const Bytes journal = fs.Contents("/mem/t.sdb.TRN");
    Recorder recorder;
    auto reader = NewCache();
    reader->Subscribe(&recorder);
    EXPECT_EQ(ErrorText([&] { reader->Open(); }), refusal);
    EXPECT_FALSE(reader->Active());
    // The refusal comes before any notification and changes neither file.
    EXPECT_TRUE(recorder.codes.empty());
    EXPECT_EQ(fs.Contents(kPath), data);
    EXPECT_EQ(fs.Contents("/mem/t.sdb.TRN"), journal);
    // Commit removes the journal, so the same cache may now open. It opens read-only because the
    // writer still holds the file.
    writer->CommitTransaction();
    reader->Open();
    EXPECT_TRUE(reader->ReadOnly());
    EXPECT_EQ(FirstByte(*reader, 1), 0x77) << "committed work reads once the journal is gone";
  }
  {
    SCOPED_TRACE("a journal left by a crash, the file writable only elsewhere");
    crashInATransaction();
    const Bytes data = fs.Contents(kPath);
    // Another handle holding the file for writing makes the next cache read-only, so it cannot
    // undo the crash's journal.
    auto elsewhere = fs.Open(kPath, TGFileOpenMode::ReadWrite, nullptr);
    auto reader = NewCache();
    EXPECT_EQ(ErrorText([&] { reader->Open(); }), refusal);
    EXPECT_EQ(fs.Contents(kPath), data);
    elsewhere.reset();
    // With the other handle gone, a writer's Open undoes the crash. The file is then held again,
    // so the reader opens read-only and sees page 1's old 1.
    OpenCache().reset(); // a writer rolls it back
    elsewhere = fs.Open(kPath, TGFileOpenMode::ReadWrite, nullptr);
    reader->Open();
    EXPECT_EQ(FirstByte(*reader, 1), 1);
  }
  {
    SCOPED_TRACE("an emptied journal");
    fs.SetContents(kPath, before);
    // A 100-byte journal is too short to undo anything, so a read-only cache reads the file and
    // leaves the journal in place.
    fs.SetContents("/mem/t.sdb.TRN", Bytes(100, 0x5A));
    auto elsewhere = fs.Open(kPath, TGFileOpenMode::ReadWrite, nullptr);
    auto reader = OpenCache();
    EXPECT_TRUE(reader->ReadOnly());
    EXPECT_EQ(FirstByte(*reader, 1), 1);
    EXPECT_TRUE(fs.Exists("/mem/t.sdb.TRN")) << "left for a writer to discard";
    fs.Delete("/mem/t.sdb.TRN");
  }
  {
    SCOPED_TRACE("read-only by choice, the file writable");
    crashInATransaction();
    auto cache = NewCache();
    // Read-only by choice, but nothing else holds the file, so Open rolls the journal back as a
    // writer would.
    cache->SetReadOnly(true);
    cache->Open();
    EXPECT_FALSE(fs.Exists("/mem/t.sdb.TRN"));
    EXPECT_EQ(FirstByte(*cache, 1), 1);
    const Bytes after = fs.Contents(kPath);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
  }
}

TEST_F(SDBCache, FailedWriteInATransactionRollsBackCleanly)
{
  {
    // Pages 1 to 4 hold 1 to 4.
    auto cache = OpenCache();
    for (int i = 1; i <= 4; ++i)
      Fill(*cache, cache->NewPage(), static_cast<uint8_t>(i));
  }
  const Bytes before = fs.Contents(kPath);
  // Each run fails a different write, the failAt-th one from the point where failures are armed.
  for (int failAt = 1; failAt <= 8; ++failAt) {
    // Three slots, so the transaction writes pages to the file while it runs.
    auto cache = OpenCache(3);
    cache->BeginTransaction();
    // Fails the failAt-th write from here, once.
    fs.FailWritesFrom(failAt, /*once=*/true);
    std::string error;
    try {
      for (uint32_t p = 1; p <= 4; ++p)
        Fill(*cache, p, 0xF0);
      Fill(*cache, cache->NewPage(), 0xF5);
      cache->CommitTransaction();
    } catch (const EGException& e) {
      error = e.what();
    }
    // Failures are switched off before the rollback, so the rollback can write.
    fs.FailWritesFrom(0);
    // An empty error means every write of the run came before failAt was reached. Later runs would
    // fail later still, so the loop stops.
    if (error.empty()) {
      ADD_FAILURE() << "write " << failAt << " never came";
      break;
    }
    EXPECT_NE(error.find("injected write failure"), std::string::npos) << error;
    cache->RollbackTransaction();
    cache->Close();
    const Bytes after = fs.Contents(kPath);
    // Whichever write failed, the rollback restores the file's old part.
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin())) << "fail at " << failAt;
  }
}

TEST_F(SDBCache, FailedCloseLeavesTheCacheInactive)
{
  auto cache = OpenCache();
  Fill(*cache, cache->NewPage(), 1);
  // From here every write fails until FailWritesFrom(0), so Close cannot store page 1 or the
  // header.
  fs.FailWritesFrom(1);
  EXPECT_NE(ErrorText([&] { cache->Close(); }).find("injected write failure"), std::string::npos);
  // A Close that throws still leaves the cache inactive, so it can be opened again.
  EXPECT_FALSE(cache->Active());
  fs.FailWritesFrom(0);
  cache->Open();
  EXPECT_TRUE(cache->Active());
}

// ---------------------------------------------------------------------------------------------
// Refusals

TEST_F(SDBCache, DamagedHeadersAreRefusedBeforeUse)
{
  struct Case
  {
    const char* name;
    std::function<void(TGPageCacheHeader&)> damage;
    const char* message;
  };
  // Page sizes must be powers of two from 512 to 65536; 2^31 is a power of two but too large. Map
  // bits must fit the page (8192 * 8 = 65536 here), and 1 bit is refused as well.
  const Case cases[] = {
      {"page size 0", [](auto& h) { h.PageSize = 0; },
       "SDB Page Size Error: 0 is not a power of two from 512 to 65536"},
      {"page size 256", [](auto& h) { h.PageSize = 256; },
       "SDB Page Size Error: 256 is not a power of two from 512 to 65536"},
      {"page size 1000", [](auto& h) { h.PageSize = 1000; },
       "SDB Page Size Error: 1000 is not a power of two from 512 to 65536"},
      {"page size 2^31", [](auto& h) { h.PageSize = 0x80000000u; },
       "SDB Page Size Error: 2147483648 is not a power of two from 512 to 65536"},
      {"map bits beyond the page", [](auto& h) { h.PageMapBits = 65537; },
       "SDB Page Map Error: 65537 bits do not fit a page of 8192 bytes"},
      {"one map bit", [](auto& h) { h.PageMapBits = 1; },
       "SDB Page Map Error: 1 bits do not fit a page of 8192 bytes"},
      {"more free pages than allocated", [](auto& h) { h.FreePageCount = 5; },
       "FilePageCache: /mem/t.sdb is damaged: 5 free pages but only 1 allocated"},
  };
  {
    // Makes a sound file, in which one field at a time is damaged.
    auto cache = OpenCache();
  }
  const Bytes good = fs.Contents(kPath);
  for (const Case& c : cases) {
    TGPageCacheHeader h = StoredHeader(good);
    c.damage(h);
    Bytes file = good;
    const TGPageCacheHeaderBytes bytes = EncodePageCacheHeader(h);
    std::copy(bytes.begin(), bytes.end(), file.begin());
    fs.SetContents(kPath, file);
    Recorder recorder;
    auto cache = NewCache();
    cache->Subscribe(&recorder);
    // Each damage fails Open before any notification, leaves the cache inactive and writes
    // nothing.
    EXPECT_EQ(ErrorText([&] { cache->Open(); }), c.message) << c.name;
    EXPECT_FALSE(cache->Active()) << c.name;
    EXPECT_TRUE(recorder.codes.empty()) << c.name << ": no observer told of an opening";
    EXPECT_EQ(fs.Contents(kPath), file) << c.name << ": nothing written";
  }
  // 20 bytes is shorter than the encoded header itself.
  fs.SetContents(kPath, Bytes(good.begin(), good.begin() + 20));
  EXPECT_EQ(ErrorText([&] { NewCache()->Open(); }),
            "FilePageCache: /mem/t.sdb is too short for a database header");

  // Map bits 0 read as PageSize * 8; a damaged map page 0 still never hands itself out.
  TGPageCacheHeader h = StoredHeader(good);
  // With 8192-byte pages this reads as 8192 * 8 = 65536, the value that PageMapBits() reports.
  h.PageMapBits = 0;
  Bytes file = good;
  const TGPageCacheHeaderBytes bytes = EncodePageCacheHeader(h);
  std::copy(bytes.begin(), bytes.end(), file.begin());
  // Byte 4096 is the first byte of map page 0, which holds its own bit.
  file[4096] = 0;
  fs.SetContents(kPath, file);
  auto cache = OpenCache();
  EXPECT_EQ(cache->PageMapBits(), 65536u);
  EXPECT_EQ(cache->NewPage(), 1u);
}

// A file or journal of another version fails with the fixed assertion text callers match; the
// log tells which file and which version. Nothing is written and no journal is applied.
TEST_F(SDBCache, AnotherVersionKeepsItsFixedTextAndTheLogTellsWhatWasFound)
{
  {
    auto cache = OpenCache();
    Fill(*cache, cache->NewPage(), 1);
  }
  const Bytes good = fs.Contents(kPath);
  // A 4096-byte header block with the given version. It either replaces the data file's first
  // block or serves as a whole journal.
  const auto withVersion = [&good](uint16_t version) {
    TGPageCacheHeader h = StoredHeader(good);
    h.Version = version;
    Bytes block(4096, 0);
    const TGPageCacheHeaderBytes bytes = EncodePageCacheHeader(h);
    std::copy(bytes.begin(), bytes.end(), block.begin());
    return block;
  };
  struct Case
  {
    const char* name;
    uint16_t version;
    bool journal; // the version is the journal's; the data file is sound
    std::string logged;
  };
  const Case cases[] = {
      {"file of version 3", 3, false,
       "FilePageCache: /mem/t.sdb: SDB Version Error: version 3, expected 4"},
      {"file of version 5", 5, false,
       "FilePageCache: /mem/t.sdb: SDB Version Error: version 5, expected 4"},
      {"file of version 0", 0, false,
       "FilePageCache: /mem/t.sdb: SDB Version Error: version 0, expected 4"},
      {"journal of version 3", 3, true,
       "FilePageCache: Damaged journal /mem/t.sdb.TRN: SDB Version Error: version 3, expected 4"},
  };
  for (const Case& c : cases) {
    Bytes file = good;
    if (c.journal) {
      fs.SetContents("/mem/t.sdb.TRN", withVersion(c.version));
    } else {
      const Bytes block = withVersion(c.version);
      std::copy(block.begin(), block.end(), file.begin());
    }
    fs.SetContents(kPath, file);
    Recorder recorder;
    // Collects the error messages logged while it exists. Each case expects exactly one, naming
    // the file and the version.
    vtrtest::ErrorLog log;
    auto cache = NewCache();
    cache->Subscribe(&recorder);
    // This text stays if Open throws nothing. Any exception other than EAssertionFailed escapes
    // and fails the test.
    std::string error = "no assertion failure";
    try {
      cache->Open();
    } catch (const EAssertionFailed& e) {
      error = e.what();
    }
    // rfind at position 0 tests for a prefix: the fixed text, then the unit and the line.
    EXPECT_EQ(error.rfind("SDB Version Error (globe\\GSDBCache, line ", 0), 0u)
        << c.name << ": " << error;
    EXPECT_EQ(log.messages, std::vector<std::string>{c.logged}) << c.name;
    EXPECT_FALSE(cache->Active()) << c.name;
    EXPECT_TRUE(recorder.codes.empty()) << c.name;
    EXPECT_EQ(fs.Contents(kPath), file) << c.name << ": nothing written";
    // The journal case keeps its journal. It is deleted afterwards so the next case starts without
    // one.
    EXPECT_EQ(fs.Exists("/mem/t.sdb.TRN"), c.journal) << c.name << ": the journal is kept";
    fs.Delete("/mem/t.sdb.TRN");
  }
}

TEST_F(SDBCache, AssertionsNameTheCacheUnit)
{
  auto cache = OpenCache();
  struct Case
  {
    const char* name;
    std::function<void()> act;
    const char* text;
  };
  // 0x05000000 is refused with the same text as page 0. 65536 is the second map page at 8192-byte
  // pages, so TGPage refuses it too.
  const Case cases[] = {
      {"page 0", [&] { TGPage page(*cache, 0); }, "TGPage: Passed 0 pageID"},
      {"row slot on page 0", [&] { TGPage page(*cache, 0x05000000); }, "TGPage: Passed 0 pageID"},
      {"map page", [&] { TGPage page(*cache, 65536); }, "TGPage: Passed map pageID"},
      {"release nothing", [&] { cache->ReleasePage(nullptr); }, "ReleasePage passed nil Page"},
      {"release twice",
       [&] {
         // Acquired once and released twice: the second release finds the lock count already at
         // zero.
         TGCachedPage* p = cache->AcquirePage(1);
         cache->ReleasePage(p);
         cache->ReleasePage(p);
       },
       "Page UnLock Underflow"},
      {"clear while locked",
       [&] {
         // The TGPage keeps page 1 locked while SetCacheSize tries to empty the cache.
         TGPage page(*cache, 1);
         cache->SetCacheSize(8);
       },
       "ClearCache(): Locked Pages still in the PageCache"},
      {"delete a free page", [&] { cache->DeletePage(77); }, "FreePage: Page is not allocated"},
      {"delete map page 0", [&] { cache->DeletePage(0); }, "DeletePage: Passed map pageID"},
  };
  for (const Case& c : cases) {
    const std::string message = ErrorText(c.act);
    EXPECT_EQ(message.rfind(c.text, 0), 0u) << c.name << ": " << message;
    EXPECT_TRUE(FromCacheUnit(message)) << c.name << ": " << message;
  }
  // After Close, every page call fails with the not-Active text; only Flush is allowed.
  cache->Close();
  for (auto act :
       std::vector<std::function<void()>>{[&] { cache->NewPage(); }, [&] { cache->DeletePage(1); },
                                          [&] { cache->AcquirePage(1); }}) {
    const std::string message = ErrorText(act);
    EXPECT_EQ(message.rfind("PageCache is not Active (globe\\GSDBCache, line ", 0), 0u) << message;
  }
  EXPECT_NO_THROW(cache->Flush()) << "nothing to do when closed";
}

// ---------------------------------------------------------------------------------------------
// Sharing and encryption

TEST_F(SDBCache, SecondWriterFallsBackToReadOnly)
{
  auto writer = OpenCache();
  Fill(*writer, writer->NewPage(), 0x42);
  writer->Flush();
  const Bytes file = fs.Contents(kPath);
  // The writer still holds the file, so the second cache falls back to read-only.
  auto reader = OpenCache();
  EXPECT_FALSE(writer->ReadOnly());
  EXPECT_TRUE(reader->ReadOnly());
  EXPECT_EQ(FirstByte(*reader, 1), 0x42);
  // A read-only cache accepts NewPage, Fill and Flush without an error, yet after Close the file
  // is as it was.
  Fill(*reader, reader->NewPage(), 0x43);
  reader->Flush();
  reader->Close();
  EXPECT_EQ(fs.Contents(kPath), file) << "a read-only cache writes nothing";
}

// A missing or empty file has nothing to read: a read-only cache refuses it rather than make a
// new database of it, and leaves the disk as it found it.
TEST_F(SDBCache, ReadOnlyOpeningRefusesAMissingOrEmptyFileAndLeavesItAlone)
{
  const std::string missing = "FilePageCache: Cannot open /mem/t.sdb read-only: the file does "
                              "not exist";
  const std::string empty = "FilePageCache: Cannot open /mem/t.sdb read-only: the file is empty";
  const struct
  {
    const char* name;
    bool exists;
    bool readOnlyByChoice;
    bool writerElsewhere;
    std::string expected;
  } cases[] = {
      {"missing, read-only by choice", false, true, false, missing},
      {"empty, read-only by choice", true, true, false, empty},
      {"empty, writable only elsewhere", true, false, true, empty},
  };
  // Three setups: a missing or empty file, opened read-only by choice or because another handle
  // holds it for writing.
  for (const auto& c : cases) {
    if (c.exists) fs.SetContents(kPath, {});
    std::unique_ptr<TGSDBFile> elsewhere;
    // Another handle open for writing makes a cache that did not choose read-only fall back to it.
    if (c.writerElsewhere) elsewhere = fs.Open(kPath, TGFileOpenMode::ReadWrite, nullptr);
    // No write may happen during the refused Open.
    const int writes = fs.WriteCalls();
    Recorder recorder;
    auto cache = NewCache();
    cache->SetReadOnly(c.readOnlyByChoice);
    cache->Subscribe(&recorder);
    EXPECT_EQ(ErrorText([&] { cache->Open(); }), c.expected) << c.name;
    EXPECT_FALSE(cache->Active()) << c.name;
    EXPECT_TRUE(recorder.codes.empty()) << c.name;
    EXPECT_EQ(fs.WriteCalls(), writes) << c.name;
    EXPECT_EQ(fs.Exists(kPath), c.exists) << c.name;
    EXPECT_TRUE(fs.Contents(kPath).empty()) << c.name;
    EXPECT_FALSE(fs.Exists("/mem/t.sdb.TRN")) << c.name;
    cache->UnSubscribe(&recorder);
    elsewhere.reset();
    // A writer still makes a new database of it.
    cache->SetReadOnly(false);
    // The same cache, now writable and with no other handle, opens, and the file becomes the
    // header block and map page 0.
    cache->Open();
    EXPECT_EQ(fs.Contents(kPath).size(), 4096u + 8192u) << c.name;
    cache.reset();
    // Deleted so the next case starts from a missing file.
    fs.Delete(kPath);
  }
}

TEST_F(SDBCache, SecondWriterOnDiskFallsBackToReadOnlyAndCannotClear)
{
  vtrtest::TempFolder folder;
  // Real files: the second cache to open the same path becomes read-only, as with the in-memory
  // file system.
  TGFilePageCache writer, reader;
  writer.SetDataFile(folder.Path("shared.sdb"));
  reader.SetDataFile(folder.Path("shared.sdb"));
  writer.Open();
  reader.Open();
  EXPECT_FALSE(writer.ReadOnly());
  EXPECT_TRUE(reader.ReadOnly());
  // Only the writer may clear the file, open or closed.
  const std::string path = folder.Path("shared.sdb");
  Fill(writer, writer.NewPage(), 0x42);
  writer.Flush();
  EXPECT_EQ(ErrorText([&] { reader.Clear(); }),
            "FilePageCache: Cannot clear " + path + ": the cache is read-only");
  reader.Close();
  EXPECT_EQ(ErrorText([&] { reader.Clear(); }),
            "FilePageCache: Cannot clear " + path + ": the file is open for writing elsewhere");
  // The header block, map page 0 and page 1.
  EXPECT_EQ(std::filesystem::file_size(path), 4096u + 2 * 8192u);
  // The writer may clear: it stays open and writable on a new file of the header block and map
  // page 0.
  writer.Clear();
  EXPECT_TRUE(writer.Active());
  EXPECT_FALSE(writer.ReadOnly());
  EXPECT_EQ(std::filesystem::file_size(path), 4096u + 8192u);
}

TEST_F(SDBCache, EncipheredPagesNeedTheirKey)
{
  // The "tea:" prefix is accepted in lower case, and -4 is accepted as a key word.
  const std::string key = "tea:1,2,3,-4";
  {
    auto cache = OpenCache(kSDBDefaultCacheSize, key);
    Fill(*cache, cache->NewPage(), 0x31);
  }
  const Bytes file = fs.Contents(kPath);
  const TGPageCacheHeader h = StoredHeader(file);
  EXPECT_EQ(h.EncryptionType, 1);
  // The stored checksum is what a cipher with this key computes for the header. It differs for a
  // key changed only in its last word.
  EXPECT_EQ(h.EncryptionChecksum, TGSDBTeaCrypt("1,2,3,-4").Checksum(h));
  EXPECT_NE(h.EncryptionChecksum, TGSDBTeaCrypt("1,2,3,4").Checksum(h));
  // Page 1 starts at 4096 + 8192. With the key, its first byte is no longer the plain 0x31.
  EXPECT_NE(file[4096 + 8192], 0x31) << "page 1 is stored enciphered";
  {
    auto cache = OpenCache(kSDBDefaultCacheSize, key);
    EXPECT_TRUE(AllEqual(*cache, 1, 0x31));
  }
  struct Case
  {
    const char* key;
    const char* message;
  };
  // No key, a wrong last word and a key of another form all give the same EGCryptException text.
  const Case cases[] = {{"", "Encryption Key missing or Incorrect"},
                        {"TEA:1,2,3,5", "Encryption Key missing or Incorrect"},
                        {"plain", "Encryption Key missing or Incorrect"}};
  for (const Case& c : cases) {
    auto cache = NewCache(kSDBDefaultCacheSize, c.key);
    try {
      cache->Open();
      ADD_FAILURE() << c.key << ": opened";
    } catch (const EGCryptException& e) {
      EXPECT_STREQ(e.what(), c.message) << c.key;
    }
    EXPECT_FALSE(cache->Active());
  }
  // A new unkeyed file. Opening it with a key is refused with a different text.
  fs.Delete(kPath);
  OpenCache().reset();
  auto keyed = NewCache(kSDBDefaultCacheSize, key);
  EXPECT_EQ(ErrorText([&] { keyed->Open(); }), "Incorrect Encryption Key supplied");
  // Three words, a word that is not a number, a word beyond 32 bits and nothing after the prefix
  // are each refused by SetEncryptionKey itself, before any Open.
  for (const char* bad : {"TEA:1,2,3", "TEA:1,2,3,x", "TEA:1,2,3,4294967296", "TEA:"})
    EXPECT_EQ(ErrorText([&] { TGFilePageCache(fs).SetEncryptionKey(bad); }),
              "TGSDBTeaCrypt: Passed invalid Key")
        << bad;
}

TEST(SDBTeaCrypt, RoundTripsAndSpreadsEveryChange)
{
  // Four decimal key words, given without the "TEA:" prefix.
  const TGSDBTeaCrypt crypt("305419896,2271560481,4278255360,16909060");
  Bytes plain(8192);
  // i * 7 cut to a byte gives neighbouring bytes different values.
  for (size_t i = 0; i < plain.size(); ++i)
    plain[i] = static_cast<uint8_t>(i * 7);
  // Sizes are multiples of 4, from two words up to a whole 8192-byte page.
  for (size_t size : {size_t{8}, size_t{12}, size_t{512}, size_t{8192}}) {
    Bytes data(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(size));
    crypt.Encipher(data.data(), size);
    EXPECT_NE(data, Bytes(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(size)));
    Bytes flipped = Bytes(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(size));
    // Flipping the last bit must change the first byte after enciphering, so a change spreads over
    // the whole block.
    flipped[size - 1] ^= 1;
    crypt.Encipher(flipped.data(), size);
    EXPECT_NE(flipped[0], data[0]) << size << ": a change at the end reaches the first word";
    // Deciphering the first copy gives the plain bytes back.
    crypt.Decipher(data.data(), size);
    EXPECT_EQ(data, Bytes(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(size)));
  }
}

// The header written out by hand, field by field, least significant byte first; and the two
// corrections made on reading.
TEST(SDBHeader, FieldsSitAtTheirOffsetsLeastSignificantByteFirst)
{
  TGPageCacheHeader h;
  // Each field gets distinct bytes counting up, so the expected hex shows both order and position:
  // 0x04030201 is stored as 01020304.
  h.Version = 4;
  h.PageSize = 4096;
  h.AllocatedPageCount = 0x04030201;
  h.FreePageCount = 0x08070605;
  h.PageMapBits = 0x0C0B0A09;
  h.UniqueID = 0x100F0E0D;
  h.SysFirstPageID = 0x14131211;
  h.SysLastPageID = 0x18171615;
  // -2 is stored as feffffff, its 32-bit two's complement.
  h.SysRowCount = -2;
  h.EncryptionType = 2;
  h.EncryptionChecksum = 0xDDCCBBAA;
  const std::string stored = "0400"      // Version
                             "00100000"  // PageSize
                             "01020304"  // AllocatedPageCount
                             "05060708"  // FreePageCount
                             "090a0b0c"  // PageMapBits
                             "0d0e0f10"  // UniqueID
                             "11121314"  // SysFirstPageID
                             "15161718"  // SysLastPageID
                             "feffffff"  // SysRowCount
                             "02"        // EncryptionType
                             "aabbccdd"; // EncryptionChecksum
  // 78 hex digits make a 39-byte header: version 2 bytes, eight 4-byte fields, type 1 byte and
  // checksum 4 bytes.
  ASSERT_EQ(stored.size(), 2u * kSDBHeaderSize);
  const TGPageCacheHeaderBytes encoded = EncodePageCacheHeader(h);
  EXPECT_EQ(ToHex(encoded.data(), encoded.size()), stored);
  EXPECT_EQ(DecodePageCacheHeader(FromHex(stored).data()), h);

  Bytes corrected = FromHex(stored);
  // Bytes 14 to 17 hold PageMapBits, after the version (2 bytes) and three 4-byte fields.
  std::fill(corrected.begin() + 14, corrected.begin() + 18, 0); // PageMapBits 0
  // Byte 34 holds EncryptionType, after the version and eight 4-byte fields. A stored 3 reads back
  // as 0.
  corrected[34] = 3;                                            // EncryptionType 3
  TGPageCacheHeader want = h;
  // PageMapBits 0 reads as PageSize * 8 = 4096 * 8 = 32768.
  want.PageMapBits = 4096 * 8;
  want.EncryptionType = 0;
  EXPECT_EQ(DecodePageCacheHeader(corrected.data()), want);
}

// ---------------------------------------------------------------------------------------------
// The page cipher against Wheeler and Needham's published code

// Their reference code, written out from "Tea extensions" (Wheeler and Needham, 1997) apart
// from the engine's: XTEA (their tean, 32 cycles) and Block TEA (their btea, 6 + 52 / n cycles
// over n words). Both add to each word a mix of its neighbour keyed by a key word plus the
// running sum; XTEA's published vectors pin that mix and the delta.
namespace published {

using Key = std::array<uint32_t, 4>;
// The amount added to sum in each cycle; uint32_t arithmetic wraps it modulo 2^32.
constexpr uint32_t kDelta = 0x9E3779B9;

// Both ciphers use this step. The key word and the running sum come in already added together.
uint32_t Mix(uint32_t z, uint32_t keyAndSum)
{
  return (((z << 4) ^ (z >> 5)) + z) ^ keyAndSum;
}

// 32 cycles, each updating both words. The first word uses the key word picked by sum's low two
// bits before the delta is added; the second uses bits 11 and 12 after.
std::array<uint32_t, 2> Xtea(std::array<uint32_t, 2> v, const Key& k)
{
  uint32_t sum = 0;
  for (int cycle = 0; cycle < 32; ++cycle) {
    v[0] += Mix(v[1], sum + k[sum & 3]);
    sum += kDelta;
    v[1] += Mix(v[0], sum + k[(sum >> 11) & 3]);
  }
  return v;
}

// Updates each word in turn with a mix of the word before it, z, starting from the last word, so a
// change travels around the block. Every caller here passes two words or more.
std::vector<uint32_t> BlockTea(std::vector<uint32_t> v, const Key& k)
{
  const size_t n = v.size();
  uint32_t z = v[n - 1], sum = 0;
  // The cycle count falls as blocks grow: 6 + 52 / 2 = 32 for two words, and 6 + 52 / 2048 = 6 for
  // an 8192-byte page.
  for (size_t cycle = 6 + 52 / n; cycle > 0; --cycle) {
    sum += kDelta;
    // e comes from bits 2 and 3 of sum and shifts which key word each position takes in this
    // cycle.
    const uint32_t e = (sum >> 2) & 3;
    for (size_t p = 0; p < n; ++p)
      z = v[p] += Mix(z, k[(p & 3) ^ e] + sum);
  }
  return v;
}

} // namespace published

// The cipher's words are the page's bytes four at a time, least significant first.
std::vector<uint32_t> Words(const Bytes& b)
{
  // The size divided by 4, rounded down: a 39-byte block gives nine words, and its last three
  // bytes are left out.
  std::vector<uint32_t> v(b.size() / 4);
  for (size_t i = 0; i < v.size(); ++i)
    v[i] = uint32_t{b[4 * i]} | uint32_t{b[4 * i + 1]} << 8 | uint32_t{b[4 * i + 2]} << 16 |
           uint32_t{b[4 * i + 3]} << 24;
  return v;
}

Bytes WordBytes(const std::vector<uint32_t>& v)
{
  // Each word back to four bytes, least significant first: the inverse of Words for whole words.
  Bytes b;
  for (const uint32_t w : v)
    for (int shift = 0; shift < 32; shift += 8)
      b.push_back(static_cast<uint8_t>(w >> shift));
  return b;
}

TEST(SDBTeaCrypt, ReferenceCodeGivesThePublishedXteaVectors)
{
  // XTEA's published vectors (as in Bouncy Castle's XTEA test, from the C reference).
  const struct
  {
    published::Key key;
    std::array<uint32_t, 2> plain, cipher;
  } cases[] = {
      {{0, 0, 0, 0}, {0, 0}, {0xDEE9D4D8, 0xF7131ED9}},
      {{0, 0, 0, 0}, {0x01020304, 0x05060708}, {0x065C1B89, 0x75C6A816}},
      {{0x01234567, 0x12345678, 0x23456789, 0x3456789A}, {0, 0}, {0x1FF9A026, 0x1AC64264}},
      {{0x01234567, 0x12345678, 0x23456789, 0x3456789A},
       {0x01020304, 0x05060708},
       {0x8C67155B, 0x2EF91EAD}},
  };
  // The reference XTEA must give each published cipher pair. A failure names the expected first
  // word.
  for (const auto& c : cases)
    EXPECT_EQ(published::Xtea(c.plain, c.key), c.cipher) << std::hex << c.cipher[0];
  // With the zero key both ciphers apply the same mix to the same sequence of words, Block TEA
  // half a cycle ahead: its first word is XTEA's published second one.
  EXPECT_EQ(published::BlockTea({0, 0}, {0, 0, 0, 0})[0], 0xF7131ED9u);
}

// Known answers of Block TEA over the bytes as stored, worked out with the published code
// (transcribed once more, apart from the one above); a block of 39 bytes is nine words, its last
// three bytes left as they are.
TEST(SDBTeaCrypt, KnownAnswersOfBlockTeaOverLittleEndianWords)
{
  const struct
  {
    const char* key;
    published::Key words;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {"0,0,0,0", {0, 0, 0, 0}, "0000000000000000", "d91e13f7f7775d8a"},
      {"1,2,3,-4", {1, 2, 3, 0xFFFFFFFC}, "0000000000000000", "c8b2ce9ecdeade2e"},
      {"305419896,2271560481,4278255360,16909060",
       {0x12345678, 0x87654321, 0xFF00FF00, 0x01020304},
       "0001020304050607",
       "1b497b7b881e1fef"},
      {"305419896,2271560481,4278255360,16909060",
       {0x12345678, 0x87654321, 0xFF00FF00, 0x01020304},
       "000102030405060708090a0b",
       "012368d2e256daf9fefa50da"},
      {"1,2,3,-4",
       {1, 2, 3, 0xFFFFFFFC},
       "101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f30313233343536",
       "34cd33124143f88ba0cd9a5a3f4fd20b90145b25d215d937c967309b387b0e319f922ee8343536"},
  };
  // The reference code over the plain words must give the cipher's words. The engine must give the
  // cipher's bytes, including the three bytes left unchanged at the end of the 39-byte case, and
  // must decipher them back.
  for (const auto& c : cases) {
    const Bytes plain = FromHex(c.plain);
    const std::vector<uint32_t> reference = published::BlockTea(Words(plain), c.words);
    EXPECT_EQ(reference, Words(FromHex(c.cipher))) << c.plain;
    // The engine takes the key without the "TEA:" prefix; "-4" becomes the word 0xFFFFFFFC.
    const TGSDBTeaCrypt crypt(c.key);
    Bytes data = plain;
    crypt.Encipher(data.data(), data.size());
    EXPECT_EQ(ToHex(data), c.cipher) << c.key;
    crypt.Decipher(data.data(), data.size());
    EXPECT_EQ(ToHex(data), c.plain) << c.key;
  }

  // Whole pages of every size, as the published code enciphers their words.
  const TGSDBTeaCrypt crypt("305419896,2271560481,4278255360,16909060");
  const published::Key key{0x12345678, 0x87654321, 0xFF00FF00, 0x01020304};
  std::mt19937 rng(4);
  // Eight page sizes, 512 to 65536, each compared with the reference over its words.
  for (size_t size = 512; size <= 65536; size *= 2) {
    Bytes page(size);
    for (uint8_t& b : page)
      b = static_cast<uint8_t>(rng());
    Bytes data = page;
    crypt.Encipher(data.data(), size);
    EXPECT_TRUE(data == WordBytes(published::BlockTea(Words(page), key)))
        << size << " bytes, enciphered from " << ToHex(data.data(), 16);
    crypt.Decipher(data.data(), size);
    EXPECT_TRUE(data == page) << size << " bytes";
  }
}

// A keyed new file as stored: the header carries the key check (the last of the nine words of
// the enciphered header, checksum field zero) and map page 0 is enciphered.
TEST_F(SDBCache, KeyedNewFileHoldsTheKeyCheckAndAnEncipheredMapPage)
{
  // A keyed new file, written and closed.
  OpenCache(kSDBDefaultCacheSize, "TEA:1,2,3,-4")->Close();
  const Bytes file = fs.Contents(kPath);
  ASSERT_EQ(file.size(), 4096u + 8192u);
  // These bytes differ from the unkeyed new file only in the last two fields: type 01 and a
  // checksum.
  EXPECT_EQ(ToHex(file.data(), kSDBHeaderSize),
            Packed("0400 00200000 01000000 00000000 00000100 00000000 00000000 00000000 "
                   "00000000 01 9838a186"));
  // The checksum is stored least significant byte first, so 9838a186 is 0x86A13898.
  EXPECT_EQ(TGSDBTeaCrypt("1,2,3,-4").Checksum(StoredHeader(file)), 0x86A13898u);

  // Map page 0 as plain bytes: only bit 0 set.
  Bytes map(8192);
  map[0] = 1;
  const Bytes stored(file.begin() + 4096, file.end());
  EXPECT_EQ(ToHex(stored.data(), 16), "3994e01757073e0673adfb2e58bad503");
  EXPECT_EQ(ToHex(stored.data() + 8192 - 16, 16), "548ba5dfabbdcb550f94a7d256dd89ff");
  // The whole stored map page equals the reference Block TEA of that plain page.
  EXPECT_TRUE(stored == WordBytes(published::BlockTea(Words(map), {1, 2, 3, 0xFFFFFFFC})));
}

// ---------------------------------------------------------------------------------------------
// Log manager

TEST(SDBLogger, LineFormatFollowsTheOptions)
{
  // Never registered, so nothing is logged through it; FormatLine is tested alone.
  struct Sink : TGLogger
  {
    Sink() : TGLogger("T") {}
    void WriteLine(const std::string&) override {}
  } sink;
  std::tm t{};
  t.tm_year = 2024 - 1900;
  // tm months count from zero, so 2 prints as 03. tm_isdst -1 leaves daylight saving for mktime to
  // settle.
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 8;
  t.tm_sec = 9;
  t.tm_isdst = -1;
  // The 42 ms past the second shows as ".042" when the time carries milliseconds.
  const auto when =
      std::chrono::system_clock::from_time_t(std::mktime(&t)) + std::chrono::milliseconds(42);
  struct Case
  {
    TGLogOptions options;
    TGLogKind kind;
    const char* want;
  };
  // All options give the date, the time with milliseconds, the kind and the level. The time alone
  // comes without milliseconds, and no options leave only the message.
  const Case cases[] = {
      {kAllLogOptions, TGLogKind::Trace, "2024-03-05 07:08:09.042  Trace [2] Open PageCache"},
      {LogBit(gloDate) | LogBit(gloType), TGLogKind::Debug, "2024-03-05   Debug Open PageCache"},
      {LogBit(gloTime), TGLogKind::Error, "07:08:09  Open PageCache"},
      {LogBit(gloLevel), TGLogKind::Trace, "[2] Open PageCache"},
      {0, TGLogKind::Trace, "Open PageCache"},
  };
  for (const Case& c : cases) {
    sink.SetOptions(c.options);
    EXPECT_EQ(sink.FormatLine(c.kind, 2, "Open PageCache", when), c.want);
  }
}

TEST(SDBLogger, LevelSetsFilterAllButErrors)
{
  LineLogger log;
  log.SetOptions(LogBit(gloType) | LogBit(gloLevel));
  // "-other:" names another logger. "-sdb:trace=1" applies despite its lower case and leaves trace
  // at level 1 alone. "-SDB:DEBUG=x" is malformed and leaves debug at all levels. "-SDB:ERROR=0"
  // does not stop errors.
  log.ReadParameters({"-other:TRACE=0", "-sdb:trace=1", "-SDB:DEBUG=x", "-SDB:ERROR=0"});
  EXPECT_EQ(log.Levels(TGLogKind::Trace), LogBit(gllOne));
  EXPECT_EQ(log.Levels(TGLogKind::Debug), kAllLogLevels) << "malformed parameter ignored";
  // Level 2 is filtered out because trace now keeps only level 1.
  LogManager().Trace(2, "dropped");
  LogManager().Trace(1, "kept");
  LogManager().Debug(8, "debug");
  LogManager().Error("error");
  // The error gets through despite "-SDB:ERROR=0" and prints with level [1].
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{"Trace [1] kept", "Debug [8] debug", "Error [1] error"}));
}

} // namespace
} // namespace vtr

#pragma once
// Helpers of the spatial database tests: a file system in memory that fails chosen writes and
// forgets unsynced bytes on a simulated crash, a small catalog that keeps object headers in a
// page of the database, files with small pages (so trees grow deep with few entries), and a
// private folder on disk.

#include "globe/GSDBCache.h"
#include "globe/GSDBFile.h"
#include "globe/GSDBObject.h"

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vtrtest {

using Bytes = std::vector<uint8_t>;

// Files in memory. A file's bytes survive a Crash only as far as they were synced; creating,
// deleting and renaming are durable at once (the contract of TGSDBFileSystem). One writer per
// file at a time, as the platform's lock gives.
class SDBFaultFileSystem : public vtr::TGSDBFileSystem
{
public:
  struct FileState
  {
    Bytes Data;
    Bytes Synced;
    std::vector<std::pair<int64_t, Bytes>> Pending; // writes since the last sync, in order
    int Writers = 0;
  };
  enum class CrashKind {
    PowerLoss,   // nothing unsynced survives
    ProcessDied, // everything written survives
    Torn,        // each unsynced write survives whole, not at all, or in its first sectors
  };
  // What a disk writes at once.
  static constexpr size_t kSectorSize = 512;

  std::unique_ptr<vtr::TGSDBFile> Open(const std::string& path, vtr::TGFileOpenMode mode,
                                       std::string* error) override;
  bool Exists(const std::string& path) override { return FFiles.contains(path); }
  bool Delete(const std::string& path) override;
  bool Rename(const std::string& from, const std::string& to) override;
  std::string FullPath(const std::string& path) override;

  // From the nth WriteAt on (1 = the next one), writes fail; with once only that one fails.
  // 0 never fails.
  void FailWritesFrom(int n, bool once = false);
  // The reason a failed write gives ("No space left on device" for a full disk).
  void SetWriteError(std::string reason) { FWriteError = std::move(reason); }
  // From now on no file can be created, for that reason ("Permission denied": a read-only
  // folder); empty lifts it.
  void FailCreates(std::string reason) { FCreateError = std::move(reason); }
  // The nth Rename from now on (1 = the next) ends the process: it raises ProcessDied either
  // before it renames (nothing changes) or just after (the file has its new name). 0 never.
  enum class RenameCut { Before, After };
  void CutRename(int n, RenameCut when);
  int RenameCalls() const { return FRenameCalls; }
  int WriteCalls() const { return FWriteCalls; }
  int SyncCalls() const { return FSyncCalls; }
  int ReadCalls() const { return FReadCalls; }
  // (path, offset) of every write that went through, in order.
  const std::vector<std::pair<std::string, int64_t>>& WriteLog() const { return FWriteLog; }
  void ClearLog() { FWriteLog.clear(); }
  // Open handles fail from now on; what each file keeps of its unsynced writes depends on the
  // kind (Torn draws from rng start value tornStart). Writes work again afterwards, as on the
  // next start.
  void Crash(CrashKind kind = CrashKind::PowerLoss, uint32_t tornStart = 1);

  // The files' names, in order.
  std::vector<std::string> Names() const;
  // Whole content (synced or not); empty when the file does not exist.
  Bytes Contents(const std::string& path) const;
  // Replaces a file's content as if written and synced.
  void SetContents(const std::string& path, const Bytes& bytes);
  // A copy of every file's synced state, without open handles: a second machine that finds
  // the disk as a crash left it.
  std::unique_ptr<SDBFaultFileSystem> CrashCopy() const;

private:
  friend class SDBFaultFile;
  bool CountWrite();

  std::map<std::string, std::shared_ptr<FileState>> FFiles;
  int FGeneration = 0;
  int FWriteCalls = 0;
  int FSyncCalls = 0;
  int FReadCalls = 0;
  std::vector<std::pair<std::string, int64_t>> FWriteLog;
  int FFailFrom = 0;
  std::string FWriteError = "injected write failure";
  std::string FCreateError;
  bool FFailOnce = false;
  int FRenameCalls = 0;
  int FRenameCutAt = 0;
  RenameCut FRenameCut = RenameCut::Before;
};

// Raised by the fault file system where the process it stands for stops.
class ProcessDied : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

// A catalog that stores object headers in the database's system page: count (u16), then per
// object its name (8-bit length, text) and header (16-bit length, bytes).
class SDBTestCatalog : public vtr::IGSDBCatalog
{
public:
  explicit SDBTestCatalog(vtr::TGPageCache& cache) : FCache(&cache) {}
  vtr::TGPageCache& PageCache() override { return *FCache; }
  void SaveObject(vtr::TGSDBObject& obj) override;

  std::optional<Bytes> StoredHeader(const std::string& name);
  // Binds obj under name, reading its stored header when there is one.
  void Open(vtr::TGSDBObject& obj, const std::string& name);

private:
  std::map<std::string, Bytes> Load();
  vtr::TGPageCache* FCache;
};

// A database in memory for the index tests: the page cache, on a clock of its own so every
// run evicts the same pages, and the catalog. A file that does not exist yet is made with
// pages of pageSize bytes (0: a new file's 8192).
class SDBTestDatabase
{
public:
  SDBTestDatabase(SDBFaultFileSystem& fs, const std::string& file, uint32_t pageSize = 0,
                  int cacheSize = vtr::kSDBDefaultCacheSize);
  vtr::TGFilePageCache& Cache() { return *FCache; }
  SDBTestCatalog& Catalog() { return *FCatalog; }
  // Closes the cache and opens it again; objects are flushed before and opened again after.
  void Reopen();

private:
  uint32_t FTicks = 0;
  std::unique_ptr<vtr::TGFilePageCache> FCache;
  std::unique_ptr<SDBTestCatalog> FCatalog;
};

// Writes a new, empty database file with pages of pageSize bytes (map bits pageSize * 8); with
// crypt its pages are enciphered and the header carries the key check.
void WriteSmallPageFile(vtr::TGSDBFileSystem& fs, const std::string& path, uint32_t pageSize,
                        const vtr::TGSDBTeaCrypt* crypt = nullptr);

// A private folder, removed with everything in it when the object goes.
class TempFolder
{
public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::string Path(const std::string& name) const { return FPath + "/" + name; }

private:
  std::string FPath;
};

} // namespace vtrtest

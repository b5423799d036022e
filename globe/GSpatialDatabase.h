#pragma once
// The spatial database component: one paged file (GSDBCache.h) holding the catalog
// (GSDBTables.h) and the layers (GSDBLayers.h), opened and closed with events and observer
// codes, with layer creation, deletion, import from a data reader, compaction through a
// ".tmp" copy, change notification and transactions. Object sources that serve its layers to
// a globe, and importing a data reader as a layer, are in GSDBObjectSource.h, above this
// storage core. No Qt is used here.
//
// Opening a file that is not a sound database raises EGSDBOpenError and leaves the component
// closed and the file as it was, so that its owner can set the file aside and start anew. A
// read-only database refuses a missing or empty file the same way rather than create one.

#include "globe/GSDBFile.h"
#include "globe/GSDBLayers.h"
#include "globe/GSDBObjectCache.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vtr {

class TGSpatialDatabase;

// Progress of long work: a data reader's reading (GObjectSource.h), a compaction. Kinds above
// pProgressError reach a handler at most once a second; the others always do and restart that
// second.
enum TGProgressType {
  pProgressStart,
  pProgressEnd,
  pProgressError,
  pImporting,
  pExporting,
  pIndexing,
  pCompacting,
  pProgress
};
using TGProgressEvent =
    std::function<void(TGRoot* sender, TGProgressType kind, int32_t count, double percentage)>;
// The clock of the progress rate limit (steady time); replaceable for tests.
using TGProgressClock = std::function<std::chrono::steady_clock::time_point()>;

// Thrown by a progress handler to stop work that can be undone: an import (ImportLayer deletes
// its half-made layer) or a compaction (Compact deletes its copy). The work undoes itself as on
// a failure and lets the exception through, so the caller can tell a cancel from a failure.
class EGCancelled : public EGException
{
public:
  EGCancelled() : EGException("Cancelled") {}
};

// The file could not be opened as a database (not one, damaged, unreadable).
class EGSDBOpenError : public EGException
{
public:
  using EGException::EGException;
};

// Observer codes.
enum TGSDBNotification : int32_t {
  sdbBeforeOpen = 0,
  sdbAfterOpen = 1,
  sdbBeforeClose = 2,
  sdbAfterClose = 3,
  sdbChanged = 4 // after a batch of changes
};

class TGSpatialDatabaseSubscriber
{
public:
  virtual ~TGSpatialDatabaseSubscriber() = default;
  virtual void SpatialDatabaseNotification(TGSpatialDatabase& database, int32_t code) = 0;
};

class TGSpatialDatabase : public TGRoot, private TGPageCacheSubscriber
{
public:
  // The file system is borrowed and must outlive the database; by default the platform's.
  explicit TGSpatialDatabase(TGSDBFileSystem& fileSystem = PlatformFileSystem());
  ~TGSpatialDatabase() override;
  TGSpatialDatabase(const TGSpatialDatabase&) = delete;
  TGSpatialDatabase& operator=(const TGSpatialDatabase&) = delete;
  std::string ClassName() const override { return "TGSpatialDatabase"; }

  bool Active() const { return FActive; }
  // Opening with an empty (trimmed) DataSourceName keeps the database closed. A file that
  // cannot be opened as a database raises EGSDBOpenError.
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }

  const std::string& DataSourceName() const { return FDataSourceName; }
  // Closes, takes the name, and opens again when it was open.
  void SetDataSourceName(const std::string& value);
  int PageCacheSize() const { return FPageCacheSize; }
  void SetPageCacheSize(int value);
  int BlobCacheSize() const { return FBlobCacheSize; }
  void SetBlobCacheSize(int value);
  // Read-only when set or when the file could only be opened for reading.
  bool ReadOnly() const;
  void SetReadOnly(bool value);
  const std::string& EncryptionKey() const { return FEncryptionKey; }
  void SetEncryptionKey(const std::string& value);

  // Parts of an open database ("SpatialDatabase: not open" when closed).
  TGSDBLayerList& Layers();
  TGSDBSysRoot& SysRoot();
  TGFilePageCache& PageCache() { return *FPageCache; }
  TGSDBFileSystem& FileSystem() const { return *FFileSystem; }
  TGMapObjectCache& BlobCache() { return *FBlobCache; }
  TGMapObjectCache& EditCache() { return *FEditCache; }

  // A new layer of that name; its GUID. "CreateLayer: SDB is ReadOnly" on a read-only
  // database.
  TGUID CreateLayer(const std::string& layerName);
  // Deletes the layer when it exists (its objects leave both caches). "DeleteLayer: SDB is
  // ReadOnly" on a read-only database.
  void DeleteLayer(const TGUID& LayerID);
  // Copies every layer into a new file (the name + ".tmp") and puts it in place of this one
  // when it is smaller; returns the size before. "Compact: SDB is ReadOnly" on a read-only
  // database. Reports to OnProgress: pProgressStart (0 objects, 0 %), pCompacting after each
  // layer copied (objects copied, their share of all objects), pProgressEnd (all objects,
  // 100 %) once the copy is complete but before it takes the file's place, and pProgressError
  // when the copy is abandoned. Until the end event has returned, a handler may throw
  // EGCancelled: the copy is deleted and the database stays open as it was.
  int64_t Compact();
  // Deletes the file and starts a new, empty one (when open).
  void Clear();
  // Writes the layers, the catalog and every changed page.
  void Flush();

  // Changes inside BeginUpdate / EndUpdate are counted; the EndUpdate that closes the last level
  // with changes pending flushes and notifies code 4 (and OnChanged). When a change inside
  // failed part way (a write error), that EndUpdate undoes the whole update instead and raises.
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  // Records one change (notified at once outside an update).
  void Changed();

  // The page cache's transactions; the layers are written before a transaction begins or
  // commits, and read anew after a rollback.
  //
  // Every change reaches the file under the page cache's journal (JournalAllWrites): the work
  // of one update (or one change outside an update, or one transaction) is committed whole
  // when it ends, so a crash part way leaves the file as it was before that work.
  void BeginTransaction();
  void CommitTransaction();
  void RollbackTransaction();
  bool InTransaction() const;

  // Borrowed: a subscriber stays until UnSubscribe.
  void Subscribe(TGSpatialDatabaseSubscriber* subscriber);
  void UnSubscribe(TGSpatialDatabaseSubscriber* subscriber);

  // Raised when the set of layers (or what they hold) may have changed: opening, closing,
  // layers created or deleted, a rollback. Object sources read their layers again then.
  uint64_t LayerListSerial() const { return FLayerListSerial; }

  // Alive while the database is; sources keep a weak copy so that they never use it after.
  const std::shared_ptr<void>& AliveToken() const { return FAlive; }

  // Walks the catalog and every table of every layer (GSDBTables.h) and every index.
  void CheckIntegrity();

  std::function<void(TGSpatialDatabase&)> OnBeforeOpen;
  std::function<void(TGSpatialDatabase&)> OnAfterOpen;
  std::function<void(TGSpatialDatabase&)> OnBeforeClose;
  std::function<void(TGSpatialDatabase&)> OnAfterClose;
  std::function<void(TGSpatialDatabase&)> OnChanged;
  // Progress of Compact (sender: this database).
  TGProgressEvent OnProgress;
  void SetProgressClock(TGProgressClock clock) { FProgressClock = std::move(clock); }

private:
  void DoOpen();
  void DoClose();
  void Notify(int32_t code);
  void LoadLayers();
  void DropLayers();
  void CheckActive() const;
  void PageCacheNotification(TGPageCache& cache, TGPageCacheNotification code) override;
  // The size of the named file, -1 when it cannot be read.
  int64_t FileSize(const std::string& path);
  // OnProgress, rate-limited for kinds above pProgressError.
  void DoProgress(TGProgressType kind, int64_t count, double percentage);
  // Commits what the page cache journaled since the last commit, when no update and no
  // transaction of the caller's is open: the file then holds whole operations only.
  void CommitPending();
  // Ends an update whose work failed: outside any transaction of the caller's, what it
  // changed is rolled back.
  void AbandonUpdate();
  // Outside a transaction of the caller's, drops what changed since the last commit.
  void RollbackPending();

  TGSDBFileSystem* FFileSystem;
  bool FActive = false;
  bool FReadOnly = false;
  bool FDestroying = false;
  std::string FDataSourceName;
  int FPageCacheSize = kSDBDefaultCacheSize;
  int FBlobCacheSize = 64;
  std::string FEncryptionKey;
  std::unique_ptr<TGFilePageCache> FPageCache;
  std::unique_ptr<TGSDBSysRoot> FSysRoot;
  std::unique_ptr<TGSDBLayerList> FLayers;
  std::unique_ptr<TGMapObjectCache> FBlobCache;
  std::unique_ptr<TGMapObjectCache> FEditCache;
  std::vector<TGSpatialDatabaseSubscriber*> FSubscribers;
  int FUpdateCount = 0;
  int FChangeCount = 0;
  bool FAbandoned = false;   // an inner level of the update failed; the whole update goes
  int FTransactionCount = 0; // the caller's, open
  uint64_t FLayerListSerial = 0;
  std::shared_ptr<void> FAlive;
  TGProgressClock FProgressClock;
  std::chrono::steady_clock::time_point FProgressTimeout{};
};

} // namespace vtr

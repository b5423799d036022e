/*
 * Implements the in-memory file system that injects faults and simulates crashes, the catalog that
 * stores object headers in the system page, and the test database setup helpers. The map and every
 * open handle share one FileState per file, so a write through any handle shows up in all of them.
 * Each handle records the file system's generation when it is opened; Crash bumps the generation,
 * which makes every older handle fail. WriteAt changes Data at once and queues a copy in Pending,
 * and Sync copies Data to Synced; Crash rebuilds Data from Synced and, for Torn, from parts of
 * Pending.
 */
#include "SDBTestSupport.h"

#include "globe/GStreams.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace vtrtest {

using namespace vtr;

// ---------------------------------------------------------------------------------------------
// SDBFaultFileSystem

class SDBFaultFile : public TGSDBFile
{
public:
  SDBFaultFile(SDBFaultFileSystem& fs, std::string path,
               std::shared_ptr<SDBFaultFileSystem::FileState> state, bool writable)
      : FFs(fs), FPath(std::move(path)), FState(std::move(state)), FWritable(writable),
        FGeneration(fs.FGeneration)
  {
    // Open rejects Create and ReadWrite while this count is above zero, which gives one writer per
    // file.
    if (FWritable) ++FState->Writers;
  }
  ~SDBFaultFile() override
  {
    // Crash has already reset Writers to 0, so a handle from before the crash must not decrement
    // it again.
    if (FWritable && Alive()) --FState->Writers;
  }

  int64_t ReadAt(int64_t offset, void* buffer, int64_t count) override
  {
    if (!Alive()) return Dead();
    ++FFs.FReadCalls;
    const auto size = static_cast<int64_t>(FState->Data.size());
    // The clamp bounds the read to the bytes that exist. With size 100, offset 90 and count 20,
    // the read returns 10 bytes. An offset past the end returns 0, and std::min keeps the iterator
    // in range.
    const int64_t n = std::clamp<int64_t>(size - offset, 0, count);
    std::copy_n(FState->Data.begin() + std::min(offset, size), n, static_cast<uint8_t*>(buffer));
    return n;
  }

  bool WriteAt(int64_t offset, const void* buffer, int64_t count) override
  {
    // Dead() returns -1, so this sets the error and returns false.
    if (!Alive()) return Dead() == 0;
    if (!FWritable) {
      FError = "file is read-only";
      return false;
    }
    // A rejected write changes neither Data, Pending nor the log, but it still advances the write
    // counter.
    if (!FFs.CountWrite()) {
      FError = FFs.FWriteError;
      return false;
    }
    Bytes& data = FState->Data;
    // A write past the end grows the file and zero-fills any gap.
    if (static_cast<int64_t>(data.size()) < offset + count)
      data.resize(static_cast<size_t>(offset + count), 0);
    std::copy_n(static_cast<const uint8_t*>(buffer), count, data.begin() + offset);
    // Pending keeps its own copy of the bytes so that a Torn crash can replay them in order; later
    // writes overwrite earlier ones.
    FState->Pending.emplace_back(offset, Bytes(static_cast<const uint8_t*>(buffer),
                                               static_cast<const uint8_t*>(buffer) + count));
    FFs.FWriteLog.emplace_back(FPath, offset);
    return true;
  }

  int64_t Size() override { return Alive() ? static_cast<int64_t>(FState->Data.size()) : Dead(); }

  bool Truncate(int64_t size) override
  {
    if (!Alive()) return Dead() == 0;
    FState->Data.resize(static_cast<size_t>(size), 0);
    FState->Synced = FState->Data; // kept simple: a truncation is durable at once
    FState->Pending.clear();
    return true;
  }

  bool Sync() override
  {
    if (!Alive()) return Dead() == 0;
    ++FFs.FSyncCalls;
    // Everything written so far becomes durable, including writes made through other handles on
    // the same file.
    FState->Synced = FState->Data;
    FState->Pending.clear();
    return true;
  }

  std::string LastError() const override { return FError; }

private:
  bool Alive() const { return FGeneration == FFs.FGeneration; }
  int64_t Dead()
  {
    FError = "file system crashed";
    return -1;
  }

  SDBFaultFileSystem& FFs;
  std::string FPath;
  std::shared_ptr<SDBFaultFileSystem::FileState> FState;
  bool FWritable;
  int FGeneration;
  std::string FError;
};

std::unique_ptr<TGSDBFile> SDBFaultFileSystem::Open(const std::string& path, TGFileOpenMode mode,
                                                    std::string* error)
{
  auto it = FFiles.find(path);
  if (mode == TGFileOpenMode::Create) {
    if (!FCreateError.empty()) {
      if (error) *error = FCreateError;
      return nullptr;
    }
    if (it == FFiles.end()) it = FFiles.emplace(path, std::make_shared<FileState>()).first;
    // This check runs after the emplace, so a new entry always passes it.
    if (it->second->Writers > 0) {
      if (error) *error = "the file is open for writing elsewhere";
      return nullptr;
    }
    // Creating (or emptying) a file is durable at once.
    it->second->Data.clear();
    it->second->Synced.clear();
    it->second->Pending.clear();
    return std::make_unique<SDBFaultFile>(*this, path, it->second, true);
  }
  if (it == FFiles.end()) {
    if (error) *error = "No such file or directory";
    return nullptr;
  }
  // A Read open succeeds even while a writer holds the file.
  if (mode == TGFileOpenMode::ReadWrite && it->second->Writers > 0) {
    if (error) *error = "the file is open for writing elsewhere";
    return nullptr;
  }
  return std::make_unique<SDBFaultFile>(*this, path, it->second, mode == TGFileOpenMode::ReadWrite);
}

bool SDBFaultFileSystem::Delete(const std::string& path)
{
  return FFiles.erase(path) > 0;
}

bool SDBFaultFileSystem::Rename(const std::string& from, const std::string& to)
{
  // FRenameCutAt is an absolute call number. Clearing it means the cut fires once. With Before,
  // the exception comes ahead of the lookup, so nothing changes. With After, a missing source
  // still returns false, and the cut is spent.
  const bool cut = ++FRenameCalls == FRenameCutAt;
  if (cut) FRenameCutAt = 0;
  if (cut && FRenameCut == RenameCut::Before)
    throw ProcessDied("process died before renaming " + from);
  auto it = FFiles.find(from);
  if (it == FFiles.end()) return false;
  // The FileState moves with the name, so handles opened under the old name keep writing to the
  // renamed file.
  FFiles[to] = it->second;
  FFiles.erase(from);
  if (cut) throw ProcessDied("process died after renaming " + from);
  return true;
}

void SDBFaultFileSystem::CutRename(int n, RenameCut when)
{
  // The cut point is relative to calls made so far. After 3 renames, n = 2 cuts the 5th.
  FRenameCutAt = n > 0 ? FRenameCalls + n : 0;
  FRenameCut = when;
}

std::string SDBFaultFileSystem::FullPath(const std::string& path)
{
  // Absolute paths are kept as they are; other paths are placed under /mem/.
  return path.starts_with("/") ? path : "/mem/" + path;
}

void SDBFaultFileSystem::FailWritesFrom(int n, bool once)
{
  // After 10 writes, n = 1 makes the 11th write the first to fail.
  FFailFrom = n > 0 ? FWriteCalls + n : 0;
  FFailOnce = once;
}

bool SDBFaultFileSystem::CountWrite()
{
  ++FWriteCalls;
  // With FFailFrom 11, writes 1 to 10 pass. Without once, every write from 11 on fails. With once,
  // only write 11 fails.
  if (FFailFrom == 0 || FWriteCalls < FFailFrom) return true;
  if (FFailOnce && FWriteCalls > FFailFrom) return true;
  return false;
}

void SDBFaultFileSystem::Crash(CrashKind kind, uint32_t tornStart)
{
  ++FGeneration;
  // Injected write failures end with the crash; FailCreates and a pending CutRename stay in force.
  FFailFrom = 0;
  // The seed makes each Torn crash repeat the same fate for the same tornStart.
  std::mt19937 rng(tornStart);
  for (auto& [path, state] : FFiles) {
    if (kind != CrashKind::ProcessDied) {
      state->Data = state->Synced;
      if (kind == CrashKind::Torn)
        for (const auto& [offset, bytes] : state->Pending) {
          // Lost, whole, or torn: only its first sectors reached the disk.
          const size_t sectors = (bytes.size() + kSectorSize - 1) / kSectorSize;
          const uint32_t fate = rng() % 3;
          const size_t kept = fate == 0   ? 0
                              : fate == 1 ? bytes.size()
                                          : std::min(bytes.size(), rng() % sectors * kSectorSize);
          if (kept == 0) continue;
          if (state->Data.size() < offset + kept)
            state->Data.resize(static_cast<size_t>(offset) + kept, 0);
          std::copy_n(bytes.begin(), kept, state->Data.begin() + offset);
        }
    }
    // Whatever survived becomes the synced state. No handle is alive afterwards, so Writers drops
    // to zero.
    state->Synced = state->Data;
    state->Pending.clear();
    state->Writers = 0;
  }
}

std::vector<std::string> SDBFaultFileSystem::Names() const
{
  std::vector<std::string> names;
  for (const auto& [name, file] : FFiles)
    names.push_back(name);
  return names;
}

Bytes SDBFaultFileSystem::Contents(const std::string& path) const
{
  auto it = FFiles.find(path);
  return it == FFiles.end() ? Bytes() : it->second->Data;
}

void SDBFaultFileSystem::SetContents(const std::string& path, const Bytes& bytes)
{
  // operator[] inserts a null pointer for a new path, which the next line replaces.
  auto& state = FFiles[path];
  if (!state) state = std::make_shared<FileState>();
  state->Data = bytes;
  state->Synced = bytes;
  state->Pending.clear();
}

std::unique_ptr<SDBFaultFileSystem> SDBFaultFileSystem::CrashCopy() const
{
  auto copy = std::make_unique<SDBFaultFileSystem>();
  for (const auto& [path, state] : FFiles)
    copy->SetContents(path, state->Synced);
  return copy;
}

// ---------------------------------------------------------------------------------------------
// SDBTestCatalog

std::map<std::string, Bytes> SDBTestCatalog::Load()
{
  std::map<std::string, Bytes> objects;
  // The catalog is reread from the system page on every call. Nothing is cached in the object.
  TGPage page(*FCache, FCache->SysFirstPageID());
  TGBufferStream s(static_cast<const void*>(page.DataPtr()), page.Size());
  TGStreamReader r(s);
  const int count = r.ReadWord();
  for (int i = 0; i < count; ++i) {
    const std::string name = r.ReadShortString();
    // The header length is a 16-bit word, read before the header bytes it sizes.
    Bytes header(r.ReadWord());
    r.ReadBuffer(header.data(), static_cast<int64_t>(header.size()));
    objects[name] = std::move(header);
  }
  return objects;
}

void SDBTestCatalog::SaveObject(TGSDBObject& obj)
{
  // Saving is read-modify-write of the whole page. A name already present is replaced, and the map
  // writes entries sorted by name.
  std::map<std::string, Bytes> objects = Load();
  TGMemoryStream header;
  TGStreamWriter hw(header);
  obj.WriteHeader(hw);
  objects[obj.Name()] = header.Bytes();
  TGPage page(*FCache, FCache->SysFirstPageID());
  TGBufferStream s(static_cast<void*>(page.DataPtr()), page.Size());
  TGStreamWriter w(s);
  w.WriteWord(static_cast<uint16_t>(objects.size()));
  for (const auto& [name, bytes] : objects) {
    w.WriteShortString(name);
    w.WriteWord(static_cast<uint16_t>(bytes.size()));
    w.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  }
  page.SetModified();
  // Every object this catalog saves or opens from a stored header gets root ID 1.
  obj.SetRootID(1);
}

std::optional<Bytes> SDBTestCatalog::StoredHeader(const std::string& name)
{
  std::map<std::string, Bytes> objects = Load();
  auto it = objects.find(name);
  if (it == objects.end()) return std::nullopt;
  return it->second;
}

void SDBTestCatalog::Open(TGSDBObject& obj, const std::string& name)
{
  // With a stored header, the object is rebuilt from it. Otherwise it is created fresh under the
  // name.
  if (std::optional<Bytes> header = StoredHeader(name)) {
    TGMemoryStream s(*header);
    obj.Create(*this, name, &s);
    obj.SetRootID(1);
  } else {
    obj.Create(*this, name);
  }
}

// ---------------------------------------------------------------------------------------------

SDBTestDatabase::SDBTestDatabase(SDBFaultFileSystem& fs, const std::string& file, uint32_t pageSize,
                                 int cacheSize)
{
  // A small-page file is written only when a page size is given and the file is absent; otherwise
  // the cache's own defaults apply.
  if (pageSize != 0 && !fs.Exists(fs.FullPath(file))) WriteSmallPageFile(fs, file, pageSize);
  FCache = std::make_unique<TGFilePageCache>(fs);
  // Ticks come from a counter owned by this object, so eviction order does not depend on real
  // time.
  FCache->SetTickSource([this] { return ++FTicks; });
  FCache->SetCacheSize(cacheSize);
  FCache->SetDataFile(file);
  FCache->Open();
  FCatalog = std::make_unique<SDBTestCatalog>(*FCache);
}

void SDBTestDatabase::Reopen()
{
  // Close comes first so the cache reads the file again on Open.
  FCache->Close();
  FCache->Open();
}

void WriteSmallPageFile(TGSDBFileSystem& fs, const std::string& path, uint32_t pageSize,
                        const TGSDBTeaCrypt* crypt)
{
  TGPageCacheHeader h;
  h.Version = kSDBVersion;
  h.PageSize = pageSize;
  // One bit per page in the map: a 1024-byte page gives 8192 bits.
  h.PageMapBits = pageSize * 8;
  h.AllocatedPageCount = 1;
  if (crypt) {
    h.EncryptionType = 1;
    // EncryptionType is set before the checksum is computed over the header.
    h.EncryptionChecksum = crypt->Checksum(h);
  }
  // The buffer holds the header block followed by exactly one page, matching AllocatedPageCount 1.
  Bytes bytes(static_cast<size_t>(kSDBHeaderBlockSize + pageSize), 0);
  const TGPageCacheHeaderBytes encoded = EncodePageCacheHeader(h);
  std::copy(encoded.begin(), encoded.end(), bytes.begin());
  // The page byte is set before enciphering, so it is stored enciphered.
  bytes[kSDBHeaderBlockSize] = 1;
  if (crypt) crypt->Encipher(bytes.data() + kSDBHeaderBlockSize, pageSize);
  std::unique_ptr<TGSDBFile> file = fs.Open(fs.FullPath(path), TGFileOpenMode::Create, nullptr);
  file->WriteAt(0, bytes.data(), static_cast<int64_t>(bytes.size()));
  file->Sync();
}

TempFolder::TempFolder()
{
  std::string pattern = (std::filesystem::temp_directory_path() / "vtr-sdb-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place. On failure FPath stays empty, and the destructor removes
  // nothing.
  if (char* made = ::mkdtemp(pattern.data())) FPath = made;
}

TempFolder::~TempFolder()
{
  std::error_code ec;
  // The error_code overload keeps remove_all from throwing inside a destructor.
  if (!FPath.empty()) std::filesystem::remove_all(FPath, ec);
}

} // namespace vtrtest

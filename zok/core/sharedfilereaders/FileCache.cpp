/*
 * Holds file blocks in memory, bounded by one count of blocks shared by all paths. A fill takes
 * memory from TakeSpareBuffer, puts file data in it and hands it to Save, which evicts when no
 * block is free; Read then finds it through the index of last bytes. Evicted buffers go to a short
 * spare list, and an arena slot returns by itself when its last holder lets go. List, index and
 * m_freeBlocks have to change together whenever a block comes or goes. FileCacheSingleton adds the
 * locking, and call_once makes the one process-wide instance.
 */
#include "zok/core/sharedfilereaders/FileCache.h"

#include "zok/core/media/buffer.h"
#include "zok/core/media/check.h"
#include "zok/core/sharedfilereaders/Logger.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <mutex>
#include <vector>

namespace zok {

namespace sharedfilereaders {
namespace {
const log4cxx::LoggerPtr g_logger = log4cxx::Logger::getLogger("vrkedit.sharedfilereaders.filereader");
}  // namespace
const log4cxx::LoggerPtr& Logger() { return g_logger; }
}  // namespace sharedfilereaders

namespace {

// The comparison check's text, for strings (which the checks take as texts).
void CheckPath(const std::string& path) {
  if (path.empty()) ThrowRuntimeError("[FileCache: Invalid File Name] [ value1 () is not != value2 () ]");
}

}  // namespace

IFileCache::~IFileCache() = default;

// SLOTS blocks of one size in one anonymous mapping, 2 MiB aligned and
// advised for huge pages; pages are touched only as blocks fill. A block
// handed out keeps the arena alive and gives its slot back when its last
// holder drops it, from any thread.
class BlockArena : public std::enable_shared_from_this<BlockArena> {
 public:
  // Zero sizes, a total above 64 GiB and a failed mmap give null, not an exception.
  static std::shared_ptr<BlockArena> Make(std::uint32_t slots, std::uint32_t blockSize) {
    constexpr std::size_t kPage = 4096;
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    constexpr std::size_t kMaxBytes = std::size_t{64} << 30;
    if (slots == 0 || blockSize == 0) return nullptr;
    // Rounds a block up to whole pages so that each slot starts on a page: 5000 bytes take 8192,
    // while 262144 stay as they are.
    const std::size_t stride = (std::size_t{blockSize} + kPage - 1) / kPage * kPage;
    // Dividing the limit, rather than multiplying first, keeps the product below from overflowing.
    if (stride > kMaxBytes / slots) return nullptr;
    const std::size_t bytes = stride * slots;
    // mmap promises page alignment only, so one extra huge page leaves room to move the base up
    // and still fit all slots.
    const std::size_t mapped = bytes + kHuge;
    void* map = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (map == MAP_FAILED) return nullptr;
    // A map at 0x300000 gets its base at 0x400000; one already on a 2 MiB boundary keeps its
    // address.
    auto* base = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(map) + kHuge - 1) & ~(kHuge - 1));
    ::madvise(base, bytes, MADV_HUGEPAGE);  // advice only: 4 KiB pages still work
    return std::shared_ptr<BlockArena>(new BlockArena(map, mapped, base, stride, slots, blockSize));
  }

  // Takes the address and length of the mapping itself, not the aligned base.
  ~BlockArena() { ::munmap(m_map, m_mapped); }

  // A free slot as an empty buffer of one block size; null when all are held.
  std::shared_ptr<IBuffer> Take() {
    std::uint32_t slot = 0;
    {
      std::lock_guard lock(m_lock);
      // Returned slots go out before fresh ones, so the touched part of the mapping grows only
      // when none is waiting.
      if (!m_returned.empty()) {
        slot = m_returned.back();
        m_returned.pop_back();
      } else if (m_untouched < m_slots) {
        // Room for every slot out to come back, so giving one back (from a
        // destructor) never allocates.
        if (m_returned.capacity() <= m_untouched)
          m_returned.reserve(std::min<std::size_t>(m_slots, std::max<std::size_t>(64, 2 * std::size_t{m_untouched})));
        // With 416 slots the reserve asks for 64, 128, 256 and then 416 as slots go out. It comes
        // before the increment, so a reserve that throws loses no slot.
        slot = m_untouched++;
      } else {
        return nullptr;
      }
    }
    // The slot goes back once the buffer is gone (the arena still mapped).
    struct Held {
      std::shared_ptr<IBuffer> buffer;
      std::shared_ptr<BlockArena> arena;
      std::uint32_t slot = 0;
      // The buffer must let go of the memory before the slot can be handed to another thread. The
      // arena member is released after this body, so Give still has its lock and vector even if
      // this was the last reference.
      ~Held() {
        buffer.reset();
        if (arena) arena->Give(slot);
      }
    };
    std::shared_ptr<Held> held;
    try {
      held = std::make_shared<Held>();
      held->buffer = CreateBuffer();
      held->buffer->Attach(m_base + std::size_t{slot} * m_stride, m_blockSize, 0);
    } catch (...) {
      // held->arena is still null here, so the destructor of Held does not give the slot back a
      // second time.
      Give(slot);
      throw;
    }
    held->slot = slot;
    held->arena = shared_from_this();
    IBuffer* raw = held->buffer.get();
    // An aliasing pointer: callers see the buffer but share the count of Held, so use_count in
    // KeepSpare tells whether anyone else holds the slot.
    return std::shared_ptr<IBuffer>(std::move(held), raw);
  }

 private:
  BlockArena(void* map, std::size_t mapped, std::uint8_t* base, std::size_t stride, std::uint32_t slots,
             std::uint32_t blockSize)
      : m_map(map), m_mapped(mapped), m_base(base), m_stride(stride), m_slots(slots), m_blockSize(blockSize) {}

  void Give(std::uint32_t slot) {
    std::lock_guard lock(m_lock);
    m_returned.push_back(slot);
  }

  void* const m_map;
  const std::size_t m_mapped;
  std::uint8_t* const m_base;
  const std::size_t m_stride;
  const std::uint32_t m_slots;
  const std::uint32_t m_blockSize;
  std::mutex m_lock;
  std::uint32_t m_untouched = 0;  // slots above this were never handed out
  std::vector<std::uint32_t> m_returned;
};

// A block size over 32 bits leaves capacity and block size at 0. Otherwise the division drops the
// remainder: 1000000 bytes in blocks of 262144 give 3 blocks.
FileCache::FileCache(unsigned long cacheSize, unsigned long blockSize) {
  if (blockSize > std::numeric_limits<std::uint32_t>::max()) return;
  m_blockSize = static_cast<std::uint32_t>(blockSize);
  if (cacheSize != 0 && blockSize != 0) {
    m_capacity = static_cast<std::uint32_t>(
        std::min<unsigned long>(cacheSize / blockSize, std::numeric_limits<std::uint32_t>::max()));
  }
  m_freeBlocks = m_capacity;
}

FileCache::~FileCache() = default;

// Callers get the shared entry itself, so an adapter that keeps it sees later stores and evictions
// without another lookup.
std::shared_ptr<CachedFileInfo> FileCache::GetFileInfo(std::string path) {
  CheckPath(path);
  auto& entry = m_files[path];
  if (!entry) {
    entry = std::make_shared<CachedFileInfo>(std::make_shared<FileCacheBlockList>(),
                                             std::make_shared<FileCacheBlockIndex>());
  }
  return entry;
}

bool FileCache::EvictOldest(CachedFileInfo& file) {
  auto& blocks = *file.first;
  if (blocks.empty()) return false;
  // Save appends at the back and Read moves nothing, so the front is the block stored longest ago,
  // not the one least recently used.
  const auto oldest = blocks.begin();
  auto& index = *file.second;
  const auto key = index.find(oldest->offset + m_blockSize - 1);
  // The key goes only if it names this very node, and before the node is erased, while the
  // iterator can still be compared.
  if (key != index.end() && key->second == oldest) index.erase(key);
  KeepSpare(std::move(oldest->block));
  blocks.erase(oldest);
  ++m_freeBlocks;
  return true;
}

void FileCache::Save(std::shared_ptr<CachedFileInfo> file, std::shared_ptr<IBuffer> block, std::uint64_t offset) {
  CheckNotNull(file, "Invalid File Info Pointer");
  CheckNotNull(block, "Invalid buffer Pointer");
  CheckNotEqual(m_capacity, "Not Enough Cache Space", 0u);
  // The short block at the end of a file does not pass this check. The index keys and the length
  // computed in Read rely on one size for all blocks.
  CheckEqual(block->GetDataSize(), "Invalid buffer Size", m_blockSize);

  auto& blocks = *file->first;
  auto& index = *file->second;
  const std::uint64_t key = offset + m_blockSize - 1;
  // A block stored again at the same offset takes the old one's place, so no
  // block stays in the list without its key (it would never be given back).
  if (const auto same = index.find(key); same != index.end()) {
    KeepSpare(std::move(same->second->block));
    blocks.erase(same->second);
    index.erase(same);
    ++m_freeBlocks;
  }
  // The file being stored pays first, so a long read of one file replaces its own blocks and
  // leaves those of others alone.
  if (m_freeBlocks == 0) EvictOldest(*file);
  // The map is unordered, so which file comes first here is arbitrary.
  if (m_freeBlocks == 0 && !m_files.empty()) EvictOldest(*m_files.begin()->second);
  // Neither this file nor the first one held a block: any file holding one
  // gives it up.
  for (auto it = m_files.begin(); m_freeBlocks == 0 && it != m_files.end(); ++it) EvictOldest(*it->second);
  if (m_freeBlocks == 0) ThrowError("Not Enough Cache Space");

  blocks.push_back(FileCacheBlock{std::move(block), offset});
  --m_freeBlocks;
  // List iterators stay valid while other nodes come and go, which lets the index keep one per
  // block.
  index[key] = std::prev(blocks.end());
}

void FileCache::Read(const std::shared_ptr<CachedFileInfo>& file, unsigned char* destination, std::uint64_t& offset,
                     std::uint32_t bytesToRead, std::uint32_t* bytesRead) {
  CheckNotNull(file, "File Cache Not Created");
  CheckNotNull(destination, "Invalid Buffer Pointer");
  CheckNotNull(bytesRead, "Invalid Buffer Pointer");
  const auto& index = *file->second;
  // With blocks of 262144 bytes, the block at 262144 has key 524287. Offset 300000 finds it and
  // starts 37856 bytes in, leaving at most 224288 to copy. Offset 100000 can find it too, but lies
  // before the block and counts as a miss.
  const auto found = index.lower_bound(offset);
  if (found == index.end()) return;
  const FileCacheBlock& cached = *found->second;
  const std::uint32_t size = cached.block->GetDataSize();
  // The order matters because the values are unsigned: size - 1 would wrap for an empty block, and
  // the subtraction for an offset before the block.
  if (size == 0 || offset < cached.offset || offset - cached.offset > size - 1) return;
  const auto start = static_cast<std::uint32_t>(offset - cached.offset);
  const std::uint32_t n = std::min(bytesToRead, m_blockSize - start);
  if (n == 0) return;
  cached.block->CopyTo(destination, n, start);
  *bytesRead += n;
  offset += n;
}

// The caller moves its reference in, so a count of 1 means that no other holder can see the memory
// when a later fill overwrites it. A buffer that does not qualify is simply released.
void FileCache::KeepSpare(std::shared_ptr<IBuffer> buffer) {
  // Only memory nobody else holds, and of the right size.
  if (buffer && buffer.use_count() == 1 && buffer->GetCapacity() == m_blockSize && m_spare.size() < kMaxSpareBuffers)
    m_spare.push_back(std::move(buffer));
}

std::shared_ptr<IBuffer> FileCache::TakeSpareBuffer() {
  if (m_spare.empty()) {
    if (!m_arenaTried) {
      // Set before the attempt, so a failed mapping is not tried again at each fill.
      m_arenaTried = true;
      // The cache's blocks, the spares and one fill per file in flight.
      const std::uint64_t slots = std::uint64_t{m_capacity} + kMaxSpareBuffers + 8;
      if (m_capacity != 0 && slots <= std::numeric_limits<std::uint32_t>::max())
        m_arena = BlockArena::Make(static_cast<std::uint32_t>(slots), m_blockSize);
    }
    // Also null when all slots are out; the caller then has to bring its own buffer.
    return m_arena ? m_arena->Take() : nullptr;
  }
  auto buffer = std::move(m_spare.back());
  m_spare.pop_back();
  buffer->SetDataSize(0);
  return buffer;
}

// Spares and the arena stay, ready for later fills.
void FileCache::Clear() {
  m_freeBlocks = m_capacity;
  m_files.clear();
}

void FileCache::Flush(std::string path) {
  CheckPath(path);
  // This creates the entry of an unknown path, so the erase below finds exactly one either way.
  const auto file = GetFileInfo(path);
  // Save keeps one key per block, so the index size is the number of blocks to give back.
  m_freeBlocks += static_cast<std::uint32_t>(file->second->size());
  const std::size_t erased = m_files.erase(path);
  CheckEqual(erased, "FileCache::Flush Failed: ", std::size_t{1});
}

FileCacheSingleton::FileCacheSingleton(unsigned long cacheSize, unsigned long blockSize)
    : m_cache(cacheSize, blockSize) {}

FileCacheSingleton::~FileCacheSingleton() = default;

std::shared_ptr<CachedFileInfo> FileCacheSingleton::GetFileInfo(std::string path) {
  // Exclusive, because a lookup may insert a new entry.
  std::unique_lock lock(m_lock);
  return m_cache.GetFileInfo(std::move(path));
}

void FileCacheSingleton::Save(std::shared_ptr<CachedFileInfo> file, std::shared_ptr<IBuffer> block,
                              std::uint64_t offset) {
  std::unique_lock lock(m_lock);
  m_cache.Save(std::move(file), std::move(block), offset);
}

void FileCacheSingleton::Read(const std::shared_ptr<CachedFileInfo>& file, unsigned char* destination,
                              std::uint64_t& offset, std::uint32_t bytesToRead, std::uint32_t* bytesRead) {
  // Shared is enough because FileCache::Read changes only the caller's offset, count and
  // destination. Recording hits, say for eviction by last use, would need the exclusive lock.
  std::shared_lock lock(m_lock);
  m_cache.Read(file, destination, offset, bytesToRead, bytesRead);
}

void FileCacheSingleton::Clear() {
  std::unique_lock lock(m_lock);
  m_cache.Clear();
}

void FileCacheSingleton::Flush(std::string path) {
  std::unique_lock lock(m_lock);
  m_cache.Flush(std::move(path));
}

std::uint32_t FileCacheSingleton::GetBlockCount() {
  std::shared_lock lock(m_lock);
  return m_cache.GetBlockCount();
}

std::uint32_t FileCacheSingleton::GetBlockSize() {
  std::shared_lock lock(m_lock);
  return m_cache.GetBlockSize();
}

std::shared_ptr<IBuffer> FileCacheSingleton::TakeSpareBuffer() {
  // Exclusive, because this pops the spare list and may create the arena.
  std::unique_lock lock(m_lock);
  return m_cache.TakeSpareBuffer();
}

std::uint32_t FileCacheSingleton::GetFreeBlockCount() {
  std::shared_lock lock(m_lock);
  return m_cache.GetFreeBlockCount();
}

namespace {

// Both entry points use this one flag, so a second caller waits until the first has finished. If
// the construction throws, the flag stays unset and the next call tries again.
std::once_flag g_cacheOnce;
FileCacheSingleton* g_cache = nullptr;

void MakeCache(unsigned long cacheSize, unsigned long blockSize) {
  g_cache = new FileCacheSingleton(cacheSize, blockSize);
  LOG4CXX_INFO(sharedfilereaders::Logger(), "File cache created: " << g_cache->GetBlockCount() << " blocks of "
                                                                   << g_cache->GetBlockSize() << " bytes");
}

}  // namespace

void CreateFileCache(unsigned long cacheSize, unsigned long blockSize) {
  std::call_once(g_cacheOnce, MakeCache, cacheSize, blockSize);
}

FileCacheSingleton& GetFileCache() {
  // Returns only once g_cache is set, by this call or an earlier one, so the dereference below has
  // an object.
  std::call_once(g_cacheOnce, MakeCache, kDefaultFileCacheSize, kDefaultFileCacheBlockSize);
  return *g_cache;
}

}  // namespace zok

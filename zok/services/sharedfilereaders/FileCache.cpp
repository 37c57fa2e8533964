#include "zok/services/sharedfilereaders/FileCache.h"

#include "zok/core/media/buffer.h"
#include "zok/core/media/check.h"
#include "zok/services/sharedfilereaders/Logger.h"

#include <algorithm>
#include <limits>
#include <mutex>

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
  const auto oldest = blocks.begin();
  auto& index = *file.second;
  const auto key = index.find(oldest->offset + m_blockSize - 1);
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
  if (m_freeBlocks == 0) EvictOldest(*file);
  if (m_freeBlocks == 0 && !m_files.empty()) EvictOldest(*m_files.begin()->second);
  // Neither this file nor the first one held a block: any file holding one
  // gives it up.
  for (auto it = m_files.begin(); m_freeBlocks == 0 && it != m_files.end(); ++it) EvictOldest(*it->second);
  if (m_freeBlocks == 0) ThrowError("Not Enough Cache Space");

  blocks.push_back(FileCacheBlock{std::move(block), offset});
  --m_freeBlocks;
  index[key] = std::prev(blocks.end());
}

void FileCache::Read(const std::shared_ptr<CachedFileInfo>& file, unsigned char* destination, std::uint64_t& offset,
                     std::uint32_t bytesToRead, std::uint32_t* bytesRead) {
  CheckNotNull(file, "File Cache Not Created");
  CheckNotNull(destination, "Invalid Buffer Pointer");
  CheckNotNull(bytesRead, "Invalid Buffer Pointer");
  const auto& index = *file->second;
  const auto found = index.lower_bound(offset);
  if (found == index.end()) return;
  const FileCacheBlock& cached = *found->second;
  const std::uint32_t size = cached.block->GetDataSize();
  if (size == 0 || offset < cached.offset || offset - cached.offset > size - 1) return;
  const auto start = static_cast<std::uint32_t>(offset - cached.offset);
  const std::uint32_t n = std::min(bytesToRead, m_blockSize - start);
  if (n == 0) return;
  cached.block->CopyTo(destination, n, start);
  *bytesRead += n;
  offset += n;
}

void FileCache::KeepSpare(std::shared_ptr<IBuffer> buffer) {
  // Only memory nobody else holds, and of the right size.
  if (buffer && buffer.use_count() == 1 && buffer->GetCapacity() == m_blockSize && m_spare.size() < kMaxSpareBuffers)
    m_spare.push_back(std::move(buffer));
}

std::shared_ptr<IBuffer> FileCache::TakeSpareBuffer() {
  if (m_spare.empty()) return nullptr;
  auto buffer = std::move(m_spare.back());
  m_spare.pop_back();
  buffer->SetDataSize(0);
  return buffer;
}

void FileCache::Clear() {
  m_freeBlocks = m_capacity;
  m_files.clear();
}

void FileCache::Flush(std::string path) {
  CheckPath(path);
  const auto file = GetFileInfo(path);
  m_freeBlocks += static_cast<std::uint32_t>(file->second->size());
  const std::size_t erased = m_files.erase(path);
  CheckEqual(erased, "FileCache::Flush Failed: ", std::size_t{1});
}

FileCacheSingleton::FileCacheSingleton(unsigned long cacheSize, unsigned long blockSize)
    : m_cache(cacheSize, blockSize) {}

FileCacheSingleton::~FileCacheSingleton() = default;

std::shared_ptr<CachedFileInfo> FileCacheSingleton::GetFileInfo(std::string path) {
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
  std::unique_lock lock(m_lock);
  return m_cache.TakeSpareBuffer();
}

std::uint32_t FileCacheSingleton::GetFreeBlockCount() {
  std::shared_lock lock(m_lock);
  return m_cache.GetFreeBlockCount();
}

namespace {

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
  std::call_once(g_cacheOnce, MakeCache, kDefaultFileCacheSize, kDefaultFileCacheBlockSize);
  return *g_cache;
}

}  // namespace zok

/*
 * Reads files by position through a chain of adapters. FileReaderAdapter forwards to a SharedFile,
 * which gets its reader from an opener and guards it with a mutex; the sync decorator puts a lock
 * of its own around reads and size queries. The cache decorator answers from the block cache and,
 * on a miss, reads one block through its inner adapter, copies the wanted part out and stores the
 * block for later reads. OpenFile has to succeed first, since a SharedFile without a reader fails
 * each read with -1.
 */
#include "zok/core/sharedfilereaders/FileReaderAdapters.h"

#include "zok/core/media/buffer.h"
#include "zok/core/media/check.h"
#include "zok/core/sharedfilereaders/Logger.h"

#include <algorithm>
#include <exception>
#include <limits>

namespace zok {

SharedFile::SharedFile(std::string path, std::shared_ptr<ISharedFileOpener> opener)
    : m_path(std::move(path)), m_opener(std::move(opener)) {}

SharedFile::~SharedFile() = default;

int SharedFile::OpenFile() {
  std::lock_guard lock(m_lock);
  // Opening an open file succeeds and keeps its reader and position.
  if (m_reader) return 0;
  if (!m_opener) return -1;
  m_reader = m_opener->Open(m_path);
  m_position = 0;
  return m_reader ? 0 : -1;
}

void SharedFile::CloseFile() {
  // Declared outside the locked scope, so the reader is destroyed after the lock is released and
  // other callers do not wait for it.
  std::unique_ptr<ISharedFileReader> closing;
  {
    std::lock_guard lock(m_lock);
    closing = std::move(m_reader);
  }
}

// The end is judged by where the last successful read stopped, whichever caller made it. A closed
// file counts as being at its end.
int SharedFile::IsEndOfFile() {
  std::lock_guard lock(m_lock);
  return !m_reader || m_position >= m_reader->Size() ? 1 : 0;
}

int SharedFile::ReadFile(std::uint64_t position, void* buffer, std::uint32_t count, std::uint32_t* read) {
  std::lock_guard lock(m_lock);
  if (read) *read = 0;
  if (!m_reader || !buffer || !read) return -1;
  if (m_reader->Read(buffer, position, count, *read) != 0) return -1;
  *read = std::min(*read, count);
  // The count was clamped first, so a reader reporting more than was asked for cannot push the
  // position too far. A failed read leaves the position alone.
  m_position = position + *read;
  return 0;
}

std::uint64_t SharedFile::GetFileSize() {
  std::lock_guard lock(m_lock);
  // The largest value, not 0, stands for a closed file, so no ordinary offset looks like its end.
  return m_reader ? m_reader->Size() : std::numeric_limits<std::uint64_t>::max();
}

void SharedFile::GetFileNameInto(std::string& name) {
  std::lock_guard lock(m_lock);
  name = m_reader ? m_path : std::string();
}

FileReaderAdapter::FileReaderAdapter(std::shared_ptr<SharedFile> reader) : m_reader(std::move(reader)) {}
FileReaderAdapter::~FileReaderAdapter() = default;

int FileReaderAdapter::Read(unsigned char* buffer, std::uint64_t offset, std::uint32_t bytesToRead,
                            std::uint32_t* bytesRead) {
  return m_reader->ReadFile(offset, buffer, bytesToRead, bytesRead);
}
int FileReaderAdapter::IsEndOfFile() { return m_reader->IsEndOfFile(); }
std::uint64_t FileReaderAdapter::GetFileSize() { return m_reader->GetFileSize(); }
void FileReaderAdapter::GetFileName(std::string& name) { m_reader->GetFileNameInto(name); }

FileReaderAdapterSyncDecorator::FileReaderAdapterSyncDecorator(std::unique_ptr<IFileReaderAdapter> inner)
    : m_inner(std::move(inner)) {}
FileReaderAdapterSyncDecorator::~FileReaderAdapterSyncDecorator() = default;

int FileReaderAdapterSyncDecorator::Read(unsigned char* buffer, std::uint64_t offset, std::uint32_t bytesToRead,
                                         std::uint32_t* bytesRead) {
  std::lock_guard lock(m_lock);
  return m_inner->Read(buffer, offset, bytesToRead, bytesRead);
}
int FileReaderAdapterSyncDecorator::IsEndOfFile() {
  std::lock_guard lock(m_lock);
  return m_inner->IsEndOfFile();
}
std::uint64_t FileReaderAdapterSyncDecorator::GetFileSize() {
  std::lock_guard lock(m_lock);
  return m_inner->GetFileSize();
}
void FileReaderAdapterSyncDecorator::GetFileName(std::string& name) { m_inner->GetFileName(name); }

// The cache is held by reference and has to outlive this decorator.
FileReaderAdapterCacheDecorator::FileReaderAdapterCacheDecorator(std::unique_ptr<IFileReaderAdapter> inner,
                                                                 std::shared_ptr<CachedFileInfo> file,
                                                                 IFileCache& cache)
    : m_inner(std::move(inner)), m_cache(cache), m_file(std::move(file)) {}
FileReaderAdapterCacheDecorator::~FileReaderAdapterCacheDecorator() = default;

int FileReaderAdapterCacheDecorator::IsEndOfFile() { return m_inner->IsEndOfFile(); }
std::uint64_t FileReaderAdapterCacheDecorator::GetFileSize() { return m_inner->GetFileSize(); }
void FileReaderAdapterCacheDecorator::GetFileName(std::string& name) { m_inner->GetFileName(name); }

// The value in *bytesRead counts on entry too: that many bytes are taken as already in the buffer,
// and reading goes on behind them. Reaching the end of the file returns 0 with a smaller count.
int FileReaderAdapterCacheDecorator::Read(unsigned char* buffer, std::uint64_t offset, std::uint32_t bytesToRead,
                                          std::uint32_t* bytesRead) {
  CheckNotNull(bytesRead, "Invalid Buffer");
  CheckTrue(*bytesRead <= bytesToRead, "Number of bytes read can't exceed number of bytes to read");
  if (*bytesRead == bytesToRead) return 0;
  // Checked here, not only by the fill: a cache refusing a null destination
  // while the fill finds the block cached would go round for ever.
  CheckNotNull(buffer, "Invalid Destination Buffer");
  // With an empty cache, blocks of 262144 bytes and 300000 bytes wanted from offset 0, the first
  // fill delivers 262144 bytes. The second round misses at offset 262144, reads the next block and
  // copies 37856 bytes of it.
  while (true) {
    CacheDataRead(buffer + *bytesRead, offset, bytesToRead - *bytesRead, bytesRead);
    if (*bytesRead >= bytesToRead) return 0;
    // Cached adds no bytes; the next turn of the loop copies them from the cache.
    const Fill fill = FillFromFile(buffer + *bytesRead, bytesToRead - *bytesRead, bytesRead, offset);
    if (fill == Fill::Failed) return -1;
    if (*bytesRead >= bytesToRead) return 0;
    if (offset >= m_inner->GetFileSize()) return 0;
    // The file gave nothing below its size (it shrank, or its reader knows
    // no size): as at its end, rather than asking again forever.
    if (fill == Fill::NoData) return 0;
  }
}

// A cache that throws counts as a miss, so the read goes on from the file.
void FileReaderAdapterCacheDecorator::CacheDataRead(unsigned char* destination, std::uint64_t& offset,
                                                    std::uint32_t count, std::uint32_t* bytesRead) {
  try {
    m_cache.Read(m_file, destination, offset, count, bytesRead);
  } catch (const std::exception& e) {
    LOG4CXX_WARN(sharedfilereaders::Logger(), "Read from FileCache failed" << e.what());
  }
}

void FileReaderAdapterCacheDecorator::CacheDataSave(std::shared_ptr<IBuffer> block, std::uint64_t offset) {
  try {
    m_cache.Save(m_file, std::move(block), offset);
  } catch (const std::exception& e) {
    LOG4CXX_WARN(sharedfilereaders::Logger(), "Save to FileCache failed" << e.what());
  }
}

FileReaderAdapterCacheDecorator::Fill FileReaderAdapterCacheDecorator::FillFromFile(unsigned char* destination,
                                                                                    std::uint32_t count,
                                                                                    std::uint32_t* bytesRead,
                                                                                    std::uint64_t& offset) {
  std::lock_guard lock(m_fillLock);
  // Another user may have stored this block while this one waited for the
  // fill lock: then the caller reads it from the cache.
  {
    // Reading one byte into locals tests for the block without moving the caller's offset or
    // count.
    unsigned char probe = 0;
    std::uint64_t at = offset;
    std::uint32_t got = 0;
    try {
      m_cache.Read(m_file, &probe, at, 1, &got);
    } catch (const std::exception&) {
      got = 0;
    }
    if (got != 0) return Fill::Cached;
  }
  CheckNotNull(destination, "Invalid Destination Buffer");
  const std::uint32_t blockSize = m_cache.GetBlockSize();
  std::uint32_t read = 0;
  std::shared_ptr<IBuffer> block;
  try {
    block = m_cache.TakeSpareBuffer();
  } catch (const std::exception&) {
  }
  // Reached with no block both when the cache has none to give and when it threw.
  if (!block) block = CreateBuffer();
  if (blockSize != 0) {
    // Spares already have this capacity, as KeepSpare lets in no other, so reusing one costs no
    // allocation.
    if (block->GetCapacity() != blockSize) block->Allocate(blockSize);
    // The block starts at the wanted offset, not at a multiple of the block size: a miss at 100
    // reads bytes 100 to 262243.
    if (m_inner->Read(block->GetInnerBuffer(), offset, blockSize, &read) != 0) return Fill::Failed;
  }
  block->SetDataSize(std::min(read, blockSize));
  const std::uint32_t size = block->GetDataSize();
  // Also the result for a block size of 0, where nothing was read.
  if (size == 0) return Fill::NoData;
  const std::uint32_t n = std::min(count, size);
  block->CopyTo(destination, n, 0);
  // The caller's bytes are copied before the store, so a block the cache refuses, such as the
  // short one at the end of a file, costs a log line but not the read.
  CacheDataSave(block, offset);
  *bytesRead += n;
  offset += n;
  return Fill::Read;
}

}  // namespace zok

/*
 * Gives the MPEG readers one way to read bytes at a position, whether the media is a local file, a
 * file behind the process's shared readers, an HTTP resource or a block of memory.
 * OpenMpegByteSource chooses the source from the form of the path and the caching settings, and
 * returns null when it cannot be opened. ReadAt returns the number of bytes delivered, fewer than
 * asked for at the end of the data, and -1 on a failure that delivered nothing. Each source holds
 * its own handle or reader and gives it up in its destructor, except the memory source, which only
 * borrows its data.
 */
#include "vrkdatareader/extractors/ByteSource.h"

#include "platform/paths/below_root.h"
#include "zok/core/sharedfilereaders/SharedFileReaders.h"

#include <curl/curl.h>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Owns the descriptor it is given and closes it. Reads use pread, which leaves the file offset
// alone, so reads at different positions do not disturb each other.
class FileByteSource : public IMpegByteSource {
 public:
  explicit FileByteSource(int fd) : m_fd(fd) {}
  ~FileByteSource() override { ::close(m_fd); }
  int64_t Size() override {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) return -1;
    return st.st_size;
  }
  int64_t LocalSize() override { return Size(); }
  int64_t ReadAt(uint64_t pos, uint8_t* dst, size_t n) override {
    size_t done = 0;
    // pread may deliver less than asked for, so the loop goes on until the buffer is full or the
    // file ends. Asking for 100 bytes at 950 of a 1000-byte file returns 50.
    while (done < n) {
      const ssize_t r = ::pread(m_fd, dst + done, n - done, static_cast<off_t>(pos + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        // Bytes already read are not thrown away: the error shows only if a later call fails on
        // its first read.
        return done ? static_cast<int64_t>(done) : -1;
      }
      if (r == 0) break;
      done += static_cast<size_t>(r);
    }
    return static_cast<int64_t>(done);
  }

 private:
  int m_fd;
};

// The byte-level reader the process's shared file readers open a local file
// with.
class LocalSharedFile : public zok::ISharedFileReader {
 public:
  LocalSharedFile(int fd, std::string name) : m_fd(fd), m_name(std::move(name)) {}
  ~LocalSharedFile() override { ::close(m_fd); }
  // The return value is only the status. Reaching the end of the file is a success with READ below
  // LENGTH, so callers must look at both.
  int Read(void* buffer, std::uint64_t position, std::uint32_t length, std::uint32_t& read) override {
    read = 0;
    while (read < length) {
      const ssize_t r = ::pread(m_fd, static_cast<uint8_t*>(buffer) + read, length - read, static_cast<off_t>(position + read));
      if (r < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      if (r == 0) break;
      read += static_cast<std::uint32_t>(r);
    }
    return 0;
  }
  std::uint64_t Size() override {
    struct stat st {};
    // The size is unsigned here, so a failed fstat gives 0 and looks like an empty file.
    return ::fstat(m_fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  }
  std::string Name() const override { return m_name; }

 private:
  int m_fd;
  std::string m_name;
};

class LocalSharedOpener : public zok::ISharedFileOpener {
 public:
  std::unique_ptr<zok::ISharedFileReader> Open(const std::string& path) override {
    const int fd = qvn::platform::OpenBelowRoot(path, O_RDONLY);
    if (fd < 0) return nullptr;
    // The descriptor passes to the new reader, which closes it.
    return std::make_unique<LocalSharedFile>(fd, path);
  }
};

// A local file read through the process's shared file readers (one open file
// and the block cache for every reader of the path).
class SharedByteSource : public IMpegByteSource {
 public:
  explicit SharedByteSource(std::shared_ptr<zok::IFileReaderAdapter> reader) : m_reader(std::move(reader)) {}
  // The reader belongs to the shared set and may serve others, so it is handed back rather than
  // closed.
  ~SharedByteSource() override { zok::GetSharedFileReaders()->ReleaseFileReader(m_reader); }
  int64_t Size() override {
    const std::uint64_t size = m_reader->GetFileSize();
    // A size above INT64_MAX would turn negative in the cast, so it is reported as -1.
    return size > static_cast<std::uint64_t>(INT64_MAX) ? -1 : static_cast<int64_t>(size);
  }
  int64_t ReadAt(uint64_t pos, uint8_t* dst, size_t n) override {
    size_t done = 0;
    while (done < n) {
      // The reader takes a 32-bit count, so large requests go in pieces of at most 1 GiB: 2.5 GiB
      // takes three reads.
      const std::uint32_t want = static_cast<std::uint32_t>(std::min<size_t>(n - done, 1u << 30));
      std::uint32_t read = 0;
      if (m_reader->Read(dst + done, pos + done, want, &read) != 0) return done ? static_cast<int64_t>(done) : -1;
      done += read;
      // A short read is taken as the end of the file.
      if (read < want) break;
    }
    return static_cast<int64_t>(done);
  }

 private:
  std::shared_ptr<zok::IFileReaderAdapter> m_reader;
};

// Keeps only the pointer, so the caller's data must outlive the source.
class MemoryByteSource : public IMpegByteSource {
 public:
  MemoryByteSource(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  int64_t Size() override { return static_cast<int64_t>(m_size); }
  int64_t LocalSize() override { return Size(); }
  int64_t ReadAt(uint64_t pos, uint8_t* dst, size_t n) override {
    // Must come before the subtraction below, which would wrap for a position past the end. With
    // 10 bytes, a read of 5 at 8 gives 2.
    if (pos >= m_size) return 0;
    const size_t k = std::min<uint64_t>(n, m_size - pos);
    std::memcpy(dst, m_data + pos, k);
    return static_cast<int64_t>(k);
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
};

void CurlGlobalInit() {
  static std::once_flag once;
  // libcurl's global setup must be done before handles are used, and call_once keeps sources
  // created on several threads from running it twice.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One easy handle per source; ranges are asked for one by one.
class HttpByteSource : public IMpegByteSource {
 public:
  explicit HttpByteSource(std::string url) : m_url(std::move(url)) {
    CurlGlobalInit();
    m_curl = curl_easy_init();
  }
  ~HttpByteSource() override {
    if (m_curl) curl_easy_cleanup(m_curl);
  }
  // The handle is tested first because Size uses it without a check. Size then asks the server, so
  // an unreachable resource is refused on opening.
  bool Valid() { return m_curl != nullptr && Size() >= 0; }

  int64_t Size() override {
    // An easy handle must not be used by two threads at once, so requests on one source run one
    // after another.
    std::lock_guard lock(m_mutex);
    Prepare();
    // Asks for the headers only. The length stays -1 when the server states none, and that counts
    // as a failure below.
    curl_easy_setopt(m_curl, CURLOPT_NOBODY, 1L);
    if (curl_easy_perform(m_curl) != CURLE_OK) return -1;
    long code = 0;
    curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &code);
    curl_off_t length = -1;
    curl_easy_getinfo(m_curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (code != 200 || length < 0) return -1;
    return static_cast<int64_t>(length);
  }

  int64_t ReadAt(uint64_t pos, uint8_t* dst, size_t n) override {
    if (n == 0) return 0;
    std::lock_guard lock(m_mutex);
    Prepare();
    // Both ends of an HTTP range are inclusive: 50 bytes at 100 are "100-149". That is why a count
    // of 0 returns early, as it has no such range.
    const std::string range = std::to_string(pos) + "-" + std::to_string(pos + n - 1);
    Sink sink{dst, n, 0};
    curl_easy_setopt(m_curl, CURLOPT_RANGE, range.c_str());
    curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &HttpByteSource::Write);
    curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &sink);
    const CURLcode rc = curl_easy_perform(m_curl);
    long code = 0;
    curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &code);
    if (code == 416) return 0;  // range past the end
    // A write error is let through because Write itself stops a body longer than the buffer. The
    // bytes taken up to then are still good if the status is 206.
    if (rc != CURLE_OK && rc != CURLE_WRITE_ERROR) return -1;
    // A server that ignores ranges answers 200 with the whole body: only a
    // partial answer is a range.
    if (code != 206) return -1;
    return static_cast<int64_t>(sink.done);
  }

 private:
  struct Sink {
    uint8_t* dst;
    size_t capacity;
    size_t done;
  };
  static size_t Write(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    const size_t k = std::min(n, sink->capacity - sink->done);
    std::memcpy(sink->dst + sink->done, data, k);
    sink->done += k;
    // Returning less than it was given makes libcurl abort the transfer. With 10 bytes of room and
    // a block of 16, it copies 10 and returns 0.
    return k == n ? n : 0;
  }
  void Prepare() {
    // Clears what the last request set, such as the header-only mode and the pointer to a Sink
    // that no longer exists. Open connections survive the reset and can be used again.
    curl_easy_reset(m_curl);
    curl_easy_setopt(m_curl, CURLOPT_URL, m_url.c_str());
    // Keeps libcurl from using signals for its timeouts, which does not go well with several
    // threads.
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(m_curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(m_curl, CURLOPT_PROTOCOLS_STR, "http");
    // A redirect is not followed, so its status fails the checks for 200 and 206.
    curl_easy_setopt(m_curl, CURLOPT_FOLLOWLOCATION, 0L);
  }

  std::string m_url;
  CURL* m_curl = nullptr;
  std::mutex m_mutex;
};

}  // namespace

std::unique_ptr<IMpegByteSource> OpenMpegByteSource(const std::string& path) {
  if (path.rfind("http://", 0) == 0) {
    auto source = std::make_unique<HttpByteSource>(path);
    if (!source->Valid()) return nullptr;
    return source;
  }
  zok::ISharedFileReaders* shared = zok::GetSharedFileReaders();
  // Both settings must be on for the shared readers. Otherwise the source opens a descriptor of
  // its own.
  if (shared->IsFileCachingEnabled() && shared->IsExtractorCachingEnabled()) {
    auto reader = shared->GetFileReader(path, std::make_shared<LocalSharedOpener>());
    if (!reader) return nullptr;
    return std::make_unique<SharedByteSource>(std::move(reader));
  }
  const int fd = qvn::platform::OpenBelowRoot(path, O_RDONLY);
  if (fd < 0) return nullptr;
  return std::make_unique<FileByteSource>(fd);
}

std::unique_ptr<IMpegByteSource> MemoryMpegByteSource(const uint8_t* data, size_t size) {
  return std::make_unique<MemoryByteSource>(data, size);
}

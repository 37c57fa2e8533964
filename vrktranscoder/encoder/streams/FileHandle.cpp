/*
 * Puts four kinds of file behind one Handle interface: a local descriptor, a kit file, a data
 * writer that cannot read, and a local copy of a remote file. The Open functions pick the kind and
 * return null when the file cannot be opened. An FTP target is fetched whole, changed in its local
 * copy and sent back by Close. Failures come back as false, and as destructors discard the result
 * of Close, a caller who needs it has to call Close itself.
 */
#include "vrktranscoder/encoder/streams/FileHandle.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include <log4cxx/logger.h>

#include "vrktranscoder/encoder/EncoderLog.h"
#include "vrktranscoder/encoder/streams/StagedTarget.h"

namespace VrkEncoder {

namespace {

// Owns the descriptor and keeps its own position, which Read and Write share. Since pread and
// pwrite take the offset with each call, Seek only records it, and a bad offset shows up at the
// next transfer.
class FdHandle : public Handle {
 public:
  explicit FdHandle(int fd) : m_fd(fd) {}
  ~FdHandle() override { Close(); }
  bool Seek(uint64_t offset) override {
    m_at = offset;
    return true;
  }
  bool Write(const uint8_t* data, uint32_t n) override {
    for (uint32_t done = 0; done < n;) {
      // pwrite may take less than asked: if 1000 of 4096 bytes go out, the next round writes 3096
      // from 1000 further on. After a failure m_at stands behind the bytes already written.
      const ssize_t w = ::pwrite(m_fd, data + done, n - done, static_cast<off_t>(m_at));
      if (w <= 0) return false;
      done += static_cast<uint32_t>(w);
      m_at += static_cast<uint64_t>(w);
    }
    return true;
  }
  bool Read(uint8_t* data, uint32_t n) override {
    for (uint32_t done = 0; done < n;) {
      const ssize_t r = ::pread(m_fd, data + done, n - done, static_cast<off_t>(m_at));
      // The end of the file counts as failure too, so true means that all n bytes were read.
      if (r <= 0) return false;
      done += static_cast<uint32_t>(r);
      m_at += static_cast<uint64_t>(r);
    }
    return true;
  }
  bool Close() override {
    if (m_fd < 0) return true;
    const bool ok = ::close(m_fd) == 0;
    // Cleared even when close reports an error, because the number may soon belong to another file
    // and must not be closed twice. A second Close returns true.
    m_fd = -1;
    return ok;
  }

 private:
  int m_fd;
  uint64_t m_at = 0;
};

class KitFileHandle : public Handle {
 public:
  explicit KitFileHandle(std::unique_ptr<KitFile> file) : m_file(std::move(file)) {}
  bool Seek(uint64_t offset) override { return m_file->Seek(offset) >= 0; }
  // The kit file has to take all n bytes in one call; a smaller count is a failure, whereas Read
  // below goes on after a short one.
  bool Write(const uint8_t* data, uint32_t n) override { return m_file->Write(data, n) == static_cast<int64_t>(n); }
  bool Read(uint8_t* data, uint32_t n) override {
    for (uint32_t done = 0; done < n;) {
      const int64_t r = m_file->Read(data + done, n - done);
      if (r <= 0) return false;
      done += static_cast<uint32_t>(r);
    }
    return true;
  }
  bool Close() override { return m_file->Close() == 0; }

 private:
  std::unique_ptr<KitFile> m_file;
};

class WriterHandle : public Handle {
 public:
  explicit WriterHandle(std::unique_ptr<IVrkDataWriter> writer) : m_writer(std::move(writer)) {}
  ~WriterHandle() override { Close(); }
  bool Seek(uint64_t offset) override { return m_writer && m_writer->SeekPos(offset) == 0; }
  bool Write(const uint8_t* data, uint32_t n) override {
    if (!m_writer) return false;
    for (uint32_t done = 0; done < n;) {
      uint32_t written = 0;
      // Progress is judged by written alone: a partial count continues with the rest, and zero
      // ends the write as failed.
      m_writer->WriteData(data + done, n - done, written);
      if (written == 0) return false;
      done += written;
    }
    return true;
  }
  bool Read(uint8_t*, uint32_t) override { return false; }
  bool Close() override {
    if (!m_writer) return true;
    const bool ok = m_writer->Close() == 0;
    // With the writer gone, Seek and Write return false and another Close returns true.
    m_writer.reset();
    return ok;
  }

 private:
  std::unique_ptr<IVrkDataWriter> m_writer;
};

class FetchedHandle : public Handle {
 public:
  FetchedHandle(std::unique_ptr<Handle> local, std::unique_ptr<CStagedTarget> stage, uint32_t bufferSize,
                VrkCommon::IReportHandler* handler, std::shared_ptr<IVrkFormatDataWriterFactory> factory)
      : m_local(std::move(local)), m_stage(std::move(stage)), m_bufferSize(bufferSize), m_handler(handler),
        m_factory(std::move(factory)) {}
  // A handle dropped without Close still sends its copy to the target from here, so the report
  // handler, held as a plain pointer, has to live at least as long as the handle.
  ~FetchedHandle() override { Close(); }
  bool Seek(uint64_t offset) override { return m_local && m_local->Seek(offset); }
  bool Write(const uint8_t* data, uint32_t n) override { return m_local && m_local->Write(data, n); }
  bool Read(uint8_t* data, uint32_t n) override { return m_local && m_local->Read(data, n); }
  bool Close() override {
    // Later calls repeat the first result, so a failed store is not reported as success the second
    // time.
    if (!m_local) return m_ok;
    m_ok = m_local->Close();
    m_local.reset();
    // A copy that could not be closed whole is not stored over the original.
    if (m_ok) m_ok = m_stage->Finish(m_bufferSize, m_handler, m_factory);
    // The stage is dropped whether or not the copy was stored, so the changes cannot be sent again
    // after a failure.
    m_stage->Drop();
    return m_ok;
  }

 private:
  std::unique_ptr<Handle> m_local;
  std::unique_ptr<CStagedTarget> m_stage;
  uint32_t m_bufferSize;
  VrkCommon::IReportHandler* m_handler;
  std::shared_ptr<IVrkFormatDataWriterFactory> m_factory;
  bool m_ok = true;
};

}  // namespace

std::unique_ptr<Handle> OpenFetchedHandle(const std::string& path, uint32_t bufferSize,
                                          VrkCommon::IReportHandler* handler,
                                          std::shared_ptr<IVrkFormatDataWriterFactory> factory) {
  auto stage = std::make_unique<CStagedTarget>();
  if (!stage->Begin(path)) return nullptr;
  // The factory is passed by copy here because the finished handle needs it again to store the
  // file.
  std::unique_ptr<KitFile> in = KitFile::Open(path, KitFile::kBinary, 0, handler, factory);
  // The file is only created here, readable and writable by its owner alone, and closed at once;
  // OpenFdHandle opens it again because it does not create files.
  const int fd = ::open(stage->LocalPath().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  std::unique_ptr<Handle> local = OpenFdHandle(stage->LocalPath());
  if (!in || !local) {
    LOG4CXX_ERROR(EncoderLog(), "The file " << path << " could not be fetched");
    return nullptr;
  }
  std::vector<uint8_t> block(1048576);
  for (uint64_t at = 0;;) {
    // The copy goes in blocks of 1 MiB: a file of 2.5 MiB takes three reads if each fills its
    // block, and a read of 0 bytes ends the loop.
    const int64_t got = in->Read(block.data(), static_cast<uint32_t>(block.size()));
    if (got < 0) {
      LOG4CXX_ERROR(EncoderLog(), "Reading " << path << " failed");
      return nullptr;
    }
    if (got == 0) break;
    if (!local->Seek(at) || !local->Write(block.data(), static_cast<uint32_t>(got))) return nullptr;
    at += static_cast<uint64_t>(got);
  }
  in->Close();
  // The local handle stands behind the last byte copied, so the caller has to Seek before its
  // first Read or Write, unless it means to append.
  return std::make_unique<FetchedHandle>(std::move(local), std::move(stage), bufferSize, handler, std::move(factory));
}

std::unique_ptr<Handle> OpenDataWriterFileHandle(const std::string& path, uint32_t bufferSize,
                                                 VrkCommon::IReportHandler* handler,
                                                 std::shared_ptr<IVrkFormatDataWriterFactory> factory) {
  // A remote file takes the detour through a local copy, so opening it costs a full download;
  // other paths are opened in place.
  if (IsFtpTarget(path)) return OpenFetchedHandle(path, bufferSize, handler, std::move(factory));
  return OpenKitFileHandle(path, bufferSize, handler, std::move(factory));
}

std::unique_ptr<Handle> OpenFdHandle(const std::string& path) {
  // Without O_CREAT a missing file is an error, and an existing one keeps its content.
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<FdHandle>(fd);
}

std::unique_ptr<Handle> OpenKitFileHandle(const std::string& path, uint32_t bufferSize,
                                          VrkCommon::IReportHandler* handler,
                                          std::shared_ptr<IVrkFormatDataWriterFactory> factory) {
  auto file = KitFile::Open(path, KitFile::kReadWrite | KitFile::kBinary, bufferSize, handler, std::move(factory));
  if (!file) return nullptr;
  return std::make_unique<KitFileHandle>(std::move(file));
}

std::unique_ptr<Handle> OpenKitWriteHandle(const std::string& path, uint32_t bufferSize,
                                           VrkCommon::IReportHandler* handler,
                                           std::shared_ptr<IVrkFormatDataWriterFactory> factory) {
  // Writers come from the factory alone, so without one there is nothing to fall back on. The
  // resulting handle can seek and write but not read.
  if (!factory) return nullptr;
  std::unique_ptr<IVrkDataWriter> writer = factory->CreateDataWriter(path, bufferSize, handler, kDataWriterKeepContent);
  if (!writer) return nullptr;
  return std::make_unique<WriterHandle>(std::move(writer));
}

}  // namespace VrkEncoder

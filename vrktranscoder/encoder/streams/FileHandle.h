#pragma once

// A read-write handle on a finished output file, for the late patches and
// the navigation fix-up: a descriptor, or a KitFile over the data writers.

#include <cstdint>
#include <memory>
#include <string>

#include "vrktranscoder/encoder/streams/KitBufstreams.h"

namespace VrkEncoder {

class Handle {
 public:
  virtual ~Handle() = default;
  virtual bool Seek(uint64_t offset) = 0;
  // The whole count or false.
  virtual bool Write(const uint8_t* data, uint32_t n) = 0;
  virtual bool Read(uint8_t* data, uint32_t n) = 0;
  virtual bool Close() = 0;
};

// Null when the file cannot be opened read-write.
std::unique_ptr<Handle> OpenFdHandle(const std::string& path);
std::unique_ptr<Handle> OpenKitFileHandle(const std::string& path, uint32_t bufferSize,
                                          VrkCommon::IReportHandler* handler,
                                          std::shared_ptr<IVrkFormatDataWriterFactory> factory);
// An FTP file fetched into a private folder: reads and writes go to the
// local copy and Close stores it whole again. An FTP server cannot be trusted
// to overwrite in place (a store restarted at 0 truncates the file on
// vsftpd). Null when the file cannot be fetched.
std::unique_ptr<Handle> OpenFetchedHandle(const std::string& path, uint32_t bufferSize,
                                          VrkCommon::IReportHandler* handler,
                                          std::shared_ptr<IVrkFormatDataWriterFactory> factory);
// What the patches and the navigation fix-up of a file written through the
// data writers use: a fetched copy for FTP, else a KitFile handle.
std::unique_ptr<Handle> OpenDataWriterFileHandle(const std::string& path, uint32_t bufferSize,
                                                 VrkCommon::IReportHandler* handler,
                                                 std::shared_ptr<IVrkFormatDataWriterFactory> factory);
// Writing only, through a data writer that keeps the file's bytes: no reader
// is opened beside it (an FTP server may hold a file being stored against
// reading it). Read fails.
std::unique_ptr<Handle> OpenKitWriteHandle(const std::string& path, uint32_t bufferSize,
                                           VrkCommon::IReportHandler* handler,
                                           std::shared_ptr<IVrkFormatDataWriterFactory> factory);

}  // namespace VrkEncoder

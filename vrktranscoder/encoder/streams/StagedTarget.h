#pragma once

// A target a multiplexer must go back into, reached over FTP: an FTP server
// cannot be trusted to overwrite bytes in place (a restart at 0 truncates the
// file on vsftpd), so the file is made in a private folder and copied
// through the data writers once it is finished.

#include <cstdint>
#include <memory>
#include <string>

#include "vrktranscoder/vrkformatwriterex/base/VrkDataWriter.h"

namespace VrkEncoder {

// True for "ftp://" targets (any case).
bool IsFtpTarget(const std::string& path);

// Stores the local file LOCAL whole as TARGET through the data writers, in
// pieces of at least bufferSize. False when it could not be read or stored.
bool CopyThroughDataWriters(const std::string& local, const std::string& target, std::uint32_t bufferSize,
                            VrkCommon::IReportHandler* handler, std::shared_ptr<IVrkFormatDataWriterFactory> factory);

class CStagedTarget {
 public:
  CStagedTarget() = default;
  ~CStagedTarget();
  CStagedTarget(const CStagedTarget&) = delete;
  CStagedTarget& operator=(const CStagedTarget&) = delete;

  // Makes the private folder; the local file to write is LocalPath(), named
  // like the target's file. False when the folder cannot be made.
  bool Begin(const std::string& target);
  bool Active() const { return !m_folder.empty(); }
  const std::string& LocalPath() const { return m_local; }
  const std::string& Folder() const { return m_folder; }
  // Copies the local file to the target through the data writers, in pieces
  // of bufferSize, then removes the folder. False when the copy failed.
  bool Finish(std::uint32_t bufferSize, VrkCommon::IReportHandler* handler,
              std::shared_ptr<IVrkFormatDataWriterFactory> factory);
  // Removes the folder without copying.
  void Drop();

 private:
  std::string m_target, m_folder, m_local;
};

}  // namespace VrkEncoder

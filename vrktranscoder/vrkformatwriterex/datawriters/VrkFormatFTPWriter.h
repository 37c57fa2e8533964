#pragma once

// Synchronous upload of a data-writer target to an FTP server, in chunks
// sized from the data connection's send buffer.

#include "ftp/VrkFtpClient.h"
#include "vrktranscoder/vrkformatwriterex/base/VrkDataWriter.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/FtpStartByte.h"

class CVrkFormatFTPWriter : public CVrkFormatDataWriter, public CVrkFtpClient {
 public:
  CVrkFormatFTPWriter(std::uint32_t minimum, std::uint32_t maximum);
  ~CVrkFormatFTPWriter() override;

  // Flag value 2 appends (APPE), otherwise the file is stored anew (STOR).
  int Open(const std::string& url, std::uint32_t flags) override;
  int Close() override;
  int WriteData(const void* data, std::uint32_t length, std::uint32_t& written) override;
  // Restarts the store transfer at the offset (at 0: see CFtpStartByte).
  int SeekPos(std::uint64_t position) override;
  bool IsOpen() const override;
  void DeleteFile(const std::string& name) override { FtpDeleteFile(name); }
  // The URL with its passwords masked.
  std::string GetFileName() const override;

  virtual void Connection(int state);

  std::uint32_t ChunkSize() const { return m_nChunk; }

 private:
  std::uint32_t m_nChunk = 0;
  CFtpStartByte m_start;
};

// Where an append to URL begins: the size of the server's file, 0 when it has
// none, CFtpStartByte::kUnknown when it did not say. Connects CLIENT.
std::int64_t FtpAppendStart(CVrkFtpClient& client, const std::string& url);

// "ftp://" with the client's servers (passwords masked, ":21" left out), its
// folder and file name.
std::string FtpWriterUrl(const CVrkFtpClient& client);

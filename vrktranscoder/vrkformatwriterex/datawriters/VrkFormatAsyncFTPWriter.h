#pragma once

// Upload of a data-writer target to an FTP server by the client's own thread:
// WriteData only queues a copy of the bytes.

#include "vrktranscoder/vrkformatwriterex/base/VrkDataWriter.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/FtpStartByte.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkAsyncFtpClient.h"

class CVrkFormatAsynchronousFTPWriter : public CVrkFormatDataWriter, public CVrkAsyncFtpClient {
 public:
  CVrkFormatAsynchronousFTPWriter(std::uint32_t minimum, std::uint32_t maximum, AsyncWriterSettings settings = {});
  ~CVrkFormatAsynchronousFTPWriter() override;

  // Flag value 2 appends (APPE), otherwise the file is stored anew (STOR).
  int Open(const std::string& url, std::uint32_t flags) override;
  // 0 once the server confirmed the whole upload; fails when data were lost.
  int Close() override;
  // 0, 1 no memory, 2 queue at its limit (the bytes are queued all the same),
  // 3 no upload under way or the destination failed.
  int WriteData(const void* data, std::uint32_t length, std::uint32_t& written) override;
  // Restarts the store transfer at the offset (at 0: see CFtpStartByte).
  int SeekPos(std::uint64_t position) override;
  bool IsOpen() const override;
  void DeleteFile(const std::string&) override {}
  // The URL with its passwords masked.
  std::string GetFileName() const override;

  void Connection(int state) override;

 private:
  std::string BufferUsage(const char* lead) const;

  CFtpStartByte m_start;
};

#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatAsyncFTPWriter.h"

#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatFTPWriter.h"

#include <cstdio>

CVrkFormatAsynchronousFTPWriter::CVrkFormatAsynchronousFTPWriter(std::uint32_t minimum, std::uint32_t maximum,
                                                                 AsyncWriterSettings settings)
    : CVrkFormatDataWriter(minimum, maximum), CVrkAsyncFtpClient("AsyncFTPWriter", settings) {
  SetPrefix("AsyncFTPWriter: ");
}

// The thread reports through Connection: it must end while this object is whole.
CVrkFormatAsynchronousFTPWriter::~CVrkFormatAsynchronousFTPWriter() { StopWriterThread(true); }

std::string CVrkFormatAsynchronousFTPWriter::BufferUsage(const char* lead) const {
  char text[96];
  std::snprintf(text, sizeof text, "%sBuffer usage: %li / %li", lead, static_cast<long>(QueuedBytes()),
                static_cast<long>(MaxQueuedBytes()));
  return text;
}

int CVrkFormatAsynchronousFTPWriter::Open(const std::string& url, std::uint32_t flags) {
  std::string path;
  int r = OpenUrl(url, path);
  if (r != 0) return r;
  const bool keep = (flags & kDataWriterKeepContent) != 0;
  const std::int64_t start = keep ? FtpAppendStart(*this, url) : 0;
  r = FtpOpenFile(url, keep ? kFtpTransferAppend : kFtpTransferStore, 0, kFtpSeekRest);
  m_start.Opened(start);
  return r;
}

int CVrkFormatAsynchronousFTPWriter::Close() {
  const int r = FtpCloseFile(false);
  CloseFtp(true, false);
  Report(VrkCommon::kInfo, BufferUsage("Close - "), VrkCommon::kCodeBufferUsage);
  if (r == kDataDropped)
    Report(VrkCommon::kError, "CVrkFormatAsynchronousFTPWriter::Close upload INCOMPLETE, data dropped !", r);
  return r >= 200 && r < 300 ? 0 : r;
}

int CVrkFormatAsynchronousFTPWriter::WriteData(const void* data, std::uint32_t length, std::uint32_t& written) {
  const int skip = data ? m_start.Skip(data, length) : 0;
  if (skip < 0) {
    written = 0;
    Report(VrkCommon::kError, "CVrkFormatAsynchronousFTPWriter::WriteData the first byte of the file cannot be written again",
           -1);
    return -1;
  }
  const int r = skip ? FtpWriteFile(static_cast<const std::uint8_t*>(data) + skip, length - skip) : FtpWriteFile(data, length);
  // Bytes that were not queued are not written.
  written = (r == 0 || r == kQueueFull) && data ? length : 0;
  if (written) m_start.Wrote(data, length);
  switch (r) {
    case 0:
      if (length) Report(VrkCommon::kInfo, BufferUsage(""), VrkCommon::kCodeBufferUsage);
      break;
    case kNoMemory:
      Report(VrkCommon::kError, "CVrkFormatAsynchronousFTPWriter::WriteData Memory Allocation Error",
             VrkCommon::kCodeOpenFailed);
      break;
    case kQueueFull:
      Report(VrkCommon::kError, "CVrkFormatAsynchronousFTPWriter::WriteData Reached MAXIMUM Memory allocation !",
             VrkCommon::kCodeBufferFailed);
      break;
    default:
      Report(VrkCommon::kError, "CVrkFormatAsynchronousFTPWriter::WriteData Unknown Error", r);
      break;
  }
  return r;
}

int CVrkFormatAsynchronousFTPWriter::SeekPos(std::uint64_t position) {
  const int r = FtpCloseFile(false);
  if (r == kDataDropped) return r;
  return OpenDataTransfer(kFtpTransferStoreAt, m_start.RestartAt(position), kFtpSeekRest);
}

bool CVrkFormatAsynchronousFTPWriter::IsOpen() const {
  return const_cast<CVrkFormatAsynchronousFTPWriter*>(this)->IsDataConnected();
}

std::string CVrkFormatAsynchronousFTPWriter::GetFileName() const { return FtpWriterUrl(*this); }

void CVrkFormatAsynchronousFTPWriter::Connection(int state) {
  static const char* const kTexts[] = {"Data Connection Ok", "Data Connection LOST !", "Data Connection FAILURE !",
                                       "Control Connection FAILURE !"};
  const std::string lead = "VrkFormatFTPWriter::Connection - ";
  if (state >= 0 && state <= 3)
    Report(state == 0 ? VrkCommon::kInfo : VrkCommon::kWarning, lead + kTexts[state], 0);
  else if (state == kBufferUsage)
    Report(VrkCommon::kInfo, lead + BufferUsage(""), VrkCommon::kCodeBufferUsage);
  else
    Report(VrkCommon::kWarning, lead + "Unknown FTP error", 0);
}

#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatFTPWriter.h"

#include "vrktranscoder/vrkformatwriterex/base/WriterLog.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstdio>

CVrkFormatFTPWriter::CVrkFormatFTPWriter(std::uint32_t minimum, std::uint32_t maximum)
    : CVrkFormatDataWriter(minimum, maximum), CVrkFtpClient("FTPWriter") {
  SetPrefix("FTPWriter: ");
}

CVrkFormatFTPWriter::~CVrkFormatFTPWriter() = default;

int CVrkFormatFTPWriter::Open(const std::string& url, std::uint32_t flags) {
  FtpCloseFile(false);
  const bool keep = (flags & kDataWriterKeepContent) != 0;
  const std::int64_t start = keep ? FtpAppendStart(*this, url) : 0;
  const int r = FtpOpenFile(url, keep ? kFtpTransferAppend : kFtpTransferStore, 0, kFtpSeekRest);
  m_start.Opened(start);
  return r;
}

std::int64_t FtpAppendStart(CVrkFtpClient& client, const std::string& url) {
  std::string path;
  if (client.OpenUrl(url, path) != 0) return CFtpStartByte::kUnknown;
  std::int64_t size = 0;
  if (client.FtpGetFileSize(path, &size) == 0) return size;
  return client.LastReplyCode() == 550 ? 0 : CFtpStartByte::kUnknown;  // 550: no such file
}

int CVrkFormatFTPWriter::Close() {
  const int r = FtpCloseFile(false);
  CloseFtp(true, false);
  // The client answers the server's final reply; a 2xx reply is success.
  return r >= 200 && r < 300 ? 0 : r;
}

int CVrkFormatFTPWriter::WriteData(const void* data, std::uint32_t length, std::uint32_t& written) {
  written = 0;
  if (length == 0) return 0;
  if (m_nChunk == 0) {
    int size = 0;
    socklen_t len = sizeof size;
    if (m_dataConnection.GetOption(SOL_SOCKET, SO_SNDBUF, &size, &len) == 0 && size > 0)
      m_nChunk = std::clamp(static_cast<std::uint32_t>(size), std::min(m_nMinWrite, m_nMaxWrite), m_nMaxWrite);
    else
      m_nChunk = m_nMaxWrite;
    if (m_nChunk == 0) m_nChunk = kDefaultMaxWrite;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", m_nChunk);
    LOG4CXX_INFO(WriterLogger(), "CVrkFormatFTPWriter::WriteData: --- Using " << m_nChunk << " Bytes transfer buffer [0x" << hex << "]");
  }
  const auto* p = static_cast<const std::uint8_t*>(data);
  const int skip = m_start.Skip(data, length);
  if (skip < 0) {
    Report(VrkCommon::kError, "CVrkFormatFTPWriter::WriteData the first byte of the file cannot be written again", -1);
    return -1;
  }
  written = static_cast<std::uint32_t>(skip);
  while (written < length) {
    const std::uint32_t n = std::min(m_nChunk, length - written);
    const int e = FtpWriteFile(p + written, n);
    if (e != 0) {
      char text[64];
      std::snprintf(text, sizeof text, "CVrkFormatFTPWriter::WriteData Error [%i]", e);
      Report(VrkCommon::kError, text, e);
      return e;
    }
    written += n;
  }
  m_start.Wrote(data, length);
  return 0;
}

int CVrkFormatFTPWriter::SeekPos(std::uint64_t position) {
  FtpCloseFile(false);
  return OpenDataTransfer(kFtpTransferStoreAt, m_start.RestartAt(position), kFtpSeekRest);
}

bool CVrkFormatFTPWriter::IsOpen() const { return const_cast<CVrkFormatFTPWriter*>(this)->IsDataConnected(); }

std::string CVrkFormatFTPWriter::GetFileName() const { return FtpWriterUrl(*this); }

std::string FtpWriterUrl(const CVrkFtpClient& client) {
  std::string url = "ftp://";
  const auto& servers = client.Servers();
  for (std::size_t i = 0; i < servers.size(); ++i) {
    if (i) url += "|";
    const auto& s = servers[i];
    if (!s.user.empty()) {
      url += s.user;
      if (!s.password.empty()) url += ":*****";
      url += "@";
    }
    url += s.host;
    if (s.port != 21) url += ":" + std::to_string(s.port);
  }
  std::string dir = client.Directory();
  if (!dir.empty() && dir.front() != '/') dir = "/" + dir;
  if (!dir.empty() && dir.back() != '/') dir += "/";
  if (dir.empty()) dir = "/";
  return url + dir + client.FileName();
}

void CVrkFormatFTPWriter::Connection(int state) {
  static const char* const kTexts[] = {"Data Connection Ok", "Data Connection LOST !", "Data Connection FAILURE !",
                                       "Control Connection FAILURE !"};
  if (state >= 0 && state <= 3)
    Report(state == 0 ? VrkCommon::kInfo : VrkCommon::kWarning, std::string("VrkFormatFTPWriter::Connection - ") + kTexts[state], 0);
  else
    Report(VrkCommon::kWarning, "VrkFormatFTPWriter::Connection - Unknown FTP error", 0);
}

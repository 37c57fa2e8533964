// Control-connection bytes from a server: the reply reader in receives of a
// size chosen by the first byte, and every reply through the PASV and SIZE parsers.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ftp/FtpParsers.h"
#include "ftp/FtpReplyBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t chunk = 1 + data[0] % 64;
  ++data;
  --size;
  VrkFtpClient::CFtpReplyBuffer buffer;
  size_t at = 0;
  bool more = true;
  while (more) {
    buffer.Begin();
    while (true) {
      std::string text;
      int code = -1;
      auto scan = buffer.Next(text, code);
      if (scan == VrkFtpClient::CFtpReplyBuffer::Scan::Reply) {
        if (code < 0 || code > 999 || text.size() > VrkFtpClient::CFtpReplyBuffer::kSize) std::abort();
        if (auto pasv = VrkFtpClient::ParsePasvReply(text); pasv && text.find(',') == std::string::npos) std::abort();
        VrkFtpClient::ParseSizeReply(text);
        break;
      }
      if (scan == VrkFtpClient::CFtpReplyBuffer::Scan::Full) break;
      const size_t n = std::min<size_t>({chunk, buffer.FreeSize(), size - at});
      if (n == 0) {
        more = false;
        break;
      }
      std::memcpy(buffer.FreeSpace(), data + at, n);
      buffer.Commit(n);
      at += n;
    }
    if (buffer.CarryOver() > VrkFtpClient::CFtpReplyBuffer::kSize) std::abort();
  }
  return 0;
}

#include "services/IncomingRequest.h"

#include "platform/soap/AnswerLimits.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace jobsv2 {

namespace {

// Longer head lines are not kept whole (the engine refuses them itself).
constexpr size_t kMaxHeadLine = 8192;
// A longer head is refused: no client of these services sends one.
constexpr size_t kMaxHead = 64 * 1024;
constexpr size_t kMaxStatusLine = 64;
constexpr unsigned kMaxChunkSizeDigits = 15;

// The text without the blanks and tabs around it.
std::string_view Trimmed(std::string_view text) {
  size_t b = 0;
  size_t e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  return text.substr(b, e - b);
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A field name as the engine matches it, in any case: a '-' of the known
// (lower-case) name stands for any one character there.
bool NameIs(std::string_view name, const char* known) {
  size_t i = 0;
  for (; known[i] != '\0'; ++i) {
    if (i >= name.size() || (known[i] != '-' && AsciiLower(name[i]) != known[i])) return false;
  }
  return i == name.size();
}

// The text equals the lower-case word in any case.
bool EqualsInAnyCase(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (AsciiLower(text[i]) != word[i]) return false;
  return true;
}

// A head character that neither ends a line nor is refused.
bool PlainHeadCharacter(char c) {
  return c != '\r' && c != '\n' && (static_cast<unsigned char>(c) >= 0x20 || c == '\t');
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void IncomingRequest::HeadLine(bool requestLine) {
  if (requestLine) {
    // The engine reads a number after the first blank as a response's status
    // (strtoul, cut to 16 bits). A 100 there makes it read a second head once
    // the first one ends, which this watch would take for the body.
    const size_t blank = m_line.find(' ');
    if (blank == std::string::npos) return;
    m_post = m_line.compare(0, blank, "POST") == 0;
    const char* from = m_line.c_str() + blank;
    char* end = nullptr;
    const auto status = static_cast<unsigned short>(std::strtoul(from, &end, 10));
    if (end != from && static_cast<unsigned char>(*end) <= ' ' && status == 100)
      Refuse("The request's head starts with an interim status line (100), not a request line");
    return;
  }
  const size_t colon = m_line.find(':');
  if (colon == std::string::npos) {
    // Not a field: the engine and this watch could end the head apart.
    Refuse("The request's head holds a line that is not a header field");
    return;
  }
  const std::string_view line = m_line;
  const std::string_view name = Trimmed(line.substr(0, colon));
  const std::string_view value = Trimmed(line.substr(colon + 1));
  if (m_line.find_first_of(" \t") < colon) {
    // The engine takes the name up to the colon as it stands.
    Refuse("The request's head holds a field name with a blank in it");
    return;
  }
  if (name.find('"') != std::string_view::npos) {
    // The engine's name ends at a quote: Content-Length"x is its Content-Length.
    Refuse("The request's head holds a field name with a quote in it");
    return;
  }
  if (NameIs(name, "transfer-encoding")) {
    // The engine knows one coding only, named alone; any other is not read
    // the same on both sides.
    if (!EqualsInAnyCase(value, "chunked") || m_chunked) {
      Refuse("The request's Transfer-Encoding is not one chunked coding");
      return;
    }
    m_chunked = true;
  } else if (NameIs(name, "expect")) {
    m_expectContinue = EqualsInAnyCase(value, "100-continue");
  } else if (NameIs(name, "content-length")) {
    uint64_t length = 0;
    const std::string text(value);
    const bool valid = qvn::soapenv::ContentLengthWithin(text.c_str(), UINT64_MAX, &length);
    // A second length, even an equal one, leaves which one the engine acts on
    // to the engine. Refused at the line: the engine may act on a length
    // before this watch sees the head end (it sizes a buffer by it for a
    // request line other than a POST).
    if (!valid || m_hasLength) {
      m_badLength = true;
      Refuse("The request's Content-Length is not one valid length");
    } else if (m_limits.MaxBytes() != 0 && length > m_limits.MaxBytes()) {
      m_badLength = true;
      Refuse("The request's Content-Length " + text + " exceeds the limit of " +
             std::to_string(m_limits.MaxBytes()) + " bytes");
    }
    m_hasLength = true;
    m_length = length;
  }
}

bool IncomingRequest::Take(const char* data, size_t size) {
  if (Refused()) return false;
  const size_t i = Head(data, size);
  if (Refused()) return false;
  if (i < size) return Body(data + i, size - i);
  return true;
}

bool IncomingRequest::TakeHead(const char* data, size_t size) {
  if (Refused()) return false;
  Head(data, size);
  return !Refused();
}

size_t IncomingRequest::Head(const char* data, size_t size) {
  m_started = m_started || size > 0;
  if (m_headDone) return 0;
  // Not past the longest head: the verdict is the same however the bytes come.
  const size_t limit = std::min(size, kMaxHead - m_headBytes);
  size_t i = 0;
  // The head is cut into lines as the engine cuts it, or refused where the
  // two could cut it apart: the engine drops a CR with the byte after it and
  // joins a line starting with a blank or tab to the one before.
  while (!m_headDone && i < limit) {
    if (!m_pendingCr && !m_line.empty()) {
      // Inside a line, its run of plain characters at once: no rule below
      // looks at them one by one.
      size_t end = i;
      while (end < limit && PlainHeadCharacter(data[end])) ++end;
      if (end > i) {
        const size_t room = kMaxHeadLine - std::min(m_line.size(), kMaxHeadLine);
        m_line.append(data + i, std::min(end - i, room));
        if (end - i > room) m_lineTooLong = true;
        i = end;
        continue;
      }
    }
    const char c = data[i++];
    if (m_pendingCr) {
      m_pendingCr = false;
      if (c != '\n') {
        Refuse("The request's head holds a CR that does not end a line");
        return i;
      }
    } else if (c == '\r') {
      m_pendingCr = true;
      continue;
    }
    if (c != '\n') {
      if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
        Refuse("The request's head holds a control character");
        return i;
      }
      if (m_sawLine && m_line.empty() && !m_lineTooLong && (c == ' ' || c == '\t')) {
        Refuse("The request's head holds a continued line");
        return i;
      }
      // The engine skips the blanks before its request line, as it skips
      // empty lines.
      if (!m_sawLine && m_line.empty() && (c == ' ' || c == '\t')) continue;
      if (m_line.size() < kMaxHeadLine) {
        m_line.push_back(c);
      } else {
        m_lineTooLong = true;
      }
      continue;
    }
    if (m_line.empty() && !m_lineTooLong) {
      if (m_sawLine) {
        m_headDone = true;
        if (m_chunked) {
          m_framing = Framing::Chunked;
        } else if (m_badLength) {
          Refuse("The request's Content-Length is not one valid length");
          return i;
        } else {
          m_framing = m_hasLength ? Framing::Length : Framing::UntilClose;
        }
      }
    } else {
      const bool requestLine = !m_sawLine;
      m_sawLine = true;
      if (!m_lineTooLong) HeadLine(requestLine);
      if (Refused()) return i;
    }
    m_line.clear();
    m_lineTooLong = false;
  }
  m_headBytes += i;
  if (!m_headDone && i < size)
    Refuse("The request's head is longer than " + std::to_string(kMaxHead) + " bytes");
  return i;
}

bool IncomingRequest::Body(const char* data, size_t size) {
  switch (m_framing) {
    case Framing::Length: {
      // Bytes past the declared length belong to the next request.
      const size_t n = static_cast<size_t>(std::min<uint64_t>(size, m_length - std::min(m_body, m_length)));
      m_body += n;
      m_following.append(data + n, size - n);
      return m_limits.Feed(data, n);
    }
    case Framing::Chunked:
      return TakeChunked(data, size);
    case Framing::UntilClose:
      m_body += size;
      return m_limits.Feed(data, size);
    case Framing::Unknown:
      break;
  }
  return !Refused();
}

bool IncomingRequest::TakeChunked(const char* data, size_t size) {
  static const char* kMalformed = "The request's chunked body is malformed";
  for (size_t i = 0; i < size; ++i) {
    const char c = data[i];
    switch (m_chunk) {
      case Chunk::Size:
      case Chunk::Extension:
        if (c == '\n') {
          if (m_sizeDigits == 0) {
            Refuse(kMalformed);
            return false;
          }
          m_chunk = m_chunkLeft == 0 ? Chunk::Trailer : Chunk::Data;
          m_trailerLineEmpty = true;
        } else if (c == '\r' || m_chunk == Chunk::Extension) {
          // the line end's CR, or the text of an extension
        } else if (c == ';' || c == ' ' || c == '\t') {
          m_chunk = Chunk::Extension;
        } else if (HexValue(c) >= 0 && m_sizeDigits < kMaxChunkSizeDigits) {
          m_chunkLeft = m_chunkLeft * 16 + static_cast<uint64_t>(HexValue(c));
          ++m_sizeDigits;
        } else {
          Refuse(kMalformed);
          return false;
        }
        break;
      case Chunk::Data: {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(size - i, m_chunkLeft));
        m_body += n;
        m_chunkLeft -= n;
        if (!m_limits.Feed(data + i, n)) return false;
        i += n - 1;
        if (m_chunkLeft == 0) m_chunk = Chunk::DataEnd;
        break;
      }
      case Chunk::DataEnd:
        if (c == '\n') {
          m_chunk = Chunk::Size;
          m_sizeDigits = 0;
        } else if (c != '\r') {
          Refuse(kMalformed);
          return false;
        }
        break;
      case Chunk::Trailer:
        if (c == '\n') {
          if (m_trailerLineEmpty) m_chunk = Chunk::Done;
          m_trailerLineEmpty = true;
        } else if (c != '\r') {
          m_trailerLineEmpty = false;
        }
        break;
      case Chunk::Done:
        m_following.append(data + i, size - i);  // the next request's
        return true;
    }
  }
  return true;
}

bool IncomingRequest::BodyComplete() const {
  switch (m_framing) {
    case Framing::Length:
      return m_body >= m_length;
    case Framing::Chunked:
      return m_chunk == Chunk::Done;
    case Framing::UntilClose:
    case Framing::Unknown:
      break;
  }
  return false;
}

uint64_t IncomingRequest::RemainingLength() const {
  return m_framing == Framing::Length && m_body < m_length ? m_length - m_body : 0;
}

void IncomingRequest::NoteSent(const char* data, size_t size) {
  for (size_t i = 0; i < size && !m_answered; ++i) {
    const char c = data[i];
    if (m_provisional) {
      // The head of a 1xx response ends at its empty line.
      if (c == '\n') {
        if (m_sentLineStart) {
          m_provisional = false;
          m_sentLine.clear();
        }
        m_sentLineStart = true;
      } else if (c != '\r') {
        m_sentLineStart = false;
      }
      continue;
    }
    if (c == '\n') {
      const size_t space = m_sentLine.find(' ');
      const bool provisional = m_sentLine.rfind("HTTP/", 0) == 0 && space != std::string::npos &&
                               space + 1 < m_sentLine.size() && m_sentLine[space + 1] == '1';
      if (!provisional) {
        m_answered = true;
        return;
      }
      m_provisional = true;
      m_sentLineStart = true;
    } else if (c != '\r' && m_sentLine.size() < kMaxStatusLine) {
      m_sentLine += c;
    }
  }
}

}  // namespace jobsv2

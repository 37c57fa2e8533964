#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "services/RequestLimits.h"

namespace jobsv2 {

// One HTTP request as its bytes arrive on a connection, watched beside the
// engine that reads it: where its head ends, how its body is framed
// (Content-Length or chunked), how much of the body has come, and the body's
// bytes through the request limits. It also follows what the server sends,
// to know whether the request was answered.
class IncomingRequest {
 public:
  enum class Framing { Unknown, Length, Chunked, UntilClose };

  IncomingRequest(uint64_t maxBytes, unsigned maxDepth) : m_limits(maxBytes, maxDepth) {}

  // Bytes read from the connection, in order; false once the request is refused.
  bool Take(const char* data, size_t size);
  // The same for the head only: bytes after its end are not looked at (nor
  // counted as body bytes).
  bool TakeHead(const char* data, size_t size);
  // Bytes the server sent on the connection.
  void NoteSent(const char* data, size_t size);

  bool HeadComplete() const { return m_headDone; }
  Framing BodyFraming() const { return m_framing; }
  // Content-Length of a length-framed body.
  uint64_t DeclaredLength() const { return m_length; }
  // What the head's fields said so far: a Content-Length, the chunked coding.
  bool HeadHasLength() const { return m_hasLength; }
  bool HeadChunked() const { return m_chunked; }
  // The request line's method is POST (others carry no body here).
  bool IsPost() const { return m_post; }
  // The head asks for an interim answer before the body ("Expect: 100-continue").
  bool ExpectsContinue() const { return m_expectContinue; }
  // Body bytes received so far (chunk framing removed).
  uint64_t BodyBytes() const { return m_body; }
  // The body arrived whole: its length reached, or the last chunk seen.
  bool BodyComplete() const;
  // Bytes of a length-framed body still to come; 0 for other framings.
  uint64_t RemainingLength() const;

  // Whether any byte of the request came.
  bool Started() const { return m_started; }
  // Bytes that came after the end of a whole body: the start of the next
  // request on the connection.
  const std::string& Following() const { return m_following; }

  // The server answered with a final (not 1xx) response.
  bool Answered() const { return m_answered; }

  void Refuse(const std::string& reason) { m_limits.Refuse(reason); }
  bool Refused() const { return m_limits.Exceeded(); }
  const std::string& Reason() const { return m_limits.Error(); }
  const RequestLimits& Limits() const { return m_limits; }

 private:
  enum class Chunk { Size, Extension, Data, DataEnd, Trailer, Done };

  // One line of the head; the first is the request line.
  void HeadLine(bool requestLine);
  // Reads head bytes up to the head's end; returns where the head's bytes end.
  size_t Head(const char* data, size_t size);
  bool TakeChunked(const char* data, size_t size);
  bool Body(const char* data, size_t size);

  RequestLimits m_limits;
  bool m_started = false;
  std::string m_following;
  // Head.
  bool m_headDone = false;
  bool m_sawLine = false;  // a non-empty line was read (empty lines before the request line are skipped)
  bool m_lineTooLong = false;
  bool m_pendingCr = false;  // a CR ended the bytes so far; only LF may follow
  size_t m_headBytes = 0;
  std::string m_line;
  bool m_chunked = false;
  bool m_post = false;
  bool m_expectContinue = false;
  bool m_hasLength = false;
  bool m_badLength = false;
  uint64_t m_length = 0;
  Framing m_framing = Framing::Unknown;
  // Body.
  uint64_t m_body = 0;
  Chunk m_chunk = Chunk::Size;
  uint64_t m_chunkLeft = 0;
  unsigned m_sizeDigits = 0;
  bool m_trailerLineEmpty = true;
  // Response.
  bool m_answered = false;
  std::string m_sentLine;  // status line being sent
  bool m_provisional = false;
  bool m_sentLineStart = false;  // at the start of a line of a provisional response's head
};

}  // namespace jobsv2

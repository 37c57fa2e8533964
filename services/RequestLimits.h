#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace jobsv2 {

// Watches the raw bytes of one request as they arrive: their total and the
// nesting depth of the XML elements (comments, CDATA, processing
// instructions and quoted attribute values are skipped). Stops at the first
// excess and keeps its description.
class RequestLimits {
 public:
  RequestLimits(uint64_t maxBytes, unsigned maxDepth) : m_maxBytes(maxBytes), m_maxDepth(maxDepth) {}

  // False once a limit is exceeded.
  bool Feed(const char* data, size_t size);
  void Reset();
  bool Exceeded() const { return !m_error.empty(); }
  const std::string& Error() const { return m_error; }
  unsigned Depth() const { return m_depth; }

 private:
  enum class State { Text, Open, Tag, Quote, EndTag, Markup, Comment, CData, Pi };
  uint64_t m_maxBytes;
  unsigned m_maxDepth;
  uint64_t m_bytes = 0;
  unsigned m_depth = 0;
  State m_state = State::Text;
  char m_quote = 0;
  char m_prev = 0;
  std::string m_markup;  // start of "<!..." until it is known
  unsigned m_tail = 0;   // matched characters of the end of a comment or CDATA
  std::string m_error;
};

}  // namespace jobsv2

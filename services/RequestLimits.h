#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace jobsv2 {

// Watches the body bytes of one request as they arrive: their total, the
// nesting depth of the XML elements and that each end tag closes the element
// it names (comments, CDATA, processing instructions and quoted attribute
// values are skipped). Stops at the first excess or mismatch and keeps its
// description.
class RequestLimits {
 public:
  RequestLimits(uint64_t maxBytes, unsigned maxDepth);

  // False once the request is refused.
  bool Feed(const char* data, size_t size);
  void Reset();
  // Refuses the request for another reason; the first reason stays.
  void Refuse(const std::string& reason);
  bool Exceeded() const { return !m_error.empty(); }
  // The most body bytes a request may have; 0: no limit.
  uint64_t MaxBytes() const { return m_maxBytes; }
  const std::string& Error() const { return m_error; }
  unsigned Depth() const { return m_depth; }
  // Whether the bytes so far stop inside an element or a tag.
  bool InsideDocument() const { return m_depth > 0 || m_state != State::Text; }

 private:
  enum class State { Text, Open, Tag, Quote, EndTag, Markup, Comment, CData, Pi };
  uint64_t m_maxBytes;
  unsigned m_maxDepth;
  uint64_t m_bytes = 0;
  unsigned m_depth = 0;
  State m_state = State::Text;
  char m_quote = 0;
  char m_prev = 0;
  std::string m_name;                // name of the end tag being read
  bool m_readingName = false;        // the start tag's name is being read
  // Names of the open elements, one after the other, and where each starts
  // (at most maxDepth): two allocations a request, not one a long name.
  std::string m_openNames;
  std::vector<size_t> m_openStarts;
  std::string m_markup;  // start of "<!..." until it is known
  unsigned m_tail = 0;   // matched characters of the end of a comment or CDATA
  std::string m_error;
};

}  // namespace jobsv2

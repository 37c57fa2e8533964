#include "services/RequestLimits.h"

#include <algorithm>
#include <cstring>

namespace jobsv2 {

void RequestLimits::Reset() {
  m_bytes = 0;
  m_depth = 0;
  m_state = State::Text;
  m_quote = 0;
  m_prev = 0;
  m_name.clear();
  m_open.clear();
  m_markup.clear();
  m_tail = 0;
  m_error.clear();
}

void RequestLimits::Refuse(const std::string& reason) {
  if (m_error.empty()) m_error = reason;
}

namespace {

bool EndsName(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>'; }

// Names longer than this are not kept whole; the engine refuses them anyway.
constexpr size_t kMaxName = 1024;

}  // namespace

bool RequestLimits::Feed(const char* data, size_t size) {
  if (Exceeded()) return false;
  m_bytes += size;
  if (m_maxBytes && m_bytes > m_maxBytes) {
    m_error = "Request exceeds the limit of " + std::to_string(m_maxBytes) + " bytes";
    return false;
  }
  for (size_t i = 0; i < size; ++i) {
    // Text and quoted values are passed over up to the character that ends them.
    if (m_state == State::Text || m_state == State::Quote) {
      const char stop = m_state == State::Text ? '<' : m_quote;
      const auto* at = static_cast<const char*>(std::memchr(data + i, stop, size - i));
      if (at == nullptr) {
        m_prev = data[size - 1];
        break;
      }
      const auto j = static_cast<size_t>(at - data);
      if (j > i) {
        m_prev = data[j - 1];
        i = j;
      }
    } else if (m_state == State::Tag && !m_readingName) {
      // Attribute names and blanks up to a quote or the tag's end.
      size_t j = i;
      while (j < size && data[j] != '"' && data[j] != '\'' && data[j] != '>') ++j;
      if (j == size) {
        m_prev = data[size - 1];
        break;
      }
      if (j > i) {
        m_prev = data[j - 1];
        i = j;
      }
    } else if (m_state == State::EndTag) {
      // The end tag's name without its blanks, up to its '>'.
      const auto* at = static_cast<const char*>(std::memchr(data + i, '>', size - i));
      const size_t j = at != nullptr ? static_cast<size_t>(at - data) : size;
      for (size_t k = i; k < j && m_name.size() < kMaxName; ++k) {
        const char n = data[k];
        if (n != ' ' && n != '\t' && n != '\r' && n != '\n') m_name += n;
      }
      if (j > i) m_prev = data[j - 1];
      if (at == nullptr) break;
      i = j;
    }
    char c = data[i];
    switch (m_state) {
      case State::Text:
        if (c == '<') m_state = State::Open;
        break;
      case State::Open:
        if (c == '/') {
          m_state = State::EndTag;
          m_name.clear();
        } else if (c == '?') {
          m_state = State::Pi;
        } else if (c == '!') {
          m_state = State::Markup;
          m_markup.clear();
        } else {
          m_state = State::Tag;
          if (++m_depth > m_maxDepth) {
            m_error = "XML nesting exceeds the limit of " + std::to_string(m_maxDepth) + " levels";
            return false;
          }
          // The tag's first character is taken again in the tag state.
          m_open.emplace_back();
          m_readingName = true;
          --i;
          continue;
        }
        break;
      case State::Tag:
        if (m_readingName) {
          if (!EndsName(c)) {
            // The whole run of name characters in these bytes at once.
            size_t end = i + 1;
            while (end < size && !EndsName(data[end])) ++end;
            std::string& name = m_open.back();
            if (name.size() < kMaxName) name.append(data + i, std::min(end - i, kMaxName - name.size()));
            i = end - 1;
            c = data[i];
            break;
          }
          m_readingName = false;
        }
        if (c == '"' || c == '\'') {
          m_quote = c;
          m_state = State::Quote;
        } else if (c == '>') {
          if (m_prev == '/' && m_depth > 0) {  // empty element
            --m_depth;
            m_open.pop_back();
          }
          m_state = State::Text;
        }
        break;
      case State::Quote:
        if (c == m_quote) m_state = State::Tag;
        break;
      case State::EndTag:
        if (c != '>') {
          if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && m_name.size() < kMaxName) m_name += c;
          break;
        }
        if (m_open.empty()) {
          m_error = "The request is not well-formed XML: the end tag </" + m_name + "> closes no element";
          return false;
        }
        if (m_open.back() != m_name) {
          m_error = "The request is not well-formed XML: the end tag </" + m_name + "> does not close <" +
                    m_open.back() + ">";
          return false;
        }
        m_open.pop_back();
        --m_depth;
        m_name.clear();
        m_state = State::Text;
        break;
      case State::Markup:
        m_markup += c;
        if (m_markup == "--") {
          m_state = State::Comment;
          m_tail = 0;
        } else if (m_markup == "[CDATA[") {
          m_state = State::CData;
          m_tail = 0;
        } else if (c == '>') {
          m_state = State::Text;  // a declaration
        } else if (m_markup.size() > 7) {
          m_markup.clear();
        }
        break;
      case State::Comment:
      case State::CData: {
        const char want = m_tail < 2 ? (m_state == State::Comment ? '-' : ']') : '>';
        if (c == want) {
          if (++m_tail == 3) m_state = State::Text;
        } else {
          m_tail = (c == (m_state == State::Comment ? '-' : ']')) ? (m_tail >= 1 ? 2 : 1) : 0;
        }
        break;
      }
      case State::Pi:
        if (c == '>' && m_prev == '?') m_state = State::Text;
        break;
    }
    m_prev = c;
  }
  return true;
}

}  // namespace jobsv2

/*
 * Scans a request body byte by byte as a small XML state machine, without building a tree. State,
 * depth, partial names and the previous byte outlive each call of Feed, so a chunk may end in the
 * middle of a name, a quote or a comment. The names of open elements lie end to end in one string,
 * with a second list of their start offsets; both grow and shrink together with the depth. The
 * first error sticks and makes further calls fail until Reset.
 */
#include "services/RequestLimits.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace jobsv2 {

RequestLimits::RequestLimits(uint64_t maxBytes, unsigned maxDepth) : m_maxBytes(maxBytes), m_maxDepth(maxDepth) {
  // Room for the open elements of a usual request.
  m_openNames.reserve(512);
  // Capped at 32 so that a large depth limit does not allocate memory up front.
  m_openStarts.reserve(std::min(maxDepth, 32u));
}

void RequestLimits::Reset() {
  m_bytes = 0;
  m_depth = 0;
  // m_readingName needs no reset, since entering a start tag sets it before it is read.
  m_state = State::Text;
  m_quote = 0;
  m_prev = 0;
  m_name.clear();
  m_openNames.clear();
  m_openStarts.clear();
  m_markup.clear();
  m_tail = 0;
  m_error.clear();
}

void RequestLimits::Refuse(const std::string& reason) {
  // An empty m_error is what marks a request as not refused, so an empty reason would refuse
  // nothing.
  if (m_error.empty()) m_error = reason;
}

namespace {

// Character classes of the scan, one table look-up a byte.
enum : uint8_t { kBlank = 1, kEndsName = 2, kEndsAttributes = 4 };
// '/' ends a name but not the attributes: "<a/>" yields the name "a", while a slash among
// attributes matters only when '>' follows it directly.
constexpr auto kClasses = [] {
  std::array<uint8_t, 256> t{};
  for (const unsigned char c : {' ', '\t', '\r', '\n'}) t[c] = kBlank | kEndsName;
  t['/'] = kEndsName;
  t['>'] = kEndsName | kEndsAttributes;
  t['"'] = kEndsAttributes;
  t['\''] = kEndsAttributes;
  return t;
}();
// The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
bool Is(char c, uint8_t cls) { return (kClasses[static_cast<unsigned char>(c)] & cls) != 0; }
bool EndsName(char c) { return Is(c, kEndsName); }

// Names longer than this are not kept whole; the engine refuses them anyway.
constexpr size_t kMaxName = 1024;

}  // namespace

bool RequestLimits::Feed(const char* data, size_t size) {
  if (Exceeded()) return false;
  m_bytes += size;
  // A body of exactly m_maxBytes still passes. The check comes before the scan, so bytes of the
  // chunk that goes over are not looked at.
  if (m_maxBytes && m_bytes > m_maxBytes) {
    m_error = "Request exceeds the limit of " + std::to_string(m_maxBytes) + " bytes";
    return false;
  }
  if (size == 0) return true;
  // The scan state lives in locals (the appends below would make the
  // compiler reload members on every byte); stored back on every way out.
  State state = m_state;
  char prev = m_prev;
  unsigned depth = m_depth;
  bool readingName = m_readingName;
  const auto store = [&] {
    m_state = state;
    m_prev = prev;
    m_depth = depth;
    m_readingName = readingName;
  };
  // Both helpers need at least one open element, as back() on an empty vector is undefined.
  const auto topName = [this] {
    return std::string_view(m_openNames).substr(m_openStarts.back());
  };
  const auto popName = [this] {
    m_openNames.resize(m_openStarts.back());
    m_openStarts.pop_back();
  };
  for (size_t i = 0; i < size; ++i) {
    // Text and quoted values are passed over up to the character that ends them.
    if (state == State::Text || state == State::Quote) {
      const char stop = state == State::Text ? '<' : m_quote;
      const auto* at = static_cast<const char*>(std::memchr(data + i, stop, size - i));
      if (at == nullptr) {
        prev = data[size - 1];
        break;
      }
      const auto j = static_cast<size_t>(at - data);
      if (j > i) {
        prev = data[j - 1];
        i = j;
      }
    } else if (state == State::Tag && !readingName) {
      // Attribute names and blanks up to a quote or the tag's end.
      size_t j = i;
      while (j < size && !Is(data[j], kEndsAttributes)) ++j;
      // The last byte is kept because "/" may end this chunk and ">" begin the next, which still
      // has to count as an empty element.
      if (j == size) {
        prev = data[size - 1];
        break;
      }
      if (j > i) {
        prev = data[j - 1];
        i = j;
      }
    } else if (state == State::EndTag) {
      // The end tag's name without its blanks, up to its '>'.
      const auto* at = static_cast<const char*>(std::memchr(data + i, '>', size - i));
      const size_t j = at != nullptr ? static_cast<size_t>(at - data) : size;
      for (size_t k = i; k < j && m_name.size() < kMaxName;) {
        // Runs without blanks at once.
        size_t end = k;
        while (end < j && !Is(data[end], kBlank)) ++end;
        // Cut at kMaxName like the start tag's name, so two overlong names are compared by their
        // first 1024 bytes.
        m_name.append(data + k, std::min(end - k, kMaxName - m_name.size()));
        k = end + 1;
      }
      if (j > i) prev = data[j - 1];
      // Without a '>' in this chunk the partial name stays in m_name and the next call appends to
      // it.
      if (at == nullptr) break;
      i = j;
    }
    char c = data[i];
    switch (state) {
      case State::Text:
        if (c == '<') state = State::Open;
        break;
      case State::Open:
        if (c == '/') {
          state = State::EndTag;
          m_name.clear();
        } else if (c == '?') {
          state = State::Pi;
        } else if (c == '!') {
          state = State::Markup;
          m_markup.clear();
        } else {
          state = State::Tag;
          // With a limit of 2, "<a><b><c>" is refused at the third tag, before its name gets an
          // entry; Depth() then reports 3.
          if (++depth > m_maxDepth) {
            store();
            m_error = "XML nesting exceeds the limit of " + std::to_string(m_maxDepth) + " levels";
            return false;
          }
          // The tag's first character is taken again in the tag state.
          m_openStarts.push_back(m_openNames.size());
          readingName = true;
          // At i = 0 this wraps around, which is defined for size_t, and the loop's ++i brings it
          // back to 0.
          --i;
          continue;
        }
        break;
      case State::Tag:
        if (readingName) {
          if (!EndsName(c)) {
            // The whole run of name characters in these bytes at once.
            size_t end = i + 1;
            while (end < size && !EndsName(data[end])) ++end;
            // Bytes kept from earlier chunks count too: "<cha" then "pter>" finds 3 held and
            // appends 4.
            const size_t held = m_openNames.size() - m_openStarts.back();
            if (held < kMaxName) m_openNames.append(data + i, std::min(end - i, kMaxName - held));
            // Stepping to the run's last byte lets the shared code below set prev correctly.
            // readingName stays true, as the name may go on in the next chunk.
            i = end - 1;
            c = data[i];
            break;
          }
          readingName = false;
        }
        if (c == '"' || c == '\'') {
          m_quote = c;
          state = State::Quote;
        } else if (c == '>') {
          // In `<a b="/">` prev is the closing quote, so the slash inside the value does not close
          // the element.
          if (prev == '/' && depth > 0) {  // empty element
            --depth;
            popName();
          }
          state = State::Text;
        }
        break;
      case State::Quote:
        if (c == m_quote) state = State::Tag;
        break;
      case State::EndTag:
        if (c != '>') {
          if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && m_name.size() < kMaxName) m_name += c;
          break;
        }
        // Tested before topName(), which may not run without an open element.
        if (m_openStarts.empty()) {
          store();
          m_error = "The request is not well-formed XML: the end tag </" + m_name + "> closes no element";
          return false;
        }
        // Names are compared with their prefixes, so "</b:x>" does not close "<a:x>".
        if (topName() != m_name) {
          store();
          m_error = "The request is not well-formed XML: the end tag </" + m_name + "> does not close <" +
                    std::string(topName()) + ">";
          return false;
        }
        popName();
        --depth;
        m_name.clear();
        state = State::Text;
        break;
      case State::Markup:
        m_markup += c;
        if (m_markup == "--") {
          state = State::Comment;
          m_tail = 0;
        } else if (m_markup == "[CDATA[") {
          state = State::CData;
          m_tail = 0;
        } else if (c == '>') {
          state = State::Text;  // a declaration
        } else if (m_markup.size() > 7) {
          m_markup.clear();
        }
        break;
      case State::Comment:
      case State::CData: {
        const char want = m_tail < 2 ? (state == State::Comment ? '-' : ']') : '>';
        if (c == want) {
          if (++m_tail == 3) state = State::Text;
        } else {
          // This branch sees the repeated character only after two matches, and then the count
          // stays at 2: "--->" and "]]]>" therefore still end their sections.
          m_tail = (c == (state == State::Comment ? '-' : ']')) ? (m_tail >= 1 ? 2 : 1) : 0;
        }
        break;
      }
      case State::Pi:
        // prev survives between chunks, so "?" and ">" may arrive separately; a lone '>' inside
        // the instruction does not end it.
        if (c == '>' && prev == '?') state = State::Text;
        break;
    }
    prev = c;
  }
  store();
  return true;
}

}  // namespace jobsv2

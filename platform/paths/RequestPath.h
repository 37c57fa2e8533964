#pragma once

#include <string>
#include <utility>

namespace jobsv2 {
class RequestPathIssuer;
}
namespace qvn::testsupport {
class RequestPaths;
}

namespace qvn::platform {

// The pass that makes a RequestPath. Only the request parser's issuer can
// make one (and the tests' maker, which only test code may include): a path
// that an outside request names reaches a job or a writer only once the
// parser has confined it.
class RequestPathKey {
 private:
  RequestPathKey() = default;
  friend class jobsv2::RequestPathIssuer;
  friend class qvn::testsupport::RequestPaths;
};

// A file or folder path that an outside request names, confined by the
// request parser to the data root's drive folders and the mapped shares
// (".." checked), or a network address (ftp, http, https). Empty by default.
class RequestPath {
 public:
  RequestPath() = default;
  RequestPath(RequestPathKey, std::string text) : m_text(std::move(text)) {}

  const std::string& Text() const { return m_text; }
  bool empty() const { return m_text.empty(); }
  friend bool operator==(const RequestPath&, const RequestPath&) = default;

 private:
  std::string m_text;
};

}  // namespace qvn::platform

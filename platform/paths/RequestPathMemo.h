#pragma once

namespace qvn::platform {

// While one lives on a thread, MapRequestPathText on that thread works out
// the real place of each drive folder or share once and maps each text once:
// one request's paths share the walk through their root. Made around the
// handling of one request, so a link changed before the next request is seen.
// Scopes nest; the outermost one keeps the memo.
class RequestPathMemo {
 public:
  RequestPathMemo();
  ~RequestPathMemo();
  RequestPathMemo(const RequestPathMemo&) = delete;
  RequestPathMemo& operator=(const RequestPathMemo&) = delete;

 private:
  bool m_owner;
};

}  // namespace qvn::platform

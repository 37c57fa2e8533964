#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <cstdint>

namespace qvn::testsupport {

// While it lives, no file of this process grows past `bytes` (a write beyond
// fails with EFBIG, as on a full disk, even for root): the way to interrupt a
// write half way. Process-wide; meant for the scope of one call.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(std::uint64_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &savedAction_);
    struct rlimit limit = saved_;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~ScopedFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::sigaction(SIGXFSZ, &savedAction_, nullptr);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
  bool Ok() const { return ok_; }

 private:
  struct rlimit saved_ {};
  struct sigaction savedAction_ {};
  bool ok_ = false;
};

}  // namespace qvn::testsupport

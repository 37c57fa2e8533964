#pragma once

#include <cstdint>
#include <functional>

#include "jobs/edl/EDLHandler.h"
#include "platform/win32/Event.h"

class COvxFtpClientEx;
class COvxGbJobProcessor;

namespace qvn::jobedl {

struct ServerClipFetchOptions {
  std::function<void(COvxFtpClientEx&)> prepareClient;  // called on every new client
  // A wait on the cancel event; empty: the event's own wait.
  std::function<qvn::platform::WaitStatus(qvn::platform::Event&, uint32_t)> wait;
};

// Reads a server clip's clip table for the EDL handler over the processor's
// FTP context; one connection per call, closed at the end.
FileAndServerMediaInfo::ServerClipFetch OvxServerClips(COvxGbJobProcessor& processor,
                                                       ServerClipFetchOptions options = {});

}  // namespace qvn::jobedl

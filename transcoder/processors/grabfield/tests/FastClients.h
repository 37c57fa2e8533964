#pragma once

// Grab options whose Ovx FTP clients try once, time out fast and probe the
// simulator's echo; waits on the job's events last a millisecond.

#include <memory>

#include "ftp/tests/FtpTestSupport.h"
#include "ftp/tests/OvxSimPeer.h"
#include "transcoder/processors/grabfield/GrabFieldProcessor.h"

namespace grabtest {

inline GrabFieldOptions FastClients() {
  GrabFieldOptions options;
  options.clientSettings = ovxtest::OneTryJobSettings;
  options.prepareClient = ovxtest::PrepareFastClient;
  options.wait = [](qvn::platform::Event& e, uint32_t) { return e.Wait(1); };
  return options;
}

}  // namespace grabtest

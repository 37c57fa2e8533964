#pragma once

// What the FTP fuzz drivers give the client they drive against the scripted
// peer: an echo probe that always answers and waits short enough that an
// answer the script does not give costs little of each run.

#include <chrono>
#include <string>

#include "ftp/VrkFtpClient.h"
#include "ftp/ovx/OvxFtpClient.h"

namespace qvn::testsupport {

class AlwaysAnsweringEcho : public VrkFtpClient::IEchoProbe {
 public:
  VrkFtpClient::EchoResult Echo(const std::string&, size_t, std::chrono::milliseconds) override {
    VrkFtpClient::EchoResult r;
    r.replied = true;
    return r;
  }
};

// ANSWER bounds every control and data wait, THREADSTOP the send thread's stop.
inline FtpTimings ShortFtpTimings(std::chrono::milliseconds answer, std::chrono::milliseconds threadStop) {
  using namespace std::chrono_literals;
  FtpTimings t;
  t.controlTimeout = answer;
  t.connectTimeout = 100ms;
  t.dataTimeout = answer;
  t.dataHandOver = 100ms;
  t.sendThreadStop = threadStop;
  t.firstEcho = 1ms;
  t.secondEcho = 1ms;
  t.maxReopens = 2;
  return t;
}

// The Ovx client's keep-alive, ping and RPC waits, short for the same reason.
inline OvxFtpTimings ShortOvxTimings() {
  using namespace std::chrono_literals;
  OvxFtpTimings t;
  t.keepAlivePeriod = 20ms;
  t.jumboPingWait = 1ms;
  t.rateTimerWait = 50ms;
  t.keepAliveStopDefault = 300ms;
  t.rpcTimeout = 15ms;
  t.rpcOnlinePause = 1ms;
  return t;
}

}  // namespace qvn::testsupport

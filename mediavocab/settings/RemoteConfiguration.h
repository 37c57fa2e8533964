#pragma once

// What a remote configurator changes in the program's settings, and what the
// configuration service asks of them, without the service knowing where the
// settings live.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qvn {

// The values of one Configure request.
struct RemoteConfigurationValues {
  std::string reportingSoapUri;
  bool fileWriterNoBuffering = false;
  bool fileReaderNoBuffering = false;
  bool qtRefCheckFileWrite = false;
  int32_t maxTransferRate = 0;
  int32_t ipRetryCount = 0;
  int32_t ipRetryTimeout = 0;
  std::string reportingNickname;
  std::string reportingGroup;
  int32_t reportingFrequency = 0;
  std::string configuratorHost;
  int32_t filenameEncodingMode = 0;
  std::optional<int32_t> amtBufferSize;
  std::optional<int32_t> amtReadBufferSize;
};

// A request the settings refuse, having changed nothing: 30005 (`subject`
// names the missing element) or 30009 (`subject` is the bound host).
struct RemoteConfigurationRefusal {
  int code = 0;
  std::string subject;
  std::string extra;
};

class IRemoteConfiguration {
 public:
  virtual ~IRemoteConfiguration() = default;
  virtual bool IsRemotelyConfigured() = 0;
  virtual std::string ConfiguratorHost() = 0;
  // Whether a value changed; set when refused.
  virtual bool Apply(const RemoteConfigurationValues& values, std::optional<RemoteConfigurationRefusal>& refusal) = 0;
  virtual std::optional<RemoteConfigurationRefusal> Release(const std::string& requestingHost) = 0;
  // A secret: never log it.
  virtual int64_t ShutdownSecurityCode() = 0;
  virtual std::string SessionUuid() = 0;
};

}  // namespace qvn

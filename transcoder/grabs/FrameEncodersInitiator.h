#pragma once

// Turns the transcode destinations of one video view into frame encoders;
// destinations with the same non-empty shared-encoder key are served by one
// encoder that writes several targets.

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "jobs/model/BoundariesLimiter.h"
#include "jobs/model/StatusHolders.h"
#include "transcoder/base/EncoderConfig.h"
#include "transcoder/base/FrameEncoder.h"

class VrkMXFInfoEx;

// The encoder settings of a destination.
struct DestinationEncoderSettings {
  std::string libraryName;
  std::string secondName;
  std::string profileText;
  std::int32_t option = -1;
  std::string audioChannelMap;
  std::string mixDownMatrix;
};

// What the initiator reads of a transcode destination (filled by the job's
// frame-target set-up; pointers are not owned).
struct TranscodeDestination {
  CDestinationStatus* status = nullptr;
  std::string sharedEncoderKey;
  std::string targetPath;
  DestinationEncoderSettings encoder;
  bool sslmAllPhases = false;
  const VrkMXFInfoEx* clipInfo = nullptr;
  bool boundaryOptionA = false;
  bool boundaryOptionB = false;
  VrkCommon::ICloseMode* closeMode = nullptr;
  IBoundariesLimiter* limiter = nullptr;
  // The destination's report sink (its CDestinationReport).
  VrkCommon::IReportHandler* report = nullptr;
  TranscodeSettings transcode;
};

class CFrameEncodersInitiator {
 public:
  // makeEncoder: where the encoders come from (empty: none is made).
  explicit CFrameEncodersInitiator(std::int32_t view, CFrameEncoder::Maker makeEncoder = {});
  virtual ~CFrameEncodersInitiator() = default;

  virtual std::shared_ptr<CFrameEncoder> CreateFrameEncoder(const std::shared_ptr<CVideoDecoderEx>& decoder,
                                                            const TranscodeSettings& settings);
  void AddTrandscodeDestination(TranscodeDestination& destination, const std::string& writerConfig,
                                std::uint32_t frameRatio, const std::shared_ptr<CVideoDecoderEx>& decoder);
  static bool InitializeEncoderConfig(CEncoderConfig& config, const std::string& writerConfig,
                                      const TranscodeDestination& destination);
  // Shared encoders first (map order), then the others in the order made.
  std::list<std::shared_ptr<CFrameEncoder>> TakeEncoders();

  std::int32_t View() const { return m_nView; }
  // The encoder registered under a key, or null.
  CFrameEncoder* SharedEncoder(const std::string& key) const;
  size_t UnsharedCount() const { return m_unshared.size(); }

 private:
  bool TryShareEncoder(const TranscodeDestination& destination);
  std::shared_ptr<CFrameEncoder> CreateAndConfigureEncoder(const TranscodeDestination& destination,
                                                           CEncoderConfig config, std::uint32_t frameRatio,
                                                           const std::shared_ptr<CVideoDecoderEx>& decoder);

  std::int32_t m_nView;
  CFrameEncoder::Maker m_makeEncoder;
  std::unordered_map<std::string, std::shared_ptr<CFrameEncoder>> m_shared;
  std::list<std::shared_ptr<CFrameEncoder>> m_unshared;
};

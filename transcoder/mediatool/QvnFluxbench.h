#pragma once

// The job side's view of a media file as the media tool describes it: the
// tool program is run on the file and the fields the transcoders and grabs
// use are kept.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "mediavocab/codec/MediaCodes.h"
#include "toolbox/timecode/VideoSystem.h"

class VrkFluxbench;
class XStatusInterface;

class QvnFluxbench {
 public:
  // Makes the client that runs the tool (by default the process client that
  // waits `toolTimeOutMs` for it, the "TCExt TimeOut" setting); tests give
  // their own.
  using ClientMaker = std::function<std::unique_ptr<VrkFluxbench>()>;
  static constexpr uint32_t kDefaultToolTimeOutMs = 15000;

  QvnFluxbench() = default;
  explicit QvnFluxbench(ClientMaker maker, uint32_t toolTimeOutMs = kDefaultToolTimeOutMs)
      : m_maker(std::move(maker)), m_toolTimeOutMs(toolTimeOutMs) {}
  virtual ~QvnFluxbench() = default;

  // False with status 4522 (no such file) or 8510 (the tool failed); the
  // fields then keep their earlier values.
  bool GetInfos(const std::string& path, XStatusInterface& status);
  // The file is there (a pattern with "*?[" when some file matches it).
  static bool PathExists(const std::string& path);

  int32_t type = -1;
  std::string videoCodec = "Undefined";
  std::array<std::string, 16> audioCodecs = MakeUndefined();
  uint32_t tcIn = 0;  // first field, inclusive
  uint32_t tcOut = 0;
  uint32_t duration = 0;  // fields
  int32_t audioTrackCount = 0;
  VrkTbx::VideoSystem videoSystem = VrkTbx::VS_NONE;
  qvn::media::MediaFile fileTypeId = qvn::media::MediaFile::kUnknown;
  qvn::media::VideoDataType dataTypeId = qvn::media::VideoDataType::kUnknown;
  int32_t aspectRatio = 0;
  int32_t videoResolution = 0;
  int32_t scanMode = 0;
  std::array<int32_t, 16> audioCodecTypes = MakeTypes();

 private:
  static std::array<std::string, 16> MakeUndefined() {
    std::array<std::string, 16> a;
    a.fill("Undefined");
    return a;
  }
  static std::array<int32_t, 16> MakeTypes() {
    std::array<int32_t, 16> a;
    a.fill(1000);
    return a;
  }
  ClientMaker m_maker;
  uint32_t m_toolTimeOutMs = kDefaultToolTimeOutMs;
};

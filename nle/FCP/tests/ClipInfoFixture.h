#pragma once

// A clip's metadata for the Final Cut X and Adobe targets' tests and
// benchmarks: one video, two mono channels, 1080 lines, one clip record
// spanning [in, out) fields, the other-clip-information block given.

#include <cstring>
#include <string>

#include "mediavocab/clipinfo/VrkMXFInfoEx.h"

namespace nle_test {

inline VrkMXFInfoEx ClipWithInfos(const std::string& otherInfos, int system = 3, int32_t in = 1800000,
                                  int32_t out = 1800500, const std::string& target = "D:\\Media\\clip01.mov") {
  VrkMXFInfoEx info;
  info.m_nVideoSystem = system;
  info.m_nVideoStandard = 4;
  info.m_nVideoCodec = qvn::media::OvxVideoCodec::kDvcProHdI;
  info.m_byNumberOfVideos = 1;
  info.m_nAudioChannels = 2;
  info.m_nIn = in;
  info.m_nOut = out;
  info.m_nFileFormatHiRes = 3;
  info.m_szTargetName = target;
  info.m_szOtherClipInfosXml = otherInfos;
  info.SetLongClipName("clip01");
  VrkMXFClipInfo clip{};
  std::strncpy(clip.m_szClipName, "clip01", sizeof clip.m_szClipName - 1);
  clip.m_nShortIn = in;
  clip.m_nShortOut = out;
  info.AddClipInfo(clip);
  return info;
}

}  // namespace nle_test

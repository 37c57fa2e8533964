#pragma once

#include <cstdint>
#include <string>

#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo.h"
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo_Louth.h"
#include "toolbox/datetime/TcDate.h"

// Clip metadata XML written by mxfmeta's clip-info writer: one clip whose
// time-of-day timecode at the recorded start is `start`.
struct ClipXmlSpec {
  int videoSystem = 3;  // 3 PAL, 4 NTSC drop-frame
  int standard = 2;     // 2 SD 625, 1 SD 525
  int32_t in = 1000;
  int32_t out = 1500;
  uint32_t shortIn = 1100;
  uint32_t shortOut = 1400;
  TcDate start;  // null: the clip carries no timecode
  std::string umid = "UMID0001";
  std::string varid = "VAR-42";
  std::string extra;  // kept elements of the document (e.g. the free block)
  int32_t tcSystem = 3;
  int32_t clipCodec = 14;  // "Apple ProRes 422"
  int32_t bitrate = 145;
};

inline std::string MakeClipXml(const ClipXmlSpec& s) {
  CMXF_Tarro_ClipInfo info;
  info.Id_Material = "MAT00001";
  info.IN = s.in;
  info.OUT = s.out;
  info.video_codec = qvn::media::ClipCodecOf(s.clipCodec);
  info.video_rate = s.bitrate;
  info.video_system = s.videoSystem;
  info.video_format = (static_cast<uint32_t>(s.standard - 1) << 28) | (static_cast<uint32_t>(s.videoSystem) << 24);
  info.tc_system = s.tcSystem;
  CMXF_Tarro_ClipInfo_Louth* clip = info.CreateClipInfo(s.umid.c_str(), false);
  clip->m_szUmId = s.umid.c_str();
  clip->m_szClipName = "Goal";
  clip->m_szVarId = s.varid.c_str();
  clip->m_nShortIn = s.shortIn;
  clip->m_nShortOut = s.shortOut;
  clip->m_nTcSystem = s.tcSystem;
  clip->m_nFileFieldIn = s.in;
  if (!s.start.IsNull()) {
    clip->m_nTcVersion = 0;
    clip->m_nPrimaryTc = 0;
    s.start.Encode8(false, clip->m_abLtc);
  }
  info.extra_information = s.extra.c_str();
  std::string xml;
  info.WriteXmlString(xml, true, true);
  return xml;
}

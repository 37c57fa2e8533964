#pragma once

// The Avid target's tests: processors from configuration children, a clip's
// metadata and the OP-Atom writer's record of its files.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "nle/AvidProcessor.h"
#include "toolbox/xmlpp/xmlwrapper.h"
#include "writers/avid/tests/UmidTexts.h"

namespace avid_test {

inline std::unique_ptr<CVrkNLEAvidProcessor> Make(const std::string& children) {
  MSXMLWrapper2::CXml doc;
  EXPECT_TRUE(doc.LoadXml(("<NLE name='Avid'>" + children + "</NLE>").c_str()));
  return std::make_unique<CVrkNLEAvidProcessor>(doc.GetRootNode().get());
}

// A 25 fps interlaced 1080-line DNxHD clip "CLIP" of 100 frames and two mono
// channels, written as OP-Atom to `target`.
inline VrkMXFInfoEx ClipInfo(const std::string& target = "") {
  VrkMXFInfoEx info;
  info.m_nVideoSystem = 3;
  info.m_nVideoStandard = 4;
  info.m_nVideoCodec = qvn::media::OvxVideoCodec::kDnxhd;
  info.m_byNumberOfVideos = 1;
  info.m_nAudioChannels = 2;
  info.m_nIn = 0;
  info.m_nOut = 200;
  info.m_nFileFormatHiRes = 9;
  info.m_szTargetName = target;
  VrkMXFClipInfo clip{};
  std::strncpy(clip.m_szClipName, "CLIP", sizeof clip.m_szClipName - 1);
  clip.m_nShortIn = 0;
  clip.m_nShortOut = 200;
  info.AddClipInfo(clip);
  return info;
}

// The writer's record of a video file and its audio files. The UMIDs are
// qvn::avid::test::RecordUmid(n + 1) for the video, n + 2 on for the audio,
// n + 4 for the tape and n + 5 for the material.
inline std::string WriterRecord(const std::string& video, const std::vector<std::string>& audio, int n = 0,
                                int written = 100) {
  using qvn::avid::test::RecordUmid;
  std::string xml = "<FormatWriterInfo><VideoFiles>1</VideoFiles><AudioFiles>" + std::to_string(audio.size()) +
                    "</AudioFiles><OPAtomVideoFileName1>" + video + "</OPAtomVideoFileName1><OPAtomVideoUMID1>" +
                    RecordUmid(n + 1) + "</OPAtomVideoUMID1>";
  for (std::size_t i = 0; i < audio.size(); ++i) {
    const std::string k = std::to_string(i + 1);
    xml += "<OPAtomAudioFileName" + k + ">" + audio[i] + "</OPAtomAudioFileName" + k + "><OPAtomAudioUMID" + k + ">" +
           RecordUmid(n + 2 + static_cast<int>(i)) + "</OPAtomAudioUMID" + k + ">";
  }
  return xml + "<OPAtomTapeUMID>" + RecordUmid(n + 4) + "</OPAtomTapeUMID><OPAtomMaterialUMID>" + RecordUmid(n + 5) +
         "</OPAtomMaterialUMID><TapeName>TAPE</TapeName><WrittenVideoSamples>" + std::to_string(written) +
         "</WrittenVideoSamples></FormatWriterInfo>";
}

}  // namespace avid_test

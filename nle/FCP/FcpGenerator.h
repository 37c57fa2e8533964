#pragma once

// Builds one xmeml document from what the Final Cut Pro 7 processor
// collected: master clips, one multiclip clip per group and the sequence of
// the timeline, and saves it.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "jobs/edl/nle/NleTimeLineManager.h"
#include "jobs/edl/nle/NleTimeline.h"
#include "mediavocab/codec/MediaCodes.h"
#include "nle/FCP/FcpRecords.h"
#include "nle/models/Xmeml.h"

using FcpClipList = std::vector<std::unique_ptr<_sFCPNLEInfos>>;
using FcpGroupList = std::vector<std::unique_ptr<_sFCPGroup>>;

class IVrkNLEFCPGenerator {
 public:
  virtual ~IVrkNLEFCPGenerator() = default;
  // Written under a temporary name, then renamed over `path` (a Windows
  // path is mapped). Throws NLEStatus 25830 with the failure text.
  virtual void SaveToFile(const std::string& path) = 0;
  virtual int AddClip(const _sFCPNLEInfos& record) = 0;
  // 0, or -1, -10, -11, -20.
  virtual int CreateSequenceXML(const FcpClipList& clips, const FcpGroupList& groups,
                                CVrkNLETimeLineManager& timeline, const sTimeLineInfo& info) = 0;
  // 0, or -1 for a group without a known member.
  virtual int AddMultiClip(const _sFCPGroup& group, const FcpClipList& clips) = 0;
  virtual void GetElementSourceRange(double& duration, double& sourceIn, const _sSeqElem& element, int64_t offset,
                                     int videoSystem) = 0;
};

class CVrkNLEFCPGenerator : public IVrkNLEFCPGenerator {
 public:
  // `idClock` dates the sequence's identifier (empty: the system's).
  explicit CVrkNLEFCPGenerator(nle_fcp::IdClock idClock = {}) : m_idClock(std::move(idClock)) {}
  void SaveToFile(const std::string& path) override;
  int AddClip(const _sFCPNLEInfos& record) override;
  int CreateSequenceXML(const FcpClipList& clips, const FcpGroupList& groups, CVrkNLETimeLineManager& timeline,
                        const sTimeLineInfo& info) override;
  int AddMultiClip(const _sFCPGroup& group, const FcpClipList& clips) override;
  void GetElementSourceRange(double& duration, double& sourceIn, const _sSeqElem& element, int64_t offset,
                             int videoSystem) override;
  virtual std::string MakePathUrl(const std::string& path);

  Xmeml::XmemlDocument& Document() { return m_document; }

 private:
  int WriteElement(const FcpClipList& clips, const FcpGroupList& groups, Xmeml::Track* track, bool video,
                   bool firstTrack, const _sSeqElem& element, int k, int videoSystem);
  void WriteFiller(const FcpClipList& clips, Xmeml::Track* track, bool video, bool firstTrack,
                   const _sSeqElem& element, int k, int videoSystem);

  const nle_fcp::IdClock m_idClock;
  Xmeml::XmemlDocument m_document;
  int m_slugs = 0;
  int m_multiclips = 0;
};

namespace nle_fcp {
// Track names of a clip: base + "_VideoTrack" n, then "_AudioTrack" n.
std::vector<std::string> TrackNames(const std::string& base, int videoTracks, int audioTracks);
// The codec entry of the sequence format for a clip's codec, bit rate,
// height and video system.
Xmeml::SequenceCodec SequenceCodecEntry(qvn::media::OvxVideoCodec codec, int64_t bitrate, int height, int videoSystem);
}  // namespace nle_fcp

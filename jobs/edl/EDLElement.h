#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "jobs/edl/nle/NleElements.h"
#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "mediavocab/codec/ResolutionCode.h"

namespace qvn::jobedl {

// One source media of the EDL as a clip uses it.
struct SourceMedia {
  std::string path;
  std::string name;
  int32_t serverClipKind = 0;
  int32_t internalId = -1;
  bool interlaced = true;
  bool isTrain = false;
  bool isOvxClip = false;
  VrkMXFInfoEx clipInfo;
  std::vector<std::string> trackNames;
  int32_t usedIn = 0;
  int32_t usedVideoLength = 0;
  int32_t usedAudioLength = 0;

  // Server clip address parts; the path keeps the credentials for the FTP
  // client, every text that shows it masks the password.
  std::string serverAddress1, serverAddress2;
  std::string user, password;
  std::string clipId;  // the "umid=" part of a server clip location
  std::string varId, materialId;
  bool checkSystem = true;
  bool filled = false;  // clipInfo holds the media's information
  int32_t videoSystem = 0;
  int32_t pictureKind = 0;
  qvn::media::OvxVideoCodec sourceCodec = qvn::media::OvxVideoCodec::kNotSet;  // the source record's codec
  int32_t guardbandBefore = 0;
  int32_t guardbandAfter = 0;
  bool toBackup = false;
  std::string destinationFileName;
  std::string destinationPath;  // the full path once locked for good
  std::string selectiveProfile;
  bool isTranscoded = false;
  qvn::media::VideoDataType targetCodec = qvn::media::VideoDataType::kUnknown;  // the selective profile's video
  qvn::media::WrapperType targetFormat = qvn::media::WrapperType::kNone;
  int32_t targetVideoSystem = 0;
  qvn::media::ResolutionCode targetKind = qvn::media::ResolutionCode::kUnknown;
  int32_t targetBitrate = 0;
  bool audio24Bit = false;

  bool HasVideo() const { return clipInfo.m_byNumberOfVideos > 0; }
  int32_t UsedLength() const { return usedVideoLength > usedAudioLength ? usedVideoLength : usedAudioLength; }
};

// One clip of the target timeline with its per-track element lists. Track
// lists: the video track first when there is one, then audio track n
// (counted from 1) at list n - 1 + videoTrackCount. Positions and lengths
// are fields of the clip's source media.
class CEDLElement {
 public:
  enum Result { kOk = 0, kBadArgument = -1, kNoTracks = -2, kOutOfTemplate = -3, kUnmuteFailed = -10 };
  static constexpr int32_t kMuted = -100;

  CEDLElement() = default;
  // A copy never shares track lists with its original; it starts without
  // them.
  CEDLElement(const CEDLElement& other);
  CEDLElement& operator=(const CEDLElement& other);

  int BuildTracks();
  // Null when out of range; audio lists carry the clip's level points that
  // fall inside each element.
  std::vector<_sSeqElem>* GetTrackElements(int index);
  int GetTrackElementCount(int index) const;
  int ReplaceElement(IEDLEffectSource* handler, int index, const _sSeqElem& element, int32_t mixLength);
  int SwapAudio(int sourceTrack, int targetTrack, int32_t position, int32_t length, IEDLEffectSource* handler);
  int SetAudioMute(int32_t position, int audioTrack, int32_t length, bool mute);
  int SetLevelPoint(int audioTrack, int32_t position, int32_t level);
  int32_t GetLevelAt(int audioTrack, int32_t position);
  int ClearLevelPointsFrom(int audioTrack, int32_t position);
  int AddFreeze(int32_t position, int32_t length, bool onFrame);
  int AddVideoHide(int32_t position, bool hide);
  int AddTintFade(IEDLEffectSource* handler, uint32_t colourOut, uint32_t colourIn, int32_t fadeInLength,
                  int32_t fadeOutLength);
  void SetVideoLength(int32_t length);
  void SetAudioLength(int32_t length);
  int32_t GetMaxLength() const { return videoLength > audioLength ? videoLength : audioLength; }
  bool HasMediaNamed(const std::string& mediaName) const;
  bool IsProgressive() const;
  bool HasTracks() const { return m_built; }

  CVrkNLELocators locators;
  int32_t totalExtension = 0;
  int32_t extensionBefore = 0;
  int32_t speedNumerator = 0;
  int32_t speedDenominator = 0;
  int32_t audioTrackCount = 0;
  int32_t videoTrackCount = 0;
  uint8_t isGenerated = 0;
  uint8_t colourMode = 0;
  uint32_t colour = 0;
  int32_t insertion = 0;
  int32_t elementIn = 0;
  std::vector<SourceMedia> sourceMedias;
  std::string selectedMediaName;
  int32_t groupId = -1;
  std::string name;
  std::vector<std::vector<_sSeqElem>> trackElements;
  std::vector<_sSeqElem> trackTemplates;
  std::vector<std::map<int32_t, int32_t>> levelPoints;
  int32_t in = 0;
  int32_t videoLength = 0;
  int32_t audioLength = 0;

 private:
  bool EnsureTracks();
  // The list index of audio track n, -1 when there is none.
  int AudioList(int audioTrack) const;
  int32_t LevelAt(int audioTrack, int32_t position) const;

  bool m_built = false;
};

}  // namespace qvn::jobedl

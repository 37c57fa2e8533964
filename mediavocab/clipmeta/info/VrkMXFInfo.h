#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mediavocab/clipmeta/info/VrkMXFClipInfo.h"

// The description of one server-native media file: material, video and
// audio format, session texts and keywords, and the clip records. Owns its
// texts and records; strings given to it are copied.
class VrkMXFInfo {
 public:
  static constexpr int kMaxSessionKeywords = 4;

  VrkMXFInfo();
  VrkMXFInfo(const VrkMXFInfo& other);
  VrkMXFInfo& operator=(const VrkMXFInfo& other);
  virtual ~VrkMXFInfo();

  void Init();
  void Clear();
  void CopyFrom(const VrkMXFInfo& other);

  void SetMaterialId(const char* psz);
  // Null leaves the text (0); else 0, or VRKMXFERR_OUT_OF_MEMORY (text empty).
  uint32_t SetSessionDate(const char* psz) { return SetText(m_SessionTexts[0], psz); }
  uint32_t SetSessionName(const char* psz) { return SetText(m_SessionTexts[1], psz); }
  uint32_t SetSessionSport(const char* psz) { return SetText(m_SessionTexts[2], psz); }
  uint32_t SetSessionCompetition(const char* psz) { return SetText(m_SessionTexts[3], psz); }
  uint32_t SetSessionCompetitionLevel(const char* psz) { return SetText(m_SessionTexts[4], psz); }
  uint32_t SetSessionLocation(const char* psz) { return SetText(m_SessionTexts[5], psz); }
  uint32_t SetSessionTeamA(const char* psz) { return SetText(m_SessionTexts[6], psz); }
  uint32_t SetSessionTeamB(const char* psz) { return SetText(m_SessionTexts[7], psz); }
  // 0 date, 1 name, 2 sport, 3 competition, 4 level, 5 location, 6 team A,
  // 7 team B; null when not set.
  const char* GetSessionText(int i) const;

  uint32_t AddSessionKeyword(const char* psz);
  uint32_t SetSessionKeyword(int nIndex, const char* psz);
  const char* GetSessionKeyword(int nIndex) const;
  int GetSessionKeywordCount() const { return static_cast<int>(m_SessionKeywords.size()); }
  uint32_t SetSessionKeywordCount(int n);

  uint32_t AddClipInfo(const VrkMXFClipInfo& clip);
  VrkMXFClipInfo* GetClipInfo(VrkMXFClipInfo** ppOut = nullptr) const;
  VrkMXFClipInfo* GetNextClipInfo(VrkMXFClipInfo** ppInOut) const;
  int GetClipInfoCount() const { return m_nClipCount; }

  bool IsSD() const { return m_nVideoStandard == 1 || m_nVideoStandard == 2; }
  bool IsHD() const { return m_nVideoStandard == 3 || m_nVideoStandard == 4; }

  int32_t m_nVideoSystem;
  int32_t m_nVideoStandard;  // 1 "SD_525", 2 "SD_625", 3 "HD_720", 4 "HD_1080", 5 "Proxy", 6 "UHD_2160"
  int32_t m_nAspectRatio;
  int32_t m_nAfd;
  int32_t m_nProgressive;
  int32_t m_nVideoFlag;
  int32_t m_nDualLink;
  int32_t m_nQuadLinkMode;
  uint8_t m_byVideosPerClip;
  // The stream layout of the jobs: 0 one stream per picture; 1, 2 and 3 two
  // streams (dual link, stereoscopic); 4 four quadrants.
  int32_t m_nVideoType;
  // The essence compression kind of the maker's MXF and server blocks (their
  // block video format): what the native reader reads and the block writers
  // write; never a layout.
  int32_t m_nCompressionType;
  int32_t m_AudioSignalTypes[16];
  uint8_t m_byBlockByte;  // the blocks' 296-line flag
  uint8_t m_byNumberOfVideos;
  uint8_t m_byNumberOfAudioTracks;
  int32_t m_nAudioType;
  int32_t m_nLowResolution;
  int32_t m_nVideoBitrate;
  int32_t m_nDnxHdKind;
  int32_t m_nProResKind;
  int32_t m_nEncodingDepth;
  int32_t m_nStoredWidth;
  int32_t m_nStoredHeight;
  int32_t m_nFileFirstField;
  int32_t m_nFileEndField;
  int32_t m_nIn;
  int32_t m_nOut;
  int64_t m_qwSessionTime;
  char m_szMaterialId[9];

 private:
  static uint32_t SetText(std::optional<std::string>& field, const char* psz);

  std::optional<std::string> m_SessionTexts[8];
  std::vector<std::string> m_SessionKeywords;
  VrkMXFClipInfo* m_pClipHead = nullptr;
  VrkMXFClipInfo* m_pClipTail = nullptr;
  int m_nClipCount = 0;
};

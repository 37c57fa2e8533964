#pragma once

// One track of a QuickTime or MP4 movie: the track atom's facts, the sample
// table expanded into chunks, and the chunks that movie fragments describe.
// Everything works on copies in memory; every read is bounds checked.

#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "toolbox/timecode/VideoSystem.h"
#include "vrkdatareader/base/MediaFileTypes.h"
#include "vrkdatareader/base/VrkDataReader.h"

namespace QTUtils {
// A bounds-checked read ran past its buffer, or a descriptor had the wrong tag.
class unsuported_or_invalid : public std::exception {
 public:
  const char* what() const noexcept override { return "unsupported or invalid atom"; }
};
}  // namespace QTUtils

// Advance *CURSOR; throw QTUtils::unsuported_or_invalid when fewer bytes remain.
uint32_t ReadUInt32Checked(const uint8_t** cursor, const uint8_t* end, uint32_t* out);
uint32_t ReadUInt24Checked(const uint8_t** cursor, const uint8_t* end, uint32_t* out);
// The "tkhd" track ID of a track atom, 0 when there is none.
uint32_t ReadTrackIdFromTrackAtom(const void* trak, uint32_t size);

constexpr uint32_t QTFourCC(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

struct QTSampleRecord {
  uint32_t offset = 0;  // from the chunk's offset
  uint32_t size = 0;
  int32_t time = 0;     // media ticks from the chunk's start, composition offset included
  int32_t compositionOffset = 0;
  uint32_t syncKind = 0;  // 0 none, 1 partial ("stps"), 2 sync
};

struct QTChunkRecord {
  uint64_t offset = 0;
  double startTime = 0.0;  // seconds from the start of the track's media
  uint32_t sampleCount = 0;
  uint32_t byteSize = 0;
  std::vector<QTSampleRecord> samples;
};

struct QTTrackExtends {
  bool valid = false;
  uint32_t trackId = 0;
  uint32_t defaultSampleDuration = 0;
  uint32_t defaultSampleSize = 0;
  uint32_t defaultSampleFlags = 0;
};

class CQTMediaTrack {
 public:
  CQTMediaTrack() = default;
  static std::shared_ptr<CQTMediaTrack> CreateFromTrackAtom(const void* trak, uint32_t size);

  bool ParseTrackAtom(const void* trak, uint32_t size);
  void ParseSampleTable();
  int32_t ParseFragments(int32_t first);
  int32_t ParseNewFragments() { return ParseFragments(m_nFragmentsConsumed); }
  // Keeps a copy of a "traf" payload (the bytes after its header) with the
  // file offset of its "moof".
  void AddFragment(uint64_t moofOffset, const uint8_t* payload, uint32_t size);

  bool IsHandler(const char* fourcc) const;
  uint32_t GetHandler() const { return m_nHandler; }
  bool GetSampleDescriptionData(const void** data, uint32_t* size) const;
  uint32_t GetTrackId() const { return m_nTrackId; }
  uint32_t GetDuration() const { return m_nTrackDuration; }
  int32_t GetTimescale() const { return m_nTimescale; }
  double GetSampleDuration() const { return m_dSampleDuration; }
  double GetTotalDuration() const { return m_dTotalDuration; }
  int32_t GetPresentationOffset() const { return m_nPresentationOffset; }
  bool HasSyncTable() const { return m_bHasSyncTable; }
  // Readers that read single samples switch the table off and on again.
  void SetHasSyncTable(bool b) { m_bHasSyncTable = b; }
  bool IsExternalData() const { return m_bExternalData; }
  const std::string& GetDataReferenceName() const { return m_sDataReferenceName; }
  uint32_t GetWidth() const { return m_nWidth; }
  uint32_t GetHeight() const { return m_nHeight; }
  void SetTrackExtends(const QTTrackExtends& rec) { m_trex = rec; }
  // The track duration is in the movie's timescale; fragments extend it.
  void SetMovieTimescale(uint32_t ts) { m_nMovieTimescale = ts; }
  const QTTrackExtends& GetTrackExtends() const { return m_trex; }
  bool IsFragmented() const { return m_trex.valid; }

  uint32_t GetChunkCount() const { return static_cast<uint32_t>(m_chunks.size()); }
  uint32_t GetSampleCount(uint32_t chunk) const;
  // The records a chunk is read by: one per sample, or one for a whole chunk
  // of constant-size sound.
  uint32_t GetRecordCount(uint32_t chunk) const {
    return chunk < m_chunks.size() ? static_cast<uint32_t>(m_chunks[chunk].samples.size()) : 0;
  }
  bool IsValidSample(uint32_t chunk, uint32_t sample) const;
  double GetSampleTime(uint32_t chunk, uint32_t sample) const;
  double GetSampleSeekTime(uint32_t chunk, uint32_t sample) const;
  double GetSampleCompositionOffset(uint32_t chunk, uint32_t sample) const;
  uint64_t GetSampleOffset(uint32_t chunk, uint32_t sample) const;
  uint32_t GetSampleSize(uint32_t chunk, uint32_t sample) const;
  bool IsSyncSample(uint32_t chunk, uint32_t sample) const;
  uint64_t GetChunkEndOffset(uint32_t chunk) const;
  uint64_t GetDataEndOffset() const;
  const QTChunkRecord* GetChunk(uint32_t chunk) const { return chunk < m_chunks.size() ? &m_chunks[chunk] : nullptr; }
  bool ChunkContainsTime(uint32_t chunk, double t) const;
  bool FindChunkAtTime(double t, uint32_t* chunk) const;
  uint32_t FindSampleInChunk(uint32_t* chunk, double t) const;
  bool FindSampleAtTime(double t, uint32_t* chunk, uint32_t* sample) const;
  uint32_t GetReadBufferSize() const;
  uint32_t GetMaxChunkSize() const;
  uint32_t GetMaxSampleSize() const;
  void MarkAllSync();
  void RebaseSampleTimes();
  void ReleaseChunks();
  bool UpdateReferenceDuration(uint64_t fileSize, uint32_t* completeChunks) const;
  uint32_t GetAudioBytesPerFrame() const;

  VrkDataReader::_VideoDataType GetVideoDataType() const;
  bool GetVideoInfo(VrkDataReader::VideoInfo* info) const;
  bool GetSoundInfo(uint32_t* channels, int32_t* format) const;
  bool GetVideoSystem(VrkTbx::VideoSystem* system, double* fieldDuration);
  // The first sample entry's format, 0 without one.
  uint32_t GetSampleEntryFormat() const;

 private:
  void ParseTkhd(const uint8_t* p, uint32_t n);
  void ParseEdts(const uint8_t* p, uint32_t n);
  int ParseMdia(const uint8_t* p, uint32_t n);
  int ParseMinf(const uint8_t* p, uint32_t n);
  void ParseDataReference(const uint8_t* p, uint32_t n);
  void AppendRunChunk(const struct QTFragmentHeader& tfhd, const uint8_t* p, uint32_t n);

  std::deque<QTChunkRecord> m_chunks;
  int32_t m_nTimescale = 0;
  uint32_t m_nTrackDuration = 0xFFFFFFFF;
  double m_dSampleDuration = -1.0;
  bool m_bHasSyncTable = false;
  int32_t m_nPresentationOffset = 0;
  bool m_bExternalData = false;
  std::string m_sDataReferenceName;
  uint32_t m_nWidth = 0;
  uint32_t m_nHeight = 0;
  double m_dTotalDuration = 0.0;
  uint32_t m_nHandler = QTFourCC("unkn");
  std::vector<uint8_t> m_stbl;
  std::deque<std::shared_ptr<std::vector<uint8_t>>> m_fragments;
  size_t m_nStsdOffset = 0;  // into m_stbl
  uint32_t m_nStsdSize = 0;
  uint32_t m_nTrackId = 0;
  QTTrackExtends m_trex;
  int32_t m_nFragmentsConsumed = 0;
  uint32_t m_nMovieTimescale = 0;
};

#pragma once

// The tracks of a QuickTime movie: video, sound, captions and timecode. Each
// takes its samples through a data writer, records them in its index and
// builds its "trak" atom.

#include "vrktranscoder/vrkformatwriterex/quicktime/QTAtom.h"
#include "vrktranscoder/vrkformatwriterex/quicktime/QTTrackIndex.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What every track is told when the movie atom is built.
struct QTMovieInfo {
  std::int32_t videoSystem = 0;
  std::uint32_t timeScale = 2500;
  // Media units of one frame in timeScale.
  std::uint32_t frameDuration = 100;
  std::int32_t duration = 0;
  std::int32_t mediaStart = 0;
  std::uint8_t partial = 0;
  std::int32_t timecodeTrackId = 0;
  std::uint16_t width = 0, height = 0, displayWidth = 0, displayHeight = 0;
};

// Time scale and frame duration of a video system.
struct QTTimeBase {
  std::uint32_t timeScale;
  std::uint32_t frameDuration;
  std::uint32_t timecodeFrames;  // frames per second counted by the timecode track
};
QTTimeBase QTTimeBaseOf(std::int32_t videoSystem);

struct QtTrackRecord {
  std::uint32_t trackId = 0;
  std::uint16_t handlerWord0 = 0, handlerWord1 = 0;
  char componentType[4] = {'m', 'h', 'l', 'r'};
  char componentSubtype[4] = {};
  char componentManufacturer[4] = {};
  std::uint32_t componentFlags = 0;
  std::uint32_t componentFlagsMask = 0;
  std::string componentName;
  std::uint32_t timeScale = 0;
  std::uint32_t duration = 0;
  std::uint32_t mediaStart = 0;
  std::uint16_t width = 0, height = 0;
  std::uint16_t volume = 0;
  bool external = false;
  std::string externalPath;
  std::uint32_t interleaveCount = 1;
  std::uint32_t interleaveIndex = 1;
  std::uint32_t samplesWritten = 0;
  std::uint32_t bytesPerSample = 0;
  std::uint32_t chunkSize = 1;
};

class IQTTrack {
 public:
  virtual ~IQTTrack() = default;
  virtual void SetWriter(std::shared_ptr<IQTDataWriter> writer) = 0;
  virtual void SetExternalWriter(std::shared_ptr<IQTDataWriter> writer, const std::string& path, std::uint32_t count,
                                 std::uint32_t place) = 0;
  virtual void ResetWriter() = 0;
  virtual bool WriteSamples(const void* data, std::uint32_t size, std::uint32_t count) = 0;
  virtual bool WriteSamplePiece(const void* data, std::uint32_t size, bool last) = 0;
  virtual void AddSyncInfo(std::uint32_t sample, bool sync, bool partialSync) = 0;
  virtual void AddDependency(const QtSampleDependency* record, std::int32_t offset) = 0;
  virtual bool BuildTrak(CQTAtom* moov, const QTMovieInfo& info, std::unique_ptr<CQTAtom> stsd) = 0;
  virtual QtTrackRecord& GetRecord() = 0;
  virtual std::uint32_t& TrackId() = 0;
  virtual std::shared_ptr<IQTTrackIndex> GetIndex() = 0;
  virtual std::shared_ptr<IQTDataWriter> GetWriter() = 0;
  virtual std::uint32_t GetSampleDuration() = 0;
  virtual void SetChunkSize(std::uint32_t size) = 0;
  virtual bool IsChunkComplete() = 0;
  virtual bool IsEmpty() = 0;
};

class CQTTrack : public IQTTrack {
 public:
  explicit CQTTrack(std::shared_ptr<IQTTrackIndex> index, std::uint32_t id);

  void SetWriter(std::shared_ptr<IQTDataWriter> writer) override { m_writer = std::move(writer); }
  void SetExternalWriter(std::shared_ptr<IQTDataWriter> writer, const std::string& path, std::uint32_t count,
                         std::uint32_t place) override;
  void ResetWriter() override { m_writer.reset(); }
  bool WriteSamples(const void* data, std::uint32_t size, std::uint32_t count) override;
  bool WriteSamplePiece(const void* data, std::uint32_t size, bool last) override;
  void AddSyncInfo(std::uint32_t sample, bool sync, bool partialSync) override {
    if (m_index) m_index->AddSyncInfo(sample, sync, partialSync);
  }
  void AddDependency(const QtSampleDependency* record, std::int32_t offset) override {
    if (m_index) m_index->AddDependency(record, offset);
  }
  QtTrackRecord& GetRecord() override { return m_record; }
  std::uint32_t& TrackId() override { return m_record.trackId; }
  std::shared_ptr<IQTTrackIndex> GetIndex() override { return m_index; }
  std::shared_ptr<IQTDataWriter> GetWriter() override { return m_writer; }
  // Media units of one frame (video, captions, timecode); set by the movie.
  void SetFrameDuration(std::uint32_t d) { m_frameDuration = d ? d : 1; }
  std::uint32_t GetSampleDuration() override { return m_frameDuration; }
  void SetChunkSize(std::uint32_t size) override { m_record.chunkSize = size; }
  bool IsChunkComplete() override { return true; }
  bool IsEmpty() override { return m_index ? m_index->IsEmpty() : false; }

  // "trak": Setup, the header, edit list and references, then "mdia" with
  // the media header, handler and "minf".
  bool BuildTrak(CQTAtom* moov, const QTMovieInfo& info, std::unique_ptr<CQTAtom> stsd) override;
  virtual void AddMediaHandler(CQTAtom* mdia);
  // "minf": the media information header, the data reference and "stbl"
  // (sample description, then the sample tables).
  virtual void BuildMinf(CQTAtom* mdia, const QTMovieInfo& info);
  virtual void AddTrackReferences(CQTAtom*, const QTMovieInfo&) {}
  virtual void AddMediaInformationHeader(CQTAtom*) {}
  virtual void AddMinfDataReference(CQTAtom* minf);
  // The description handed to BuildTrak, when there is one.
  virtual void AddSampleDescription(CQTAtom* stbl, const QTMovieInfo& info);
  virtual void AddSampleTables(CQTAtom*, const QTMovieInfo&) {}
  virtual void Setup(const QTMovieInfo&) {}

  // The atom builders every kind shares.
  void AddTrackHeader(CQTAtom* trak, const QTMovieInfo& info);
  void AddEditList(CQTAtom* trak, const QTMovieInfo& info);
  void AddMediaHeader(CQTAtom* mdia);
  void AddDataReference(CQTAtom* minf);
  static void AddSelfDataReference(CQTAtom* minf);
  void AddAliasDataReference(CQTAtom* minf);
  // The "alis" payload for a side file.
  static std::string AliasPayload(const std::string& externalPath);
  // The sample tables: of PARTIALCOUNT synthesised samples for a partial
  // movie, else of the WRITTENCOUNT samples indexed.
  void AddSampleTableAtoms(CQTAtom* stbl, const QTMovieInfo& info, std::uint32_t partialCount,
                           std::uint32_t writtenCount, std::uint32_t sampleDuration);
  // The sample tables of one sample a frame.
  void AddFrameSampleTables(CQTAtom* stbl, const QTMovieInfo& info);
  // "stsd" with the one entry ENTRY of TYPE; the entry.
  static CQTAtom* AddSingleSampleDescription(CQTAtom* stbl, const char* type, std::string entry);
  // "gmhd" with its "gmin" (OPCOLOR in each colour); the "gmhd".
  static CQTAtom* AddGenericMediaHeader(CQTAtom* minf, std::uint16_t opColor);

 protected:
  std::shared_ptr<IQTTrackIndex> m_index;
  std::shared_ptr<IQTDataWriter> m_writer;
  QtTrackRecord m_record;
  std::unique_ptr<CQTAtom> m_sampleDescription;
  std::uint32_t m_frameDuration = 100;
};

class CQTVideoTrack : public CQTTrack {
 public:
  explicit CQTVideoTrack(std::uint32_t id);
  bool IsChunkComplete() override {
    return m_record.chunkSize != 0 && m_record.samplesWritten % m_record.chunkSize == 0;
  }
  void AddTrackReferences(CQTAtom* trak, const QTMovieInfo& info) override;
  void AddMediaInformationHeader(CQTAtom* minf) override;
  void AddSampleTables(CQTAtom* stbl, const QTMovieInfo& info) override;
  void Setup(const QTMovieInfo& info) override;
};

class CQTAudioTrack : public CQTTrack {
 public:
  explicit CQTAudioTrack(std::uint32_t id);
  std::uint32_t GetSampleDuration() override { return 1; }
  void AddMediaInformationHeader(CQTAtom* minf) override;
  void AddSampleTables(CQTAtom* stbl, const QTMovieInfo& info) override;
  void Setup(const QTMovieInfo& info) override;
};

class CQTCCTrack : public CQTTrack {
 public:
  explicit CQTCCTrack(std::uint32_t id);
  bool BuildTrak(CQTAtom* moov, const QTMovieInfo& info, std::unique_ptr<CQTAtom> stsd) override;
  bool IsChunkComplete() override {
    return m_record.external && m_record.chunkSize != 0 && m_record.samplesWritten % m_record.chunkSize == 0;
  }
  void Setup(const QTMovieInfo& info) override;
  void AddMediaInformationHeader(CQTAtom* minf) override;
  void AddSampleDescription(CQTAtom* stbl, const QTMovieInfo& info) override;
  void AddSampleTables(CQTAtom* stbl, const QTMovieInfo& info) override;
};

class CQTBaseTimeCodeTrack : public CQTTrack {
 public:
  using CQTTrack::CQTTrack;
  bool WriteSamples(const void* data, std::uint32_t size, std::uint32_t count) override;
  void Setup(const QTMovieInfo& info) override;
  void AddMediaInformationHeader(CQTAtom* minf) override;
  // Its own data handler and a reference to the movie file itself.
  void AddMinfDataReference(CQTAtom* minf) override;
  void AddSampleDescription(CQTAtom* stbl, const QTMovieInfo& info) override;
};

class CQTFullTimeCodeTrack : public CQTBaseTimeCodeTrack {
 public:
  explicit CQTFullTimeCodeTrack(std::uint32_t id);
  void AddSampleTables(CQTAtom* stbl, const QTMovieInfo& info) override;
};

class CQTSingleTimeCodeTrack : public CQTBaseTimeCodeTrack {
 public:
  explicit CQTSingleTimeCodeTrack(std::uint32_t id);
  CQTSingleTimeCodeTrack(std::shared_ptr<IQTTrackIndex> index, std::uint32_t id) : CQTBaseTimeCodeTrack(std::move(index), id) {}
  bool WriteSamples(const void* data, std::uint32_t size, std::uint32_t count) override;
  void AddSampleTables(CQTAtom* stbl, const QTMovieInfo& info) override;
};

std::shared_ptr<CQTVideoTrack> CreateVideoTrack(std::uint32_t id);
std::shared_ptr<CQTAudioTrack> CreateSoundTrack(std::uint32_t id);
std::shared_ptr<CQTCCTrack> CreateCaptionTrack(std::uint32_t id);
std::shared_ptr<CQTSingleTimeCodeTrack> CreateSingleTimecodeTrack(std::uint32_t id);
std::shared_ptr<CQTFullTimeCodeTrack> CreateFullTimecodeTrack(std::uint32_t id);
// The track describing only the first sample of TRACK (same ID, record and writer).
std::shared_ptr<CQTSingleTimeCodeTrack> CreateSingleTimecodeTrackFrom(const std::shared_ptr<CQTTrack>& track);

// Hands the pending frame numbers to TRACK as one chunk of 4-byte samples.
void FlushPendingTimecodes(std::vector<std::int32_t>& pending, const std::shared_ptr<CQTTrack>& track);

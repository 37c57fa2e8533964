/*
 * Defines the interface through which a track's writes are logged and its sample tables are later
 * produced, with one implementation for each kind of track. While media is written, NewChunk and
 * AddSamples fill tables held in the common base class; afterwards one of the two table-writing
 * calls emits them into an stbl atom. The derived classes differ mainly in which tables they emit
 * and how long they say a sample lasts. A chunk break request is only a stored flag, which the
 * index never acts on itself.
 */
#pragma once

// A track's sample-table index: where each written sample went, and the
// "stbl" contents built from it.

#include "vrktranscoder/vrkformatwriterex/quicktime/QTSampleTables.h"

#include <cstdint>
#include <memory>

struct QtTrackRecord;

class IQTTrackIndex {
 public:
  virtual ~IQTTrackIndex() = default;
  virtual bool NewChunk() = 0;
  virtual bool IsChunkBreakRequested() = 0;
  // COUNT >= 1 samples of SIZE / COUNT bytes each.
  virtual void AddSamples(std::uint32_t size, std::uint64_t offset, std::uint32_t count) = 0;
  // Does nothing by default, so a caller can report sync and dependency data to any kind of track;
  // only the video index keeps it.
  virtual void AddSyncInfo(std::uint32_t, bool, bool) {}
  virtual void AddDependency(const QtSampleDependency*, std::int32_t) {}
  // Count is the number of samples and duration the length of each one, not of the track.
  virtual void WriteSampleTables(CQTAtom* stbl, std::uint32_t count, std::uint32_t duration) = 0;
  // For tables calculated from count and record instead of the logged writes. The video and sound
  // versions accept a null record and then use one sample per chunk.
  virtual void WriteSynthesisedSampleTables(CQTAtom* stbl, std::uint32_t count, std::uint32_t duration,
                                            const QtTrackRecord* record) = 0;
  virtual void SetChunkBreakRequested(bool requested) = 0;
  virtual bool IsEmpty() = 0;
  // The accessors hand out the live tables, so changes made through them, such as corrected
  // composition offsets, appear in what is written later.
  virtual QtChunkOffset& GetChunkOffsets() = 0;
  virtual QtSampleToChunk& GetSampleToChunk() = 0;
  virtual QtSamplesSize& GetSampleSizes() = 0;
  virtual QtCompositionOffset& GetCompositionOffsets() = 0;
  virtual QtSamplesDependencies& GetDependencies() = 0;
};

class CQTTrackIndex : public IQTTrackIndex {
 public:
  bool NewChunk() override;
  bool IsChunkBreakRequested() override { return m_chunkBreakRequested; }
  void AddSamples(std::uint32_t size, std::uint64_t offset, std::uint32_t count) override;
  void SetChunkBreakRequested(bool requested) override { m_chunkBreakRequested = requested; }
  // Counts samples, not chunks: an index that has only seen NewChunk is still empty.
  bool IsEmpty() override { return m_sampleToChunk.totalSamples == 0; }
  QtChunkOffset& GetChunkOffsets() override { return m_chunkOffsets; }
  QtSampleToChunk& GetSampleToChunk() override { return m_sampleToChunk; }
  QtSamplesSize& GetSampleSizes() override { return m_sampleSizes; }
  QtCompositionOffset& GetCompositionOffsets() override { return m_compositionOffsets; }
  QtSamplesDependencies& GetDependencies() override { return m_dependencies; }

 protected:
  // "stsc", "stsz" and the chunk offsets of what was recorded.
  void WriteOwnTables(CQTAtom* stbl) const;

  bool m_chunkBreakRequested = false;
  QtSampleToChunk m_sampleToChunk;
  QtSamplesSize m_sampleSizes;
  QtChunkOffset m_chunkOffsets;
  // These two are filled only by the video index. They sit in the base so that the accessors work
  // on every kind of track, giving empty tables on the others.
  QtCompositionOffset m_compositionOffsets;
  QtSamplesDependencies m_dependencies;
};

class CQTVideoTrackIndex : public CQTTrackIndex {
 public:
  void AddSyncInfo(std::uint32_t sample, bool sync, bool partialSync) override;
  void AddDependency(const QtSampleDependency* record, std::int32_t offset) override;
  void WriteSampleTables(CQTAtom* stbl, std::uint32_t count, std::uint32_t duration) override;
  void WriteSynthesisedSampleTables(CQTAtom* stbl, std::uint32_t count, std::uint32_t duration,
                                    const QtTrackRecord* record) override;

 private:
  // Written as stss, while the partial sync frames below go to stps. AddSyncInfo passes each
  // sample to both.
  CQTTrack_sync_frames m_syncFrames;
  CQTTrack_sync_frames m_partialSyncFrames;
};

// Every write of a sound track closes its chunk.
class CQTAudioTrackIndex : public CQTTrackIndex {
 public:
  // The stored flag has no effect here: even after SetChunkBreakRequested(false) the answer stays
  // true.
  bool IsChunkBreakRequested() override { return true; }
  void WriteSampleTables(CQTAtom* stbl, std::uint32_t count, std::uint32_t duration) override;
  void WriteSynthesisedSampleTables(CQTAtom* stbl, std::uint32_t count, std::uint32_t duration,
                                    const QtTrackRecord* record) override;
};

class CQTCCTrackIndex : public CQTTrackIndex {
 public:
  void WriteSampleTables(CQTAtom* stbl, std::uint32_t count, std::uint32_t duration) override;
  // Leaves the stbl atom untouched: for this kind of track, tables come only from logged samples.
  void WriteSynthesisedSampleTables(CQTAtom*, std::uint32_t, std::uint32_t, const QtTrackRecord*) override {}
};

class CQTFullTimeCodeTrackIndex : public CQTTrackIndex {
 public:
  void WriteSampleTables(CQTAtom* stbl, std::uint32_t count, std::uint32_t duration) override;
  void WriteSynthesisedSampleTables(CQTAtom* stbl, std::uint32_t count, std::uint32_t duration,
                                    const QtTrackRecord*) override {
    // Nothing is calculated here: the logged tables are used and the record is ignored.
    WriteSampleTables(stbl, count, duration);
  }
};

// However many samples were logged, writes a size table cut to the first one and a single duration
// covering count times duration.
class CQTSingleTimeCodeTrackIndex : public CQTTrackIndex {
 public:
  CQTSingleTimeCodeTrackIndex() = default;
  // Describes only the other index's first sample.
  explicit CQTSingleTimeCodeTrackIndex(IQTTrackIndex& other);
  void WriteSampleTables(CQTAtom* stbl, std::uint32_t count, std::uint32_t duration) override;
  void WriteSynthesisedSampleTables(CQTAtom* stbl, std::uint32_t count, std::uint32_t duration,
                                    const QtTrackRecord*) override {
    WriteSampleTables(stbl, count, duration);
  }
};

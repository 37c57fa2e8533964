/*
 * Records where a track's samples land as they are written, then turns that record into the
 * children of the stbl atom. AddSamples feeds the chunk, size and offset tables together, while
 * NewChunk only marks a boundary that the next AddSamples completes. Each kind of track then picks
 * its tables and durations, either from the record or, in the synthesised versions, by calculation
 * from a sample count and chunk size.
 */
#include "vrktranscoder/vrkformatwriterex/quicktime/QTTrackIndex.h"

#include "vrktranscoder/vrkformatwriterex/quicktime/QTTrack.h"

bool CQTTrackIndex::NewChunk() {
  m_sampleToChunk.CloseChunk();
  // The new chunk's offset is unknown until something is written, so AddSamples stores it. Two
  // calls with no samples between them therefore add only one offset.
  m_chunkOffsets.newChunkPending = true;
  return true;
}

void CQTTrackIndex::AddSamples(std::uint32_t size, std::uint64_t offset, std::uint32_t count) {
  // Guards the division below, and leaves a pending chunk pending.
  if (count == 0) return;
  if (m_sampleToChunk.entries.empty()) m_sampleToChunk.entries.push_back({m_sampleToChunk.currentChunk, 0});
  m_sampleToChunk.entries.back().samplesPerChunk += count;
  m_sampleToChunk.totalSamples += count;
  // Eight bytes in two samples are recorded as two samples of 4. The division drops any remainder,
  // so size must be a multiple of count.
  m_sampleSizes.AddSizes(count, size / count);
  // Only the first write after a break gives an offset; later writes count as part of the same
  // chunk.
  if (m_chunkOffsets.newChunkPending) m_chunkOffsets.offsets.push_back(offset);
  m_chunkOffsets.newChunkPending = false;
}

void CQTTrackIndex::WriteOwnTables(CQTAtom* stbl) const {
  m_sampleToChunk.WriteStsc(stbl);
  m_sampleSizes.WriteStsz(stbl);
  m_chunkOffsets.WriteChunkOffsets(stbl);
}

void CQTVideoTrackIndex::AddSyncInfo(std::uint32_t sample, bool sync, bool partialSync) {
  m_syncFrames.AddFrame(sample, sync);
  m_partialSyncFrames.AddFrame(sample, partialSync);
}

void CQTVideoTrackIndex::AddDependency(const QtSampleDependency* record, std::int32_t offset) {
  // A null record still adds a default entry, so dependencies and composition offsets both grow by
  // one per call.
  m_dependencies.records.push_back(record ? *record : QtSampleDependency{});
  m_compositionOffsets.offsets.push_back(offset);
}

void CQTVideoTrackIndex::WriteSampleTables(CQTAtom* stbl, std::uint32_t n, std::uint32_t d) {
  WriteStts(stbl, n, d);
  WriteOwnTables(stbl);
  m_compositionOffsets.WriteCtts(stbl, d);
  m_syncFrames.WriteSyncTable(stbl, "stss");
  m_partialSyncFrames.WriteSyncTable(stbl, "stps");
  m_dependencies.WriteSdtp(stbl);
}

// Writes no sync, composition or dependency tables; without an stss atom, QuickTime readers take
// each sample as a sync sample.
void CQTVideoTrackIndex::WriteSynthesisedSampleTables(CQTAtom* stbl, std::uint32_t n, std::uint32_t d,
                                                      const QtTrackRecord* record) {
  const std::uint32_t chunk = record && record->chunkSize ? record->chunkSize : 1;
  WriteStts(stbl, n, d);
  QtSampleToChunk(n, chunk).WriteStsc(stbl);
  QtSamplesSize::ConstantOf(m_sampleSizes, n).WriteStsz(stbl);
  QtChunkOffset(chunk, n, m_sampleSizes.constantSize, 1, 1).WriteChunkOffsets(stbl);
}

void CQTAudioTrackIndex::WriteSampleTables(CQTAtom* stbl, std::uint32_t n, std::uint32_t) {
  // The duration argument is ignored: each sound sample lasts one unit of the track's time scale.
  WriteStts(stbl, n, 1);
  WriteOwnTables(stbl);
}

void CQTAudioTrackIndex::WriteSynthesisedSampleTables(CQTAtom* stbl, std::uint32_t n, std::uint32_t d,
                                                      const QtTrackRecord* record) {
  const std::uint32_t chunk = record && record->chunkSize ? record->chunkSize : 1;
  WriteStts(stbl, n, 1);
  QtSampleToChunk(n, chunk).WriteStsc(stbl);
  QtSamplesSize one;
  one.constantSize = 1;
  one.count = n * d;
  one.WriteStsz(stbl);
  QtChunkOffset(chunk, n, record ? record->bytesPerSample : 0, record ? record->interleaveIndex : 1,
                record ? record->interleaveCount : 1)
      .WriteChunkOffsets(stbl);
}

void CQTCCTrackIndex::WriteSampleTables(CQTAtom* stbl, std::uint32_t n, std::uint32_t d) {
  WriteStts(stbl, n, d);
  WriteOwnTables(stbl);
}

void CQTFullTimeCodeTrackIndex::WriteSampleTables(CQTAtom* stbl, std::uint32_t n, std::uint32_t d) {
  WriteStts(stbl, n, d);
  WriteOwnTables(stbl);
}

CQTSingleTimeCodeTrackIndex::CQTSingleTimeCodeTrackIndex(IQTTrackIndex& other) {
  m_sampleToChunk = QtSampleToChunk::FirstSampleOf(other.GetSampleToChunk());
  m_sampleSizes = QtSamplesSize::FirstSampleOf(other.GetSampleSizes());
  m_chunkOffsets = QtChunkOffset::FirstOffsetOf(other.GetChunkOffsets());
}

void CQTSingleTimeCodeTrackIndex::WriteSampleTables(CQTAtom* stbl, std::uint32_t n, std::uint32_t d) {
  // One sample spans the whole track: 250 frames of duration 2 become a single sample of duration
  // 500.
  WriteStts(stbl, 1, n * d);
  m_sampleToChunk.WriteStsc(stbl);
  // An index built by the default constructor may have recorded several sizes, so they are cut to
  // the first here too.
  QtSamplesSize::FirstSampleOf(m_sampleSizes).WriteStsz(stbl);
  m_chunkOffsets.WriteChunkOffsets(stbl);
}

#pragma once

// The sample-table atoms of a QuickTime track, accumulated while samples are
// written and appended to a "stbl" atom when the movie atom is built.

#include "vrktranscoder/vrkformatwriterex/quicktime/QTAtom.h"

#include <cstdint>
#include <vector>

struct QtSampleToChunkEntry {
  std::uint32_t firstChunk = 0;  // from 0
  std::uint32_t samplesPerChunk = 0;
};

class QtSampleToChunk {
 public:
  QtSampleToChunk() : entries{{0, 0}} {}
  // N samples in chunks of S (S >= 1).
  QtSampleToChunk(std::uint32_t n, std::uint32_t s);
  // Keeps only the other table's first sample.
  static QtSampleToChunk FirstSampleOf(const QtSampleToChunk& other);

  void CloseChunk();
  std::uint32_t FirstSampleOfChunk(std::uint32_t chunk) const;
  void WriteStsc(CQTAtom* stbl) const;

  std::vector<QtSampleToChunkEntry> entries;
  std::uint32_t currentChunk = 0;
  std::uint32_t totalSamples = 0;
};

class QtSamplesSize {
 public:
  QtSamplesSize() = default;
  static QtSamplesSize FirstSampleOf(const QtSamplesSize& other);
  static QtSamplesSize ConstantOf(const QtSamplesSize& other, std::uint32_t n);

  void AddSizes(std::uint32_t n, std::uint32_t size);
  void WriteStsz(CQTAtom* stbl) const;

  std::uint32_t constantSize = 0;
  std::uint32_t count = 0;
  std::vector<std::uint32_t> sizes;
};

class QtChunkOffset {
 public:
  QtChunkOffset() = default;
  // S samples per chunk, N samples of B bytes, place C (from 1) of D tracks
  // whose chunks alternate in one file.
  QtChunkOffset(std::uint32_t s, std::uint32_t n, std::uint32_t b, std::uint32_t c, std::uint32_t d);
  static QtChunkOffset FirstOffsetOf(const QtChunkOffset& other);

  void WriteChunkOffsets(CQTAtom* stbl) const;

  std::vector<std::uint64_t> offsets;
  bool newChunkPending = true;
};

class QtCompositionOffset {
 public:
  void WriteCtts(CQTAtom* stbl, std::uint32_t duration) const;
  void WriteCslg(CQTAtom* stbl, std::uint32_t duration) const;

  std::vector<std::int32_t> offsets;
};

struct QtSampleDependency {
  std::uint8_t isLeading = 0;
  std::uint8_t dependsOnNothing = 0;
  std::uint8_t dependsOnOthers = 0;
  std::uint8_t isNotDependedOn = 0;
  std::uint8_t isDependedOn = 0;
  std::uint8_t hasNoRedundancy = 0;
  std::uint8_t hasRedundancy = 0;
};

class QtSamplesDependencies {
 public:
  void WriteSdtp(CQTAtom* stbl) const;

  std::vector<QtSampleDependency> records;
};

class CQTTrack_sync_frames {
 public:
  void AddFrame(std::uint32_t sample, bool flag);
  void WriteSyncTable(CQTAtom* stbl, const char* type) const;

  std::vector<std::uint32_t> frames;
  std::uint32_t runStart = 0;
  std::uint32_t runLength = 0;
  // A sample without the flag was seen: from then on flagged samples are
  // listed one by one, and the table is written even when it lists none.
  bool sawClear = false;
};

void WriteStts(CQTAtom* stbl, std::uint32_t count, std::uint32_t duration);

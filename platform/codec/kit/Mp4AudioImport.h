#pragma once

// The MP4 audio import of the codec kit: the AAC audio of an MP4 or QuickTime
// file decoded to 16-bit interleaved PCM, read in runs of samples and
// positioned on any sample. The import reaches the file only through the
// four file callbacks its user sets.

#include <cstdint>

#include "platform/codec/kit/ByteStream.h"

namespace qvn::platform::codec::kit {

// The file as the import sees it. Every callback gets `context` first.
struct Mp4FileCallbacks {
  void* context = nullptr;
  // A handle for the named file; -1 when it cannot be opened.
  intptr_t (*open)(void* context, const char* name) = nullptr;
  // Bytes read into buffer (at most size); 0 at the end or on failure.
  uint32_t (*read)(void* context, intptr_t handle, uint8_t* buffer, uint32_t size) = nullptr;
  // Moves to the 64-bit position given in two halves; 0 on success.
  int32_t (*seek)(void* context, intptr_t handle, uint32_t low, uint32_t high) = nullptr;
  void (*close)(void* context, intptr_t handle) = nullptr;
  // The file's size in bytes, -1 when not known (may be left unset). With it,
  // no atom is taken to be larger than the file: sizes the file claims beyond
  // its end do not size memory.
  int64_t (*size)(void* context, intptr_t handle) = nullptr;
};

// Audio kinds of Mp4AudioInfo::audioKind.
inline constexpr uint32_t kMp4AudioKindAac = 7;

struct Mp4AudioInfo {
  uint32_t audioKind = 0;      // kMp4AudioKindAac
  uint32_t sampleRate = 0;
  uint32_t channels = 0;
  uint32_t bytesPerFrame = 0;  // 2 per channel
  uint32_t audioTracks = 0;    // audio tracks of the file
  uint32_t stream = 0;         // the track opened, from 1
  uint64_t samples = 0;        // per channel, as the track's duration gives it
  // The first picture track's frame rate; 0/0 without one.
  int32_t frameRateNumerator = 0;
  int32_t frameRateDenominator = 0;
};

struct Mp4AudioImport;

// A new import record (the resource callback is kept for its messages).
Mp4AudioImport* Mp4AudioImportNew(ResourceCallback resources);
// Opens audio track `stream` (1 = the first) of the file through the
// callbacks; 0 on success. Fails for a file that is no MP4 or QuickTime
// file, a missing track and a track that is not AAC.
int32_t Mp4AudioImportOpen(Mp4AudioImport* import, const char* path, uint32_t stream, const Mp4FileCallbacks& callbacks);
// The opened track; null before a successful open.
const Mp4AudioInfo* Mp4AudioImportInfo(const Mp4AudioImport* import);
// Up to `samples` samples per channel from the position on, interleaved
// 16-bit, into buffer (room for samples * bytesPerFrame bytes); the count
// written, 0 at the end.
uint32_t Mp4AudioImportRead(Mp4AudioImport* import, uint8_t* buffer, uint32_t samples);
// The next read starts at this sample exactly (0 .. samples); 0 on success.
int32_t Mp4AudioImportSeekSample(Mp4AudioImport* import, int64_t sample);
// Closes the file (the record stays, for another open or the free).
void Mp4AudioImportClose(Mp4AudioImport* import);
void Mp4AudioImportFree(Mp4AudioImport* import);

}  // namespace qvn::platform::codec::kit

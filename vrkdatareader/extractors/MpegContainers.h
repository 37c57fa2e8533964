#pragma once

// The container parsers behind CExtractor (internal to the extractors).

#include <cstddef>
#include <cstdint>

class CExtractor;

CExtractor* NewElementaryExtractor(int kind, bool audio);
CExtractor* NewProgramExtractor(int kind, bool audio, bool syncPts);
CExtractor* NewTransportExtractor(int kind, bool audio, bool syncPts);

// The length of the MPEG audio (kind 17) or AC-3 (kind 18) frame whose header
// is at P (N bytes there), 0 when P holds no valid header.
size_t MpegAudioFrameLength(const uint8_t* p, size_t n, int kind);
// Bit/s of the MPEG audio frame header at P (N bytes there), 0 when none.
int64_t MpegAudioBitRate(const uint8_t* p, size_t n);
// A 33-bit PTS of a PES header's five bytes at P, in seconds.
double MpegPesTimestamp(const uint8_t* p);

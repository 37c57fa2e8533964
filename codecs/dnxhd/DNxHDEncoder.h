#pragma once

// The VC-3 encoder of the DNxHD engine: one 8-bit planar 4:2:2 picture into a
// fixed-size frame of compression ID 1237, 1238, 1242, 1243, 1251 or 1252, the
// macroblock rows spread over a pool of worker threads, the frame kept under a
// bit target derived from a quality factor.

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/dnxhd/Vc3Tables.h"
#include "platform/win32/Thread.h"

inline constexpr uint32_t DNxHDMakeFourCC(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

enum : int {
  kDNxHDEncodeNoMemory = -6,
  kDNxHDEncodeOverTarget = -113,  // still over the target after three attempts; the frame is complete
};

struct DNxHDEncoderShared;
struct DNxHDEncoderSlice;

class DNxHDEncoder {
 public:
  struct Options {
    int workers = 0;              // 0: the processor count, clamped to 1..16
    int32_t checkBits = 0;        // tests: the bits a coding unit is checked against when non-zero
    size_t sliceBufferBytes = 0;  // tests: the coded bytes a slice may hold when non-zero
  };
  // Null when the encoder or its worker pool cannot be made (no threads are left).
  static std::unique_ptr<DNxHDEncoder> Create(const Options& options);
  static std::unique_ptr<DNxHDEncoder> Create() { return Create(Options{}); }
  ~DNxHDEncoder();
  DNxHDEncoder(const DNxHDEncoder&) = delete;
  DNxHDEncoder& operator=(const DNxHDEncoder&) = delete;

  // 0.5 .. 1.0, else -200.
  int SetQuality(double quality);
  // type 2, 3, 8, 9 take 'YYUV', 5 and 6 'YY2F'. 0, -200, -204, -13, -14, -6 or -113.
  int EncodeFrame(uint8_t* output, const uint8_t* input, uint32_t fourCC, uint32_t type, uint32_t* frameBytes);

  int WorkerCount() const { return workerCount_; }
  // Targets of the attempts of the last encode.
  const std::vector<int32_t>& AttemptTargets() const { return attemptTargets_; }
  // Rows each of `workers` slices gets of `rows` macroblock rows.
  static std::vector<int> SplitRows(int workers, int rows);

  // The passes (run by the workers; public for the tests of the kernels they use).
  struct Level {
    bool coded;
    int level, ext, index;  // level = index + 64 * ext
    bool negative;
  };
  // Quantisation of one AC coefficient with its scan-order reciprocal weight.
  static Level QuantiseCoefficient(int coefficient, uint32_t recip, int qs) {
    return QuantiseCoefficient(coefficient, recip, qs, DivisionMagic(qs));
  }
  // magic = DivisionMagic(qs): the division by qs as a multiplication, exact for the values it meets.
  static uint64_t DivisionMagic(int qs) { return ((uint64_t{1} << 32) + static_cast<uint64_t>(qs) - 1) / static_cast<uint64_t>(qs); }
  static Level QuantiseCoefficient(int c, uint32_t recip, int qs, uint64_t magic) {
    const uint64_t t = uint64_t(c < 0 ? -c : c) * recip;
    if (t < (static_cast<uint64_t>(qs) << 16)) return {false, 0, 0, 0, false};
    const uint64_t q = ((t >> 16) * magic) >> 32;  // floor(t / qs) >> 16
    const int level = static_cast<int>(q > 1024 ? 1024 : q);
    const int ext = (level - 1) >> 6;
    return {true, level, ext, level - 64 * ext, c < 0};
  }
  // A transformed block stands column by column (as DNxHDForwardDCTSse2Transposed leaves it):
  // the coefficient of scan position k at StoredIndex(k).
  static int StoredIndex(int scan);
  // thresholds (64, stored order) for CandidateMask at scale qs with a scan-order reciprocal table.
  static void CandidateThresholds(const uint32_t* recip, int qs, int16_t* thresholds);
  // Bit k set when the AC coefficient of scan position k may reach a level (QuantiseCoefficient
  // codes exactly those; the DC is never set).
  static uint64_t CandidateMask(const int16_t* storedBlock, const int16_t* thresholds);
  static void LoadMacroblock(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int width, int lines, int row,
                             int mb, int16_t* out);

 private:
  DNxHDEncoder() = default;
  friend struct DNxHDEncoderSlice;
  friend void DNxHDEncoderSliceThread(std::shared_ptr<DNxHDEncoderSlice> slice);
  int Setup(uint32_t type);
  int EncodeFields(uint8_t* output, const uint8_t* input);
  int EncodeCodingUnit(uint8_t* unit, const uint8_t* input, bool finishAnyway);
  void WriteHeader(uint8_t* unit);
  int RunPass(int pass);
  int Collect(uint8_t* unit, uint8_t*& cursor);
  void LoadRows(DNxHDEncoderSlice& s);
  void TransformRows(DNxHDEncoderSlice& s);
  void AnalyseSlice(DNxHDEncoderSlice& s);
  void CodeSlice(DNxHDEncoderSlice& s);
  void StopWorkers();

 public:
  // Rate-control state and tables; read by the passes.
  double quality = 1.0;
  int32_t targetBits = 0, frameTargetBits = 0;
  double lastMeanQscale = -1;
  int32_t lastBits = -1;
  const qvn::dnxhd::DNxHDCompressionEntry* entry = nullptr;
  qvn::dnxhd::DNxHDEncoderCodes codes{};
  int width = 0, lines = 0, bitDepth = 8, mbRows = 0, mbPerRow = 0, extensionBits = 4;
  int progressive = 1, fieldCode = 1, unitLines = 0;
  uint32_t fourCC = DNxHDMakeFourCC("YY2F");
  uint32_t recipLuma[64] = {}, recipChroma[64] = {};
  std::vector<qvn::dnxhd::DNxHDCode> dcCodes;  // by difference + 2047
  std::vector<uint8_t> sampled;                // [row * mbPerRow + mb]

 private:
  Options options_;
  int workerCount_ = 0;
  int16_t* mbBuffer_ = nullptr;
  size_t mbBufferBytes_ = 0;
  uint8_t* unit_ = nullptr;        // coding unit being coded
  const uint8_t* input_ = nullptr;  // its field picture
  int unitCount_ = 1;
  std::vector<int32_t> attemptTargets_;
  std::shared_ptr<DNxHDEncoderShared> shared_;
  std::vector<std::shared_ptr<DNxHDEncoderSlice>> slices_;
  std::vector<qvn::platform::Thread> threads_;
};

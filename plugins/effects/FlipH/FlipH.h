#pragma once

// The horizontal mirror: left and right of each picture exchanged in place,
// bands of rows spread over the library's one worker pool. The SSE2 variant
// gives the plain variant's bytes.

#include <cstddef>
#include <cstdint>

#include "plugins/effects/fxframe/FxContract.h"
#include "toolbox/threads/MultiThreads.h"
#include "toolbox/threads/Runnable.h"

class CFlipH_586 : public IMMEVideoFx {
 public:
  // The work of one worker: one band of the picture.
  class CFlipHContext : public VrkTbx::Thread::IRunnable {
   public:
    void Run() override;

    CYUVFrame* frame = nullptr;
    int lines = 0;
    int firstLine = 0;
    int chromaLines = 0;
    int firstChromaLine = 0;
    CFlipH_586* owner = nullptr;
  };
  using Pool = VrkTbx::Thread::TMultiThreadsWithContext<CFlipHContext>;

  CFlipH_586();
  CFlipH_586(const CFlipH_586&) = delete;
  CFlipH_586& operator=(const CFlipH_586&) = delete;

  void SelfDelete() override { delete this; }
  // No parameters: nothing is read.
  void Config(double fxDurationMs, const char* configXml, int width, int height,
              VrkTbx::VideoSystem videoSystem) override;
  // Throws for formats other than 'YYUV'/'YUY2'; the picture is then unchanged.
  void Process(CVideoTarget* target, double positionMs) override;
  virtual ~CFlipH_586();

  // Planar rows: `lines` luma rows from firstLine and `chromaLines` rows of
  // the joint Cb-Cr run (2 x chroma height rows) from firstChromaLine.
  virtual void MirrorPlanar(CYUVFrame* frame, int firstLine, int lines, int firstChromaLine, int chromaLines);
  // Packed 'YUY2' rows [firstLine, firstLine + lines).
  static void MirrorPacked(CYUVFrame* frame, int firstLine, int lines);

 protected:
  static void MirrorRow(uint8_t* row, size_t n);

 private:
  Pool* m_pPool = nullptr;
};

class CFlipH_sse2 : public CFlipH_586 {
 public:
  CFlipH_sse2() = default;
  ~CFlipH_sse2() override = default;
  // Rows reversed 16 bytes at a time when both widths are multiples of 32;
  // otherwise the plain routine.
  void MirrorPlanar(CYUVFrame* frame, int firstLine, int lines, int firstChromaLine, int chromaLines) override;
};

// Users of the library's pool (the effect objects alive).
int FlipHPoolUsers();

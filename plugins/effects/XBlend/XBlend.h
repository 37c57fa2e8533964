#pragma once

// The cross-fade transition: a moves linearly into b, byte by byte, by the
// factor x * 128 of the position x in the transition (0..1), spread over the
// library's one worker pool. The MMX variant gives the plain variant's bytes.

#include "plugins/effects/fxframe/FxContract.h"
#include "toolbox/threads/MultiThreads.h"
#include "toolbox/threads/Runnable.h"

class CXBlend_586 : public IMMEVideoTransitionFx {
 public:
  // The work of one worker: one band of a.
  class CXBlendContext : public VrkTbx::Thread::IRunnable {
   public:
    void Run() override;

    CYUVFrame* a = nullptr;
    const CYUVFrame* b = nullptr;
    int factor = 0;
    int lines = 0;
    int firstLine = 0;
    int chromaLines = 0;
    int firstChromaLine = 0;
    CXBlend_586* owner = nullptr;
  };
  using Pool = VrkTbx::Thread::TMultiThreadsWithContext<CXBlendContext>;

  CXBlend_586();
  CXBlend_586(const CXBlend_586&) = delete;
  CXBlend_586& operator=(const CXBlend_586&) = delete;

  void SelfDelete() override { delete this; }
  // Keeps the duration; nothing else is read.
  void Config(double fxDurationMs, const char* configXml, int width, int height,
              VrkTbx::VideoSystem videoSystem) override;
  // Throws for formats other than 'YYUV'/'YUY2', unequal formats or sizes;
  // a is then unchanged.
  void Process(CVideoTarget* a, CVideoTarget* b, double positionMs) override;
  virtual ~CXBlend_586();

  // One band of b into a: `lines` luma lines from firstLine and
  // `chromaLines` chroma lines from firstChromaLine. 0.
  virtual int Blend(CYUVFrame* a, const CYUVFrame* b, int factor, int lines, int firstLine, int chromaLines,
                    int firstChromaLine);

  // The factor (0..128) at a position of a transition of that duration; a
  // duration of 0 or less gives 0 up to position 0 and 128 after it.
  static int FactorAt(double positionMs, double durationMs);

 protected:
  // a[i] += (factor * (b[i] - a[i])) >> 7 for n bytes.
  virtual void BlendRun(uint8_t* a, const uint8_t* b, size_t n, int factor);

 private:
  double m_dDurationMs = 0.0;
  Pool* m_pPool = nullptr;
};

class CXBlend_mmx : public CXBlend_586 {
 public:
  CXBlend_mmx() = default;
  ~CXBlend_mmx() override = default;

 protected:
  // The MMX form's 16-bit lane arithmetic, 32 bytes a step with AVX2 where
  // the processor has it, else 16, then 8.
  void BlendRun(uint8_t* a, const uint8_t* b, size_t n, int factor) override;
};

// Users of the library's pool (the effect objects alive).
int XBlendPoolUsers();

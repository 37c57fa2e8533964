#pragma once

// The soft-edge wipe: b sweeps over a from the left or the right behind a
// band of columns in which the two mix with a weight rising linearly across
// the band. Rows are spread over the library's one worker pool; the MMX and
// SSE2 variants give the plain variant's bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plugins/effects/fxframe/FxConfigBox.h"
#include "plugins/effects/fxframe/FxContract.h"
#include "toolbox/threads/MultiThreads.h"
#include "toolbox/threads/Runnable.h"

class CFadeSweepData : public IFXProxyData {
 public:
  int32_t transitionWidth = 10;  // edge width in pixels at 720 wide
  bool leftToRight = true;

  bool operator==(const CFadeSweepData&) const = default;
};

class CFadeSweepConfig : public CFXConfigProxy<CFadeSweepData> {
 public:
  void Reset() override;
  void ReadFromXML(const char* configXml) override;
  std::string SaveToXML() const override;
};

class CFadeSweep_586 : public IMMEVideoTransitionFx {
 public:
  // The work of one worker: one band of rows of a.
  class CFadeSweepContext : public VrkTbx::Thread::IRunnable {
   public:
    void Run() override;

    CYUVFrame* a = nullptr;
    const CYUVFrame* b = nullptr;
    int lines = 0;
    int firstLine = 0;
    CFadeSweep_586* owner = nullptr;
  };
  using Pool = VrkTbx::Thread::TMultiThreadsWithContext<CFadeSweepContext>;

  CFadeSweep_586();
  CFadeSweep_586(const CFadeSweep_586&) = delete;
  CFadeSweep_586& operator=(const CFadeSweep_586&) = delete;

  void SelfDelete() override { delete this; }
  // Keeps the duration and reads the parameters (its exceptions pass).
  void Config(double fxDurationMs, const char* configXml, int width, int height,
              VrkTbx::VideoSystem videoSystem) override;
  // Throws for layouts other than 'YYUV'/'YUY2', unequal layouts or sizes;
  // a is then unchanged.
  void Process(CVideoTarget* a, CVideoTarget* b, double positionMs) override;
  virtual ~CFadeSweep_586();

  // Rows [firstLine, firstLine + lines) of b into a by the current weights.
  void BlendRows(CYUVFrame* a, const CYUVFrame* b, int lines, int firstLine);

  // The weight of a (0..128) in each of `width` columns at that position.
  // A negative edge width counts as 0; the edge is kept within the picture;
  // a duration of 0 or less gives b after position 0 and a up to it.
  static std::vector<uint8_t> Weights(int width, int32_t transitionWidth, bool leftToRight, double positionMs,
                                      double durationMs);

  const CFadeSweepConfig& GetConfig() const { return m_Config; }

 protected:
  // a[i] = b[i] + (((a[i] - b[i]) * w[i]) >> 7) for n bytes.
  virtual void BlendRun(uint8_t* a, const uint8_t* b, const uint8_t* w, size_t n);

 private:
  double m_dDurationMs = 0.0;
  CFadeSweepConfig m_Config;
  // The weights of the current picture per column, per chroma column and
  // per byte of a packed row.
  std::vector<uint8_t> m_Weights;
  std::vector<uint8_t> m_ChromaWeights;
  std::vector<uint8_t> m_PackedWeights;
  Pool* m_pPool = nullptr;
};

class CFadeSweep_mmx : public CFadeSweep_586 {
 public:
  CFadeSweep_mmx() = default;
  ~CFadeSweep_mmx() override = default;

 protected:
  // Eight samples per step in 16-bit lanes.
  void BlendRun(uint8_t* a, const uint8_t* b, const uint8_t* w, size_t n) override;
};

class CFadeSweep_sse2 : public CFadeSweep_mmx {
 public:
  CFadeSweep_sse2() = default;
  ~CFadeSweep_sse2() override = default;

 protected:
  // Sixteen samples per step.
  void BlendRun(uint8_t* a, const uint8_t* b, const uint8_t* w, size_t n) override;
};

// The dialog's model: the edge width (0..720) and the direction list
// (index 0 left to right). Every change posts 1281.
class CFadeSweepConfigBox
    : public fxframe::TFxConfigBox<IMMEVideoTransitionFxConfigBox, CFadeSweepConfig, kTransitionFxChangedMessage> {
 public:
  void SetConfigString(const char* configXml, unsigned totalFrames) override;

  void SetTransitionWidth(int width);
  void SetDirectionIndex(int index);
  void Ok() { PostChanged(); }
  int DirectionIndex() const { return m_Config.GetData()->leftToRight ? 0 : 1; }
};

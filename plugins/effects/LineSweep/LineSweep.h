#pragma once

// The line wipe: b overwrites a on one side of a solid line that moves
// across the width (or, `vertical`, over the height). The horizontal sweep
// spreads its rows over the library's one worker pool; the vertical sweep
// runs on the calling thread.

#include <cstdint>
#include <string>

#include "plugins/effects/fxframe/FxConfigBox.h"
#include "plugins/effects/fxframe/FxContract.h"
#include "toolbox/threads/MultiThreads.h"
#include "toolbox/threads/Runnable.h"

class CLineSweepData : public IFXProxyData {
 public:
  int32_t transitionWidth = 10;  // line thickness at the reference width
  bool leftToRight = true;
  uint32_t lineColor = 0xFFFFFF;  // colour reference, red in the lowest byte
  bool vertical = false;

  bool operator==(const CLineSweepData&) const = default;
};

class CLineSweepConfig : public CFXConfigProxy<CLineSweepData> {
 public:
  void Reset() override;
  void ReadFromXML(const char* configXml) override;
  std::string SaveToXML() const override;
};

class CLineSweep_586 : public IMMEVideoTransitionFx {
 public:
  // The fill bytes of the line.
  struct CFill {
    uint8_t y = 0, cb = 0, cr = 0;
  };
  // The work of one worker: one band of rows of a.
  class CLineSweepContext : public VrkTbx::Thread::IRunnable {
   public:
    void Run() override;

    CYUVFrame* a = nullptr;
    const CYUVFrame* b = nullptr;
    int lines = 0;
    int firstLine = 0;
    int chromaLines = 0;
    int firstChromaLine = 0;
    CFill fill;
    CLineSweep_586* owner = nullptr;
  };
  using Pool = VrkTbx::Thread::TMultiThreadsWithContext<CLineSweepContext>;

  CLineSweep_586();
  CLineSweep_586(const CLineSweep_586&) = delete;
  CLineSweep_586& operator=(const CLineSweep_586&) = delete;

  void SelfDelete() override { delete this; }
  // Resets, keeps the duration and reads the parameters (its exceptions pass).
  void Config(double fxDurationMs, const char* configXml, int width, int height,
              VrkTbx::VideoSystem videoSystem) override;
  // Throws for layouts other than 'YYUV'/'YUY2', unequal layouts or sizes;
  // a is then unchanged.
  void Process(CVideoTarget* a, CVideoTarget* b, double positionMs) override;
  virtual ~CLineSweep_586();

  virtual void ProcessHorizontal(CVideoTarget* a, CVideoTarget* b, double positionMs);
  virtual void ProcessVertical(CVideoTarget* a, CVideoTarget* b, double positionMs);

  // One band of the horizontal sweep.
  void WipeBand(const CLineSweepContext& band) const;

  // The line's bytes for a colour reference (BT.601, studio range).
  static CFill FillOf(uint32_t colour);

  const CLineSweepConfig& GetConfig() const { return m_Config; }
  int LineStart() const { return m_nLineStart; }
  int LineEnd() const { return m_nLineEnd; }

 private:
  // The line [start, end) over `size` pixels or rows for thickness t.
  void PlaceLine(int size, int t, double positionMs);

  double m_dDurationMs = 0.0;
  CLineSweepConfig m_Config;
  int m_nLineStart = 0;
  int m_nLineEnd = 0;
  Pool* m_pPool = nullptr;
};

// The dialog's model: the thickness (0..1920), the direction list (index 0
// left to right) and the colour swatch. Every change posts 1281.
class CLineSweepConfigBox
    : public fxframe::TFxConfigBox<IMMEVideoTransitionFxConfigBox, CLineSweepConfig, kTransitionFxChangedMessage> {
 public:
  void SetConfigString(const char* configXml, unsigned totalFrames) override;

  void SetTransitionWidth(int width);
  void SetDirectionIndex(int index);
  void SetLineColor(uint32_t colour);
  void Ok() { PostChanged(); }
  int DirectionIndex() const { return m_Config.GetData()->leftToRight ? 0 : 1; }
};

#pragma once

// The effects of the Final Cut Pro 7 (and Adobe) timeline: the generic NLE
// effects the job fills, able to write themselves into an xmeml sequence.

#include <memory>

#include "jobs/edl/nle/NleElements.h"
#include "nle/models/Xmeml.h"

class CVrkNLEFCPEffect {
 public:
  virtual ~CVrkNLEFCPEffect() = default;
  // Transition form: adds the transition items to the track; 0 on success.
  virtual int GenerateXmeml(Xmeml::Track* track, int videoSystem);
  // Clip form (colour fade only); the others answer -1.
  virtual int GenerateXmeml(Xmeml::ClipItem* item, int videoSystem);
  // A copy of the effect with its fields, for writing divided durations
  // without touching the timeline's.
  virtual std::unique_ptr<CVrkNLEEffect> Clone() const = 0;
};

class CVrkNLEFCPEffect_VideoWipe : public CVrkNLEEffect_VideoWipe, public CVrkNLEFCPEffect {
 public:
  int GenerateXmeml(Xmeml::Track* track, int videoSystem) override;
  using CVrkNLEFCPEffect::GenerateXmeml;
  std::unique_ptr<CVrkNLEEffect> Clone() const override;
};

class CVrkNLEFCPEffect_VideoMix : public CVrkNLEEffect_VideoMix, public CVrkNLEFCPEffect {
 public:
  int GenerateXmeml(Xmeml::Track* track, int videoSystem) override;
  using CVrkNLEFCPEffect::GenerateXmeml;
  std::unique_ptr<CVrkNLEEffect> Clone() const override;
};

class CVrkNLEFCPEffect_VideoTintDip : public CVrkNLEEffect_VideoTintDip, public CVrkNLEFCPEffect {
 public:
  int GenerateXmeml(Xmeml::Track* track, int videoSystem) override;
  using CVrkNLEFCPEffect::GenerateXmeml;
  std::unique_ptr<CVrkNLEEffect> Clone() const override;
};

class CVrkNLEFCPEffect_VideoTintFade : public CVrkNLEEffect_VideoTintFade, public CVrkNLEFCPEffect {
 public:
  int GenerateXmeml(Xmeml::ClipItem* item, int videoSystem) override;
  using CVrkNLEFCPEffect::GenerateXmeml;
  std::unique_ptr<CVrkNLEEffect> Clone() const override;
};

class CVrkNLEFCPEffect_AudioMix : public CVrkNLEEffect_AudioMix, public CVrkNLEFCPEffect {
 public:
  int GenerateXmeml(Xmeml::Track* track, int videoSystem) override;
  using CVrkNLEFCPEffect::GenerateXmeml;
  std::unique_ptr<CVrkNLEEffect> Clone() const override;
};

class CVrkNLEFCPEffect_AudioFade : public CVrkNLEEffect_AudioFade, public CVrkNLEFCPEffect {
 public:
  int GenerateXmeml(Xmeml::Track* track, int videoSystem) override;
  using CVrkNLEFCPEffect::GenerateXmeml;
  std::unique_ptr<CVrkNLEEffect> Clone() const override;
};

class CVrkNLEFCPEffect_HardCut : public CVrkNLEEffect_HardCut, public CVrkNLEFCPEffect {
 public:
  CVrkNLEFCPEffect_HardCut() { alignment = kNone; }
  int GenerateXmeml(Xmeml::Track*, int) override { return 0; }
  using CVrkNLEFCPEffect::GenerateXmeml;
  std::unique_ptr<CVrkNLEEffect> Clone() const override;
};

namespace nle_fcp {

// The Final Cut effect of a kind (1, 2, 4, 5, 100, 101, 500); null otherwise.
std::shared_ptr<CVrkNLEEffect> CreateFcpEffect(int32_t kind);
// The Final Cut side of an effect made by CreateFcpEffect; null otherwise.
CVrkNLEFCPEffect* FcpSide(CVrkNLEEffect* effect);

}  // namespace nle_fcp

#pragma once

// The key-mix transition: per field it mixes the outgoing input (A, also the
// result) with the incoming one (B) through the field's video alpha of a
// transition key-mix file, then lays the field's picture over the result
// through its picture alpha. The plain variant weighs with the keys as
// stored, the vector variants with the keys halved (a key of 1 has no
// effect there); all of them mix every sample, the SSE2 variant 16 at a
// time.

#include <cstdint>
#include <memory>
#include <string>

#include "plugins/effects/Keyblend/KeyMixCache.h"
#include "plugins/effects/KeyblendTr/KMTData.h"
#include "plugins/effects/fxframe/FxContract.h"

class CKeyblendTrData : public IFXProxyData {
 public:
  std::string filename;
  double fxDurationMs = 0.0;
  VrkTbx::VideoSystem videoSystem = VrkTbx::VideoSystem(0);

  bool operator==(const CKeyblendTrData&) const = default;
};

class CKeyblendTrConfig : public CFXConfigProxy<CKeyblendTrData> {
 public:
  void Reset() override;
  void ReadFromXML(const char* configXml) override;
  std::string SaveToXML() const override;
};

using CKMTCacheMap = keymix::TKeyMixCache<KeyblendDatas>;
CKMTCacheMap& KMTCacheMap();
// With the cache lock held.
std::shared_ptr<KeyblendDatas> FindInKMTCache(const std::string& fileName, unsigned int width, unsigned int height,
                                              uint32_t layout = 0x56555959u);
std::shared_ptr<KeyblendDatas> LoadIntoKMTCache(const std::string& fileName, unsigned int width,
                                                unsigned int height, VrkTbx::VideoSystem videoSystem,
                                                uint32_t layout = 0x56555959u);
void ClearKMTMap(CKMTCacheMap& map);
// The library's flush: ClearKMTMap between its two log lines.
void FlushKeyblendTrCache();

namespace CKeyblendTr {
// Throws when field n of the data cannot serve pictures a and b.
void CheckDatas(const KeyblendDatas& data, uint32_t layout, const CYUVFrame& a, const CYUVFrame& b, unsigned int n);
// The stored field of a position: its field count, divided by the fields
// per frame when the data hold one field per frame.
unsigned int GetTransitionFieldIndex(double positionMs, VrkTbx::VideoSystem videoSystem, bool singleFieldPerFrame);
}  // namespace CKeyblendTr

class CKeyblendTr_586 : public IMMEVideoTransitionFx {
 public:
  CKeyblendTr_586() = default;
  CKeyblendTr_586(const CKeyblendTr_586&) = delete;
  CKeyblendTr_586& operator=(const CKeyblendTr_586&) = delete;

  void SelfDelete() override { delete this; }
  void Config(double fxDurationMs, const char* configXml, int width, int height,
              VrkTbx::VideoSystem videoSystem) override;
  void Process(CVideoTarget* aAndOut, CVideoTarget* b, double positionMs) override;
  virtual ~CKeyblendTr_586();

  const std::shared_ptr<KeyblendDatas>& Datas(uint32_t layout) const;

 protected:
  struct CTexts {
    const char* format;
    const char* noPlanar;
    const char* noPacked;
  };
  // The variant's arithmetic: the keys as stored, or halved (one sample at
  // a time, or 16 with SSE2).
  enum class EVariant { kPlain, kHalved, kSse2 };
  void ProcessWith(CVideoTarget* a, CVideoTarget* b, double positionMs, const CTexts& texts, EVariant variant);

 private:
  std::shared_ptr<KeyblendDatas> Take(uint32_t layout);

  std::shared_ptr<KeyblendDatas> m_pYYUV;
  std::shared_ptr<KeyblendDatas> m_pYUY2;
  CKeyblendTrConfig m_Config;
  int m_nWidth = 0;
  int m_nHeight = 0;
};

class CKeyblendTr_mmx : public CKeyblendTr_586 {
 public:
  void Process(CVideoTarget* aAndOut, CVideoTarget* b, double positionMs) override;
  ~CKeyblendTr_mmx() override = default;
};

class CKeyblendTr_sse2 : public CKeyblendTr_mmx {
 public:
  void Process(CVideoTarget* aAndOut, CVideoTarget* b, double positionMs) override;
  ~CKeyblendTr_sse2() override = default;
};

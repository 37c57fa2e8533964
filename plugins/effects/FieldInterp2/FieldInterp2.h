#pragma once

// The field interpolator: moves a field picture by half a line, every line
// but the last becoming the average of itself and the line below.

#include <cstddef>
#include <cstdint>

#include "plugins/effects/fxframe/FxContract.h"

class CFieldInterp2_586 : public IMMEVideoInterpolator {
 public:
  CFieldInterp2_586() = default;
  CFieldInterp2_586(const CFieldInterp2_586&) = delete;
  CFieldInterp2_586& operator=(const CFieldInterp2_586&) = delete;

  void SelfDelete() override { delete this; }
  // Nothing when the fields are equal; else 'YYUV' or 'YUY2' (others throw).
  void Process(CVideoTarget* target, int pictureField, int wantedField) override;
  virtual ~CFieldInterp2_586() = default;

 protected:
  explicit CFieldInterp2_586(const char* name) : m_pszName(name) {}
  // bytes[i] = avg(bytes[i], bytes[i + pitch]) for i below count.
  virtual void Average(uint8_t* bytes, size_t count, size_t pitch);

 private:
  const char* m_pszName = "CFieldInterp2_586";
};

// The mean rounded up, on 8-byte blocks; the bytes after the last whole
// block stay.
class CFieldInterp2_mmx : public CFieldInterp2_586 {
 public:
  CFieldInterp2_mmx() : CFieldInterp2_586("CFieldInterp2_mmx") {}
  ~CFieldInterp2_mmx() override = default;

 protected:
  void Average(uint8_t* bytes, size_t count, size_t pitch) override;
};

#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "imaging/resizer/Resizer.h"
#include "toolbox/timecode/TimeCode.h"
#include "vrkdatareader/targets/VideoTarget.h"

class CImageProcessor;

// Brings a decoded picture to the size, layout, aspect, colorimetry and scan a
// consumer asked for. Used by one decoder thread; the geometry is recomputed
// only when the source picture or the options change.
class CAVSourceHelper {
 public:
  static constexpr int32_t kUnset = -9999;

  struct OutputOptions {
    enum Field { kHeight, kWidth, kFourCC, kSourceAspect, kOutputAspect, kFraming, kFramingOffset,
                 kSourceColor, kOutputColor, kScan, kResizeMethod, kCount };
    int32_t v[kCount] = {kUnset, kUnset, kUnset, kUnset, kUnset, kUnset,
                         kUnset, kUnset, kUnset, kUnset, kUnset};
    int32_t& operator[](int i) { return v[i]; }
    int32_t operator[](int i) const { return v[i]; }
    bool IsSet(int i) const { return v[i] != kUnset; }
    bool operator==(const OutputOptions&) const = default;
  };

  // Conversion kinds, as chosen by PrepareConversion.
  enum Kind { kSwapBuffers = 1, kConvertFields = 2, kResize = 3, kResizeFields = 4,
              kResizeThenSplit = 5, kCopyFields = 6 };

  CAVSourceHelper();
  virtual ~CAVSourceHelper();
  CAVSourceHelper(const CAVSourceHelper&) = delete;
  CAVSourceHelper& operator=(const CAVSourceHelper&) = delete;

  // fieldOrder 0: target gets field 2 and second field 1; 1 the reverse.
  // Crops: their absolute values off the size, positive values as the origin.
  int ConvertFrame(CVideoTarget* source, bool keepFrameRate, CVideoTarget* target, CVideoTarget* second,
                   const OutputOptions& options, bool twoFields, int fieldOrder, int verticalCrop,
                   int horizontalCrop);
  int PrepareConversion(CVideoTarget* source, const OutputOptions& options, bool twoFields, int verticalCrop,
                        int horizontalCrop);
  CTimeCode ConvertTimeCode(const CTimeCode& tc, bool keepFrameRate) const;
  VrkTbx::VideoSystem AdaptVideoSystem(VrkTbx::VideoSystem vs, bool keepFrameRate) const;

  // The owner's own option set (what AdaptVideoSystem reads) and texts.
  OutputOptions ownOptions;
  std::map<std::string, std::string> optionTexts;

  // The last prepared geometry, for callers and tests.
  int GetKind() const { return m_kind; }
  const OutputOptions& GetEffectiveOptions() const { return m_effective; }
  const ResizeImage& GetSourceImage() const { return m_src; }
  const ResizeImage& GetTargetImage() const { return m_dst; }
  double GetSourceAspect() const { return m_aspectSource; }
  double GetOutputAspect() const { return m_aspectOutput; }
  int GetPrepareCount() const { return m_prepareCount; }

 private:
  struct CacheKey {
    uint16_t width = 0, height = 0;
    uint8_t aspect = 0;
    int32_t chroma = 0;
    uint32_t fourCC = 0;
    int32_t progressive = 0;
    uint8_t infosAspect = 0;
    int32_t infosStructure = 0;
    OutputOptions options;
    bool twoFields = false;
    int vCrop = 0, hCrop = 0;
    bool operator==(const CacheKey&) const = default;
  };

  int CopyFieldLines(const CYUVFrame& src, CYUVFrame& dst, int field) const;

  std::unique_ptr<CResizer> m_pResizer;
  std::unique_ptr<CImageProcessor> m_pProcessor;
  std::unique_ptr<CYUVFrame> m_pIntermediate;
  bool m_bKeyValid = false;
  CacheKey m_key;
  OutputOptions m_effective;
  double m_aspectSource = 0, m_aspectOutput = 0;
  ResizeImage m_src, m_dst;
  uint32_t m_targetFourCC = 0;  // layout of the target pictures
  int32_t m_targetChroma = 0;
  int m_outWidth = 0, m_outHeight = 0;
  int m_kind = 0;
  uint32_t m_fieldBytes = 0;  // offset of the second field of a field-stored source
  int m_prepareCount = 0;
};

// The mixers' resolution codes; 0 for an unknown code.
int GetResolutionWidth(int code);
int GetResolutionHeight(int code);
int GetResolutionPictureHeight(int code, VrkTbx::VideoSystem vs);

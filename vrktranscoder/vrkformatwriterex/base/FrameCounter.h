/*
 * Counters share one interface and are stacked: each wrapper owns an inner counter, forwards
 * Initialize and Count to it, and adjusts the number that comes back. The frame total therefore
 * lives in the innermost counter alone. The expected order is Initialize, Count for each frame,
 * then GetFieldCount, which may be repeated because it changes nothing.
 */
#pragma once

// Frames handed to a format writer, turned into the fields written.

#include "mediavocab/codec/MediaCodes.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/params/video_parameters.h"

#include <cstdint>
#include <memory>

class IFrameCounter {
 public:
  virtual ~IFrameCounter() = default;
  virtual void Initialize(const std::shared_ptr<const zok::ISampleContainer>& frame) = 0;
  virtual void Count() = 0;
  // Throws std::runtime_error when the scan mode is not known.
  virtual std::uint32_t GetFieldCount() = 0;
};

// The innermost counter: interlaced frames count as two fields, progressive ones as one, and
// another scan mode throws.
class CFrameCounter : public IFrameCounter {
 public:
  void Initialize(const std::shared_ptr<const zok::ISampleContainer>& frame) override;
  void Count() override { ++m_nFrames; }
  std::uint32_t GetFieldCount() override;

 private:
  std::int32_t m_nScanMode = 0;
  std::uint32_t m_nFrames = 0;
};

// Multiplies the inner field count by the decimation factor: 10 interlaced frames with factor 2
// give 40.
class CMjpegFrameCounter : public IFrameCounter {
 public:
  CMjpegFrameCounter(std::unique_ptr<IFrameCounter> inner, std::int32_t factor) : m_pInner(std::move(inner)), m_nFactor(factor) {}
  void Initialize(const std::shared_ptr<const zok::ISampleContainer>& frame) override { m_pInner->Initialize(frame); }
  void Count() override { m_pInner->Count(); }
  std::uint32_t GetFieldCount() override { return m_pInner->GetFieldCount() * static_cast<std::uint32_t>(m_nFactor); }

 private:
  std::unique_ptr<IFrameCounter> m_pInner;
  std::int32_t m_nFactor;
};

class CAvidFrameCounter : public IFrameCounter {
 public:
  CAvidFrameCounter(std::unique_ptr<IFrameCounter> inner, std::int32_t offset) : m_pInner(std::move(inner)), m_nOffset(offset) {}
  void Initialize(const std::shared_ptr<const zok::ISampleContainer>& frame) override { m_pInner->Initialize(frame); }
  void Count() override { m_pInner->Count(); }
  std::uint32_t GetFieldCount() override;

 private:
  std::unique_ptr<IFrameCounter> m_pInner;
  // Measured in fields, not frames; a negative value counts as 0.
  std::int32_t m_nOffset;
};

// Multiplies by the SSLM factor of the first video sample, learned in Initialize; without such a
// sample the factor stays as it was, 1 at the start.
class CFakeSslmCounter : public IFrameCounter {
 public:
  explicit CFakeSslmCounter(std::unique_ptr<IFrameCounter> inner) : m_pInner(std::move(inner)) {}
  void Initialize(const std::shared_ptr<const zok::ISampleContainer>& frame) override;
  void Count() override { m_pInner->Count(); }
  std::uint32_t GetFieldCount() override { return m_pInner->GetFieldCount() * m_nFactor; }

 private:
  std::unique_ptr<IFrameCounter> m_pInner;
  std::uint32_t m_nFactor = 1;
};

// The caller owns the outermost counter, and through it the whole chain. Null parameters are
// accepted and add neither a decimation factor nor an offset. With allFrames set, the SSLM factor
// is applied last, after any offset has been taken off.
std::unique_ptr<IFrameCounter> CreateFrameCounter(const std::shared_ptr<const zok::IVideoParameters>& parameters,
                                                  qvn::media::WrapperType wrapper, bool allFrames);

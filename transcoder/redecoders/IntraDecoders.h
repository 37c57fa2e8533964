#pragma once

// The intra-frame re-decoding decoders, one per compressed essence, each
// over the frame decoder of its codec.

#include <cstdint>
#include <memory>
#include <vector>

#include "mediavocab/codec/AVCIntraHelper.h"
#include "formathandlers/decoders/AVCIntraDecoder.h"
#include "formathandlers/decoders/DNxHDDecoder.h"
#include "formathandlers/decoders/DVCProDecoder.h"
#include "formathandlers/decoders/MJPEGDecoder.h"
#include "formathandlers/decoders/ProResDecoder.h"
#include "transcoder/redecoders/IntraVideoDecoderEx.h"

// Intra decoders whose interlaced super-slow-motion groups are rebuilt from
// their fields after decoding.
class ReorderingIntraVideoDecoderEx : public IntraVideoDecoderEx {
 protected:
  using IntraVideoDecoderEx::IntraVideoDecoderEx;
  // needAllPhases: reorder only when every phase is decoded.
  void ReorderSslmFrames(const zok::ISampleContainer& container, bool needAllPhases);
  VideoDecoderExUtils::IVideoTargetAllocator* m_allocator = &m_basicAllocator;

 private:
  VideoDecoderExUtils::FrameMap m_reordered;
  VideoDecoderExUtils::BasicVideoTargetAllocator m_basicAllocator;
};

class AVCIntraVideoDecoderEx : public ReorderingIntraVideoDecoderEx {
 public:
  AVCIntraVideoDecoderEx();

 protected:
  void DecodeSteps(const zok::ISampleContainer& container) override;
  void DecodeFrame(const uint8_t* data, uint32_t size, uint32_t key, const CTimeCode& timeCode) override;

 private:
  CVrkAVCIntraHelper m_helper;
  CAVCIntraDecoder m_decoder;
  bool m_firstFrame = true;
  std::vector<uint8_t> m_scratch;
};

class DNxHDVideoDecoderEx : public IntraVideoDecoderEx {
 public:
  DNxHDVideoDecoderEx();

 protected:
  void DecodeSteps(const zok::ISampleContainer& container) override;
  void DecodeFrame(const uint8_t* data, uint32_t size, uint32_t key, const CTimeCode& timeCode) override;

 private:
  // 'YY2F' for an interlaced source, 'YYUV' otherwise; chosen once.
  void SetupOutputFormat(const zok::ISampleContainer& container);

  CDNxHDDecoder m_decoder;
  bool m_outputFormatSet = false;
};

class DVCProVideoDecoderEx : public ReorderingIntraVideoDecoderEx {
 public:
  explicit DVCProVideoDecoderEx(bool hdMode);

 protected:
  void DecodeSteps(const zok::ISampleContainer& container) override;
  void DecodeFrame(const uint8_t* data, uint32_t size, uint32_t key, const CTimeCode& timeCode) override;

 private:
  void InitDecoder();

  CVDVCProDecoder m_decoder;
};

class ProResVideoDecoderEx : public IntraVideoDecoderEx {
 public:
  ProResVideoDecoderEx();

 protected:
  void DecodeSteps(const zok::ISampleContainer& container) override;
  void DecodeFrame(const uint8_t* data, uint32_t size, uint32_t key, const CTimeCode& timeCode) override;

 private:
  CProResDecoder m_decoder;
};

// M-JPEG frames of codec variant 1; a source storing its fields as separate
// pictures decodes both fields of a frame into one picture.
class MJpegVideoDecoderEx : public IntraVideoDecoderEx {
 public:
  MJpegVideoDecoderEx();

 protected:
  void DecodeSteps(const zok::ISampleContainer& container) override;
  void DecodeFrame(const uint8_t* data, uint32_t size, uint32_t key, const CTimeCode& timeCode) override;
  RawSamples BuildRawSamples(const zok::ISampleContainer::VideoSamples& all) override;
  // The field of the frame: 0 for a first field, 1 for a second.
  CTimeCode FrameTimeCode(const std::shared_ptr<const zok::IVideoSample>& sample) const override;

 private:
  // The frame decoder the first frame's parameters call for; made once.
  void InitiDecoder(const zok::ISampleContainer& container);

  std::unique_ptr<CMJPEGDecoder> m_decoder;
};

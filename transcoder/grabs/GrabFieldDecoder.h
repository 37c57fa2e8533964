#pragma once

#include "mediavocab/codec/MediaCodes.h"

// Decoders of single compressed frames for field grabs: one adapter per
// source codec type, each owning a codec decoder that writes into the
// adapter's own target, three of them repairing the frame first.

#include <cstdint>
#include <memory>
#include <vector>

#include "mediavocab/codec/AVCIntraHelper.h"
#include "mediavocab/codec/DVCProHelper.h"
#include "formathandlers/decoders/VideoDecoder.h"
#include "vrkdatareader/targets/VideoTarget.h"

namespace GrabFieldDecoder {

class IInitVideoDecoder : public IVideoDecoder {
 public:
  virtual bool Init(qvn::media::OvxVideoCodec codecType, int codeA, int codeB) = 0;
  // The decoded picture of the last Decode.
  virtual CVideoTarget* GetDecodedTarget() = 0;
};

template <class Decoder>
class CFieldDecoder : public IInitVideoDecoder {
 public:
  explicit CFieldDecoder(std::shared_ptr<Decoder> decoder)
      : m_pDecoder(std::move(decoder)), m_target(new CVideoFrameInfos()) {}

  int Decode(const uint8_t* data, uint32_t size, CTimeCode timeCode) override {
    m_pTarget = &m_target;
    if (!m_pDecoder) return -1;
    m_pDecoder->m_pTarget = &m_target;
    return m_pDecoder->Decode(data, size, timeCode);
  }
  int UnpackFields(CVideoTarget* first, CVideoTarget* second, bool topFirst) override {
    if (!m_pDecoder) return -1;
    return m_pDecoder->UnpackFields(first, second, topFirst);
  }
  bool Init(qvn::media::OvxVideoCodec codecType, int codeA, int codeB) override;
  CVideoTarget* GetDecodedTarget() override { return &m_target; }

  Decoder* CodecDecoder() const { return m_pDecoder.get(); }

 protected:
  std::shared_ptr<Decoder> m_pDecoder;
  CVideoTarget m_target;
};

// IMX frames end with a sequence end code: the frame is copied in front of
// one kept at the very end of a page-aligned buffer.
class CIMXFieldHelper {
 public:
  CIMXFieldHelper() = default;
  ~CIMXFieldHelper();
  CIMXFieldHelper(const CIMXFieldHelper&) = delete;
  CIMXFieldHelper& operator=(const CIMXFieldHelper&) = delete;

  // The copy of data followed by the end code (length + 4 bytes), or null
  // when data is no sequence or no buffer can be had.
  const uint8_t* Prepare(const uint8_t* data, uint32_t length);
  const uint8_t* Buffer() const { return m_pBuffer; }
  uint32_t BufferSize() const { return m_nSize; }

 private:
  void Release();

  uint8_t* m_pBuffer = nullptr;
  uint32_t m_nSize = 0;
};

class CDVCProFieldHelper {
 public:
  std::unique_ptr<CVrkDVCProHelper> helper;
};

class CAVCIntraFieldHelper {
 public:
  CVrkAVCIntraHelper helper;
  std::vector<uint8_t> work;
  int AVCIntraHeaderVariant = kAVCIntraUnknownMode;
};

// DNxHD units may come without their trailing zero padding (the handlers'
// exact form); the engine reads whole coding units, so a short unit is
// copied into a zero-filled one of the size its compression ID states.
class CDNxHDFieldHelper {
 public:
  // DATA itself when it is a whole unit or not one the table knows, else the
  // restored copy; *LENGTH set to the size handed on, *PROGRESSIVE to whether
  // the ID codes whole frames (decoded as frames whatever the system says).
  const uint8_t* Prepare(const uint8_t* data, uint32_t* length, bool* progressive);

  // The decode type of field IDs, chosen from the video system.
  int fieldDecodeType = 1;

 private:
  std::vector<uint8_t> m_unit;
};

// The AVC-Intra header variant a grab of codecType uses (unchanged for 17
// and types that are no AVC-Intra).
int AVCIntraHeaderVariantFor(qvn::media::OvxVideoCodec codecType, int codeA, int codeB, int current);

template <class Decoder, class Helper>
class CFieldDecoderHelper : public CFieldDecoder<Decoder> {
 public:
  explicit CFieldDecoderHelper(std::shared_ptr<Decoder> decoder)
      : CFieldDecoder<Decoder>(std::move(decoder)), m_pHelper(std::make_shared<Helper>()) {}

  int Decode(const uint8_t* data, uint32_t size, CTimeCode timeCode) override;
  bool Init(qvn::media::OvxVideoCodec codecType, int codeA, int codeB) override;

  Helper* FieldHelper() const { return m_pHelper.get(); }

 private:
  std::shared_ptr<Helper> m_pHelper;
};

}  // namespace GrabFieldDecoder

// The adapter for a source codec type (1 to 18 but 14), initialised; null
// for other types or when it cannot be initialised.
std::unique_ptr<GrabFieldDecoder::IInitVideoDecoder> CreateGrabFieldDecoder(qvn::media::OvxVideoCodec codecType, int codeA, int codeB);

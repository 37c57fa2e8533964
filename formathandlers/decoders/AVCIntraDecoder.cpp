/*
 * Decodes pictures through the H.264 base class and splits the decoded frame into one or two field
 * targets. Decode forwards to CH264Decoder, and UnpackFields reads its source from m_pTarget, so a
 * picture has to be there before the split. PrepareFieldTargets handles the request first, and
 * CImageProcessor then does the copying.
 */
#include "formathandlers/decoders/AVCIntraDecoder.h"

#include "formathandlers/decoders/M2VFieldTargets.h"
#include "formathandlers/decoders/M2VLog.h"
#include "imaging/processors/ImageProcessor.h"

int CAVCIntraDecoder::Decode(const uint8_t* frame, uint32_t size, CTimeCode timeCode) {
  return CH264Decoder::Decode(frame, size, timeCode);
}

int CAVCIntraDecoder::UnpackFields(CVideoTarget* first, CVideoTarget* second, bool topFirst) {
  static const FieldSplitTexts kTexts{"AVCIntraDecoder",
                                      "CAVCIntraDecoder::UnpackFields",
                                      "CAVCIntraDecoder::UnpackFields - NULL Src [%s] !",
                                      "CAVCIntraDecoder::UnpackFields - NULL Tgt !",
                                      "CAVCIntraDecoder::UnpackFields - FAILED to allocate FirstField datas !",
                                      "CAVCIntraDecoder::UnpackFields - FAILED to allocate SecondField datas !"};
  FieldSplitRequest request;
  request.decoded = m_pTarget;
  request.first = first;
  request.second = second;
  request.order = topFirst;
  const CYUVFrame* f = m_pTarget != nullptr ? m_pTarget->GetFrame() : nullptr;
  // Each field gets half the frame's lines, 540 for 1080. Without a frame both heights are 0, so
  // the request can be filled in before the source has been checked.
  request.fieldHeight = f != nullptr ? f->height / 2 : 0;
  request.printedHeight = f != nullptr ? f->height : 0;
  const int r = PrepareFieldTargets(request, kTexts);
  // A non-zero result goes back to the caller unchanged, before the field frames are fetched.
  if (r != 0) return r;
  CYUVFrame* a = first->GetFrame();
  CYUVFrame* b = second != nullptr ? second->GetFrame() : nullptr;
  // The second target is optional, but once given it needs a buffer just as the first does.
  if (a != nullptr && a->buffer != nullptr && (second == nullptr || (b != nullptr && b->buffer != nullptr))) {
    CImageProcessor processor;
    processor.UnpackFields(f, a, b, topFirst);
    return 0;
  }
  // Both targets' buffers are released before -5 is returned, so a failed split does not leave one
  // field allocated.
  FreeFieldBuffers(first, second);
  M2VLog(DecoderLogLevel::Error, "AVCIntraDecoder", "CAVCIntraDecoder::UnpackFields",
         "CAVCIntraDecoder::UnpackFields - NULL Target !!");
  return -5;
}

/*
 * Stamps decoded pictures with their timecode and hands them out either as separate fields or as
 * one whole copy. SplitFields validates its arguments, has PrepareField allocate and label each
 * field target, and only then lets the image processor move the lines. A split yields every
 * requested field or none: if one buffer is missing, both targets are freed.
 */
#include "formathandlers/decoders/FieldSplit.h"

#include <log4cxx/logger.h>

#include <cstdio>

#include "imaging/processors/ImageProcessor.h"
#include "toolbox/log/Loggers.h"

namespace qvn::decoders {
namespace {
using VrkTbx::Log::CoreLog;

void FreeBuffer(CVideoTarget* t) {
  if (t != nullptr && t->GetFrame() != nullptr) t->GetFrame()->Free();
}

bool HasBuffer(CVideoTarget* t) { return t != nullptr && t->GetFrame() != nullptr && t->GetFrame()->buffer != nullptr; }

// Allocates and labels one field target; false when its picture could not be had.
void PrepareField(CVideoTarget* decoded, CVideoTarget* field, bool second, int structure, const FieldSplitStyle& style) {
  const CYUVFrame* src = decoded->GetFrame();
  CYUVFrame* dst = field->GetFrame();
  // Fields take the source's layout at half its height, rounded down: 1080 lines give 540.
  const int r = dst != nullptr ? dst->MemAlloc(src->width, static_cast<uint16_t>(src->height / 2), src->chromaFormat,
                                                src->fourCC)
                               : -1;
  // A failure is only logged here and the labelling goes on; SplitFields notices the missing
  // buffer afterwards.
  if (r != 0 || dst == nullptr || dst->buffer == nullptr) {
    char line[160];
    LOG4CXX_ERROR(CoreLog(), style.logSource << ": " << style.prefix << "FAILED to allocate "
                                            << (second ? "SecondField" : "FirstField") << " datas !");
    std::snprintf(line, sizeof line, "SrcFrame W - %li / H - %li [%li] / C - %i / 4CC - 0x%08X",
                  static_cast<long>(src->width), static_cast<long>(src->height), static_cast<long>(src->height),
                  static_cast<int>(src->chromaFormat), static_cast<unsigned>(src->fourCC));
    LOG4CXX_ERROR(CoreLog(), style.logSource << ": " << line);
    std::snprintf(line, sizeof line, "%s YSz - %li / UVSz - %li", second ? "SecondField" : "FirstField",
                  static_cast<long>(dst != nullptr ? dst->lumaSize : 0),
                  static_cast<long>(dst != nullptr ? dst->chromaSize : 0));
    LOG4CXX_ERROR(CoreLog(), style.logSource << ": " << line);
  }
  // The decoded picture's infos are handed over before the field's own structure is written below,
  // so that the field label has the last word.
  field->SetFrame(nullptr, decoded->GetInfos(), true);
  field->timeCode = decoded->timeCode;
  field->SetAspectRatioCode(src->aspectCode);
  if (second || style.markFirstField) field->timeCode.SetSecondField(second);
  if (CVideoFrameInfos* infos = field->GetInfos()) infos->pictureStructure = structure;
  // Allocation used the source's FourCC; the caller's one replaces it before the lines are moved.
  if (dst != nullptr && dst->buffer != nullptr) dst->fourCC = style.fourCC;
}
}  // namespace

// The target must not be null; its infos may be, and then only the timecode is set.
void StampPicture(CVideoTarget* target, const CTimeCode& tc, bool keepRateCode) {
  target->timeCode = tc;
  if (CVideoFrameInfos* infos = target->GetInfos()) {
    infos->time = TcToSeconds(tc);
    if (!keepRateCode) infos->frameRateCode = static_cast<uint8_t>(tc.GetVideoSystem());
  }
}

int SplitFields(CVideoTarget* decoded, CVideoTarget* first, CVideoTarget* second, bool topFirst,
                const FieldSplitStyle& style) {
  // Without a decoded target the field targets are left untouched; the later failures free their
  // buffers, so no stale field survives.
  if (decoded == nullptr) return -1;
  const CYUVFrame* src = decoded->GetFrame();
  if (src == nullptr || src->buffer == nullptr) {
    LOG4CXX_ERROR(CoreLog(), style.logSource << ": " << style.prefix << "NULL Src ["
                                            << (src != nullptr ? "datas" : "YUVFrame") << "] !");
    FreeBuffer(first);
    FreeBuffer(second);
    return -2;
  }
  if (first == nullptr) {
    LOG4CXX_ERROR(CoreLog(), style.logSource << ": " << style.prefix << "NULL Tgt !");
    FreeBuffer(second);
    return -3;
  }
  bool labelTopFirst = topFirst;
  if (SwapsFieldLabels(decoded->timeCode)) labelTopFirst = !labelTopFirst;

  // Structure 1 is a top field, 2 a bottom field and 3 a frame.
  PrepareField(decoded, first, false, style.singleField ? 3 : (labelTopFirst ? 1 : 2), style);
  if (second != nullptr) PrepareField(decoded, second, true, labelTopFirst ? 2 : 1, style);

  if (HasBuffer(first) && (second == nullptr || HasBuffer(second))) {
    CImageProcessor processor;
    processor.UnpackFields(src, first->GetFrame(), second != nullptr ? second->GetFrame() : nullptr, topFirst);
    return 0;
  }
  FreeBuffer(first);
  FreeBuffer(second);
  LOG4CXX_ERROR(CoreLog(), style.logSource << ": " << style.prefix << "NULL Target !!");
  return -5;
}

// Both targets and the decoded frame must exist, as nothing is checked here. A failed copy always
// answers with a negative code: negative results become -5, while a positive 7 becomes -7.
int CopyWholePicture(CVideoTarget* decoded, CVideoTarget* first, uint32_t fourCC, bool markFirstField) {
  const int r = first->CopyFrom(*decoded);
  if (r != 0) return r < 0 ? -5 : -r;
  first->timeCode = decoded->timeCode;
  first->SetAspectRatioCode(decoded->GetFrame()->aspectCode);
  if (markFirstField) first->timeCode.SetSecondField(false);
  if (first->GetFrame() != nullptr) first->GetFrame()->fourCC = fourCC;
  return 0;
}

}  // namespace qvn::decoders

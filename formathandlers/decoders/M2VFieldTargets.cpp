/*
 * Checks the decoded picture and the targets of a field split, then allocates and labels the field
 * targets; no picture lines are copied here. PrepareFieldTargets makes its checks in order, works
 * out whether the first field is the top one, and runs Prepare on the first target and, if there
 * is one, on the second. When the decoded picture or the first target is missing, the buffers of
 * the targets given are freed, so that no earlier picture stays in them.
 */
#include "formathandlers/decoders/M2VFieldTargets.h"

#include <cstdio>
#include <string>

#include "formathandlers/decoders/M2VLog.h"

namespace {

std::string Format(const char* format, long a, long b) {
  char text[256];
  std::snprintf(text, sizeof(text), format, a, b);
  return text;
}

void Prepare(const FieldSplitRequest& r, const FieldSplitTexts& t, CVideoTarget* target, bool second, bool topFirst) {
  const CYUVFrame* f = r.decoded->GetFrame();
  CYUVFrame* frame = target->GetFrame();
  if (frame == nullptr) return;
  if (frame->MemAlloc(f->width, static_cast<uint16_t>(r.fieldHeight), f->chromaFormat, f->fourCC) != 0) {
    M2VLog(DecoderLogLevel::Error, t.source, t.method, second ? t.allocSecond : t.allocFirst);
    char text[256];
    std::snprintf(text, sizeof(text), "SrcFrame W - %li / H - %li [%li] / C - %i / 4CC - 0x%08X",
                  static_cast<long>(f->width), static_cast<long>(f->height), static_cast<long>(r.printedHeight),
                  f->chromaFormat, f->fourCC);
    M2VLog(DecoderLogLevel::Error, t.source, t.method, text);
    M2VLog(DecoderLogLevel::Error, t.source, t.method,
           Format(second ? "SecondField YSz - %li / UVSz - %li" : "FirstField YSz - %li / UVSz - %li",
                  static_cast<long>(frame->lumaSize), static_cast<long>(frame->chromaSize)));
  }
  target->SetFrame(nullptr, r.decoded->GetInfos(), true);
  target->timeCode = r.decoded->timeCode;
  target->SetAspectRatioCode(f->aspectCode);
  // Must come after the timecode copy above, which brings along the field flag of the decoded
  // picture.
  target->timeCode.SetSecondField(second);
  // The codes are 1 top field, 2 bottom field, 3 frame. With topFirst the first target gets 1 and
  // the second 2, without it 2 and 1; singleField turns the first target's code into 3 and leaves
  // the second's as it is.
  int structure = 0;
  if (second)
    structure = topFirst ? 2 : 1;
  else
    structure = r.singleField ? 3 : (topFirst ? 1 : 2);
  if (target->GetInfos() != nullptr) target->GetInfos()->pictureStructure = structure;
}

}  // namespace

void FreeFieldBuffers(CVideoTarget* first, CVideoTarget* second) {
  if (first != nullptr && first->GetFrame() != nullptr) first->GetFrame()->Free();
  if (second != nullptr && second->GetFrame() != nullptr) second->GetFrame()->Free();
}

int PrepareFieldTargets(const FieldSplitRequest& r, const FieldSplitTexts& t) {
  if (r.decoded == nullptr) return -1;
  const CYUVFrame* f = r.decoded->GetFrame();
  if (f == nullptr || f->buffer == nullptr) {
    char text[256];
    std::snprintf(text, sizeof(text), t.nullSource, f != nullptr ? "datas" : "YUVFrame");
    M2VLog(DecoderLogLevel::Error, t.source, t.method, text);
    FreeFieldBuffers(r.first, r.second);
    return -2;
  }
  if (r.first == nullptr) {
    M2VLog(DecoderLogLevel::Error, t.source, t.method, t.nullTarget);
    FreeFieldBuffers(nullptr, r.second);
    return -3;
  }
  // The labels only: which lines go where follows the order flag.
  const bool topFirst = r.decoded->timeCode.GetHundredths() == 33 ? !r.order : r.order;
  Prepare(r, t, r.first, false, topFirst);
  if (r.second != nullptr) Prepare(r, t, r.second, true, topFirst);
  return 0;
}

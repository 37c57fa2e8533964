#include "codecs/dnxhd/DNxHDEngine.h"

#include <new>

#include "platform/codec/FourCC.h"
#include "platform/codec/intra/IntraCodecs.h"

namespace codec = qvn::platform::codec;

struct DNxHDEngine {
  bool headerReady = false;               // the header reader, made on first use
  codec::Vc3Decoder* decoder = nullptr;   // the picture decoder, made on first use
};

namespace {
using qvn::platform::codec::MakeFourCC;

bool Aligned(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15u) == 0; }

bool HasSse2() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("sse2");
#else
  return true;
#endif
}

bool InTable(uint32_t cid) {
  switch (cid) {
    case 1235: case 1237: case 1238: case 1241: case 1242: case 1243: case 1250: case 1251: case 1252:
      return true;
    default:
      return false;
  }
}

int ReadHeader(const uint8_t* frame, codec::Vc3Header& h) {
  switch (codec::Vc3ReadHeader(frame, kDNxHDHeaderSize, h)) {
    case 0: break;
    case -3: return kDNxHDBadHeaderPrefix;
    default: return kDNxHDBadHeaderGeometry;
  }
  return InTable(h.compressionId) && h.frameSize != 0 ? kDNxHDOk : kDNxHDUnknownCompressionId;
}
}  // namespace

DNxHDEngineHandle DNxHDEngine_Create() { return new (std::nothrow) DNxHDEngine(); }

void DNxHDEngine_Free(DNxHDEngineHandle engine) {
  if (engine == nullptr) return;
  codec::Vc3CloseDecoder(engine->decoder);
  delete engine;
}

int DNxHDEngine_GetFrameInfo(DNxHDEngineHandle engine, const uint8_t* frame, DNxHDFrameInfo* info) {
  if (engine == nullptr || frame == nullptr || info == nullptr) return kDNxHDNullOrUnaligned;
  engine->headerReady = true;
  codec::Vc3Header h;
  if (const int r = ReadHeader(frame, h); r != kDNxHDOk) return r;
  info->frameSize = h.frameSize;
  info->linesPerField = h.linesPerField;
  info->samplesPerLine = h.samplesPerLine;
  info->bitDepth = h.bitDepth;
  info->interlaced = h.interlaced ? 1 : 0;
  info->compressionId = h.compressionId;
  info->frameLines = h.linesPerField * (h.interlaced ? 2 : 1);
  info->reserved = 0;
  return kDNxHDOk;
}

int DNxHDEngine_DecodeFrame(DNxHDEngineHandle engine, const uint8_t* frame, uint8_t* out, uint32_t fourCC,
                            int decodeType) {
  if (!HasSse2()) return kDNxHDNoSse2;
  if (engine == nullptr || frame == nullptr || out == nullptr || !Aligned(frame) || !Aligned(out)) {
    return kDNxHDNullOrUnaligned;
  }
  if (decodeType < 1 || decodeType > 3) return kDNxHDBadDecodeType;
  if (fourCC != MakeFourCC("YUY2") && fourCC != MakeFourCC("YU2F") && fourCC != MakeFourCC("YY2F") &&
      fourCC != MakeFourCC("YYUV") && fourCC != MakeFourCC("UYVY")) {
    return kDNxHDUnknownFourCC;
  }
  codec::Vc3Header h;
  if (const int r = ReadHeader(frame, h); r != kDNxHDOk) return r;
  if (engine->decoder == nullptr) {
    engine->decoder = codec::Vc3OpenDecoder();
    if (engine->decoder == nullptr) return kDNxHDAllocationFailed;
  }
  const int r = codec::Vc3Decode(engine->decoder, frame, h.frameSize, out, fourCC, decodeType);
  return r == 0 ? kDNxHDOk : kDNxHDUndecodable;
}

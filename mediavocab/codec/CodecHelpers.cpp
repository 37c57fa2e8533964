#include "mediavocab/codec/CodecHelpers.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "zok/core/media/audio_sample.h"
#include "zok/core/media/check.h"
#include "zok/core/media/video_sample.h"
#include "zok/core/params/video_parameters.h"

Rational::Rational(uint32_t num, uint32_t den) : numerator(num), denominator(den) {
  zok::CheckNotEqual(num, 0u, "numerator is 0");
  zok::CheckNotEqual(den, 0u, "denominator is 0");
}

bool Rational::operator==(const Rational& other) const {
  const double a = static_cast<double>(numerator) / static_cast<double>(denominator);
  const double b = static_cast<double>(other.numerator) / static_cast<double>(other.denominator);
  return std::fabs(a - b) <= 2.220446049250313e-16;
}

Rational MakeRateFromVideoSystem(VrkTbx::VideoSystem system, bool frame, uint32_t multiplier) {
  switch (system) {
    case VrkTbx::VS_PAL:
      return Rational(1, (frame ? 25u : 50u) * multiplier);
    case VrkTbx::VS_NTSC_DROP:
      return Rational(100, (frame ? 2997u : 5994u) * multiplier);
    case VrkTbx::VS_FIELD_PAL:
      return Rational(1, 50u * multiplier);
    case VrkTbx::VS_FIELD_NTSC_DROP:
      return Rational(100, 5994u * multiplier);
    default:
      return Rational(1, multiplier);
  }
}

namespace {

uint32_t ReadBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void CompleteVC3(zok::VC3VideoParameters& params, const uint8_t* data, uint32_t size) {
  using P = zok::VC3VideoParameters;
  if (!data || size < 44) return;
  const uint32_t id = ReadBE32(data + 40);
  switch (id) {
    case 1235: case 1237: case 1238: case 1241: case 1242: case 1243: case 1250: case 1251: case 1252:
      break;
    default:
      return;
  }
  const auto cid = static_cast<P::DNxCompressionId>(id);
  try {
    params.setDNxQuality(P::computeDnxQuality(cid));
    params.SetVideoWidth(P::computeVideoWidth(cid));
    params.SetVideoHeight(P::computeVideoHeight(cid));
    params.SetScanMode(P::computeScanMode(cid));
  } catch (const std::exception&) {
    // An id missing from the table keeps what was set before it.
  }
}

// The headers before a picture's slices tell everything read here: the scan
// stops at the first slice of a frame picture (its coding extension says so)
// instead of stepping through the slice data. A field picture is followed by
// its second field, whose header is the last one: that scan goes on.
void CompleteMpeg2(zok::Mpeg2VideoParameters& params, const uint8_t* data, uint32_t size) {
  if (!data) return;
  uint32_t pos = 0;
  bool framePicture = false;  // the last picture's coding extension names a frame
  while (size - pos >= 4) {
    const uint8_t* p = data + pos;
    if (p[0] != 0) {
      // A start code opens with a zero byte: memchr finds the next one where a
      // byte-wise step took most of a frame's handling under instrumentation.
      const void* zero = std::memchr(p, 0, size - pos - 3);
      if (zero == nullptr) return;
      pos = static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - data);
      continue;
    }
    if (p[1] != 0 || p[2] != 1) {
      ++pos;
      continue;
    }
    if (p[3] >= 0x01 && p[3] <= 0xAF && framePicture) return;
    if (p[3] == 0x00) {
      if (size - pos < 6) return;
      framePicture = false;
      const uint16_t v = static_cast<uint16_t>((p[4] << 8) | p[5]);
      params.SetTemporalReference(static_cast<int16_t>(v >> 6));
      switch ((p[5] >> 3) & 3) {
        case 1: params.SetVideoFrameType(zok::video_frame_type_I); break;
        case 2: params.SetVideoFrameType(zok::video_frame_type_P); break;
        case 3: params.SetVideoFrameType(zok::video_frame_type_B); break;
        default: break;
      }
      pos += 5;
    } else if (p[3] == 0xB8) {
      if (size - pos < 8) return;
      params.SetGopType((p[7] & 0x40) ? zok::gop_type_Closed : zok::gop_type_Open);
      pos += 8;
    } else if (p[3] == 0xB5 && size - pos >= 7 && (p[4] >> 4) == 8) {
      // Picture coding extension: picture_structure 3 is a frame.
      framePicture = (p[6] & 3) == 3;
      pos += 4;
    } else {
      pos += 4;
    }
  }
}

}  // namespace

void CompleteMpeg2Parameters(zok::Mpeg2VideoParameters& params, const uint8_t* data, uint32_t size) {
  try {
    CompleteMpeg2(params, data, size);
  } catch (const std::exception&) {
  }
}

void CompleteFrameParameters(const std::shared_ptr<zok::ISample>& sample) {
  if (!sample) return;
  const zok::content_type type = sample->GetContentType();
  if (type == zok::kContentAudio) {
    if (!std::dynamic_pointer_cast<zok::IAudioSample>(sample)) throw std::runtime_error("Failed to upcast frame to audio frame");
    return;
  }
  if (type != zok::kContentVideo) return;
  auto video = std::dynamic_pointer_cast<zok::IVideoSample>(sample);
  if (!video) throw std::runtime_error("Failed to upcast frame to video frame");
  auto params = video->GetParameters();
  if (!params) throw std::runtime_error("Failed to get parameters");
  auto buffer = sample->GetData();
  const uint8_t* data = buffer ? buffer->GetInnerBuffer() : nullptr;
  const uint32_t size = buffer ? buffer->GetDataSize() : 0;
  switch (params->GetVideoCodecFamily()) {
    case zok::VCodecFamily_VC3:
      if (auto* vc3 = dynamic_cast<zok::VC3VideoParameters*>(params.get())) CompleteVC3(*vc3, data, size);
      break;
    case zok::VCodecFamily_Mpeg2:
      if (auto* m2 = dynamic_cast<zok::Mpeg2VideoParameters*>(params.get())) CompleteMpeg2Parameters(*m2, data, size);
      break;
    default:
      break;
  }
}

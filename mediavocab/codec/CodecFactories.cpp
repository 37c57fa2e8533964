/*
 * Derives codec parameters, time codes and audio settings from samples, destination lists and
 * block readers. The small Make functions each create one parameter object and set its codec
 * number; MakeVideoParametersFromBlockReader chooses among them by the reader's essence type, and
 * for MPEG-2 may look into the first picture. Nothing is kept between calls.
 */
#include "mediavocab/codec/CodecHelpers.h"

#include "mediavocab/vrkcommon/FrameWriter.h"
#include "zok/core/anc/private_anc.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/video_sample.h"

#include <algorithm>

// Takes one of two routes: exact integer counting when the sample's time scale equals the rate for
// its system and n, else conversion through seconds. A missing sample or missing parameters give a
// default time code, and negative start times count as zero.
CTimeCode TimeCodeFromVideoSample(const std::shared_ptr<const zok::IVideoSample>& sample) {
  CTimeCode tc;
  if (!sample || !sample->GetParameters()) return tc;
  const auto& tl = sample->GetTimeLimits();
  const auto system = sample->GetParameters()->GetVideoSystem();
  const std::uint32_t n = sample->GetParameters()->GetNsslm();
  std::int64_t s = tl.start;
  const std::uint32_t p = tl.timeScale.numerator, q = tl.timeScale.denominator;
  if (n != 0 && q != 0 && p != 0) {
    const Rational rate = MakeRateFromVideoSystem(system, false, n);
    if (Rational(p, q) == rate) {
      if (s < 0) s = 0;
      const auto low = static_cast<std::uint32_t>(s);
      tc.SetVideoSystem(system);
      // The start counts units of which n make one field count; the remainder becomes hundredths.
      // With n = 1920, a start of 4800 gives count 2 and 50 hundredths.
      tc.SetFieldCount(low / n);
      tc.SetHundredths(static_cast<int>(static_cast<double>(low % n) / n * 100));
      return tc;
    }
  }
  if (q == 0) return tc;
  // The time scale is the length of one unit in seconds: 1/25 with a start of 50 gives 2.0 s.
  double seconds = static_cast<double>(p) / q * static_cast<double>(s);
  if (seconds < 0) seconds = 0;
  return TcFromSeconds(seconds, system, false);
}

// An empty list leaves count untouched, so the caller's preset survives. Otherwise count is
// overwritten with the largest need of any destination, even if that is lower: a preset of 16 with
// destinations of 2 and 8 channels becomes 8.
int GetDestinationsAudioChannelCount(const std::vector<QvnDestinationAudio>& destinations, int& count) {
  if (destinations.empty()) return count;
  int best = 0;
  for (const auto& d : destinations) {
    int c = 0;
    // A destination with either text set counts as 16 channels, whatever its channel fields hold.
    if (!d.text1.empty() || !d.text2.empty()) c = 16;
    else c = d.useSecond ? d.audioChannels2 : d.audioChannels1;
    best = std::max(best, c);
  }
  count = best;
  return count;
}

// Selects the first channels by index: 4 available and 2 wanted append ";--audio_select=0_1". A
// wanted count of zero or less is raised to 1 before the cast, which would turn a negative number
// into a huge one.
std::string AppendAudioSelectOption(const std::string& base, unsigned available, int wanted) {
  const unsigned want = wanted <= 0 ? 1u : static_cast<unsigned>(wanted);
  const unsigned k = std::min(available, want);
  std::string out = base + ";--audio_select=";
  for (unsigned i = 0; i < k; ++i) {
    if (i) out += "_";
    out += std::to_string(i);
  }
  return out;
}

std::shared_ptr<zok::OvxAudioParameters> MakeOvxAudioParameters() { return std::make_shared<zok::OvxAudioParameters>(); }

// Entry i of the list sets codec i; sample rate, bit depth and byte order are the same for every
// list.
std::shared_ptr<zok::OvxAudioParameters> MakeOvxAudioParametersWithCodecs(const std::vector<int>& codecs) {
  auto p = std::make_shared<zok::OvxAudioParameters>();
  p->SetAudioSampleRate(48000);
  for (std::size_t i = 0; i < codecs.size(); ++i)
    p->SetOvxAudioCodec(static_cast<std::uint32_t>(i), static_cast<zok::OvxAudioParameters::OvxAudioCodec>(codecs[i]));
  p->SetBitsDepth(24);
  p->SetEndianness(zok::endianness_Big);
  return p;
}

// The number is cast to the library's enum without a check, here and in the Make functions below,
// so callers must pass valid enum values.
std::shared_ptr<zok::IVideoParameters> MakeMJPEGVideoParameters(int variant, std::uint8_t decimation) {
  auto p = std::make_shared<zok::MJPEGVideoParameters>();
  p->SetMjpegCodec(static_cast<zok::MJPEGVideoParameters::MJPEGCodecVariant>(variant));
  p->SetDecimationFactor(decimation);
  return p;
}

std::shared_ptr<zok::IVideoParameters> MakeVC3VideoParameters(int quality) {
  auto p = std::make_shared<zok::VC3VideoParameters>();
  p->setDNxQuality(static_cast<zok::VC3VideoParameters::DNxQuality>(quality));
  return p;
}

std::shared_ptr<zok::IVideoParameters> MakeProResVideoParameters(int variant) {
  auto p = std::make_shared<zok::ProResVideoParameters>();
  p->SetProResCodecVariant(static_cast<zok::ProResVideoParameters::ProResCodecVariant>(variant));
  return p;
}

std::shared_ptr<zok::IVideoParameters> MakeDvVideoParameters(int codec) {
  auto p = std::make_shared<zok::DvVideoParameters>();
  p->SetDvCodec(static_cast<zok::DvVideoParameters::DvCodec>(codec));
  return p;
}

// Sets the codec number alone; video system, scan mode and size are not filled in, unlike in
// MakeAVCIntraVideoParameters.
std::shared_ptr<zok::IVideoParameters> MakeH264VideoParameters(int codec) {
  auto p = std::make_shared<zok::H264VideoParameters>();
  p->SetH264Codec(static_cast<zok::H264VideoParameters::H264Codec>(codec));
  return p;
}

std::shared_ptr<zok::IVideoParameters> MakeMpeg2VideoParameters(int codec) {
  auto p = std::make_shared<zok::Mpeg2VideoParameters>();
  p->SetMpeg2Codec(static_cast<zok::Mpeg2VideoParameters::Mpeg2Codec>(codec));
  return p;
}

// Tells the codec by the bit rate in the MPEG-2 sequence header; 0 means no buffer, too little
// data or another rate.
int GetImxCodecFromSequenceHeader(const std::shared_ptr<const zok::IBuffer>& frame) {
  if (!frame || !frame->GetInnerBuffer()) return 0;
  const std::uint8_t* p = frame->GetInnerBuffer();
  std::uint32_t size = frame->GetDataSize();
  // The byte positions below count from the start of the sequence header, so anything in front of
  // it has to be skipped first.
  zok::SkipVrkPrivateData(p, size);
  if (size < 12) return 0;
  // The bit rate is an 18-bit field in units of 400 bit/s, spread over bytes 8, 9 and the top two
  // bits of byte 10. For 50 Mbit/s the field is 125000: bytes 122 and 18 give 49971200 + 28800 =
  // 50000000.
  const std::uint64_t rate = std::uint64_t{p[8]} * 409600 + std::uint64_t{p[9]} * 1600 + std::uint64_t(p[10] >> 6) * 400;
  switch (rate) {
    case 30000000: return 3;
    case 40000000: return 4;
    case 50000000: return 5;
    default: return 0;
  }
}

// Essence types without a case give null, so callers must test the result.
std::shared_ptr<zok::IVideoParameters> MakeVideoParametersFromBlockReader(VrkEditBlockReader::IBlockReader& reader) {
  using qvn::media::OvxVideoCodec;
  switch (reader.GetEssenceType()) {
    case OvxVideoCodec::kMjpeg: case OvxVideoCodec::kMjpegLowRes: return MakeMJPEGVideoParameters(1, reader.GetFieldsPerRecord());
    case OvxVideoCodec::kMjpegHd: return MakeMJPEGVideoParameters(2, reader.GetFieldsPerRecord());
    case OvxVideoCodec::kMpeg2Intra: case OvxVideoCodec::kImx: {
      auto essence = zok::CreateBuffer();
      auto privateData = zok::CreateBuffer();
      // The essence type alone does not settle the MPEG-2 codec, so the picture at the reader's
      // first field is fetched for its sequence header.
      reader.GetVideoSample(reader.GetFirstField(), *essence, *privateData, 0, 0);
      const auto size = reader.GetPictureSize();
      if (static_cast<std::uint32_t>(size.first) >= 720) return MakeMpeg2VideoParameters(0);
      return MakeMpeg2VideoParameters(GetImxCodecFromSequenceHeader(essence));
    }
    case OvxVideoCodec::kDnxhd: {
      const int q = reader.GetCodecVariant();
      // Variants outside 1 to 3 fall back to 0 rather than reaching the unchecked cast.
      return MakeVC3VideoParameters(q >= 1 && q <= 3 ? q : 0);
    }
    case OvxVideoCodec::kProRes: {
      const int q = reader.GetCodecVariant();
      // The reader numbers its variants differently from the library: 1, 2 and 3 become 3, 4 and
      // 2, anything else 0.
      return MakeProResVideoParameters(q == 1 ? 3 : q == 2 ? 4 : q == 3 ? 2 : 0);
    }
    case OvxVideoCodec::kDvcProHdP: case OvxVideoCodec::kDvcProHdI: return MakeDvVideoParameters(4);
    case OvxVideoCodec::kDvcPro50: return MakeDvVideoParameters(3);
    // The H.264 numbers 2 to 5 here and below are those of the h264Codec column in the AVC-Intra
    // mode table; a change must be made in both places.
    case OvxVideoCodec::kAvcIntra100P: case OvxVideoCodec::kAvcIntra100I: return MakeH264VideoParameters(2);
    case OvxVideoCodec::kAvcIntra50P: case OvxVideoCodec::kAvcIntra50I: return MakeH264VideoParameters(3);
    case OvxVideoCodec::kXavcIntra100A: case OvxVideoCodec::kXavcIntra100B: return MakeH264VideoParameters(4);
    case OvxVideoCodec::kXavcIntra50A: case OvxVideoCodec::kXavcIntra50B: return MakeH264VideoParameters(5);
    case OvxVideoCodec::kXdcamHd: return MakeMpeg2VideoParameters(2);
    default: return nullptr;
  }
}

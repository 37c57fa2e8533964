/*
 * Lets grab and thumbnail writers run on real pictures while a test controls when the decoder
 * delivers or fails. MjpegFrames makes JPEG images, Container wraps them as compressed samples at
 * chosen field positions, and AdapterDecoderEx turns those into raw samples that keep the same
 * positions. The writers match on these positions, so they must survive decoding unchanged.
 * RecordingReport keeps what a writer reports, for comparison afterwards.
 */
#pragma once

// Doubles of the grab writer tests: a re-decoding decoder over the grab field
// adapters (real decoding, optionally holding pictures back like a long-GOP
// decoder), a recording report handler, and containers of M-JPEG frames.

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "GrabsTestSupport.h"
#include "mediavocab/codec/CodecHelpers.h"
#include "transcoder/base/VideoDecoderEx.h"
#include "transcoder/grabs/GrabFieldDecoder.h"
#include "mediavocab/vrkcommon/VrkCommon.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/track.h"
#include "zok/core/media/video_sample.h"
#include "zok/core/params/video_parameters.h"

namespace grabstest {

inline std::shared_ptr<zok::IChannelInfo> View0() {
  // The track is static so that all samples and layouts refer to the same one, compressed and
  // decoded alike.
  static auto track = zok::CreateTrack("", 0, zok::kContentVideo, 1, zok::CreateTrackCreatorIdentifier(""));
  return zok::CreateChannelInfo(track, {0});
}

// Positions count fields at the PAL rate, which the super slow motion factor changes. The factor
// given here must be the one set on the sample's parameters; Container passes the same value to
// both.
inline zok::TimeLimits FieldLimits(int64_t position, uint32_t sslm = 1) {
  const Rational rate = MakeRateFromVideoSystem(VrkTbx::VS_PAL, false, sslm);
  return zok::TimeLimits(position, rate.numerator, rate.denominator, 1);
}

// Pictures pass through m_pending, which keeps the newest m_holdBack of them; anything older moves
// to m_out. With holdBack 1 the first Decode delivers nothing, the second delivers the first
// picture, and FlushFrames hands over the last.
class AdapterDecoderEx : public CVideoDecoderEx {
 public:
  explicit AdapterDecoderEx(int codecType, size_t holdBack = 0)
      : m_adapter(CreateGrabFieldDecoder(qvn::media::OvxVideoCodecOf(codecType), 6, 2)), m_holdBack(holdBack) {}

  bool Decode(const std::shared_ptr<const zok::ISampleContainer>& frame) override {
    if (!frame || !m_adapter) return false;
    for (const auto& s : frame->GetVideoSampleList(nullptr, nullptr)) {
      const int64_t at = s->GetTimeLimits().start;
      // Checked before decoding, so a refused position does not show up in decoded. Returning here
      // also leaves m_out as the previous call set it.
      if (at == failAt) return false;
      const auto data = s->GetData();
      // The adapter reports success as 0, the reverse of this method's bool.
      if (m_adapter->Decode(data->GetInnerBuffer(), data->GetDataSize(), CTimeCode()) != 0) return false;
      decoded.push_back(at);
      m_pending.push_back(RawCopy(*s));
    }
    // A new container for each call, so GetDecodedFrames gives just the pictures released by the
    // latest successful Decode.
    m_out = zok::CreateSampleContainer();
    while (m_pending.size() > m_holdBack) {
      m_out->AddSample(m_pending.front());
      m_pending.pop_front();
    }
    return true;
  }
  std::shared_ptr<zok::ISampleContainer> GetDecodedFrames() override { return m_out; }
  std::shared_ptr<zok::ISampleContainer> FlushFrames() override {
    auto out = zok::CreateSampleContainer();
    for (const auto& s : m_pending) out->AddSample(s);
    // Cleared so that a second flush, or a later Decode, does not deliver the same pictures again.
    m_pending.clear();
    return out;
  }

  std::vector<int64_t> decoded;
  // No test uses a negative position, so -1 means that no sample fails.
  int64_t failAt = -1;

 private:
  // Reads the picture that lies in the adapter's target at this moment, so it has to run right
  // after the successful Decode of the same sample and before the next one.
  std::shared_ptr<const zok::IVideoSample> RawCopy(const zok::IVideoSample& compressed) {
    const CYUVFrame* p = m_adapter->GetDecodedTarget()->GetFrame();
    auto params = std::make_shared<zok::RawVideoParameters>();
    params->SetFourCC(static_cast<zok::FourCC>(p->fourCC));
    params->SetVideoWidth(p->width);
    params->SetVideoHeight(p->height);
    params->SetVideoChroma(static_cast<zok::VideoChroma>(p->chromaFormat));
    // Scan mode, system and factor come from the compressed sample, because the decoded frame
    // gives only format, size and chroma here.
    params->SetScanMode(compressed.GetParameters()->GetScanMode());
    params->SetVideoSystem(compressed.GetParameters()->GetVideoSystem());
    params->SetNsslm(compressed.GetParameters()->GetNsslm());
    params->SetColorSpace(static_cast<zok::color_space_enum>(5));
    auto buffer = zok::CreateBuffer();
    buffer->Allocate(p->TotalSize());
    buffer->SetData(p->buffer, p->TotalSize());
    return zok::CreateVideoSample(params, View0(), buffer, compressed.GetTimeLimits());
  }

  std::unique_ptr<GrabFieldDecoder::IInitVideoDecoder> m_adapter;
  size_t m_holdBack;
  std::deque<std::shared_ptr<const zok::IVideoSample>> m_pending;
  std::shared_ptr<zok::ISampleContainer> m_out;
};

class RecordingReport : public VrkCommon::IReportHandler {
 public:
  // Overriding one Report hides the base class's other overloads of that name; the using
  // declaration below makes them callable again.
  void Report(std::int32_t level, const std::string& text, std::int32_t code) override {
    reports.emplace_back(level, text, code);
  }
  using VrkCommon::IReportHandler::Report;
  std::vector<std::tuple<int, std::string, int>> reports;
};

// count testsrc2 M-JPEG frames (JPEG images) of 320 x 240.
inline std::vector<std::string> MjpegFrames(int count) {
  qvn::testsupport::TempDir dir("qvn-gw-");
  // ffmpeg numbers the files from 1 through %d, so the loop below runs from 1 to count. The
  // Huffman option asks for the standard tables instead of ones optimised per picture.
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25 -frames:v " + std::to_string(count) +
                           " -pix_fmt yuvj422p -q:v 3 -huffman default " + dir.FileString("f%d.jpg"));
  std::vector<std::string> frames;
  // The bytes are read into memory here, while the temporary folder still exists.
  for (int i = 1; i <= count; ++i) frames.push_back(qvn::testsupport::ReadFile(dir.File("f" + std::to_string(i) + ".jpg")));
  return frames;
}

// A compressed sample container with one sample per (frame, position).
inline std::shared_ptr<zok::ISampleContainer> Container(const std::vector<std::pair<const std::string*, int64_t>>& samples,
                                                        uint32_t sslm = 1) {
  auto c = zok::CreateSampleContainer();
  // The pairs hold pointers to the JPEG bytes, so the strings must be alive during the call; a
  // null pointer is not allowed.
  for (const auto& [bytes, position] : samples) {
    auto params = std::make_shared<zok::VideoParameters>();
    params->SetVideoSystem(VrkTbx::VS_PAL);
    params->SetNsslm(sslm);
    params->SetScanMode(zok::scan_mode_Interlaced);
    auto buffer = zok::CreateBuffer();
    buffer->Allocate(static_cast<uint32_t>(bytes->size()));
    buffer->SetData(reinterpret_cast<const uint8_t*>(bytes->data()), static_cast<uint32_t>(bytes->size()));
    c->AddSample(zok::CreateVideoSample(params, View0(), buffer, FieldLimits(position, sslm)));
  }
  return c;
}

}  // namespace grabstest

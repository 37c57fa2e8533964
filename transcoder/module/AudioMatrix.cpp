/*
 * Prepares the audio of a frame for an encoder in one of two ways. MakeMixDownProcessor turns XML
 * levels into a matrix of linear gains, which Process applies to a frame, writing newly mixed
 * buffers into a new container. ParseChannelMatrix reads a list of source channels, which
 * RouteChannelMatrix follows, adding to the caller's container and passing source buffers on
 * uncopied. Both ways give one single-channel sample per output, on a new track, with parameters
 * taken from the frame's first audio sample.
 */
#include "transcoder/module/AudioMatrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "toolbox/log/Loggers.h"
#include "toolbox/xmlpp/xmlwrapper.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/track.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/buffer.h"
#include "zok/core/params/audio_parameters.h"

namespace {

constexpr int kMaxOutputs = 16;
// Inputs beyond this cannot come from a real frame; refusing them keeps a
// hostile text from growing the matrix without bound.
constexpr int kMaxInputs = 4096;

std::shared_ptr<const zok::ITrack> MakeAudioTrack(const char* name, std::uint32_t channels) {
  return zok::CreateTrack(name, 0, zok::kContentAudio, channels, zok::CreateTrackCreatorIdentifier(""));
}

#if defined(__GNUC__) && !defined(__clang__)
// Under GCC this compiles just the marked loops at O3, whatever level the rest of the build uses.
#define QVN_VECTORIZE __attribute__((optimize("O3")))
#else
#define QVN_VECTORIZE
#endif

// Sums in double precision, stored back as float after each addition.
QVN_VECTORIZE void AddTo(float* __restrict acc, const float* __restrict src, std::int64_t n) {
  // __restrict promises that acc and src do not overlap. Process keeps that promise by mixing into
  // a buffer it has just created.
  for (std::int64_t s = 0; s < n; ++s) acc[s] = static_cast<float>(static_cast<double>(acc[s]) + src[s]);
}
// Overwrites acc instead of adding to it, so it fits only the first input of an output.
QVN_VECTORIZE void Scale(float* __restrict acc, const float* __restrict src, std::int64_t n, float g) {
  for (std::int64_t s = 0; s < n; ++s) acc[s] = g * src[s];
}
QVN_VECTORIZE void AddScaled(float* __restrict acc, const float* __restrict src, std::int64_t n, double g) {
  for (std::int64_t s = 0; s < n; ++s) acc[s] = static_cast<float>(static_cast<double>(acc[s]) + g * src[s]);
}

}  // namespace

std::shared_ptr<MixDownProcessor> MakeMixDownProcessor(const std::string& xml) {
  VrkMatrix<float> gains;
  MSXMLWrapper2::CXml doc;
  if (doc.LoadXml(xml.c_str())) {
    auto root = doc.SelectSingleNode("/AudioMixDown");
    auto children = root ? root->GetChildNodes() : nullptr;
    for (std::size_t i = 0; children && i < children->GetLength(); ++i) {
      auto child = children->GetItem(i);
      if (child->GetNodeName() != "AudioMix") continue;
      const int in = child->GetAttributeInt("in", -1);
      const int out = child->GetAttributeInt("out", -1);
      const double level = child->GetAttributeDouble("levelAdjustment", 0.0);
      // A missing "in" or "out" ends the reading and keeps the gains found so far, while a pair
      // that is merely out of range is skipped and reading goes on.
      if (in == -1 || out == -1) break;
      if (out < 0 || out >= kMaxOutputs || in < 0 || in >= kMaxInputs) continue;
      // Turns decibels into a linear factor: 0 gives 1.0, 20 gives 10.0 and -20 gives 0.1. At
      // grows the matrix on demand, so out 1 with in 5 on an empty matrix makes 2 rows by 6
      // columns, the other cells 0. A repeated pair overwrites the earlier gain.
      gains.At(static_cast<std::uint32_t>(out), static_cast<std::uint32_t>(in)) =
          static_cast<float>(std::pow(10.0, level / 20.0));
    }
  }
  return std::make_shared<MixDownProcessor>(std::move(gains));
}

std::shared_ptr<zok::ISampleContainer> MixDownProcessor::Process(
    const std::shared_ptr<const zok::ISampleContainer>& frame) const {
  auto out = zok::CreateSampleContainer();
  const auto audio = frame->GetAllAudioSamples();
  // A frame without audio gives an empty container, not silent outputs.
  if (audio.empty()) return out;
  auto params = zok::CreateAudioParameters(audio.front()->GetParameters());
  if (params->GetAudioCodecFamily() != zok::ACodecFamily_PCM) {
    std::ostringstream text;
    text << "[AudioMixDown bad input (not pcm)] [ value1 (" << static_cast<int>(params->GetAudioCodecFamily())
         << ") is not == value2 (" << 2 << ") ]\n";
    throw std::runtime_error(text.str());
  }
  const auto track = MakeAudioTrack("Audio mix down track", OutputCount());
  const std::uint32_t inputs = InputCount();
  // Indexed by input channel; an entry stays null when the frame has no single-channel sample for
  // it.
  std::vector<std::shared_ptr<const zok::IAudioSample>> found(inputs);
  std::int64_t largest = 0;
  // One pass in track order, the first sample of each single channel winning:
  // the container's look-up for every input at once.
  for (const auto& sample : frame->GetAudioSampleList(params, nullptr)) {
    const auto info = sample->GetChannelInfo();
    if (!info) continue;
    const auto list = info->GetChannels();
    // Samples covering several channels are left out, and so are channels beyond the matrix, which
    // have no gain.
    if (list.size() != 1 || list[0] < 0 || static_cast<std::uint32_t>(list[0]) >= inputs) continue;
    if (!found[list[0]]) found[list[0]] = sample;
  }
  for (const auto& f : found)
    if (f) largest = std::max(largest, f->GetTimeLimits().duration);
  // The start time comes from input 0 alone; if that channel is absent, the outputs start at 0.
  const std::int64_t start = (inputs > 0 && found[0]) ? found[0]->GetTimeLimits().start : 0;
  // Keeps the byte count within 32 bits: at most 4294967295 / 4 = 1073741823 samples, which makes
  // 4294967292 bytes.
  largest = std::min<std::int64_t>(largest, std::numeric_limits<std::uint32_t>::max() / 4);
  const auto bytes = static_cast<std::uint32_t>(largest * 4);
  for (std::uint32_t i = 0; i < OutputCount(); ++i) {
    auto buffer = zok::CreateBuffer();
    if (bytes > 0) buffer->Reserve(bytes);
    // Fetched only after Reserve, since it points into that memory. Nothing has been written there
    // yet, so the first input with its zeroed tail, or the memset after the loop, must cover all
    // of it.
    auto* acc = reinterpret_cast<float*>(buffer->GetInnerBuffer());
    bool first = true;
    for (std::uint32_t k = 0; k < inputs; ++k) {
      const auto& in = found[k];
      if (!in) continue;
      const double g = m_gains.Get(i, k);
      // Cells no XML entry set hold 0 and end here, so an output made only of such cells still has
      // "first" true after the loop.
      if (g < 1e-11) continue;
      const auto data = in->GetData();
      if (!data || !data->GetInnerBuffer()) continue;
      // Reads no more than the sample claims, the output holds and the data really contains: a
      // duration of 960 with 3200 bytes of data gives 800 floats.
      const std::int64_t n = std::min<std::int64_t>({in->GetTimeLimits().duration, largest,
                                                     static_cast<std::int64_t>(data->GetDataSize() / 4)});
      const auto* src = reinterpret_cast<const float*>(data->GetInnerBuffer());
      const bool unit = std::fabs(g - 1.0) < 1e-11;
      if (first) {
        // Onto silence the double sum rounds to the float product (the gain is
        // a float, so the product is exact in double): no accumulator pass.
        if (unit) {
          if (n > 0) std::memcpy(acc, src, static_cast<std::size_t>(n) * 4);
        } else {
          Scale(acc, src, n, static_cast<float>(g));
        }
        // A later input may be longer than the first and adds onto this tail, so it has to be zero
        // by then. With 800 of 960 samples written, the last 160 are cleared.
        if (largest > n) std::memset(acc + n, 0, static_cast<std::size_t>(largest - n) * 4);
        first = false;
      } else if (unit) {
        AddTo(acc, src, n);
      } else {
        AddScaled(acc, src, n, g);
      }
    }
    // No input reached this output, so it becomes silence of full length.
    if (first && bytes > 0) std::memset(acc, 0, bytes);
    buffer->SetDataSize(bytes);
    out->AddSample(zok::CreateAudioSample(zok::CreateAudioParameters(params),
                                          zok::CreateChannelInfo(track, {static_cast<std::int32_t>(i)}), buffer,
                                          zok::TimeLimits(start, 1, 48000, largest)));
  }
  return out;
}

std::vector<std::int32_t> ParseChannelMatrix(const std::string& text) {
  std::string cleaned = text;
  // strchr also finds the terminating zero of its list, so a zero character in the text needs its
  // own test. "0;1,-1" becomes "0 1 -1" and gives 0, 1, -1.
  for (char& c : cleaned)
    if (!std::strchr("0123456789 -", c) || c == '\0') c = ' ';
  std::istringstream in(cleaned);
  std::vector<std::int32_t> values;
  // Reading stops at the first token that is no 32-bit number, keeping the values before it: "1 -
  // 2" gives just 1.
  std::int32_t v = 0;
  while (in >> v) values.push_back(v);
  return values;
}

void RouteChannelMatrix(const std::shared_ptr<const zok::ISampleContainer>& frame,
                        const std::vector<std::int32_t>& matrix, zok::ISampleContainer& out) {
  const auto audio = frame->GetAllAudioSamples();
  if (audio.empty() || matrix.empty()) return;
  const auto& ref = audio.front();
  const auto refParams = ref->GetParameters();
  const auto refTrack = ref->GetTrack();
  // Without a track this is 0, which makes each output silent.
  const std::uint32_t refChannels = refTrack ? refTrack->GetNumChannels() : 0;
  const auto track = MakeAudioTrack("Audio track created after audio matrix (channelsOut or max audio out)",
                                    static_cast<std::uint32_t>(matrix.size()));
  const std::int64_t duration = std::max<std::int64_t>(ref->GetTimeLimits().duration, 0);
  for (std::size_t i = 0; i < matrix.size(); ++i) {
    const std::int32_t s = matrix[i];
    std::shared_ptr<zok::IBuffer> buffer = zok::CreateBuffer();
    // Other negative entries end up silent too: -2 turns into 4294967294 as unsigned, which is not
    // below the channel count.
    if (s != -1 && static_cast<std::uint32_t>(s) < refChannels) {
      const auto source = frame->FindAudioSample(refParams, nullptr, refTrack, {s});
      if (source) {
        // The very buffer object: no copy, and it lives as long as either sample.
        buffer = std::const_pointer_cast<zok::IBuffer>(source->GetData());
      } else {
        // The output still gets its sample, with the newly created buffer, so the numbering of the
        // outputs has no gap.
        LOG4CXX_ERROR(VrkTbx::Log::TranscoderLog(),
                      "Encoder Module encountered an error [ can not find audio channel " << s << " ]");
      }
    } else {
      // Silence as long as the reference sample, at four bytes a sample: a duration of 1920 gives
      // 7680 bytes.
      const auto bytes = static_cast<std::uint32_t>(
          std::min<std::int64_t>(duration, std::numeric_limits<std::uint32_t>::max() / 4) * 4);
      if (bytes > 0) {
        buffer->Allocate(bytes);
        std::memset(buffer->GetInnerBuffer(), 0, bytes);
        buffer->SetDataSize(bytes);
      }
    }
    out.AddSample(zok::CreateAudioSample(zok::CreateAudioParameters(refParams),
                                         zok::CreateChannelInfo(track, {static_cast<std::int32_t>(i)}), buffer,
                                         ref->GetTimeLimits()));
  }
}

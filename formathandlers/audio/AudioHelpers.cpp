/*
 * Moves audio between standard samples and the server's field blocks, which for PCM hold three
 * header bytes, the last two being the sample count, and then big-endian 24-bit samples. Towards
 * the server, AudioPCMConverter queues codes per channel through its Add methods; BuildFields
 * takes whole fields from the front of that queue and moves the rest down, so the pending count
 * carries over between calls. The other way, the VrkToStandardFormat methods find or create
 * standard samples in the frame, empty them, fill them from the server samples and then remove
 * those unless told to keep them.
 */
#include "formathandlers/audio/AudioHelpers.h"

#include "formathandlers/HandlerLog.h"
#include "formathandlers/audio/PcmKernels.h"
#include "zok/core/audio/audio_sample_list.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/params/audio_parameters.h"
#include "zok/core/params/video_parameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// At 48000 samples a second, 50 fields give the 960 samples per field that the converter produces
// and the float helper expects.
bool Is50Hz(int videoSystem) { return videoSystem == 3 || videoSystem == 6; }

}  // namespace

bool AudioPCMConverter::HasCadence(int videoSystem) { return videoSystem >= 3 && videoSystem <= 8; }

// Rounds up to a multiple of four, except that 9 to 12 take 16: 1 gives 4, 5 gives 8, 9 gives 16
// and 17 gives 20.
int AudioPCMConverter::GetChannelSlots(int n) {
  if (n <= 0) return 0;
  if (n >= 9 && n <= 12) return 16;
  return (n + 3) / 4 * 4;
}

std::shared_ptr<AudioPCMConverter> AudioPCMConverter::Create(int ch, int videoSystem) {
  std::shared_ptr<AudioPCMConverter> c(new AudioPCMConverter());
  // Channels carry the audio, slots are the blocks laid out for them: 5 channels get 8 slots, the
  // last three of them silent.
  c->channels = static_cast<std::uint32_t>(std::clamp(ch, 0, static_cast<int>(kMaxChannels)));
  c->slots = static_cast<std::uint32_t>(GetChannelSlots(static_cast<int>(c->channels)));
  if (Is50Hz(videoSystem)) {
    c->cadence[0] = 960;
    c->cadenceLength = 1;
    c->blockSize = kBlockSize50Hz;
  } else {
    // At 60000/1001 fields a second a field lasts 800.8 samples, so five fields share 4 * 801 +
    // 800 = 4004 whole samples.
    const std::uint32_t ntsc[5] = {801, 801, 801, 801, 800};
    std::copy(std::begin(ntsc), std::end(ntsc), c->cadence);
    c->cadenceLength = 5;
    c->blockSize = kBlockSizeOther;
  }
  c->outputSize = c->slots * c->blockSize * 2;
  if (c->slots != 0) {
    c->outputBuffer.assign(c->outputSize, 0);
    c->codeStore.assign(c->slots, std::vector<std::int32_t>(kStoreSamples, 0));
  }
  c->track = zok::CreateTrack("Vrk audio track", 0, zok::kContentAudio, c->slots, zok::CreateTrackCreatorIdentifier(""));
  return c;
}

// Stores N samples of each of COUNT runs behind the pending ones, each run
// through STORE(run, n, codes); a null run is silence.
template <class Sample, class Store>
int AudioPCMConverter::Append(const Sample* const* runs, std::uint32_t count, std::uint32_t n, Store store) {
  // Having nothing to add counts as success; too many samples give -1 with nothing stored. The
  // subtraction is used because pending + n could wrap for a huge n.
  if (!runs || count == 0 || n == 0) return 0;
  if (n > kStoreSamples - pending) return -1;
  const std::uint32_t used = std::min(count, slots);
  for (std::uint32_t i = 0; i < used; ++i) {
    std::int32_t* to = codeStore[i].data() + pending;
    if (runs[i])
      store(runs[i], n, to);
    else
      std::fill(to, to + n, 0);
  }
  pending += n;
  return 0;
}

int AudioPCMConverter::AddSamples(const float* const* values, std::uint32_t count, std::uint32_t n) {
  return Append(values, count, n, [](const float* run, std::uint32_t k, std::int32_t* to) {
    qvn::pcm::FloatToCodes24(run, k, to);
  });
}

int AudioPCMConverter::AddCodes(const std::int32_t* const* codes, std::uint32_t count, std::uint32_t n) {
  return Append(codes, count, n, [](const std::int32_t* run, std::uint32_t k, std::int32_t* to) {
    std::memcpy(to, run, k * sizeof(std::int32_t));
  });
}

int AudioPCMConverter::AddFrameAudio(const std::shared_ptr<const zok::ISampleContainer>& frame) {
  if (!frame) return -1;
  zok::AudioSampleList kept;
  for (const auto& s : frame->GetAudioSampleList(nullptr, nullptr)) {
    const auto p = s ? s->GetParameters() : nullptr;
    if (!p) continue;
    const auto family = p->GetAudioCodecFamily();
    if (family == zok::ACodecFamily_PCM || family == zok::ACodecFamily_DolbyE)
      kept.push_back(std::const_pointer_cast<zok::IAudioSample>(s));
  }
  std::vector<float*> pointers;
  std::int64_t perChannel = 0;
  std::int32_t count = 0;
  if (kept.empty() || zok::AudioSampleListToPfloatCopyPointer(kept, pointers, perChannel, count) != 0 || count <= 0 ||
      perChannel <= 0 || perChannel > kStoreSamples)
    return -1;
  return AddSamples(pointers.data(), static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(perChannel));
}

// Single precision gives the same codes: scaling by 2^23 is exact (or
// overflows to an infinity, which the clamp maps as it maps the large value).
void FloatTo24BitBE(float value, std::uint8_t* out) { qvn::pcm::FloatToInteger(&value, 1, 3, false, out, 3); }

float Read24BitBEAsFloat(const std::uint8_t* in) {
  float value = 0;
  qvn::pcm::Big24ToFloat(in, &value, 1);
  return value;
}

// Takes fields from the front of the store into the two halves of outputBuffer. converted is the
// read position and ends as the number of samples taken, which BuildFieldSample passes on in the
// time limits. Samples beyond the requested fields wait for the next call.
int AudioPCMConverter::BuildFields(std::uint32_t fields, std::uint32_t cadenceIndex) {
  if (fields > 2) return -1;
  if (channels == 0 || cadenceLength == 0) return 0;
  converted = 0;
  const std::uint32_t half = outputSize / 2;
  for (std::uint32_t f = 0; f < fields; ++f) {
    // The index wraps within the cadence: in the five-field one, two fields from index 4 take 800
    // and then 801 samples.
    const std::uint32_t e = cadence[(cadenceIndex + f) % cadenceLength];
    if (pending < e) {
      // A field is always whole: what is missing is silence.
      for (std::uint32_t c = 0; c < channels; ++c)
        std::fill(codeStore[c].begin() + converted + pending, codeStore[c].begin() + converted + e, 0);
      // The padding counts as pending so that the subtraction below ends at 0 instead of wrapping.
      // With 500 pending and 960 due, codes 500 to 959 were zeroed.
      pending = e;
    }
    std::uint8_t* field = outputBuffer.data() + f * half;
    for (std::uint32_t j = 0; j < slots; ++j) {
      std::uint8_t* block = field + j * blockSize;
      // Clearing the whole block silences slots without a channel and leaves nothing of an earlier
      // field behind the data. Every slot still gets the count: 960 is stored as bytes 3 and 192.
      std::memset(block, 0, blockSize);
      block[1] = static_cast<std::uint8_t>((e >> 8) & 0xFF);
      block[2] = static_cast<std::uint8_t>(e & 0xFF);
    }
    for (std::uint32_t j = 0; j < channels; ++j) {
      std::uint8_t* out = field + j * blockSize + 3;
      qvn::pcm::CodesToBig24(codeStore[j].data() + converted, e, out);
    }
    pending -= e;
    converted += e;
  }
  // Append writes at pending, so the rest has to start at the front again. memmove is needed
  // because the two ranges overlap when more is left than was taken.
  if (pending != 0)
    for (std::uint32_t c = 0; c < channels; ++c)
      std::memmove(codeStore[c].data(), codeStore[c].data() + converted, pending * sizeof(std::int32_t));
  return 0;
}

void AudioPCMConverter::BuildFieldSample(std::shared_ptr<zok::IAudioSample>& out) {
  BuildFields(1, fieldCounter);
  const std::uint32_t size = slots * blockSize;
  auto buffer = zok::CreateBuffer();
  if (size != 0) {
    buffer->Allocate(size);
    buffer->SetData(outputBuffer.data(), size);
    buffer->SetDataSize(size);
  }
  const zok::TimeLimits limits(0, 1, 48000, converted);
  out = zok::CreateAudioSample(zok::CreateAudioParameters(zok::ACodecFamily_Ovx),
                               zok::CreateChannelInfo(track, std::vector<int32_t>{}), buffer, limits);
  // Moves on to the next cadence entry, so five calls in a row give 4004 samples outside the 50 Hz
  // systems.
  ++fieldCounter;
}

// available counts the bytes from block to the end of the buffer, header included. If all samples
// fit they are converted in one go, otherwise one by one until the throw. 960 samples need 2883
// bytes; with 2880, the first 959 are written before it throws.
void COvxFloatReader::ReadFieldSamples(float* destination, const std::uint8_t* block, std::uint32_t n,
                                       std::int64_t available) {
  if (available >= 3 + 3 * static_cast<std::int64_t>(n)) {
    qvn::pcm::Big24ToFloat(block + 3, destination, n);
    return;
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    if (available < 3 + 3 * (static_cast<std::int64_t>(i) + 1)) {
      LOG4CXX_ERROR(FormatHelperLogger(), "COvxFloatReader::ReadFieldSamples: Failed to read sample "
                                              << i << "/" << n << ", buffer too small");
      throw std::runtime_error("ovx audio buffer over reading");
    }
    destination[i] = Read24BitBEAsFloat(block + 3 + 3 * i);
  }
}

std::shared_ptr<IAudioHelperEx> IAudioHelperEx::Create(int kind) {
  if (kind == 0) return std::make_shared<PCM24AudioHelperEx>();
  if (kind == 1) return std::make_shared<FloatAudioHelperEx>();
  return nullptr;
}

namespace {

using StandardList = std::vector<std::shared_ptr<zok::IAudioSample>>;

zok::ACodecFamily FamilyOfServerCode(int code) {
  switch (code) {
    case 1: return zok::ACodecFamily_PCM;
    case 2: return zok::ACodecFamily_DolbyE;
    case 3: return zok::ACodecFamily_Mpeg;
    default: return zok::ACodecFamily_Undefined;
  }
}

std::shared_ptr<const zok::IAudioParameters> ServerFilter() { return std::make_shared<zok::OvxAudioParameters>(); }

// The standard samples of the frame: made from the first server sample when
// the frame holds no others, else the others as they are.
StandardList MakeStandardList(zok::ISampleContainer& frame, const zok::ISampleContainer::AudioSamples& server) {
  StandardList list;
  const auto others = frame.GetAudioSampleList(nullptr, ServerFilter());
  if (server.empty() || !others.empty()) {
    for (const auto& o : others) list.push_back(std::const_pointer_cast<zok::IAudioSample>(o));
    return list;
  }
  const auto& first = server.front();
  const auto info = first->GetChannelInfo();
  const auto ovx = std::dynamic_pointer_cast<const zok::OvxAudioParameters>(first->GetParameters());
  // Without channel info or server parameters the list stays empty, and the conversions have no
  // target to fill.
  if (!info || !ovx) return list;
  const auto channels = info->GetChannels();
  const int code0 = ovx->GetOvxAudioCodec(0);
  for (std::size_t i = 0; i < channels.size(); ++i) {
    // With code 3, channels 0, 1 and 2 give two samples, 0 with 1 and 2 alone; with other codes
    // each channel gets its own.
    std::vector<int32_t> group{channels[i]};
    // MPEG audio is stored a channel pair per frame; an odd last channel
    // stays alone.
    if (code0 == 3 && i + 1 < channels.size()) group.push_back(channels[++i]);
    const int lastCode = ovx->GetOvxAudioCodec(static_cast<std::uint32_t>(group.back()));
    auto params = zok::CreateAudioParameters(FamilyOfServerCode(lastCode));
    if (code0 == 1) params->DeepCopyFrom(ovx);
    zok::TimeLimits limits = first->GetTimeLimits();
    limits.duration = 0;
    auto sample = zok::CreateAudioSample(params, zok::CreateChannelInfo(info->GetTrack(), group), zok::CreateBuffer(), limits);
    // The frame is changed here already, and the new sample stays in it if the conversion fails
    // later.
    frame.AddSample(sample);
    list.push_back(sample);
  }
  return list;
}

// Standard samples that were already in the frame are emptied too, so their old audio is replaced,
// not extended. Parameters other than PCM stay as they are.
void ResetStandard(const StandardList& list, bool asFloat) {
  for (const auto& t : list) {
    if (auto data = t->GetData()) data->SetDataSize(0);
    t->GetTimeLimits().duration = 0;
    if (auto pcm = std::dynamic_pointer_cast<zok::PCMAudioParameters>(t->GetParameters())) {
      if (asFloat) {
        pcm->SetBitsDepth(32);
        pcm->SetEndianness(zok::endianness_Little);
        pcm->SetPCMType(zok::pcm_type_Float);
      } else {
        pcm->SetBitsDepth(24);
        pcm->SetPCMType(zok::pcm_type_Integer);
      }
    }
  }
}

void RemoveServer(zok::ISampleContainer& frame, const zok::ISampleContainer::AudioSamples& server, int keep) {
  if (keep != 0) return;
  for (const auto& s : server) frame.RemoveSample(s);
}

int FirstVideoSystem(const zok::ISampleContainer& frame, bool& found) {
  const auto video = frame.GetVideoSampleList(nullptr, nullptr);
  found = !video.empty() && video.front() && video.front()->GetParameters();
  return found ? static_cast<int>(video.front()->GetParameters()->GetVideoSystem()) : 0;
}

}  // namespace

FloatAudioHelperEx::FloatAudioHelperEx() : m_pReader(std::make_unique<COvxFloatReader>()) {}
FloatAudioHelperEx::~FloatAudioHelperEx() = default;

// Answers 0 on success and 1 on failure. An exception while filling leads to blank audio for all
// standard samples, whereas a direct return from the loop leaves the server samples in the frame.
int FloatAudioHelperEx::VrkToStandardFormat(const std::shared_ptr<zok::ISampleContainer>& frame, int keep) {
  if (!m_pReader || !frame) return 1;
  try {
    const auto server = frame->GetAudioSampleList(ServerFilter(), nullptr);
    const StandardList standard = MakeStandardList(*frame, server);
    ResetStandard(standard, true);
    try {
      for (const auto& s : server) {
        const auto data = s->GetData();
        if (!data || !data->GetInnerBuffer()) return 1;
        const std::uint8_t* bytes = data->GetInnerBuffer();
        const std::uint32_t size = data->GetDataSize();
        if (size < 3) throw std::runtime_error("ovx audio sample buffer is too small to extract audio");
        const std::uint32_t n = (static_cast<std::uint32_t>(bytes[1]) << 8) | bytes[2];
        bool haveVideo = false;
        const int system = FirstVideoSystem(*frame, haveVideo);
        if (haveVideo) {
          if (Is50Hz(system) && n != 960) throw std::runtime_error("invalid nb sample for current audio data (pal)");
          if ((system == 4 || system == 7) && n != 800 && n != 801)
            throw std::runtime_error("invalid nb sample for current audio data (ntsc)");
        }
        if (standard.empty()) continue;  // nothing to share the buffer among
        // The buffer is split evenly among the standard samples, and the channel number picks the
        // share: 11532 bytes over four give 2883 each, so channel 2 starts at 5766.
        const std::uint32_t stride = size / static_cast<std::uint32_t>(standard.size());
        for (const auto& t : standard) {
          const auto info = t->GetChannelInfo();
          const auto ch = info ? info->GetChannels() : std::vector<int32_t>{};
          // Only single channels can be read here, so the MPEG pairs made by MakeStandardList end
          // with 1.
          if (ch.size() != 1 || ch[0] < 0) return 1;
          const auto c = static_cast<std::uint64_t>(ch[0]);
          GetSampleWidth(t->GetParameters() ? t->GetParameters()->GetAudioCodecFamily() : 0);
          auto buf = t->GetData();
          const std::uint32_t old = buf->GetDataSize();
          // Room is made before the write pointer is fetched, as growing may move the storage.
          // Each server sample goes behind the earlier ones: two of 960 give 1920.
          buf->Reserve(old + 4 * n);
          const std::int64_t offset = static_cast<std::int64_t>(stride * c);
          // A channel past the end gets 0 bytes and the buffer's start, so no pointer outside the
          // buffer is formed; the reader then throws for any n above 0.
          const std::int64_t available = offset > size ? 0 : static_cast<std::int64_t>(size) - offset;
          m_pReader->ReadFieldSamples(reinterpret_cast<float*>(buf->GetInnerBuffer() + old),
                                      available > 0 ? bytes + offset : bytes, n, available);
          buf->SetDataSize(old + 4 * n);
          t->GetTimeLimits().duration += n;
        }
      }
    } catch (const std::exception& e) {
      LOG4CXX_ERROR(FormatHelperLogger(), "FloatAudioHelperEx::VrkToStandardFormat: Faild to get ovx audio buffer samples, return blank audio : "
                                              << e.what());
      bool haveVideo = false;
      const int system = FirstVideoSystem(*frame, haveVideo);
      // Silence needs a known length. The 50 Hz systems have a fixed 960 per field, but 800 or 801
      // can't be chosen without the data, so the outer catch answers 1.
      if (!haveVideo) throw std::runtime_error("No video sample to deduce video system");
      if (!Is50Hz(system)) throw std::runtime_error("could not deduce nb samples for ntsc video system");
      const std::uint32_t total = 960 * static_cast<std::uint32_t>(server.size());
      for (const auto& t : standard) {
        auto buf = t->GetData();
        buf->Reserve(4 * total);
        buf->Fill(0);
        buf->SetDataSize(4 * total);
      }
    }
    // Also reached after blanking, so server samples that couldn't be read are removed as well.
    RemoveServer(*frame, server, keep);
    return 0;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(FormatHelperLogger(), "FloatAudioHelperEx::VrkToStandardFormat: " << e.what());
    return 1;
  }
}

// Unlike the float version this one has no catch: a PCM buffer under three bytes throws to the
// caller. Server samples without data are skipped.
int PCM24AudioHelperEx::VrkToStandardFormat(const std::shared_ptr<zok::ISampleContainer>& frame, int keep) {
  if (!frame) return 1;
  const auto server = frame->GetAudioSampleList(ServerFilter(), nullptr);
  const StandardList standard = MakeStandardList(*frame, server);
  ResetStandard(standard, false);
  for (const auto& s : server) {
    const auto data = s->GetData();
    if (!data || !data->GetInnerBuffer() || standard.empty()) continue;
    const std::uint8_t* bytes = data->GetInnerBuffer();
    const std::uint32_t size = data->GetDataSize();
    const auto ovx = std::dynamic_pointer_cast<const zok::OvxAudioParameters>(s->GetParameters());
    if (ovx && ovx->GetOvxAudioCodec(0) == 3) {
      const auto info = s->GetChannelInfo();
      const std::uint32_t k = info ? static_cast<std::uint32_t>(info->GetNumberChannels()) : 0;
      // MPEG frames of 576 bytes lie pair after pair, and a row holds one frame of each pair. With
      // four channels row is 1152, and the second pair lies at 576, 1728 and so on. Below two
      // channels row is 0, which must not reach the division.
      const std::uint32_t row = (k / 2) * 576;
      if (row == 0) continue;
      const std::uint32_t m = size / row;
      for (std::size_t j = 0; j < standard.size(); ++j) {
        auto buf = standard[j]->GetData();
        buf->Reserve(std::max<std::uint32_t>(m * 576, 1));
        std::uint32_t copied = 0;
        for (std::uint32_t i = 0; i < m; ++i) {
          const std::uint64_t at = j * 576 + static_cast<std::uint64_t>(i) * row;
          if (at + 576 > size) break;  // a pair beyond the buffer
          std::memcpy(buf->GetInnerBuffer() + i * 576, bytes + at, 576);
          ++copied;
        }
        buf->SetDataSize(copied * 576);
        // Each MPEG frame stands for 1152 samples per channel. Size and duration are set, not
        // added, since the copy starts at the front of the buffer.
        standard[j]->GetTimeLimits().duration = copied * 1152;
      }
      continue;
    }
    if (size < 3) throw std::runtime_error("ovx audio sample buffer is too small to extract audio");
    const std::uint32_t n = (static_cast<std::uint32_t>(bytes[1]) << 8) | bytes[2];
    const std::uint32_t stride = size / static_cast<std::uint32_t>(standard.size());
    for (std::size_t j = 0; j < standard.size(); ++j) {
      // The position in the list picks the share here, not the channel number. The 3 skips the
      // header; the samples are copied with their byte order unchanged.
      const std::uint64_t at = 3 + j * static_cast<std::uint64_t>(stride);
      std::uint32_t take = 3 * n;
      // Testing this first keeps size - at from wrapping. A run that is cut short ends on a whole
      // sample: with 10 bytes left, 9 are copied and the duration grows by 3.
      if (at >= size) take = 0;
      else if (at + take > size) take = static_cast<std::uint32_t>((size - at) / 3 * 3);
      auto buf = standard[j]->GetData();
      if (take) {
        buf->Reserve(buf->GetDataSize() + take);
        buf->Append(bytes + at, take);
      }
      standard[j]->GetTimeLimits().duration += take / 3;
    }
  }
  RemoveServer(*frame, server, keep);
  return 0;
}

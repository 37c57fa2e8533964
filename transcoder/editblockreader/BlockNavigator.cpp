/*
 * Delivers samples from a run of pushed blocks: PushBlock checks that a block continues the run
 * and hands it to the reader, Seek places the current field, and GetFrame builds samples there and
 * then moves the field on. A first block must be accepted before GetFrame, because it sets up the
 * recording mode and the private data track. Reader result codes travel as thrown errors inside
 * the build methods and become return values again in GetFrame. Start times come from the field
 * plus a shared offset that OffsetField may grow.
 */
#include "transcoder/editblockreader/BlockNavigator.h"

#include "mediavocab/codec/CodecHelpers.h"
#include "mxfmeta/block/Bavd.h"
#include "toolbox/timecode/TimeCode.h"
#include "transcoder/editblockreader/EditBlockLog.h"
#include "zok/core/anc/private_anc.h"
#include "zok/core/media/audio_sample.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/metadata_sample.h"
#include "zok/core/media/video_sample.h"
#include "zok/core/params/video_parameters.h"

#include <algorithm>
#include <numeric>

namespace VrkEditBlockReader {

namespace {

// A value listed twice in the requests counts once, so nothing is built twice.
bool Has(const std::vector<int>& requests, int what) {
  return std::find(requests.begin(), requests.end(), what) != requests.end();
}

// Turns a failed reader result into an exception, so that the build methods can return containers;
// GetFrame catches it and gives the code back.
void Check(std::int32_t code) {
  if (code != kSuccess) throw static_cast<error>(code);
}

VrkTbx::VideoSystem System(std::int32_t v) { return static_cast<VrkTbx::VideoSystem>(v); }

}  // namespace

// The table holds the count for frame-accessible clips and other clips get twice that: system 3
// gives 2160000 or 4320000. An unlisted system gives 0, which keeps OffsetField from adding days.
std::int64_t FieldsPerDay(std::int32_t videoSystem, bool frameAccessible) {
  std::int64_t n = 0;
  switch (videoSystem) {
    case 1: case 2: n = 2071526; break;
    case 3: n = 2160000; break;
    case 4: case 5: n = 2589408; break;
    case 6: n = 4320000; break;
    case 7: case 8: n = 5178816; break;
    default: n = 0; break;
  }
  return frameAccessible ? n : 2 * n;
}

CBlockNavigator::~CBlockNavigator() = default;

std::int32_t CBlockNavigator::PushBlock(IBlock* block) {
  if (block == nullptr || block->GetData() == nullptr || block->GetSize() <= 0) return kFailure;
  // Parsed here to learn the first field before the reader sees the block, so a block out of order
  // leaves reader and navigator unchanged.
  Bavd descriptor;
  if (descriptor.LoadFromBuffer(block->GetData(), static_cast<std::uint32_t>(block->GetSize())) != 0) return kFailure;
  // The first block may start at any field. Once the held blocks end at 130, the next one must
  // start at 130 exactly.
  if (m_bExpecting && m_nExpectedField != descriptor.GetFirstField())
    throw bad_block_received_exception(m_nExpectedField, descriptor.GetFirstField());
  const std::int32_t code = m_reader->ProcessBlock(block);
  if (code != kSuccess) return code;
  // Must follow ProcessBlock, since the layout is read from the block just stored. It runs for the
  // first block only, as it also resets the current field.
  if (!m_bInitialized) Initialize();
  // Updated after acceptance, so a refused block leaves the expectation as it was.
  m_nExpectedField = m_reader->GetEndField();
  m_bExpecting = true;
  return code;
}

void CBlockNavigator::Initialize() {
  m_nCurrentField = m_reader->GetFirstField();
  m_privateDataTrack = zok::CreateTrack("Private Data Track (block navigator)", 0, zok::kContentAncillary,
                                        m_reader->GetChannelCount(), zok::CreateTrackCreatorIdentifier(""));
  m_recordingMode = CreateRecordingMode(m_reader->GetRecordsPerField(), m_reader->IsFrameAccessible() ? 2 : 1,
                                        m_reader->IsFrameCoded());
  m_bInitialized = true;
}

std::int32_t CBlockNavigator::Seek(std::uint32_t& field, bool useReference) {
  // The end field is exclusive: with fields 100 up to end 130, 129 can be sought and 130 cannot.
  if (field < m_reader->GetFirstField() || field >= m_reader->GetEndField()) return kNothingHere;
  std::uint32_t f = field;
  if (useReference) {
    try {
      f = m_reader->GetReferenceField(f);
    } catch (const block_not_found_exception&) {
      return kBlockMissing;
    }
  }
  // Both are written after the lookup has succeeded, so a failed seek keeps the old position and
  // the caller's value.
  m_nCurrentField = f;
  field = f;
  return kSuccess;
}

std::int64_t CBlockNavigator::OffsetField(std::uint32_t field) {
  std::int64_t f = std::int64_t{m_nFieldOffset} + field;
  const std::int64_t day = FieldsPerDay(m_reader->GetVideoSystem(), m_reader->IsFrameAccessible());
  // A system without a day length cannot be brought forward.
  while (f < 0 && day > 0) {
    // The grown offset is kept, so later fields stay in line with this one. With offset -100,
    // system 3 and frame access, field 20 gives -80, the offset becomes 2159900 and the result
    // 2159920; field 21 then gives 2159921 directly. The sum fits 32 bits because days are added
    // only while the offset is negative.
    m_nFieldOffset = static_cast<std::int32_t>(m_nFieldOffset + day);
    f = std::int64_t{m_nFieldOffset} + field;
  }
  return f;
}

std::int32_t CBlockNavigator::GetFrame(const std::shared_ptr<zok::ISampleContainer>& destination,
                                       const std::vector<int>& requests, int selection) {
  // Without a first block there is no recording mode or private data track to build samples with.
  if (!m_bInitialized) throw empty_block_list_exception();
  // Every block flushed: the layout comes back with the next one.
  if (m_reader->GetManager().GetBlockCount() == 0) return kBlockMissing;
  const bool frameAccessible = m_reader->IsFrameAccessible();
  const bool odd = (m_nCurrentField & 1) != 0;
  // With single-field records a full frame is the current field and the one after it, so it has to
  // start on an even field.
  if (odd && !frameAccessible && selection == kSelectFrame)
    throw std::runtime_error("bottom field tc not allow with full frame selection");
  // 3 asks for the whole frame, 2 for an odd field and 1 for an even one. Frame-coded clips get 3
  // under either selection, since one picture carries the whole frame.
  const int pick = (selection == kSelectFrame || m_reader->IsFrameCoded() == 1) ? 3 : (odd ? 2 : 1);
  try {
    // Both built before either is handed over: a retry after a missing block
    // must not deliver the video twice.
    std::shared_ptr<zok::ISampleContainer> video, audio;
    if (Has(requests, kRequestVideo)) video = BuildVideoSamples(pick);
    if (Has(requests, kRequestAudio)) audio = BuildAudioSamples(selection);
    if (video) {
      destination->AddSampleList(video->GetVideoSampleList(nullptr, nullptr));
      destination->AddSampleList(video->GetAncillarySampleList(nullptr, nullptr));
      destination->AddSampleList(video->GetMetadataSampleList());
    }
    if (audio) destination->AddSampleList(audio->GetAllAudioSamples());
  } catch (error e) {
    // Returns before the step below, so the same field can be asked for again once the missing
    // block has been pushed.
    return e;
  }
  const std::uint32_t fpr = m_reader->GetFieldsPerRecord();
  // A full frame of single-field records moves on by 2, and a frame-accessible clip with 2 fields
  // per record also by 1 * 2 = 2. An empty request list delivers nothing but still moves on.
  const std::uint32_t step = selection == kSelectFrame ? (frameAccessible ? 1u : 2u) * fpr
                                                       : m_reader->GetFieldsPerPicture() * fpr;
  m_nCurrentField += step;
  return kSuccess;
}

std::shared_ptr<zok::IVideoParameters> CBlockNavigator::BuildVideoParameters() const {
  std::shared_ptr<zok::IVideoParameters> p = MakeVideoParametersFromBlockReader(*m_reader);
  if (!p) p = std::make_shared<zok::VideoParameters>();
  p->SetCodecVariant(static_cast<zok::CodecVariant>(1));
  p->SetVideoAspectRatio(static_cast<zok::VideoAspectRatio>(m_reader->GetAspectRatio()));
  p->SetVideoSystem(System(m_reader->GetVideoSystem()));
  p->SetScanMode(static_cast<zok::scan_mode>(m_reader->IsFrameAccessible() ? 2 : 1));
  const auto size = m_reader->GetPictureSize();
  // The size pair is height first, then width.
  p->SetVideoHeight(size.first);
  p->SetVideoWidth(size.second);
  p->SetNsslm(m_reader->GetRecordsPerField());
  return p;
}

std::shared_ptr<zok::ISampleContainer> CBlockNavigator::BuildVideoSamples(int pick) {
  auto container = zok::CreateSampleContainer();
  const std::uint8_t channels = m_reader->GetChannelCount();
  const std::uint8_t records = m_reader->GetRecordsPerField();
  const bool frameAccessible = m_reader->IsFrameAccessible();
  auto videoTrack = zok::CreateTrack("Video Track", 0, zok::kContentVideo, channels, zok::CreateTrackCreatorIdentifier(""));
  auto metadataTrack = zok::CreateTrack("", 0, zok::kContentMetadata, 1, zok::CreateTrackCreatorIdentifier(""));
  // A second pass fetches the other field, which is needed only when each field is its own
  // picture. A frame-coded interlaced picture reports 2 fields and is read once.
  const int passes = (pick == 3 && !frameAccessible && m_reader->GetFieldsPerPicture() != 2) ? 2 : 1;
  const VrkTbx::VideoSystem system = System(m_reader->GetVideoSystem());
  const Rational rate = MakeRateFromVideoSystem(system, false, std::max<std::uint32_t>(records, 1));
  for (int p = 0; p < passes; ++p) {
    const std::uint32_t field = m_nCurrentField + static_cast<std::uint32_t>(p);
    for (std::int32_t c = 0; c < channels; ++c) {
      for (std::uint8_t r = 0; r < records; ++r) {
        // Made anew for each record because the picture structure set below differs between
        // records.
        auto params = BuildVideoParameters();
        zok::TimeLimits limits(0, rate.numerator, rate.denominator, 0);
        auto buffer = zok::CreateBuffer();
        auto privateData = zok::CreateBuffer();
        auto channelInfo = zok::CreateChannelInfo(videoTrack, {c});
        auto sample = zok::CreateVideoSample(params, channelInfo, buffer, limits);
        // A failure leaves by exception and drops the partly filled container, so the destination
        // gets nothing.
        Check(m_reader->GetVideoSample(field, *buffer, *privateData, c, r));
        const std::int64_t F = OffsetField(field);
        // Starts count pictures, not fields: with 2 records per field, field 10 starts at 20 plus
        // the record's picture index.
        sample->GetTimeLimits().start =
            m_recordingMode->GetPictureIndex(r, F) + static_cast<std::int64_t>(params->GetNsslm()) * F;
        params->SetPictureStructure(static_cast<zok::picture_structure>(m_recordingMode->GetPictureStructure(r, F)));
        if (privateData->GetDataSize() > 0) {
          std::vector<std::shared_ptr<zok::IAncillarySample>> ancillary;
          try {
            zok::ExtractVrkPrivateData(privateData->GetInnerBuffer(), privateData->GetDataSize(), ancillary,
                                       m_privateDataTrack, sample);
          } catch (const std::exception& e) {
            LOG4CXX_ERROR(EditBlockLogger(), "private data of field " << field << ": " << e.what());
            throw kFailure;
          }
          for (const auto& a : ancillary) container->AddSample(a);
        }
        auto metadata = zok::CreateMetadataSample(zok::CreateChannelInfo(metadataTrack, {0}), zok::CreateBuffer(), limits);
        // The stored timecodes are looked up by the clip's own field, while Tc32 below is computed
        // from the offset field.
        metadata->AddUint64("TcTod", m_reader->GetTodTimecode(field));
        metadata->AddUint64("TcUser", m_reader->GetUserTimecode(field));
        metadata->AddUint32("Tc32", CTimeCode(static_cast<unsigned>(F), system, -1).GetFieldCount());
        container->AddSample(metadata);
        container->AddSample(sample);
      }
    }
  }
  return container;
}

std::shared_ptr<zok::ISampleContainer> CBlockNavigator::BuildAudioSamples(int selection) {
  auto container = zok::CreateSampleContainer();
  auto params = MakeAudioParameters();
  const std::uint8_t n = m_reader->GetAudioChannelCount();
  // A clip without audio yields an empty container, which GetFrame treats as success.
  if (n == 0) return container;
  auto track = zok::CreateTrack("Audio Track", 0, zok::kContentAudio, n, zok::CreateTrackCreatorIdentifier(""));
  // Single-field records need two reads for a full frame. A frame-accessible clip needs two only
  // when a record spans 2 fields and the first channel's codec is not 3.
  int passes = 2;
  if (selection == kSelectField)
    passes = 1;
  else if (m_reader->IsFrameAccessible())
    passes = (m_reader->GetFieldsPerRecord() == 2 && params->GetOvxAudioCodec(0) != 3) ? 2 : 1;
  std::vector<std::int32_t> channels(n);
  // Lists the channels as 0 to n - 1, so 4 channels give 0, 1, 2, 3 and share one sample.
  std::iota(channels.begin(), channels.end(), 0);
  // An unset rate would make the time scale's divisor 0, so 48000 stands in for it.
  const std::uint32_t rate = params->GetAudioSampleRate() == 0 ? 48000 : params->GetAudioSampleRate();
  for (int i = 0; i < passes; ++i) {
    auto copy = std::make_shared<zok::OvxAudioParameters>(*params);
    auto buffer = zok::CreateBuffer();
    auto sample = zok::CreateAudioSample(copy, zok::CreateChannelInfo(track, channels), buffer,
                                         zok::TimeLimits(0, 1, rate, 0));
    const std::uint32_t field = m_nCurrentField + static_cast<std::uint32_t>(i);
    Check(m_reader->GetAudioSample(field, *buffer));
    const std::int64_t F = OffsetField(field);
    const CTimeCode tc(static_cast<unsigned>(F), System(m_reader->GetVideoSystem()), -1);
    const auto& scale = sample->GetTimeLimits().timeScale;
    // Converts seconds to a sample position: at 48000, a timecode of 2 seconds starts at 96000.
    // The cast drops a fraction of a sample.
    sample->GetTimeLimits().start = static_cast<std::int64_t>(TcToSeconds(tc) * scale.denominator / scale.numerator);
    container->AddSample(sample);
  }
  return container;
}

std::shared_ptr<zok::OvxAudioParameters> CBlockNavigator::MakeAudioParameters() const {
  const std::uint8_t n = m_reader->GetAudioChannelCount();
  std::vector<int> codecs;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::int32_t c = m_reader->GetAudioChannelCodec(i);
    // Codes 2 and 3 are kept and every other reader code becomes 1. The list stays in channel
    // order.
    codecs.push_back(c == 2 ? 2 : c == 3 ? 3 : 1);
  }
  return MakeOvxAudioParametersWithCodecs(codecs);
}

std::unique_ptr<CBlockNavigator> CreateBlockNavigator(qvn::media::OvxVideoCodec codec, std::int32_t fieldOffset) {
  return std::make_unique<CBlockNavigator>(CreateBlockReader(codec), fieldOffset);
}

}  // namespace VrkEditBlockReader

/*
 * Prepares what a block writer needs around its pictures: the clip record, the IN and OUT range,
 * audio field blocks and ancillary data. InitVrkMetadata completes the clip record, and
 * UpdateClipPositions then works out its timecode range. WriteFrame splits a frame container into
 * one container per video sample, and WriteOneFrame copies that sample's audio into the
 * converter's output buffer before calling WriteVideoFrameEx. The methods share m_pInfo, which is
 * either the caller's object or the handler's own, and m_pAudio, which stays null until SetupAudio
 * runs.
 */
#include "vrktranscoder/vrkformatwriterex/block/VrkDataHandler.h"

#include "mediavocab/clipmeta/idgen/VrkMXFIdGen.h"
#include "mxfmeta/native/VrkMXFReader.h"
#include "toolbox/log/CodePage.h"
#include "toolbox/timecode/VideoSystemTable.h"
#include "vrktranscoder/vrkformatwriterex/base/WriterLog.h"
#include "vrktranscoder/vrkformatwriterex/block/OvxClipName.h"
#include "zok/core/anc/private_anc.h"
#include "zok/core/params/audio_parameters.h"
#include "zok/core/params/video_parameters.h"

#include <algorithm>
#include <cstring>

namespace {


// Pads with spaces or cuts to exactly eight bytes: "AB" gets six spaces, and a ten-character id
// loses its last two.
std::string Fit8(std::string s) {
  s.resize(8, ' ');
  return s;
}

std::tm NowLocal() {
  const std::time_t t = std::time(nullptr);
  std::tm out{};
  localtime_r(&t, &out);
  return out;
}

}  // namespace

// An empty varId falls back to the padded eight bytes of the UmID, so the clip never ends up
// without a VarID. ASCII text is stored as it is, up to 32 bytes. Other text becomes byte pairs,
// and the last argument of SetVarId tells the two forms apart.
void SetClipIds(VrkMXFClipInfo& clip, const std::string& umId, const std::string& varId) {
  const std::string um = Fit8(umId);
  clip.SetUmId(um.c_str());
  if (varId.empty()) {
    clip.SetVarId(reinterpret_cast<const std::uint8_t*>(um.data()), 8, false);
  } else if (IsAsciiString(varId)) {
    clip.SetVarId(reinterpret_cast<const std::uint8_t*>(varId.data()), static_cast<int>(std::min<std::size_t>(varId.size(), 32)),
                  false);
  } else {
    // UTF-16 little-endian in the ANSI page, as the block format stores it.
    const std::wstring wide = ToWide(varId, 0);
    std::vector<std::uint8_t> bytes;
    for (wchar_t c : wide) {
      // Stops before a pair would pass 32 bytes, so at most 16 characters are kept and none is cut
      // in half.
      if (bytes.size() + 2 > 32) break;
      // A character beyond 16 bits is replaced by U+FFFD, which keeps each character at two bytes.
      const auto u = static_cast<std::uint32_t>(c) > 0xFFFF ? 0xFFFDu : static_cast<std::uint32_t>(c);
      bytes.push_back(static_cast<std::uint8_t>(u));
      bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    clip.SetVarId(bytes.data(), static_cast<int>(bytes.size()), true);
  }
}

// Without a caller's info the handler works on m_ownInfo. A caller's info is held by pointer and
// changed in place, so it must outlive the handler. Settings are copied, and a node number of
// 16333 or more becomes 16332.
CVrkDataHandler::CVrkDataHandler(const VrkWriterSettings* settings, VrkMXFInfoEx* info, std::int32_t fileFormat)
    : CVrkFormatWriter(fileFormat), m_pInfo(info ? info : &m_ownInfo), m_pAncillary(zok::CreateBuffer()) {
  if (settings) {
    m_settings = *settings;
    if (m_settings.nodeNumber >= VrkWriterSettings::kMaxRegistryNode)
      m_settings.nodeNumber = VrkWriterSettings::kMaxRegistryNode - 1;
  }
}

CVrkDataHandler::~CVrkDataHandler() = default;

// Rounds up to a multiple of four, except that 9 to 12 channels go straight to 16. So 2 gives 4, 5
// gives 8, 10 gives 16, and zero or less gives 0.
int CVrkDataHandler::MapAudioChannelCount(int channels) {
  if (channels <= 0) return 0;
  if (channels > 8 && channels <= 12) return 16;
  return (channels + 3) / 4 * 4;
}

void CVrkDataHandler::SetupAudio(int channels, int videoSystem) {
  m_pAudio = AudioPCMConverter::Create(channels, videoSystem);
  DefaultAudioFormats();
}

// Fills zero signal types in the shared info, then copies the whole table into both audio
// descriptors. Each descriptor gets half of the output buffer as its size, because the buffer
// holds two fields. Must run again whenever the info is reloaded, or the descriptors keep the old
// formats.
void CVrkDataHandler::DefaultAudioFormats() {
  if (!m_pAudio) return;
  for (std::uint32_t i = 0; i < m_pAudio->slots && i < 16; ++i)
    if (m_pInfo->m_AudioSignalTypes[i] == 0) m_pInfo->m_AudioSignalTypes[i] = 1;
  for (BlockAudioInfo* a : {&m_audio1, &m_audio2}) {
    std::copy(std::begin(m_pInfo->m_AudioSignalTypes), std::end(m_pInfo->m_AudioSignalTypes), a->nChannelFormats);
    a->nChannelSlots = static_cast<std::int32_t>(m_pAudio->slots);
    a->nSize = static_cast<std::int32_t>(m_pAudio->outputBuffer.size() / 2);
  }
}

// Missing converter or empty input counts as success with nothing added, so callers need no check
// for clips without audio.
int CVrkDataHandler::AddAudioSamples(float** channels, std::uint32_t channelCount, std::uint32_t samples) {
  if (!m_pAudio || channels == nullptr || channelCount == 0 || samples == 0) return 0;
  return m_pAudio->AddSamples(channels, channelCount, samples);
}

int CVrkDataHandler::PrepareAudioFields(std::uint32_t fields) {
  if (m_bServerAudioCopied) {
    // The flag is good for one position. Unless WriteOneFrame copies new blocks, the next call
    // builds fields from the float samples again.
    m_bServerAudioCopied = false;
    return 0;
  }
  return BuildAudioFields(fields);
}

// Passes the number of fields written so far along with the request, so m_nFieldsWritten must
// still hold the count before this position.
int CVrkDataHandler::BuildAudioFields(std::uint32_t fields) {
  if (!m_pAudio) return -1;
  return m_pAudio->BuildFields(fields, m_nFieldsWritten);
}

// Replaces m_pAncillary on each call. With no packets, or when muxing yields nothing, it becomes a
// fresh empty buffer, so it is never null and carries nothing over from the previous picture.
void CVrkDataHandler::MuxAncillary(const zok::ISampleContainer::AncillarySamples& samples,
                                   const std::shared_ptr<const zok::IVideoSample>& video) {
  std::vector<std::shared_ptr<zok::IAncillarySample>> list;
  for (const auto& s : samples) list.push_back(std::const_pointer_cast<zok::IAncillarySample>(s));
  auto muxed = list.empty() ? nullptr : zok::MuxAncillarySamplesTo334mVrk(list, video);
  m_pAncillary = muxed ? muxed : zok::CreateBuffer();
}

// Returns -1 for a null frame, for one without matching video or for more than two audio samples,
// and otherwise stops at the first error from WriteOneFrame. Samples written before that error
// stay written.
int CVrkDataHandler::WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) {
  if (!frame) return -1;
  auto server = std::make_shared<zok::VideoParameters>();
  server->SetCodecVariant(static_cast<zok::CodecVariant>(1));
  const auto video = SortVideoSamples(frame->GetVideoSampleList(server, nullptr));
  if (video.empty()) {
    LOG4CXX_ERROR(WriterLogger(), "CVrkDataHandler::WriteFrame: No Vrk formated frame to write (VrkDataHandler)");
    return -1;
  }
  const auto ancillary = frame->GetAncillarySampleList(nullptr, nullptr);
  const auto params = video.front()->GetParameters();
  // Scan mode and picture structure are taken from the first sample and steer the audio split for
  // the whole frame.
  const int scan = params ? params->GetScanMode() : 0;
  const int structure = params ? params->GetPictureStructure() : 0;
  const auto audio = frame->GetAudioSampleList(std::make_shared<zok::OvxAudioParameters>(), nullptr);
  if (audio.size() > 2) {
    LOG4CXX_ERROR(WriterLogger(), "CVrkDataHandler::WriteFrame: No Vrk Audio formated frame to write (VrkDataHandler)");
    return -1;
  }
  for (std::size_t i = 0; i < video.size(); ++i) {
    auto one = zok::CreateSampleContainer();
    one->AddSample(video[i]);
    // The first audio sample travels with the first picture. The second joins it there for scan
    // mode 1 with structure 3, or for MJPEG with a decimation factor of 2. For scan mode 1 with
    // another structure it waits for the middle sample: with two video samples, index 2 / 2 = 1
    // takes it.
    if (i == 0 && !audio.empty()) {
      one->AddSample(audio[0]);
      if (audio.size() == 2) {
        const auto mjpeg = std::dynamic_pointer_cast<const zok::MJPEGVideoParameters>(video[i]->GetParameters());
        if ((scan == 1 && structure == 3) || (mjpeg && mjpeg->GetDecimationFactor() == 2)) one->AddSample(audio[1]);
      }
    } else if (i == video.size() / 2 && audio.size() == 2 && scan == 1 && structure != 3) {
      one->AddSample(audio[1]);
    }
    // Must come before WriteOneFrame, so that m_pAncillary belongs to the picture being written.
    // Each video sample is muxed with the frame's full ancillary list.
    MuxAncillary(ancillary, video[i]);
    const int r = WriteOneFrame(one);
    if (r != 0) return r;
  }
  m_ancillaryQueue.clear();
  return 0;
}

// A container without video is accepted: WriteVideoFrameEx then gets a null picture of size 0.
// More than one video sample, or more than two audio samples, is an error.
int CVrkDataHandler::WriteOneFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) {
  auto server = std::make_shared<zok::VideoParameters>();
  server->SetCodecVariant(static_cast<zok::CodecVariant>(1));
  const auto video = frame->GetVideoSampleList(server, nullptr);
  const std::uint8_t* picture = nullptr;
  std::uint32_t size = 0;
  if (video.size() > 1) {
    LOG4CXX_ERROR(WriterLogger(), "CVrkDataHandler::WriteOneFrame: No Vrk video formated frame to write (VrkDataHandler)");
    return -1;
  }
  if (video.size() == 1) {
    if (const auto data = video[0]->GetData()) {
      picture = data->GetInnerBuffer();
      size = data->GetDataSize();
    }
  }
  const auto audio = frame->GetAudioSampleList(std::make_shared<zok::OvxAudioParameters>(), nullptr);
  if (audio.size() > 2) {
    LOG4CXX_ERROR(WriterLogger(),
                  "CVrkDataHandler::WriteOneFrame: No Vrk audio frames formated frame to write (VrkDataHandler)");
    return -1;
  }
  if (!audio.empty()) {
    if (!m_pAudio) {
      LOG4CXX_ERROR(WriterLogger(), "CVrkDataHandler::WriteOneFrame: audio before SetupAudio (VrkDataHandler)");
      return -1;
    }
    // The audio samples are laid back to back in the converter's buffer, the first described by
    // m_audio1 and the second by m_audio2. Their sizes are the real byte counts, replacing the
    // half-buffer default.
    std::uint32_t offset = 0;
    for (std::size_t k = 0; k < audio.size(); ++k) {
      const auto data = audio[k]->GetData();
      const std::uint32_t n = data ? data->GetDataSize() : 0;
      // Field blocks larger than the converter's two fields would overrun it.
      if (offset + n > m_pAudio->outputBuffer.size()) {
        LOG4CXX_ERROR(WriterLogger(), "CVrkDataHandler::WriteOneFrame: audio field of " << n
                                                                                         << " bytes does not fit (VrkDataHandler)");
        return -1;
      }
      if (n) data->CopyTo(m_pAudio->outputBuffer.data() + offset, n, 0);
      BlockAudioInfo& element = k == 0 ? m_audio1 : m_audio2;
      element.nSize = static_cast<std::int32_t>(n);
      element.nChannelSlots = static_cast<std::int32_t>(m_pAudio->slots);
      offset += n;
    }
    // Set before the write below, so that a PrepareAudioFields call during it keeps the copied
    // bytes instead of building over them.
    m_bServerAudioCopied = true;
  }
  return WriteVideoFrameEx(picture, size, nullptr, 0, 0);
}

// Stores the range in fields and converts it to clip positions by subtracting the timecode offset.
// Without a clip only the raw values are kept, and UpdateClipPositions can use them later.
void CVrkDataHandler::SetInOut(std::uint32_t in, std::uint32_t out) {
  m_nIn = in;
  m_nOut = out;
  VrkMXFClipInfo* clip = m_pInfo->GetClipInfo();
  if (!clip) return;
  const std::uint32_t offset = static_cast<std::uint32_t>(clip->m_nOffsetTc);
  const std::uint32_t base = static_cast<std::uint32_t>(m_pInfo->m_nIn) + offset;
  const std::uint32_t day = TcGetFieldsPerDay(static_cast<VrkTbx::VideoSystem>(m_nVideoSystem));
  // A value below the start is taken to lie past midnight. With a day of 4320000 fields, an offset
  // of 4318000 and an info IN of 1000, the base is 4319000. IN 500 becomes 4320500 and OUT 1500
  // becomes 4321500, stored as 2500 and 3500.
  if (m_nIn < base) m_nIn += day;
  if (m_nOut < m_nIn) m_nOut += day;
  clip->m_nShortIn = static_cast<std::int32_t>(m_nIn - offset);
  clip->m_nShortOut = static_cast<std::int32_t>(m_nOut - offset);
}

bool CVrkDataHandler::InitVrkMetadata(const WriterInit& init) {
  const VrkMXFClipInfo* clip = m_pInfo->GetClipInfo();
  // A clip that already has a VarID and a UmID is left as the caller filled it; otherwise
  // PrepareClipInfo looks for a source.
  if (!clip || clip->m_nVarIdLength < 1 || clip->m_szUmId[0] == 0) {
    PrepareClipInfo();
    // The clip's metadata may come without audio formats.
    DefaultAudioFormats();
  }
  // Runs last because PrepareClipInfo may replace the info or add the clip whose positions are set
  // here.
  UpdateClipPositions(init.length);
  return true;
}

void CVrkDataHandler::UpdateClipPositions(std::uint32_t duration) {
  VrkMXFClipInfo* clip = m_pInfo->GetClipInfo();
  if (!clip) return;
  VrkMXFInfoEx& info = *m_pInfo;
  const bool hasSystem = m_startTimecode.GetVideoSystem() != VrkTbx::VS_NONE;
  // All five values at zero mean that no range has been set yet, so one is derived from the start
  // timecode, or from 10:00:00:00 when there is none.
  if (info.m_nIn == 0 && info.m_nOut == 0 && clip->m_nOffsetTc == 0 && clip->m_nShortIn == 0 &&
      clip->m_nShortOut == 0) {
    const int vs = m_nVideoSystem;
    const int tcSystem = (vs == 4 || vs == 7) ? 4 : (vs == 5 || vs == 8) ? 5 : 3;
    const std::uint32_t start =
        hasSystem ? m_startTimecode.GetFieldCount()
                  : CTimeCode(10, 0, 0, 0, false, static_cast<VrkTbx::VideoSystem>(tcSystem)).GetFieldCount();
    std::int64_t offset = clip->m_nOffsetTc;
    std::int64_t first = static_cast<std::int64_t>(start) - offset;
    // Keeps the first position at 1000 or higher and lets the offset absorb the difference. A
    // start of 200 gives position 1000 and offset -800, which still add up to 200.
    if (first < 1000) {
      offset = static_cast<std::int64_t>(start) - 1000;
      first = 1000;
    }
    info.m_nIn = static_cast<std::int32_t>(first);
    // An unknown duration leaves OUT at -1.
    info.m_nOut = duration == 0 ? -1 : static_cast<std::int32_t>(first + duration);
    if (m_nIn == 0 || m_nOut == 0) {
      clip->m_nShortIn = info.m_nIn;
      clip->m_nShortOut = info.m_nOut;
    } else {
      clip->m_nShortIn = static_cast<std::int32_t>(m_nIn - offset);
      clip->m_nShortOut = static_cast<std::int32_t>(m_nOut - offset);
    }
    clip->m_nShortRef = 0;
    clip->m_nOffsetTc = static_cast<std::int32_t>(offset);
    clip->m_nTcSystem = tcSystem;
  } else if (hasSystem &&
             m_startTimecode.GetFieldCount() != static_cast<std::uint32_t>(clip->m_nOffsetTc + info.m_nIn)) {
    // The range already exists, so its positions stay and just the offset moves. With IN 1000 and
    // a start of 1800000 the offset becomes 1799000.
    clip->m_nOffsetTc = static_cast<std::int32_t>(m_startTimecode.GetFieldCount()) - info.m_nIn;
  }
  if (!clip->m_ShortInLtc.bPresent) {
    const std::tm date = m_localDate ? m_localDate() : NowLocal();
    const int vs = m_nVideoSystem;
    // Position plus offset gives the absolute timecode field of the clip's start, so this must
    // follow the offset calculation above.
    const std::int32_t field = info.m_nIn + clip->m_nOffsetTc;
    clip->SetShortInLtc(vs, &date, field);
    clip->SetShortInUserTc(vs, &date, field, 0);
    clip->SetShortInLtcOriginal(vs, &date, field);
    clip->SetShortInUserTcOriginal(vs, &date, field, 0);
  }
  if (duration != 0) {
    // Extends a range only while it is empty. A range filled above with this duration already has
    // OUT past IN and is not extended twice.
    if (info.m_nOut == info.m_nIn) info.m_nOut += static_cast<std::int32_t>(duration);
    if (clip->m_nShortOut == clip->m_nShortIn) clip->m_nShortOut += static_cast<std::int32_t>(duration);
  }
}

// Clip metadata given as XML wins over a source clip file. Whichever is used, the info holds at
// least one clip on return, though its ids may still be blank.
void CVrkDataHandler::PrepareClipInfo() {
  VrkMXFInfoEx& info = *m_pInfo;
  if (!m_sClipMetadata.empty()) {
    info.LoadFromVrkMetadatasXMLString(m_sClipMetadata);
  } else if (!m_settings.sourceClipFile.empty()) {
    VrkMXFReader reader;
    VrkMXFInfo source;
    if (reader.Open(m_settings.sourceClipFile.c_str()) == 0 && reader.GetInfo(source) == 0) {
      if (source.m_nProgressive == 0) {
        // For interlaced sources IN is rounded up and OUT down to an even field, so the range
        // stays inside the source: 1001 to 2001 becomes 1002 to 2000.
        source.m_nIn = (source.m_nIn + 1) & ~1;
        source.m_nOut &= ~1;
      }
      // The codec writer's Initialize has set these already.
      const auto keepStandard = info.m_nVideoStandard, keepAspect = info.m_nAspectRatio,
                 keepProgressive = info.m_nProgressive, keepFormat = info.m_nCompressionType,
                 keepDecimation = info.m_nVideoFlag;
      // Copies just the VrkMXFInfo part. Members added by VrkMXFInfoEx keep their values, and the
      // five saved fields are put back afterwards.
      static_cast<VrkMXFInfo&>(info) = source;
      info.m_nVideoStandard = keepStandard;
      info.m_nAspectRatio = keepAspect;
      info.m_nProgressive = keepProgressive;
      info.m_nCompressionType = keepFormat;
      info.m_nVideoFlag = keepDecimation;
      VrkMXFIdGen generator;
      char id[16] = {};
      generator.GenerateId(id);
      // The copied clip would otherwise keep the source's ids. Settings take precedence, and the
      // generated id fills whichever is empty.
      if (VrkMXFClipInfo* clip = info.GetClipInfo())
        SetClipIds(*clip, m_settings.umId.empty() ? id : m_settings.umId, m_settings.varId.empty() ? id : m_settings.varId);
    }
    reader.Close();
  }
  // Needs SetupAudio to have run: without a converter there are no slots and the type stays 0.
  // Eight slots give type 4, any other count type 3.
  if (info.m_nAudioType == 0) {
    const std::uint32_t slots = AudioSlots();
    if (slots == 8) info.m_nAudioType = 4;
    else if (slots != 0) info.m_nAudioType = 3;
  }
  if (!info.GetClipInfo()) info.AddClipInfo(VrkMXFClipInfo());
}

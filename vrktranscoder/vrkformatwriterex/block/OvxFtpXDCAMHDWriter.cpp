#include "vrktranscoder/vrkformatwriterex/block/OvxFtpXDCAMHDWriter.h"

#include <utility>

#include "mediavocab/codec/CodecHelpers.h"
#include "vrkdatareader/essence/EssenceHelpers.h"
#include "vrktranscoder/vrkformatwriterex/base/WriterLog.h"
#include "zok/core/anc/private_anc.h"
#include "zok/core/audio/audio_sample_list.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/params/video_parameters.h"
#include "mediavocab/clipmeta/common/VrkMXFErrors.h"
#include "zok/core/parsers/one_day_limiter.h"

#include <algorithm>

#include <exception>

namespace {


// Variant 2 is what the filter in WriteFrame asks for, so WriteVideoFrame passes true to have its
// sample found there. The GOP and the converted pictures inside it are created without the
// variant.
std::shared_ptr<zok::IVideoParameters> Mpeg2Parameters(bool standardFrames) {
  auto parameters = zok::CreateVideoParameters(zok::VCodecFamily_Mpeg2);
  if (standardFrames) parameters->SetCodecVariant(static_cast<zok::CodecVariant>(2));
  return parameters;
}

}  // namespace

COvxFtpXDCAMHDWriter::COvxFtpXDCAMHDWriter(VrkMXFInfoEx* info, const VrkWriterSettings* settings, ClientFactory factory)
    : COvxFtpFormatWriter(info, settings, std::move(factory)) {
  // Two block buffers whatever the server version: a GOP may straddle them.
  SetBlocksPerWrite(2);
}

// The close has to happen here: once the base destructor runs, a virtual call no longer reaches
// this class, and the pictures still waiting in m_gop would be lost.
COvxFtpXDCAMHDWriter::~COvxFtpXDCAMHDWriter() {
  CloseWriter();
  ResetGop();
  m_gop.reset();
}

// The GOP is replaced, not emptied, and the new one takes over the time limits and the maximum
// length of the old. Before Initialize there is no GOP, and only the two lists are cleared.
void COvxFtpXDCAMHDWriter::ResetGop() {
  m_ancillary.clear();
  if (m_gop)
    m_gop = zok::CreateGOP(Mpeg2Parameters(false), zok::CreateChannelInfo(m_videoTrack, {}), zok::CreateBuffer(),
                           m_gop->GetTimeLimits(), m_gop->GetMaxGopLength());
  m_audioFields.clear();
}

int COvxFtpXDCAMHDWriter::SetBlockTypeFromSize() {
  // GOPs only go into 8 MB BAVD blocks; servers with other blocks were
  // refused at connection (RequiredBlockSize).
  VrkMXFBlockWriter& bw = BlockWriter();
  bw.SetBlockType(3);
  bw.SetBlockMode(3);
  bw.SetBlockLayout(1);
  return 0;
}

int COvxFtpXDCAMHDWriter::Initialize(const WriterInit& init) {
  ReportWriterInit(init);
  m_nVideoSystem = init.videoSystem;
  m_startTimecode = init.startTimecode;
  // Must run before AudioSlots is read below for the audio group count and for the audio track.
  SetupAudio(init.audioChannels, init.videoSystem);
  InitVrkMetadata(init);

  VrkMXFBlockWriter& bw = BlockWriter();
  VrkMXFInfoEx& info = Info();
  bw.SetVideoFormat(qvn::media::OvxVideoCodec::kXdcamHd);
  bw.SetVideoChannelCount(1);
  bw.SetLowResolution(0);
  bw.SetAspectRatio(3);
  // A group is four slots, so 8 slots give 2 groups.
  bw.SetAudioGroupCount(static_cast<int>(AudioSlots() / 4));
  for (int i = 0; i < 16; ++i) bw.SetAudioFormat(i, info.m_AudioSignalTypes[i]);
  // 720 lines are written as progressive, where system 6 stays and anything else becomes 7. Every
  // other height is written as interlaced, where 3 stays and anything else becomes 4.
  // m_bProgressive later decides between one and two audio fields per picture.
  if (init.height == 720) {
    bw.SetVideoSystem(m_nVideoSystem == 6 ? 6 : 7);
    bw.SetProgressive(true);
    bw.SetVideoStandard(3);
    m_bProgressive = true;
  } else {
    bw.SetVideoSystem(m_nVideoSystem == 3 ? 3 : 4);
    bw.SetProgressive(false);
    bw.SetVideoStandard(4);
    m_bProgressive = false;
  }
  bw.Set296LineFlag(false);
  bw.SetDualLink(false);
  bw.SetSimultaneousCount(1);
  bw.SetVideoFlag(false);
  bw.SetQuadLinkMode(0);

  // The count is unsigned, so an offset larger than the timecode wraps: 10 - 30 gives 4294967276.
  // Such a value lies above m_nIn and is brought back into range by the one-day limiter.
  std::uint32_t start = m_startTimecode.GetFieldCount();
  if (const VrkMXFClipInfo* clip = info.GetClipInfo()) start -= static_cast<std::uint32_t>(clip->m_nOffsetTc);
  if (start > static_cast<std::uint32_t>(info.m_nIn))
    start = zok::CreateFieldOneDayLimiter(static_cast<VrkTbx::VideoSystem>(m_nVideoSystem))->Limit(start);
  SetStartPosition(start);

  // Longest GOP: 12 for systems 6 and 7, 15 for 3 and 4. Other systems leave 0.
  std::uint32_t maxGop = 0;
  if (m_nVideoSystem == 6 || m_nVideoSystem == 7) maxGop = 12;
  else if (m_nVideoSystem == 3 || m_nVideoSystem == 4) maxGop = 15;

  auto creator = zok::CreateTrackCreatorIdentifier("");
  m_videoTrack = zok::CreateTrack("XDCAMWriter video track", 0, zok::kContentVideo, 1, creator);
  m_audioTrack = zok::CreateTrack("XDCAMWriter audio track", 0, zok::kContentAudio,
                                  static_cast<std::int32_t>(AudioSlots()), creator);
  m_ancillaryTrack = zok::CreateTrack("XDCAMWriter vanc track", 0, zok::kContentAncillary, 1, creator);

  // Scale from a field count to seconds: at 1/50, 100 fields are 2 seconds, and 100/5994 is one
  // field at 59.94 per second.
  std::uint32_t num = 1, den = 1;
  switch (m_startTimecode.GetVideoSystem()) {
    case 3:
    case 6: den = 50; break;
    case 4:
    case 7: num = 100; den = 5994; break;
    default: break;
  }
  m_gop = zok::CreateGOP(Mpeg2Parameters(false), zok::CreateChannelInfo(m_videoTrack, {}), zok::CreateBuffer(),
                         zok::TimeLimits(m_startTimecode.GetFieldCount(), num, den, 0), maxGop);

  for (auto& client : Clients()) client->SetEssenceMode(1);
  const int result = ConnectWriter();
  if (result != 0) return result;
  // Every server version gets this element record version, also the older
  // ones ConnectWriter set their own versions for.
  bw.SetBavdElemRecordVersion(0x301);
  return 0;
}

// A non-zero result may come from sending the previous GOP; the picture handed in has then still
// been added to the new one.
int COvxFtpXDCAMHDWriter::WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) {
  if (!frame || !m_gop) return -1;
  auto filter = std::make_shared<zok::Mpeg2VideoParameters>();
  filter->SetMpeg2Codec(zok::Mpeg2VideoParameters::Mpeg2Codec_LongGop);
  filter->SetCodecVariant(static_cast<zok::CodecVariant>(2));
  // Exactly one sample has to match the filter. None or several give -1 before the GOP is touched.
  const auto videos = frame->GetVideoSampleList(filter, nullptr);
  if (videos.size() != 1) return -1;
  const auto video = std::const_pointer_cast<zok::IVideoSample>(videos.front());
  try {
    // The picture type, GOP type and temporal reference read below come from the sample's
    // parameters, so these are completed first.
    CompleteFrameParameters(video);
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(WriterLogger(), "COvxFtpXDCAMHDWriter::WriteFrame: " << e.what());
    return -1;
  }
  const auto mpeg2 = std::dynamic_pointer_cast<const zok::Mpeg2VideoParameters>(video->GetParameters());
  if (!mpeg2) return -1;

  int result = 0;
  if (mpeg2->GetVideoFrameType() == zok::video_frame_type_I) {
    // Pictures before the first I picture (an open start) stay and go out
    // with the GOP the next I picture closes.
    if (m_gop->GetNumberOfPictures() != 0 && m_gop->GetIPictureTemporalReference() >= 0) {
      result = WriteGop();
      ResetGop();
    }
    m_gop->GetTimeLimits() = video->GetTimeLimits();
    m_gop->SetGopType(mpeg2->GetGopType());
  }

  const auto data = video->GetData();
  if (!data) return -1;
  const std::vector<std::uint8_t> layout =
      ConvertXDCamHDToVrkLayout(data->GetInnerBuffer(), data->GetDataSize());
  auto picture = zok::CreateVideoSample(Mpeg2Parameters(false), zok::CreateChannelInfo(m_videoTrack, {}),
                                        zok::CreateBuffer(layout.data(), static_cast<std::uint32_t>(layout.size())),
                                        video->GetTimeLimits());
  try {
    // The current count is the index, so pictures are numbered 0, 1, 2 in order of arrival, while
    // the temporal reference carries their display order.
    m_gop->AddPicture(picture, m_gop->GetNumberOfPictures(), mpeg2->GetVideoFrameType(), mpeg2->GetGopType(),
                      mpeg2->GetTemporalReference());
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(WriterLogger(), "COvxFtpXDCAMHDWriter::WriteFrame: " << e.what());
    return -1;
  }

  // Reached only once the picture is in the GOP, so a refused picture leaves no audio or ancillary
  // entry behind.
  if (m_pAudio) m_pAudio->AddFrameAudio(frame);
  // The counter advances without audio too, because WriteVideoFrame works out its start times from
  // it.
  for (int f = 0; f < (m_bProgressive ? 1 : 2); ++f) {
    if (m_pAudio && m_pAudio->slots > 0 && m_pAudio->pending > 0) {
      std::shared_ptr<zok::IAudioSample> field;
      m_pAudio->BuildFieldSample(field);
      if (field) m_audioFields.push_back(field);
    }
    ++m_nFieldsWritten;
  }

  const auto ancillary = frame->GetAncillarySampleList(nullptr, nullptr);
  std::vector<std::shared_ptr<zok::IAncillarySample>> list;
  for (const auto& s : ancillary) list.push_back(std::const_pointer_cast<zok::IAncillarySample>(s));
  std::shared_ptr<zok::IBuffer> muxed = list.empty() ? nullptr : zok::MuxAncillarySamplesTo334mVrk(list, video);
  // A picture without packets gets an empty buffer, so that entry i of the list belongs to picture
  // i of the GOP.
  m_ancillary.push_back(muxed ? muxed : zok::CreateBuffer());
  return result;
}

// Gives 0 when the block writer took the GOP, -1 when it could not be described or placed, or the
// code of a failed block send. The pictures and audio fields are left alone; WriteFrame and
// CloseWriter run ResetGop afterwards.
int COvxFtpXDCAMHDWriter::WriteGop() {
  if (!m_gop) return -1;
  const std::uint32_t pictures = m_gop->GetNumberOfPictures();
  GOPBufferDesc gop;
  gop.SetGroupByteA(m_bProgressive ? 1 : 0);
  gop.SetPictureCount(static_cast<int>(pictures));
  // A negative reference would wrap in the byte, -1 giving 255; WriteFrame and CloseWriter check
  // for that before they call.
  gop.SetGroupByte(static_cast<std::uint8_t>(m_gop->GetIPictureTemporalReference()));
  gop.SetFlagA(m_gop->GetGopType() == zok::gop_type_Closed ? 1 : 0);
  gop.SetFlagB(0);
  const auto types = m_gop->GetPictureTypes();
  // Only types 1 to 3 are passed on, any other value is stored as 0, and pictures past the 48th
  // get no type.
  for (std::size_t i = 0; i < types.size() && i < 48; ++i) {
    const int t = static_cast<int>(types[i]);
    gop.SetPictureType(static_cast<int>(i), t >= 1 && t <= 3 ? t : 0);
  }

  // Interlaced fields are taken in pairs, 2j and 2j + 1 for picture j: 24 fields give 12
  // descriptors. Without audio n is 0 and AddGOP gets a null pointer.
  const std::size_t perPicture = m_bProgressive ? 1 : 2;
  const std::size_t n = m_audioFields.size() / perPicture;
  std::vector<AudioBufferDesc> audio(n);
  // The raw pointers come from samples held by m_audioFields, so that list must stay untouched
  // until AddGOP has run.
  auto bytesOf = [](const std::shared_ptr<zok::IAudioSample>& s, const std::uint8_t*& p, std::size_t& size) {
    const auto data = s->GetData();
    p = data ? data->GetInnerBuffer() : nullptr;
    size = data ? data->GetDataSize() : 0;
  };
  for (std::size_t j = 0; j < n; ++j) {
    AudioBufferDesc& a = audio[j];
    a.m_dwValue1 = AudioSlots();
    for (int c = 0; c < 16; ++c) a.SetChannelFormat(c, 1);
    const std::uint8_t *p0, *p1;
    std::size_t n0, n1;
    if (m_bProgressive) {
      // The block writer takes a progressive picture's audio as its frame buffer.
      bytesOf(m_audioFields[j], p0, n0);
      a.SetFrame(p0, n0);
    } else {
      bytesOf(m_audioFields[2 * j], p0, n0);
      bytesOf(m_audioFields[2 * j + 1], p1, n1);
      a.SetFields(p0, n0, p1, n1);
    }
  }

  // The work buffer grows past its usual size when the ancillary packets
  // need it: the private data block copies them all.
  std::size_t ancillaryBytes = 0;
  for (const auto& b : m_ancillary) ancillaryBytes += b ? b->GetDataSize() : 0;
  // With 100000 bytes of packets the buffer gets 100768 bytes, with few or none it stays at 65536.
  // The assign also clears what the previous GOP left.
  m_privateData.assign(std::max<std::size_t>(kPrivateDataBytes, 256 + ancillaryBytes + 512), 0);
  std::uint32_t privateSize = 0;
  try {
    zok::XDCamHDFillVrkPrivateDataBlock(m_gop, m_ancillary, m_bProgressive ? zok::scan_mode_Progressive
                                                                           : zok::scan_mode_Interlaced,
                                        m_privateData.data(), privateSize);
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(WriterLogger(), "COvxFtpXDCAMHDWriter::WriteGop: " << e.what());
    m_ancillary.clear();
    return -1;
  }
  gop.SetHeader(m_privateData.data(), privateSize);
  m_ancillary.clear();
  const auto data = m_gop->GetData();
  if (!data) return -1;
  gop.SetData(data->GetInnerBuffer(), data->GetDataSize());

  // A GOP fits the two buffers once the first full one is sent: a GOP still
  // refused after that never fits (and must not send empty blocks forever).
  for (int attempt = 0;; ++attempt) {
    const std::uint32_t r = BlockWriter().AddGOP(&gop, n ? audio.data() : nullptr, n, nullptr, 0);
    if (r == 0) return 0;
    // Refusals for lack of room on attempts 0 and 1 each send one block and try again; a third
    // one, or any other error, ends with -1.
    if (r != VRKMXFERR_INSUFFICIENT_BUFFER || attempt == 2) return -1;
    const std::uint32_t s = AsyncWriteOvxBlock();
    if (s != 0) return static_cast<int>(s);
  }
}

void COvxFtpXDCAMHDWriter::CloseWriter() {
  m_nCloseResult = 0;
  if (m_gop && m_gop->GetNumberOfPictures() != 0 && m_gop->GetIPictureTemporalReference() >= 0 && !IsClosed()) {
    m_nCloseResult = WriteGop();
    if (m_nCloseResult != 0) {
      LOG4CXX_ERROR(WriterLogger(), "COvxFtpXDCAMHDWriter::CloseWriter: last GOP not written: " << m_nCloseResult);
      if (m_pReportHandler) m_pReportHandler->Report(2, "Last XDCAM HD GOP not written", m_nCloseResult);
    }
    ResetGop();
  }
  COvxFtpFormatWriter::CloseWriter();
}

int COvxFtpXDCAMHDWriter::WriteVideoFrame(const std::uint8_t* picture, std::uint32_t size, float** channels,
                                          std::uint32_t samples, std::uint32_t channelCount) {
  auto frame = zok::CreateSampleContainer();
  auto buffer = zok::CreateBuffer();
  // The caller's picture is referred to, not copied.
  buffer->Attach(const_cast<std::uint8_t*>(picture), size, size);
  // Start times count in fields from the start timecode: a start of 1000 and three interlaced
  // pictures written give 1006. Before Initialize the limits are default ones, and WriteFrame then
  // refuses the frame.
  zok::TimeLimits limits = m_gop ? m_gop->GetTimeLimits() : zok::TimeLimits();
  limits.start = static_cast<std::int64_t>(m_startTimecode.GetFieldCount()) + m_nFieldsWritten;
  limits.duration = 0;
  frame->AddSample(zok::CreateVideoSample(Mpeg2Parameters(true), zok::CreateChannelInfo(m_videoTrack, {}), buffer,
                                          limits));
  if (channels && channelCount > 0) {
    const auto audio = zok::CreateAudioSampleListCopyPointer(channels, static_cast<std::int32_t>(samples),
                                                             static_cast<std::int32_t>(channelCount), 48000, 0.0);
    for (const auto& a : audio) frame->AddSample(a);
  }
  return WriteFrame(frame);
}

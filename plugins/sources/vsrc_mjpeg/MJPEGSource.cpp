/*
 * Opens M-JPEG clips through a reader, decodes them unit by unit and turns the pictures into the
 * host's buffer entries. Open picks an opener by file type, and the opener chooses the decoder and
 * the mode flags. ReadFrame then reads, strips and decodes into m_frame, and DecodeFrame converts
 * that shared frame into the buffer before another read replaces it. A super-motion picture may
 * travel compressed instead: its bytes move into the entry, and LockVideoTarget decodes them
 * through m_work when the host asks for that time code.
 */
#include "plugins/sources/vsrc_mjpeg/MJPEGSource.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

#include "formathandlers/decoders/MJPEGDecoder.h"
#include "imaging/frame/FourCC.h"
#include "mediavocab/codec/MediaRegistry.h"
#include "plugins/sources/framework/SourceLog.h"
#include "plugins/sources/readers/PrivateBlocks.h"
#include "plugins/sources/readers/SourceReaders.h"
#include "plugins/sources/vsrc_mjpeg/MJPEGSampleDescription.h"
#include "plugins/sources/vsrc_mjpeg/MJPEGSourceDecoders.h"
#include "toolbox/timecode/VideoSystemTable.h"
#include "toolbox/xmlpp/xmlwrapper.h"
#include "vrkdatareader/ovxftp/OvxFTPDataReader.h"

using qvn::media::MediaFile;

namespace {

constexpr uint32_t kJpegFourCC = qvn::platform::codec::MakeFourCC("JPEG");

bool IsCompressed(const CVideoTarget* t) {
  const CYUVFrame* f = t != nullptr ? t->GetFrame() : nullptr;
  return f != nullptr && f->buffer != nullptr && f->fourCC == kJpegFourCC;
}

// Compressed picture memory starts with a four-byte length in the machine's byte order, then the
// JPEG bytes. A length that cannot fit gives 0: in 1000 bytes, 996 is accepted and 997 is not.
uint32_t StoredLength(const CYUVFrame& f) {
  if (f.buffer == nullptr || f.TotalSize() < 4) return 0;
  uint32_t n = 0;
  std::memcpy(&n, f.buffer, 4);
  return n <= f.TotalSize() - 4 ? n : 0;
}

std::string NodeText(MSXMLWrapper2::CXml& xml, const char* path, const char* fallback) {
  MSXMLWrapper2::CXmlNodePtr node = xml.SelectSingleNode(path);
  if (!node || node->IsNull()) return fallback;
  return node->GetText(fallback);
}

}  // namespace

// ---- navigator ----

CVideoMJPEGNavigator::CVideoMJPEGNavigator() = default;

CVideoMJPEGNavigator::~CVideoMJPEGNavigator() { Close(); }

// Decoders are installed here so that each writes into m_frame and the raw m_pDecoder follows the
// owning m_decoder. DECODER must not be null; the one it replaces is destroyed.
void CVideoMJPEGNavigator::SetDecoder(std::unique_ptr<IVideoDecoder> decoder, DecoderKind kind) {
  m_decoder = std::move(decoder);
  m_kind = kind;
  m_decoder->SetName(m_text);
  m_decoder->m_pTarget = &m_frame;
  m_pDecoder = m_decoder.get();
}

void CVideoMJPEGNavigator::UseFieldDecoder(bool topFieldFirst) {
  if (m_skipField) {
    SetDecoder(std::make_unique<CMJPEGFrameDecoder>(true), DecoderKind::kFrame);
  } else {
    SetDecoder(std::make_unique<CMJPEGSingleFieldDecoder>(topFieldFirst, false), DecoderKind::kSingleField);
  }
}

bool CVideoMJPEGNavigator::OpenMakersClip() {
  if (!RefreshLimits(true)) return false;
  int32_t phases = 1;
  m_reader->GetPictureFormat(&phases, nullptr, nullptr);
  // GetTargetsPerStep multiplies by m_phases, so it must not fall below 1.
  m_phases = phases > 1 ? phases : 1;
  m_multiPhase = m_phases > 1;
  if (m_multiPhase) m_skipField = false;
  void* text = nullptr;
  int32_t size = 0;
  if (!m_reader->GetDataDescriptor(&text, &size) || text == nullptr) {
    LOG4CXX_INFO(SourceLogger(), "Decoding DEFAULT [field] Vrk::M-JPEG");
    SetDecoder(std::make_unique<CMJPEGSingleFieldDecoder>(m_videoSystem == VrkTbx::VS_PAL, false),
               DecoderKind::kSingleField);
    return true;
  }
  // SIZE bounds the copy, so the text needs no closing zero. The reader's array belongs to the
  // caller and is freed once copied.
  std::string descriptor(static_cast<const char*>(text), size > 0 ? static_cast<size_t>(size) : 0);
  delete[] static_cast<char*>(text);
  MSXMLWrapper2::CXml xml;
  if (!xml.LoadXml(descriptor.c_str())) {
    LOG4CXX_ERROR(SourceLogger(), "MJPEGVideoNavigator - Failed to parse Xml Data Descriptor ["
                                      << xml.GetLastError() << "]\n"
                                      << descriptor);
    // The clip is still M-JPEG fields: the default decoder.
    UseFieldDecoder(m_hd || m_videoSystem == VrkTbx::VS_PAL);
    return true;
  }
  const std::string type = NodeText(xml, "//DataDescriptor/VideoDataType", "MJPEG");
  const std::string resolution = NodeText(xml, "//DataDescriptor/VideoResolution", "SD");
  MSXMLWrapper2::CXmlNodePtr progressiveNode = xml.SelectSingleNode("//DataDescriptor/Progressive");
  const bool progressive =
      progressiveNode && !progressiveNode->IsNull() && progressiveNode->GetIntValue(0) != 0;
  m_hd = resolution == "HD-720" || resolution == "HD-1080";
  if (resolution == "LowRes" && m_videoSystem <= VrkTbx::VS_NTSC) {
    m_lowResolution = true;
    m_skipField = false;
  }
  // HD and PAL take the top field first; other systems, such as SD NTSC, take the bottom one.
  const bool top = m_hd || m_videoSystem == VrkTbx::VS_PAL;
  // Multi-band is tested first because its decoder also takes progressive and skip-field clips,
  // through its second argument.
  if (type == "MJPEG4") {
    LOG4CXX_INFO(SourceLogger(), "Decoding MultiBand Vrk::M-JPEG");
    SetDecoder(std::make_unique<CMJPEGMultiDecoder>(top, m_skipField || progressive, false), DecoderKind::kMultiBand);
  } else if (progressive || m_lowResolution) {
    LOG4CXX_INFO(SourceLogger(), "Decoding Frame Vrk::M-JPEG");
    SetDecoder(std::make_unique<CMJPEGFrameDecoder>(true), DecoderKind::kFrame);
    // With this set, GetTargetsPerStep counts one target per phase instead of two.
    m_frameCoded = true;
  } else {
    LOG4CXX_INFO(SourceLogger(), "Decoding field Vrk::M-JPEG");
    UseFieldDecoder(top);
  }
  return true;
}

bool CVideoMJPEGNavigator::OpenQuickTime() {
  void* header = nullptr;
  const int32_t n = m_reader->GetEssenceHeader(&header);
  qvn::sources::mjpeg::SampleDescription d;
  if (header != nullptr) {
    // The call's result is the header's length; a negative one scans zero bytes and leaves the
    // defaults.
    d = qvn::sources::mjpeg::ScanSampleDescription(static_cast<const uint8_t*>(header),
                                                   n > 0 ? static_cast<size_t>(n) : 0);
    delete[] static_cast<uint8_t*>(header);
  }
  m_frameCoded = d.frameCoded;
  // Samples are read into a buffer of fixed size, so pictures of 720 lines and more get 2 MiB
  // instead of 512 KiB.
  if (d.height > 719 && m_bufferSize == kDefaultBufferSize) {
    m_bufferSize = kHdBufferSize;
    m_hd = true;
  }
  // A small frame-coded movie, 352 by 288 for example, counts as low resolution: it gets a 128 KiB
  // buffer, and skip-field mode is turned off.
  if (m_frameCoded && d.height < 312 && d.width <= 368) {
    m_lowResolution = true;
    m_bufferSize = kLowResBufferSize;
    m_skipField = false;
  }
  // A sample that is not frame coded carries both fields, so ReadFrame must not pass over a unit
  // in skip-field mode.
  m_separateFields = !m_frameCoded;
  if (m_frameCoded || m_skipField) {
    SetDecoder(std::make_unique<CMJPEGFrameDecoder>(false), DecoderKind::kFrame);
  } else {
    SetDecoder(std::make_unique<CMJPEGFieldsDecoder>(d.topFieldFirst), DecoderKind::kFields);
  }
  if (!RefreshLimits(true)) return false;
  // A 640 by 480 frame-coded movie in an SD system is flagged too, though its buffer keeps the
  // default size. The flag makes the source count one field per step and halve its buffer indexes.
  if (m_frameCoded && d.height < 720 && m_videoSystem <= VrkTbx::VS_NTSC) m_lowResolution = true;
  return true;
}

bool CVideoMJPEGNavigator::OpenServerClip() {
  if (!RefreshLimits(true)) return false;
  void* header = nullptr;
  qvn::media::VideoDataType format = qvn::media::VideoDataType::kUnknown;
  // For this reader 0 means success, not a byte count as in OpenQuickTime, and the header is a
  // single object that must be deleted as its own type.
  if (m_reader->GetEssenceHeader(&header) == 0 && header != nullptr) {
    auto* essence = static_cast<OvxFtpEssenceHeader*>(header);
    format = essence->subtype;
    delete essence;
  }
  if (format == qvn::media::VideoDataType::kMjpeg4) {
    SetDecoder(std::make_unique<CMJPEGMultiDecoder>(true, m_skipField, false), DecoderKind::kMultiBand);
  } else {
    UseFieldDecoder(m_hd || m_videoSystem == VrkTbx::VS_PAL);
  }
  return true;
}

// A clip through the gateway: its essence header's first word is the clip's
// clip codec.
bool CVideoMJPEGNavigator::OpenGatewayClip() {
  int32_t phases = 1;
  m_reader->GetPictureFormat(&phases, nullptr, nullptr);
  m_phases = phases > 1 ? phases : 1;
  m_multiPhase = m_phases > 1;
  if (m_multiPhase) m_skipField = false;
  if (!RefreshLimits(true)) return false;
  VrkDataReader::VideoInfo video;
  // m_hd has to be known before the switch, whose default case derives the field order from it.
  m_hd = m_reader->GetVideoInfo(&video) && video.height > 719;
  void* header = nullptr;
  uint32_t format = 0;
  if (m_reader->GetEssenceHeader(&header) >= 4 && header != nullptr) std::memcpy(&format, header, 4);
  std::free(header);  // the gateway readers' header is malloc'ed
  using qvn::media::ClipCodec;
  // Only the multi-band and low-resolution proxy codecs have their own decoders; other values,
  // including the 0 left by a short header, go to the default case.
  switch (qvn::media::ClipCodecOf(static_cast<int32_t>(format))) {
    case ClipCodec::kHdMjpegVrk:
    case ClipCodec::kHdMjpeg4Bands:
      LOG4CXX_INFO(SourceLogger(), "Decoding MultiBand Vrk::M-JPEG");
      SetDecoder(std::make_unique<CMJPEGMultiDecoder>(true, m_skipField, false), DecoderKind::kMultiBand);
      break;
    case ClipCodec::kGatewayLowResMjpeg420:
      LOG4CXX_INFO(SourceLogger(), "Decoding low resolution proxy Vrk::M-JPEG");
      m_lowResolution = true;
      m_frameCoded = true;
      SetDecoder(std::make_unique<CMJPEGIppDecoder>(), DecoderKind::kIpp);
      break;
    default:
      UseFieldDecoder(m_hd || m_videoSystem == VrkTbx::VS_PAL);
      break;
  }
  return true;
}

int CVideoMJPEGNavigator::Open(const char* path, int) {
  const std::string file = path != nullptr ? path : "";
  // State of an earlier clip is cleared, except m_skipField: the source sets it before opening,
  // and an opener may only turn it off.
  m_decoder.reset();
  m_pDecoder = nullptr;
  m_kind = DecoderKind::kNone;
  m_separateFields = m_multiPhase = m_frameCoded = m_hd = m_lowResolution = m_decoded = false;
  m_phases = 1;
  m_bufferSize = kDefaultBufferSize;
  const bool opened = OpenReader(file, VrkDataReader::kDataKindVideo);
  LOG4CXX_INFO(SourceLogger(), "File " << LoggedMedia(file) << " is type " << m_fileType);
  bool ready = false;
  if (opened) {
    if (m_fileType == MediaFile::kMjpeg) {
      ready = OpenMakersClip();
    } else if (m_fileType == MediaFile::kQtJpg) {
      ready = OpenQuickTime();
    } else if (m_fileType == MediaFile::kOvxFtp) {
      ready = OpenServerClip();
    } else if (qvn::media::IsGatewayClip(m_fileType)) {
      ready = OpenGatewayClip();
    } else {
      LOG4CXX_ERROR(SourceLogger(), "CVideoMJPEGNavigator::Open - type " << m_fileType << " is not served");
    }
  }
  // The buffer is allocated after the opener has run, because OpenQuickTime may change
  // m_bufferSize.
  if (ready) {
    m_buffer.assign(m_bufferSize, 0);
    ready = m_buffer.size() == m_bufferSize;
  }
  // Every failure ends in Close, so a result of 0 leaves no decoder or read buffer behind.
  if (!ready || !m_decoder) {
    if (!opened) LOG4CXX_ERROR(SourceLogger(), "CVideoMJPEGNavigator::Open - no reader for " << LoggedMedia(file));
    Close();
    return 0;
  }
  if (CVideoFrameInfos* infos = m_frame.GetInfos()) infos->frameRateCode = static_cast<uint8_t>(m_videoSystem);
  VrkDataReader::VideoInfo video;
  if (m_reader->GetVideoInfo(&video)) m_frame.SetAspectRatioCode(video.aspect);
  return 1;
}

void CVideoMJPEGNavigator::Close() {
  CloseReader();
  m_buffer.clear();
  m_buffer.shrink_to_fit();
  // The raw pointer is cleared before its owner destroys the decoder, so it does not dangle.
  m_pDecoder = nullptr;
  m_decoder.reset();
  m_kind = DecoderKind::kNone;
  m_decoded = false;
}

// Returns -1 when nothing usable was read, 1 for malformed private blocks and 0 once a unit was
// read, even if its decoding failed. The decoding result is kept in m_decoded, so the time code
// still moves on while DecodeFrame refuses the picture.
int CVideoMJPEGNavigator::ReadFrame(bool forward, CTimeCode* tc, int* info) {
  if (tc != nullptr) *tc = CTimeCode();
  if (!m_reader || !m_decoder || m_buffer.empty()) return -1;
  // Skip-field mode passes over every second unit, unless samples hold both fields. Backward the
  // skip comes before the read, forward after it: standing behind units 0 1 2 3, a backward step
  // skips 3 and reads 2, while a forward step from 2 reads 2 and skips 3.
  const bool skipUnits = m_skipField && !m_separateFields;
  if (!forward && skipUnits) m_reader->SkipPrevData();
  uint8_t* data = m_buffer.data();
  uint32_t size = 0;
  double seconds = 0;
  const int32_t r = forward ? m_reader->GetNextData(&data, m_bufferSize, &size, &seconds)
                            : m_reader->GetPrevData(&data, m_bufferSize, &size, &seconds);
  // Readers of the maker's clips hand out their own memory.
  if (r != 0 || data == nullptr || (data == m_buffer.data() && size > m_bufferSize)) return -1;
  // The result counts the leading bytes to step over; a negative one means the blocks could not be
  // understood.
  const int64_t stripped = qvn::sources::StripPrivateBlocks(data, size);
  if (stripped < 0) {
    LOG4CXX_ERROR(SourceLogger(), "Strange M-JPEG Field Metadata !?!?!?");
    return 1;
  }
  data += stripped;
  size -= static_cast<uint32_t>(stripped);
  CTimeCode at;
  if (!TimeCodeAtSeconds(seconds, at, m_multiPhase)) at = CTimeCode();
  // Only the single-field and multi-band decoders keep a picture compressed.
  const bool storable = m_kind == DecoderKind::kSingleField || m_kind == DecoderKind::kMultiBand;
  // The lock keeps this decode apart from DecodeIntoTarget, which points the same decoder at
  // another target for a while.
  m_decodeLock.Lock();
  int decoded = -1;
  if (size != 0) {
    // Hundredths tell the phases of a super-motion clip apart: a unit at 0 is decoded now, one at
    // 33 is stored compressed if the decoder can do so. With a single phase every unit is decoded
    // here.
    if (m_phases == 1 || at.GetHundredths() < 10 || !storable) {
      decoded = m_decoder->Decode(data, size, at);
    } else {
      decoded = m_decoder->StoreCompressedFrame(data, size, &at);
    }
  }
  const int order = m_decoder->IsTopFieldFirst();
  m_decodeLock.Unlock();
  // An empty unit leaves the result at -1 and so counts as not decoded.
  m_decoded = decoded == 0;
  m_frame.timeCode = at;
  if (CVideoFrameInfos* infos = m_frame.GetInfos()) infos->frameRateCode = static_cast<uint8_t>(m_videoSystem);
  int64_t first = 0;
  int64_t last = 0;
  m_reader->GetRange(&first, &last);
  m_frame.SetDataRange(first, last);
  if (tc != nullptr) *tc = at;
  if (info != nullptr) *info = order;
  if (forward && skipUnits) m_reader->SkipNextData();
  return 0;
}

// TARGET only supplies the compressed bytes. The picture goes to the decoder's standing target,
// m_frame, unlike in DecodeIntoTarget.
int CVideoMJPEGNavigator::DecodeStored(CVideoTarget* target, const CTimeCode* tc, int* info) {
  if (target == nullptr || !m_decoder || !IsCompressed(target)) return 1;
  const CYUVFrame* f = target->GetFrame();
  const int r = m_decoder->Decode(f->buffer + 4, StoredLength(*f), tc != nullptr ? *tc : target->timeCode);
  if (info != nullptr) *info = m_decoder->IsTopFieldFirst();
  return r;
}

int CVideoMJPEGNavigator::DecodeIntoTarget(const CVideoTarget& source, CVideoTarget* dest, int* info) {
  if (dest == nullptr || dest->GetFrame() == nullptr || !m_decoder || !IsCompressed(&source)) return -1;
  const CYUVFrame* f = source.GetFrame();
  const uint32_t length = StoredLength(*f);
  // Refused before DEST is reallocated, so an impossible length leaves its picture as it was.
  if (length == 0) return -1;
  if (dest->GetFrame()->MemAlloc(f->width, f->height, 2, fourcc::YYUV) != 0) return -1;
  CVideoTarget& from = const_cast<CVideoTarget&>(source);
  dest->CopyTimeCodesFrom(from);
  dest->CopyFrameInfosFrom(from);
  m_decodeLock.Lock();
  m_decoder->m_pTarget = dest;
  const int r = m_decoder->Decode(f->buffer + 4, length, source.timeCode);
  if (info != nullptr) *info = m_decoder->IsTopFieldFirst();
  // The target is set back before the lock is released; otherwise the next ReadFrame would decode
  // into DEST instead of m_frame.
  m_decoder->m_pTarget = &m_frame;
  m_decodeLock.Unlock();
  return r;
}

int CVideoMJPEGNavigator::GetFrameAt(CTimeCode tc, int* info) {
  if (!m_reader || !RefreshLimits(false)) return -1;
  int32_t reached = 0;
  // The reader counts fields from the clip's start: field count 1050 with m_first at 1000 asks for
  // 50. A nonzero reader result is passed on unchanged.
  const int32_t r = m_reader->GoToFieldOffset(static_cast<int32_t>(tc.GetFieldCount() - m_first), &reached);
  if (r != 0) return r;
  // Read like every other unit, its private blocks stripped.
  return ReadFrame(true, nullptr, info);
}

int CVideoMJPEGNavigator::Goto(CTimeCode tc, CTimeCode* reached) {
  if (!m_reader || !RefreshLimits(false)) return -1;
  uint32_t count = tc.GetFieldCount();
  // Skip-field mode lands on the even field of a pair, so 101 becomes 100. Frame-coded clips keep
  // the count asked for.
  if (m_skipField && (count & 1) && !m_frameCoded) --count;
  // Past the known end the limits are read again, as a clip still being recorded may have grown.
  if (count > m_end) RefreshLimits(true);
  uint32_t clamped = 0;
  if (SeekClamped(count, &clamped) != 0) return -1;
  // REACHED gets the clamped position, which can differ from TC at either end of the clip.
  if (reached != nullptr) *reached = CTimeCode(clamped, m_videoSystem);
  return 0;
}

int CVideoMJPEGNavigator::GotoFirstTc(CTimeCode* tc) { return GotoReaderEdge(false, false, tc); }

int CVideoMJPEGNavigator::GotoLastTc(CTimeCode* tc) { return GotoReaderEdge(true, true, tc); }

bool CVideoMJPEGNavigator::IsAtEnd(const CTimeCode* tc) {
  if (tc == nullptr) return true;
  // The limits are read afresh for each question; if that fails, the answer is false.
  return RefreshLimits(true) && tc->GetFieldCount() >= m_end;
}

// ---- source ----

CBufferizedVideoMJPEGDecoder::CBufferizedVideoMJPEGDecoder(std::string creationText)
    : CBufferizedVideoMJPEGDecoder(std::move(creationText), std::make_unique<CVideoMJPEGNavigator>()) {}

// m_work gets frame infos of its own, because Convert reads the picture structure and frame rate
// from them. The navigator's text set here later names each decoder in SetDecoder.
CBufferizedVideoMJPEGDecoder::CBufferizedVideoMJPEGDecoder(std::string creationText,
                                                           std::unique_ptr<CVideoMJPEGNavigator> navigator)
    : CIntraFrameSource(std::move(creationText), std::move(navigator)), m_work(new CVideoFrameInfos()) {
  m_navigator->m_text = m_text;
}

bool CBufferizedVideoMJPEGDecoder::Open(const char* path, const char* options) {
  bool skip = false;
  bool noSuperMotion = false;
  bool legacy = false;
  m_fullResolution = false;
  m_refreshLimits = false;
  for (const std::string& token : qvn::sources::OptionTokens(options)) {
    // Every option is looked for in every token.
    if (token.find("-skipfield") != std::string::npos) skip = true;
    if (token.find("--fullres") != std::string::npos) m_fullResolution = true;
    if (token.find("-refresh_limits") != std::string::npos) m_refreshLimits = true;
    if (token.find("-NoSM") != std::string::npos) noSuperMotion = true;
    if (token.find("-ForceLegacy") != std::string::npos) legacy = true;
  }
  // This source's own reader requests, not a word other sources' readers copy.
  uint32_t flags = CVrkDataReader::kInitialFlags | qvn::sources::kReaderSuperMotion;
  if (noSuperMotion) flags &= ~qvn::sources::kReaderSuperMotion;
  if (legacy) flags |= qvn::sources::kReaderForceLegacy;
  // Both settings must be in place before the clip is opened, since the openers choose the decoder
  // by the skip-field flag.
  m_navigator->SetReaderFlags(flags);
  m_navigator->SetSkipField(skip);
  const bool opened = IVideoBufferizedDecoder::Open(path, options);
  // An opener may have switched skip-field mode off, for super-motion or low-resolution clips, so
  // the flag is read back.
  m_skipField = m_navigator->IsSkipField();
  return opened;
}

int CBufferizedVideoMJPEGDecoder::GetTcIn(CTimeCode* in, CTimeCode* out, bool*) {
  return OutputRange(in, out, true, m_singleTarget);
}

int CBufferizedVideoMJPEGDecoder::GetFieldsPerStep() {
  return m_skipField || m_navigator->LowResolution() ? 1 : IVideoBufferizedDecoder::GetFieldsPerStep();
}

int CBufferizedVideoMJPEGDecoder::GetBufferIndex(const CTimeCode* tc, bool fromFront) {
  const int i = IVideoBufferizedDecoder::GetBufferIndex(tc, fromFront);
  // In these modes one entry stands for two fields, so index 6 becomes 3; zero and negative
  // results pass unchanged.
  return (m_skipField || m_navigator->LowResolution()) && i > 0 ? i >> 1 : i;
}

// Returns with the buffer lock still held, also for an empty buffer, so the caller has to release
// it. MAP needs room for kVideoSourceMapSize characters: decoded entries at 10, 11 and 12 with
// CURRENT at 11 give <|>, and a compressed entry shows as *.
bool CBufferizedVideoMJPEGDecoder::LockRange(CTimeCode* first, CTimeCode* last, char* map, const CTimeCode* current) {
  LockBuffer();
  if (first != nullptr) *first = m_buffer.empty() ? CTimeCode() : m_buffer.front()->timeCode;
  if (last != nullptr) *last = m_buffer.empty() ? CTimeCode() : m_buffer.back()->timeCode;
  if (map != nullptr && current != nullptr && current->IsValid()) {
    size_t n = 0;
    // The n + 1 keeps one place for the closing zero; entries beyond the map's size are left out.
    for (auto it = m_buffer.begin(); it != m_buffer.end() && n + 1 < kVideoSourceMapSize; ++it, ++n) {
      const CTimeCode& t = (*it)->timeCode;
      map[n] = IsCompressed(*it) ? '*' : (t < *current ? '<' : (t > *current ? '>' : '|'));
    }
    map[n] = '\0';
  }
  return true;
}

int CBufferizedVideoMJPEGDecoder::DecodeFrame(CVideoTarget* first, CVideoTarget* second, int info) {
  CVideoTarget& frame = m_navigator->m_frame;
  // ReadFrame reports success for a unit that failed to decode, so the stale or partial picture
  // has to be refused here.
  if (!m_navigator->FrameDecoded()) return -1;
  return Convert(&frame, first, second, info);
}

int CBufferizedVideoMJPEGDecoder::Convert(CVideoTarget* source, CVideoTarget* first, CVideoTarget* second, int info) {
  CYUVFrame* src = source->GetFrame();
  if (src == nullptr || src->buffer == nullptr || first == nullptr || first->GetFrame() == nullptr) return -1;
  if (src->fourCC == kJpegFourCC) {
    // The compressed bytes move into the entry: picture memory is swapped.
    CYUVFrame* a = first->GetFrame();
    // Both memories must have the same size, because after the swap each frame describes memory
    // that was allocated for the other.
    if (a->MemAlloc(src->width, src->height, src->chromaFormat, fourcc::YUY2) != 0 || a->buffer == nullptr ||
        a->TotalSize() != src->TotalSize()) {
      return -1;
    }
    a->fourCC = kJpegFourCC;
    a->aspectCode = src->aspectCode;
    first->CopyTimeCodesFrom(*source);
    first->CopyFrameInfosFrom(*source);
    int64_t begin = 0;
    int64_t end = 0;
    source->GetDataRange(begin, end);
    first->SetDataRange(begin, end);
    std::swap(a->buffer, src->buffer);
    // The source now holds ordinary picture memory and must no longer pass for a compressed
    // picture.
    src->fourCC = fourcc::YUY2;
    // The compressed picture lives in FIRST alone; SECOND is emptied so that no older picture
    // stays in it.
    if (second != nullptr && second->GetFrame() != nullptr) second->GetFrame()->Free();
    return 0;
  }
  const CVideoFrameInfos* infos = source->GetInfos();
  // Structure 3 without the progressive mark means both fields lie in one frame. Pictures of
  // CMJPEGFieldsDecoder qualify; those of CMJPEGIppDecoder do not, being marked progressive.
  const bool unsplit = infos != nullptr && infos->pictureStructure == 3 && src->progressive == 0;
  int vertical = 0;
  int horizontal = 0;
  // With --fullres both crops stay 0.
  if (!m_fullResolution) {
    const auto crop = ComputeMjpegCrop(src->width, src->height, infos != nullptr ? infos->frameRateCode : 0, unsplit);
    vertical = crop.first;
    horizontal = crop.second;
  }
  return m_helper.ConvertFrame(source, m_singleTarget, first, second, m_helper.ownOptions, unsplit, info, vertical,
                               horizontal);
}

// On success the buffer lock stays held while the host uses the entry. A time code before the
// first entry or past the last one gives null.
CVideoTarget* CBufferizedVideoMJPEGDecoder::LockVideoTarget(const CTimeCode* tc) {
  LockBuffer();
  if (tc != nullptr && !m_buffer.empty() && *tc >= m_buffer.front()->timeCode) {
    const int i = GetBufferIndex(tc, true);
    if (i >= 0 && static_cast<size_t>(i) < m_buffer.size()) {
      auto it = m_buffer.begin();
      std::advance(it, i);
      CVideoTarget* target = *it;
      // In skip-field mode one entry answers for both fields, so its time code moves to the parity
      // asked for: one field up for a second field, one down for a first.
      if (m_skipField && target->timeCode.IsValid() && target->timeCode.IsSecondField() != tc->IsSecondField())
        target->timeCode.AddFields(tc->IsSecondField() ? 1 : -1);
      // A mismatch is only printed; the entry is returned all the same.
      if (target->timeCode != *tc) {
        char asked[CTimeCode::kTextSize];
        char given[CTimeCode::kTextSize];
        std::printf("Tc asked [%s.%li] != Tc given [%s.%li]\n", tc->Format(asked, 1),
                    static_cast<long>(tc->GetHundredths()), target->timeCode.Format(given, 1),
                    static_cast<long>(target->timeCode.GetHundredths()));
      }
      // Decoding goes through m_work because the entry's own memory holds the compressed bytes
      // being read. Convert then writes the picture into the entry.
      if (IsCompressed(target)) {
        int info = 1;
        if (m_navigator->DecodeIntoTarget(*target, &m_work, &info) == 0) Convert(&m_work, target, nullptr, info);
      }
      m_lastLocked = *tc;
      return target;
    }
  }
  // The lock taken at the start is given back here, so a null result leaves the caller nothing to
  // unlock.
  UnlockVideoTarget();
  return nullptr;
}

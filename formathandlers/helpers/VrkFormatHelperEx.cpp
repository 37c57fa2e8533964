/*
 * Turns the server's samples in a frame, codec variant 1, into standard ones, variant 2, that hold
 * a whole picture. Create picks the helper for the codec. Some helpers walk the samples
 * themselves; others implement a conversion for one pair of fields and leave the walk to
 * CFieldCodecFormatHelperEx. GetOrCreateStandardSample supplies the target sample and ShareInto
 * points it at its bytes: the server's own buffer where no change is needed, otherwise memory
 * built here. Conversions return 0 on success and 1 on failure.
 */
#include "formathandlers/helpers/VrkFormatHelperEx.h"

#include "formathandlers/HandlerLog.h"
#include "mediavocab/codec/CodecHelpers.h"
#include "mediavocab/codec/DVCProHelper.h"
#include "mediavocab/codec/AVCIntraHelper.h"
#include "vrkdatareader/essence/EssenceHelpers.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/time_utils.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

using VideoSamples = zok::ISampleContainer::VideoSamples;

VideoSamples SamplesOfVariant(const zok::ISampleContainer& frame, int variant) {
  auto filter = std::make_shared<zok::VideoParameters>();
  filter->SetCodecVariant(static_cast<zok::CodecVariant>(variant));
  return frame.GetVideoSampleList(filter, nullptr);
}

// The container lists its samples as const. The result is the same object, not a copy, so a change
// through it is seen by everyone who holds the sample.
std::shared_ptr<zok::IVideoSample> Mutable(const std::shared_ptr<const zok::IVideoSample>& s) {
  return std::const_pointer_cast<zok::IVideoSample>(s);
}

std::vector<std::int32_t> Channels(const std::shared_ptr<const zok::IVideoSample>& s) {
  const auto info = s ? s->GetChannelInfo() : nullptr;
  return info ? info->GetChannels() : std::vector<std::int32_t>{};
}

// Accepts a null sample or one without parameters, so callers can compare the result directly.
zok::picture_structure Structure(const std::shared_ptr<const zok::IVideoSample>& s) {
  return s && s->GetParameters() ? s->GetParameters()->GetPictureStructure() : zok::picture_structure_NotSet;
}

// Points the standard sample's buffer at SIZE bytes of memory that OWNER
// keeps alive.
void ShareInto(const std::shared_ptr<zok::IVideoSample>& target, std::shared_ptr<const void> owner, std::uint8_t* data,
               std::uint32_t size) {
  // The buffer object stays the same and only its address, size and owner change, so whoever holds
  // that object sees the new frame.
  auto buffer = target->GetData();
  if (auto* shared = dynamic_cast<CSharedMemoryBuffer*>(buffer.get())) {
    shared->Share(std::move(owner), data, size);
    return;
  }
  // A standard sample made by someone else keeps its own buffer: it gets a
  // copy, never an address into memory it does not hold.
  if (buffer) buffer->SetData(data, size);
}

// The pointer is borrowed from the sample's buffer. The size is set on every path and is 0 when
// there is no buffer.
const std::uint8_t* Bytes(const std::shared_ptr<const zok::IVideoSample>& s, std::uint32_t& size) {
  const auto data = s ? s->GetData() : nullptr;
  size = data ? data->GetDataSize() : 0;
  return data ? data->GetInnerBuffer() : nullptr;
}

}  // namespace

// Gives -1 for a sample without channels, so such samples still match each other in
// FindSecondFieldSample.
std::int32_t FirstChannel(const std::shared_ptr<const zok::IVideoSample>& sample) {
  const auto ch = Channels(sample);
  return ch.empty() ? -1 : ch.front();
}

VideoSamples GetVrkVideoSamples(const zok::ISampleContainer& frame) { return SamplesOfVariant(frame, 1); }

// Works on a deep copy, so the server sample keeps its own description. A field sample of height
// 540 becomes a frame of 1080; a sample that already has structure 3 keeps its height.
std::shared_ptr<zok::IVideoParameters> MakeStandardVideoParameters(const std::shared_ptr<const zok::IVideoParameters>& src) {
  auto p = zok::CreateVideoParameters(src->GetVideoCodecFamily());
  p->DeepCopyFrom(src);
  p->SetCodecVariant(static_cast<zok::CodecVariant>(2));
  if (src->GetPictureStructure() != static_cast<zok::picture_structure>(3)) {
    // The "not set" value is a marker, and doubling it would turn it into a false height.
    if (src->GetVideoHeight() != zok::kVideoSizeNotSet) p->SetVideoHeight(src->GetVideoHeight() * 2);
    p->SetPictureStructure(static_cast<zok::picture_structure>(3));
  }
  return p;
}

// Looks first for a standard sample with the same channels and SSLM number, so converting a frame
// again refills that sample instead of adding a second one.
std::shared_ptr<zok::IVideoSample> GetOrCreateStandardSample(zok::ISampleContainer& frame,
                                                             const std::shared_ptr<const zok::IVideoSample>& s) {
  const auto channels = Channels(s);
  const auto sslm = zok::GetSslmNumber(s);
  for (const auto& t : SamplesOfVariant(frame, 2)) {
    if (Channels(t) == channels && Structure(t) == static_cast<zok::picture_structure>(3) && zok::GetSslmNumber(t) == sslm) {
      auto m = Mutable(t);
      // A reused sample may carry older times, so they are taken from the server sample again.
      m->GetTimeLimits() = s->GetTimeLimits();
      m->GetParameters()->SetPictureStructure(static_cast<zok::picture_structure>(3));
      return m;
    }
  }
  auto info = s->GetChannelInfo() ? zok::CreateChannelInfo(s->GetChannelInfo()) : nullptr;
  // The new sample joins the frame with an empty buffer; the caller has to fill it through
  // ShareInto. Using CSharedMemoryBuffer here is what lets ShareInto work without a copy.
  auto t = zok::CreateVideoSample(MakeStandardVideoParameters(s->GetParameters()), info,
                                  std::make_shared<CSharedMemoryBuffer>(), s->GetTimeLimits());
  frame.AddSample(t);
  return t;
}

// Channel, SSLM number and structure must all match, so fields of different streams in one frame
// are not paired. Returns null if there is no partner.
std::shared_ptr<const zok::IVideoSample> FindSecondFieldSample(const zok::ISampleContainer& frame, std::int32_t firstChannel,
                                                               std::uint32_t sslm, zok::picture_structure structure) {
  for (const auto& s : GetVrkVideoSamples(frame))
    if (FirstChannel(s) == firstChannel && zok::GetSslmNumber(s) == sslm && Structure(s) == structure) return s;
  return nullptr;
}

std::unique_ptr<CVrkFormatHelperEx> CVrkFormatHelperEx::Create(qvn::media::OvxVideoCodec codec) {
  using qvn::media::OvxVideoCodec;
  switch (codec) {
    case OvxVideoCodec::kMjpeg: case OvxVideoCodec::kMjpegHd: return std::make_unique<CMJpegFormatHelperEx>();
    case OvxVideoCodec::kMpeg2Intra: case OvxVideoCodec::kImx: return std::make_unique<CIMXFormatHelperEx>();
    case OvxVideoCodec::kDnxhd: return std::make_unique<CDNxHDFormatHelperEx>();
    case OvxVideoCodec::kProRes: return std::make_unique<CProResFormatHelperEx>();
    case OvxVideoCodec::kDvcProHdP: case OvxVideoCodec::kDvcProHdI: case OvxVideoCodec::kDvcPro50: return std::make_unique<CDVCProFormatHelpetEx>();
    case OvxVideoCodec::kAvcIntra100P: case OvxVideoCodec::kAvcIntra100I: case OvxVideoCodec::kAvcIntra50P: case OvxVideoCodec::kAvcIntra50I:
    case OvxVideoCodec::kXavcIntra100A: case OvxVideoCodec::kXavcIntra100B: case OvxVideoCodec::kXavcIntra50A: case OvxVideoCodec::kXavcIntra50B:
      return std::make_unique<CAVCIntraFormatHelperEx>();
    case OvxVideoCodec::kXdcamHd: return std::make_unique<CXDCamHDFormatHelperEx>();
    // A codec without a helper gives null, which the caller has to check for.
    default: return nullptr;
  }
}

// Converts field by field pair. An interlaced frame with a first field and a structure 2 field on
// the same channel leads to one call with both. The list is fetched once, so standard samples
// added on the way do not join the loop.
int CFieldCodecFormatHelperEx::VrkToStandardFormat(const std::shared_ptr<zok::ISampleContainer>& frame, int) {
  if (!frame) return 1;
  for (const auto& s : GetVrkVideoSamples(*frame)) {
    if (!s->GetParameters()) return 1;
    // A second field is not converted alone: it is picked up below together with its first field.
    if (Structure(s) == static_cast<zok::picture_structure>(2)) continue;
    std::shared_ptr<const zok::IVideoSample> second;
    // Only interlaced samples have a partner to look for; for the rest second stays null, and the
    // helpers take that as a single picture.
    if (s->GetParameters()->GetScanMode() == zok::scan_mode_Interlaced)
      second = FindSecondFieldSample(*frame, FirstChannel(s), zok::GetSslmNumber(s), static_cast<zok::picture_structure>(2));
    // The first failure ends the walk; pairs converted before it stay in the frame.
    if (VrkToStandardFormat(frame, s, second) != 0) return 1;
  }
  return 0;
}

// ---- IMX ----

int CIMXFormatHelperEx::CorrectVrkFrame(const std::shared_ptr<zok::ISampleContainer>& frame) {
  // MPEG-2 sequence header start code, with which each IMX picture has to begin.
  static const std::uint8_t kSeq[4] = {0, 0, 1, 0xB3};
  if (!frame) return 1;
  for (const auto& s : GetVrkVideoSamples(*frame)) {
    auto data = Mutable(s)->GetData();
    std::uint8_t* p = data ? data->GetInnerBuffer() : nullptr;
    std::uint32_t n = data ? data->GetDataSize() : 0;
    if (!p || n == 0) {
      LOG4CXX_ERROR(FormatHelperLogger(), "CIMXFormatHelperEx::CorrectVrkFrame: Invalid frame");
      return 1;
    }
    // The usual case: the picture already starts with its header and is left as it is.
    if (n >= 4 && std::memcmp(p, kSeq, 4) == 0) continue;
    LOG4CXX_WARN(FormatHelperLogger(), "CIMXFormatHelperEx::CorrectVrkFrame: BAD IMX Header encountered, looking for valid one ...");
    std::uint32_t offset = 0;
    // The size is tested first so that the comparison stays inside the data: it reads bytes 512 to
    // 515. The branch for 4608 works the same way.
    if (n > 517 && std::memcmp(p + 512, kSeq, 4) == 0) {
      LOG4CXX_INFO(FormatHelperLogger(), "CIMXFormatHelperEx::CorrectVrkFrame: VALID IMX Header located at 512 Bytes offset");
      offset = 512;
    } else if (n >= 4614 && std::memcmp(p + 4608, kSeq, 4) == 0) {
      LOG4CXX_INFO(FormatHelperLogger(), "CIMXFormatHelperEx::CorrectVrkFrame: VALID IMX Header located at 4608 Bytes offset");
      offset = 4608;
    } else {
      LOG4CXX_ERROR(FormatHelperLogger(), "CIMXFormatHelperEx::CorrectVrkFrame: VALID IMX Header NOT FOUND !!");
      return 1;
    }
    // The ranges can overlap, hence memmove. This changes the server's buffer in place: with 10000
    // bytes and offset 512, the last 9488 bytes move to the front and become the data size.
    std::memmove(p, p + offset, n - offset);
    data->SetDataSize(n - offset);
  }
  return 0;
}

int CIMXFormatHelperEx::VrkToStandardFormat(const std::shared_ptr<zok::ISampleContainer>& frame, int) {
  if (!frame) return 1;
  for (const auto& s : GetVrkVideoSamples(*frame)) {
    if (!s->GetParameters()) return 1;
    auto t = GetOrCreateStandardSample(*frame, s);
    const auto data = Mutable(s)->GetData();
    if (!data) return 1;
    // No bytes are copied: the server's buffer becomes the owner, so it lives as long as the
    // standard sample uses it. The size is taken at this moment, so CorrectVrkFrame has to run
    // earlier to have an effect on it.
    ShareInto(t, data, data->GetInnerBuffer(), data->GetDataSize());
  }
  return 0;
}

// ---- DNxHD ----

void CopyDNxHDField(const std::uint8_t* src, std::uint32_t srcSize, std::uint8_t* dst, std::uint32_t fieldSize) {
  // The table's 4-byte entries start at 0x170 = 368. With 68 of them it ends at 368 + 272 = 640,
  // exactly where the header ends.
  constexpr std::uint32_t kHeader = 640, kRows = 0x16D, kTable = 0x170;
  std::memcpy(dst, src, std::min(srcSize, fieldSize));
  std::uint64_t length = 0;
  // The value 68 stands for "no entry" and is also used when the source is too short to hold the
  // byte.
  const std::uint32_t m = srcSize > kRows ? src[kRows] : 68;
  if (m < 68 && srcSize >= kTable + 4 * m + 4) {
    // Entry m holds, high byte first, the length of the data behind the header. For m = 67 it is
    // the last four bytes of the header, 636 to 639.
    const std::uint8_t* e = src + kTable + 4 * m;
    length = (std::uint32_t(e[0]) << 24) | (std::uint32_t(e[1]) << 16) | (std::uint32_t(e[2]) << 8) | e[3];
  } else {
    // Without a usable entry, everything behind the header counts as data.
    length = srcSize > kHeader ? srcSize - kHeader : 0;
  }
  if (length != 0) {
    const std::uint64_t end = length + kHeader;
    // Both limits are checked before the fills below, because fieldSize - end would wrap round if
    // end were larger.
    if (end > srcSize) throw std::runtime_error("Invalid Vrk End Of Field Index !");
    if (end > fieldSize) throw std::runtime_error("Invalid Standard DNxHD Frame Size !");
    // The length entry is cleared in the copy only; the source stays unchanged.
    if (m < 68) std::memset(dst + kTable + 4 * m, 0, 4);
    // The copy at the top may have brought along bytes from behind the data. With length 1000 the
    // data ends at 1640, and everything from there to the end of the field becomes zero.
    std::memset(dst + end, 0, fieldSize - end);
  } else if (srcSize < fieldSize) {
    std::memset(dst + srcSize, 0, fieldSize - srcSize);
  }
  static const std::uint8_t kEnd[4] = {0x60, 0x0D, 0xC0, 0xDE};
  // Written last, since the zero fill reaches the end of the field and would wipe out the marker.
  if (fieldSize >= 4) std::memcpy(dst + fieldSize - 4, kEnd, 4);
}

int CDNxHDFormatHelperEx::VrkToStandardFormat(const std::shared_ptr<zok::ISampleContainer>& frame,
                                              const std::shared_ptr<const zok::IVideoSample>& first,
                                              const std::shared_ptr<const zok::IVideoSample>& second) {
  try {
    const std::uint32_t n = second ? 2 : 1;
    auto t = GetOrCreateStandardSample(*frame, first);
    std::uint32_t size1 = 0, size2 = 0;
    const std::uint8_t* b1 = Bytes(first, size1);
    const std::uint8_t* b2 = second ? Bytes(second, size2) : nullptr;
    DNxHDEssenceInfo info;
    // The field size comes from the first field's header and is used for both fields, so a second
    // field with more data than that makes CopyDNxHDField throw.
    if (!b1 || !ParseDNxHDFrameHeader(b1, size1, info) || info.fieldSize <= 0) return 1;
    const auto fieldSize = static_cast<std::uint32_t>(info.fieldSize);
    // New memory for each frame, so samples that readers still hold from earlier frames are not
    // overwritten.
    auto memory = std::make_shared<std::vector<std::uint8_t>>(std::size_t{n} * fieldSize);
    CopyDNxHDField(b1, size1, memory->data(), fieldSize);
    if (second) {
      if (!b2) return 1;
      // The fields are stored one after the other, not line by line: with a field size of 1000,
      // the second starts at byte 1000 of 2000.
      CopyDNxHDField(b2, size2, memory->data() + fieldSize, fieldSize);
    }
    // Reached only when every field has been copied, so a failed conversion does not put half a
    // frame into the sample.
    ShareInto(t, memory, memory->data(), n * fieldSize);
    return 0;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(FormatHelperLogger(), "CDNxHDFormatHelperEx::VrkToStandardFormat: Exception: " << e.what());
    return 1;
  }
}

// ---- ProRes ----

struct CProResFormatHelperEx::Stream {
  // The joiner takes one field per call and keeps it between calls, so every stream needs its own.
  CVrkProResHelper joiner;
  CStreamFrameMemory memory;
};

CProResFormatHelperEx::CProResFormatHelperEx() = default;
// Defined here because Stream is complete only in this file, and destroying the streams needs its
// full definition.
CProResFormatHelperEx::~CProResFormatHelperEx() = default;

int CProResFormatHelperEx::VrkToStandardFormat(const std::shared_ptr<zok::ISampleContainer>& frame,
                                               const std::shared_ptr<const zok::IVideoSample>& first,
                                               const std::shared_ptr<const zok::IVideoSample>& second) {
  auto t = GetOrCreateStandardSample(*frame, first);
  // Keeps the streams of one frame apart. A sample without channels has first channel -1, which
  // becomes 4294967295 in the key.
  const auto key = std::make_pair(zok::GetSslmNumber(first), static_cast<std::uint32_t>(FirstChannel(first)));
  auto& stream = m_streams[key];
  if (!stream) stream = std::make_unique<Stream>();
  // The first field has to go into the joiner before the second; a missing second field is
  // skipped.
  for (const auto& field : {first, second}) {
    if (!field) continue;
    std::uint32_t size = 0;
    const std::uint8_t* bytes = Bytes(field, size);
    if (!bytes || !stream->joiner.ParseFrame(bytes, size)) {
      LOG4CXX_ERROR(FormatHelperLogger(), "CProResFormatHelperEx::VrkToStandardFormat: Failed to convert frame from vrk to standard format");
      return 1;
    }
  }
  std::uint32_t size = 0;
  const std::uint8_t* joined = stream->joiner.GetFrame(size);
  // Having no joined frame yet is not an error: the sample gets an empty buffer and the call
  // succeeds, so readers must be ready for a data size of 0.
  if (!joined || size == 0) {
    ShareInto(t, nullptr, nullptr, 0);
    return 0;
  }
  // The joiner rewrites its frame on the next call: readers get memory of
  // their own that stays theirs while they hold it.
  auto& memory = stream->memory.Acquire(size);
  std::memcpy(memory.data(), joined, size);
  // Passes size, not the vector's length, which can be larger after a bigger frame. The shared
  // pointer given here also raises the use count by which Acquire knows that the memory is taken.
  ShareInto(t, stream->memory.Memory(), memory.data(), size);
  return 0;
}

// ---- XDCAM HD ----

int CXDCamHDFormatHelperEx::VrkToStandardFormat(const std::shared_ptr<zok::ISampleContainer>& frame, int) {
  if (!frame) return 1;
  const auto server = GetVrkVideoSamples(*frame);
  // New samples are collected here first, and the frame is changed only after all have succeeded,
  // so a failure leaves it as it was.
  VideoSamples replacements;
  try {
    for (const auto& s : server) {
      if (!s->GetParameters()) return 1;
      const auto data = Mutable(s)->GetData();
      if (!data || !data->GetInnerBuffer()) return 1;
      const std::uint8_t* p = data->GetInnerBuffer();
      const std::uint8_t* start = p;
      std::uint64_t length = 0;
      // Moves p past the key and length, so p - start below is the size of that header.
      if (!ReadKlvHeader(p, data->GetDataSize(), length)) return 1;
      const std::uint64_t header = static_cast<std::uint64_t>(p - start);
      // Written as a subtraction because header + length could wrap for a huge length. With 1000
      // bytes and a header of 20, a value of up to 980 is accepted.
      if (length > data->GetDataSize() - header) return 1;  // the value runs past the bytes
      auto info = s->GetChannelInfo() ? zok::CreateChannelInfo(s->GetChannelInfo()) : nullptr;
      const auto tl = s->GetTimeLimits();
      auto sp = MakeStandardVideoParameters(s->GetParameters());
      auto cp = zok::CreateVideoParameters(s->GetParameters());
      // Points straight at the value inside the server's buffer, with that buffer as the owner, so
      // no bytes are copied.
      auto b = std::make_shared<CSharedMemoryBuffer>(data, const_cast<std::uint8_t*>(p), static_cast<std::uint32_t>(length));
      auto standard = zok::CreateVideoSample(sp, info, b, tl);
      // Has to run before the copying below, which takes the temporal reference, frame type and
      // GOP type from the standard parameters over to the server ones.
      CompleteFrameParameters(standard);
      const auto m2s = std::dynamic_pointer_cast<zok::Mpeg2VideoParameters>(sp);
      auto m2c = std::dynamic_pointer_cast<zok::Mpeg2VideoParameters>(cp);
      if (m2s && m2c) {
        m2c->SetTemporalReference(m2s->GetTemporalReference());
        m2c->SetVideoFrameType(m2s->GetVideoFrameType());
        m2c->SetGopType(m2s->GetGopType());
      }
      // The server sample is rebuilt over the same buffer, KLV header included. Each input thus
      // gives two samples, first the server one and then the standard one.
      replacements.push_back(zok::CreateVideoSample(cp, info ? zok::CreateChannelInfo(info) : nullptr, data, tl));
      replacements.push_back(standard);
    }
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(FormatHelperLogger(), "CXDCamHDFormatHelperEx::VrkToStandardFormat: " << e.what());
    return 1;
  }
  // Only the server samples replaced leave the frame.
  frame->RemoveSampleList(server);
  frame->AddSampleList(replacements);
  return 0;
}

// ---- DVCPRO ----

struct CDVCProFormatHelpetEx::Stream {
  // The helper keeps the geometry it has found and its output between frames, so it cannot be
  // shared by two streams.
  CVrkDVCProHelper helper;
  CStreamFrameMemory memory;
};

CDVCProFormatHelpetEx::CDVCProFormatHelpetEx() = default;
CDVCProFormatHelpetEx::~CDVCProFormatHelpetEx() = default;

int CDVCProFormatHelpetEx::VrkToStandardFormat(const std::shared_ptr<zok::ISampleContainer>& frame, int) {
  if (!frame) return 1;
  std::uint32_t index = 0;
  for (const auto& s : GetVrkVideoSamples(*frame)) {
    // Streams are told apart by position alone, so the samples must come in the same order in
    // every frame; otherwise one would be converted with another's geometry.
    const std::uint32_t k = index++;
    if (!s->GetParameters()) return 1;
    auto t = GetOrCreateStandardSample(*frame, s);
    std::uint32_t size = 0;
    const std::uint8_t* bytes = Bytes(s, size);
    if (!bytes) return 1;
    auto& stream = m_streams[k];
    if (!stream) stream = std::make_unique<Stream>();
    // The geometry is worked out from the first frame of a stream and then kept; after a failure
    // it is tried again with the next frame.
    if (!stream->helper.GeometryKnown() &&
        !stream->helper.AnalyseFrameSize(bytes, size, static_cast<std::uint8_t>(s->GetParameters()->GetVideoSystem()),
                                         static_cast<std::uint8_t>(s->GetParameters()->GetVideoAspectRatio())))
      return 1;
    if (!stream->helper.ReorderDIFBlocks(bytes, size)) return 1;
    const std::uint32_t length = stream->helper.OutputLength();
    auto& memory = stream->memory.Acquire(length);
    // The output lies in the helper's own memory, which serves the next frame too, so the sample
    // gets a copy.
    std::memcpy(memory.data(), stream->helper.OutputStart(), length);
    ShareInto(t, stream->memory.Memory(), memory.data(), length);
  }
  return 0;
}

// ---- AVC-Intra ----

CAVCIntraFormatHelperEx::CAVCIntraFormatHelperEx() : m_pHelper(std::make_unique<CVrkAVCIntraHelper>()) {}
CAVCIntraFormatHelperEx::~CAVCIntraFormatHelperEx() = default;

int CAVCIntraFormatHelperEx::VrkToStandardFormat(const std::shared_ptr<zok::ISampleContainer>& frame, int) {
  if (!frame) return 1;
  const auto server = GetVrkVideoSamples(*frame);
  // Time code and mode come from the first sample of the first frame that has any, and then apply
  // to all later frames and samples of this helper. An empty frame leaves this step for the next
  // one.
  if (!server.empty() && !m_bInitialised) {
    m_pHelper->SetTimeCode(TimeCodeFromVideoSample(server.front()));
    m_nMode = AVCIntraModeFromParameters(server.front()->GetParameters());
    m_bInitialised = true;
  }
  std::uint32_t index = 0;
  for (const auto& s : server) {
    const std::uint32_t k = index++;
    if (!s->GetParameters()) return 1;
    auto t = GetOrCreateStandardSample(*frame, s);
    std::uint32_t size = 0;
    const std::uint8_t* bytes = Bytes(s, size);
    auto& work = m_work[k];
    // A work buffer a reader still holds is left to it.
    if (!work || work.use_count() > 1) work = std::make_shared<std::vector<std::uint8_t>>();
    const std::uint8_t* out = nullptr;
    std::uint32_t outSize = 0;
    // The result is either the input itself or bytes placed in the work buffer; out tells which.
    if (!bytes || !m_pHelper->BuildFrameHeader(m_nMode, bytes, size, out, outSize, work.get(), 0)) {
      LOG4CXX_ERROR(FormatHelperLogger(), "CAVCIntraFormatHelperEx::VrkToStandardFormat: Failed to convert vrk to standard frame");
      return 1;
    }
    // The owner has to match the memory that out points into: the server's buffer if the input was
    // passed through, otherwise the work buffer. With the wrong owner the bytes could be freed
    // while a reader still uses them.
    if (out == bytes) ShareInto(t, Mutable(s)->GetData(), const_cast<std::uint8_t*>(out), outSize);
    else ShareInto(t, work, const_cast<std::uint8_t*>(out), outSize);
  }
  return 0;
}

/*
 * Brings encoded pictures of several codecs into the form the block format stores and passes them,
 * position by position and with their audio, to the base the template is given. One position holds
 * an element of every video channel, so with several channels the calls are gathered in a buffer
 * and only the last channel's call writes. PositionWriter holds the common path: Initialize
 * completes and commits the clip record, a write call takes in audio first and then the picture,
 * and the full position goes to AddPosition. Initialize has to succeed before pictures are
 * written, because it sets the channel count and the element descriptions.
 */
#pragma once

// Codec writers of the block format. Each template takes its base (the local
// block-file writer or the server FTP writer) and needs of it: CommitInfo,
// SetStartPosition, AddPosition and HasOpenTarget.

#include "vrktranscoder/vrkformatwriterex/base/WriterLog.h"
#include "vrktranscoder/vrkformatwriterex/block/VrkMxfFormatWriter.h"
#include "mediavocab/codec/AVCIntraHelper.h"
#include "mediavocab/codec/DVCProHelper.h"
#include "mediavocab/codec/MediaCodes.h"
#include "vrkdatareader/essence/EssenceHelpers.h"
#include "zok/core/anc/private_anc.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace vrkblock {

// Rounds to the nearest whole megabit: 49500000 gives 50 and 400000 gives 0. A 0 in the record
// counts as unset for CodecRow::Rate::WhenUnset.
inline std::int32_t RoundedMbit(std::int32_t bitsPerSecond) {
  return static_cast<std::int32_t>(std::lround(bitsPerSecond / 1000000.0));
}

// The clip table takes its compression type from the record's codec. A codec
// of another family, left there by the metadata of the source, gives way to
// WRITTEN; one of FAMILY, as an encoder set it, stays.
inline void NameWrittenCodec(VrkMXFInfoEx& info, qvn::media::OvxVideoCodec written, const qvn::media::OvxVideoCodec* first,
                             const qvn::media::OvxVideoCodec* last) {
  // With a family of kMpeg2Intra and kImx, a record naming kImx keeps that name, while one naming
  // kDnxhd is renamed to WRITTEN.
  for (const qvn::media::OvxVideoCodec* c = first; c != last; ++c)
    if (info.m_nVideoCodec == *c) return;
  info.m_nVideoCodec = written;
}
inline void NameWrittenCodec(VrkMXFInfoEx& info, qvn::media::OvxVideoCodec written,
                             std::initializer_list<qvn::media::OvxVideoCodec> family) {
  NameWrittenCodec(info, written, family.begin(), family.end());
}

// Fields in one picture of the system: two below the progressive systems.
inline std::uint32_t FieldsPerPicture(const WriterInit& init) { return init.videoSystem < 6 ? 2 : 1; }

// The clip table's video standard of the SD/HD frame codecs.
inline std::int32_t FrameCodecStandard(const WriterInit& init, const VrkMXFInfoEx&) {
  // Below 720 lines the system decides, 2 for system 3 and 1 for the others. From there on the
  // height does: 720 gives 3, 1080 and 1088 give 4.
  return init.height < 720 ? (init.videoSystem == 3 ? 2 : 1) : init.height < 1080 ? 3 : 4;
}

// What the set-up of one codec of this format differs in.
struct CodecRow {
  // Always replaces the record's bit rate, WhenUnset replaces only a 0, and Never leaves the
  // record as the metadata or the caller set it.
  enum class Rate { Always, WhenUnset, Never };
  // Element format and compression type: the codec written.
  qvn::media::OvxVideoCodec (*format)(const WriterInit&);
  // Codecs of the family whose name a record keeps (see NameWrittenCodec).
  qvn::media::OvxVideoCodec family[3];
  // Number of entries of family in use. The entries behind it hold the zero value of the enum and
  // must not be compared, or a codec with that value would pass as a member of the family.
  std::size_t familySize;
  // Every field an element of its own, half the height when interlaced;
  // else one element per picture.
  bool fieldElements;
  // Always 16:9; else the set-up's aspect.
  bool wideOnly;
  // Progressive as the set-up says; else from the layout or the system.
  bool progressiveFromInit;
  // Whether the set-up's bit rate goes into the record.
  Rate rate;
  // Called once the metadata is in the record, so it can read the record's layout or keep its
  // present standard, as the DNxHD row does.
  std::int32_t (*standard)(const WriterInit&, const VrkMXFInfoEx&);
};

// Gathers the elements of the video channels of one position; refuses what
// would not fit the buffer sized at Initialize.
class ElementGatherer {
 public:
  // Sets the room for a whole position. Add refuses an element instead of growing the buffer, so
  // the address given by Data holds while elements are gathered.
  void Reserve(std::size_t bytes) {
    m_buffer.assign(bytes, 0);
    m_used = 0;
  }
  bool Add(const std::uint8_t* data, std::size_t size) {
    // m_used does not pass the buffer size, so the subtraction cannot wrap. Without Reserve, or
    // after Release, the room is 0 and any element with bytes in it is refused.
    if (size > m_buffer.size() - m_used) return false;
    if (size) std::memcpy(m_buffer.data() + m_used, data, size);
    m_used += size;
    return true;
  }
  const std::uint8_t* Data() const { return m_buffer.data(); }
  std::size_t Used() const { return m_used; }
  // Keeps the memory for the next position; Release is the one that gives it back.
  void Reset() { m_used = 0; }
  void Release() {
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    m_used = 0;
  }

 private:
  std::vector<std::uint8_t> m_buffer;
  std::size_t m_used = 0;
};

// What every codec writer of this format shares: the set-up values taken at
// Initialize, the video channels' elements gathered into one position, and a
// position written with the audio of its fields.
template <class Base>
class PositionWriter : public Base {
 public:
  template <class... Args>
  explicit PositionWriter(Args&&... args) : Base(std::forward<Args>(args)...) {}

  // A frame as the encoders hand it: the server's private data skipped, the
  // rest written by WriteVideoFrameEx.
  int WriteVideoFrame(const std::uint8_t* picture, std::uint32_t size, float** channels, std::uint32_t samples,
                      std::uint32_t count) override {
    if (picture && size) zok::SkipVrkPrivateData(picture, size);
    // The virtual call lands in the codec's own version. AVC-Intra, DVCPRO and ProRes use this
    // method as it stands; the other codecs override it.
    return this->WriteVideoFrameEx(picture, size, channels, samples, count);
  }

 protected:
  // Puts the pending ancillary data, when there is any, in front of the
  // picture: picture and size then cover both.
  void PrependAncillary(const std::uint8_t*& picture, std::uint32_t& size) {
    if (!this->m_pAncillary || this->m_pAncillary->GetDataSize() == 0) return;
    // The length is read before Append makes the buffer longer: 200 ancillary bytes and a picture
    // of 5000 give 5200. From here on the picture lies in the ancillary buffer, so that buffer
    // must not change until the position is written.
    const std::uint32_t before = this->m_pAncillary->GetDataSize();
    this->m_pAncillary->Append(picture, size);
    picture = this->m_pAncillary->GetInnerBuffer();
    size += before;
  }

  void TakeInit(const WriterInit& init) {
    this->m_nVideoSystem = init.videoSystem;
    this->m_startTimecode = init.startTimecode;
    // At least one channel is assumed by the gathering below and by the buffer sizes, so 0 and
    // negative counts become 1.
    this->m_nVideoChannels = init.videoChannels < 1 ? 1 : init.videoChannels;
  }

  // The set-up every codec of ROW shares, up to the record's commit: the
  // record to complete, or null when the metadata cannot be had.
  VrkMXFInfoEx* BeginInitialize(const WriterInit& init, const CodecRow& row) {
    this->ReportWriterInit(init);
    TakeInit(init);
    this->m_nAspectRatio = row.wideOnly ? 3 : init.aspectRatio;
    const qvn::media::OvxVideoCodec format = row.format(init);
    // All entries are reset, not only those of the channels in use, so that no size from an
    // earlier clip stays behind.
    for (BlockVideoInfo& v : this->m_video) {
      v = BlockVideoInfo{};
      v.nFormat = qvn::media::Code(format);
      v.nWidth = init.width;
      // An interlaced 1080-line picture split into field elements is described as 540 lines; a
      // progressive one keeps 1080.
      v.nHeight = row.fieldElements && !init.progressive ? init.height / 2 : init.height;
      v.nFieldCount = row.fieldElements ? 2 : static_cast<std::int32_t>(FieldsPerPicture(init));
    }
    this->SetupAudio(init.audioChannels, init.videoSystem);
    // The record is completed only after this call, so that the values of the clip being written
    // win over those the metadata brings in.
    if (!this->InitVrkMetadata(init)) return nullptr;
    VrkMXFInfoEx& info = this->Info();
    info.m_nVideoSystem = init.videoSystem;
    if (row.rate == CodecRow::Rate::Always || (row.rate == CodecRow::Rate::WhenUnset && info.m_nVideoBitrate == 0))
      info.m_nVideoBitrate = RoundedMbit(init.bitRate);
    info.m_byNumberOfAudioTracks = static_cast<std::uint8_t>(this->AudioSlots() / 4);
    info.m_nAspectRatio = row.wideOnly || init.aspectRatio == 3 ? 3 : 2;
    // Systems above 5 count as progressive, the same border that FieldsPerPicture uses.
    info.m_nProgressive = row.progressiveFromInit ? (init.progressive ? 1 : 0)
                                                  : ((info.m_nVideoLayout == 3 || init.videoSystem > 5) ? 1 : 0);
    info.m_byNumberOfVideos = static_cast<std::uint8_t>(this->m_nVideoChannels);
    info.m_nCompressionType = qvn::media::Code(format);
    NameWrittenCodec(info, format, row.family, row.family + row.familySize);
    info.m_nVideoStandard = row.standard(init, info);
    info.m_nVideoFlag = (init.codecFlags & 1) ? 1 : 0;
    info.m_nStoredWidth = init.width;
    info.m_nStoredHeight = init.height;
    return &info;
  }

  // Commits the record and starts at its first position; 0 or -1.
  int CommitInitialize(VrkMXFInfoEx& info) {
    // A failed commit leaves the start position and the counters as they were. After a good one
    // the counters start at 0, so the first picture goes to channel 0.
    if (this->CommitInfo(info) != 0) return -1;
    this->SetStartPosition(static_cast<std::uint32_t>(info.m_nIn));
    m_nElements = 0;
    this->m_nFieldsWritten = 0;
    return 0;
  }

  // 1: the position waits for more channels; 0: it is complete; -1: the
  // element does not fit the buffer (logged after WHO, the position dropped).
  int GatherElement(const std::uint8_t* picture, std::uint32_t size, const char* who) {
    // The size goes into the channel's entry in every case, but the bytes are copied only with
    // several channels. With a single one the caller's memory must stay valid until WriteGathered
    // is done.
    this->m_video[m_nElements].nSize = static_cast<std::int32_t>(size);
    if (this->m_nVideoChannels > 1 && !m_gather.Add(picture, size)) {
      LOG4CXX_ERROR(WriterLogger(), who << "picture of " << size << " bytes does not fit the buffer");
      m_nElements = 0;
      m_gather.Reset();
      return -1;
    }
    // With two channels the first call raises the counter to 1 and gives 1, the second raises it
    // to 2 and gives 0. WriteGathered has to follow a 0 directly, since it sets the counter back;
    // the next element would otherwise go to a channel that is not in use.
    return ++m_nElements < static_cast<std::uint32_t>(this->m_nVideoChannels) ? 1 : 0;
  }

  // The complete position: PICTURE itself with one video channel, the
  // gathered elements with more.
  std::uint32_t WriteGathered(const std::uint8_t* picture, std::size_t size, std::uint32_t fields, bool prepareAudio) {
    const bool gathered = this->m_nVideoChannels > 1;
    const std::uint8_t* data = gathered ? m_gather.Data() : picture;
    const std::uint32_t r = WritePositionWithAudio(data, gathered ? m_gather.Used() : size, fields, prepareAudio);
    // Both are reset after a failed write too, so that the next picture starts a new position
    // instead of adding to the lost one.
    m_nElements = 0;
    m_gather.Reset();
    return r;
  }

  // One position of DATA with FIELDS fields of audio (prepared here unless
  // the caller already has).
  std::uint32_t WritePositionWithAudio(const std::uint8_t* data, std::size_t bytes, std::uint32_t fields,
                                       bool prepareAudio) {
    std::uint32_t audioCount = 0;
    std::size_t audioBytes = 0;
    const std::uint8_t* audio = nullptr;
    // Without audio slots the position goes out with an audio count of 0 and a null pointer.
    if (this->AudioSlots() != 0) {
      // Has to come before the sizes and the output buffer are read below. Two fields of 3840
      // bytes make 7680 audio bytes; with one field only m_audio1 counts.
      if (prepareAudio) this->PrepareAudioFields(fields);
      audioCount = fields;
      audioBytes = static_cast<std::size_t>(this->m_audio1.nSize) +
                   (fields == 2 ? static_cast<std::size_t>(this->m_audio2.nSize) : 0);
      audio = this->m_pAudio->outputBuffer.data();
    }
    const std::uint32_t r = this->AddPosition(static_cast<std::uint32_t>(this->m_nVideoChannels), data, bytes,
                                              audioCount, audio, audioBytes);
    // Counts the fields handed over, whatever AddPosition returned.
    this->m_nFieldsWritten += fields;
    return r;
  }

  // Elements taken so far for the open position, and so the index of the m_video entry to fill
  // next. It is 0 between positions.
  std::uint32_t m_nElements = 0;
  ElementGatherer m_gather;
};

}  // namespace vrkblock

// IMX (MPEG-2 intra, D-10) pictures, one per position.
template <class Base>
class BaseIMXVrkWriter : public vrkblock::PositionWriter<Base> {
  using Shared = vrkblock::PositionWriter<Base>;
  using Shared::m_gather;
  using Shared::m_nElements;

 public:
  template <class... Args>
  explicit BaseIMXVrkWriter(Args&&... args) : Shared(std::forward<Args>(args)...) {}
  // Closing belongs here because a virtual call from the base destructor would no longer reach
  // this class.
  ~BaseIMXVrkWriter() override { CloseWriter(); }

  int Initialize(const WriterInit& init) override {
    static constexpr vrkblock::CodecRow kRow{
        [](const WriterInit& i) {
          // The family in this row holds both codecs, so a record that already names either one
          // keeps its name whichever is written.
          return i.videoSystem < 6 ? qvn::media::OvxVideoCodec::kImx : qvn::media::OvxVideoCodec::kMpeg2Intra;
        },
        {qvn::media::OvxVideoCodec::kMpeg2Intra, qvn::media::OvxVideoCodec::kImx}, 2, false, false, false,
        vrkblock::CodecRow::Rate::Always, vrkblock::FrameCodecStandard};
    m_nFieldsPerPicture = vrkblock::FieldsPerPicture(init);
    VrkMXFInfoEx* info = this->BeginInitialize(init, kRow);
    if (info == nullptr || this->CommitInitialize(*info) != 0) return -1;
    // One channel is written without gathering and needs no buffer. Two channels below 720 lines
    // get 2 * (250000 + 16384) = 532768 bytes.
    if (this->m_nVideoChannels > 1)
      m_gather.Reserve(static_cast<std::size_t>(this->m_nVideoChannels) *
                       ((init.height < 720 ? 250000u : 1048576u) + 16384u));
    return 0;
  }

  // Server pictures carry zero padding behind the essence.
  int WriteVideoFrame(const std::uint8_t* picture, std::uint32_t size, float** channels, std::uint32_t samples,
                      std::uint32_t count) override {
    // Private data goes first, then the zeros at the end: a picture ending in 12 34 00 00 loses
    // two bytes. The loop stops at size 0, so a picture of zeros only is not read before its
    // start.
    if (picture && size) zok::SkipVrkPrivateData(picture, size);
    while (size > 0 && picture[size - 1] == 0) --size;
    return WriteVideoFrameEx(picture, size, channels, samples, count);
  }

  int WriteVideoFrameEx(const std::uint8_t* picture, std::uint32_t size, float** channels, std::uint32_t samples,
                        std::uint32_t count) override {
    // Audio is taken in on every call, also on those that merely gather a channel. An error ends
    // the call before the picture reaches the position.
    const int a = this->AddAudioSamples(channels, count, samples);
    if (a != 0) return a;
    this->PrependAncillary(picture, size);
    return WriteIMXFrame(picture, size, false);
  }

  void CloseWriter() override {
    Base::CloseWriter();
    // Given back only after the base has closed, when no position can refer to the buffer any
    // more.
    m_gather.Release();
  }

 protected:
  int WriteIMXFrame(const std::uint8_t* picture, std::uint32_t size, bool skipAudio) {
    const int step = this->GatherElement(picture, size, "BaseIMXVrkWriter::WriteIMXFrame: ");
    // An element that waits for the other channels is a success to the caller: 0 then means taken,
    // not yet written.
    if (step != 0) return step > 0 ? 0 : -1;
    const std::uint32_t r = this->WriteGathered(picture, size, m_nFieldsPerPicture, !skipAudio);
    if (r != 0) {
      LOG4CXX_ERROR(WriterLogger(), "BaseIMXVrkWriter::WriteIMXFrame: FAILED to Write IMX Frame ! - " << r);
      return static_cast<int>(r);
    }
    return 0;
  }

  std::uint32_t m_nFieldsPerPicture = 2;
};

// M-JPEG fields (and the servers' HD M-JPEG layout), one field or one
// decimated frame per position.
template <class Base>
class BaseMjpegVrkWriter : public vrkblock::PositionWriter<Base> {
  using Shared = vrkblock::PositionWriter<Base>;
  using Shared::m_gather;
  using Shared::m_nElements;

 public:
  // Room for all channels of a position together, unlike the sizes per channel of the other
  // codecs: four channels have 786432 bytes each on average.
  static constexpr std::size_t kGatherBytes = 3145728;

  template <class... Args>
  explicit BaseMjpegVrkWriter(Args&&... args) : Shared(std::forward<Args>(args)...) {
    // Until Initialize decides by the set-up flags, the HD layout follows the compression type
    // already in the record. The aspect, standard and progressive values below are likewise
    // starting values that Initialize replaces.
    m_bServerHd = qvn::media::OvxVideoCodecOf(this->Info().m_nCompressionType) == qvn::media::OvxVideoCodec::kMjpegHd;
    this->Info().m_nAspectRatio = 2;
    this->Info().m_nVideoStandard = 2;
    this->Info().m_nProgressive = 0;
  }
  ~BaseMjpegVrkWriter() override {
    if (this->HasOpenTarget()) CloseWriter();
  }

  int Open(const std::string& path) override {
    // A writer that is opened again finishes its previous target first.
    if (this->HasOpenTarget()) CloseWriter();
    const int r = Base::Open(path);
    if (r != 0) {
      if (this->m_pReportHandler)
        this->m_pReportHandler->Report(2, "CMjpegVrkWriter::Open - Failed to Open VrkMxf File", r);
      LOG4CXX_ERROR(WriterLogger(), "BaseMjpegVrkWriter::Open: Failed to Open VrkMxf File [" << path << "] - " << r);
    }
    return r;
  }

  int Initialize(const WriterInit& init) override {
    this->ReportWriterInit(init);
    this->TakeInit(init);
    VrkMXFInfoEx& info = this->Info();
    // The flag only asks for the HD layout; the heights below can take it back. 288 and 576 lines
    // and every height not listed switch it off.
    m_bServerHd = (init.codecFlags & 4) != 0;
    int standard = 1, progressive = 0;
    std::uint8_t aspect = init.aspectRatio;
    // A height of 1088 with video layout 3 gives standard 4, aspect 3 and progressive; 480 lines
    // fall to the default and keep the set-up's aspect.
    switch (init.height) {
      case 288: case 576: standard = 2; m_bServerHd = false; break;
      case 720: standard = 3; aspect = 3; progressive = 1; break;
      case 540: case 544: case 1080: case 1088:
        standard = 4, aspect = 3, progressive = info.m_nVideoLayout == 3 ? 1 : 0;
        break;
      default: m_bServerHd = false; break;
    }
    // For the lower heights the system has the last word, also over the 2 set for 576 lines:
    // systems 3 and 6 give 2, others 1. The HD values 3 and 4 stay.
    if (standard <= 2) standard = init.videoSystem == 3 || init.videoSystem == 6 ? 2 : 1;
    this->m_nAspectRatio = aspect;
    for (BlockVideoInfo& v : this->m_video) {
      v = BlockVideoInfo{};
      v.nFormat = qvn::media::Code(m_bServerHd ? qvn::media::OvxVideoCodec::kMjpegHd : qvn::media::OvxVideoCodec::kMjpeg);
      v.nWidth = init.width;
      v.nHeight = init.height;
      v.nFieldCount = 1;
    }
    this->SetupAudio(init.audioChannels, init.videoSystem);
    if (!this->InitVrkMetadata(init)) return -1;
    info.m_nVideoSystem = init.videoSystem;
    info.m_nVideoBitrate = vrkblock::RoundedMbit(init.bitRate);
    info.m_byNumberOfAudioTracks = static_cast<std::uint8_t>(this->AudioSlots() / 4);
    info.m_nAspectRatio = aspect == 3 ? 3 : 2;
    info.m_nProgressive = progressive;
    info.m_byNumberOfVideos = static_cast<std::uint8_t>(this->m_nVideoChannels);
    const qvn::media::OvxVideoCodec written = m_bServerHd ? qvn::media::OvxVideoCodec::kMjpegHd
                                                           : qvn::media::OvxVideoCodec::kMjpeg;
    info.m_nCompressionType = qvn::media::Code(written);
    vrkblock::NameWrittenCodec(info, written,
                               {qvn::media::OvxVideoCodec::kMjpeg, qvn::media::OvxVideoCodec::kMjpegHd,
                                qvn::media::OvxVideoCodec::kMjpegLowRes});
    info.m_nVideoStandard = standard;
    info.m_nVideoFlag = (init.codecFlags & 1) ? 1 : 0;
    info.m_nStoredWidth = init.width;
    info.m_nStoredHeight = init.height;
    if (this->CommitInfo(info) != 0) return -1;
    this->SetStartPosition(static_cast<std::uint32_t>(info.m_nIn));
    if (this->m_nVideoChannels > 1) m_gather.Reserve(kGatherBytes);
    m_nElements = 0;
    this->m_nFieldsWritten = 0;
    return 0;
  }

  int WriteVideoFrame(const std::uint8_t* picture, std::uint32_t size, float** channels, std::uint32_t samples,
                      std::uint32_t count) override {
    const int a = this->AddAudioSamples(channels, count, samples);
    if (a != 0) return a;
    this->PrependAncillary(picture, size);
    const std::uint8_t* head = picture;
    if (picture && size) zok::SkipVrkPrivateData(picture, size);
    // The conversion may rewrite the picture in place, hence the cast, and leaves the resulting
    // size in m_video, where WriteJPEGField picks it up. A failed conversion gives 1.
    if (ConvertMJPEGFrame(const_cast<std::uint8_t*>(picture), size) == 0) return WriteJPEGField(picture, false);
    LogConvertFailure(head);
    return 1;
  }

  int WriteVideoFrameEx(const std::uint8_t* picture, std::uint32_t size, float** channels, std::uint32_t samples,
                        std::uint32_t count) override {
    const int a = this->AddAudioSamples(channels, count, samples);
    if (a != 0) return a;
    const std::uint8_t* essence = picture;
    std::uint32_t rest = size;
    // Only essence and rest move past the private data; picture stays at its start, so the
    // conversion sees the JPEG alone while the position gets both.
    const std::uint32_t priv = picture && size ? zok::SkipVrkPrivateData(essence, rest) : 0;
    // The picture is changed in place only when it has two separate tables;
    // server frames arrive with the combined table already.
    if (ConvertMJPEGFrame(const_cast<std::uint8_t*>(essence), rest) != 0) {
      LogConvertFailure(picture);
      return 1;
    }
    // The conversion set the size of the JPEG alone. With 512 bytes of private data and 40000 of
    // JPEG the element becomes 40512 bytes, counted from picture.
    this->m_video[m_nElements].nSize += static_cast<std::int32_t>(priv);
    return WriteJPEGField(picture, false);
  }

  void CloseWriter() override {
    // Without an open target there is nothing to finish, and the gather buffer is left as it is.
    if (!this->HasOpenTarget()) return;
    Base::CloseWriter();
    m_gather.Release();
  }

 protected:
  // Sets the element's size and picture size from the JPEG headers: 0, -1
  // for an unknown byte order or a broken segment, -2 for tables without a
  // frame header.
  int ConvertMJPEGFrame(std::uint8_t* p, std::uint32_t size) {
    if (p == nullptr || size < 4) return -1;
    BlockVideoInfo& v = this->m_video[m_nElements];
    const bool standardOrder = p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF && (p[3] == 0xDB || p[3] == 0xE0);
    // The same start with each 32-bit word reversed: FF D8 FF DB arrives as DB FF D8 FF. In this
    // order only DB is accepted, not E0.
    const bool swapped = p[0] == 0xDB && p[1] == 0xFF && p[2] == 0xD8 && p[3] == 0xFF;
    if (!standardOrder && !swapped) return -1;
    if (m_bServerHd) {
      // The last byte read below is 531, so 532 bytes have to be there.
      if (size < 532) return -1;
      v.nSize = static_cast<std::int32_t>(size);
      // In swapped data a byte is found at the mirrored place of its 4-byte word: 525 and 526
      // change places, 527 lies at 524 and 528 at 531. The width is stored as a quarter: 01 E0 is
      // 480 and gives 1920.
      v.nHeight = standardOrder ? (p[525] << 8 | p[526]) : (p[526] << 8 | p[525]);
      v.nWidth = standardOrder ? 4 * (p[527] * 256 + p[528]) : 4 * (p[524] * 256 + p[531]);
      return 0;
    }
    if (swapped) {
      // Swapped data is taken as it comes; the width and height in the entry stay as they were.
      v.nSize = static_cast<std::int32_t>(size);
      return 0;
    }
    std::uint32_t dataSize = size;
    std::int64_t table[2] = {-1, -1};
    std::int64_t sof = -1;
    std::uint32_t at = 0;
    while (size - at > 2) {
      if (p[at] != 0xFF) return -1;
      const std::uint8_t marker = p[at + 1];
      // The start marker D8 stands alone with 2 bytes. Other segments add their big-endian length,
      // which counts its own two bytes: 00 43 makes 2 + 67 = 69. The checks against size - at keep
      // the walk inside the picture.
      std::uint32_t length = 2;
      if (marker != 0xD8) {
        if (size - at < 4) return -1;
        length = 2 + (std::uint32_t{p[at + 2]} << 8 | p[at + 3]);
      }
      if (length > size - at) return -1;
      // 69 bytes are marker, length, table number and 64 entries, so the entries start at 5. A
      // segment with both tables has 134 bytes and does not match; such a picture is not
      // rearranged.
      if (marker == 0xDB && length == 69 && p[at + 4] <= 1) table[p[at + 4]] = at + 5;
      // C0 to C3 are frame headers. Height and width follow the marker, the length and one
      // precision byte, which takes 9 bytes in all.
      if (marker >= 0xC0 && marker <= 0xC3) {
        if (length < 9) return -1;
        v.nHeight = p[at + 5] << 8 | p[at + 6];
        v.nWidth = p[at + 7] << 8 | p[at + 8];
        // Everything in front of the frame header shrinks to 136 bytes. With two separate tables
        // right behind the start marker the header lies at 140, and 50000 bytes become 49996. With
        // one combined table it already lies at 136 and the size stays.
        dataSize = size - at + 136;
        sof = at;
        break;
      }
      at += length;
    }
    if (table[0] >= 0 && table[1] >= 0) {
      if (sof < 0) return -2;
      // One DQT of both tables in front of the frame header: 136 bytes.
      std::uint8_t head[136];
      // The length 0x84 is 132: its own two bytes and two tables of 65. With the two markers in
      // front that makes 136. Bytes 6 and 71 are the table numbers 0 and 1.
      head[0] = 0xFF, head[1] = 0xD8, head[2] = 0xFF, head[3] = 0xDB, head[4] = 0x00, head[5] = 0x84, head[6] = 0x00;
      std::memcpy(head + 7, p + table[0], 64);
      head[71] = 0x01;
      std::memcpy(head + 72, p + table[1], 64);
      // The tables were copied out first, because this move may overwrite them. Source and target
      // overlap, so memcpy would not do. The header lies at 140 or later, so the data moves
      // towards the start and the result does not outgrow the picture.
      std::memmove(p + 136, p + sof, size - static_cast<std::uint32_t>(sof));
      std::memcpy(p, head, 136);
    }
    v.nSize = static_cast<std::int32_t>(dataSize);
    return 0;
  }

  int WriteJPEGField(const std::uint8_t* picture, bool skipAudio) {
    const std::uint32_t size = static_cast<std::uint32_t>(this->m_video[m_nElements].nSize);
    const int step = this->GatherElement(picture, size, "BaseMjpegVrkWriter::WriteJPEGField: ");
    if (step != 0) return step > 0 ? 0 : -1;
    // With the video flag set one position takes the audio of two fields, otherwise that of one.
    const std::uint32_t fields = this->Info().m_nVideoFlag ? 2 : 1;
    const std::uint32_t r = this->WriteGathered(picture, size, fields, !skipAudio);
    if (r != 0) {
      char text[16];
      std::snprintf(text, sizeof text, "%08X", r);
      LOG4CXX_ERROR(WriterLogger(), "BaseMjpegVrkWriter::WriteJPEGField: VrkMXFWriter::AddPicture returned " << text);
      return static_cast<int>(r);
    }
    return 0;
  }

  void LogConvertFailure(const std::uint8_t* picture) {
    std::uint32_t word = 0;
    // The copy avoids reading a word from an address that may not be aligned. On a little-endian
    // machine a picture starting FF D8 FF DB is logged as DBFFD8FF.
    if (picture) std::memcpy(&word, picture, 4);
    char text[16];
    std::snprintf(text, sizeof text, "%08X", word);
    LOG4CXX_ERROR(WriterLogger(), "BaseMjpegVrkWriter: ConvertMJPEGFrame [" << text << "] FAILED !!! ");
  }

  bool m_bServerHd = false;
};

// DNxHD (VC-3): every field is a position of its own, stored without its
// end marker and zero padding.
template <class Base>
class BaseDNxHDVrkWriter : public vrkblock::PositionWriter<Base>, public CDNxHDFieldPadding {
  using Shared = vrkblock::PositionWriter<Base>;
  using Shared::m_nElements;

 public:
  template <class... Args>
  explicit BaseDNxHDVrkWriter(Args&&... args) : Shared(std::forward<Args>(args)...) {}
  ~BaseDNxHDVrkWriter() override { CloseWriter(); }

  int Initialize(const WriterInit& init) override {
    static constexpr vrkblock::CodecRow kRow{
        [](const WriterInit&) { return qvn::media::OvxVideoCodec::kDnxhd; }, {qvn::media::OvxVideoCodec::kDnxhd}, 1,
        true, true, true,
        vrkblock::CodecRow::Rate::WhenUnset, [](const WriterInit& i, const VrkMXFInfoEx& info) -> std::int32_t {
          // Layout 4 decides before the height does. A height not listed keeps the standard the
          // record already has.
          if (info.m_nVideoLayout == 4) return 6;
          return i.height == 720 ? 3 : i.height == 1080 ? 4 : i.height == 2160 ? 6 : info.m_nVideoStandard;
        }};
    VrkMXFInfoEx* info = this->BeginInitialize(init, kRow);
    if (info == nullptr) return -1;
    // A kind already in the record stays. Otherwise flag 0x100 gives 3, and the bit rate decides
    // the rest: 130 Mbit gives 2 in systems 3 and 6, where the limit is 120, but 1 in the others,
    // where it is 145.
    if (info->m_nDnxHdKind == 0) {
      const bool is50 = init.videoSystem == 3 || init.videoSystem == 6;
      info->m_nDnxHdKind = (init.codecFlags & 0x100) ? 3 : init.bitRate > (is50 ? 120000000 : 145000000) ? 2 : 1;
    }
    // 0 marks the field size as unknown, so the first picture of the clip is read for it and the
    // buffer is sized anew.
    m_nFieldSize = 0;
    return this->CommitInitialize(*info);
  }

  // Standard frames: one or two whole fields, each with its header.
  int WriteVideoFrame(const std::uint8_t* picture, std::uint32_t size, float** channels, std::uint32_t samples,
                      std::uint32_t count) override {
    const int a = this->AddAudioSamples(channels, count, samples);
    if (a != 0) return a;
    if (m_nFieldSize == 0 && !AllocateFieldBuffer(picture, size)) return -1;
    // The division rounds down: a picture of two field sizes gives two fields, and bytes behind
    // the last whole field are not written.
    const std::uint32_t n = size / m_nFieldSize;
    int r = 0;
    for (std::uint32_t f = 0; f < n; ++f) {
      std::uint8_t* at = WritePosition();
      if (at == nullptr || !Fits(m_nFieldSize)) return -1;
      // The field is copied straight to its place in the buffer. WriteDNxHDField notices that and
      // does not copy it again.
      std::memcpy(at, picture + std::size_t{f} * m_nFieldSize, m_nFieldSize);
      const std::size_t length = TrimField(at, m_nFieldSize);
      r = WriteDNxHDField(at, static_cast<std::uint32_t>(length), false);
    }
    if (r != 0) LOG4CXX_ERROR(WriterLogger(), "BaseDNxHDVrkWriter: FAILED to Write Avid DNxHD(R) Frame ! - " << r);
    return r;
  }

  // Server fields: private data, then the stored field.
  int WriteVideoFrameEx(const std::uint8_t* picture, std::uint32_t size, float** channels, std::uint32_t samples,
                        std::uint32_t count) override {
    const int a = this->AddAudioSamples(channels, count, samples);
    if (a != 0) return a;
    this->PrependAncillary(picture, size);
    const std::uint8_t* essence = picture;
    std::uint32_t rest = size;
    const std::uint32_t priv = picture && size ? zok::SkipVrkPrivateData(essence, rest) : 0;
    if (m_nFieldSize == 0 && !AllocateFieldBuffer(essence, rest)) return -1;
    std::uint32_t length = rest;
    // A single channel's field shorter than the full size is taken as already trimmed and written
    // from where it lies. With several channels it has to go into the buffer in any case.
    if (this->m_nVideoChannels > 1 || rest >= m_nFieldSize) {
      std::uint8_t* at = WritePosition();
      if (at == nullptr || !Fits(size)) return -1;
      std::memcpy(at, picture, size);
      // Trimming works on the field only, behind the private data, whose length is added back when
      // the field is written.
      length = static_cast<std::uint32_t>(TrimField(at + priv, rest));
      picture = at;
    }
    const int r = WriteDNxHDField(picture, priv + length, false);
    if (r != 0) LOG4CXX_ERROR(WriterLogger(), "BaseDNxHDVrkWriter: FAILED to Write Avid DNxHD(R) Frame ! - " << r);
    return r;
  }

  void CloseWriter() override {
    Base::CloseWriter();
    m_buffer.clear();
    m_buffer.shrink_to_fit();
  }

 protected:
  bool AllocateFieldBuffer(const std::uint8_t* picture, std::uint32_t size) {
    // The field size is known only from the VC-3 header, so a first picture without a readable one
    // is refused and the next is tried in its place.
    if (picture == nullptr || !ReadFrameHeader(picture, size) || FrameInfo().fieldSize <= 0) {
      LOG4CXX_ERROR(WriterLogger(), "BaseDNxHDVrkWriter: no VC-3 frame header in the first picture");
      return false;
    }
    m_nFieldSize = static_cast<std::uint32_t>(FrameInfo().fieldSize);
    // Each channel gets 16384 bytes beyond the field size, since private and ancillary data are
    // stored in front of the field.
    m_buffer.assign((std::size_t{m_nFieldSize} + 16384) * static_cast<std::size_t>(this->m_nVideoChannels), 0);
    m_nUsed = 0;
    return true;
  }
  // Null until a first picture has sized the buffer, and again after CloseWriter.
  std::uint8_t* WritePosition() { return m_buffer.empty() ? nullptr : m_buffer.data() + m_nUsed; }
  // The whole picture with its private and ancillary data must fit.
  bool Fits(std::size_t bytes) const {
    if (bytes <= m_buffer.size() - m_nUsed) return true;
    LOG4CXX_ERROR(WriterLogger(), "BaseDNxHDVrkWriter: field of " << bytes << " bytes does not fit the buffer");
    return false;
  }

  int WriteDNxHDField(const std::uint8_t* field, std::uint32_t size, bool skipAudio) {
    this->m_video[m_nElements].nSize = static_cast<std::int32_t>(size);
    // Tells a field that the caller has already put into the buffer from one that still lies
    // elsewhere.
    const bool inBuffer = field >= m_buffer.data() && field < m_buffer.data() + m_buffer.size();
    if (this->m_nVideoChannels > 1) {
      if (!inBuffer) {
        if (!Fits(size)) return -1;
        std::memcpy(m_buffer.data() + m_nUsed, field, size);
      }
      // Moves on only with several channels. With one it stays 0, and every field reuses the start
      // of the buffer.
      m_nUsed += size;
    }
    if (++m_nElements < static_cast<std::uint32_t>(this->m_nVideoChannels)) return 0;
    const bool gathered = this->m_nVideoChannels > 1;
    const std::uint8_t* data = gathered ? m_buffer.data() : field;
    // A position is a single field here, so it takes one field of audio whether the clip is
    // interlaced or not.
    const std::uint32_t r = this->WritePositionWithAudio(data, gathered ? m_nUsed : size, 1, !skipAudio);
    m_nElements = 0;
    m_nUsed = 0;
    return static_cast<int>(r);
  }

  std::uint32_t m_nFieldSize = 0;
  std::vector<std::uint8_t> m_buffer;
  // Bytes of the open position already in m_buffer. Fits relies on it not passing the buffer's
  // size.
  std::size_t m_nUsed = 0;
};

// AVC-Intra and XAVC-Intra pictures in the servers' layout (slices behind
// the private data, no parameter sets), one per position.
template <class Base>
class BaseAVCIntraVrkWriter : public vrkblock::PositionWriter<Base> {
  using Shared = vrkblock::PositionWriter<Base>;
  using Shared::m_gather;
  using Shared::m_nElements;

 public:
  template <class... Args>
  explicit BaseAVCIntraVrkWriter(Args&&... args) : Shared(std::forward<Args>(args)...) {}
  ~BaseAVCIntraVrkWriter() override { CloseWriter(); }

  int Initialize(const WriterInit& init) override {
    this->ReportWriterInit(init);
    VrkMXFInfoEx& info = this->Info();
    // The caller has to set the compression type in the record beforehand: the element format and
    // the codec name are both taken from it, not from the set-up.
    if (qvn::media::OvxVideoCodecOf(info.m_nCompressionType) == qvn::media::OvxVideoCodec::kNotSet) {
      LOG4CXX_ERROR(WriterLogger(), "BaseAVCIntraVrkWriter::Initialize: Invalid writer parameters");
      return -1;
    }
    this->m_nVideoSystem = init.videoSystem;
    this->m_startTimecode = init.startTimecode;
    this->m_nVideoChannels = init.videoChannels < 1 ? 1 : init.videoChannels;
    m_nFieldsPerPicture = init.videoSystem < 6 ? 2 : 1;
    this->m_nAspectRatio = init.aspectRatio;
    for (BlockVideoInfo& v : this->m_video) {
      v = BlockVideoInfo{};
      v.nFormat = info.m_nCompressionType;
      v.nWidth = init.width;
      v.nHeight = init.height;
      v.nFieldCount = static_cast<std::int32_t>(m_nFieldsPerPicture);
    }
    this->SetupAudio(init.audioChannels, init.videoSystem);
    if (!this->InitVrkMetadata(init)) return -1;
    // The clip table names the codec of what is written, not the codec of the
    // source whose metadata the information was loaded from.
    info.m_nVideoCodec = qvn::media::OvxVideoCodecOf(info.m_nCompressionType);
    info.m_nVideoSystem = init.videoSystem;
    info.m_nVideoBitrate = vrkblock::RoundedMbit(init.bitRate);
    info.m_byNumberOfAudioTracks = static_cast<std::uint8_t>(this->AudioSlots() / 4);
    info.m_nAspectRatio = init.aspectRatio == 3 ? 3 : 2;
    info.m_nProgressive = (info.m_nVideoLayout == 3 || init.videoSystem > 5) ? 1 : 0;
    info.m_byNumberOfVideos = static_cast<std::uint8_t>(this->m_nVideoChannels);
    info.m_nVideoStandard = init.height < 1080 ? 3 : 4;
    info.m_nStoredWidth = init.width;
    info.m_nStoredHeight = init.height;
    if (this->CommitInfo(info) != 0) return -1;
    this->SetStartPosition(static_cast<std::uint32_t>(info.m_nIn));
    // Here the extra 16384 bytes are added once for the position, not per channel: two channels
    // get 2 * 568832 + 16384 = 1154048.
    if (this->m_nVideoChannels > 1)
      m_gather.Reserve(static_cast<std::size_t>(this->m_nVideoChannels) * 568832 + 16384);
    m_nElements = 0;
    this->m_nFieldsWritten = 0;
    m_helper.SetTimeCode(init.startTimecode);
    return 0;
  }

  int WriteVideoFrameEx(const std::uint8_t* picture, std::uint32_t size, float** channels, std::uint32_t samples,
                        std::uint32_t count) override {
    const int a = this->AddAudioSamples(channels, count, samples);
    if (a != 0) {
      LOG4CXX_ERROR(WriterLogger(), "BaseAVCIntraVrkWriter: FAILED to process audio samples ! - " << a);
      return a;
    }
    // Pictures already in the servers' layout start with FF FE FD FC and pass unchanged; anything
    // else is reduced to its slices first.
    const bool server = picture && size >= 4 && picture[0] == 0xFF && picture[1] == 0xFE && picture[2] == 0xFD &&
                        picture[3] == 0xFC;
    if (!server) {
      const std::uint8_t* slices = nullptr;
      std::uint32_t n = 0;
      if (picture == nullptr || !m_helper.ExtractSlices(picture, size, slices, n)) {
        LOG4CXX_ERROR(WriterLogger(), "BaseAVCIntraVrkWriter: FAILED to format AVC-Intra frame !");
        return -1;
      }
      picture = slices;
      size = n;
    }
    // Comes after the test above, because ancillary data in front would hide the four bytes that
    // mark a server picture.
    this->PrependAncillary(picture, size);
    const int step = this->GatherElement(picture, size, "BaseAVCIntraVrkWriter: ");
    if (step != 0) return step > 0 ? 0 : -1;
    const std::uint32_t r = this->WriteGathered(picture, size, m_nFieldsPerPicture, true);
    if (r != 0) {
      LOG4CXX_ERROR(WriterLogger(), "BaseAVCIntraVrkWriter: FAILED to Write AVC Intra Frame ! - " << r);
      return static_cast<int>(r);
    }
    return 0;
  }

  void CloseWriter() override {
    Base::CloseWriter();
    m_gather.Release();
  }

 protected:
  std::uint32_t m_nFieldsPerPicture = 2;
  CVrkAVCIntraHelper m_helper;
};

// DVCPRO 50 and HD: standard DIF frames are reduced to the servers' layout
// (video DIF blocks only); server frames pass as they are.
template <class Base>
class BaseDVCProVrkWriter : public vrkblock::PositionWriter<Base> {
  using Shared = vrkblock::PositionWriter<Base>;
  using Shared::m_gather;
  using Shared::m_nElements;

 public:
  template <class... Args>
  explicit BaseDVCProVrkWriter(Args&&... args) : Shared(std::forward<Args>(args)...), m_dvc(255, 0) {}
  ~BaseDVCProVrkWriter() override { CloseWriter(); }

  int Initialize(const WriterInit& init) override {
    static constexpr vrkblock::CodecRow kRow{
        [](const WriterInit& i) {
          // 576 lines give kDvcPro50, 720 give kDvcProHdP and 1080 give kDvcProHdI.
          return i.height < 720    ? qvn::media::OvxVideoCodec::kDvcPro50
                 : i.height < 1080 ? qvn::media::OvxVideoCodec::kDvcProHdP
                                   : qvn::media::OvxVideoCodec::kDvcProHdI;
        },
        {qvn::media::OvxVideoCodec::kDvcProHdP, qvn::media::OvxVideoCodec::kDvcProHdI, qvn::media::OvxVideoCodec::kDvcPro50},
        3, false, false, false, vrkblock::CodecRow::Rate::Always, vrkblock::FrameCodecStandard};
    m_nFieldsPerPicture = vrkblock::FieldsPerPicture(init);
    VrkMXFInfoEx* info = this->BeginInitialize(init, kRow);
    if (info == nullptr || this->CommitInitialize(*info) != 0) return -1;
    if (this->m_nVideoChannels > 1) {
      // The room per channel follows the standard just put into the record, then the system. Two
      // channels with standard 4 in system 3 get 2 * (486144 + 16384) = 1005056 bytes.
      const std::uint32_t m = info->m_nVideoStandard == 3 ? 216064
                              : info->m_nVideoStandard == 4 ? (init.videoSystem == 3 ? 486144 : 432188)
                                                            : (init.videoSystem == 3 ? 288000 : 240000);
      m_gather.Reserve(static_cast<std::size_t>(this->m_nVideoChannels) * (m + 16384));
    }
    // The first standard frame after each Initialize is analysed again.
    m_bAnalysed = false;
    return 0;
  }

  int WriteVideoFrameEx(const std::uint8_t* picture, std::uint32_t size, float** channels, std::uint32_t samples,
                        std::uint32_t count) override {
    const int a = this->AddAudioSamples(channels, count, samples);
    if (a != 0) return a;
    this->PrependAncillary(picture, size);
    return WriteDVCProFrame(picture, size, false);
  }

  void CloseWriter() override {
    Base::CloseWriter();
    m_gather.Release();
  }

 protected:
  static bool IsStandardDif(const std::uint8_t* p, std::uint32_t size) {
    static const std::uint8_t kSections[7] = {1, 3, 3, 5, 5, 5, 7};
    static const std::uint8_t kNumbers[7] = {0, 0, 1, 0, 1, 2, 0};
    // Seven blocks of 80 bytes are compared, so 560 bytes have to be there. A single mismatch, or
    // a shorter picture, makes the frame count as server layout.
    if (p == nullptr || size < 7 * 80) return false;
    for (int i = 0; i < 7; ++i)
      if ((p[80 * i] >> 4) != kSections[i] || p[80 * i + 2] != kNumbers[i]) return false;
    return true;
  }

  int WriteDVCProFrame(const std::uint8_t* picture, std::uint32_t size, bool skipAudio) {
    if (IsStandardDif(picture, size)) {
      // One analysis serves the whole clip. When it fails the mark stays unset, and the next
      // standard frame is analysed in its turn.
      if (!m_bAnalysed) {
        if (!m_dvc.AnalyseDIFHeader(picture, size, this->m_nVideoSystem)) return -1;
        m_bAnalysed = true;
      }
      if (!m_dvc.ConvertToVrkLayout(picture, size)) return -1;
      // The server layout lands in the frame buffer; the output buffer is
      // the other direction's.
      picture = m_dvc.FrameBuffer();
      size = m_dvc.ServerFrameSize();
    }
    const int step = this->GatherElement(picture, size, "BaseDVCProVrkWriter: ");
    // An element too large for the buffer gives -2, which keeps it apart from the -1 of a failed
    // analysis or conversion.
    if (step != 0) return step > 0 ? 0 : -2;
    const std::uint32_t r = this->WriteGathered(picture, size, m_nFieldsPerPicture, !skipAudio);
    if (r != 0) {
      LOG4CXX_ERROR(WriterLogger(), "BaseDVCProVrkWriter: FAILED to Write DVCPRO Frame ! - " << r);
      return static_cast<int>(r);
    }
    return 0;
  }

  std::uint32_t m_nFieldsPerPicture = 2;
  bool m_bAnalysed = false;
  CVrkDVCProHelper m_dvc;
};

// ProRes: every field becomes an element of its own, stored as a one-field
// ProRes frame (the frame header repeated in front of each field).
template <class Base>
class BaseProResVrkWriter : public vrkblock::PositionWriter<Base> {
  using Shared = vrkblock::PositionWriter<Base>;
  using Shared::m_nElements;

 public:
  template <class... Args>
  explicit BaseProResVrkWriter(Args&&... args) : Shared(std::forward<Args>(args)...) {}
  ~BaseProResVrkWriter() override { CloseWriter(); }

  // Plain answer of a writer without extra data: -1 here, and SetProResExtra ignores its values. A
  // derived class overrides them to support it.
  virtual int WriteProResExtra(const std::uint8_t*, std::uint32_t, int, int, int) { return -1; }
  virtual void SetProResExtra(int, int, int) {}

  int Initialize(const WriterInit& init) override {
    static constexpr vrkblock::CodecRow kRow{
        [](const WriterInit&) { return qvn::media::OvxVideoCodec::kProRes; }, {qvn::media::OvxVideoCodec::kProRes}, 1, true, true, false,
        vrkblock::CodecRow::Rate::Never,
        [](const WriterInit& i, const VrkMXFInfoEx&) -> std::int32_t { return i.height == 720 ? 3 : 4; }};
    VrkMXFInfoEx* info = this->BeginInitialize(init, kRow);
    if (info == nullptr) return -1;
    // A kind already in the record stays. Otherwise low rates give 3, high ones 2 and those
    // between 1: in system 4, 100 Mbit gives 3, 120 gives 1 and 170 gives 2. Systems 3 and 6 have
    // lower limits.
    if (info->m_nProResKind == 0) {
      const bool is50 = init.videoSystem == 3 || init.videoSystem == 6;
      const std::int64_t rate = init.bitRate;
      info->m_nProResKind = rate <= (is50 ? 86000000 : 102000000) ? 3 : rate > (is50 ? 138000000 : 165000000) ? 2 : 1;
    }
    if (this->CommitInitialize(*info) != 0) return -1;
    // Upper limit for one element: ancillary data, frame header and field together.
    m_nMaxFieldSize = init.height == 720 ? (init.width == 1280 ? 516096 : 442368)
                                         : (init.width == 1920 ? 1032192 : 884736);
    // A progressive record gets twice the room: one channel 1920 wide has 2 * (1032192 + 16384) =
    // 2097152 bytes. The limit per element stays the same.
    const std::size_t frames = info->m_nProgressive ? 2 : 1;
    m_buffer.assign(frames * (std::size_t{m_nMaxFieldSize} + 16384) * static_cast<std::size_t>(this->m_nVideoChannels), 0);
    m_nOffset = 0;
    return 0;
  }

  int WriteVideoFrameEx(const std::uint8_t* picture, std::uint32_t size, float** channels, std::uint32_t samples,
                        std::uint32_t count) override {
    const int a = this->AddAudioSamples(channels, count, samples);
    if (a != 0) return a;
    if (picture == nullptr || size < 2) return -2;
    std::uint32_t at = 0;
    std::uint32_t fields = 1;
    // A whole ProRes frame starts with four bytes of size and the letters icpf, so its header
    // begins at 8. Anything else is read as starting at the frame header and holding one field.
    if (size >= 8 && std::memcmp(picture + 4, "icpf", 4) == 0) {
      at = 8;
      if (size < at + 13) return -2;
      // Bits 2 and 3 of this header byte are the interlace mode: 0x80 gives 0 and one field, 0x88
      // gives 2 and two fields.
      fields = ((picture[at + 12] >> 2) & 3) != 0 ? 2 : 1;
    }
    if (size - at < 2) return -2;
    // The big-endian header size counts from its own first byte: 00 94 is 148, and the first field
    // follows 148 bytes after the header's start.
    const std::uint32_t headerSize = std::uint32_t{picture[at]} << 8 | picture[at + 1];
    if (headerSize > size - at) return -2;
    const std::uint8_t* header = picture + at;
    std::uint32_t pos = at + headerSize;
    int result = 0;
    for (std::uint32_t i = 0; i < fields; ++i) {
      const std::uint32_t remaining = size - pos;
      // pos cannot have passed size, since the header and each field before were checked against
      // what was left. Five bytes are needed to read the field's size.
      if (remaining < 5) {
        LOG4CXX_ERROR(WriterLogger(), "BaseProResVrkWriter: BAD ProRes field size ! [" << i << "]");
        return -2;
      }
      // The size stands big-endian behind the first byte and covers the whole field: 00 01 86 A0
      // is 100000 bytes.
      const std::uint32_t fieldSize = std::uint32_t{picture[pos + 1]} << 24 | std::uint32_t{picture[pos + 2]} << 16 |
                                      std::uint32_t{picture[pos + 3]} << 8 | picture[pos + 4];
      if (remaining < fieldSize || fieldSize == 0) {
        LOG4CXX_ERROR(WriterLogger(), "BaseProResVrkWriter: BAD ProRes field size ! [" << i << "]");
        return -2;
      }
      // Ancillary data goes in front of the first field only, while the frame header is repeated
      // for each. 200 ancillary bytes, a header of 148 and a field of 100000 make an element of
      // 100348.
      const std::uint32_t ancillary = i == 0 && this->m_pAncillary ? this->m_pAncillary->GetDataSize() : 0;
      const std::size_t bytes = std::size_t{headerSize} + ancillary + fieldSize;
      if (bytes > m_nMaxFieldSize || bytes > m_buffer.size() - m_nOffset) return -1;
      std::uint8_t* to = m_buffer.data() + m_nOffset;
      if (ancillary) std::memcpy(to, this->m_pAncillary->GetInnerBuffer(), ancillary);
      std::memcpy(to + ancillary, header, headerSize);
      std::memcpy(to + ancillary + headerSize, picture + pos, fieldSize);
      this->m_video[m_nElements].nSize = static_cast<std::int32_t>(bytes);
      m_nOffset += bytes;
      // With one channel this holds for every field, so an interlaced frame writes two positions,
      // each with one field of audio.
      if (++m_nElements == static_cast<std::uint32_t>(this->m_nVideoChannels)) {
        result = static_cast<int>(this->WritePositionWithAudio(m_buffer.data(), m_nOffset, 1, true));
        m_nElements = 0;
        m_nOffset = 0;
      }
      pos += fieldSize;
    }
    return result;
  }

  void CloseWriter() override {
    Base::CloseWriter();
    m_buffer.clear();
    m_buffer.shrink_to_fit();
  }

 protected:
  std::uint32_t m_nMaxFieldSize = 0;
  std::vector<std::uint8_t> m_buffer;
  // Bytes of the open position already in m_buffer, and so the place of the next element. It
  // returns to 0 with each position written.
  std::size_t m_nOffset = 0;
};

/*
 * Wraps encoded pictures of several codecs as samples of a QuickTime movie and describes each
 * codec to the player. Initialization sets up the movie first and then the stored size, display
 * size and chunk length, since those depend on the video system. For each picture, a codec's
 * WriteVideoFrame checks or repackages the bytes, may report progress, and ends in WriteTail,
 * which stores video, audio and ancillary data in that order. What the first picture reveals (bit
 * rate, class or field count) can still change the geometry and chunk length. The
 * BuildVideoSampleDescription methods later read that same state, so it must be settled before
 * they run.
 */
#include "vrktranscoder/vrkformatwriterex/quicktime/QTCodecWriters.h"
#include "mediavocab/codec/MediaCodes.h"
#include "vrktranscoder/vrkformatwriterex/quicktime/QTJPEGWriter.h"
#include "vrktranscoder/vrkformatwriterex/quicktime/QTProResWriter.h"
#include "vrktranscoder/vrkformatwriterex/quicktime/QTXDCAMWriter.h"

#include "toolbox/xmlpp/xmlwrapper.h"
#include "vrkdatareader/essence/EssenceHelpers.h"
#include "platform/mxf/MxfDictionary.h"
#include "vrktranscoder/vrkformatwriterex/base/WriterLog.h"
#include "vrktranscoder/vrkformatwriterex/target/FrameFormatWriter.h"
#include "toolbox/text/Secrets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace qtbytes;

namespace {
// A free function rather than a member, so the constructors can call it while their base classes
// are still being initialised.
std::int32_t FileFormatOf(std::uint8_t flags) {
  return (flags & kQTSelfContained) ? VrkCommon::kFileFormatQuickTimeMovie : VrkCommon::kFileFormatQuickTimeReference;
}
}  // namespace

// ---------------------------------------------------------------------------
// Shared format-writer operations

CQTCodecWriter::CQTCodecWriter(std::uint8_t flags) : CQTFileWriter(flags), CVrkFormatWriter(FileFormatOf(flags)) {}

CQTCodecWriter::CQTCodecWriter(std::uint8_t flags, std::shared_ptr<IVrkFormatDataWriterFactory> factory)
    : CQTFileWriter(flags), CVrkFormatWriter(std::move(factory), FileFormatOf(flags)) {}

// Both bases parse the same two texts, so each must receive them.
void CQTCodecWriter::ConfigWriter(const char* writerConfig, const char* clipMetadata) {
  CVrkFormatWriter::ConfigWriter(writerConfig, clipMetadata);
  QTConfig(writerConfig, clipMetadata);
}

// Built anew at each call, so a report made while the movie grows and the one made at closing each
// show the state of their moment.
std::string CQTCodecWriter::GetWriterInfoXml() {
  writerInfoXml = GetQTWriterInfoXml();
  return writerInfoXml;
}

int CQTCodecWriter::Open(const std::string& path) { return QTOpenFile(m_pReportHandler, path); }

void CQTCodecWriter::QTReportMasterFile(const std::string& path) {
  CVrkFormatWriter::ReportMasterFile(path, m_pReportHandler);
}

void CQTCodecWriter::ReportCloseInfo() {
  if (m_pReportHandler && DataWriter())
    m_pReportHandler->Report(VrkCommon::kInfo, GetWriterInfoXml(), VrkCommon::kCodeWriterInfo);
}

// The info report goes out first because ReportCloseInfo needs DataWriter(), which is only asked
// for before the file is closed.
void CQTCodecWriter::CloseWriter() {
  ReportCloseInfo();
  // Sampled before closing, so that a non-zero result from a writer that had nothing open is not
  // reported as a failed movie.
  const bool open = DataWriter() != nullptr;
  const int r = QTCloseFile();
  if (open && r != 0)
    Report(VrkCommon::kError,
           "QuickTime movie " + VrkTbx::MaskSecrets(moviePath) + " could not be completed (" +
               std::to_string(r) + "): check the destination's space and connection",
           r);
  FreeCodecBuffers();
}

// IN and OUT are field counts on the same clock as startTimecode; the selection is stored in
// frames relative to the movie's start. IN must not lie before the start timecode, nor OUT before
// IN, because the differences are unsigned. Without a video system there is no field-to-frame
// rule, and the selection stays as it was.
void CQTCodecWriter::SetInOut(std::uint32_t in, std::uint32_t out) {
  if (!startTimecode.HasVideoSystem()) return;
  const auto vs = startTimecode.GetVideoSystem();
  selectionStart = CTimeCode(in - startTimecode.GetFieldCount(), vs).GetFrameCount();
  selectionLength = CTimeCode(out - in, vs).GetFrameCount();
}

// Changes only the length; a selectionStart set by SetInOut is kept.
void CQTCodecWriter::SetDuration(std::uint32_t length) {
  if (!startTimecode.HasVideoSystem()) return;
  selectionLength = CTimeCode(length, startTimecode.GetVideoSystem()).GetFrameCount();
}

// Common first step of the codec writers' Initialize. The parameters are reported before anything
// can fail, and aspectCode is kept for StandardPasp. A non-zero result must stop the caller, which
// otherwise goes on to set geometry and chunk length for a movie that was not set up.
int CQTCodecWriter::InitializeMovie(const WriterInit& init, std::uint32_t durationFields) {
  ReportWriterInit(init);
  aspectCode = init.aspectRatio;
  if (const int r = QTInitialize(init.audioChannels, init.videoSystem, init.stereo, init.startTimecode, nullptr, 0,
                                 durationFields, 0);
      r != 0)
    return r;
  if (IsAncillaryEnabled()) return InitClosedCaptions();
  return 0;
}

// The minimum of 1 matters: callers divide a byte budget by the sample size, which gives 0 for
// very large samples. The value is kept even when there is no video track yet.
void CQTCodecWriter::SetVideoChunkLength(std::uint32_t length) {
  videoChunkLength = std::max<std::uint32_t>(1, length);
  if (videoTrack) videoTrack->SetChunkSize(videoChunkLength);
}

// Call this before writing a frame. The test is for equality, so the report goes out when exactly
// three chunks are complete: with a chunk length of 10, just before the 31st frame is written. A
// greater-or-equal test would report at each later frame too.
void CQTCodecWriter::ReportInfoWhileGrowing() {
  if (QTFileType() != 0 && framesWritten == 3 * videoChunkLength && m_pReportHandler)
    m_pReportHandler->Report(VrkCommon::kInfo, GetWriterInfoXml(), VrkCommon::kCodeWriterInfo);
}

// Common last step of WriteVideoFrame. A null SAMPLE means that no video is due yet but the audio
// and ancillary data must still be taken, as for the first field of a DNxHD frame. The first
// non-zero result ends the call, so what follows it in the order is not written.
int CQTCodecWriter::WriteTail(const std::uint8_t* sample, std::uint32_t size, float** channels, std::uint32_t samples,
                              std::uint32_t channelCount, bool chunkFlag) {
  if (sample) {
    if (const int r = QTWriteVideoFrame(sample, size, 1); r != 0) return r;
  }
  if (const int r = QTAddAudio(samples, channels, channelCount, chunkFlag); r != 0) return r;
  return QTAddAncillaryData(chunkFlag);
}

bool CQTCodecWriter::AddWriterInfo(MSXMLWrapper2::CXmlNode& root) {
  root.AddChild("VideoCodec")->SetText(std::to_string(VideoCodecCode()).c_str());
  root.AddChild("VideoBitRate")->SetText(std::to_string(videoBitRate).c_str());
  return true;
}

// Gives the fixed 78 bytes that follow the size and type of a video sample entry; extensions are
// appended after them. The order and width of the fields are the format itself, so a change to one
// shifts everything behind it.
std::string CQTCodecWriter::VideoDescriptionBytes(const VideoDescription& d) const {
  std::string p;
  PutZeros(p, 6);
  Put16(p, 1);
  Put16(p, d.version);
  Put16(p, d.revision);
  // Exactly four bytes are taken, which is why the vendor strings are padded with a space where
  // needed.
  p.append(d.vendor, 4);
  Put32(p, d.temporalQuality);
  Put32(p, d.spatialQuality);
  Put16(p, static_cast<std::uint32_t>(width) & 0xFFFF);
  Put16(p, static_cast<std::uint32_t>(height) & 0xFFFF);
  // Horizontal and vertical resolution as 16.16 fixed point: 0x48 is 72, so 72.0 dpi.
  Put32(p, 0x00480000);
  Put32(p, 0x00480000);
  Put32(p, 0);
  Put16(p, 1);
  std::string name;
  // The name field is always 32 bytes: a length byte, at most 31 characters, then zeros. "DVCPRO
  // HD 1080i50" gives the length 17, 17 characters and 14 zeros. A longer name is cut so that the
  // length byte still matches the text.
  PutCounted(name, d.compressor.substr(0, 31));
  name.resize(32, '\0');
  p += name;
  // Depth 24, then 0xFFFF for "no colour table".
  Put16(p, 24);
  Put16(p, 0xFFFF);
  return p;
}

// The size counts its own 8-byte header: the two bytes of "fiel" give a size of 10.
void CQTCodecWriter::PutExtension(std::string& p, const char* type, const std::string& fields) {
  Put32(p, static_cast<std::uint32_t>(8 + fields.size()));
  PutType(p, type);
  p += fields;
}

// Colour primaries, transfer function and matrix, where the value 1 stands for BT.709 in all
// three.
std::string CQTCodecWriter::Colr() {
  std::string f;
  PutType(f, "nclc");
  Put16(f, 1);
  Put16(f, 1);
  Put16(f, 1);
  return f;
}

// A COUNT of 1 is a progressive picture and goes with DETAIL 0; with 2, DETAIL gives the order of
// the fields.
std::string CQTCodecWriter::Fiel(std::uint8_t count, std::uint8_t detail) {
  std::string f;
  Put8(f, count);
  Put8(f, detail);
  return f;
}

std::string CQTCodecWriter::Pasp(std::uint32_t h, std::uint32_t v) {
  std::string f;
  Put32(f, h);
  Put32(f, v);
  return f;
}

// Four fractions with denominator 1: width, height, horizontal offset and vertical offset. The
// zero offsets centre the aperture in the picture.
std::string CQTCodecWriter::Clap(std::uint32_t w, std::uint32_t h) {
  std::string f;
  for (std::uint32_t v : {w, 1u, h, 1u, 0u, 1u, 0u, 1u}) Put32(f, v);
  return f;
}

// Pixel shapes for standard definition; system 3 is the 625-line case and aspectCode 3 is
// widescreen. On 704 active samples by 480 lines, 40/33 gives a width of about 853 square pixels
// (16:9), and 10/11 gives 640 (4:3).
std::string CQTCodecWriter::StandardPasp() const {
  if (videoSystem == 3) return aspectCode == 3 ? Pasp(118, 81) : Pasp(59, 54);
  return aspectCode == 3 ? Pasp(40, 33) : Pasp(10, 11);
}

// ---------------------------------------------------------------------------
// DV, DVCPRO, DVCPRO 50

CQTDVWriter::CQTDVWriter(std::uint8_t flags, std::int32_t kind) : CQTCodecWriter(flags), dvKind(kind) {
  videoSideExtension = ".dv";
}

// Kind 1 is DVCPRO and kind 2 is DVCPRO 50, as in the name table of the sample description; other
// kinds get 20.
std::int32_t CQTDVWriter::VideoCodecCode() const { return dvKind == 1 ? 21 : (dvKind == 2 ? 9 : 20); }

// Also the first half of CQTDVHDWriter::Initialize, which then replaces the display width and the
// chunk length set here.
int CQTDVWriter::InitializeDV(const WriterInit& init) {
  displayHeight = init.height;
  displayWidth = init.width;
  if (const int r = InitializeMovie(init, init.length); r != 0) return r;
  SetVideoChunkLength(10);
  return 0;
}

int CQTDVWriter::Initialize(const WriterInit& init) { return InitializeDV(init); }

// Opens and sets up in one call without going through InitializeMovie, so captions have to be
// initialised here as well. A negative bit rate is stored as 0.
int CQTDVWriter::OpenAndInitialize(const std::string& path, std::uint8_t system, std::int32_t bitRate,
                                   int audioChannels, bool stereo, const CTimeCode& start) {
  if (const int r = QTOpenAndInitialize(path, system, audioChannels, stereo, start, 0, 0); r != 0) return r;
  if (IsAncillaryEnabled()) {
    if (const int r = InitClosedCaptions(); r != 0) return r;
  }
  SetVideoChunkLength(10);
  videoBitRate = static_cast<std::uint32_t>(std::max(0, bitRate));
  return 0;
}

int CQTDVWriter::WriteVideoFrame(const std::uint8_t* picture, std::uint32_t size, float** channels,
                                 std::uint32_t samples, std::uint32_t channelCount) {
  if (!picture || size == 0) return -1;
  ReportInfoWhileGrowing();
  return WriteTail(picture, size, channels, samples, channelCount);
}

// The sample type depends on both kind and system, the name on the kind alone: kind 1 is "dvpp"
// for system 3 and "dvc " otherwise, and "DVCPRO" in both cases. The clamp keeps a kind outside 0
// to 2 from indexing past the name table.
void CQTDVWriter::BuildVideoSampleDescription(CQTAtom* stsd) {
  static const char* kNames[] = {"DV", "DVCPRO", "DVCPRO 50"};
  const char* code = "dvc ";
  if (dvKind == 0 && videoSystem == 3) code = "dvcp";
  if (dvKind == 1 && videoSystem == 3) code = "dvpp";
  if (dvKind == 2) code = videoSystem == 3 ? "dv5p" : "dv5n";
  VideoDescription d;
  d.version = 1;
  d.vendor = "vrk ";
  d.spatialQuality = 512;
  d.compressor = kNames[std::clamp(dvKind, 0, 2)];
  std::string p = VideoDescriptionBytes(d);
  PutExtension(p, "fiel", Fiel(2, 14));
  PutExtension(p, "pasp", StandardPasp());
  stsd->AddChild(code, std::move(p));
}

// Either height may show 1080, because CQTDVHDWriter sets height itself but leaves displayHeight
// as the caller gave it.
std::string CQTDVWriter::GetPixelAspectRatioName() {
  if (static_cast<std::uint32_t>(displayHeight) == 1080 || height == 1080)
    return videoSystem == 3 ? "HD-(1440x1080)" : "HD-(1280x1080)";
  if (videoSystem == 3 && static_cast<std::uint32_t>(displayHeight) < 720) return "PAL-601";
  return "square";
}

// Systems from 6 up are the progressive ones, so field order has no meaning there.
std::string CQTDVWriter::GetFieldDominanceName() {
  if (videoSystem >= 6) return "none";
  return dvKind == 3 ? "upper" : "lower";
}

// ---------------------------------------------------------------------------
// DVCPRO HD

int CQTDVHDWriter::Initialize(const WriterInit& init) {
  // Must come first: InitializeDV sets a display width and a chunk length of 10 that the lines
  // below replace.
  if (const int r = InitializeDV(init); r != 0) return r;
  videoBitRate = static_cast<std::uint32_t>(std::max(0, init.bitRate));
  // Systems below 6 are 1080-line interlaced, the others 720-line progressive. The stored width is
  // smaller than the display width, and the "pasp" extension makes up the difference.
  if (init.videoSystem < 6) {
    height = 1080;
    displayWidth = 1920;
    progressive = 0;
    // 29.97 Hz systems carry 1280 samples a line, like the 60 Hz family.
    width = init.videoSystem == 4 || init.videoSystem == 5 ? 1280 : 1440;
    SetVideoChunkLength(init.videoSystem == 4 ? 8 : 7);
  } else {
    width = 960;
    height = 720;
    displayWidth = 1280;
    progressive = 1;
    SetVideoChunkLength(init.videoSystem == 6 ? 14 : 17);
  }
  return 0;
}

void CQTDVHDWriter::BuildVideoSampleDescription(CQTAtom* stsd) {
  const char* code;
  const char* name;
  if (!progressive) {
    code = videoSystem == 3 ? "dvh5" : "dvh6";
    name = videoSystem == 3 ? "DVCPRO HD 1080i50" : "DVCPRO HD 1080i60";
  } else {
    code = videoSystem == 6 ? "dvhq" : "dvhp";
    name = videoSystem == 6 ? "DVCPRO HD 720p50" : "DVCPRO HD 720p60";
  }
  VideoDescription d;
  d.version = 1;
  d.vendor = "vrk ";
  d.spatialQuality = 512;
  d.compressor = name;
  std::string p = VideoDescriptionBytes(d);
  PutExtension(p, "colr", Colr());
  PutExtension(p, "fiel", progressive ? Fiel(1, 0) : Fiel(2, 9));
  // These ratios stretch the stored width to the display width: 1440 x 4/3 = 1920, 1280 x 3/2 =
  // 1920 and 960 x 4/3 = 1280. They must change together with the widths in Initialize.
  PutExtension(p, "pasp", progressive || videoSystem == 3 ? Pasp(4, 3) : Pasp(3, 2));
  // Measured in display pixels, not stored ones. Both sizes leave 16 columns and 9 lines free on
  // each side: 1920 - 1888 = 32 and 1080 - 1062 = 18.
  PutExtension(p, "clap", progressive ? Clap(1248, 702) : Clap(1888, 1062));
  // Four zero bytes end the list of extensions.
  Put32(p, 0);
  stsd->AddChild(code, std::move(p));
}

// ---------------------------------------------------------------------------
// DNxHD

CQTDNxHDWriter::CQTDNxHDWriter(std::uint8_t flags) : CQTCodecWriter(flags) { videoSideExtension = ".dnx"; }

int CQTDNxHDWriter::Initialize(const WriterInit& init) {
  if (const int r = InitializeMovie(init, init.length); r != 0) return r;
  videoBitRate = static_cast<std::uint32_t>(std::max(0, init.bitRate));
  // Zero marks that no header has been read, so the next picture is parsed. The size below holds
  // until that header shows a 720-line format.
  dnxFieldsPerFrame = 0;
  width = 1920;
  height = 1080;
  return 0;
}

// Accepts a whole frame or one field per call. Fields of an interlaced frame are joined, since a
// movie sample must hold both.
int CQTDNxHDWriter::WriteVideoFrame(const std::uint8_t* picture, std::uint32_t size, float** channels,
                                    std::uint32_t samples, std::uint32_t channelCount) {
  if (!picture || size == 0) return -1;
  // A refused picture leaves dnxFieldsPerFrame at 0, so the next one is examined in its turn. The
  // size check also protects the divisions below from a zero divisor.
  if (dnxFieldsPerFrame == 0) {
    DNxHDEssenceInfo info;
    if (!ParseDNxHDFrameHeader(picture, size, info) || info.fieldSize <= 0 ||
        (info.fieldsPerFrame != 1 && info.fieldsPerFrame != 2)) {
      const std::string text = "DNxHD frame refused: no usable VC-3 header (compression ID " +
                               std::to_string(info.compressionId) + ", picture size " +
                               std::to_string(info.fieldSize) + ")";
      LOG4CXX_ERROR(WriterLogger(), "CQTDNxHDWriter::WriteVideoFrame: " << text);
      Report(VrkCommon::kError, text, -1);
      return -1;
    }
    dnxFieldsPerFrame = info.fieldsPerFrame;
    dnxPictureSize = info.fieldSize;
    dnxCompressionId = info.compressionId;
    if (dnxCompressionId >= 1250 && dnxCompressionId <= 1252) {
      width = 1280;
      height = 720;
    }
    // Fits about 2 MiB of video into a chunk: two fields of 300000 bytes give 2097152 / 600000 = 3
    // frames. A frame above 2 MiB gives 0, which SetVideoChunkLength raises to 1.
    SetVideoChunkLength(static_cast<std::uint32_t>(
        0x200000u / (static_cast<std::uint64_t>(dnxFieldsPerFrame) * static_cast<std::uint32_t>(dnxPictureSize))));
    dnxPendingPictures = 0;
  }
  const auto pictureBytes = static_cast<std::uint32_t>(dnxPictureSize);
  const std::uint32_t pictures = size / pictureBytes;
  // Skipped for a second field: framesWritten has not moved since the first one, and the same
  // report would go out twice.
  if (dnxPendingPictures == 0) ReportInfoWhileGrowing();
  // The first field is copied to offset 0 and only its audio and ancillary data go on, with a
  // false chunk flag. The second goes to offset pictureBytes, and then both are written as one
  // sample. A count of 1 means that SIZE covers the pictureBytes being copied.
  if (dnxFieldsPerFrame == 2 && pictures == 1) {
    if (dnxFrameBuffer.empty()) dnxFrameBuffer.resize(2 * static_cast<std::size_t>(pictureBytes));
    std::memcpy(dnxFrameBuffer.data() + static_cast<std::size_t>(dnxPendingPictures) * pictureBytes, picture,
                pictureBytes);
    if (dnxPendingPictures == 0) {
      dnxPendingPictures = 1;
      return WriteTail(nullptr, 0, channels, samples, channelCount, false);
    }
    dnxPendingPictures = 0;
    return WriteTail(dnxFrameBuffer.data(), 2 * pictureBytes, channels, samples, channelCount, true);
  }
  // The input goes straight through, and no field is left waiting for a partner.
  dnxPendingPictures = 0;
  return WriteTail(picture, size, channels, samples, channelCount, true);
}

void CQTDNxHDWriter::CloseWriter() {
  // The first header may have changed the size to 1280x720, so the display size is taken over only
  // now. It must precede the base call, which reports and completes the movie.
  displayWidth = width;
  displayHeight = height;
  CQTCodecWriter::CloseWriter();
}

bool CQTDNxHDWriter::AddWriterInfo(MSXMLWrapper2::CXmlNode& root) {
  CQTCodecWriter::AddWriterInfo(root);
  // The ID stays out of the report until a header has supplied one.
  if (dnxCompressionId != 0) root.AddChild("DNxHDCompressionID")->SetText(std::to_string(dnxCompressionId).c_str());
  return true;
}

// The field count and compression ID come from the first picture's header, so a picture must have
// been accepted before this runs. Each extension repeats its own type, followed by "0001", inside
// its payload: "ACLR" has 16 bytes of fields and a size of 24.
void CQTDNxHDWriter::BuildVideoSampleDescription(CQTAtom* stsd) {
  VideoDescription d;
  d.version = 1;
  d.revision = 1;
  d.vendor = "AVID";
  d.compressor = "Avid DNxHD Codec";
  std::string p = VideoDescriptionBytes(d);
  std::string aclr;
  PutType(aclr, "ACLR");
  PutType(aclr, "0001");
  Put32(aclr, 1);
  Put32(aclr, 0);
  PutExtension(p, "ACLR", aclr);
  std::string aprg;
  PutType(aprg, "APRG");
  PutType(aprg, "0001");
  Put32(aprg, static_cast<std::uint32_t>(dnxFieldsPerFrame));
  Put32(aprg, 0);
  PutExtension(p, "APRG", aprg);
  std::string ares;
  PutType(ares, "ARES");
  PutType(ares, "0001");
  Put32(ares, static_cast<std::uint32_t>(dnxCompressionId));
  Put32(ares, static_cast<std::uint32_t>(width));
  // Lines per coded picture, not per frame: 540 for interlaced 1080.
  Put32(ares, static_cast<std::uint32_t>(dnxFieldsPerFrame == 2 ? height / 2 : height));
  Put32(ares, static_cast<std::uint32_t>(dnxFieldsPerFrame));
  Put32(ares, 0);
  Put32(ares, 4);
  PutZeros(ares, 80);
  PutExtension(p, "ARES", ares);
  Put32(p, 0);
  stsd->AddChild("AVdn", std::move(p));
}

// ---------------------------------------------------------------------------
// AVC-Intra

CQTAVCIntraWriter::CQTAVCIntraWriter(std::uint8_t flags, std::shared_ptr<IVrkFormatDataWriterFactory> factory)
    : CQTCodecWriter(flags, std::move(factory)) {
  videoSideExtension = ".avci";
}

// The factory handed to the constructor, if there is one, decides where the movie's data goes.
int CQTAVCIntraWriter::Open(const std::string& path) {
  if (m_pDataWriterFactory) return QTOpenFile(m_pReportHandler, path, m_pDataWriterFactory);
  return QTOpenFile(m_pReportHandler, path);
}

// Relies on videoSystem and class50 being set, and runs again when the first frame reveals the
// class. Class 50 stores three quarters of the display width: 1440 for 1920, 960 for 1280. Below
// system 6 the widths do not depend on H.
void CQTAVCIntraWriter::SetGeometry(std::int32_t h) {
  height = h;
  if (videoSystem < 6) {
    displayWidth = 1920;
    width = class50 ? 1440 : 1920;
    SetVideoChunkLength(videoSystem == 4 ? 8 : 7);
  } else {
    if (class50) {
      width = h <= 720 ? 960 : 1440;
      displayWidth = h <= 720 ? 1280 : 1920;
    } else {
      width = displayWidth = h > 720 ? 1920 : 1280;
    }
    SetVideoChunkLength(videoSystem == 6 ? 14 : 17);
  }
}

int CQTAVCIntraWriter::Initialize(const WriterInit& init) {
  // Without a bit rate, class 100 is assumed and classKnown stays false, so that the first frame
  // can correct it. With one, 50000000 selects class 50 and 100000000 does not.
  classKnown = init.bitRate > 0;
  class50 = classKnown && init.bitRate < 100000000 ? 1 : 0;
  displayWidth = init.width;
  displayHeight = init.height;
  if (const int r = InitializeMovie(init, init.length); r != 0) return r;
  progressive = init.progressive ? 1 : 0;
  // Kept apart from height so that the geometry can be worked out again from the requested value
  // once the class is known.
  initHeight = init.height > 0 ? init.height : (init.videoSystem < 6 ? 1080 : 720);
  SetGeometry(initHeight);
  avcHelper.SetTimeCode(startTimecode);
  return 0;
}

int CQTAVCIntraWriter::OpenAndInitialize(const std::string& path, std::uint8_t system, std::int32_t bitRate,
                                         int audioChannels, bool stereo, const CTimeCode& start) {
  if (const int r = QTOpenAndInitialize(path, system, audioChannels, stereo, start, 0, 0); r != 0) return r;
  if (IsAncillaryEnabled()) {
    if (const int r = InitClosedCaptions(); r != 0) return r;
  }
  SetVideoChunkLength(10);
  videoBitRate = static_cast<std::uint32_t>(std::max(0, bitRate));
  classKnown = bitRate > 0;
  class50 = classKnown && bitRate < 100000000 ? 1 : 0;
  return 0;
}

int CQTAVCIntraWriter::WriteVideoFrame(const std::uint8_t* picture, std::uint32_t size, float** channels,
                                       std::uint32_t samples, std::uint32_t channelCount) {
  if (!picture || size == 0) return -1;
  // Tried only before the first frame is written, because the class sets the stored width for the
  // whole movie. If no valid mode is found, the assumed class stays.
  if (!classKnown && framesWritten == 0) {
    // No bit rate was announced: the first frame's mode gives the class.
    const int mode = DetectAVCIntraMode(picture, size);
    if (IsAVCIntraModeValid(mode)) {
      class50 = GetAVCIntraBitRateMbps(mode) < 100 ? 1 : 0;
      classKnown = true;
      // After OpenAndInitialize no initHeight may have been set; the movie's own height then
      // serves.
      SetGeometry(initHeight > 0 ? initHeight : height);
    }
  }
  const std::uint8_t* out = nullptr;
  std::uint32_t outSize = 0;
  // The helper's output, not PICTURE, becomes the sample. A refusal returns before WriteTail, so
  // the audio of that call is not written either.
  if (!avcHelper.BuildFrameHeaderForWriter(kAVCIntraUnknownMode, picture, size, out, outSize, &headerBuffer, 0) ||
      !out || outSize == 0) {
    LOG4CXX_ERROR(WriterLogger(), "CQTAVCIntraWriter::WriteVideoFrame: frame of " << size
                                                                                  << " bytes is no AVC-Intra frame");
    return -1;
  }
  ReportInfoWhileGrowing();
  return WriteTail(out, outSize, channels, samples, channelCount);
}

// The type is built from class and format: class 50, progressive, 960 wide and system 6 give
// "ai5q" and "AVC-Intra 50M 720p25/50". The stored width separates 1080 from 720 lines, as 1440
// and 1920 lie above 1280 while 960 and 1280 do not.
void CQTAVCIntraWriter::BuildVideoSampleDescription(CQTAtom* stsd) {
  std::string code = class50 ? "ai5" : "ai1";
  std::string name = class50 ? "AVC-Intra 50M " : "AVC-Intra 100M ";
  if (!progressive) {
    code += videoSystem == 3 ? '5' : '6';
    name += videoSystem == 3 ? "1080i50" : "1080i60";
  } else if (width > 1280) {
    code += videoSystem == 6 ? '2' : '3';
    name += videoSystem == 6 ? "1080p25/50" : "1080p24/30/60";
  } else {
    code += videoSystem == 6 ? 'q' : 'p';
    name += videoSystem == 6 ? "720p25/50" : "720p24/30/60";
  }
  VideoDescription d;
  d.version = 1;
  d.vendor = "vrk ";
  d.spatialQuality = 512;
  d.compressor = name;
  std::string p = VideoDescriptionBytes(d);
  PutExtension(p, "colr", Colr());
  PutExtension(p, "fiel", progressive ? Fiel(1, 0) : Fiel(2, 9));
  PutExtension(p, "pasp", Pasp(1, 1));
  PutExtension(p, "clap", progressive && width <= 1280 ? Clap(1248, 702) : Clap(1888, 1062));
  Put32(p, 0);
  stsd->AddChild(code.c_str(), std::move(p));
}

std::string CQTAVCIntraWriter::GetPixelAspectRatioName() {
  if (height == 1080) return class50 ? "HD-(1440x1080)" : "HD-(1920x1080)";
  return class50 ? "HD-(960x720)" : "HD-(1280x720)";
}

// ---------------------------------------------------------------------------
// IMX

CQTIMXWriter::CQTIMXWriter(std::uint8_t flags) : CQTCodecWriter(flags) { videoSideExtension = ".imx"; }

// Bytes per frame, the bit rate over 8 times the frame rate: 25 x 8 = 200 and 29.97 x 8 = 239.76.
// At 50 Mbit/s that is 250000 or 208542 bytes.
std::uint32_t CQTIMXWriter::PictureSizeFor(std::uint32_t bitRate, std::uint8_t system) {
  if (system == 3) return bitRate / 200;
  return static_cast<std::uint32_t>(std::lround(bitRate / 239.76));
}

// Rounds up to whole 512-byte blocks with room for two 20-byte key and length headers, one for the
// picture and one for the fill. P = 250000 gives 250368. P = 480 first gives 512, which is less
// than the 520 needed, so a further block makes it 1024.
std::uint32_t CQTIMXWriter::SampleSizeFor(std::uint32_t p) {
  const std::uint64_t x = static_cast<std::uint64_t>(p) + 20;
  std::uint64_t s = x / 512 * 512 + 512;
  if (s < static_cast<std::uint64_t>(p) + 40) s += 512;
  return static_cast<std::uint32_t>(s);
}

// Prepares everything in the sample that stays the same from frame to frame; WriteVideoFrame then
// replaces only the picture bytes from offset 20. Needs imxBitRate and videoSystem. A filled
// imxSample also serves as the sign that the layout is done.
void CQTIMXWriter::LayOutSample() {
  imxPictureSize = PictureSizeFor(imxBitRate, videoSystem);
  imxSampleSize = SampleSizeFor(imxPictureSize);
  imxSample.assign(imxSampleSize, 0);
  // A D-10 content package's picture element, then the version 1 fill.
  static constexpr auto kPictureKey = Vrk_Mxf::Dictionary::ElementKey(0x05, 0x01, 0x01, 0x00);
  const auto& kFillKey = Vrk_Mxf::Dictionary::kFillKeyV1;
  // 0x83 announces a length in three big-endian bytes: 250000 becomes 83 03 D0 90.
  const auto ber = [this](std::size_t at, std::uint32_t v) {
    imxSample[at] = 0x83;
    imxSample[at + 1] = static_cast<std::uint8_t>(v >> 16);
    imxSample[at + 2] = static_cast<std::uint8_t>(v >> 8);
    imxSample[at + 3] = static_cast<std::uint8_t>(v);
  };
  std::memcpy(imxSample.data(), kPictureKey.data(), 16);
  ber(16, imxPictureSize);
  std::memcpy(imxSample.data() + 20 + imxPictureSize, kFillKey.data(), 16);
  // The fill value takes what remains after the picture and both headers, 328 bytes for a
  // 250000-byte picture. SampleSizeFor guarantees that this is not negative.
  ber(36 + imxPictureSize, imxSampleSize - imxPictureSize - 40);
  // At most 10 frames and about 2 MiB: samples of 250368 bytes give 8 to a chunk.
  SetVideoChunkLength(std::min<std::uint32_t>(10, 0x200000u / imxSampleSize));
}

int CQTIMXWriter::Initialize(const WriterInit& init) {
  if (const int r = InitializeMovie(init, init.length); r != 0) return r;
  imxBitRate = videoBitRate = static_cast<std::uint32_t>(std::max(0, init.bitRate));
  width = 720;
  height = videoSystem == 3 ? 576 : 486;
  // With no bit rate the sample stays empty, and WriteVideoFrame lays it out from the first
  // picture.
  if (imxBitRate) LayOutSample();
  return 0;
}

int CQTIMXWriter::WriteVideoFrame(const std::uint8_t* picture, std::uint32_t size, float** channels,
                                  std::uint32_t samples, std::uint32_t channelCount) {
  if (!picture || size == 0) return -1;
  if (imxSample.empty()) {
    // No bit rate was announced: the first picture's size gives it, to the
    // nearest 10 Mbit/s.
    const double perFrame = videoSystem == 3 ? 200.0 : 239.76;
    // For system 3, 250000 bytes give 250000 x 200 / 1e7 = 5, so 50 Mbit/s. A picture under 25000
    // bytes rounds to 0 and is refused; the sample is still empty then, so the next picture is
    // tried.
    imxBitRate = videoBitRate = static_cast<std::uint32_t>(std::lround(size * perFrame / 1e7) * 10000000);
    if (imxBitRate == 0) return -1;
    LayOutSample();
  }
  if (size > imxPictureSize) {
    // Only stuffing may be dropped: anything else would cut the picture.
    for (std::uint32_t i = imxPictureSize; i < size; ++i) {
      if (picture[i] != 0) {
        const std::string text = "IMX frame of " + std::to_string(size) + " bytes does not fit the " +
                                 std::to_string(imxPictureSize) + "-byte picture of " +
                                 std::to_string(imxBitRate / 1000000) + " Mbit/s";
        LOG4CXX_ERROR(WriterLogger(), "CQTIMXWriter::WriteVideoFrame: " << text);
        Report(VrkCommon::kError, text, -1);
        return -1;
      }
    }
  }
  const std::uint32_t n = std::min(size, imxPictureSize);
  std::memcpy(imxSample.data() + 20, picture, n);
  // Clears the rest of the picture area, where the end of a longer previous picture would
  // otherwise remain.
  std::memset(imxSample.data() + 20 + n, 0, imxPictureSize - n);
  ReportInfoWhileGrowing();
  return WriteTail(imxSample.data(), imxSampleSize, channels, samples, channelCount);
}

void CQTIMXWriter::CloseWriter() {
  // Set before the base call, which reports and completes the movie with these values.
  displayWidth = width;
  displayHeight = height;
  fieldsPerFrame = 2;
  CQTCodecWriter::CloseWriter();
}

// The type carries the rate in tens of Mbit/s and the system: 50 Mbit/s is "mx5p" for system 3, 30
// Mbit/s is "mx3n" otherwise. imxBitRate must therefore be known by now, from Initialize or the
// first picture.
void CQTIMXWriter::BuildVideoSampleDescription(CQTAtom* stsd) {
  char code[16];
  std::snprintf(code, sizeof code, "mx%u%c", imxBitRate / 10000000, videoSystem == 3 ? 'p' : 'n');
  char name[64];
  std::snprintf(name, sizeof name, "MPEG IMX %s (%u Mb/s)", videoSystem == 3 ? "625/50" : "525/60",
                imxBitRate / 1000000);
  VideoDescription d;
  d.compressor = name;
  std::string p = VideoDescriptionBytes(d);
  PutExtension(p, "pasp", StandardPasp());
  stsd->AddChild(code, std::move(p));
}

// ---------------------------------------------------------------------------

void AddQuickTimeWriterConstructors(CWriterConstructorTable& table) {
  // Only the low 8 bits reach the writers. The entries capture this helper by value, so they do
  // not depend on this function's locals.
  const auto flags = [](const WriterBuildContext& c) { return static_cast<std::uint8_t>(c.quickTimeFlags & 0xFF); };
  // DVCPRO 50 selects kind 2; any other codec sent to this entry is written as kind 0.
  table.Add("CQTDVWriter", [flags](const WriterBuildContext& c) -> std::unique_ptr<CVrkFormatWriter> {
    return std::make_unique<CQTDVWriter>(flags(c),
                                         c.codec == qvn::media::OvxVideoCodec::kDvcPro50 ? 2 : 0);
  });
  table.Add("CQTDVHDWriter", [flags](const WriterBuildContext& c) -> std::unique_ptr<CVrkFormatWriter> {
    return std::make_unique<CQTDVHDWriter>(flags(c));
  });
  table.Add("CQTDNxHDWriter", [flags](const WriterBuildContext& c) -> std::unique_ptr<CVrkFormatWriter> {
    return std::make_unique<CQTDNxHDWriter>(flags(c));
  });
  // This entry alone passes on the context's data writer factory, which CQTAVCIntraWriter::Open
  // then uses.
  table.Add("CQTAVCIntraWriter", [flags](const WriterBuildContext& c) -> std::unique_ptr<CVrkFormatWriter> {
    return std::make_unique<CQTAVCIntraWriter>(flags(c), c.dataWriters);
  });
  table.Add("CQTIMXWriter", [flags](const WriterBuildContext& c) -> std::unique_ptr<CVrkFormatWriter> {
    return std::make_unique<CQTIMXWriter>(flags(c));
  });
  table.Add("CQTProResWriter", [flags](const WriterBuildContext& c) -> std::unique_ptr<CVrkFormatWriter> {
    return std::make_unique<CQTProResWriter>(flags(c));
  });
  table.Add("CQTJPEGWriter", [flags](const WriterBuildContext& c) -> std::unique_ptr<CVrkFormatWriter> {
    return std::make_unique<CQTJPEGWriter>(flags(c));
  });
  table.Add("CQTXDCAMWriter", [flags](const WriterBuildContext& c) -> std::unique_ptr<CVrkFormatWriter> {
    return std::make_unique<CQTXDCAMWriter>(flags(c));
  });
}

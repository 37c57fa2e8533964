/*
 * Writes ProRes frames to a QuickTime movie and tracks which of four levels, Proxy to HQ, they
 * need. Initialize picks a first level from the bit rate; WriteVideoFrame then accepts whole
 * frames or single pictures, which it joins in fieldBuffer until a frame is complete. Each
 * complete frame passes DetectProresType, which may raise the level, and for a nonzero file type
 * PadProResFrame, which fills it up to that level's limit. The level reached also selects the
 * codec code in the sample description.
 */
#include "vrktranscoder/vrkformatwriterex/quicktime/QTProResWriter.h"

#include "toolbox/timecode/VideoSystemTable.h"
#include "vrktranscoder/vrkformatwriterex/base/WriterLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace qtbytes;

namespace {

// Frame sizes of the full-raster picture of a height, which choose the first
// level from the bit rate whatever the width.
constexpr std::uint32_t kThresholds1080[4] = {212992, 479232, 688128, 1032192};
// Both rows equal what LevelLimitsFor returns for the full widths 1280 and 1920.
constexpr std::uint32_t kThresholds720[4] = {106496, 237568, 344064, 516096};

std::uint32_t ReadBE32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void WriteBE32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// Offset of the interlace byte within the frame header.
constexpr std::uint32_t kInterlaceByte = 12;

}  // namespace

CQTProResWriter::CQTProResWriter(std::uint8_t flags) : CQTCodecWriter(flags) { videoSideExtension = ".prores"; }

// Largest frame size in bytes for each level, in ascending order, which DetectProresType relies
// on. Heights other than 720 use the 1080-line values.
std::array<std::uint32_t, 4> CQTProResWriter::LevelLimitsFor(std::int32_t w, std::int32_t h) {
  if (h == 720) {
    if (w == 1280) return {0x1A000, 0x3A000, 0x54000, 0x7E000};
    return {0x16000, 0x32000, 0x48000, 0x6C000};
  }
  if (w == 1920) return {0x34000, 0x75000, 0xA8000, 0xFC000};
  return {0x2C000, 0x64000, 0x90000, 0xD8000};
}

int CQTProResWriter::Initialize(const WriterInit& init) {
  if (const int r = InitializeMovie(init, init.length); r != 0) return r;
  videoBitRate = static_cast<std::uint32_t>(std::max(0, init.bitRate));
  width = init.width;
  height = init.height;
  levelLimits = LevelLimitsFor(width, height);
  displayWidth = height == 720 ? 1280 : 1920;
  displayHeight = height;
  // Zero means not yet known; the first frame header sets it to 1 or 2.
  frameFields = 0;
  fieldsCollected = 0;
  // The first 8 bytes stay reserved for the frame size and the "icpf" tag.
  fieldBufferLength = 8;
  padded = false;

  const double frame = TcGetFrameDuration(static_cast<VrkTbx::VideoSystem>(init.videoSystem));
  // Bytes per frame, rounded: 0.04 s at 120,000,000 bit/s gives 600,000. For 1080 lines the first
  // threshold not below that is 688,128, so the level is 2.
  const auto z = static_cast<std::uint64_t>(frame * 0.125 * static_cast<double>(videoBitRate) + 0.5);
  const std::uint32_t* thresholds = height == 720 ? kThresholds720 : kThresholds1080;
  proresLevel = -1;
  for (int level = 0; level < 4; ++level) {
    if (thresholds[level] >= z) {
      proresLevel = level;
      break;
    }
  }
  if (proresLevel < 0) {
    const std::string text = "ProRes bit rate " + std::to_string(videoBitRate) +
                             " bit/s is above the HQ level of a " + std::to_string(height) + "-line picture";
    LOG4CXX_ERROR(WriterLogger(), "CQTProResWriter::Initialize: " << text);
    Report(VrkCommon::kError, text, -1);
    return -1;
  }
  // The number of frames of the limit size that fit in 4 MiB: 4,194,304 / 688,128 gives 6.
  SetVideoChunkLength(0x400000u / levelLimits[static_cast<std::size_t>(proresLevel)]);
  return 0;
}

// Once set, the level only rises, because each test for the current level returns before a lower
// one can be chosen. A frame exactly at a limit still belongs to that level, and one large frame
// can skip levels, from 0 straight to 2 for example.
void CQTProResWriter::DetectProresType(std::uint32_t s) {
  if (proresLevel == 3) return;
  if (s > levelLimits[2]) {
    proresLevel = 3;
    LOG4CXX_INFO(WriterLogger(), "--- ProRes Level is now HQ.");
    return;
  }
  if (proresLevel == 2) return;
  if (s > levelLimits[1]) {
    proresLevel = 2;
    LOG4CXX_INFO(WriterLogger(), "--- ProRes Level is now SQ.");
    return;
  }
  if (proresLevel == 1) return;
  if (s > levelLimits[0]) {
    proresLevel = 1;
    LOG4CXX_INFO(WriterLogger(), "--- ProRes Level is now LT.");
    return;
  }
  // Levels 1 to 3 have returned above, so this only changes a level that was still negative.
  if (proresLevel != 0) {
    proresLevel = 0;
    LOG4CXX_INFO(WriterLogger(), "--- ProRes Level is now PROXY.");
  }
}

// On success FRAME and S are redirected to padBuffer, whose content lasts until the next padded
// frame or FreeCodecBuffers. The caller's data is not modified.
bool CQTProResWriter::PadProResFrame(const std::uint8_t*& frame, std::uint32_t& s) {
  const std::uint32_t limit = levelLimits[static_cast<std::size_t>(std::clamp(proresLevel, 0, 3))];
  // Done for the first padded frame only, as DetectProresType may have raised the level since
  // Initialize; later rises leave the chunk length alone.
  if (!padded) {
    SetVideoChunkLength(0x400000u / limit);
    padded = true;
  }
  // Sized for HQ once, so a later rise of the level never outgrows it.
  if (padBuffer.size() < levelLimits[3] && !padBuffer.Assign(levelLimits[3])) {
    Report(VrkCommon::kError, "*** No memory for a padded ProRes frame", -1);
    return false;
  }
  // Must come before the copy: it keeps the frame within the buffer and stops limit - s from
  // wrapping.
  if (s > limit) {
    const std::string text = "*** Frame's size exceeds level limit - " + std::to_string(proresLevel) + " (" +
                             std::to_string(s) + " bytes, limit " + std::to_string(limit) + ")";
    LOG4CXX_ERROR(WriterLogger(), "CQTProResWriter::PadProResFrame: " << text);
    Report(VrkCommon::kError, text, -1);
    return false;
  }
  std::memcpy(padBuffer.data(), frame, s);
  std::memset(padBuffer.data() + s, 0, limit - s);
  // The frame starts with its own size, which has to count the zero fill as well.
  WriteBE32(padBuffer.data(), limit);
  frame = padBuffer.data();
  s = limit;
  return true;
}

int CQTProResWriter::WriteVideoFrame(const std::uint8_t* data, std::uint32_t size, float** channels,
                                     std::uint32_t samples, std::uint32_t channelCount) {
  if (!data || size == 0) return -1;
  const auto refuse = [this](const std::string& text) {
    LOG4CXX_ERROR(WriterLogger(), "CQTProResWriter::WriteVideoFrame: " << text);
    Report(VrkCommon::kError, text, -1);
    return -1;
  };
  const auto takeInterlace = [this](std::uint8_t b) {
    // Bits 2 and 3 hold the mode: 0x84 gives 1, hence two pictures per frame, while 0 means a
    // single progressive picture.
    interlaceMode = static_cast<std::uint8_t>((b >> 2) & 3);
    frameFields = interlaceMode != 0 ? 2 : 1;
  };

  const std::uint8_t* frame = data;
  std::uint32_t frameSize = size;
  // The tag behind the size marks a complete frame, which is written without passing through
  // fieldBuffer.
  if (size >= 8 && std::memcmp(data + 4, "icpf", 4) == 0) {
    if (size < 8 + kInterlaceByte + 1)
      return refuse("ProRes frame of " + std::to_string(size) + " bytes has no frame header");
    if (frameFields == 0) takeInterlace(data[8 + kInterlaceByte]);
  } else {
    // One picture with the frame header in front.
    if (size < 2) return refuse("Not enough data in buffer ( DataSz: " + std::to_string(size) + ", PictureSz: 2 )");
    const std::uint32_t h = (std::uint32_t{data[0]} << 8) | data[1];
    // The header length must leave room for the 5 bytes up to the end of the picture size, and
    // must exceed 12 so that the interlace byte lies inside the header.
    if (std::uint64_t{h} + 5 > size || h <= kInterlaceByte)
      return refuse("Not enough data in buffer ( DataSz: " + std::to_string(size) +
                    ", PictureSz: " + std::to_string(std::uint64_t{h} + 5) + " )");
    // The picture header starts at h with one byte, followed by its 4-byte picture size.
    const std::uint32_t p = ReadBE32(data + h + 1);
    const bool first = fieldsCollected == 0;
    // Only the first picture brings the frame header along. With h = 148 and two pictures of
    // 300,000 bytes, 300,148 and then 300,000 bytes are taken, and the frame is 8 + 600,148 =
    // 600,156 bytes long. The 64-bit sum cannot overflow on a huge picture size.
    const std::uint64_t take = first ? std::uint64_t{h} + p : p;
    if (std::uint64_t{h} + p > size)
      return refuse("Not enough data in buffer ( DataSz: " + std::to_string(size) +
                    ", PictureSz: " + std::to_string(take) + " )");
    if (frameFields == 0) takeInterlace(data[kInterlaceByte]);
    // Allocated at the first single picture. The tag is written just once, because later frames
    // are assembled from byte 8 on and leave it in place.
    if (fieldBuffer.empty()) {
      if (!fieldBuffer.Assign(2 * static_cast<std::size_t>(levelLimits[3])))
        return refuse("No memory to assemble a ProRes frame of two pictures");
      std::memcpy(fieldBuffer.data() + 4, "icpf", 4);
      fieldBufferLength = 8;
      fieldsCollected = 0;
    }
    if (fieldBufferLength + take > fieldBuffer.size())
      return refuse("ProRes pictures of one frame exceed " + std::to_string(fieldBuffer.size()) + " bytes");
    std::memcpy(fieldBuffer.data() + fieldBufferLength, first ? data : data + h, static_cast<std::size_t>(take));
    fieldBufferLength += static_cast<std::uint32_t>(take);
    ++fieldsCollected;
    // The frame still lacks a picture, so only the audio is handed on, marked as incomplete.
    if (fieldsCollected < frameFields) return QTAddAudio(samples, channels, channelCount, false);
    WriteBE32(fieldBuffer.data(), fieldBufferLength);
    frame = fieldBuffer.data();
    frameSize = fieldBufferLength;
    // Resets the assembly before the frame is written, so a failure below does not affect the next
    // one. The bytes stay in place for the frame pointer.
    fieldBufferLength = 8;
    fieldsCollected = 0;
  }

  // Has to run before the padding, which takes its limit from the level.
  DetectProresType(frameSize);
  if (QTFileType() != 0) {
    if (!PadProResFrame(frame, frameSize)) return -1;
    ReportInfoWhileGrowing();
  }
  return WriteTail(frame, frameSize, channels, samples, channelCount);
}

void CQTProResWriter::FreeCodecBuffers() {
  padBuffer.Free();
  fieldBuffer.Free();
  fieldBufferLength = 8;
  fieldsCollected = 0;
}

void CQTProResWriter::BuildVideoSampleDescription(CQTAtom* stsd) {
  static const char* kCodes[] = {"apco", "apcs", "apcn", "apch"};
  static const char* kNames[] = {"Apple ProRes 422 (Proxy)", "Apple ProRes 422 (LT)", "Apple ProRes 422",
                                 "Apple ProRes 422 (HQ)"};
  // Any level outside 0 to 2 is described as HQ.
  const int level = proresLevel >= 0 && proresLevel <= 2 ? proresLevel : 3;
  VideoDescription d;
  d.vendor = "appl";
  d.spatialQuality = 1023;
  d.compressor = kNames[level];
  std::string p = VideoDescriptionBytes(d);
  PutExtension(p, "colr", Colr());
  const std::uint8_t detail = interlaceMode == 1 ? 9 : (interlaceMode == 2 ? 14 : 0);
  PutExtension(p, "fiel", Fiel(static_cast<std::uint8_t>(frameFields), detail));
  PutExtension(p, "pasp", Pasp(1, 1));
  PutExtension(p, "clap", height == 720 ? Clap(1248, 702) : Clap(1888, 1062));
  // Four zero bytes end the list of extensions.
  Put32(p, 0);
  stsd->AddChild(kCodes[level], std::move(p));
}

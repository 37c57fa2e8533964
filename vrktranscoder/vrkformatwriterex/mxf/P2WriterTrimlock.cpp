/*
 * Writes P2 clips through the MXF toolkit, one video stream and two or four mono audio streams per
 * shot, for DVCPRO and AVC-Intra. Open only stores the path; Initialize picks the format code and
 * has InitializeShot check the clip name, build the stream tasks and create the shot. Each frame
 * then goes through WriteVideoFrame, which turns float audio into PCM and pushes video, then
 * audio, through the retrying WriteStream. CloseWriter ends the streams, waits for the toolkit and
 * only then frees the tasks, whose raw pointers the shot was given. The helpers in P2Writer hold
 * the naming rules, format tables and sample counts.
 */
#include "vrktranscoder/vrkformatwriterex/mxf/P2WriterTrimlock.h"

#include "platform/paths/below_root.h"
#include "platform/paths/paths.h"
#include "vrktranscoder/vrkformatwriterex/base/WriterLog.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"
#include "vrktranscoder/vrkformatwriterex/mxf/OP1AMXFWriter.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <thread>

namespace mxftk = qvn::platform::mxftk;

namespace P2Writer {

// Splits a path into card root and upper-case clip name: "/card/CONTENTS/CLIP/0001ab.mxf" gives
// "/card/" and "0001AB". Root and name are filled in even when the name is invalid, so callers
// must test valid.
ClipTarget ClipTargetOf(const std::string& path) {
  ClipTarget t;
  t.cardRoot = "./";
  std::string clip = path;
  const std::size_t dot = clip.rfind('.');
  const std::size_t sep = clip.find_last_of("/\\");
  // A dot counts as the start of the extension only after the last separator, so a dot in a folder
  // name does not cut the path.
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) clip.resize(dot);
  if (sep != std::string::npos) {
    t.cardRoot = path.substr(0, sep + 1);
    clip = clip.substr(std::min(sep + 1, clip.size()));
    std::string lower = t.cardRoot;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // The search runs on a lower-case copy, so any letter case matches, while the root keeps its
    // own spelling. If no such folder is found, the file's own directory serves as the root.
    const std::size_t at = lower.rfind("contents/clip/");
    if (at != std::string::npos) t.cardRoot.resize(at);
    if (t.cardRoot.empty()) t.cardRoot = "./";
  }
  std::transform(clip.begin(), clip.end(), clip.begin(), [](unsigned char c) { return std::toupper(c); });
  t.clipName = clip;
  if (clip.size() != 6) return t;
  // The number is read from the start of the name (as a whole, so 10000A
  // reads 10000) and must fill the first four characters.
  std::size_t end = clip[0] == '+' ? 1 : 0;
  long number = 0;
  while (end < clip.size() && std::isdigit(static_cast<unsigned char>(clip[end])) && number <= 99999)
    number = number * 10 + (clip[end++] - '0');
  static const std::string kChars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // 0001AB stops at end 4 with number 1 and passes. 0000AB fails on the range, and 00011B fails
  // because its fifth digit moves end to 5, so in effect the fifth character must be a letter
  // while the sixth may be a digit.
  t.valid = end == 4 && number >= 1 && number <= 9999 && kChars.find(clip[4]) != std::string::npos &&
            kChars.find(clip[5]) != std::string::npos;
  return t;
}

// Gives the 48 kHz samples per channel for one frame. Where the frame rate does not divide evenly,
// the counts follow a five-frame cycle that adds up exactly: 1601+1602+1602+1601+1602 = 8008, and
// 800+4*801 = 4004. An unlisted system gives 0, which makes the caller write no silence.
std::uint32_t SilenceSamples(std::uint8_t videoSystem, std::int64_t frame) {
  switch (videoSystem) {
    case 1: return 2002;
    case 2: return 2000;
    case 3: return 1920;
    case 4:
    case 5: return frame % 5 == 0 || frame % 5 == 3 ? 1601 : 1602;
    case 6: return 960;
    case 7:
    case 8: return frame % 5 == 0 ? 800 : 801;
    default: return 0;
  }
}

// The limits are inclusive: exactly 25000000 takes the first row and exactly 50000000 the last
// one. Every input yields some code, so the caller has no failure to check.
std::int32_t DvcproFormat(std::int32_t bitRate, std::uint8_t vs) {
  if (bitRate <= 25000000) return vs == 3 ? 14 : 2;
  if (bitRate > 50000000) return vs == 3 ? 31 : vs == 6 ? 24 : vs == 7 ? 19 : 27;
  return vs == 3 ? 15 : 3;
}

std::int32_t AvcIntraHelperIndex(std::int32_t bitRate, std::uint8_t vs) {
  const bool hundred = bitRate > 99999999;
  switch (vs) {
    case 3: return hundred ? 10 : 2;
    case 4: return hundred ? 11 : 3;
    case 6: return hundred ? 8 : 0;
    case 7: return hundred ? 9 : 1;
    default: return -1;
  }
}

// Maps a helper index to the toolkit's format code: 100000000 bit/s on system 3 gives index 10 and
// so code 51. Slots 6 and 7 have no code, and AvcIntraHelperIndex does not return them.
std::int32_t AvcIntraP2Format(std::int32_t index) {
  static const std::int32_t kCodes[14] = {36, 37, 41, 42, 39, 40, -1, -1, 46, 47, 51, 52, 49, 50};
  return index >= 0 && index < 14 ? kCodes[index] : -1;
}

// Builds a 24-bit BMP in memory: a 54-byte header, then the rows. The input must be packed at
// width * 3 bytes per row, three bytes per pixel; null pixels leave the image black.
std::vector<std::uint8_t> Bitmap(const std::uint8_t* pixels, int width, int height) {
  const std::uint32_t w = static_cast<std::uint32_t>(std::max(width, 0));
  const std::uint32_t h = static_cast<std::uint32_t>(std::max(height, 0));
  // BMP rows are padded to a multiple of four bytes: width 80 needs 240 as it is, width 81 goes
  // from 243 to 244.
  const std::uint32_t row = (w * 3 + 3) / 4 * 4;
  const std::uint32_t size = row * h + 54;
  std::vector<std::uint8_t> b(size, 0);
  const auto le = [&](std::size_t at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  le(2, size, 4);
  le(10, 54, 4);
  le(14, 40, 4);
  le(18, w, 4);
  le(22, h, 4);
  le(26, 1, 2);
  le(28, 24, 2);
  // Rows are copied in the order given. With the positive height in the header, a BMP reader takes
  // the first one as the bottom row.
  for (std::uint32_t y = 0; y < h && pixels; ++y)
    std::copy(pixels + static_cast<std::size_t>(y) * w * 3, pixels + static_cast<std::size_t>(y + 1) * w * 3,
              b.begin() + 54 + static_cast<std::ptrdiff_t>(y) * row);
  return b;
}

}  // namespace P2Writer

// For audio the kind passed in is ignored and the AES3 kind is used instead.
mxf_stream_task::mxf_stream_task(bool video, std::int32_t kind, std::uint32_t bits, CMXFTKSDKLoader* loader)
    : m_bVideo(video), m_nKind(video ? kind : mxftk::kEssenceAes3), m_nBits(bits), m_pLoader(loader) {}

mxf_stream_task::~mxf_stream_task() {
  m_pDescriptor.reset();
  m_pLoader->IsError(0);
}

void mxf_stream_task::get_stream_info(std::int32_t, std::int32_t& kind, bool& isVideo, std::int32_t& extra) {
  kind = m_nKind;
  isVideo = m_bVideo;
  extra = 0;
}

// Created on the first request and kept, so the pointer stays good only as long as this task. Each
// task carries one channel: at 24 bits that is a block of 3 bytes and 144000 bytes per second.
mxftk::IMxfAes3AudioEssenceDescriptor* mxf_stream_task::get_audio_mxf_file_descriptor(std::int32_t) {
  if (m_bVideo) return nullptr;
  if (!m_pDescriptor && mxftk::NewMxfAes3AudioEssenceDescriptorInterface(m_pDescriptor)) {
    m_pDescriptor->SetSampleRate(48000, 1);
    m_pDescriptor->SetLocked(0);
    m_pDescriptor->SetQuantizationBits(m_nBits);
    m_pDescriptor->SetBlockAlign(m_nBits / 8);
    m_pDescriptor->SetAverageBytesPerSecond(m_nBits * 48000 / 8);
    m_pDescriptor->SetChannelCount(1);
    m_pLoader->IsError(0);
  }
  return m_pDescriptor.get();
}

CP2WriterTrimlock::CP2WriterTrimlock(bool audio24, std::shared_ptr<IVrkFormatDataWriterFactory> factory)
    : CVrkFormatWriter(factory ? std::move(factory) : std::make_shared<VrkFormatDataWriterFactoryImpl>(false), 13),
      m_nBits(audio24 ? 24 : 16),
      m_pLoader(&CMXFTKSDKLoader::Instance()),
      m_sleep([](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }) {}

// The call is harmless after an explicit CloseWriter, because the shot pointer is already null by
// then.
CP2WriterTrimlock::~CP2WriterTrimlock() { CloseWriter(); }

int CP2WriterTrimlock::Open(const std::string& path) {
  m_sPath = path;
  return 0;
}

void CP2WriterTrimlock::ReportError(const std::string& text) {
  LOG4CXX_ERROR(WriterLogger(), "error - " << text);
  // The owner id is 0 until a shot exists, so earlier errors skip the toolkit query.
  if (m_nOwnerId && m_pLoader->IsError(m_nOwnerId)) LOG4CXX_ERROR(WriterLogger(), "Error detected in MxfTk");
  Report(2, text, -1);
}

// Needs the path from Open. On false no new shot has been stored, but tasks may already have been
// made; CloseWriter frees those.
bool CP2WriterTrimlock::InitializeShot(const WriterInit& init, std::int32_t p2Format, std::int32_t essenceKind) {
  if (!m_pLoader->IsInitialized()) {
    ReportError("An error occurred in CP2WriterTrimlock::Initialize, Trimlock MXFTk is not initialized.");
    return false;
  }
  std::string mapped;
  try {
    mapped = qvn::platform::MapWindowsPath(m_sPath).string();
  } catch (const std::exception& e) {
    ReportError(std::string("An error occurred in CP2WriterTrimlock::Initialize: ") + e.what());
    return false;
  }
  const P2Writer::ClipTarget target = P2Writer::ClipTargetOf(mapped);
  m_sCardRoot = target.cardRoot;
  m_sClipName = target.clipName;
  if (!target.valid) {
    ReportError("An error occurred in CP2WriterTrimlock::Initialize: P2 file name is not valid. File name shall consist "
                "of a Clip name (0001AB) and a file extension (.MXF) in form of \"0001AB.MXF\".");
    return false;
  }
  ReportMasterFile(m_sCardRoot + "CONTENTS/CLIP/" + m_sClipName + ".XML", m_pReportHandler);

  m_pVideo = std::make_unique<mxf_stream_task>(true, essenceKind, m_nBits, m_pLoader);
  // One or two channels get two tasks and more get four. Unused slots stay null, which the toolkit
  // call and WriteVideoFrame both have to cope with.
  const int tasks = init.audioChannels > 2 ? 4 : 2;
  for (int i = 0; i < tasks; ++i) m_audio[static_cast<std::size_t>(i)] = std::make_unique<mxf_stream_task>(false, 16, m_nBits, m_pLoader);

  int h = 0, m = 0, s = 0, f = 0;
  CTimeCode start = init.startTimecode;
  // A start timecode that is invalid or lacks a video system is replaced by zero in the clip's own
  // system.
  if (!start.IsValid() || !start.HasVideoSystem()) start = CTimeCode(0u, static_cast<VrkTbx::VideoSystem>(init.videoSystem));
  start.GetHMSF(h, m, s, f);
  int rate = start.GetFramesPerSecond();
  // Systems above 5 run at double rate, and the clip's timecode counts at half of it: frame 48 at
  // 50 per second becomes frame 24 at 25.
  if (init.videoSystem > 5) {
    rate /= 2;
    f /= 2;
  }
  const bool drop = init.videoSystem == 4 || init.videoSystem == 7;
  std::unique_ptr<mxftk::IMxfTimecode> timecode;
  if (!mxftk::NewTimecodeInterfaceByValue(timecode, h, m, s, f, static_cast<std::uint16_t>(rate), drop) || !timecode) {
    ReportError("An error occurred in CP2WriterTrimlock::Initialize, NewTimecodeInterfaceByValue failed.");
    return false;
  }
  std::unique_ptr<mxftk::IMxfPropertySet> properties;
  mxftk::NewPropertySetInterface(properties);
  if (properties) {
    properties->Set(0x8081, "True");
    // The source's aspect, for an SD clip's descriptor and clip XML.
    properties->Set(mxftk::kP2PictureAspect, init.aspectRatio == 3 ? "3" : "2");
  }
  mxftk::I_essence_stream_task* audio[4] = {m_audio[0].get(), m_audio[1].get(), m_audio[2].get(), m_audio[3].get()};
  m_pShot = mxftk::NewP2ShotFromStream(m_pVideo.get(), audio, m_sCardRoot, m_sClipName, p2Format, timecode.get(), 0,
                                       properties.get());
  timecode.reset();
  if (!m_pShot) {
    ReportError("An error occurred in CP2WriterTrimlock::Initialize, NewP2ShotFromStream failed.");
    return false;
  }
  m_nOwnerId = m_pShot->OwnerId();
  m_nVideoSystem = init.videoSystem;
  m_nFrames = 0;
  // Needs the card root and clip name set above. A later SetThumbnail overwrites this black icon.
  WriteDefaultThumbnail();
  m_pLoader->IsError(m_nOwnerId);
  return true;
}

// Sends one buffer whole or fails. Nothing taken means pause 10 ms and try again, up to kTries
// times; all taken means success.
int CP2WriterTrimlock::WriteStream(mxftk::I_essence_stream_task* task, const std::uint8_t* data, std::uint32_t size,
                                   const char* what) {
  for (int t = 0; t < kTries; ++t) {
    const std::uint32_t taken = mxftk::P2WriteStream(m_pShot.get(), task, 0, data, size);
    if (taken == size) return 0;
    m_sleep(std::chrono::milliseconds(10));
    if (m_pLoader->IsError(m_nOwnerId)) {
      LOG4CXX_ERROR(WriterLogger(), what << " [" << size << "]");
      return -1;
    }
    // A partial take is fatal: the loop always offers the buffer from its start, so another try
    // would repeat the bytes already accepted.
    if (taken == 0) continue;
    ReportError("Error in CP2WriterTrimlock::WriteVideoFrame, P2WriteStream failed.");
    return -1;
  }
  LOG4CXX_ERROR(WriterLogger(), "Error writing with Trimlock MXFTk, abort after 100 tries");
  return -1;
}

int CP2WriterTrimlock::WriteVideoFrame(const std::uint8_t* picture, std::uint32_t size, float** channels,
                                       std::uint32_t n, std::uint32_t m) {
  // Counted before any check, so the first frame is number 1 in the silence cycle and failed
  // frames advance it too.
  ++m_nFrames;
  if (!m_pShot) {
    LOG4CXX_ERROR(WriterLogger(), "Error writing with Trimlock MXFTk, abort after 100 tries");
    return -1;
  }
  const std::uint32_t width = m_nBits / 8;
  // Channels past the fourth are dropped.
  const std::uint32_t given = channels ? std::min<std::uint32_t>(m, 4) : 0;
  for (std::uint32_t ch = 0; ch < given; ++ch) {
    auto& pcm = m_pcm[ch];
    pcm.resize(static_cast<std::size_t>(n) * width);
    for (std::uint32_t k = 0; k < n; ++k) {
      const float x = channels[ch] ? channels[ch][k] : 0.0f;
      MxfPcmSamples::ConvertSample(x, width, &pcm[static_cast<std::size_t>(k) * width]);
    }
  }
  if (WriteStream(m_pVideo.get(), picture, size, "Error writing video frame") != 0) return -1;
  for (std::uint32_t i = 0; i < 4; ++i) {
    if (!m_audio[i]) continue;
    const std::uint8_t* data = nullptr;
    std::uint32_t bytes = 0;
    if (i < given && channels[i]) {
      data = m_pcm[i].data();
      bytes = n * width;
    } else {
      // Silence follows the length of the real audio so that the tracks stay level; only with n at
      // 0 does the table decide. On system 3 at 24 bits that is 1920 * 3 = 5760 bytes.
      const std::uint32_t samples = n ? n : P2Writer::SilenceSamples(m_nVideoSystem, m_nFrames);
      bytes = samples * width;
      if (m_silence.size() < bytes) m_silence.assign(bytes, 0);
      data = m_silence.data();
    }
    if (bytes && WriteStream(m_audio[i].get(), data, bytes, "Error writing audio data") != 0) return -1;
  }
  m_pLoader->IsError(m_nOwnerId);
  return 0;
}

void CP2WriterTrimlock::SetThumbnail(const std::uint8_t* pixels, int width, int height, int) {
  if (m_sClipName.empty() || !pixels || width <= 0 || height <= 0) return;
  const auto bmp = P2Writer::Bitmap(pixels, width, height);
  qvn::platform::OutFileBelowRoot out(m_sCardRoot + "CONTENTS/ICON/" + m_sClipName + ".bmp",
                                      std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
  // Closed before the test so that an error while flushing the last bytes is caught as well. A
  // failure is reported but does not stop the clip.
  out.close();
  if (!out) ReportError("Could not create p2 thumbnail.");
}

void CP2WriterTrimlock::WriteDefaultThumbnail() {
  const std::vector<std::uint8_t> black(80 * 60 * 3, 0);
  SetThumbnail(black.data(), 80, 60, 24);
}

// A failed step is reported and the teardown goes on. The shot is released before the tasks, since
// it was built on their raw pointers.
void CP2WriterTrimlock::CloseWriter() {
  if (m_pShot) {
    if (!mxftk::P2EndOfStream(m_pShot.get(), 0, 0)) ReportError("Error in CP2Writer::CloseWriter, P2EndOfStream failed.");
    if (!mxftk::WaitEndNewP2Shot(m_pShot.get())) ReportError("Error in CP2Writer::CloseWriter, WaitEndNewP2Shot failed.");
    m_pShot.reset();
    m_pLoader->IsError(m_nOwnerId);
  }
  ReleaseTasks();
}

void CP2WriterTrimlock::ReleaseTasks() {
  m_pVideo.reset();
  for (auto& a : m_audio) a.reset();
}

int CP2DVCProWriterTrimlock::Initialize(const WriterInit& init) {
  ReportWriterInit(init);
  const std::int32_t format = P2Writer::DvcproFormat(init.bitRate, init.videoSystem);
  return InitializeShot(init, format, mxftk::kEssenceDv) ? 0 : -1;
}

int CP2AVCIWriterTrimlock::Initialize(const WriterInit& init) {
  ReportWriterInit(init);
  const std::int32_t index = P2Writer::AvcIntraHelperIndex(init.bitRate, init.videoSystem);
  // Checked before anything is created, as only systems 3, 4, 6 and 7 have an index.
  if (index < 0) {
    ReportError("An error occurred in CP2WriterTrimlock::Initialize, no AVC-Intra P2 format for video system " +
                std::to_string(init.videoSystem) + ".");
    return -1;
  }
  m_nFormatIndex = index;
  m_helper.SetTimeCode(init.startTimecode);
  m_bFirst = true;
  return InitializeShot(init, P2Writer::AvcIntraP2Format(index), mxftk::kEssenceAvcIntra) ? 0 : -1;
}

int CP2AVCIWriterTrimlock::WriteVideoFrame(const std::uint8_t* picture, std::uint32_t size, float** channels,
                                           std::uint32_t n, std::uint32_t m) {
  const std::uint8_t* out = picture;
  std::uint32_t outSize = size;
  // The helper may point out and outSize at other data, so the base class must get these and not
  // the original picture. The last argument is 0 for the first frame and 1 afterwards.
  if (!picture || !m_helper.BuildFrameHeaderForWriter(m_nFormatIndex, picture, size, out, outSize, &m_scratch, m_bFirst ? 0 : 1)) {
    ReportError("Error in CP2AVCIWriterTrimlock::WriteVideoFrame, CVrkAVCIntraHelper::VrkToFormat failed.");
    return -1;
  }
  // Cleared only once a header was built, so if the first picture fails the next one is still
  // treated as the first.
  m_bFirst = false;
  return CP2WriterTrimlock::WriteVideoFrame(out, outSize, channels, n, m) != 0 ? -1 : 0;
}

void AddP2WriterConstructors(CWriterConstructorTable& table) {
  // Only a configured value of exactly 24 selects 24-bit audio; any other value, or no config,
  // gives 16.
  table.Add("CP2DVCProWriterTrimlock", [](const WriterBuildContext& c) -> std::unique_ptr<CVrkFormatWriter> {
    return std::make_unique<CP2DVCProWriterTrimlock>(c.config && c.config->audioBits.Get() == 24, c.dataWriters);
  });
  table.Add("CP2AVCIWriterTrimlock", [](const WriterBuildContext& c) -> std::unique_ptr<CVrkFormatWriter> {
    return std::make_unique<CP2AVCIWriterTrimlock>(c.config && c.config->audioBits.Get() == 24, c.dataWriters);
  });
}

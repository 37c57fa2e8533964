/*
 * Compresses pushed audio to MP3 with LAME and sends the bytes to a data writer. Config closes an
 * earlier job, creates the LAME handle and reads the settings; the first AddFrame then fixes the
 * formats and creates the writer, and later frames are encoded straight into it. A null m_pWriter
 * means that setup is still due, a null m_pLame that a new Config is needed. CloseLocked flushes
 * and finishes the file, after an error as well, and expects its caller to hold m_encoderLock.
 */
#include "plugins/encoders/enc_mp3/MP3Encoder.h"

#include <lame/lame.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "vrktranscoder/encoder/EncoderLog.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"

namespace VrkEncoder {

namespace {

lame_global_flags* Lame(void* p) { return static_cast<lame_global_flags*>(p); }

// LAME's error callback. vsnprintf cuts a message at 1023 characters and still terminates it.
void LameMessage(const char* format, va_list args) {
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  LOG4CXX_ERROR(EncoderLog(), "Lame error [ " << text << " ] ");
}

const char* EncodeErrorText(int rc) {
  switch (rc) {
    case -4: return "MP3Encoder: FAILED to encode audio ( psycho acoustic problems )!";
    case -3: return "MP3Encoder: FAILED to encode audio ( lame_init_params() not called )!";
    case -2: return "MP3Encoder: FAILED to encode audio ( malloc() problem )!";
    case -1: return "MP3Encoder: FAILED to encode audio ( mp3buf was too small )!";
    default: return "MP3Encoder: FAILED to encode audio !";
  }
}

}  // namespace

CMP3Encoder::CMP3Encoder() {
  m_nSrcAudioSampleRate = 48000;
  ResetConfig();
}

// Finishes the file of an encoder destroyed without Close. The call binds to this class's Close,
// since derived parts are already gone.
CMP3Encoder::~CMP3Encoder() { Close(0); }

void CMP3Encoder::ResetConfig() {
  CVrkEncoder::ResetConfig();
  // Set after the base's reset so that it stands: a configuration without a rate gives 128 kbit/s.
  m_cfg.audioRate = 128000;
}

int CMP3Encoder::ApplyConfig() {
  // Runs after the tags are read and so overrides them: a configuration asking for 8 channels
  // still gets at most 2.
  m_cfg.maxAudiosOut = 2;
  return 0;
}

int CMP3Encoder::Config(const char* target, const char* xml) {
  LogConfig(target, xml);
  std::lock_guard<std::mutex> guard(m_encoderLock);
  // The null tests come first because std::string must not be built from null. A target of two
  // characters is refused, one of three passes.
  if (!xml || !target || std::string(target).size() <= 2) {
    ReportError(VrkCommon::EncodersError(102, "CMP3Encoder::Config: WRONG Target File Name !"));
    return 102;
  }
  // The earlier job must end before m_sTargetPath changes, since closing looks at the path. Close
  // would lock m_encoderLock a second time, hence the locked variant.
  CloseLocked();
  if (int rc = LoadConfigDocument(xml)) return rc;
  m_sTargetPath = target;
  // Defaults go in before the walk, so that values from the document replace them.
  ResetConfig();
  m_pLame = lame_init();
  if (!m_pLame) {
    ReportError(VrkCommon::EncodersError(7, "MP3Encoder: FAILED to initialize"));
    return -1;
  }
  lame_set_errorf(Lame(m_pLame), &LameMessage);
  if (int rc = WalkConfigDocument()) return rc;
  if (int rc = ApplyConfig()) return rc;
  ReportMasterFile(m_sTargetPath, m_pReportHandler);
  return 0;
}

int CMP3Encoder::SetupTargetFormat(int srcWidth, int srcHeight, int channels) {
  if (int rc = CVrkEncoder::SetupTargetFormat(srcWidth, srcHeight, channels)) return rc;
  // Clamps the rate the base settled on: 384000 becomes 320000, 4000 becomes 8000 and 0 stays 0.
  m_nAudioRate = static_cast<int>(ClampMP3BitRate(m_nAudioRate));
  return 0;
}

// Both buffers are sized together, and the length of m_silence records the frame length they can
// take. m_settings.channels must be resolved first. Old contents are lost, which does not matter
// between frames because AddFrame writes out each result at once.
void CMP3Encoder::SizeBuffers(int samples) {
  m_silence.assign(static_cast<std::size_t>(std::max(samples, 0)), 0.0f);
  m_mp3.assign(static_cast<std::size_t>(MP3BufferBytes(m_settings.channels, samples)), 0);
}

int CMP3Encoder::InitAudio() {
  // Tested before a writer is created: a frame pushed after a failed encode ends here, so the
  // finished file is not opened again.
  if (!m_pLame) {
    ReportError(VrkCommon::EncodersError(7, "MP3Encoder::InitAudio() failed: encoder is not initialized"));
    return 7;
  }
  // The copy takes the clamped rate while m_cfg keeps the configured one.
  CommonEncoderConfig cfg = m_cfg;
  cfg.audioRate = m_nAudioRate;
  m_settings = ResolveMP3Settings(cfg, m_nTargetAudioChannels);
  lame_global_flags* l = Lame(m_pLame);
  lame_set_in_samplerate(l, m_nSrcAudioSampleRate);
  lame_set_num_channels(l, m_settings.channels);
  if (m_settings.sampleRate != 0) lame_set_out_samplerate(l, m_settings.sampleRate);
  lame_set_mode(l, m_settings.mono ? MONO : JOINT_STEREO);
  if (!m_settings.mono) lame_set_force_ms(l, 1);
  lame_set_VBR(l, m_settings.variable ? vbr_default : vbr_off);
  if (m_settings.kbps != 0) {
    if (m_settings.variable) lame_set_VBR_mean_bitrate_kbps(l, m_settings.kbps);
    else lame_set_brate(l, m_settings.kbps);
  }
  // Fixes the parameters, so the lame_set calls have to come before it.
  if (lame_init_params(l) == -1) {
    ReportError(VrkCommon::EncodersError(6, "MP3 encoder : Failed to init internal parameters"));
    return 6;
  }
  SizeBuffers(MP3SamplesPerFrame(m_nSrcVideoSystem));
  VrkFormatDataWriterFactoryImpl factory(false);
  // Created last because AddFrame takes a non-null m_pWriter as setup done.
  m_pWriter = factory.CreateDataWriter(m_sTargetPath, kDefaultMinWrite, m_pReportHandler);
  if (!m_pWriter) {
    ReportError(VrkCommon::EncodersError(16, "MP3Encoder: InitAudio() - Not enough memory!"));
    return 16;
  }
  m_pWriter->SetReportHandler(m_pReportHandler);
  // The name the job gives the clip (its file as the request names it), else the target.
  if (m_clipInfo.m_szName.empty()) m_clipInfo.m_szName = m_sTargetPath;
  return 0;
}

int CMP3Encoder::InitFrameFormat(int channels, int width, int height, int scanMode) {
  if (int rc = SetupSrcFormat(scanMode, width, height)) {
    ReportError(VrkCommon::EncodersError(rc, "MP3Encoder: FAILED to setup src format"));
    return rc;
  }
  if (int rc = SetupTargetFormat(width, height, channels)) {
    ReportError(VrkCommon::EncodersError(rc, "MP3Encoder: FAILED to setup target format"));
    return rc;
  }
  m_clipInfo = VrkMXFInfoEx();
  if (!m_sClipMetadataXml.empty() && !m_clipInfo.LoadFromVrkMetadatasXMLString(m_sClipMetadataXml))
    LOG4CXX_WARN(EncoderLog(), "the clip metadata could not be read; the clip information starts empty");
  // Follows the metadata so that the channel count really encoded is set last.
  m_clipInfo.SetAudioChannels(m_nTargetAudioChannels, true);
  ReportStatus(22, 0);
  ReportStatus(24, 0);
  ReportStatus(12, 0);
  ReportStatus(23, 0);
  ReportStatus(3, 5);
  ReportStatus(5, 0);
  ReportStatus(14, 0);
  if (m_pReportHandler) {
    m_pReportHandler->SetValue(VrkCommon::kValueStartTimecode, static_cast<std::int64_t>(m_srcStartTC.GetFieldCount()));
    m_pReportHandler->SetValue(VrkCommon::kValueAudioChannels, static_cast<std::int64_t>(m_nTargetAudioChannels));
    m_pReportHandler->SetValue(VrkCommon::kValueFileFormat, std::int64_t{52});
    m_pReportHandler->SetValue(VrkCommon::kValueAspectRatio, std::int64_t{0});
    m_pReportHandler->SetValue(VrkCommon::kValueProgressive, static_cast<std::int64_t>(m_bTargetProgressive ? 1 : 0));
  }
  // InitAudio's own code (6, 7 or 16) shows in its error report; the caller gets
  // kAudioParamsFailed instead.
  if (m_nTargetAudioChannels > 0 && InitAudio() != 0) {
    ReportError(VrkCommon::EncodersError(kAudioParamsFailed, "MP3Encoder: FAILED to init audio"));
    return kAudioParamsFailed;
  }
  ReportStatus(27, 1);
  return 0;
}

// Zero is a normal result: LAME gathers samples until an MP3 frame is full, so output does not
// match pushes one to one.
int CMP3Encoder::Encode(const float* left, const float* right, int samples) {
  return lame_encode_buffer_ieee_float(Lame(m_pLame), left, right, samples, m_mp3.data(), static_cast<int>(m_mp3.size()));
}

int CMP3Encoder::AddFrame(std::uint8_t*, int width, int height, int, std::uint32_t, float** audio, int samples,
                          int channels) {
  // The base's PushFrame holds the encoder lock around this call.
  if (!audio && (samples > 0 || channels > 0)) {
    ReportError(VrkCommon::EncodersError(201, "AddFrame: Invalid inputs!!"));
    CloseLocked();
    return 201;
  }
  if (!m_pWriter) {
    if (int rc = InitFrameFormat(channels, width, height, 0)) {
      CloseLocked();
      return rc;
    }
  }
  // Frames without audio still count towards the total reported at closing.
  if (m_nTargetAudioChannels == 0 || samples <= 0 || channels <= 0) {
    ++m_nFramesWritten;
    return 0;
  }
  // A frame longer than the buffers were made for grows them.
  if (static_cast<std::size_t>(samples) > m_silence.size()) SizeBuffers(samples);
  const float* left = audio[0] ? audio[0] : m_silence.data();
  // The channel count is tested first because a mono frame's array may have no audio[1]. A missing
  // right channel becomes silence.
  const float* right = channels > 1 && m_settings.channels == 2 && audio[1] ? audio[1] : m_silence.data();
  const int bytes = Encode(left, right, samples);
  if (bytes < 0) {
    ReportError(VrkCommon::EncodersError(110, EncodeErrorText(bytes)));
    // Writes out what earlier frames left in LAME and drops the handle, so further frames are
    // refused until the next Config.
    CloseLocked();
    return 110;
  }
  if (!m_pWriter) {
    ReportError(VrkCommon::EncodersError(120, "CMP3Encoder::AddFrame - Writer NOT Created !!"));
    return 120;
  }
  std::uint32_t written = 0;
  if (m_pWriter->WriteData(m_mp3.data(), static_cast<std::uint32_t>(bytes), written) != 0 ||
      written != static_cast<std::uint32_t>(bytes)) {
    ReportError(VrkCommon::EncodersError(109, "MP3Encoder: FAILED to write audio !"));
    CloseLocked();
    return 109;
  }
  ++m_nFramesWritten;
  return 0;
}

// Can be called repeatedly: with writer and handle gone it returns 0. The first failure is kept in
// rc, and both are released either way.
int CMP3Encoder::CloseLocked() {
  int rc = 0;
  if (m_pWriter) {
    // Below video system 6 the count is doubled: 50 frames are reported as 100.
    ReportStatus(25, m_nTargetVideoSystem < 6 ? 2 * m_nFramesWritten : m_nFramesWritten);
    ReportStatus(8, 0);
    if (m_pLame && !m_mp3.empty()) {
      // Has to precede the info frame, which needs the final totals.
      const int bytes = lame_encode_flush(Lame(m_pLame), m_mp3.data(), static_cast<int>(m_mp3.size()));
      std::uint32_t written = 0;
      if (bytes > 0 && (m_pWriter->WriteData(m_mp3.data(), static_cast<std::uint32_t>(bytes), written) != 0 ||
                        written != static_cast<std::uint32_t>(bytes))) {
        ReportError(VrkCommon::EncodersError(109, "MP3Encoder: FAILED to write audio !"));
        rc = 109;
      }
    }
    // The info frame LAME left room for at the start: frame count, delay and
    // padding, so that readers know the exact length. Local files only: a
    // server stream cannot go back.
    if (m_pLame && rc == 0 && lame_get_bWriteVbrTag(Lame(m_pLame)) && !HasPrefix(m_sTargetPath, "ftp://")) {
      const std::size_t bytes = lame_get_lametag_frame(Lame(m_pLame), m_mp3.data(), m_mp3.size());
      std::uint32_t written = 0;
      // For a buffer that is too small LAME returns the size it needs and copies nothing, hence
      // the upper bound.
      if (bytes > 0 && bytes <= m_mp3.size() && m_pWriter->SeekPos(0) == 0)
        m_pWriter->WriteData(m_mp3.data(), static_cast<std::uint32_t>(bytes), written);
    }
    if (m_pWriter->Close() != 0 && rc == 0) rc = 109;
    m_pWriter.reset();
  }
  if (m_pLame) {
    if (lame_close(Lame(m_pLame)) != 0 && rc == 0) rc = 106;
    m_pLame = nullptr;
  }
  m_nFramesWritten = 0;
  return rc;
}

// The mode has no effect: an abort leaves the same file as a close.
int CMP3Encoder::Close(int) {
  std::lock_guard<std::mutex> guard(m_encoderLock);
  return CloseLocked();
}

}  // namespace VrkEncoder

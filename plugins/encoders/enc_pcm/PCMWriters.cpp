/*
 * Turns float samples into headerless PCM bytes, either interleaved into one file or split over a
 * file per channel or pair. Both writers expect Open, Initialize, WriteVideoFrame and CloseWriter
 * in that order. The raw writer creates its file in Open, while the other only keeps the path
 * there and makes its files in Initialize, once the channel count and stereo setting are known.
 * Each builds its output in m_block, which is reused from call to call, and writes it in one
 * piece.
 */
#include "plugins/encoders/enc_pcm/PCMWriters.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/fdio/fd_io.h"
#include "plugins/encoders/enc_pcm/PCMConfigTags.h"
#include "vrktranscoder/encoder/EncoderLog.h"
#include "platform/paths/below_root.h"

namespace VrkEncoder {

namespace {

std::int64_t Saturate(double scaled, std::int64_t low, std::int64_t high) {
  // Tested first because comparisons with NaN are false: it would pass both limits and reach the
  // cast, which is undefined for it. Infinities are caught by the limits.
  if (std::isnan(scaled)) return 0;
  const double t = std::trunc(scaled);
  if (t <= static_cast<double>(low)) return low;
  if (t >= static_cast<double>(high)) return high;
  return static_cast<std::int64_t>(t);
}

}  // namespace

// Needs 1 to 4 bytes, or the shift and the result go out of range. For 1 byte the scale is 127:
// 0.5 gives 63.5 and so 63, -1.0 gives -127, and only samples below that reach -128. The product
// is taken in double because a float cannot hold 2147483647 exactly.
std::int32_t RawPcmValue(float sample, int bytes) {
  const std::int64_t scale = (std::int64_t{1} << (8 * bytes - 1)) - 1;
  return static_cast<std::int32_t>(Saturate(static_cast<double>(sample) * static_cast<double>(scale), -scale - 1, scale));
}

// Scales by a full 32768, unlike RawPcmValue: 0.5 gives 16384 rather than 16383, and 1.0 reaches
// 32768 and is held at 32767.
std::int16_t ShortPcmValue(float sample) {
  return static_cast<std::int16_t>(Saturate(static_cast<double>(sample) * 32768.0, -32768, 32767));
}

// ---- CPCMRawWriter ----

CPCMRawWriter::CPCMRawWriter(int bytesPerSample) : CVrkFormatWriter(0), m_nBytes(bytesPerSample) {}

CPCMRawWriter::~CPCMRawWriter() { CloseWriter(); }

int CPCMRawWriter::Open(const std::string& path) {
  // Ends a file left from an earlier Open, whose handle would otherwise be lost.
  CloseWriter();
  m_sPath = path;
  m_pFile = qvn::platform::CreateForWriting(path.c_str());
  if (!m_pFile) {
    LOG4CXX_ERROR(EncoderLog(), "Raw PCM file cannot be created: " << path);
    return 1;
  }
  ReportMasterFile(path, m_pReportHandler);
  return 0;
}

int CPCMRawWriter::Initialize(const WriterInit& init) {
  ReportWriterInit(init);
  m_nChannels = init.audioChannels;
  // The file exists since Open, so it is closed and then removed. With m_pFile null, later writes
  // return 0 without doing anything.
  if (m_nChannels <= 0 && m_pFile) {
    std::fclose(m_pFile);
    m_pFile = nullptr;
    std::error_code ec;
    qvn::platform::RemoveBelowRoot(m_sPath, ec);
  }
  // RawPcmValue and the 32-bit word in WriteVideoFrame rely on this range.
  if (m_nBytes < 1 || m_nBytes > 4) {
    LOG4CXX_ERROR(EncoderLog(), "Raw PCM: " << 8 * m_nBytes << " bits per sample are not written");
    return 1;
  }
  return 0;
}

void CPCMRawWriter::CloseWriter() {
  if (m_pFile) std::fclose(m_pFile);
  m_pFile = nullptr;
}

int CPCMRawWriter::WriteVideoFrame(const std::uint8_t*, std::uint32_t, float** channels, std::uint32_t samples,
                                   std::uint32_t) {
  // Having nothing to write is a success and is decided before the channel table is looked at.
  if (!m_pFile || m_nChannels <= 0 || samples == 0) return 0;
  if (!channels) return 1;
  // The count comes from Initialize, not from the last argument, so the table must have at least
  // that many entries. A null entry is written as silence.
  const auto n = static_cast<std::size_t>(m_nChannels);
  m_block.resize(std::size_t{samples} * n * static_cast<std::size_t>(m_nBytes));
  std::uint8_t* out = m_block.data();
  for (std::uint32_t s = 0; s < samples; ++s)
    for (std::size_t c = 0; c < n; ++c) {
      const float v = channels[c] ? channels[c][s] : 0.0f;
      // Unsigned, so that the shifts below take plain bytes, lowest first: -2 in 3 bytes becomes
      // FE FF FF on any host.
      const auto word = static_cast<std::uint32_t>(RawPcmValue(v, m_nBytes));
      for (int b = 0; b < m_nBytes; ++b) *out++ = static_cast<std::uint8_t>(word >> (8 * b));
    }
  return std::fwrite(m_block.data(), 1, m_block.size(), m_pFile) == m_block.size() ? 0 : 1;
}

// ---- CPCMFormatWriter ----

CPCMFormatWriter::CPCMFormatWriter(std::shared_ptr<IVrkFormatDataWriterFactory> factory, int type)
    : CVrkFormatWriter(std::move(factory), 51), m_nType(type) {}

CPCMFormatWriter::~CPCMFormatWriter() { CloseWriter(); }

int CPCMFormatWriter::Open(const std::string& path) {
  m_sTargetPath = path;
  return 0;
}

int CPCMFormatWriter::Initialize(const WriterInit& init) {
  if (m_pReportHandler) {
    m_pReportHandler->SetValue(5, std::int64_t{0});
    m_pReportHandler->SetValue(22, std::int64_t{0});
    m_pReportHandler->SetValue(24, std::int64_t{0});
    m_pReportHandler->SetValue(23, std::int64_t{200});
  }
  ReportWriterInit(init);
  if (init.audioChannels <= 0) return 1;
  m_bStereo = init.stereo;
  const auto channels = static_cast<std::size_t>(init.audioChannels);
  if (m_bStereo && channels % 2)
    LOG4CXX_WARN(EncoderLog(), "Stereo files of " << channels << " channels: the last channel is not written");
  // Three channels in stereo make one file, and a single channel makes none, which is refused on
  // the next line.
  const std::size_t files = m_bStereo ? channels / 2 : channels;
  if (files == 0) return 1;
  if (int rc = CreateWriters(m_sTargetPath, m_pReportHandler, files, m_pDataWriterFactory,
                             [this](const std::string& name) { ReportMasterFile(name, m_pReportHandler); }))
    return rc;
  // Set last, so that frames are refused until the files have been made.
  m_bReady = true;
  return 0;
}

void CPCMFormatWriter::CloseWriter() {
  CloseWriters();
  m_bReady = false;
}

int CPCMFormatWriter::WriteBlock(std::size_t file, const void* data, std::uint32_t length) {
  std::uint32_t written = 0;
  if (int rc = m_writers[file]->WriteData(data, length, written)) return rc;
  // A short write counts as a failure even when the data writer itself reports none.
  return written == length ? 0 : 1;
}

int CPCMFormatWriter::WriteVideoFrame(const std::uint8_t*, std::uint32_t, float** channels, std::uint32_t samples,
                                      std::uint32_t channelCount) {
  if (channelCount == 0 || samples == 0) return 0;
  if (!channels) return -1;
  if (!m_bReady) return 1;
  const std::size_t per = m_bStereo ? 2 : 1;
  const std::size_t bytes = m_nType == kPCMFloat ? sizeof(float) : sizeof(std::int16_t);
  m_block.resize(std::size_t{samples} * per * bytes);
  // Takes whole groups only: with 3 channels in pairs, file 0 gets channels 0 and 1, and the loop
  // ends because 2 + 2 is more than 3.
  for (std::size_t f = 0; f < m_writers.size() && f * per + per <= channelCount; ++f) {
    float* const* group = channels + f * per;
    std::uint8_t* out = m_block.data();
    for (std::uint32_t s = 0; s < samples; ++s)
      for (std::size_t c = 0; c < per; ++c) {
        const float v = group[c] ? group[c][s] : 0.0f;
        if (bytes == sizeof(float)) {
          // Floats keep the host's byte order, while the 16-bit branch writes the low byte first.
          std::memcpy(out, &v, sizeof v);
        } else {
          const auto w = static_cast<std::uint16_t>(ShortPcmValue(v));
          out[0] = static_cast<std::uint8_t>(w);
          out[1] = static_cast<std::uint8_t>(w >> 8);
        }
        out += bytes;
      }
    if (int rc = WriteBlock(f, m_block.data(), static_cast<std::uint32_t>(m_block.size()))) return rc;
  }
  return 0;
}

}  // namespace VrkEncoder

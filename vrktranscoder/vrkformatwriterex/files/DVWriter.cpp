/*
 * Turns float audio into 16-bit samples and places them in the audio blocks of a copied DV frame.
 * WriteVideoFrame converts the channels, copies the picture and hands both to the virtual
 * WriteDVFrame, which the raw writer overrides to patch sound and subcode in place and then store
 * the frame. SetStreamType has to run before the frames, because the video system and rate it
 * keeps decide the sequence and unit counts used in the shuffling. The raw writer does this in
 * Initialize, and it also needs Open before it can store anything.
 */
#include "vrktranscoder/vrkformatwriterex/files/DVWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Packs two decimal digits into two nibbles, so 29 becomes 0x29; it holds for 0 to 99.
std::uint8_t Bcd(int v) { return static_cast<std::uint8_t>(((v / 10) << 4) | (v % 10)); }

}  // namespace

std::int16_t DVSampleFromFloat(float value) {
  // NaN is silence; out-of-range values clamp instead of wrapping.
  if (!(value == value)) return 0;
  const float scaled = value * 32768.0f;
  // The clamp comes before the cast because casting an out-of-range float to an integer is
  // undefined. 0.5 gives 16384, 1.0 is cut from 32768 to 32767, and -1.0 gives -32768, which the
  // next line moves to -32767.
  std::int32_t v = scaled >= 32767.0f ? 32767 : scaled <= -32768.0f ? -32768 : static_cast<std::int32_t>(scaled);
  if (v == -32768) v = -32767;
  return static_cast<std::int16_t>(v);
}

CDVWriter::CDVWriter(std::shared_ptr<IVrkFormatDataWriterFactory> factory, std::int32_t fileFormat)
    : CVrkFormatWriter(std::move(factory), fileFormat), m_samples(kMaxSamples * kMaxChannels, 0) {}

CDVWriter::CDVWriter(std::int32_t fileFormat) : CVrkFormatWriter(fileFormat), m_samples(kMaxSamples * kMaxChannels, 0) {}

// The base class has no output of its own, so a frame fails here unless a derived writer overrides
// this.
int CDVWriter::WriteDVFrame(std::uint8_t*, std::uint32_t, const std::int16_t*, std::uint32_t, std::uint32_t) { return -1; }

void CDVWriter::SetStreamType(std::uint8_t videoSystem, std::int32_t bitRate) {
  m_nDVRate = bitRate == 100000000 ? 2 : bitRate == 50000000 ? 1 : 0;
  m_nVideoSystem = videoSystem;
  if (Is625()) {
    m_as[1] = 0x58;
    m_as[3] = 0xE0;
    m_asc[3] = 0xE4;
  } else {
    m_as[1] = 0x54;
    m_as[3] = 0xC0;
    m_asc[3] = 0xF8;
  }
  // The byte was assigned afresh above, so repeated calls do not pile up rate bits: 0xE0 becomes
  // 0xE2 for 50000000.
  if (m_nDVRate == 1) m_as[3] |= 0x02;
  if (m_nDVRate == 2) m_as[3] |= 0x03;
}

int CDVWriter::WriteVideoFrame(const std::uint8_t* picture, std::uint32_t size, float** channels,
                               std::uint32_t samplesPerChannel, std::uint32_t channelCount) {
  if (picture == nullptr || size == 0) return -1;
  const std::uint32_t n = std::min(samplesPerChannel, kMaxSamples);
  const std::uint32_t count = std::min(channelCount, kMaxChannels);
  for (std::uint32_t c = 0; c < count; ++c) {
    // Channels lie n samples apart, not kMaxSamples, so the same n must be passed on as the
    // stride.
    std::int16_t* out = m_samples.data() + static_cast<std::size_t>(c) * n;
    // A channel the frame lacks is silence.
    if (channels == nullptr || channels[c] == nullptr) {
      std::fill(out, out + n, std::int16_t{0});
      continue;
    }
    for (std::uint32_t i = 0; i < n; ++i) out[i] = DVSampleFromFloat(channels[c][i]);
  }
  // WriteDVFrame patches the frame in place, and the caller's picture is const, hence the copy.
  m_frame.assign(picture, picture + size);
  return WriteDVFrame(m_frame.data(), size, m_samples.data(), n, count);
}

void CDVWriter::ShuffleAudio(std::uint8_t* frame, std::uint32_t size, const std::int16_t* samples,
                             std::uint32_t samplesPerChannel, std::uint32_t channelCount) {
  const std::uint32_t n = Is625() ? 6 : 5;
  const std::uint32_t units = static_cast<std::uint32_t>(Units());
  const std::uint32_t a = std::min(channelCount, 2 * units);
  const std::uint32_t c = std::min(samplesPerChannel, kMaxSamples);
  if (!Is625()) {
    if (c == 1600) m_as[1] = 0x54;
    if (c == 1602) m_as[1] = 0x56;
  }
  const auto block = [&](std::uint32_t sequence, std::uint32_t k) -> std::uint8_t* {
    // A sequence takes 12000 bytes and its nine audio blocks start at byte 480, 1280 bytes apart:
    // sequence 1, block 2 lies at 12000 + 480 + 2560 = 15040. A block that does not fit in the
    // frame gives null, and the callers skip it.
    const std::uint64_t at = std::uint64_t(sequence) * 12000 + 480 + 1280 * k;
    return at + 80 <= size ? frame + at : nullptr;
  };
  // AAUX packs: AS then ASC in consecutive audio blocks of every sequence.
  for (std::uint32_t u = 0; u < units; ++u) {
    for (std::uint32_t s = 0; s < 2 * n; ++s) {
      const std::uint32_t seq = u * 2 * n + s;
      const std::uint32_t k = (seq % 2 == 0) ? 3 : 0;
      std::array<std::uint8_t, 5> as = m_as;
      as[2] = s < n ? 0x10 : 0x11;
      if (std::uint8_t* b = block(seq, k)) std::memcpy(b + 3, as.data(), 5);
      if (std::uint8_t* b = block(seq, k + 1)) std::memcpy(b + 3, m_asc.data(), 5);
    }
  }
  for (std::uint32_t ch = 0; ch < 2 * units; ++ch) {
    for (std::uint32_t i = 0; i < c; ++i) {
      // Neighbouring samples are spread over the n sequences of their channel and the nine blocks
      // of each. With n = 6, sample 4 of channel 1 goes to sequence (8 - 5) % 6 + 6 = 9 and block
      // 3 * 1 + 4 / 18 = 3.
      const std::uint32_t seq = (2 * i - 5 * (i / 3)) % n + ch * n;
      const std::uint32_t k = 3 * (i % 3) + (i % (9 * n)) / (3 * n);
      std::uint8_t* b = block(seq, k);
      if (b == nullptr) continue;
      // Once 9 * n samples have given each block of the channel one sample, the position moves on
      // by two bytes: with n = 6, sample 54 goes to byte 10. Samples that would pass the 80-byte
      // block are dropped.
      const std::uint32_t at = 8 + 2 * (i / (9 * n));
      if (at + 2 > 80) continue;
      // Channels the caller did not supply are written as zeros, so no old sound stays in their
      // blocks.
      const std::int16_t v = ch < a ? samples[static_cast<std::size_t>(ch) * samplesPerChannel + i] : std::int16_t{0};
      b[at] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8);
      b[at + 1] = static_cast<std::uint8_t>(v);
    }
  }
}

CRawDVWriter::CRawDVWriter(std::shared_ptr<IVrkFormatDataWriterFactory> factory) : CDVWriter(std::move(factory), 13) {}

CRawDVWriter::~CRawDVWriter() { CloseWriter(); }

int CRawDVWriter::Open(const std::string& path) {
  CloseWriter();
  ReportMasterFile(path, m_pReportHandler);
  if (m_pDataWriterFactory) m_pWriter = m_pDataWriterFactory->CreateDataWriter(path, m_pReportHandler);
  return m_pWriter ? 0 : -1;
}

int CRawDVWriter::Initialize(const WriterInit& init) {
  SetStreamType(init.videoSystem, init.bitRate);
  ReportWriterInit(init);
  m_timecode = init.startTimecode;
  return 0;
}

void CRawDVWriter::CloseWriter() {
  if (m_pWriter) {
    m_pWriter->Close();
    m_pWriter.reset();
  }
}

void CRawDVWriter::WriteSubcode(std::uint8_t* frame, std::uint32_t size) const {
  const VrkTbx::VideoSystem system = m_timecode.GetVideoSystem();
  int d = 0, h = 0, m = 0, s = 0, f = 0;
  m_timecode.GetDHMSF(d, h, m, s, f);
  const bool drop = system == VrkTbx::VS_NTSC_DROP || system == VrkTbx::VS_FIELD_NTSC_DROP;
  const std::uint8_t pack[5] = {0x13, static_cast<std::uint8_t>(Bcd(f) | 0x80 | (drop ? 0x40 : 0)), Bcd(s), Bcd(m), Bcd(h)};
  const std::uint32_t sequences = Is625() ? 12 : 10;
  // The division drops an incomplete unit at the end, so the loops stay inside the frame: 288000
  // bytes with 12 sequences make 2 units.
  const std::uint32_t units = size / (sequences * 12000);
  for (std::uint32_t u = 0; u < units; ++u) {
    for (std::uint32_t q = 0; q < sequences; ++q) {
      std::uint8_t* seq = frame + (static_cast<std::size_t>(u) * sequences + q) * 12000;
      const bool firstHalf = q < sequences / 2;
      const std::uint8_t fr = firstHalf ? 0x80 : 0x00;
      if (seq[7] & 0x80) {
        // Clearing the bit marks the ids as written, so another pass over the same frame leaves
        // them alone.
        seq[7] &= 0x7F;
        const std::uint8_t apt = seq[4] & 0x07;
        for (std::uint32_t sb = 0; sb < 12; ++sb) {
          std::uint8_t* p = seq + (sb < 6 ? 80 : 160) + 3 + 8 * (sb % 6);
          p[0] = (sb == 0 || sb == 6 || sb == 11) ? static_cast<std::uint8_t>(fr | (apt << 4) | 0x0F)
                                                   : static_cast<std::uint8_t>(fr | 0x7F);
          p[1] = static_cast<std::uint8_t>(0xF0 | sb);
        }
      }
      for (std::uint32_t sb = 0; sb < 12; ++sb) {
        // Twelve 8-byte entries, six in each of two blocks, follow a 3-byte block id: entry 8
        // starts at 160 + 3 + 16 = 179. Its pack begins three bytes further on.
        std::uint8_t* p = seq + (sb < 6 ? 80 : 160) + 3 + 8 * (sb % 6);
        const bool place = sb == 3 || sb == 9 || (firstHalf && (sb == 5 || sb == 11));
        // A timecode pack the frame already carries elsewhere would contradict
        // the new one: it is replaced too.
        if (place || p[3] == 0x13) std::memcpy(p + 3, pack, 5);
      }
    }
  }
}

int CRawDVWriter::WriteDVFrame(std::uint8_t* frame, std::uint32_t size, const std::int16_t* samples,
                               std::uint32_t samplesPerChannel, std::uint32_t channelCount) {
  if (!m_pWriter) return -1;
  ShuffleAudio(frame, size, samples, samplesPerChannel, channelCount);
  WriteSubcode(frame, size);
  std::uint32_t written = 0;
  const int r = m_pWriter->WriteData(frame, size, written);
  // A short write counts as a failure even when the data writer returns 0.
  return (r != 0 || written < size) ? 1 : 0;
}

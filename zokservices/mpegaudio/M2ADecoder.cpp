/*
 * Finds an MPEG-1 audio frame header in a buffer and decodes a Layer II frame to float samples.
 * DecodeAudioFrame has GetHeader fill the header fields and leave the bit reader at the payload;
 * DecodeLayerII then unpacks and scales the subband values and passes them, 32 at a time, to
 * Synthesize. The header fields describe the last header read, while the synthesis state carries
 * over between frames. An instance therefore serves one stream, fed in order, and needs Reset
 * before another. Exceptions raised inside become result codes at the two public entry points.
 */
#include "zokservices/mpegaudio/M2ADecoder.h"

#include "zokservices/mpegaudio/M2ATables.h"
#include "zokservices/mpegaudio/MpegAudioLog.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

namespace zok {

namespace {

constexpr const char* kLocation = "Audio\\M2ADecoder";
// Each granule gives three rows of 32 samples for a channel: 12 * 3 * 32 = 1152, a whole frame.
constexpr unsigned kGranules = 12;


}  // namespace

namespace m2a {

// Reads n bits, most significant first, out of a 32-bit window that starts at the current byte. Up
// to 7 bits of the window are already used, so n may be at most 25. Zero returns early because a
// shift by 32 is undefined. At bit 12 with n = 1, the window starts at byte 1, is shifted left by
// 4, and its top bit is the result.
std::uint32_t BitReader::GetBits(unsigned n) {
    if (n == 0) return 0;
    const std::uint64_t byte = m_bit >> 3;
    const unsigned shift = static_cast<unsigned>(m_bit & 7);
    std::uint32_t window = 0;
    if (byte + 4 <= m_size) {
        const std::uint8_t* p = m_data + byte;
        window = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
    } else {
        // Near the end, missing bytes read as zero, so a read past the data returns zero bits and
        // touches no memory outside the buffer.
        for (unsigned i = 0; i < 4; ++i) {
            window <<= 8;
            if (byte + i < m_size) window |= m_data[byte + i];
        }
    }
    m_bit += n;
    return (window << shift) >> (32 - n);
}

}  // namespace m2a

CM2ADecoder::CM2ADecoder()
    : m_synthesis(std::make_unique<std::array<m2a::SynthesisState, 2>>()), m_matrix(&m2a::FillMatrixTable()) {
    ClearHeader();
}

CM2ADecoder::~CM2ADecoder() = default;

// A zero m_fixedLayer means that no layer is settled yet, so the next header may bring any.
void CM2ADecoder::ClearHeader() {
    m_fixedLayer = 0;
    m_layer = 0;
    m_mode = 0;
    m_modeExtension = 0;
    m_channels = 0;
    m_padding = 0;
    m_protection = 0;
    m_samplesPerFrame = 0;
    m_frameLength = 0;
    m_bitRate = 0;
    m_bitRatePerChannel = 0;
    m_samplingFrequency = 0;
    m_syncOffset = 0;
}

// Clears the filter history as well as the header. Without that, the end of the old stream would
// sound in the first samples of the new one.
void CM2ADecoder::Reset() {
    for (auto& s : *m_synthesis) s.Clear();
    ClearHeader();
}

// On success the header fields are set and the reader stands on the first bit after the header and
// any CRC, where DecodeLayerII goes on. Returns false when there is no header or the format is not
// supported, and throws when the layer differs from the one first seen.
bool CM2ADecoder::GetHeader() {
    m_bits.ByteAlign();
    // Sync search on byte boundaries; a sync word without the 4 header
    // bytes behind it is not a header.
    const std::uint32_t start = m_bits.BytePosition();
    const std::uint8_t* data = m_bits.Data();
    const std::uint32_t size = m_bits.Size();
    // The sync word is twelve set bits: a byte FF, then a byte whose upper half is F. For the
    // bytes 00 FF FD the search stops one byte in and m_syncOffset becomes 1. The lower half of
    // FD, 1101, then reads as id 1, layer code 2 and protection 1.
    std::uint32_t pos = start;
    while (pos + 4 <= size && !(data[pos] == 0xFF && (data[pos + 1] & 0xF0) == 0xF0)) ++pos;
    // Without a header, all the bytes searched count as skipped.
    if (pos + 4 > size) {
        m_syncOffset = size > start ? size - start : 0;
        return false;
    }
    m_bits.SetBytePosition(pos);
    m_bits.GetBits(12);
    m_syncOffset = pos - start;
    const std::uint32_t id = m_bits.GetBits(1);
    const auto layer = static_cast<std::uint8_t>(m_bits.GetBits(2));
    // The first header settles the layer for the stream. The codes run backwards: 3 is Layer I, 2
    // is Layer II and 1 is Layer III.
    if (m_fixedLayer == 0) {
        m_fixedLayer = layer;
    } else if (layer != m_fixedLayer) {
        const std::uint8_t fixed = m_fixedLayer;
        m2a::LogError(kLocation, "GetHeader", [&] {
            return "CM2ADecoder::GetHeader - MPEG Audio Layer CHANGED !!! [ " + std::to_string(fixed) + " -> " +
                   std::to_string(layer) + " ]";
        });
        throw std::runtime_error("Wrong audio frame layer !!!");
    }
    m_layer = layer;
    m_protection = static_cast<std::uint8_t>(m_bits.GetBits(1));
    const std::uint32_t rateIndex = m_bits.GetBits(4);
    const std::uint32_t freqCode = m_bits.GetBits(2);
    m_padding = static_cast<std::uint8_t>(m_bits.GetBits(1));
    m_bits.GetBits(1);  // private
    m_mode = static_cast<std::uint8_t>(m_bits.GetBits(2));
    m_modeExtension = static_cast<std::uint8_t>(m_bits.GetBits(2));
    m_bits.GetBits(4);  // copyright, original, emphasis
    // A protection bit of 0 means that a 16-bit checksum follows. It has to be read past, or the
    // allocation would start 16 bits early.
    if (m_protection == 0) m_bits.GetBits(16);  // CRC, not verified
    m_channels = m_mode == 3 ? 1 : 2;
    m_samplesPerFrame = layer == 3 ? 384 : 1152;
    // A reserved layer code reads with the Layer II rates so that it reaches
    // the layer dispatch and is refused there.
    m_bitRate = std::uint32_t{m2a::kBitRates[layer == 0 ? 2 : layer][rateIndex]} * 1000;
    m_samplingFrequency = m2a::kSamplingFrequencies[freqCode];
    // A zero frame length goes with the refusal, so the getters do not report the length of an
    // earlier frame.
    if (id == 0) {
        const std::uint32_t rate = m_bitRate;
        m2a::LogError(kLocation, "GetHeader", [&] {
            return "CM2ADecoder::GetHeader - MPEG-2 low sampling frequency stream not supported - Bitrate = " +
                   std::to_string(rate);
        });
        m_samplingFrequency = 0;
        m_bitRatePerChannel = 0;
        m_frameLength = 0;
        return false;
    }
    // Also keeps a zero sampling frequency out of the divisions below.
    if (m_bitRate == 0 || m_samplingFrequency == 0) {
        const std::uint32_t rate = m_bitRate;
        const std::uint32_t freq = m_samplingFrequency;
        m2a::LogError(kLocation, "GetHeader", [&] {
            return "CM2ADecoder::GetHeader - Free Bit Rate Format Not supported yet - Bitrate = " +
                   std::to_string(rate) + "  - Sampling Freq = " + std::to_string(freq);
        });
        m_bitRatePerChannel = 0;
        m_frameLength = 0;
        return false;
    }
    m_bitRatePerChannel = m_channels == 2 ? m_bitRate / 2 : m_bitRate;
    if (layer == 3)
        m_frameLength = (12 * m_bitRate / m_samplingFrequency + m_padding) * 4;
    else
        m_frameLength = 144 * m_bitRate / m_samplingFrequency + m_padding;
    return true;
}

// Picks the allocation table from the sampling frequency and the bit rate of one channel. Stereo
// at 192 kbit/s is 96 a channel: table A at 48 kHz, table B at 44.1 kHz. An unlisted combination
// is logged and gives null, which makes DecodeLayerII give up.
const m2a::AllocTable* CM2ADecoder::GetSbParam() {
    const std::uint32_t kbps = m_bitRatePerChannel / 1000;
    // The remainder test turns away rates that match only after rounding down: 32500 / 1000 is 32,
    // yet it is not a 32 kbit/s channel.
    const bool low = (kbps == 32 || kbps == 48) && m_bitRatePerChannel % 1000 == 0;
    const bool mid = (kbps == 56 || kbps == 64 || kbps == 80) && m_bitRatePerChannel % 1000 == 0;
    const bool high = (kbps == 96 || kbps == 112 || kbps == 128 || kbps == 160 || kbps == 192) &&
                      m_bitRatePerChannel % 1000 == 0;
    const char* name = nullptr;
    switch (m_samplingFrequency) {
        case 48000:
            if (low) return &m2a::AllocTableC();
            if (mid || high) return &m2a::AllocTableA();
            name = "CM2ADecoder::GetSbParam (48kHz)- Wrong Bit Rate per channel - ";
            break;
        case 44100:
            if (low) return &m2a::AllocTableC();
            if (mid) return &m2a::AllocTableA();
            if (high) return &m2a::AllocTableB();
            name = "CM2ADecoder::GetSbParam (44.1kHz)- Wrong Bit Rate per channel - ";
            break;
        case 32000:
            if (low) return &m2a::AllocTableD();
            if (mid) return &m2a::AllocTableA();
            if (high) return &m2a::AllocTableB();
            name = "CM2ADecoder::GetSbParam (32kHz)- Wrong Bit Rate per channel - ";
            break;
        default: {
            const std::uint32_t freq = m_samplingFrequency;
            m2a::LogError(kLocation, "GetSbParam", [&] {
                return "CM2ADecoder::GetSbParam - Wrong Sampling Frequency - " + std::to_string(freq);
            });
            return nullptr;
        }
    }
    const std::uint32_t perChannel = m_bitRatePerChannel;
    m2a::LogError(kLocation, "GetSbParam", [&] { return name + std::to_string(perChannel); });
    return nullptr;
}

namespace {

// The synthesis filter's arithmetic is of fixed shape: under a fuzzer its loop
// bounds would trace a comparison per multiply, most of a frame's decoding,
// for nothing the input steers (the clamping after it keeps its coverage).
#if defined(__clang__)
__attribute__((no_sanitize("coverage")))
#endif
void SynthesisSums(m2a::SynthesisState& state, const float* subbands, unsigned sbLimit, double (&sum)[32]) {
    // state.v is a ring of 1024 values holding the last 16 blocks of 64. The newest block goes 64
    // places before the previous one, and the mask wraps it: after offset 0 comes 960. Offsets in
    // steps of 64 let each block lie in one piece.
    const auto& nt = m2a::TransposedMatrixTable();
    const std::array<float, 512>& d = m2a::SynthesisWindow();
    state.offset = (state.offset - 64) & 1023;
    float* v = state.v.data();

    double acc[64];
    std::fill(std::begin(acc), std::end(acc), 0.0);
    // Summing band by band lets a silent band be skipped whole. Bands from sbLimit up carry
    // nothing and are not visited.
    for (unsigned k = 0; k < sbLimit; ++k) {
        const double s = subbands[k];
        if (s == 0.0) continue;
        const float* row = nt[k].data();
        for (unsigned i = 0; i < 64; ++i) acc[i] += static_cast<double>(row[i]) * s;
    }
    float* newV = v + state.offset;
    for (unsigned i = 0; i < 64; ++i) newV[i] = static_cast<float>(acc[i]);

    std::fill(std::begin(sum), std::end(sum), 0.0);
    // Each pass adds 32 values from two blocks of the ring, so an output sample depends on 16
    // calls' worth of history. With offset 960 and i = 1, u0 starts at 1088 & 1023 = 64 and u1 at
    // 1184 & 1023 = 160.
    for (unsigned i = 0; i < 8; ++i) {
        const float* u0 = v + ((state.offset + 128 * i) & 1023);
        const float* u1 = v + ((state.offset + 128 * i + 96) & 1023);
        const float* d0 = d.data() + 64 * i;
        const float* d1 = d0 + 32;
        for (unsigned j = 0; j < 32; ++j)
            sum[j] += static_cast<double>(d0[j]) * u0[j] + static_cast<double>(d1[j]) * u1[j];
    }
}

}  // namespace

// Turns one row of subband values into 32 samples held within -1 and 1. The comparisons are
// negated so that a NaN, which fails each of them, comes out as 1 and not as NaN.
void CM2ADecoder::Synthesize(m2a::SynthesisState& state, const float* subbands, unsigned sbLimit, float* out) {
    double sum[32];
    SynthesisSums(state, subbands, sbLimit, sum);
    for (unsigned j = 0; j < 32; ++j) {
        float x = static_cast<float>(sum[j]);
        if (!(x < 1.0f)) x = 1.0f;
        if (!(x > -1.0f)) x = -1.0f;
        out[j] = x;
    }
}

// Needs a header just read by GetHeader. capacity is in bytes and counts for each output, so at
// least 4608 are needed. When it gives up, no payload has been read, the filter history is
// unchanged and samples is 0. variant is used only in the log message.
int CM2ADecoder::DecodeLayerII(float* const outputs[2], std::uint32_t capacity, std::uint32_t& samples,
                               const char* variant) {
    samples = kSamplesPerFrame;
    const m2a::AllocTable* table = GetSbParam();
    if (table == nullptr || capacity / 4 < kSamplesPerFrame || outputs[0] == nullptr ||
        (m_channels == 2 && outputs[1] == nullptr)) {
        m2a::LogError(kLocation, variant, [&] { return std::string("CM2ADecoder::") + variant + " - ABORT"; });
        samples = 0;
        return kFailed;
    }
    const unsigned channels = m_channels;
    const unsigned sbLimit = table->sbLimit;
    // From this subband on, joint stereo sends one set of codes for both channels. A mode
    // extension of 1 gives 4 * 2 = 8, so bands 0 to 7 are separate; the minimum covers tables with
    // fewer bands. In the other modes nothing is shared.
    const unsigned bound = m_mode == 1 ? std::min(4u * (m_modeExtension + 1u), sbLimit) : sbLimit;

    std::uint8_t alloc[2][32] = {};
    std::uint8_t scfsi[2][32] = {};
    std::uint8_t scf[2][32][3] = {};
    // The read order is the stream's own: allocations, scale factor selectors, scale factors, then
    // samples. Each read starts where the last one ended, so changing the order or skipping a
    // field garbles the rest of the frame.
    for (unsigned sb = 0; sb < bound; ++sb)
        for (unsigned ch = 0; ch < channels; ++ch) alloc[ch][sb] = static_cast<std::uint8_t>(m_bits.GetBits(table->bits[sb]));
    for (unsigned sb = bound; sb < sbLimit; ++sb) alloc[0][sb] = alloc[1][sb] = static_cast<std::uint8_t>(m_bits.GetBits(table->bits[sb]));
    // A band with allocation 0 has no selector, scale factors or samples in the stream.
    for (unsigned sb = 0; sb < sbLimit; ++sb)
        for (unsigned ch = 0; ch < channels; ++ch)
            if (alloc[ch][sb]) scfsi[ch][sb] = static_cast<std::uint8_t>(m_bits.GetBits(2));
    for (unsigned sb = 0; sb < sbLimit; ++sb) {
        for (unsigned ch = 0; ch < channels; ++ch) {
            if (!alloc[ch][sb]) continue;
            std::uint8_t* f = scf[ch][sb];
            // A frame has three parts, each with its own scale factor. The selector says which are
            // sent: all three (18 bits), one for the first two parts and one for the last (12), a
            // single one (6), or one for the first and one for the last two (12).
            switch (scfsi[ch][sb]) {
                case 0:
                    f[0] = static_cast<std::uint8_t>(m_bits.GetBits(6));
                    f[1] = static_cast<std::uint8_t>(m_bits.GetBits(6));
                    f[2] = static_cast<std::uint8_t>(m_bits.GetBits(6));
                    break;
                case 1:
                    f[0] = f[1] = static_cast<std::uint8_t>(m_bits.GetBits(6));
                    f[2] = static_cast<std::uint8_t>(m_bits.GetBits(6));
                    break;
                case 2:
                    f[0] = f[1] = f[2] = static_cast<std::uint8_t>(m_bits.GetBits(6));
                    break;
                default:
                    f[0] = static_cast<std::uint8_t>(m_bits.GetBits(6));
                    f[1] = f[2] = static_cast<std::uint8_t>(m_bits.GetBits(6));
                    break;
            }
        }
    }

    bool loggedMissingClass = false;
    for (unsigned gr = 0; gr < kGranules; ++gr) {
        // Granules 0 to 3 use the first scale factor, 4 to 7 the second and 8 to 11 the third.
        const unsigned part = gr / 4;
        // Zeroed for each granule, so bands without samples stay silent and synthesis skips them.
        alignas(32) float rows[2][3][32] = {};
        for (unsigned sb = 0; sb < sbLimit; ++sb) {
            std::uint32_t shared[3] = {};
            for (unsigned ch = 0; ch < channels; ++ch) {
                const std::uint8_t a = alloc[ch][sb];
                if (a == 0) continue;
                const int cls = table->classes[sb][a];
                if (cls < 0) {
                    // Logged once a frame, since the same band would come up again in each
                    // granule.
                    if (!loggedMissingClass) {
                        m2a::LogError(kLocation, "GetSamples", [] { return std::string("GetSamples - QuantIndex == -1"); });
                        loggedMissingClass = true;
                    }
                    continue;
                }
                const m2a::QuantClass& q = m2a::kQuantClasses[static_cast<unsigned>(cls)];
                std::uint32_t codes[3];
                // Above the bound the second channel reads no bits and takes the first channel's
                // codes. Its own scale factor still applies, so the two can differ in level.
                if (ch == 1 && sb >= bound) {
                    std::copy(std::begin(shared), std::end(shared), codes);
                } else if (q.grouped) {
                    // Three codes are packed into one number, the first being the lowest digit in
                    // base q.levels. With 3 levels, 14 unpacks to 2, 1 and 1, as 2 + 1 * 3 + 1 * 9
                    // = 14.
                    std::uint32_t c = m_bits.GetBits(q.bits);
                    codes[0] = c % q.levels;
                    c /= q.levels;
                    codes[1] = c % q.levels;
                    codes[2] = c / q.levels;
                } else {
                    codes[0] = m_bits.GetBits(q.bits);
                    codes[1] = m_bits.GetBits(q.bits);
                    codes[2] = m_bits.GetBits(q.bits);
                }
                if (ch == 0) std::copy(std::begin(codes), std::end(codes), shared);
                const double factor = m2a::kScaleFactors[scf[ch][sb][part]];
                const double step = 1.0 / static_cast<double>(1u << q.shift);
                for (unsigned j = 0; j < 3; ++j) {
                    // Maps the code to a fraction from -1 up: with a shift of 2, code 5 gives 5 /
                    // 4 - 1 = 0.25. The class's offset and gain and the scale factor follow.
                    const double fraction = codes[j] * step - 1.0;
                    rows[ch][j][sb] = static_cast<float>(q.c * (fraction + q.d) * factor);
                }
            }
        }
        // Rows go in time order because each call moves that channel's history on. The last one,
        // gr = 11 and j = 2, starts at 35 * 32 = 1120 and fills the frame to sample 1151.
        for (unsigned j = 0; j < 3; ++j)
            for (unsigned ch = 0; ch < channels; ++ch)
                Synthesize((*m_synthesis)[ch], rows[ch][j], sbLimit, outputs[ch] + (gr * 3 + j) * 32);
    }
    return kOk;
}

// Reads the header and leaves the synthesis history alone, so the frame itself need not be
// complete. A missing or unsupported header gives kFailed here, where DecodeAudioFrame gives
// kNoHeader.
int CM2ADecoder::GetAudioFrameInfo(const std::uint8_t* data, std::uint32_t size) {
    if (data == nullptr || size < 4) return kTooLittleData;
    try {
        m_bits.SetBuffer(data, size);
        return GetHeader() ? kOk : kFailed;
    } catch (const std::exception&) {
        m2a::LogError(kLocation, "GetAudioFrameInfo",
                      [] { return std::string("CM2ADecoder::GetAudioFrameInfo - Exception launched"); });
        return kFailed;
    }
}

// Decodes the first frame found in data. After kOk the caller moves on by GetSyncOffset plus
// GetFrameLength to reach the next one.
int CM2ADecoder::DecodeAudioFrame(const std::uint8_t* data, std::uint32_t size, float* const outputs[2],
                                  std::uint32_t capacity, std::uint32_t& samples) {
    samples = 0;
    if (data == nullptr || size < 4) return kTooLittleData;
    try {
        m_bits.SetBuffer(data, size);
        if (!GetHeader()) return kNoHeader;
        // Cannot wrap, since a header was found within size. With 600 bytes, 30 of them skipped, a
        // frame of 576 has just 570 and is refused before it can disturb the filter history.
        if (size - m_syncOffset < m_frameLength) return kTooLittleData;
        switch (m_layer) {
            case 3:
                m2a::LogError(kLocation, "DecodeAudioFrame",
                              [] { return std::string("CM2ADecoder::DecodeAudioFrame - Layer I Not implemented yet"); });
                return kNoHeader;
            case 1:
                m2a::LogError(kLocation, "DecodeAudioFrame", [] {
                    return std::string("CM2ADecoder::DecodeAudioFrame - Layer III Not implemented yet");
                });
                return kNoHeader;
            case 2:
                break;
            default:
                m2a::LogError(kLocation, "DecodeAudioFrame",
                              [] { return std::string("CM2ADecoder::DecodeAudioFrame - Unrecognised Layer"); });
                return kFailed;
        }
        // Modes 0 and 2 share the stereo path. The three calls differ only in the name that is
        // logged.
        if (m_mode == 1) return DecodeLayerII(outputs, capacity, samples, "DecodeAudioLayerII_joint_stereo");
        if (m_mode == 3) return DecodeLayerII(outputs, capacity, samples, "DecodeAudioLayerII_mono");
        return DecodeLayerII(outputs, capacity, samples, "DecodeAudioLayerII_stereo");
    } catch (const std::exception&) {
        m2a::LogError(kLocation, "DecodeAudioFrame",
                      [] { return std::string("CM2ADecoder::DecodeAudioFrame - Exception"); });
        // DecodeLayerII sets samples to 1152 before it decodes, so the count is taken back here.
        samples = 0;
        return kFailed;
    }
}

}  // namespace zok

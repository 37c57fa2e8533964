#pragma once

// Frame decoder of MPEG-1 audio Layer II: one frame at a time into planar
// float PCM (single channel, stereo, dual channel, joint stereo). Layer I and
// Layer III headers are recognised and refused, and so are MPEG-2 (ID bit 0)
// headers: their 16 to 24 kHz rates have tables of their own.

#include <array>
#include <cstdint>
#include <memory>

namespace zok {

namespace m2a {
struct AllocTable;

// Most-significant-bit-first reader over one frame's bytes. Every read stays
// within the bytes; bits past the end read as zeros.
class BitReader {
public:
    void SetBuffer(const std::uint8_t* data, std::uint32_t size) {
        m_data = data;
        m_size = size;
        m_bit = 0;
    }
    // The next n bits, n from 0 to 24.
    std::uint32_t GetBits(unsigned n);
    void ByteAlign() { m_bit = (m_bit + 7) & ~std::uint64_t{7}; }
    std::uint32_t BytePosition() const { return static_cast<std::uint32_t>(m_bit >> 3); }
    void SetBytePosition(std::uint32_t byte) { m_bit = std::uint64_t{byte} << 3; }
    const std::uint8_t* Data() const { return m_data; }
    std::uint32_t Size() const { return m_size; }

private:
    const std::uint8_t* m_data = nullptr;
    std::uint32_t m_size = 0;
    std::uint64_t m_bit = 0;
};

// One channel's polyphase synthesis state: the vector V as a ring of 1024.
struct SynthesisState {
    alignas(64) std::array<float, 1024> v{};
    std::uint32_t offset = 0;
    void Clear() {
        v.fill(0.0f);
        offset = 0;
    }
};
}  // namespace m2a

class CM2ADecoder {
public:
    enum Result : int { kOk = 0, kFailed = 1, kNoHeader = 2, kTooLittleData = 3 };
    static constexpr std::uint32_t kSamplesPerFrame = 1152;

    CM2ADecoder();
    virtual ~CM2ADecoder();
    CM2ADecoder(const CM2ADecoder&) = delete;
    CM2ADecoder& operator=(const CM2ADecoder&) = delete;

    // Back to the state after construction: filters cleared, no layer fixed.
    void Reset();

    // Reads the header of the first frame found: 0 read, 1 refused, 3 fewer
    // than 4 bytes.
    int GetAudioFrameInfo(const std::uint8_t* data, std::uint32_t size);

    // Decodes the first frame found. outputs[0] (and outputs[1] for two
    // channels) receive 1152 floats each; capacity is the room behind each in
    // bytes. samples receives 1152, or 0 on any failure. Results as Result.
    int DecodeAudioFrame(const std::uint8_t* data, std::uint32_t size, float* const outputs[2], std::uint32_t capacity,
                         std::uint32_t& samples);

    // The last parsed header (also one that was then refused).
    std::uint8_t GetChannels() const { return m_channels; }
    std::uint32_t GetSamplesPerFrame() const { return m_samplesPerFrame; }
    std::uint32_t GetFrameLength() const { return m_frameLength; }
    std::uint32_t GetBitRate() const { return m_bitRate; }
    std::uint32_t GetBitRatePerChannel() const { return m_bitRatePerChannel; }
    std::uint32_t GetSamplingFrequency() const { return m_samplingFrequency; }
    std::uint8_t GetLayer() const { return m_layer; }
    std::uint8_t GetMode() const { return m_mode; }
    // Bytes the sync search skipped before the last header it found (all the
    // bytes searched when it found none).
    std::uint32_t GetSyncOffset() const { return m_syncOffset; }

private:
    void ClearHeader();
    bool GetHeader();
    const m2a::AllocTable* GetSbParam();
    int DecodeLayerII(float* const outputs[2], std::uint32_t capacity, std::uint32_t& samples, const char* variant);
    void Synthesize(m2a::SynthesisState& state, const float* subbands, unsigned sbLimit, float* out);

    m2a::BitReader m_bits;
    std::unique_ptr<std::array<m2a::SynthesisState, 2>> m_synthesis;
    const void* m_matrix = nullptr;

    std::uint8_t m_fixedLayer = 0;
    std::uint8_t m_layer = 0;
    std::uint8_t m_mode = 0;
    std::uint8_t m_modeExtension = 0;
    std::uint8_t m_channels = 0;
    std::uint8_t m_padding = 0;
    std::uint8_t m_protection = 0;
    std::uint32_t m_samplesPerFrame = 0;
    std::uint32_t m_frameLength = 0;
    std::uint32_t m_bitRate = 0;
    std::uint32_t m_bitRatePerChannel = 0;
    std::uint32_t m_samplingFrequency = 0;
    std::uint32_t m_syncOffset = 0;
};

}  // namespace zok

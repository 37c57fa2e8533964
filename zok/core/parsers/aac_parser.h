#pragma once

#include "zokCore_export.h"

// The 7-byte fixed and variable header of one ADTS frame (the AAC transport
// header) in front of a frame of AAC audio.

#include <cstddef>
#include <cstdint>
#include <string>

namespace zok {

class ZOKCORE_API AACParser {
public:
    // The raw 3-bit channel_configuration.
    enum ChannelConfiguration : std::int32_t {
        ChannelConfiguration_AOT = 0,  // given by the AudioSpecificConfig
        ChannelConfiguration_Mono = 1,
        ChannelConfiguration_Stereo = 2,
        ChannelConfiguration_3 = 3,
        ChannelConfiguration_4 = 4,
        ChannelConfiguration_5 = 5,
        ChannelConfiguration_5_1 = 6,
        ChannelConfiguration_7_1 = 7,
    };

    static constexpr std::uint32_t kHeaderSize = 7;

    // data must give at least kHeaderSize readable bytes; the parser reads
    // exactly those and does not own them.
    explicit AACParser(unsigned char* data);
    // The same for a buffer of known size: fewer than kHeaderSize bytes leave
    // the header invalid (nothing is read).
    AACParser(unsigned char* data, std::size_t size);

    AACParser(const AACParser&) = default;
    AACParser& operator=(const AACParser&) = default;

    // Reads the header at the data pointer (nothing without one). The pointer
    // never moves: point a new parser at the next frame.
    void Parse();

    // Sync word and layer are right and aac_frame_length covers at least the
    // header.
    bool IsValid() const { return m_valid; }
    bool IsProtectionPresent() const { return m_protectionPresent; }
    // aac_frame_length (header included) of a valid header, else 0.
    unsigned GetFrameLength() const { return m_valid ? m_frameLength : 0; }
    // 48000 for sampling-frequency index 3; every other index gives 0.
    unsigned GetSamplingFrequencies() const { return m_samplingFrequencyIndex == 3 ? 48000u : 0u; }
    ChannelConfiguration GetChannelConfiguration() const { return m_channelConfiguration; }
    // number_of_raw_data_blocks_in_frame: the frame holds this plus one.
    unsigned GetNoOfFrames() const { return m_noOfFrames; }
    // 9 with a CRC, else 7.
    unsigned GetHeaderLength() const { return m_protectionPresent ? 9u : 7u; }

private:
    // The eight bits of a byte as "0"/"1" text, most significant first.
    static std::string GetBits(unsigned char byte);
    static void Advance(unsigned char*& data, unsigned count);
    // The number written by bits [first, first + count) of the bits' text.
    static std::uint32_t Field(const std::string& bits, std::size_t first, std::size_t count);

    void ParseValidation();
    void ParseProtection();
    void ParseSamplingFrequencies();
    void ParseChannelConfiguration();
    void ParseFrameLength();
    void ParseNoOfFrames();

    unsigned char* m_data;
    bool m_protectionPresent = false;
    bool m_valid = false;
    std::uint32_t m_samplingFrequencyIndex = 15;
    std::uint32_t m_noOfFrames = 0;
    std::uint32_t m_frameLength = 0;
    ChannelConfiguration m_channelConfiguration = ChannelConfiguration_AOT;
};

}  // namespace zok

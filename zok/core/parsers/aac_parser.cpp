/*
 * Decodes an ADTS header by spelling bytes out as bit text and cutting numbered fields from it.
 * Parse runs one step per field, each reading fixed bytes through m_data and storing its result
 * for the getters. Without data the members keep their defaults, so the header stays invalid.
 */
#include "zok/core/parsers/aac_parser.h"

namespace zok {

AACParser::AACParser(unsigned char* data) : m_data(data) {}

AACParser::AACParser(unsigned char* data, std::size_t size) : m_data(size >= kHeaderSize ? data : nullptr) {}

std::string AACParser::GetBits(unsigned char byte) {
    std::string bits(8, '0');
    for (int i = 0; i < 8; ++i)
        if (byte & (0x80 >> i)) bits[static_cast<std::size_t>(i)] = '1';
    return bits;
}

void AACParser::Advance(unsigned char*& data, unsigned count) { data += count; }

std::uint32_t AACParser::Field(const std::string& bits, std::size_t first, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = first; i < first + count; ++i) value = (value << 1) | (bits[i] == '1' ? 1u : 0u);
    return value;
}

void AACParser::Parse() {
    if (m_data == nullptr) return;
    // Validation goes first because it assigns m_valid, which ParseFrameLength may only clear;
    // protection precedes the frame length because GetHeaderLength depends on it.
    ParseValidation();
    ParseProtection();
    ParseSamplingFrequencies();
    ParseChannelConfiguration();
    ParseFrameLength();
    ParseNoOfFrames();
}

void AACParser::ParseValidation() {
    const std::string b1 = GetBits(m_data[1]);
    // Sync word 0xFFF and layer 00; the MPEG identifier bit plays no part.
    m_valid = m_data[0] == 0xFF && Field(b1, 0, 4) == 0xF && Field(b1, 5, 2) == 0;
}

void AACParser::ParseProtection() { m_protectionPresent = Field(GetBits(m_data[1]), 7, 1) == 0; }

void AACParser::ParseSamplingFrequencies() { m_samplingFrequencyIndex = Field(GetBits(m_data[2]), 2, 4); }

void AACParser::ParseChannelConfiguration() {
    // The field straddles two bytes: 0x4C, 0x80 gives bits 7 to 9 as 010, so 2.
    const std::string bits = GetBits(m_data[2]) + GetBits(m_data[3]);
    m_channelConfiguration = static_cast<ChannelConfiguration>(Field(bits, 7, 3));
}

void AACParser::ParseFrameLength() {
    // Thirteen bits spread over three bytes: 0x80, 0x2E, 0x60 gives 371.
    const std::string bits = GetBits(m_data[3]) + GetBits(m_data[4]) + GetBits(m_data[5]);
    m_frameLength = Field(bits, 6, 13);
    // A frame shorter than its own header would make a caller that steps by
    // the frame length stand still or step backwards.
    if (m_frameLength < GetHeaderLength()) m_valid = false;
}

void AACParser::ParseNoOfFrames() { m_noOfFrames = Field(GetBits(m_data[6]), 6, 2); }

}  // namespace zok

#include "zok/core/parsers/h264_parser.h"

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace zok {

namespace {

using NotEnoughData = H264Parser::not_enough_data_exception;
using StartCodeFound = H264Parser::start_code_found_exception;
using NotSupported = H264Parser::bitstream_not_supported;

// Reads bits from an Annex B buffer, dropping emulation-prevention bytes and
// refusing to run into a start code. Every byte it touches lies inside the
// buffer it was given.
class BitReader {
public:
    BitReader(const std::uint8_t* data, std::uint64_t size)
        : m_ptr(data), m_remaining(data == nullptr ? 0 : size) {}

    std::uint64_t Remaining() const { return m_remaining; }
    const std::uint8_t* Current() const { return m_ptr; }
    std::uint32_t EmulationBytes() const { return m_emulationBytes; }
    void ResetEmulationBytes() { m_emulationBytes = 0; }

    std::uint32_t Read(unsigned n) {
        if (n > 32) throw NotEnoughData();
        if (n > m_cachedBits) {
            const unsigned bytes = (n - m_cachedBits + 7) / 8;
            if (m_remaining < bytes) throw NotEnoughData();
            const bool check = m_consumed >= 2;
            for (unsigned i = 0; i < bytes; ++i) {
                m_cache = (m_cache << 8) | LoadByte(check);
                m_cachedBits += 8;
            }
        }
        m_cachedBits -= n;
        const std::uint64_t value = (m_cache >> m_cachedBits) & Mask(n);
        m_cache &= Mask(m_cachedBits);
        return static_cast<std::uint32_t>(value);
    }

    std::uint32_t Peek(unsigned n) {
        BitReader copy = *this;
        return copy.Read(n);
    }

    bool ReadFlag() { return Read(1) != 0; }

    // Exp-Golomb code number; up to 2^33 - 2, so kept wide.
    std::uint64_t ReadUe() {
        unsigned zeros = 0;
        while (Read(1) == 0) {
            // A longer prefix asks for more than the 32 value bits a read
            // can give.
            if (++zeros > 32) throw NotEnoughData();
        }
        const std::uint64_t value = zeros == 0 ? 0 : Read(zeros);
        return (std::uint64_t{1} << zeros) - 1 + value;
    }

    std::int64_t ReadSe() {
        const std::uint64_t k = ReadUe();
        const auto half = static_cast<std::int64_t>((k + 1) / 2);
        return (k & 1) ? half : -half;
    }

    // Skips count bytes of NAL payload (emulation-prevention bytes met on
    // the way are skipped too and do not count) and drops the cached bits.
    void Skip(std::uint64_t count) {
        DropCache();
        if (m_remaining < count) throw NotEnoughData();
        const bool check = m_consumed >= 2;
        for (std::uint64_t i = 0; i < count; ++i) LoadByte(check);
    }

    // Moves over bytes between NAL units, where emulation prevention does not
    // apply (trailing zeros and start codes are not payload).
    void SkipRaw(std::uint64_t count) {
        DropCache();
        if (m_remaining < count) throw NotEnoughData();
        m_ptr += count;
        m_consumed += count;
        m_remaining -= count;
    }

private:
    static std::uint64_t Mask(unsigned bits) { return bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1; }

    void DropCache() {
        m_cache = 0;
        m_cachedBits = 0;
    }

    // The next payload byte. With check set (two bytes were consumed before
    // the read began, so the two bytes before the pointer lie in the buffer)
    // 00 00 03 drops the 03, and 00 00 00 or 00 00 01 is a start code.
    std::uint8_t LoadByte(bool check) {
        for (;;) {
            if (m_remaining == 0) throw NotEnoughData();
            const std::uint8_t b = *m_ptr;
            if (check && m_ptr[-2] == 0 && m_ptr[-1] == 0) {
                if (b == 3) {
                    Consume();
                    ++m_emulationBytes;
                    continue;
                }
                if (b <= 1) throw StartCodeFound();
            }
            Consume();
            return b;
        }
    }

    void Consume() {
        ++m_ptr;
        ++m_consumed;
        --m_remaining;
    }

    const std::uint8_t* m_ptr;
    std::uint64_t m_consumed = 0;
    std::uint64_t m_remaining;
    std::uint64_t m_cache = 0;
    unsigned m_cachedBits = 0;
    std::uint32_t m_emulationBytes = 0;
};

constexpr std::int64_t kAbsent = -1;

}  // namespace

// Values of the syntax elements remembered between calls; kAbsent when not
// present. Kept wide so that a 32-bit field of all ones stays a value.
class H264ParserImpl final {
public:
    virtual void AnalyseHeader(const unsigned char* data, unsigned size, h264_header_struct& header);
    virtual void AnalyseSequenceParametersSets(const unsigned char* data, unsigned size, h264_header_struct& header);

private:
    void ResetSequenceState();
    void ParseSequenceParameterSet(BitReader& br);
    void ParseVui(BitReader& br);
    void ParseHrd(BitReader& br);
    void ParseSei(BitReader& br, bool& pictureTiming);
    void ParsePictureTiming(BitReader& br);
    void FinishSequence(h264_header_struct& header) const;
    void FinishTimecode(h264_header_struct& header) const;

    bool HasHrd() const { return m_nalHrdPresent != 0 || m_vclHrdPresent != 0; }

    std::int64_t m_profileIdc = kAbsent;
    std::int64_t m_levelIdc = kAbsent;
    std::int64_t m_frameMbsOnly = 0;
    std::int64_t m_numUnitsInTick = kAbsent;
    std::int64_t m_timeScale = kAbsent;
    std::int64_t m_fixedFrameRate = kAbsent;
    std::int64_t m_nalHrdPresent = 0;
    std::int64_t m_vclHrdPresent = 0;
    std::int64_t m_picStructPresent = 0;
    std::int64_t m_bitRateScale = kAbsent;
    std::int64_t m_bitRateValueMinus1 = kAbsent;
    std::int64_t m_cpbRemovalDelayLengthMinus1 = kAbsent;
    std::int64_t m_dpbOutputDelayLengthMinus1 = kAbsent;
    std::int64_t m_timeOffsetLength = kAbsent;
    std::int64_t m_picStruct = kAbsent;
    std::int64_t m_hours = kAbsent;
    std::int64_t m_minutes = kAbsent;
    std::int64_t m_seconds = kAbsent;
    std::int64_t m_frames = kAbsent;
};

void H264ParserImpl::ResetSequenceState() { *this = H264ParserImpl(); }

void H264ParserImpl::AnalyseHeader(const unsigned char* data, unsigned size, h264_header_struct& header) {
    header = h264_header_struct();
    BitReader br(data, size);
    bool delimiterSeen = false;
    // Set once an SEI NAL without a picture-timing message has been read:
    // what was known then is the answer, and the scan goes on only to find
    // the picture timing in a later SEI NAL of the same access unit.
    std::optional<H264ParserImpl> afterFirstSei;
    try {
        for (bool scanning = true; scanning;) {
            for (;;) {
                if (br.Remaining() < 3) throw NotEnoughData();
                const std::uint8_t* p = br.Current();
                if (p[0] == 0 && p[1] == 0 && p[2] == 1) break;
                br.SkipRaw(1);
            }
            br.SkipRaw(3);
            // nal_ref_idc is dropped; a set forbidden bit gives a type above 31.
            const std::uint32_t type = br.Read(8) & 0x9F;
            switch (type) {
                case 7:
                    if (afterFirstSei) {
                        scanning = false;
                        break;
                    }
                    ParseSequenceParameterSet(br);
                    break;
                case 9:
                    if (afterFirstSei) {
                        scanning = false;
                        break;
                    }
                    delimiterSeen = true;
                    break;
                case 6: {
                    if (!delimiterSeen) throw NotSupported();
                    bool pictureTiming = false;
                    ParseSei(br, pictureTiming);
                    if (pictureTiming) {
                        scanning = false;
                    } else if (!afterFirstSei) {
                        afterFirstSei = *this;
                    }
                    break;
                }
                case 1:
                case 5:
                case 19:
                    if (!delimiterSeen) throw NotSupported();
                    scanning = false;
                    break;
                case 2:
                case 3:
                case 4:
                    scanning = false;
                    break;
                default:
                    break;
            }
        }
    } catch (const std::exception&) {
        // Past the first SEI NAL the scan only looks further: whatever stops
        // it there leaves the answer of the first SEI NAL.
        if (!afterFirstSei) throw;
        *this = *afterFirstSei;
    }
    FinishSequence(header);
    FinishTimecode(header);
}

void H264ParserImpl::AnalyseSequenceParametersSets(const unsigned char* data, unsigned size,
                                                   h264_header_struct& header) {
    BitReader br(data, size);
    if ((br.Read(8) & 0x9F) != 7) throw std::runtime_error("Not a picture parameter set nal");
    ParseSequenceParameterSet(br);
    FinishSequence(header);
}

void H264ParserImpl::ParseSequenceParameterSet(BitReader& br) {
    ResetSequenceState();
    m_profileIdc = br.Read(8);
    br.Read(8);  // constraint flags, reserved bits
    m_levelIdc = br.Read(8);
    br.ReadUe();  // seq_parameter_set_id
    if (m_profileIdc == 100 || m_profileIdc == 110 || m_profileIdc == 122 || m_profileIdc == 144) {
        if (br.ReadUe() == 3) br.Read(1);  // chroma_format_idc, separate_colour_plane_flag
        br.ReadUe();                       // bit_depth_luma_minus8
        br.ReadUe();                       // bit_depth_chroma_minus8
        br.Read(1);                        // qpprime_y_zero_transform_bypass_flag
        if (br.ReadFlag()) {               // seq_scaling_matrix_present_flag
            for (int list = 0; list < 8; ++list) {
                if (!br.ReadFlag()) continue;
                const int entries = list < 6 ? 16 : 64;
                std::int64_t lastScale = 8;
                std::int64_t nextScale = 8;
                for (int j = 0; j < entries; ++j) {
                    if (nextScale != 0) {
                        const std::int64_t delta = br.ReadSe();
                        nextScale = ((lastScale + delta) % 256 + 256 + 256) % 256;
                    }
                    if (nextScale != 0) lastScale = nextScale;
                }
            }
        }
    }
    br.ReadUe();  // log2_max_frame_num_minus4
    const std::uint64_t pocType = br.ReadUe();
    if (pocType == 0) {
        br.ReadUe();  // log2_max_pic_order_cnt_lsb_minus4
    } else if (pocType == 1) {
        br.Read(1);   // delta_pic_order_always_zero_flag
        br.ReadSe();  // offset_for_non_ref_pic
        br.ReadSe();  // offset_for_top_to_bottom_field
        // Each offset takes at least one bit, so the data bounds this loop.
        const std::uint64_t cycle = br.ReadUe();
        for (std::uint64_t i = 0; i < cycle; ++i) br.ReadSe();
    }
    br.ReadUe();  // max_num_ref_frames
    br.Read(1);   // gaps_in_frame_num_value_allowed_flag
    br.ReadUe();  // pic_width_in_mbs_minus1
    br.ReadUe();  // pic_height_in_map_units_minus1
    m_frameMbsOnly = br.Read(1);
    if (m_frameMbsOnly == 0) br.Read(1);  // mb_adaptive_frame_field_flag
    br.Read(1);                           // direct_8x8_inference_flag
    if (br.ReadFlag()) {                  // frame_cropping_flag
        for (int i = 0; i < 4; ++i) br.ReadUe();
    }
    if (br.ReadFlag()) ParseVui(br);
}

void H264ParserImpl::ParseVui(BitReader& br) {
    if (br.ReadFlag()) {              // aspect_ratio_info_present_flag
        if (br.Read(8) == 255) {      // aspect_ratio_idc: Extended_SAR
            br.Read(16);
            br.Read(16);
        }
    }
    if (br.ReadFlag()) br.Read(1);    // overscan_info_present_flag, overscan_appropriate_flag
    if (br.ReadFlag()) {              // video_signal_type_present_flag
        br.Read(3);                   // video_format
        br.Read(1);                   // video_full_range_flag
        if (br.ReadFlag()) {          // colour_description_present_flag
            br.Read(8);
            br.Read(8);
            br.Read(8);
        }
    }
    if (br.ReadFlag()) {              // chroma_loc_info_present_flag
        br.ReadUe();
        br.ReadUe();
    }
    if (br.ReadFlag()) {              // timing_info_present_flag
        m_numUnitsInTick = br.Read(32);
        m_timeScale = br.Read(32);
        m_fixedFrameRate = br.Read(1);
    }
    m_nalHrdPresent = br.Read(1);
    if (m_nalHrdPresent) ParseHrd(br);
    m_vclHrdPresent = br.Read(1);
    if (m_vclHrdPresent) ParseHrd(br);
    if (HasHrd()) br.Read(1);  // low_delay_hrd_flag
    m_picStructPresent = br.Read(1);
    if (br.ReadFlag()) {       // bitstream_restriction_flag
        br.Read(1);            // motion_vectors_over_pic_boundaries_flag
        for (int i = 0; i < 6; ++i) br.ReadUe();
    }
}

void H264ParserImpl::ParseHrd(BitReader& br) {
    const std::uint64_t cpbCountMinus1 = br.ReadUe();
    m_bitRateScale = br.Read(4);
    br.Read(4);  // cpb_size_scale
    // Each schedule takes at least three bits, so the data bounds this loop.
    for (std::uint64_t i = 0; i <= cpbCountMinus1; ++i) {
        const std::uint64_t bitRateValueMinus1 = br.ReadUe();
        if (i == 0) m_bitRateValueMinus1 = static_cast<std::int64_t>(bitRateValueMinus1);
        br.ReadUe();  // cpb_size_value_minus1
        br.Read(1);   // cbr_flag
    }
    br.Read(5);  // initial_cpb_removal_delay_length_minus1
    m_cpbRemovalDelayLengthMinus1 = br.Read(5);
    m_dpbOutputDelayLengthMinus1 = br.Read(5);
    m_timeOffsetLength = br.Read(5);
}

void H264ParserImpl::ParseSei(BitReader& br, bool& pictureTiming) {
    do {
        std::uint64_t payloadType = 0;
        std::uint32_t byte = 0;
        while ((byte = br.Read(8)) == 0xFF) payloadType += 0xFF;
        payloadType += byte;
        std::uint64_t payloadSize = 0;
        while ((byte = br.Read(8)) == 0xFF) payloadSize += 0xFF;
        payloadSize += byte;
        const std::uint64_t remainingAtStart = br.Remaining();
        br.ResetEmulationBytes();

        if (payloadType == 1) {
            ParsePictureTiming(br);
            pictureTiming = true;
        }

        const std::uint64_t used = remainingAtStart - br.Remaining() - br.EmulationBytes();
        // A message whose fields run past its own size is cut short.
        if (used > payloadSize) throw NotEnoughData();
        br.Skip(payloadSize - used);
    } while (br.Peek(8) != 0x80);
    br.Read(8);
}

void H264ParserImpl::ParsePictureTiming(BitReader& br) {
    m_picStruct = 0;
    m_hours = 0;
    m_minutes = 0;
    m_seconds = 0;
    m_frames = 0;
    if (HasHrd()) {
        br.Read(static_cast<unsigned>(m_cpbRemovalDelayLengthMinus1 + 1));  // cpb_removal_delay
        br.Read(static_cast<unsigned>(m_dpbOutputDelayLengthMinus1 + 1));   // dpb_output_delay
    }
    if (m_picStructPresent == 0) return;
    m_picStruct = br.Read(4);
    int clockTimestamps = 0;
    switch (m_picStruct) {
        case 0: case 1: case 2: clockTimestamps = 1; break;
        case 3: case 4: case 7: clockTimestamps = 2; break;
        case 5: case 6: case 8: clockTimestamps = 3; break;
        default: break;
    }
    // The first timestamp present is the picture's (of a frame of two
    // fields, the first field's); the others are read past.
    bool taken = false;
    for (int i = 0; i < clockTimestamps; ++i) {
        if (!br.ReadFlag()) continue;  // clock_timestamp_flag
        br.Read(2);                    // ct_type
        br.Read(1);                    // nuit_field_based_flag
        br.Read(5);                    // counting_type
        const bool fullTimestamp = br.ReadFlag();
        br.Read(1);  // discontinuity_flag
        br.Read(1);  // cnt_dropped_flag
        std::int64_t hours = 0, minutes = 0, seconds = 0;
        const std::int64_t frames = br.Read(8);
        if (fullTimestamp) {
            seconds = br.Read(6);
            minutes = br.Read(6);
            hours = br.Read(5);
        } else if (br.ReadFlag()) {
            seconds = br.Read(6);
            if (br.ReadFlag()) {
                minutes = br.Read(6);
                if (br.ReadFlag()) hours = br.Read(5);
            }
        }
        if (!taken) {
            m_hours = hours;
            m_minutes = minutes;
            m_seconds = seconds;
            m_frames = frames;
            taken = true;
        }
        if (m_timeOffsetLength == kAbsent) {
            br.Read(24);
        } else if (m_timeOffsetLength > 0) {
            br.Read(static_cast<unsigned>(m_timeOffsetLength));
        }
    }
}

void H264ParserImpl::FinishSequence(h264_header_struct& header) const {
    if (m_bitRateValueMinus1 != kAbsent && m_bitRateScale != kAbsent) {
        // Kept in 32 bits like the field it fills; real streams are far below.
        const std::uint64_t rate = (static_cast<std::uint64_t>(m_bitRateValueMinus1) + 1)
                                   << (6 + m_bitRateScale);
        header.bitRate = static_cast<std::uint32_t>(rate);
    } else {
        switch (m_levelIdc) {
            case 10: case 11: case 12: case 13: case 20: case 21: case 22: case 30:
            case 31: case 32: case 40: case 41: case 42: case 50: case 51:
                break;
            default:
                throw NotSupported();
        }
        switch (m_profileIdc) {
            case 66: case 77: case 88: case 100: case 110: case 122: case 144:
                break;
            default:
                throw NotSupported();
        }
        header.bitRate = 0;
    }
    header.interlaced = m_frameMbsOnly == 0;
    if (m_fixedFrameRate == 1) {
        const auto tick = static_cast<std::uint32_t>(m_numUnitsInTick);
        const std::uint32_t doubled = tick * 2u;
        if (tick == 0 || doubled == 0) throw NotSupported();
        const std::uint32_t q = (static_cast<std::uint32_t>(m_timeScale) * 1000u) / doubled;
        switch (q) {
            case 25000: header.videoSystem = VrkTbx::VS_PAL; break;
            case 29970: header.videoSystem = VrkTbx::VS_NTSC_DROP; break;
            case 50000: header.videoSystem = VrkTbx::VS_FIELD_PAL; break;
            case 59940: header.videoSystem = VrkTbx::VS_FIELD_NTSC_DROP; break;
            default: header.videoSystem = VrkTbx::VS_NONE; break;
        }
    }
}

void H264ParserImpl::FinishTimecode(h264_header_struct& header) const {
    header.timecode.SetVideoSystem(header.videoSystem);
    if (m_picStructPresent == 0) {
        header.timecode = TcInvalid;
        return;
    }
    header.timecode.SetHMSF(static_cast<int>(m_hours), static_cast<int>(m_minutes), static_cast<int>(m_seconds),
                            static_cast<int>(m_frames));
    header.pictureStructure = static_cast<std::uint32_t>(m_picStruct);
    // 0 frame, 1 top field, 2 bottom field (the second of its frame), 3 and 4 a
    // frame of both fields (top or bottom first, as interlaced encoders time
    // every frame): the timecode is the frame's. Repeated fields and frames
    // (5 to 8) are not supported, nor a sequence not timed yet.
    if (m_picStruct == 2) {
        header.timecode.SetSecondField(true);
    } else if (m_picStruct < 0 || m_picStruct > 4) {
        throw NotSupported();
    }
}

H264Parser::H264Parser() : m_impl(new H264ParserImpl()) {}

H264Parser::~H264Parser() { delete m_impl; }

void H264Parser::AnalyseHeader(const unsigned char* data, unsigned size, h264_header_struct& header) {
    m_impl->AnalyseHeader(data, size, header);
}

void H264Parser::AnalyseSequenceParametersSets(const unsigned char* data, unsigned size,
                                               h264_header_struct& header) {
    m_impl->AnalyseSequenceParametersSets(data, size, header);
}

}  // namespace zok

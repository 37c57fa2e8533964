/*
 * Works in layers: bits become payloads, payloads become NAL units, and these are joined into
 * access units. The same Sps value must go to SpsRbsp and PicTimingPayload, as its HRD field
 * widths and pic_struct flag decide how the timing payload is laid out. Payload builders return
 * unescaped bytes; Nal adds the header and the prevention bytes, and AppendStartCode joins the
 * result to a stream.
 */
#pragma once

// Builds H.264 syntax for parser tests: a bit writer with Exp-Golomb codes,
// NAL units with emulation prevention, and sequence parameter sets and
// picture-timing SEI messages with the options the tests vary.

#include <cstdint>
#include <vector>

namespace zok::test {

// Bits fill each byte from its most significant end. An unfinished last byte reads as padded with
// zeros, so the payload builders call trailing() before they take bytes().
class BitWriter {
public:
    // Writes the low bits of value, highest first; 0 bits writes nothing, and bits must not exceed
    // 64.
    void u(unsigned bits, std::uint64_t value) {
        for (unsigned i = bits; i-- > 0;) Bit((value >> i) & 1);
    }
    void flag(bool value) { Bit(value ? 1 : 0); }
    // Writes value + 1 in binary behind as many zeros as it has bits after its leading 1: 4
    // becomes 5, binary 101, and goes out as 00101.
    void ue(std::uint64_t value) {
        const std::uint64_t code = value + 1;
        unsigned bits = 0;
        while ((code >> bits) > 1) ++bits;
        u(bits, 0);
        u(bits + 1, code);
    }
    // Signed values alternate onto unsigned codes: 0, 1, -1, 2, -2 become 0, 1, 2, 3, 4.
    void se(std::int64_t value) { ue(value > 0 ? 2 * static_cast<std::uint64_t>(value) - 1 : 2 * static_cast<std::uint64_t>(-value)); }
    // rbsp_trailing_bits: a 1 and zeros to the byte boundary.
    void trailing() {
        // On a byte boundary this still adds a whole byte, 0x80.
        Bit(1);
        while (m_bits != 0) Bit(0);
    }
    void byte(std::uint8_t value) { u(8, value); }
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

private:
    void Bit(unsigned b) {
        if (m_bits == 0) m_bytes.push_back(0);
        if (b) m_bytes.back() |= static_cast<std::uint8_t>(0x80 >> m_bits);
        m_bits = (m_bits + 1) % 8;
    }
    std::vector<std::uint8_t> m_bytes;
    // Bits used in the last byte; 0 means that the next bit opens a new one.
    unsigned m_bits = 0;
};

// NAL header byte plus payload with emulation-prevention bytes inserted.
inline std::vector<std::uint8_t> Nal(std::uint8_t header, const std::vector<std::uint8_t>& rbsp) {
    std::vector<std::uint8_t> out{header};
    // Zeros since the last non-zero or inserted byte. 00 00 00 01 becomes 00 00 03 00 01: the
    // third zero would complete a forbidden triple, and after the 03 the count starts again.
    unsigned zeros = 0;
    for (const std::uint8_t b : rbsp) {
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

inline void AppendStartCode(std::vector<std::uint8_t>& stream, const std::vector<std::uint8_t>& nal) {
    stream.insert(stream.end(), {0x00, 0x00, 0x01});
    stream.insert(stream.end(), nal.begin(), nal.end());
}

// The rate these fields state is (bitRateValueMinus1 + 1) << (6 + bitRateScale), so 999 with scale
// 2 is 256000 bit/s.
struct Hrd {
    unsigned bitRateScale = 0;
    std::uint64_t bitRateValueMinus1 = 0;
    unsigned extraSchedules = 0;  // schedules after the first
    unsigned cpbRemovalDelayLengthMinus1 = 23;
    unsigned dpbOutputDelayLengthMinus1 = 23;
    unsigned timeOffsetLength = 24;
};

// The defaults describe an interlaced stream of 25 frames a second: there are two ticks to a
// frame, so 50 / 1 is halved.
struct Sps {
    unsigned profileIdc = 100;
    unsigned levelIdc = 40;
    bool frameMbsOnly = false;
    bool timing = true;
    std::uint32_t numUnitsInTick = 1;
    std::uint32_t timeScale = 50;
    bool fixedFrameRate = true;
    bool nalHrd = false;
    Hrd nal;
    bool vclHrd = false;
    Hrd vcl;
    bool picStructPresent = false;
    // Optional syntax that the parser must walk over correctly.
    bool scalingMatrix = false;
    unsigned picOrderCntType = 0;
    bool cropping = false;
    bool extendedSar = false;
    bool videoSignal = false;
    bool chromaLoc = false;
    bool bitstreamRestriction = true;
};

inline void WriteHrd(BitWriter& w, const Hrd& h) {
    w.ue(h.extraSchedules);
    w.u(4, h.bitRateScale);
    w.u(4, 3);
    // The first schedule carries the configured rate; the extra ones get small rates of their own,
    // so reading the wrong one is noticed.
    for (unsigned i = 0; i <= h.extraSchedules; ++i) {
        w.ue(i == 0 ? h.bitRateValueMinus1 : 7 + i);
        w.ue(1000 + i);
        w.flag(true);
    }
    w.u(5, 23);
    w.u(5, h.cpbRemovalDelayLengthMinus1);
    w.u(5, h.dpbOutputDelayLengthMinus1);
    w.u(5, h.timeOffsetLength);
}

// The SPS payload (rbsp) for the options.
inline std::vector<std::uint8_t> SpsRbsp(const Sps& s) {
    BitWriter w;
    w.u(8, s.profileIdc);
    w.u(8, 0);
    w.u(8, s.levelIdc);
    w.ue(0);
    // Just these four profiles get the chroma format, bit depth and scaling fields; for others
    // scalingMatrix has no effect.
    if (s.profileIdc == 100 || s.profileIdc == 110 || s.profileIdc == 122 || s.profileIdc == 144) {
        w.ue(1);  // 4:2:0
        w.ue(0);
        w.ue(0);
        w.flag(false);
        w.flag(s.scalingMatrix);
        if (s.scalingMatrix) {
            for (int list = 0; list < 8; ++list) {
                const bool present = list == 0 || list == 3 || list == 6;
                w.flag(present);
                if (!present) continue;
                const int entries = list < 6 ? 16 : 64;
                if (list == 3) {
                    // delta 0 first (use default), then no more deltas read.
                    w.se(-8);
                    continue;
                }
                // Starting from 8 the deltas give 6, 9, 7, 10 and so on, never 0, so a reader has
                // to take the full 16 or 64 entries.
                for (int j = 0; j < entries; ++j) w.se(j % 2 ? 3 : -2);
            }
        }
    }
    w.ue(0);
    w.ue(s.picOrderCntType);
    if (s.picOrderCntType == 0) {
        w.ue(2);
    } else if (s.picOrderCntType == 1) {
        w.flag(false);
        w.se(-3);
        w.se(5);
        w.ue(3);
        w.se(1);
        w.se(-1);
        w.se(200);
    }
    w.ue(4);
    w.flag(false);
    w.ue(119);  // 1920 wide
    // The height counts units of 16 lines for frame-only coding and 32 otherwise: 68 x 16 and 34 x
    // 32 are both 1088.
    w.ue(s.frameMbsOnly ? 67 : 33);
    w.flag(s.frameMbsOnly);
    if (!s.frameMbsOnly) w.flag(true);
    w.flag(true);
    w.flag(s.cropping);
    if (s.cropping) {
        w.ue(0);
        w.ue(0);
        w.ue(0);
        // Both values crop 8 lines, from 1088 to 1080, as the 4:2:0 crop unit is 2 lines for
        // frame-only coding and 4 otherwise.
        w.ue(s.frameMbsOnly ? 4 : 2);
    }
    w.flag(true);  // VUI
    w.flag(true);  // aspect ratio
    if (s.extendedSar) {
        w.u(8, 255);
        w.u(16, 4);
        w.u(16, 3);
    } else {
        w.u(8, 1);
    }
    w.flag(false);  // overscan
    w.flag(s.videoSignal);
    if (s.videoSignal) {
        w.u(3, 5);
        w.flag(false);
        w.flag(true);
        w.u(8, 1);
        w.u(8, 1);
        w.u(8, 1);
    }
    w.flag(s.chromaLoc);
    if (s.chromaLoc) {
        w.ue(0);
        w.ue(1);
    }
    w.flag(s.timing);
    if (s.timing) {
        w.u(32, s.numUnitsInTick);
        w.u(32, s.timeScale);
        w.flag(s.fixedFrameRate);
    }
    w.flag(s.nalHrd);
    if (s.nalHrd) WriteHrd(w, s.nal);
    w.flag(s.vclHrd);
    if (s.vclHrd) WriteHrd(w, s.vcl);
    if (s.nalHrd || s.vclHrd) w.flag(false);
    w.flag(s.picStructPresent);
    w.flag(s.bitstreamRestriction);
    if (s.bitstreamRestriction) {
        w.flag(true);
        w.ue(2);
        w.ue(1);
        w.ue(16);
        w.ue(16);
        w.ue(2);
        w.ue(4);
    }
    w.trailing();
    return w.bytes();
}

// With full set the three flags are not written and the values are; otherwise each flag guards its
// unit and the larger ones behind it, and values behind a false flag stay out of the payload.
// Tests fill this by position, so the order of the fields matters.
struct ClockTimestamp {
    bool full = true;
    bool secondsFlag = true;
    bool minutesFlag = true;
    bool hoursFlag = true;
    unsigned hours = 0, minutes = 0, seconds = 0, frames = 0;
};

struct PicTiming {
    unsigned picStruct = 0;
    std::vector<ClockTimestamp> clocks;  // missing entries are written as clock_timestamp_flag 0
};

// One picture_timing payload for the stream described by sps.
inline std::vector<std::uint8_t> PicTimingPayload(const Sps& sps, const PicTiming& t) {
    BitWriter w;
    // When both HRDs are there, the widths of the VCL one are used.
    const Hrd* hrd = sps.vclHrd ? &sps.vcl : sps.nalHrd ? &sps.nal : nullptr;
    if (hrd) {
        w.u(hrd->cpbRemovalDelayLengthMinus1 + 1, 2);
        w.u(hrd->dpbOutputDelayLengthMinus1 + 1, 4);
    }
    if (sps.picStructPresent) {
        w.u(4, t.picStruct);
        // Timestamps per structure: one for 0 to 2, two for 3, 4 and 7, three for 5, 6 and 8.
        const unsigned n = t.picStruct <= 2 ? 1 : (t.picStruct <= 4 || t.picStruct == 7) ? 2 : t.picStruct <= 8 ? 3 : 0;
        for (unsigned i = 0; i < n; ++i) {
            const bool present = i < t.clocks.size();
            w.flag(present);
            if (!present) continue;
            const ClockTimestamp& c = t.clocks[i];
            w.u(2, 0);
            w.flag(false);
            w.u(5, 0);
            w.flag(c.full);
            w.flag(false);
            w.flag(false);
            w.u(8, c.frames);
            if (c.full) {
                w.u(6, c.seconds);
                w.u(6, c.minutes);
                w.u(5, c.hours);
            } else {
                w.flag(c.secondsFlag);
                if (c.secondsFlag) {
                    w.u(6, c.seconds);
                    w.flag(c.minutesFlag);
                    if (c.minutesFlag) {
                        w.u(6, c.minutes);
                        w.flag(c.hoursFlag);
                        if (c.hoursFlag) w.u(5, c.hours);
                    }
                }
            }
            const unsigned offsetLength = hrd ? hrd->timeOffsetLength : 24;
            // The mask cuts the pattern to the field: 5 bits keep 0x1A, and 0 bits write nothing.
            // The shift needs a length below 32.
            w.u(offsetLength, 0x5A5A5A & ((1u << offsetLength) - 1));
        }
    }
    // bit_equal_to_one and zeros up to the byte boundary.
    w.trailing();
    return w.bytes();
}

struct SeiMessage {
    std::uint32_t type;
    std::vector<std::uint8_t> payload;
};

inline std::vector<std::uint8_t> SeiRbsp(const std::vector<SeiMessage>& messages) {
    std::vector<std::uint8_t> out;
    for (const SeiMessage& m : messages) {
        // Type and size are each written as 0xFF bytes and a last byte below 255 that add up to
        // the value: 300 is FF 2D, and 255 is FF 00.
        for (std::uint32_t t = m.type; ; t -= 255) {
            if (t < 255) {
                out.push_back(static_cast<std::uint8_t>(t));
                break;
            }
            out.push_back(0xFF);
        }
        for (std::size_t s = m.payload.size();; s -= 255) {
            if (s < 255) {
                out.push_back(static_cast<std::uint8_t>(s));
                break;
            }
            out.push_back(0xFF);
        }
        out.insert(out.end(), m.payload.begin(), m.payload.end());
    }
    // Messages are whole bytes, so the trailing bits are just this byte.
    out.push_back(0x80);
    return out;
}

// Delimiter, optional SPS, optional SEI, then an IDR slice start.
inline std::vector<std::uint8_t> AccessUnit(const Sps* sps, const std::vector<SeiMessage>* sei) {
    // A null pointer leaves its NAL out, which lets tests check what the parser remembers from
    // earlier units.
    std::vector<std::uint8_t> au;
    AppendStartCode(au, {0x09, 0xF0});
    if (sps) AppendStartCode(au, Nal(0x67, SpsRbsp(*sps)));
    if (sei) AppendStartCode(au, Nal(0x06, SeiRbsp(*sei)));
    AppendStartCode(au, {0x65, 0x88, 0x84, 0x00, 0x33, 0xFF});
    return au;
}

}  // namespace zok::test

/*
 * Repacks TLANC buffers into 436M packets and reads just enough of MPEG-2 and H.264 pictures to
 * tell their type, raster and display order. Both codecs take the same path: a scan fills a result
 * from the bytes, then one function turns it into a display position and another into index flags.
 * The position functions must see the pictures once each and in stored order, as they carry the
 * group start, and for H.264 the order count, from one picture to the next in state the caller
 * owns.
 */
#include <algorithm>
#include <cstring>

#include "platform/mxftk/writer/MxfWriter.h"

namespace qvn::platform::mxftk {

namespace {

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x >> 8));
  v.push_back(static_cast<uint8_t>(x));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, x >> 16);
  Put16(v, x & 0xFFFF);
}

// Bits of a bounded byte range, most significant first; reads past the end
// give zeros and set the overrun flag.
class BitReader {
 public:
  BitReader(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
  uint32_t Read(int bits) {
    uint32_t v = 0;
    for (int i = 0; i < bits; ++i) {
      // The upper part of the bit position picks the byte, the low three bits the place in it: bit
      // 10 is in byte 1, shifted down by 5.
      const size_t byte = m_bit >> 3;
      uint32_t b = 0;
      if (byte < m_n) b = (m_p[byte] >> (7 - (m_bit & 7))) & 1u;
      else m_overrun = true;
      v = (v << 1) | b;
      ++m_bit;
    }
    return v;
  }
  bool Overrun() const { return m_overrun; }
  // Exp-Golomb, unsigned; a code of more than 31 leading zeros overruns.
  uint32_t Ue() {
    int zeros = 0;
    while (Read(1) == 0) {
      if (m_overrun || ++zeros > 31) {
        m_overrun = true;
        return 0;
      }
    }
    if (zeros == 0) return 0;
    // The 1 that ended the loop is already consumed, so as many bits follow as there were zeros.
    // Bits 00101: two zeros, then 01, gives 3 + 1 = 4.
    return ((1u << zeros) - 1) + Read(zeros);
  }
  int32_t Se() {
    const uint32_t k = Ue();
    // Odd codes are positive, even ones zero or negative: 1, 2, 3, 4 give 1, -1, 2, -2.
    return (k & 1) ? static_cast<int32_t>((k + 1) / 2) : -static_cast<int32_t>(k / 2);
  }

 private:
  const uint8_t* m_p;
  size_t m_n;
  size_t m_bit = 0;
  bool m_overrun = false;
};

}  // namespace

bool TlancTo436m(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  out.clear();
  constexpr size_t kHead = 7;
  if (data == nullptr || size < kHead || std::memcmp(data, "TLANC", 5) != 0) return false;
  const uint32_t packets = Be16(data + 5);
  // Holds the place of the packet count, which is filled in after the loop. When a packet is
  // refused, OUT keeps the packets before it with this count still zero, so use it only after
  // true.
  Put16(out, 0);
  size_t pos = kHead;
  uint32_t written = 0;
  for (uint32_t i = 0; i < packets; ++i) {
    // line (2), wrapping (1), coding (1), sample count (2), then the raw
    // packet: ADF 00 FF FF, DID, SDID, DC, user data, checksum.
    if (size - pos < 6) return false;
    const uint8_t* p = data + pos;
    const uint32_t samples = Be16(p + 4);
    // 7 is the packet without user data: three ADF bytes, DID, SDID, DC and checksum. The check
    // also keeps the subtraction below from wrapping.
    if (samples < 7 || size - pos - 6 < samples) return false;
    // The sample count bounds the user data; the data count is written anew.
    const uint32_t userBytes = samples - 7;
    if (userBytes > 255) return false;
    const uint8_t dc = static_cast<uint8_t>(userBytes);
    const uint32_t payload = userBytes + 3;  // DID, SDID, DC, user data
    // Rounded up to a multiple of four: 6 user bytes make a payload of 9 and an array of 12, so
    // three zeros are appended. The payload size written before it tells a reader where the
    // padding starts.
    const uint32_t array = (payload + 3) / 4 * 4;
    Put16(out, Be16(p));
    out.push_back(p[2]);
    out.push_back(p[3]);
    Put16(out, payload);
    Put32(out, array);
    Put32(out, 1);
    out.push_back(p[9]);
    out.push_back(p[10]);
    out.push_back(dc);
    // ADF and checksum are left out; the user data starts after the 6-byte head and 6 packet
    // bytes.
    out.insert(out.end(), p + 12, p + 12 + userBytes);
    out.insert(out.end(), array - payload, 0);
    pos += 6 + samples;
    ++written;
  }
  out[0] = static_cast<uint8_t>(written >> 8);
  out[1] = static_cast<uint8_t>(written);
  return true;
}

int64_t Mpeg2DisplayPosition(const Mpeg2PictureScan& scan, int64_t stored, int64_t& gopStart) {
  if (scan.pictureType == 1 && (scan.gopHeader || scan.sequenceHeader || stored == 0)) gopStart = stored;
  return scan.temporalReference >= 0 ? gopStart + scan.temporalReference : stored;
}

uint8_t Mpeg2AtomIndexFlags(const Mpeg2PictureScan& scan) {
  return scan.pictureType == 1 ? 0xC0 : scan.pictureType == 2 ? 0x20 : scan.pictureType == 3 ? 0x30 : 0x00;
}

Mpeg2PictureScan ScanMpeg2Picture(const uint8_t* data, size_t size) {
  Mpeg2PictureScan r;
  if (data == nullptr) return r;
  uint32_t bitRateValue = 0, bitRateExt = 0;
  for (size_t i = 0; i + 4 <= size; ++i) {
    // Only a 01 can end a start code prefix: the bytes before the next one
    // are passed over at once (a picture is mostly coded data).
    const void* one = std::memchr(data + i + 2, 1, size - i - 3);
    if (one == nullptr) break;
    i = static_cast<size_t>(static_cast<const uint8_t*>(one) - data) - 2;
    if (data[i] != 0 || data[i + 1] != 0) continue;
    const uint8_t code = data[i + 3];
    BitReader bits(data + i + 4, size - i - 4);
    if (code == 0xB3) {
      r.sequenceHeader = true;
      r.width = bits.Read(12);
      r.height = bits.Read(12);
      bits.Read(4);  // aspect
      bits.Read(4);  // frame rate
      bitRateValue = bits.Read(18);
    } else if (code == 0xB5) {
      if (bits.Read(4) == 1) {  // sequence extension
        r.profileAndLevel = static_cast<int>(bits.Read(8));
        r.progressive = bits.Read(1) != 0;
        r.chromaFormat = static_cast<int>(bits.Read(2));
        // The extension carries the top two bits of a 14-bit size; the sequence header, which
        // comes first, assigned the low twelve.
        r.width |= bits.Read(2) << 12;
        r.height |= bits.Read(2) << 12;
        bitRateExt = bits.Read(12);
      }
    } else if (code == 0xB8) {
      r.gopHeader = true;
      bits.Read(25);
      r.closedGop = bits.Read(1) != 0;
    } else if (code == 0x00) {
      const uint32_t tr = bits.Read(10);
      const uint32_t type = bits.Read(3);
      // A picture header cut short leaves type and reference unset rather than built from the
      // zeros of an overrun.
      if (bits.Overrun()) break;
      r.temporalReference = static_cast<int>(tr);
      r.pictureType = type >= 1 && type <= 3 ? static_cast<int>(type) : 0;
      // The first picture header ends the scan, so the headers that count are those in front of
      // it.
      break;
    }
    i += 3;
  }
  const uint64_t units = (uint64_t{bitRateExt} << 18) | bitRateValue;
  // The rate is in units of 400 bit/s: 125000 units are 50000000. Thirty bits of units can pass 32
  // bits after the multiplication, hence the 64-bit sum and the cap.
  r.bitRate = units * 400 > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(units * 400);
  return r;
}

namespace {

// The NAL unit's payload without its emulation-prevention bytes (at most
// LIMIT bytes of it).
std::vector<uint8_t> Rbsp(const uint8_t* p, size_t n, size_t limit) {
  std::vector<uint8_t> out;
  out.reserve(std::min(n, limit));
  int zeros = 0;
  for (size_t i = 0; i < n && out.size() < limit; ++i) {
    // A 3 after two zeros was put in only to keep start codes out of the payload: 00 00 03 01
    // becomes 00 00 01. Left in, it would shift every later bit field.
    if (zeros >= 2 && p[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = p[i] == 0 ? zeros + 1 : 0;
    out.push_back(p[i]);
  }
  return out;
}

void SkipScalingList(BitReader& b, int size) {
  int last = 8, next = 8;
  for (int j = 0; j < size && !b.Overrun(); ++j) {
    // The values are thrown away, but they decide how many codes to read: after NEXT becomes 0 the
    // list has no more. The double modulo keeps the result in 0 to 255: 8 with a delta of -10
    // gives 254.
    if (next != 0) next = static_cast<int>(((int64_t{last} + b.Se()) % 256 + 256) % 256);
    last = next == 0 ? last : next;
  }
}

void ReadSps(const std::vector<uint8_t>& rbsp, AvcPictureScan& r) {
  BitReader b(rbsp.data(), rbsp.size());
  const uint32_t profile = b.Read(8);
  const uint32_t constraints = b.Read(8);
  r.level = static_cast<int>(b.Read(8));
  b.Ue();  // id
  // Profiles outside the list below carry no chroma or depth fields and are 4:2:0.
  uint32_t chroma = 1;
  if (profile == 100 || profile == 110 || profile == 122 || profile == 244 || profile == 44 || profile == 83 ||
      profile == 86 || profile == 118 || profile == 128 || profile == 138 || profile == 139 || profile == 134) {
    chroma = b.Ue();
    if (chroma > 3) return;
    if (chroma == 3) b.Read(1);
    const uint32_t depthMinus8 = b.Ue();
    if (depthMinus8 > 6) return;  // no such depth: not a parameter set
    r.bitDepth = static_cast<int>(depthMinus8) + 8;
    b.Ue();
    b.Read(1);
    if (b.Read(1)) {
      for (int i = 0; i < (chroma != 3 ? 8 : 12) && !b.Overrun(); ++i)
        if (b.Read(1)) SkipScalingList(b, i < 6 ? 16 : 64);
    }
  }
  const uint32_t log2FrameNum = b.Ue() + 4;
  const uint32_t pocType = b.Ue();
  uint32_t log2PocLsb = 0;
  if (pocType == 0) {
    log2PocLsb = b.Ue() + 4;
  } else if (pocType == 1) {
    b.Read(1);
    b.Se();
    b.Se();
    const uint32_t cycle = b.Ue();
    if (cycle > 255) return;
    for (uint32_t i = 0; i < cycle && !b.Overrun(); ++i) b.Se();
  } else if (pocType != 2) {
    return;
  }
  b.Ue();  // reference frames
  b.Read(1);
  const uint32_t widthMbs = b.Ue() + 1;
  const uint32_t heightUnits = b.Ue() + 1;
  const bool frameMbsOnly = b.Read(1) != 0;
  if (!frameMbsOnly) b.Read(1);
  b.Read(1);
  uint32_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
  if (b.Read(1)) {
    cropLeft = b.Ue();
    cropRight = b.Ue();
    cropTop = b.Ue();
    cropBottom = b.Ue();
  }
  // The limits also keep the raster arithmetic below within 32 bits.
  if (b.Overrun() || widthMbs > 1024 || heightUnits > 1024) return;
  const uint32_t cropX = chroma == 1 || chroma == 2 ? 2 : 1;
  // Crop counts are in chroma units, doubled vertically when fields are allowed. An interlaced
  // 4:2:0 stream with 34 height units has 34 * 16 * 2 = 1088 lines; a bottom crop of 2 cuts 2 * 4
  // = 8 and leaves 1080.
  const uint32_t cropY = (chroma == 1 ? 2 : 1) * (frameMbsOnly ? 1 : 2);
  const uint32_t width = widthMbs * 16, height = heightUnits * 16 * (frameMbsOnly ? 1 : 2);
  const uint64_t cutX = (uint64_t{cropLeft} + cropRight) * cropX, cutY = (uint64_t{cropTop} + cropBottom) * cropY;
  if (cutX >= width || cutY >= height || log2FrameNum > 16 || log2PocLsb > 16) return;
  r.sps = true;
  r.log2MaxFrameNum = static_cast<int>(log2FrameNum);
  r.pocType = static_cast<int>(pocType);
  r.log2MaxPocLsb = static_cast<int>(log2PocLsb);
  r.separateColourPlane = chroma == 3;
  r.profile = static_cast<int>(profile);
  // High 10/4:2:2/4:4:4 with constraint_set3: the intra profiles.
  r.intraProfile = (profile == 110 || profile == 122 || profile == 244) && (constraints & 0x10) != 0;
  r.chromaFormat = static_cast<int>(chroma);
  r.progressive = frameMbsOnly;
  r.width = width - static_cast<uint32_t>(cutX);
  r.height = height - static_cast<uint32_t>(cutY);
}

}  // namespace

AvcPictureScan ScanAvcPicture(const uint8_t* data, size_t size, const AvcPictureScan* previous) {
  AvcPictureScan r;
  if (data == nullptr) return r;
  // The sequence's fields the slice header needs, until the unit brings its own.
  AvcPictureScan seq = previous && previous->sps ? *previous : AvcPictureScan{};
  for (size_t i = 0; i + 4 <= size; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    const uint8_t* nal = data + i + 3;
    const size_t left = size - i - 3;
    const int type = nal[0] & 0x1F;
    if (type == 7 && !r.sps) {
      ReadSps(Rbsp(nal + 1, left - 1, 512), r);
      if (r.sps) seq = r;
    } else if (type == 5 || type == 1) {
      if (type == 5) r.idr = true;
      // The fields wanted sit at the very start of the slice, so a short piece is enough.
      const std::vector<uint8_t> head = Rbsp(nal + 1, left - 1, 32);
      BitReader b(head.data(), head.size());
      b.Ue();  // first macroblock
      // Types 5 to 9 repeat 0 to 4. The next line maps them to the MPEG-2 numbering: 1 for I, 2
      // for P, 3 for B.
      const uint32_t sliceType = b.Ue() % 5;
      if (!b.Overrun()) r.pictureType = sliceType == 2 || sliceType == 4 ? 1 : sliceType == 1 ? 3 : 2;
      if (seq.sps && seq.pocType == 0) {
        b.Ue();  // picture parameter set
        if (seq.separateColourPlane) b.Read(2);
        b.Read(seq.log2MaxFrameNum);
        bool field = false;
        // The second flag is in the stream only when the first is set. A single field gets no
        // pocLsb, and AvcDisplayPosition then falls back to the stored position.
        if (!seq.progressive) field = b.Read(1) != 0 && (b.Read(1), true);
        if (r.idr) b.Ue();
        const uint32_t lsb = b.Read(seq.log2MaxPocLsb);
        if (!b.Overrun() && !field) r.pocLsb = static_cast<int>(lsb);
      }
      break;
    }
    i += 2;
  }
  return r;
}

int64_t AvcDisplayPosition(const AvcPictureScan& scan, int64_t stored, AvcDisplayOrder& order) {
  if (scan.sps) order.sequence = scan;
  if (scan.idr) {
    order.gopStart = stored;
    order.pocBase = 0;
    order.lastPoc = 0;
  }
  if (scan.pocLsb < 0 || order.sequence.log2MaxPocLsb <= 0) return stored;
  const int64_t max = int64_t{1} << order.sequence.log2MaxPocLsb;
  int64_t poc = order.pocBase + scan.pocLsb;
  // The stream sends only the low bits of the order count, so the value nearest the last picture's
  // is taken. With 4 bits (max 16), last 14 and low bits 2, poc 2 is more than 8 behind and
  // becomes 18; low bits 14 next give 30, which drops back to 14.
  if (poc - order.lastPoc > max / 2) poc -= max;
  else if (order.lastPoc - poc > max / 2) poc += max;
  order.pocBase = poc - scan.pocLsb;
  order.lastPoc = poc;
  // The order count advances by two a frame, so 18 lies 9 frames after the group start.
  return std::max<int64_t>(0, order.gopStart + poc / 2);
}

uint8_t AvcIndexFlags(const AvcPictureScan& scan) {
  // 0x40 marks a picture that brings its parameter set: 0xC0 with one, 0x80 without. An unknown
  // type falls through to the P value.
  if (scan.idr || scan.pictureType == 1) return static_cast<uint8_t>(0x80 | (scan.sps ? 0x40 : 0));
  return scan.pictureType == 3 ? 0x33 : 0x22;
}

}  // namespace qvn::platform::mxftk

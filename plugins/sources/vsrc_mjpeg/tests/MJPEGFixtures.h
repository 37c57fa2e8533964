#pragma once

// M-JPEG fixtures for the source's tests: ffmpeg's JPEG fields of a moving
// pattern, two-field samples joined with an APP1 segment that gives the
// second field's offset (as no tool writes them), and a QuickTime movie of
// such samples with a "fiel" extension.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/Vrk_QuickTime/tests/QTBuilder.h"

namespace mjpegtest {

namespace ts = qvn::testsupport;
using Bytes = std::vector<uint8_t>;

inline Bytes ReadBytes(const std::string& path) {
  const std::string s = ts::ReadFile(path);
  return Bytes(s.begin(), s.end());
}

inline double Psnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const double d = double(a[i]) - double(b[i]);
    sum += d * d;
  }
  return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * double(n) / sum);
}

// FRAMES JPEG pictures of WIDTH x HEIGHT of testsrc2 (FILTER applied, e.g.
// "field=top"), and ffmpeg's own decode of each as packed 'YUY2' bytes.
struct Pictures {
  std::vector<Bytes> jpegs;
  std::vector<Bytes> yuy2;
};

inline Pictures MakePictures(const ts::TempDir& dir, const std::string& name, int width, int height, int frames,
                             const std::string& filter) {
  const std::string pattern = dir.FileString(name + "%03d.jpg");
  ts::Ffmpeg("-f lavfi -i testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
             ":rate=25 -frames:v " + std::to_string(frames) + (filter.empty() ? "" : " -vf " + filter) +
             " -c:v mjpeg -pix_fmt yuvj422p -q:v 2 '" + pattern + "'");
  Pictures p;
  // Full range, as the JPEG codes it, packed here into 'YUY2'.
  const std::string raw = dir.FileString(name + ".yuv");
  ts::Ffmpeg("-i '" + pattern + "' -f rawvideo -pix_fmt yuvj422p '" + raw + "'");
  const Bytes all = ReadBytes(raw);
  for (int i = 0; i < frames; ++i) {
    char file[64];
    std::snprintf(file, sizeof file, "%s%03d.jpg", name.c_str(), i + 1);
    p.jpegs.push_back(ReadBytes(dir.FileString(file)));
  }
  const size_t each = all.size() / size_t(frames);
  for (int i = 0; i < frames && each != 0; ++i) {
    const size_t luma = each / 2;
    const uint8_t* y = all.data() + size_t(i) * each;
    const uint8_t* u = y + luma;
    const uint8_t* v = u + luma / 2;
    Bytes yuy2(each);
    for (size_t k = 0; k < luma / 2; ++k) {
      yuy2[4 * k] = y[2 * k];
      yuy2[4 * k + 1] = u[k];
      yuy2[4 * k + 2] = y[2 * k + 1];
      yuy2[4 * k + 3] = v[k];
    }
    p.yuy2.push_back(std::move(yuy2));
  }
  return p;
}

// FIRST with an APP1 segment after its start-of-image marker whose word 16
// bytes in gives the offset of SECOND, then SECOND.
inline Bytes TwoFieldSample(const Bytes& first, const Bytes& second) {
  Bytes app1 = {0xFF, 0xE1, 0x00, 0x2A, 0, 0, 0, 0, 'm', 'j', 'p', 'g'};
  app1.resize(44, 0);
  const uint32_t offset = uint32_t(first.size() + app1.size());
  for (int k = 0; k < 2; ++k) {  // field size and the offset of the next field
    const size_t at = 12 + size_t(k) * 4;
    app1[at] = uint8_t(offset >> 24), app1[at + 1] = uint8_t(offset >> 16), app1[at + 2] = uint8_t(offset >> 8),
    app1[at + 3] = uint8_t(offset);
  }
  Bytes s;
  s.reserve(first.size() + app1.size() + second.size());
  s.push_back(first.at(0));
  s.push_back(first.at(1));
  for (uint8_t b : app1) s.push_back(b);
  s.insert(s.end(), first.begin() + 2, first.end());
  s.insert(s.end(), second.begin(), second.end());
  return s;
}

// A QuickTime movie of SAMPLES at 25 a second, format "mjpa" of WIDTH x
// HEIGHT, its sample description extended with "fiel" FIELDS DETAIL.
inline Bytes FieldMovie(const std::vector<Bytes>& samples, uint16_t width, uint16_t height, uint8_t detail) {
  using namespace qtbuild;
  Bytes mdat;
  std::vector<uint32_t> sizes;
  std::vector<uint32_t> offsets;
  for (const Bytes& s : samples) {
    offsets.push_back(uint32_t(8 + mdat.size()));
    sizes.push_back(uint32_t(s.size()));
    Append(mdat, s);
  }
  Bytes entry(6, 0);
  Put16(entry, 1);
  entry.resize(entry.size() + 16, 0);
  Put16(entry, width);
  Put16(entry, height);
  Put32(entry, 0x00480000);
  Put32(entry, 0x00480000);
  Put32(entry, 0);
  Put16(entry, 1);
  entry.resize(entry.size() + 32, 0);
  Put16(entry, 24);
  Put16(entry, 0xFFFF);
  Append(entry, Atom("fiel", Bytes{0x02, detail}));
  Bytes stsdPayload;
  Put32(stsdPayload, 0);
  Put32(stsdPayload, 1);
  Append(stsdPayload, Atom("mjpa", entry));
  const uint32_t n = uint32_t(samples.size());
  Bytes stbl = Atom("stsd", stsdPayload);
  Append(stbl, Table("stts", {n, 1}, 2));
  Append(stbl, Table("stsc", {1, 1, 1}, 3));
  Append(stbl, Table("stsz", sizes, 1, -1, {0}));
  Append(stbl, Table("stco", offsets, 1));
  Bytes file = Atom("mdat", mdat);
  Append(file, Atom("moov", {Mvhd(0, 25, n), Atom("trak", {Tkhd(0, 1, n, width, height),
                                                           Atom("mdia", {Mdhd(0, 25, n), Hdlr("vide"),
                                                                         Atom("minf", {Atom("stbl", stbl)})})})}));
  return file;
}

// Deletes a source the way its plug-in host does.
template <typename S>
struct Owner {
  S* s;
  ~Owner() { s->SelfDelete(); }
  S* operator->() const { return s; }
};

}  // namespace mjpegtest

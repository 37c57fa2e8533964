// kmtool: key-mix files from the command line.
//   kmtool make OUT.km|OUT.kmt WIDTH HEIGHT RGBA_FILE [VIDEO_ALPHA]
//     one field per raw RGBA frame (ffmpeg -pix_fmt rgba): the picture in
//     BT.601 studio range, its key the frame's alpha; a transition file
//     (".kmt") also gets a grey video alpha (VIDEO_ALPHA, 128 by default).
//   kmtool dump FILE.km|FILE.kmt
//     the header and the MD5 of each field's picture and keys.
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "imaging/processors/ImageProcessor.h"
#include "plugins/effects/Keyblend/KMData.h"
#include "plugins/effects/KeyblendTr/KMTData.h"

namespace {

// Status 2 marks a wrong command line, while main returns 1 for a command that was understood but
// failed.
int Usage() {
  std::fprintf(stderr,
               "usage: kmtool make OUT.km|OUT.kmt WIDTH HEIGHT RGBA_FILE [VIDEO_ALPHA]\n"
               "       kmtool dump FILE.km|FILE.kmt\n");
  return 2;
}

// EVP_Digest sets length to the 16 bytes of an MD5. Each byte becomes two hex digits, and hex has
// a third place for the terminating zero.
std::string Md5(const uint8_t* data, size_t size) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data, size, digest, &length, EVP_md5(), nullptr);
  std::string text;
  char hex[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", digest[i]);
    text += hex;
  }
  return text;
}

// The test is case-sensitive and wants at least one character before the extension, so a file
// named just ".kmt" is taken as a plain key-mix file. The size check also keeps the subtraction
// from wrapping on short names.
bool IsTransitionFile(const std::string& name) {
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".kmt") == 0;
}

// These two overloads let FromRgba serve both data classes. For a transition they choose the
// picture's alpha, so the video alpha is left for main to fill.
VrkEdit::CVideoAlphaKeyDatas* KeyOf(const KMDatas& data, unsigned int f) { return data.GetAlpha(f); }
VrkEdit::CVideoAlphaKeyDatas* KeyOf(const KeyblendDatas& data, unsigned int f) { return data.GetBitmapAlpha(f); }

// RGBA frames of width x height into the pictures and keys of `data`.
template <class Data>
void FromRgba(const std::string& path, int width, int height, Data& data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t frame = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  // The zero test comes first because it guards the modulo. Text that atoi cannot read gives a
  // width or height of 0 and is refused here. For 4 x 2 a frame is 32 bytes, so a 64-byte file
  // passes and holds 2 fields.
  if (frame == 0 || bytes.empty() || bytes.size() % frame != 0)
    throw std::runtime_error(path + " does not hold whole " + std::to_string(width) + "x" + std::to_string(height) +
                             " RGBA frames");
  const auto count = static_cast<unsigned int>(bytes.size() / frame);
  // The memory must be reserved before the loop, because the loop writes straight into the buffers
  // behind GetBitmap and KeyOf.
  data.ReserveMemory(count, static_cast<unsigned>(width), static_cast<unsigned>(height), fourcc::YYUV);
  if (!data.HasAllPictures()) throw std::runtime_error("pictures too big");
  CImageProcessor processor;
  std::vector<uint8_t> bgra(frame);
  for (unsigned int f = 0; f < count; ++f) {
    const auto* rgba = reinterpret_cast<const uint8_t*>(bytes.data()) + f * frame;
    uint8_t* key = KeyOf(data, f)->GetBuffer();
    // The converter is given blue first, so red and blue change places here. The alpha goes into
    // the 32-bit pixel and also, unscaled, into the key, which has one byte per pixel.
    for (size_t i = 0; i < frame / 4; ++i) {
      bgra[4 * i] = rgba[4 * i + 2];
      bgra[4 * i + 1] = rgba[4 * i + 1];
      bgra[4 * i + 2] = rgba[4 * i];
      bgra[4 * i + 3] = rgba[4 * i + 3];
      key[i] = rgba[4 * i + 3];
    }
    // The value is one above 0xFFFFFF, so no 24-bit colour can equal it.
    constexpr uint32_t kNoKey = 0x1000000;
    if (processor.ConvertFromRGB_packed(bgra.data(), 32, width, height, data.GetBitmap(f), nullptr, fourcc::YYUV,
                                        kNoKey, kNoKey, kNoKey, kNoKey, kNoKey, 5) != 0)
      throw std::runtime_error("cannot convert frame " + std::to_string(f));
  }
}

// The file is closed on both ways out, also when the header's Read throws. Failure is reported by
// exception only, so the return value is true whenever the function returns.
bool ReadHeader(const char* path, CKMHeaderManagement& header) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) throw std::runtime_error(std::string("cannot open ") + path);
  try {
    header.Read(file);
  } catch (...) {
    std::fclose(file);
    throw;
  }
  std::fclose(file);
  return true;
}

// The library's reader runs first for a transition file, so a file it rejects throws before
// anything is printed. The header values then come from the raw bytes, because the library's
// header object replaces the stored version by 3.
int Dump(const char* path) {
  if (IsTransitionFile(path)) {
    // The header is the library's to check; its fields are shown as stored.
    std::unique_ptr<KeyblendDatas> checked(CKMTReader::Read(path, fourcc::YYUV));
    std::FILE* file = std::fopen(path, "rb");
    uint8_t h[36] = {};
    const size_t got = file != nullptr ? std::fread(h, 1, sizeof h, file) : 0;
    if (file != nullptr) std::fclose(file);
    // Joins four bytes, lowest first. The top byte is made unsigned before the shift, since a
    // value such as 0x80 shifted by 24 would not fit a signed int.
    const auto u32 = [&h](int at) {
      return static_cast<unsigned>(h[at] | h[at + 1] << 8 | h[at + 2] << 16 | static_cast<unsigned>(h[at + 3]) << 24);
    };
    // The offsets follow the 11-byte magic in steps of 4. The single-field flag is taken from the
    // data read by the library, because a version 1 header does not store it.
    std::printf("version %u\nfourcc %08x\nwidth %u\nheight %u\nfields %u\nsingle field per frame %u\n", u32(11),
                u32(15), u32(19), u32(23), u32(27), checked->IsSingleFieldPerFrame() ? 1u : 0u);
    (void)got;
    std::unique_ptr<KeyblendDatas> data(CKMTReader::Read(path, fourcc::YYUV));
    for (unsigned int i = 0; i < data->GetNbFields(); ++i) {
      const CYUVFrame& picture = *data->GetBitmap(i);
      // The sums cover the buffers as loaded in the planar layout: the whole picture, then each of
      // the two keys on its own.
      std::printf("field %u picture %s key %s video %s\n", i, Md5(picture.buffer, picture.TotalSize()).c_str(),
                  Md5(data->GetBitmapAlpha(i)->GetBuffer(), data->GetBitmapAlpha(i)->GetSize()).c_str(),
                  Md5(data->GetVideoAlpha(i)->GetBuffer(), data->GetVideoAlpha(i)->GetSize()).c_str());
    }
    return 0;
  }
  CKMHeaderManagement header;
  ReadHeader(path, header);
  std::printf("version %u\nfourcc %08x\nwidth %u\nheight %u\nfields %u\n", header.version, header.fourcc,
              header.width, header.height, header.fieldCount);
  // The data classes offer no stored version or fourcc, so the header was read on its own above,
  // and this second read fetches the fields.
  std::unique_ptr<KMDatas> data(CKMReader::Read(path, fourcc::YYUV));
  for (unsigned int i = 0; i < data->GetNbFields(); ++i) {
    const CYUVFrame& picture = *data->GetBitmap(i);
    const VrkEdit::CVideoAlphaKeyDatas& key = *data->GetAlpha(i);
    std::printf("field %u picture %s key %s\n", i, Md5(picture.buffer, picture.TotalSize()).c_str(),
                Md5(key.GetBuffer(), key.GetSize()).c_str());
  }
  return 0;
}

}  // namespace

// argc counts the program name, so "make" has 6 arguments without VIDEO_ALPHA and 7 with it.
// Errors thrown by the tool or the library end in the one handler below, which prints them and
// returns 1.
int main(int argc, char** argv) {
  try {
    if ((argc == 6 || argc == 7) && std::strcmp(argv[1], "make") == 0) {
      const int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
      if (!IsTransitionFile(argv[2])) {
        KMDatas data;
        FromRgba(argv[5], width, height, data);
        CKMWriter::Write(argv[2], data);
        return 0;
      }
      const int grey = argc == 7 ? std::atoi(argv[6]) : 128;
      // memset keeps just the low 8 bits of its value, so without this range check 256 would
      // quietly become 0.
      if (grey < 0 || grey > 255) return Usage();
      KeyblendDatas data;
      FromRgba(argv[5], width, height, data);
      // FromRgba filled the pictures and their own alphas. The video alphas still need a value
      // before the file is written, here one grey for all samples of all fields.
      for (unsigned int f = 0; f < data.GetNbFields(); ++f)
        std::memset(data.GetVideoAlpha(f)->GetBuffer(), grey, data.GetVideoAlpha(f)->GetSize());
      CKMTWriter::Write(argv[2], data);
      return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
    return Usage();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kmtool: %s\n", e.what());
    return 1;
  }
}

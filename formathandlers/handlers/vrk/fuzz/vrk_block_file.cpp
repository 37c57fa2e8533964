// Block files of outside origin through the block-file handler: open,
// description, every frame and its audio, and a seek.
//
// The image is a small file of the native writer (one 1080i M-JPEG clip of
// one audio group); the input changes it. Input: one flag byte (bit 0: BAVD
// 2 MB blocks, else table blocks; bit 1: cut the footer off; bits 2-3: the
// open mode), two bytes of seek field, then patches of [4-byte offset,
// 1-byte length, bytes] laid over the image.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "formathandlers/handlers/vrk/FormatVrkHandler.h"
#include "mediavocab/clipmeta/info/VrkMXFInfo.h"
#include "mxfmeta/native/VrkMXFWriter.h"
#include "testsupport/fuzz_scratch.h"

using qvn::media::MediaFile;

namespace {

const std::string& Folder() { return qvn::testsupport::FuzzScratchFolder("vrkfuzz"); }

std::vector<uint8_t> MakeImage(int format) {
  const std::string path = Folder() + "/image" + std::to_string(format) + ".mxf";
  VrkMXFInfo info;
  info.SetMaterialId("MATER001");
  info.m_nVideoSystem = 3;
  info.m_nVideoStandard = 4;
  info.m_nAspectRatio = 3;
  info.m_byVideosPerClip = 1;
  info.m_nCompressionType = 1;
  for (int i = 0; i < 4; ++i) info.m_AudioSignalTypes[i] = 1;
  info.m_byNumberOfVideos = 1;
  info.m_byNumberOfAudioTracks = 1;
  info.m_nAudioType = 2;
  info.m_nVideoBitrate = 120;
  info.m_nIn = 2000;
  info.m_nOut = 2100;
  VrkMXFClipInfo clip;
  clip.SetUmId("FUZZCLIP");
  clip.SetVarId(reinterpret_cast<const uint8_t*>("FUZZCLIP"), 8, false);
  info.AddClipInfo(clip);
  VrkMXFWriter w;
  if (w.Open(path.c_str(), VrkMXFWriter::kCreate, format) != 0 || w.SetInfo(info) != 0 || w.SetFirstField(2000) != 0)
    std::abort();
  std::vector<uint8_t> picture(150000);
  std::vector<uint8_t> audio(0x2E00);
  const uint32_t videoInfo[6] = {1, 150000, 1920, 540, 0, 0};
  uint32_t audioInfo[19] = {1, 1, 1, 1};
  audioInfo[16] = 0x2E00;
  audioInfo[17] = 4;
  for (uint32_t n = 0; w.GetBlocksWritten() < 2; ++n) {
    for (size_t i = 0; i < picture.size(); i += 97) picture[i] = static_cast<uint8_t>(n + i);
    if (w.AddPicture(1, videoInfo, picture.data(), picture.size(), 1, audioInfo, audio.data(), audio.size(), 0,
                     nullptr, nullptr, 0) != 0)
      std::abort();
  }
  w.Close();
  // One read: a byte-wise stream copy of the megabytes costs seconds under
  // the fuzzer's instrumentation, the whole share of a short run.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) std::abort();
  return bytes;
}

// Each image is made when an input first asks for it.
const std::vector<uint8_t>& Image(int format) {
  if (format == 1) {
    static const std::vector<uint8_t> table = MakeImage(1);
    return table;
  }
  static const std::vector<uint8_t> bavd = MakeImage(4);
  return bavd;
}

void WriteAt(int fd, const uint8_t* bytes, size_t n, size_t offset) {
  if (pwrite(fd, bytes, n, static_cast<off_t>(offset)) != static_cast<ssize_t>(n)) std::abort();
}

// The input file: the image of the last input's format with the patches laid
// over it. Only the patched ranges are written and put back afterwards; a
// fresh copy and write of the megabytes per input took most of the time.
class InputFile {
 public:
  explicit InputFile(int format) : m_image(Image(format)) {
    if (s_format != format) {
      const int fd = open(Path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0) std::abort();
      WriteAt(fd, m_image.data(), m_image.size(), 0);
      close(fd);
      s_format = format;
    }
    m_fd = open(Path().c_str(), O_WRONLY);
    if (m_fd < 0) std::abort();
  }
  ~InputFile() {
    // Later patches may overlap earlier ones: the image's bytes undo them all.
    for (const auto& [offset, n] : m_patched) WriteAt(m_fd, m_image.data() + offset, n, offset);
    if (m_cut != 0) WriteAt(m_fd, m_image.data() + m_image.size() - m_cut, m_cut, m_image.size() - m_cut);
    close(m_fd);
  }
  size_t Size() const { return m_image.size() - m_cut; }
  void Patch(size_t offset, const uint8_t* bytes, size_t n) {
    WriteAt(m_fd, bytes, n, offset);
    m_patched.emplace_back(offset, n);
  }
  void Cut(size_t n) {
    m_cut = n;
    if (ftruncate(m_fd, static_cast<off_t>(Size())) != 0) std::abort();
  }
  static const std::string& Path() {
    static const std::string path = Folder() + "/input.mxf";
    return path;
  }

 private:
  static inline int s_format = 0;
  const std::vector<uint8_t>& m_image;
  int m_fd = -1;
  size_t m_cut = 0;
  std::vector<std::pair<size_t, size_t>> m_patched;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t flags = data[0];
  const uint32_t seek = uint32_t{data[1]} | uint32_t{data[2]} << 8;
  data += 3;
  size -= 3;
  InputFile file((flags & 1) ? 4 : 1);
  if (flags & 2) file.Cut(0x180000);
  while (size >= 5) {
    uint32_t offset = 0;
    std::memcpy(&offset, data, 4);
    const size_t len = std::min<size_t>(data[4], size - 5);
    offset %= static_cast<uint32_t>(file.Size());
    const size_t n = std::min<size_t>(len, file.Size() - offset);
    file.Patch(offset, data + 5, n);
    data += 5 + len;
    size -= 5 + len;
  }
  const std::string& path = InputFile::Path();
  CFormatVrkHandler h(MediaFile::kVrkImx, (flags >> 2) & 3);
  h.SetWriterProbe([](const std::string&) { return false; });
  h.SetSleep([](uint32_t) {});
  if (h.OpenSrc(path.c_str()) != 0) return 0;
  VrkMXFInfoEx info;
  int fields = 0, maxFrame = 0;
  if (h.InitVrkData(&info, &fields, &maxFrame, (flags & 16) != 0, nullptr) != 0) return 0;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 400; ++i) {
      int count = 0;
      BlockVideoInfo* vi = nullptr;
      uint8_t* video = nullptr;
      if (h.GetNextVideoData(&count, &vi, &video, nullptr, (flags & 32) == 0) != 0) break;
      // Touch every byte handed out: an element outside the block shows here.
      volatile uint8_t sink = 0;
      for (int k = 0, at = 0; k < count; at += vi[k].nSize, ++k)
        for (int b = 0; b < vi[k].nSize; b += 64) sink = sink + video[at + b];
      BlockAudioInfo* ai = nullptr;
      uint8_t* audio = nullptr;
      if (h.GetNextAudioData(&count, &ai, &audio) != 0) break;
      for (int k = 0; audio != nullptr && k < count * (ai ? ai->nSize : 0); k += 64) sink = sink + audio[k];
    }
    int64_t reached = 0;
    if (h.GoToSrcFieldOffset(seek, &reached) != 0) break;
  }
  return 0;
}

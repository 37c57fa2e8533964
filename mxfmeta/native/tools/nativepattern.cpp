// Writes a server-native MXF file of test-pattern pictures:
//   nativepattern <path> <output block format 1-5> [pictures] [picture bytes]
// HD 1080i 25 Hz M-JPEG-typed pictures (150000 bytes unless given), one audio track of
// silence, one clip. Used to make fixtures (the fuzz seeds among them).
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "mediavocab/clipmeta/common/VrkMXFErrors.h"
#include "mediavocab/clipmeta/info/VrkMXFInfo.h"
#include "mediavocab/codec/MediaCodes.h"
#include "mxfmeta/native/VrkMXFWriter.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <path> <output block format 1-5> [pictures] [picture bytes]\n", argv[0]);
    return 2;
  }
  // Text that is not a number becomes 0, which Open takes as format 1.
  const int nFormat = std::atoi(argv[2]);
  const int nPictures = argc > 3 ? std::atoi(argv[3]) : 60;
  VrkMXFInfo info;
  info.SetMaterialId("PATTERN1");
  info.m_nVideoSystem = 3;
  info.m_nVideoStandard = 4;
  info.m_nAspectRatio = 3;
  info.m_nCompressionType = qvn::media::Code(qvn::media::OvxVideoCodec::kMjpeg);
  for (int& t : info.m_AudioSignalTypes) t = 1;
  info.m_byNumberOfAudioTracks = 1;
  VrkMXFClipInfo clip;
  clip.SetUmId("PATCLIP1");
  info.AddClipInfo(clip);

  // The size is checked as a long before it is narrowed, so a negative number cannot turn into a
  // huge unsigned one. The largest size allowed is 8388608 bytes.
  const long nGiven = argc > 4 ? std::atol(argv[4]) : 150000;
  if (nGiven <= 0 || nGiven > (8L << 20)) {
    std::fprintf(stderr, "%s: the picture size must be 1 to 8 MiB\n", argv[0]);
    return 2;
  }
  const uint32_t nPicture = static_cast<uint32_t>(nGiven);
  constexpr uint32_t kAudio = 0x2E00;
  std::vector<uint8_t> video(nPicture), audio(kAudio, 0);
  const uint32_t videoInfo[6] = {1, nPicture, 1920, 540, 0, 0};
  uint32_t audioInfo[19] = {1, 1, 1, 1};
  audioInfo[16] = kAudio;
  audioInfo[17] = 4;

  VrkMXFWriter w;
  // r keeps the first error, and each later step runs only while it is 0.
  uint32_t r = w.Open(argv[1], VrkMXFWriter::kCreate, nFormat);
  if (r == 0) r = w.SetInfo(info);
  if (r == 0) r = w.SetFirstField(1000);
  // With a count of 0 or less no picture is added, and the file gets only its header and footer.
  for (int n = 0; r == 0 && n < nPictures; ++n) {
    // Byte i of picture n is (n + 7 * i) modulo 256, so byte 40 of picture 2 is 282 - 256 = 26.
    // Neighbouring pictures differ in every byte.
    for (size_t i = 0; i < video.size(); ++i) video[i] = static_cast<uint8_t>(n + i * 7);
    r = w.AddPicture(1, videoInfo, video.data(), video.size(), 1, audioInfo, audio.data(), audio.size(), 0, nullptr,
                     nullptr, 0);
  }
  // Close runs after a failure too, but its code counts only when nothing failed before, so the
  // first cause is the one printed.
  const uint32_t c = w.Close();
  if (r == 0) r = c;
  if (r != 0) std::fprintf(stderr, "%s: 0x%08X %s\n", argv[1], r, VrkMXFGetErrorText(r));
  return r == 0 ? 0 : 1;
}

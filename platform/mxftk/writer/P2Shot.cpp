// P2 shots of the toolkit stand-in: OP-Atom files (AtomFile.h, one per
// essence, clip-wrapped) and the clip XML of a P2 card.

#include "platform/mxftk/writer/AtomFile.h"
#include "platform/mxftk/writer/Klv.h"
#include "platform/mxftk/writer/MxfWriter.h"
#include "platform/paths/below_root.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <random>

namespace qvn::platform::mxftk {
namespace {

using klv::Bytes;
using klv::LocalSet;
using klv::UL;
using klv::Umid;
using namespace klv;
using atom::AtomFile;

// Writes a P2 clip: one MXF file per stream under CONTENTS/VIDEO and CONTENTS/AUDIO, and a clip
// XML under CONTENTS/CLIP. NewP2ShotFromStream checks the format code and clip name, then Make
// creates the folders and opens the files. P2WriteStream finds the stream by its task pointer and
// appends the data; video writes also advance the frame count. P2EndOfStream only closes the shot
// to further writes. WaitEndNewP2Shot completes the files with that count and writes the XML, so
// it comes last. The streams of a shot share one material UMID.
Umid NewUmid() { return klv::NewUmid(CurrentThreadId()); }

constexpr UL kAes3ClipWrapped = Container(0x01, 0x06, 0x04, 0x00);
constexpr UL kAvcClipWrapped = Container(0x0A, 0x10, 0x60, 0x02);
constexpr UL kAvcIntraCoding = Coding(0x0A, 0x02, 0x01, 0x32, 0x00, 0x00);

// DV-based (SMPTE 383M) and AVC-Intra formats of the codes the P2 writers pass.
const P2Format kFormats[] = {
    {2, kEssenceDv, 720, 480, 30000, 1001, false, 120000, 0x01, 0x40, 25, "DVCPRO25_411", "59.94i"},
    {14, kEssenceDv, 720, 576, 25, 1, false, 144000, 0x02, 0x41, 25, "DVCPRO25_411", "50i"},
    {3, kEssenceDv, 720, 480, 30000, 1001, false, 240000, 0x03, 0x50, 50, "DVCPRO50_422", "59.94i"},
    {15, kEssenceDv, 720, 576, 25, 1, false, 288000, 0x04, 0x51, 50, "DVCPRO50_422", "50i"},
    {27, kEssenceDv, 1920, 1080, 30000, 1001, false, 480000, 0x05, 0x60, 100, "DVCPROHD_1080_59.94i", "59.94i"},
    {31, kEssenceDv, 1920, 1080, 25, 1, false, 576000, 0x06, 0x61, 100, "DVCPROHD_1080_50i", "50i"},
    {19, kEssenceDv, 1280, 720, 60000, 1001, true, 240000, 0x07, 0x62, 100, "DVCPROHD_720_59.94p", "59.94p"},
    {24, kEssenceDv, 1280, 720, 50, 1, true, 288000, 0x08, 0x63, 100, "DVCPROHD_720_50p", "50p"},
    {36, kEssenceAvcIntra, 1280, 720, 50, 1, true, 0, 0, 0, 50, "AVC-I_720_50p", "50p"},
    {37, kEssenceAvcIntra, 1280, 720, 60000, 1001, true, 0, 0, 0, 50, "AVC-I_720_59.94p", "59.94p"},
    {41, kEssenceAvcIntra, 1920, 1080, 25, 1, false, 0, 0, 0, 50, "AVC-I_1080_50i", "50i"},
    {42, kEssenceAvcIntra, 1920, 1080, 30000, 1001, false, 0, 0, 0, 50, "AVC-I_1080_59.94i", "59.94i"},
    {46, kEssenceAvcIntra, 1280, 720, 50, 1, true, 0, 0, 0, 100, "AVC-I_720_50p", "50p"},
    {47, kEssenceAvcIntra, 1280, 720, 60000, 1001, true, 0, 0, 0, 100, "AVC-I_720_59.94p", "59.94p"},
    {51, kEssenceAvcIntra, 1920, 1080, 25, 1, false, 0, 0, 0, 100, "AVC-I_1080_50i", "50i"},
    {52, kEssenceAvcIntra, 1920, 1080, 30000, 1001, false, 0, 0, 0, 100, "AVC-I_1080_59.94i", "59.94i"},
};

// Each shot takes one value as its owner id, so its errors can be told from another shot's. The
// counter is atomic because shots may be made on several threads.
std::atomic<uint64_t> g_nextShotOwner{0x5032000000000001ull};

// Owner 0 is passed where there is no shot to name, as in the argument checks before one is built.
void Fail(uint64_t owner, const std::string& text) { PostToolkitError(owner, std::u16string(text.begin(), text.end())); }

struct PropertySet final : IMxfPropertySet {
  std::map<uint32_t, std::string> values;
  void Set(uint32_t id, const std::string& value) override { values[id] = value; }
  // An id that was never set reads as an empty string, so a caller cannot tell it from one set to
  // an empty value.
  std::string Get(uint32_t id) const override {
    const auto it = values.find(id);
    return it == values.end() ? std::string() : it->second;
  }
};

// Four characters giving a number from 1 to 9999 (a leading "+" allowed),
// then two of 0-9 and A-Z.
bool ValidClipName(const std::string& name) {
  if (name.size() != 6) return false;
  size_t end = name[0] == '+' ? 1 : 0;
  // A long with the 99999 cap below cannot overflow, however many digits the name holds.
  long number = 0;
  while (end < name.size() && name[end] >= '0' && name[end] <= '9' && number <= 99999) number = number * 10 + (name[end++] - '0');
  // The digit run has to stop exactly at index 4: 0001AB reads 1 and +123AB reads 123, so both
  // pass, while 0000AB fails the range.
  if (end != 4 || number < 1 || number > 9999) return false;
  for (size_t i = 4; i < 6; ++i)
    if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'A' && name[i] <= 'Z'))) return false;
  return true;
}

// "hh:mm:ss:ff" of a frame count (";" before drop-frame frames).
std::string TimecodeText(int64_t frames, uint16_t rate, bool drop) {
  // A rate of 0 would divide by zero below.
  if (!rate) rate = 25;
  const int64_t day = int64_t{rate} * 86400;
  // The double modulo brings negative counts into the day: at rate 25, frame -1 becomes 2159999,
  // which reads 23:59:59:24.
  frames = ((frames % day) + day) % day;
  if (drop) {
    const int64_t dropped = (rate + 15) / 30 * 2;  // 2 labels a minute at 30, 4 at 60
    // Real frames in ten minutes and in one dropping minute. At 30 these are 18000 - 18 = 17982
    // and 1800 - 2 = 1798; nine minutes of each ten drop labels.
    const int64_t perTen = int64_t{rate} * 600 - dropped * 9, perMinute = int64_t{rate} * 60 - dropped;
    const int64_t d = frames / perTen, m = frames % perTen;
    // Adds the skipped labels back, so that the plain division below gives the right text. At 30,
    // frame 1799 gains nothing and reads 00:00:59;29, frame 1800 gains 2 and reads 00:01:00;02,
    // and frame 17982 gains 18 and reads 00:10:00;00. The test on m keeps the first frames of a
    // ten-minute block, whose minute drops nothing, from going negative.
    frames += dropped * 9 * d + (m > dropped ? dropped * ((m - dropped) / perMinute) : 0);
  }
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d%c%02d", static_cast<int>(frames / (3600LL * rate) % 24),
                static_cast<int>(frames / (60LL * rate) % 60), static_cast<int>(frames / rate % 60), drop ? ';' : ':',
                static_cast<int>(frames % rate));
  return text;
}

// Escapes what element text needs. Quotes pass unchanged, so the result does not suit attribute
// values.
std::string XmlText(const std::string& s) {
  std::string o;
  for (const char c : s) {
    if (c == '<') o += "&lt;";
    else if (c == '>') o += "&gt;";
    else if (c == '&') o += "&amp;";
    else o += c;
  }
  return o;
}

// One clip being written. It keeps the task pointers it is given but does not own them: Make reads
// the audio descriptors through them, and Write only compares addresses.
class P2Shot final : public IP2Shot {
 public:
  P2Shot(const P2Format& format, std::filesystem::path root, std::string clip, int64_t startFrames, uint16_t rounded,
         bool drop, bool wide)
      : m_format(format), m_root(std::move(root)), m_clip(std::move(clip)), m_owner(g_nextShotOwner++),
        m_start(startFrames), m_rounded(rounded), m_drop(drop), m_wide(wide), m_material(NewUmid()) {}

  uint64_t OwnerId() const override { return m_owner; }
  std::filesystem::path ClipXmlPath() const override { return m_root / "CONTENTS" / "CLIP" / (m_clip + ".XML"); }

  // Fills m_streams completely before opening a file. On false the factory drops the shot, so a
  // half-opened one never reaches a caller.
  bool Make(I_essence_stream_task* video, I_essence_stream_task* const audio[4]) {
    std::error_code ec;
    for (const char* folder : {"CLIP", "VIDEO", "AUDIO", "ICON"}) {
      qvn::platform::MakeFoldersBelowRoot(m_root / "CONTENTS" / folder, ec);
      if (ec) {
        Fail(m_owner, "NewP2ShotFromStream: cannot make the folder CONTENTS/" + std::string(folder));
        return false;
      }
    }
    atom::Essence v;
    v.rateNum = m_format.rateNum;
    v.rateDen = m_format.rateDen;
    // 0 for AVC-Intra, whose table rows give no fixed frame size.
    v.unitBytes = m_format.frameBytes;
    v.width = m_format.width;
    v.height = m_format.height;
    v.progressive = m_format.progressive;
    v.aspectNum = m_wide ? 16 : 4;
    v.aspectDen = m_wide ? 9 : 3;
    if (m_format.essenceKind == kEssenceDv) {
      v.container = Container(0x01, 0x02, m_format.dvContainer, 0x02);
      v.coding = Coding(0x01, 0x02, 0x02, 0x02, m_format.dvCoding, 0x00);
      v.elementKey = ElementKey(0x18, 0x01, 0x02, 0x01);
    } else {
      v.container = kAvcClipWrapped;
      v.coding = kAvcIntraCoding;
      v.elementKey = ElementKey(0x15, 0x01, 0x06, 0x01);
    }
    // Video has to be added first: Write takes the front stream as the one that counts frames.
    Add(video, m_root / "CONTENTS" / "VIDEO" / (m_clip + ".MXF"), v);
    for (int i = 0; i < 4; ++i) {
      // Empty slots are skipped without using up a file number.
      if (!audio[i]) continue;
      atom::Essence a;
      a.sound = true;
      a.rateNum = 48000;
      a.rateDen = 1;
      const IMxfAes3AudioEssenceDescriptor* d = audio[i]->get_audio_mxf_file_descriptor(0);
      // Anything but 24, a missing descriptor included, is written as 16 bits, which makes the
      // unit 2 bytes rather than 3.
      a.bits = d && d->QuantizationBits() == 24 ? 24 : 16;
      a.unitBytes = a.bits / 8;
      a.container = kAes3ClipWrapped;
      a.elementKey = ElementKey(0x16, 0x01, 0x04, 0x01);
      char name[16];
      // The number is the count of audio streams so far, so it must be taken before the push
      // below. With only slots 0 and 2 filled, clip 0001AB gets 0001AB00.MXF and 0001AB01.MXF.
      std::snprintf(name, sizeof name, "%02d", static_cast<int>(m_audioBits.size()));
      m_audioBits.push_back(a.bits);
      Add(audio[i], m_root / "CONTENTS" / "AUDIO" / (m_clip + name + ".MXF"), a);
    }
    for (auto& s : m_streams) {
      if (!s.file->Open(s.layout)) {
        Fail(m_owner, "NewP2ShotFromStream: cannot create " + s.file->Path().string());
        return false;
      }
    }
    return true;
  }

  // Returns the size on success and 0 on failure, with the reason posted under the shot's owner
  // id.
  uint32_t Write(I_essence_stream_task* task, const uint8_t* data, uint32_t size) {
    if (m_ended) {
      Fail(m_owner, "P2WriteStream: the shot has ended");
      return 0;
    }
    for (auto& s : m_streams) {
      if (s.task != task) continue;
      if (!data && size) break;
      if (s.task == m_streams.front().task) {
        // Only formats with a fixed frame size are checked, for example 144000 bytes for code 14.
        // A refused frame is not counted.
        if (m_format.frameBytes && size != m_format.frameBytes) {
          Fail(m_owner, "P2WriteStream: a video frame of " + std::to_string(size) + " bytes, the format takes " +
                            std::to_string(m_format.frameBytes));
          return 0;
        }
        // Video alone moves the count; it becomes the Duration in the XML and the length handed to
        // each file's Finish.
        ++m_frames;
      }
      if (!s.file->Append(data, size)) {
        Fail(m_owner, "P2WriteStream: write failed on " + s.file->Path().string());
        return 0;
      }
      return size;
    }
    Fail(m_owner, "P2WriteStream: not a stream of this shot");
    return 0;
  }

  bool End() {
    m_ended = true;
    return true;
  }

  // Does not ask for End to have been called. A file that fails does not stop the others from
  // being completed.
  bool Finish() {
    if (m_finished) return true;
    // Set before the work, so the files are finished and the XML is written at most once.
    m_finished = true;
    bool ok = true;
    for (auto& s : m_streams) {
      if (!s.file->Finish(s.layout, m_frames)) {
        Fail(m_owner, "WaitEndNewP2Shot: cannot complete " + s.file->Path().string());
        ok = false;
      }
    }
    // The XML call stands first so that it runs even when a file failed; the other order would
    // skip it.
    return WriteClipXml() && ok;
  }

 private:
  void Add(I_essence_stream_task* task, std::filesystem::path path, const atom::Essence& e) {
    // Each stream gets a UMID of its own beside the shared material UMID, which ties the files to
    // one clip. The layout takes the video rate for sound too, while the sound's own 48000 rate
    // travels in the essence.
    m_streams.push_back({task, std::make_unique<AtomFile>(std::move(path), e),
                         atom::SimpleLayout(e, m_material, NewUmid(), m_format.rateNum, m_format.rateDen, m_start,
                                            m_rounded, m_drop)});
  }

  bool WriteClipXml() {
    const std::string tc = TimecodeText(m_start, m_rounded, m_drop);
    std::string id;
    for (const uint8_t b : m_material) {
      // Two hex digits and the terminating zero.
      char h[3];
      std::snprintf(h, sizeof h, "%02X", b);
      id += h;
    }
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
                    "<P2Main xmlns=\"urn:schemas-Professional-Plug-in:P2:ClipMetadata:v3.1\">\n"
                    "  <ClipContent>\n";
    x += "    <ClipName>" + XmlText(m_clip) + "</ClipName>\n";
    x += "    <GlobalClipID>" + id + "</GlobalClipID>\n";
    x += "    <Duration>" + std::to_string(m_frames) + "</Duration>\n";
    // The edit unit is the duration of a frame, so the rate is turned over: 30000/1001 is written
    // as 1001/30000.
    x += "    <EditUnit>" + std::to_string(m_format.rateDen) + "/" + std::to_string(m_format.rateNum) + "</EditUnit>\n";
    x += "    <EssenceList>\n      <Video>\n        <VideoFormat>MXF</VideoFormat>\n";
    x += "        <Codec Class=\"" + std::to_string(m_format.codecClass) + "\">" + m_format.codecName + "</Codec>\n";
    x += std::string("        <FrameRate>") + m_format.frameRateText + "</FrameRate>\n";
    x += std::string("        <StartTimecode>") + tc + "</StartTimecode>\n";
    x += std::string("        <AspectRatio>") + (m_wide ? "16:9" : "4:3") + "</AspectRatio>\n";
    x += "      </Video>\n";
    // One element per audio file, in the order of the file numbers.
    for (const uint32_t bits : m_audioBits) {
      x += "      <Audio>\n        <AudioFormat>MXF</AudioFormat>\n        <SamplingRate>48000</SamplingRate>\n";
      x += "        <BitsPerSample>" + std::to_string(bits) + "</BitsPerSample>\n      </Audio>\n";
    }
    x += "    </EssenceList>\n  </ClipContent>\n</P2Main>\n";
    qvn::platform::OutFileBelowRoot out(ClipXmlPath(), std::ios::binary | std::ios::trunc);
    out << x;
    out.close();
    // Tested after the close, so that an error in writing out the last buffered bytes can count
    // too.
    if (!out) {
      Fail(m_owner, "WaitEndNewP2Shot: cannot write " + ClipXmlPath().string());
      return false;
    }
    return true;
  }

  // The layout is kept from Open to Finish, since both calls on the file need it.
  struct Stream {
    I_essence_stream_task* task;
    std::unique_ptr<AtomFile> file;
    atom::Layout layout;
  };
  P2Format m_format;
  std::filesystem::path m_root;
  std::string m_clip;
  uint64_t m_owner;
  int64_t m_start;
  // Whole frames per second for the timecode labels, such as 30 for 30000/1001.
  uint16_t m_rounded;
  bool m_drop;
  bool m_wide;  // 16:9: HD, or an SD picture its source says is
  Umid m_material;
  std::vector<Stream> m_streams;
  // Bits of each audio stream in file order; its size also gives the next file number.
  std::vector<uint32_t> m_audioBits;
  int64_t m_frames = 0;
  bool m_ended = false;
  bool m_finished = false;
};

}  // namespace

// Returns a pointer into the static table, so the caller must not free it; null for an unknown
// code.
const P2Format* P2FormatOf(int32_t code) {
  for (const P2Format& f : kFormats)
    if (f.code == code) return &f;
  return nullptr;
}

bool NewPropertySetInterface(std::unique_ptr<IMxfPropertySet>& out) {
  out = std::make_unique<PropertySet>();
  return true;
}

std::unique_ptr<IP2Shot> NewP2ShotFromStream(I_essence_stream_task* video, I_essence_stream_task* const audio[4],
                                             const std::string& cardRootUtf8, const std::string& clipName,
                                             int32_t p2Format, const IMxfTimecode* timecode, int32_t,
                                             const IMxfPropertySet* properties) {
  const P2Format* format = P2FormatOf(p2Format);
  if (!format) {
    Fail(0, "NewP2ShotFromStream: unknown P2 format " + std::to_string(p2Format));
    return nullptr;
  }
  if (!video || !ValidClipName(clipName)) {
    Fail(0, "NewP2ShotFromStream: no video stream or no P2 clip name [" + clipName + "]");
    return nullptr;
  }
  I_essence_stream_task* none[4] = {nullptr, nullptr, nullptr, nullptr};
  // An empty root means the current folder. Without a timecode the clip starts at 0 with 25 labels
  // a second and no drop, whatever the format's rate.
  auto shot = std::make_unique<P2Shot>(*format, std::filesystem::path(cardRootUtf8.empty() ? "." : cardRootUtf8),
                                       clipName, timecode ? timecode->FrameCount() : 0,
                                       timecode ? timecode->RoundedRate() : static_cast<uint16_t>(25),
                                       timecode && timecode->DropFrame(),
                                       format->width >= 1280 || (properties && properties->Get(kP2PictureAspect) == "3"));
  if (!shot->Make(video, audio ? audio : none)) return nullptr;
  return shot;
}

uint32_t P2WriteStream(IP2Shot* shot, I_essence_stream_task* task, int32_t, const uint8_t* data, uint32_t size) {
  // The cast gives null both for a null shot and for another implementation of the interface.
  auto* s = dynamic_cast<P2Shot*>(shot);
  if (!s) {
    Fail(0, "P2WriteStream: no shot");
    return 0;
  }
  return s->Write(task, data, size);
}

// A null or foreign shot gives false with no error posted, unlike P2WriteStream.
bool P2EndOfStream(IP2Shot* shot, int32_t, int32_t) {
  auto* s = dynamic_cast<P2Shot*>(shot);
  return s && s->End();
}

bool WaitEndNewP2Shot(IP2Shot* shot) {
  auto* s = dynamic_cast<P2Shot*>(shot);
  return s && s->Finish();
}

}  // namespace qvn::platform::mxftk

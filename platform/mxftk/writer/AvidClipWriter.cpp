// Avid OP-Atom clips of the toolkit stand-in: one AtomFile per file package.

#include "platform/mxftk/writer/AvidClipWriter.h"

#include "platform/mxftk/writer/AtomFile.h"
#include "platform/mxftk/writer/MxfWriter.h"

#include <map>

namespace qvn::platform::mxftk::avid {
namespace {

using namespace klv;

struct KindInfo {
  atom::Essence e;
  bool known = true;
};

uint8_t DnxhdCodingByte(uint32_t id) {
  // An id outside the table gets 0x00 and is not refused. The map is built once, on the first
  // call.
  static const std::map<uint32_t, uint8_t> ids = {{1235, 0x01}, {1237, 0x03}, {1238, 0x04}, {1241, 0x07},
                                                  {1242, 0x08}, {1243, 0x09}, {1250, 0x10}, {1251, 0x11},
                                                  {1252, 0x12}, {1253, 0x13}};
  const auto it = ids.find(id);
  return it == ids.end() ? 0x00 : it->second;
}

// Bytes of one DNxHD frame by compression id (0: found from the samples).
uint32_t DnxhdFrameBytes(uint32_t id) {
  // A 0 leaves the size for AtomFile to learn from the units appended. That holds for id 1253 as
  // well, although it has a coding byte of its own.
  switch (id) {
    case 1235: case 1238: case 1241: case 1243: return 917504;
    case 1237: case 1242: return 606208;
    case 1250: case 1251: return 458752;
    case 1252: return 303104;
    default: return 0;
  }
}

// The DV-based rasters (SMPTE 383M): container byte 14 and coding byte 14.
void DvBased(atom::Essence& e, uint8_t container, uint8_t coding, uint32_t width, uint32_t height, bool progressive) {
  // No unit size is set and the essence is not marked variable, so AtomFile learns the frame size
  // from the calls. Each Append must then carry one whole frame.
  e.container = Container(0x01, 0x02, container, 0x02);
  e.coding = Coding(0x01, 0x02, 0x02, 0x02, coding, 0x00);
  e.elementKey = ElementKey(0x18, 0x01, 0x02, 0x01);
  e.width = width;
  e.height = height;
  e.progressive = progressive;
}

void Avc(atom::Essence& e, uint32_t width, uint32_t height, bool progressive) {
  e.container = Container(0x0A, 0x10, 0x60, 0x02);
  e.coding = Coding(0x0A, 0x02, 0x01, 0x32, 0x00, 0x00);
  e.elementKey = ElementKey(0x15, 0x01, 0x06, 0x01);
  e.width = width;
  e.height = height;
  e.progressive = progressive;
  e.componentDepth = 10;
  // Every frame gets its own index entry, so the frames may differ in size.
  e.variable = true;
}

// The H.264 coding label of a long-GOP profile (byte 14; unconstrained
// coding in byte 15); a profile without its own label gets the family's.
UL AvcLongGopCoding(int profile) {
  // Profile 100 gives the bytes 0x40, 0x01; a profile not listed gives 0x00, 0x00.
  uint8_t b14 = 0x00, b15 = 0x01;
  switch (profile) {
    case 66: b14 = 0x10; break;   // Baseline
    case 77: b14 = 0x20; break;   // Main
    case 88: b14 = 0x30; break;   // Extended
    case 100: b14 = 0x40; break;  // High
    case 110: b14 = 0x50; break;  // High 10
    case 122: b14 = 0x60; break;  // High 4:2:2
    case 244: b14 = 0x70; break;  // High 4:4:4 Predictive
    default: b15 = 0x00; break;
  }
  return Coding(0x0A, 0x02, 0x01, 0x31, b14, b15);
}

void AvcLongGop(atom::Essence& e, const EssenceDetails& d, uint32_t width, uint32_t height, bool progressive) {
  const AvcStreamDetails& a = d.avc;
  e.container = Container(0x0A, 0x10, 0x60, 0x02);
  // What the stream says about itself wins over the raster of the essence kind. Profile, width,
  // height and bit depth use 0 for unknown, while the progressive flag uses a negative value,
  // because 0 there means interlaced.
  e.coding = AvcLongGopCoding(a.profile ? a.profile : 100);
  e.elementKey = ElementKey(0x15, 0x01, 0x06, 0x01);
  e.width = a.width ? a.width : width;
  e.height = a.height ? a.height : height;
  e.progressive = a.progressive >= 0 ? a.progressive != 0 : progressive;
  // The picture is coded at its own size (a proxy's is smaller); HD rasters
  // and HD-sized streams are 16:9.
  const bool wide = width >= 1280 || e.width >= 1280;
  // Set explicitly because AtomFile's own fallback looks at the coded width only: a 640 by 360
  // proxy of a 1920 raster would come out as 4:3 there, and is 16:9 here.
  e.aspectNum = wide ? 16 : 4;
  e.aspectDen = wide ? 9 : 3;
  e.componentDepth = static_cast<uint32_t>(a.bitDepth > 0 ? a.bitDepth : 8);
  // Chroma format 1 is 4:2:0, with halved vertical chroma. Other values, an unknown 0 among them,
  // count as full vertical chroma.
  e.verticalSubsampling = a.chromaFormat == 1 ? 2 : 1;
  e.variable = true;
  e.avcSubDescriptor = true;
  e.avcProfile = static_cast<uint8_t>(a.profile ? a.profile : 100);
  e.avcLevel = static_cast<uint8_t>(a.level);
}

atom::Essence EssenceOf(const AvidFilePackage& f, const Rational& rate) {
  atom::Essence e;
  // The rate of the file's first track is the default for each kind; only the PCM case replaces
  // it.
  e.rateNum = rate.num;
  e.rateDen = rate.den;
  const bool ntsc = f.details.system525;
  const auto imx = [&](uint8_t rate625) {
    // The 525-line variant is the number after its 625-line one: 0x01 becomes 0x02, 0x03 becomes
    // 0x04. The same byte goes into the container and the coding label, so the two agree.
    const uint8_t r = static_cast<uint8_t>(rate625 + (ntsc ? 1 : 0));
    // The D-10 picture-only container: the element is clip-wrapped here.
    e.container = Container(0x01, 0x01, r, 0x7F);
    e.coding = Coding(0x01, 0x02, 0x01, 0x02, 0x01, r);
    e.elementKey = ElementKey(0x05, 0x01, 0x01, 0x01);
    e.width = 720;
    e.height = ntsc ? 512 : 608;
    e.frameLayout = 1;
    e.unitBytes = f.details.imxFrameSize;
  };
  switch (f.kind) {
    case EssenceKind::kPcm:
      e.sound = true;
      // PCM counts samples as edit units, whatever rate the track definition gives.
      e.rateNum = 48000;
      e.rateDen = 1;
      e.bits = f.details.bitsPerSample;
      e.unitBytes = (e.bits + 7) / 8;
      e.container = Container(0x01, 0x06, 0x04, 0x00);
      e.elementKey = ElementKey(0x16, 0x01, 0x04, 0x01);
      break;
    case EssenceKind::kImx50: imx(0x01); break;
    case EssenceKind::kImx40: imx(0x03); break;
    case EssenceKind::kImx30: imx(0x05); break;
    case EssenceKind::kDnxhd720p:
    case EssenceKind::kDnxhd1080i: {
      const bool p720 = f.kind == EssenceKind::kDnxhd720p;
      e.container = Container(0x0A, 0x11, 0x02, 0x00);
      e.coding = Coding(0x0A, 0x71, DnxhdCodingByte(f.details.dnxhdCompressionId), 0x00, 0x00, 0x00);
      e.elementKey = ElementKey(0x15, 0x01, 0x0D, 0x01);
      e.width = p720 ? 1280 : 1920;
      e.height = p720 ? 720 : 1080;
      e.progressive = p720;
      const uint32_t id = f.details.dnxhdCompressionId;
      // These three ids are the 10-bit ones; the others are described as 8-bit.
      e.componentDepth = (id == 1235 || id == 1241 || id == 1250) ? 10 : 8;
      e.unitBytes = DnxhdFrameBytes(id);
      break;
    }
    case EssenceKind::kDvcproHd1080i60: DvBased(e, 0x60, 0x05, 1920, 1080, false); break;
    case EssenceKind::kDvcproHd1080i50: DvBased(e, 0x61, 0x06, 1920, 1080, false); break;
    case EssenceKind::kDvcproHd720p60: DvBased(e, 0x62, 0x07, 1280, 720, true); break;
    case EssenceKind::kDvcproHd720p50: DvBased(e, 0x63, 0x08, 1280, 720, true); break;
    case EssenceKind::kDvcpro50: DvBased(e, ntsc ? 0x50 : 0x51, ntsc ? 0x03 : 0x04, 720, ntsc ? 480 : 576, false); break;
    case EssenceKind::kDvcpro25: DvBased(e, ntsc ? 0x40 : 0x41, ntsc ? 0x01 : 0x02, 720, ntsc ? 480 : 576, false); break;
    case EssenceKind::kIecDv25:
      // Set directly, not through DvBased, because plain DV differs in the fourth coding byte and
      // in the container numbers.
      e.container = Container(0x01, 0x02, ntsc ? 0x01 : 0x02, 0x02);
      e.coding = Coding(0x01, 0x02, 0x02, 0x01, ntsc ? 0x01 : 0x02, 0x00);
      e.elementKey = ElementKey(0x18, 0x01, 0x02, 0x01);
      e.width = 720;
      e.height = ntsc ? 480 : 576;
      break;
    case EssenceKind::kAvcIntra100_1080i50:
    case EssenceKind::kAvcIntra100_1080i60:
    case EssenceKind::kAvcIntra50_1080i50:
    case EssenceKind::kAvcIntra50_1080i60: Avc(e, 1920, 1080, false); break;
    case EssenceKind::kAvcIntra100_720p50:
    case EssenceKind::kAvcIntra100_720p60:
    case EssenceKind::kAvcIntra50_720p50:
    case EssenceKind::kAvcIntra50_720p60: Avc(e, 1280, 720, true); break;
    case EssenceKind::kMjpeg: {
      const bool fifteen = f.details.mjpegResolution == MjpegResolution::k15_1s;
      // Avid's JFIF container and codings.
      e.container = Label({0x04, 0x01, 0x01, 0x01, 0x0E, 0x04, 0x03, 0x01, 0x02, 0x01, 0x00, 0x00});
      e.coding = Label({0x04, 0x01, 0x01, 0x01, 0x0E, 0x04, 0x02, 0x01, 0x02, 0x01,
                        static_cast<uint8_t>(fifteen ? 0x4C : 0x4B), 0x00});
      e.elementKey = ElementKey(0x15, 0x01, 0x06, 0x01);
      // The 15:1s resolution is a quarter-size single-field picture, hence progressive; the other
      // resolutions are full interlaced frames.
      e.width = fifteen ? 352 : 720;
      e.height = fifteen ? (ntsc ? 240 : 288) : (ntsc ? 480 : 576);
      e.progressive = fifteen;
      e.variable = true;
      break;
    }
    case EssenceKind::kXdcamHd1080i:
    case EssenceKind::kXdcamHd720p: {
      const bool p720 = f.kind == EssenceKind::kXdcamHd720p;
      e.container = Container(0x02, 0x04, 0x60, 0x02);
      e.coding = Coding(0x03, 0x02, 0x01, 0x04, 0x03, 0x00);
      e.elementKey = ElementKey(0x15, 0x01, 0x06, 0x01);
      e.width = p720 ? 1280 : 1920;
      e.height = p720 ? 720 : 1080;
      e.progressive = p720;
      // Long-GOP pictures differ in size by type, so an offset cannot be computed and each needs
      // an index entry.
      e.variable = true;
      break;
    }
    case EssenceKind::kMpeg1Layer2:
      // The MPEG elementary stream container (audio stream 0), clip-wrapped.
      e.sound = true;
      e.compressedSound = true;
      // One entry a unit; the edit rate stays that of the track, not 48000. AtomFile therefore
      // counts the units written, and the 16 bits below only fill the descriptor.
      e.variable = true;
      e.bits = 16;
      e.container = Container(0x02, 0x04, 0x40, 0x02);
      // The registry's MPEG-1 audio (Layer I/II) compression.
      e.coding = Label({0x04, 0x01, 0x01, 0x01, 0x04, 0x02, 0x02, 0x02, 0x03, 0x02, 0x05, 0x00});
      e.elementKey = ElementKey(0x16, 0x01, 0x06, 0x01);
      break;
    case EssenceKind::kAvcLongGop1080i: AvcLongGop(e, f.details, 1920, 1080, false); break;
    case EssenceKind::kAvcLongGop1080p: AvcLongGop(e, f.details, 1920, 1080, true); break;
    case EssenceKind::kAvcLongGop720p: AvcLongGop(e, f.details, 1280, 720, true); break;
    case EssenceKind::kAvcLongGopSd: AvcLongGop(e, f.details, 720, ntsc ? 480 : 576, false); break;
  }
  return e;
}

uint32_t NumberOf(const atom::Essence& e) {
  return static_cast<uint32_t>(e.elementKey[12]) << 24 | static_cast<uint32_t>(e.elementKey[13]) << 16 |
         static_cast<uint32_t>(e.elementKey[14]) << 8 | e.elementKey[15];
}

// Spreads one clip over several AtomFile objects and routes each write by material track id.
// m_files runs parallel to m_defs.files, so one index serves both. Create must succeed before any
// write; Complete or Abort then ends the writing for good.
class ClipWriter final : public AvidClipWriter {
 public:
  ClipWriter(AvidClipSettings settings, AvidPackageDefinitions definitions)
      : m_settings(std::move(settings)), m_defs(std::move(definitions)) {}

  // Works in two passes: all definitions are checked and entered in m_files before the first file
  // is opened, so a bad definition leaves nothing on disk. LayoutFor also needs the entry in
  // m_files.
  bool Create() {
    for (const AvidFilePackage& f : m_defs.files) {
      if (f.tracks.empty()) return false;
      File file;
      file.atom = std::make_unique<atom::AtomFile>(f.file, EssenceOf(f, f.tracks.front().editRate));
      // 0 marks that no material track leads to this file, so a track id of 0 cannot be used. If
      // several tracks do, the last one's id is the one that receives the writes.
      file.materialTrack = 0;
      for (const AvidTrack& t : m_defs.material.tracks)
        if (t.sourcePackage == f.umid) file.materialTrack = t.id;
      if (!file.materialTrack) return false;
      m_files.push_back(std::move(file));
    }
    for (size_t i = 0; i < m_files.size(); ++i) {
      if (!m_files[i].atom->Open(LayoutFor(i, false))) {
        PostToolkitError(0, u"CreateAvidClipWriter: cannot create " + m_files[i].atom->Path().u16string());
        return false;
      }
    }
    return true;
  }

  bool WriteSamples(uint32_t materialTrackId, uint32_t samples, const uint8_t* data, uint32_t size, uint8_t flags,
                    int8_t temporalOffset) override {
    if (m_done) return false;
    for (File& f : m_files) {
      if (f.materialTrack != materialTrackId) continue;
      // A null pointer passes only with size 0.
      if (!data && size) return false;
      if (!f.atom->Append(data, size, flags, temporalOffset)) return false;
      // Counted as the caller states it, after the append succeeded: 3840 bytes of 16-bit sound
      // should come with 1920 samples. This sum becomes the track length in the final header.
      f.samples += samples;
      return true;
    }
    return false;
  }

  bool WriteReorderedSample(uint32_t materialTrackId, const uint8_t* data, uint32_t size, uint8_t flags,
                            int64_t displayPosition) override {
    // A negative position is refused because AtomFile reads it as no position given, and the unit
    // would fall out of the display order.
    if (m_done || !data || !size || displayPosition < 0) return false;
    for (File& f : m_files) {
      if (f.materialTrack != materialTrackId) continue;
      if (!f.atom->Append(data, size, flags, 0, displayPosition)) return false;
      ++f.samples;
      return true;
    }
    return false;
  }

  bool Complete(const AvidPackageDefinitions* updated) override {
    if (m_done) return false;
    // Only the names of the material and tape packages and the comments are taken over. Track ids,
    // package ids and the file list stay as they were when the files were opened and the writes
    // routed.
    if (updated) {
      m_defs.material.name = updated->material.name;
      m_defs.tape.name = updated->tape.name;
      m_defs.userComments = updated->userComments;
    }
    return Finish();
  }

  void Abort() override {
    // Goes the same way as Complete, so the files are closed as readable clips of what was written
    // so far; the result is dropped. After Complete it does nothing.
    if (!m_done) Finish();
  }

  std::vector<std::filesystem::path> Files() const override {
    std::vector<std::filesystem::path> out;
    for (const File& f : m_files) out.push_back(f.atom->Path());
    return out;
  }

 private:
  struct File {
    std::unique_ptr<atom::AtomFile> atom;
    uint32_t materialTrack = 0;
    int64_t samples = 0;
  };

  bool Finish() {
    // Set before the work, so a failed attempt is not repeated either.
    m_done = true;
    bool ok = true;
    // The longest picture file sets the video length. AtomFile falls back on it for tracks of
    // length -1 and for essence whose unit count it cannot tell, so it must be known before the
    // first file is finished.
    int64_t videoUnits = 0;
    for (const File& f : m_files)
      if (!f.atom->GetEssence().sound) videoUnits = std::max(videoUnits, f.samples);
    // A failure does not end the loop: the remaining files are still completed, and the result is
    // false.
    for (size_t i = 0; i < m_files.size(); ++i)
      if (!m_files[i].atom->Finish(LayoutFor(i, true), videoUnits)) ok = false;
    return ok;
  }

  // The timecode flag stays false, so every track made here is written as a source clip that
  // points to its source package and track.
  static atom::Track TrackOf(const AvidTrack& t, bool picture, int64_t length) {
    atom::Track a;
    a.id = t.id;
    a.number = t.number;
    a.name = t.name;
    a.dataDef = picture ? kDefPicture : kDefSound;
    a.rateNum = t.editRate.num;
    a.rateDen = t.editRate.den;
    a.length = length;
    a.start = t.startPosition;
    a.source = t.sourcePackage;
    a.sourceTrack = t.sourceTrackId;
    return a;
  }

  // File I's packages: the material package with the track(s) leading to
  // this file (readers make a stream of every material track), its file
  // package and the tape package. Lengths are the written ones when closing.
  atom::Layout LayoutFor(size_t i, bool closing) const {
    const AvidFilePackage& f = m_defs.files[i];
    atom::Layout l;
    l.productName = u"Quorvane Avid writer";
    l.projectName = m_settings.projectName;
    l.material.umid = m_defs.material.umid;
    l.material.name = m_defs.material.name;
    l.material.comments = m_defs.userComments;
    // Tracks that lead to other files are left out. The length is 0 while the file is being
    // written and the sample count when closing.
    for (const AvidTrack& t : m_defs.material.tracks)
      if (t.sourcePackage == f.umid) l.material.tracks.push_back(TrackOf(t, t.picture, closing ? m_files[i].samples : 0));
    l.file.umid = f.umid;
    l.file.name = f.name;
    for (const AvidTrack& t : f.tracks) {
      atom::Track a = TrackOf(t, t.picture, closing ? m_files[i].samples : 0);
      // Replaces the number from the definitions, since the track must carry the last four key
      // bytes of the element actually written.
      a.number = NumberOf(m_files[i].atom->GetEssence());
      l.file.tracks.push_back(a);
    }
    atom::Package tape;
    tape.umid = m_defs.tape.umid;
    tape.name = m_defs.tape.name;
    // The tape's lengths come from the definitions, because nothing written here determines them.
    for (const AvidTrack& t : m_defs.tape.tracks) tape.tracks.push_back(TrackOf(t, t.picture, t.length));
    l.tapes.push_back(std::move(tape));
    return l;
  }

  AvidClipSettings m_settings;
  AvidPackageDefinitions m_defs;
  std::vector<File> m_files;
  bool m_done = false;
};

}  // namespace

std::unique_ptr<AvidClipWriter> CreateAvidClipWriter(const AvidClipSettings& settings,
                                                     const AvidPackageDefinitions& definitions) {
  auto w = std::make_unique<ClipWriter>(settings, definitions);
  // A writer that failed to create its files is destroyed here, so a caller holds either a writer
  // ready for samples or null.
  if (!w->Create()) return nullptr;
  return w;
}

}  // namespace qvn::platform::mxftk::avid

#pragma once

// One OP-Atom file of the KLV writer: one essence, clip-wrapped, indexed.
// Internal to the toolkit stand-in (the P2 shots and the Avid clip writer).
//
// The file keeps a fixed header area: the header partition (open incomplete
// while written, closed complete at the end) with its metadata and fill,
// then the essence element at kHeaderArea with a 9-byte length patched at
// the end, then the footer partition with the index table segments and the
// random index pack. Edit units: video samples; audio samples (48 kHz), or
// the units of compressed sound.

#include "platform/mxftk/writer/Klv.h"
#include "platform/paths/below_root.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace qvn::platform::mxftk::atom {

using klv::UL;
using klv::Umid;

inline constexpr uint64_t kHeaderArea = 0x8000;

struct Essence {
  bool sound = false;
  UL container{};
  UL coding{};  // picture coding; for compressed sound its compression (zero: none written)
  UL elementKey{};
  int32_t rateNum = 25, rateDen = 1;  // of the file's edit units
  uint32_t unitBytes = 0;             // constant edit unit size (0: variable or found from the units)
  bool variable = false;              // every unit gets an index entry
  uint32_t bits = 16;
  uint32_t width = 0, height = 0;     // frame height
  bool progressive = false;
  uint32_t aspectNum = 0, aspectDen = 0;  // 0: 16:9 from 1280 wide, else 4:3
  uint32_t componentDepth = 8;
  int32_t frameLayout = -1;           // -1: 0 progressive, 1 interlaced
  uint32_t verticalSubsampling = 1;   // 2: 4:2:0
  // Long-GOP H.264: the descriptor has an AVC sub-descriptor.
  bool avcSubDescriptor = false;
  uint8_t avcProfile = 0, avcLevel = 0;
  // Compressed sound (with `variable`: one entry a written unit, edit units
  // at the file's rate): a generic sound descriptor.
  bool compressedSound = false;
};

// A track of a package. A timecode track (`timecode`) has a timecode
// component; any other a source clip of SOURCE's track SOURCETRACK.
struct Track {
  uint32_t id = 1;
  uint32_t number = 0;
  std::u16string name;
  UL dataDef{};
  int32_t rateNum = 25, rateDen = 1;
  int64_t length = 0;
  bool timecode = false;
  uint16_t roundedRate = 25;
  bool drop = false;
  int64_t start = 0;  // source clip start or start timecode
  Umid source{};
  uint32_t sourceTrack = 0;
};

// Material, file and further (tape) source packages of the file. The file
// package (`file`) carries the essence descriptor; `tapes` a tape descriptor.
struct Package {
  Umid umid{};
  std::u16string name;
  std::vector<Track> tracks;
  // User comments: tagged values (name, text) of the package.
  std::vector<std::pair<std::u16string, std::u16string>> comments;
};

struct Layout {
  Package material;
  Package file;
  std::vector<Package> tapes;
  std::u16string productName = u"Quorvane MXF writer";
  // Written in the preface as Avid's project name when not empty.
  std::u16string projectName;
  // The header partition reads open incomplete until the file is completed.
  bool openWhileWritten = true;
};

class AtomFile {
 public:
  AtomFile(std::filesystem::path path, Essence e);

  bool Open(const Layout& layout);
  // Appends one or more units (COUNT of them for constant-size essence; a
  // variable unit gets one index entry with FLAGS and TEMPORALOFFSET; a
  // unit given its DISPLAY position instead gets the temporal offset that
  // the positions of the units written give its entry).
  bool Append(const uint8_t* data, uint32_t size, uint8_t flags = 0x80, int8_t temporalOffset = 0,
              int64_t display = -1);
  // Completes the file with LAYOUT; each track length of -1 becomes the
  // count of units written (video units for a sound file's material
  // tracks: VIDEOUNITS).
  bool Finish(const Layout& layout, int64_t videoUnits);
  // Closes the stream without completing it (the file keeps what it has).
  void Abandon();

  int64_t Units() const;
  uint64_t EssenceBytes() const { return m_bytes; }
  const std::filesystem::path& Path() const { return m_path; }
  const Essence& GetEssence() const { return m_e; }

 private:
  std::vector<uint8_t> Header(const Layout& layout, int64_t units, int64_t videoUnits, bool closing,
                              uint64_t footerAt);
  void Partition(klv::Bytes& out, uint8_t kind, uint8_t status, uint64_t self, uint64_t footer, uint64_t headerBytes,
                 uint64_t indexBytes, uint32_t indexSid, uint32_t bodySid) const;
  void IndexSegments(klv::Bytes& out, int64_t units);
  int8_t TemporalOffset(size_t entry);
  int8_t KeyFrameOffset(size_t entry) const;

  std::filesystem::path m_path;
  Essence m_e;
  qvn::platform::FileBelowRoot m_out;
  uint64_t m_bytes = 0;
  bool m_variableFound = false;
  uint32_t m_firstUnit = 0, m_laterUnit = 0;
  struct Entry {
    uint64_t offset;
    uint8_t flags;
    int8_t temporalOffset;
    int64_t display;
  };
  std::vector<Entry> m_entries;
  std::vector<int64_t> m_storedOf;  // by display position, worked out for the index
  std::vector<UL> m_ids;
  UL m_generation{};
};

// A layout of one material and one file package, each with a timecode
// track (1) and the essence track (2): the P2 files' form.
Layout SimpleLayout(const Essence& e, const Umid& material, const Umid& file, int32_t videoNum, int32_t videoDen,
                    int64_t startFrames, uint16_t roundedRate, bool drop);

}  // namespace qvn::platform::mxftk::atom

// The toolkit's identifiers read back: MobIDs in their three forms and the
// file mobs of the toolkit's AAF composition.
#include <cstdio>
#include <regex>

#include "platform/aaf/Dictionary.h"
#include "platform/aaf/File.h"
#include "writers/avid/AvidOPAtomWriterAMT.h"

namespace {

constexpr uint16_t kEssenceDescription = 0x4701;

// Turns every result other than success into an exception, so the code after a call can use its
// output without testing it.
void Check(aaf::Result r) {
  if (r != aaf::res::kSuccess) throw CAAFException(r);
}

aaf::Auid Id(const char* text) {
  aaf::Auid a;
  aaf::ParseAuid(text, a);
  return a;
}

// The text is parsed once, on first use, and the same object is returned afterwards. The
// descriptor class tells tape mobs from file mobs below.
const aaf::Auid& TapeDescriptor() {
  static const aaf::Auid id = Id("{0D010101-0101-2E00-060E-2B3402060101}");
  return id;
}
const aaf::Auid& DataEssenceDescriptor() {
  static const aaf::Auid id = Id("{0D010101-0101-4300-060E-2B3402060101}");
  return id;
}
const aaf::Auid& OffsetToFrameIndexes() {
  static const aaf::Auid id = Id("{9D15FCA3-54C5-11D3-A029-006094EB75CB}");
  return id;
}

std::string NarrowName(const aaf::Object& mob) {
  const aaf::Property* p = mob.Find(aaf::pid::kMobName);
  if (!p) return {};
  std::u16string wide = aaf::StringOf(*p);
  if (wide.size() > 259) wide.resize(259);
  std::string out;
  for (char16_t c : wide) out.push_back(c < 0x100 ? static_cast<char>(c) : '?');
  return out;
}

aaf::Ptr<aaf::Object> Descriptor(const aaf::Object& mob) {
  const aaf::Property* p = mob.Find(kEssenceDescription);
  return p ? p->object : aaf::Ptr<aaf::Object>();
}

// Reads the track number as a little-endian 32-bit value, so bytes 02 00 00 00 give 2. Every
// missing piece gives 0, which the caller turns into index -1 and then skips. Widening from
// unsigned keeps large numbers positive.
int64_t PhysicalTrackOfFirstSlot(const aaf::Object& mob) {
  const aaf::Property* slots = mob.Find(aaf::pid::kSlots);
  if (!slots || slots->elements.empty() || !slots->elements.front()) return 0;
  const aaf::Property* n = slots->elements.front()->Find(aaf::pid::kPhysicalTrackNumber);
  if (!n || n->data.size() < 4) return 0;
  return static_cast<int64_t>(uint32_t(n->data[0]) | uint32_t(n->data[1]) << 8 | uint32_t(n->data[2]) << 16 |
                              uint32_t(n->data[3]) << 24);
}

}  // namespace

std::string FormatMobIdText(const uint8_t mobId[32]) {
  // Bytes 16 to 23 hold one 32-bit and two 16-bit fields that are printed most significant byte
  // first. Stored bytes 78 56 34 12 at 16 to 19 therefore read "12 34 56 78". The other bytes keep
  // their order.
  static const int kOrder[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                 19, 18, 17, 16, 21, 20, 23, 22, 24, 25, 26, 27, 28, 29, 30, 31};
  std::string out;
  for (int i = 0; i < 32; ++i) {
    // Room for a blank, two hex digits and the terminator. The first byte gets no blank, so the
    // text is 32 * 2 + 31 = 95 characters long.
    char hex[4];
    std::snprintf(hex, sizeof hex, i ? " %02x" : "%02x", mobId[kOrder[i]]);
    out += hex;
  }
  return out;
}

std::string ToToolkitMobId(const std::string& text) {
  // Only the 95-character spaced form is converted. Other text, including text that does not hold
  // 64 characters once its blanks are gone, is returned unchanged.
  if (text.size() != 95) return text;
  std::string digits = text;
  RemoveBlanks(digits);
  if (digits.size() != 64) return text;
  // The groups hold 26, 6, 16, 12 and 4 digits, together 64, and with four dashes the result has
  // 68 characters.
  return digits.substr(0, 26) + "-" + digits.substr(26, 6) + "-" + digits.substr(32, 16) + "-" +
         digits.substr(48, 12) + "-" + digits.substr(60, 4);
}

std::string ToRecordForm(const std::string& toolkitText) {
  static const std::regex kSeparators("[^0-9a-zA-Z]");
  // The \B keeps the last pair from matching, so no blank trails: "060a-2b" becomes "060a2b" and
  // then "06 0a 2b". The letters keep their case.
  static const std::regex kPairs("([0-9a-zA-Z][0-9a-zA-Z])\\B");
  return std::regex_replace(std::regex_replace(toolkitText, kSeparators, ""), kPairs, "$1 ");
}

// Fills the clip description in place as it goes, so an exception leaves the fields read so far
// already set. The session must be present, and the file lists must already have their entries,
// because this function fills entries and adds none.
void ReadToolkitIdentifiers(AmtToolkitState& state) {
  AvidClipDescription& d = state.desc;
  IAMT& s = *state.session;
  const char* master = nullptr;
  const char* source = nullptr;
  s.GetMobIDs(&master, &source);
  d.materialUmid = ToRecordForm(master ? master : "");
  d.tapeUmid = ToRecordForm(source ? source : "");

  uint32_t size = 0;
  const uint8_t* bytes = nullptr;
  s.GetUpdatedAaf(&size, &bytes, false);
  // The bytes are copied before the file is opened on them. The copy is declared ahead of the
  // file, so it is destroyed after it. A null pointer gives an empty image.
  const std::vector<uint8_t> image(bytes, bytes + (bytes ? size : 0));
  aaf::Ptr<aaf::File> file;
  Check(aaf::File::CreateOnImage(image.data(), image.size(), aaf::ProductIdentification{}, file));
  Check(file->Open());
  aaf::Ptr<aaf::Dictionary> dict;
  Check(file->GetDictionary(dict));

  std::vector<aaf::Ptr<aaf::Object>> masters, sources;
  Check(file->GetMobs(aaf::MobKind::Master, masters));
  if (!masters.empty()) d.clipName = NarrowName(*masters.front());
  Check(file->GetMobs(aaf::MobKind::Source, sources));
  std::vector<aaf::Ptr<aaf::Object>> files;
  bool tapeSeen = false;
  for (const auto& mob : sources) {
    const auto desc = Descriptor(*mob);
    // Just the first tape mob supplies the tape name. A source mob with no descriptor counts as a
    // file here and ends in the exception at the bottom of the next loop.
    if (desc && desc->classId == TapeDescriptor()) {
      if (!tapeSeen) d.tapeName = NarrowName(*mob);
      tapeSeen = true;
    } else {
      files.push_back(mob);
    }
  }

  size_t nextVideo = 0, nextData = 0;
  for (const auto& mob : files) {
    const aaf::Property* idProp = mob->Find(aaf::pid::kMobId);
    if (!idProp || idProp->data.size() != 32) throw CAAFException(aaf::res::kPropNotPresent);
    const std::string umid = FormatMobIdText(idProp->data.data());
    // Track numbers count from 1 and list positions from 0, so track 2 fills audioFiles[1].
    const int64_t audioIndex = PhysicalTrackOfFirstSlot(*mob) - 1;
    const auto desc = Descriptor(*mob);
    // IsA also accepts classes derived from the CDCI descriptor, whereas the tape and data checks
    // compare the exact class.
    if (desc && dict->IsA(*desc, aaf::cls::CDCIDescriptor())) {
      aaf::Ptr<aaf::Object> cdci, prop;
      Check(dict->LookupClassDef(aaf::cls::CDCIDescriptor(), cdci));
      // The offset property has no fixed local number, so the file's own dictionary is asked which
      // 16-bit number it uses. That number then finds the value in the descriptor.
      Check(dict->LookupPropertyDef(cdci, OffsetToFrameIndexes(), prop));
      const aaf::Property* local = prop->Find(aaf::pid::kLocalIdentification);
      if (!local || local->data.size() != 2) throw CAAFException(aaf::res::kPropNotPresent);
      const auto pid = static_cast<uint16_t>(local->data[0] | local->data[1] << 8);
      const aaf::Property* value = desc->Find(pid);
      if (!value || value->data.size() != 4) throw CAAFException(aaf::res::kPropNotPresent);
      const int32_t offset = static_cast<int32_t>(uint32_t(value->data[0]) | uint32_t(value->data[1]) << 8 |
                                                  uint32_t(value->data[2]) << 16 | uint32_t(value->data[3]) << 24);
      // Video files take the entries in the order the mobs are listed. Mobs beyond the end of the
      // list are ignored.
      if (nextVideo < d.videoFiles.size()) {
        d.videoFiles[nextVideo].umid = umid;
        d.videoFiles[nextVideo].offsetToFrameIndexes = offset;
        ++nextVideo;
      }
    } else if (desc && dict->IsA(*desc, aaf::cls::SoundDescriptor())) {
      // Audio is placed by track number instead of by listing order. A missing or too large number
      // leaves the list untouched.
      if (audioIndex >= 0 && static_cast<size_t>(audioIndex) < d.audioFiles.size()) {
        d.audioFiles[static_cast<size_t>(audioIndex)].umid = umid;
        d.audioFiles[static_cast<size_t>(audioIndex)].offsetToFrameIndexes = 0;
      }
    } else if (desc && desc->classId == DataEssenceDescriptor()) {
      if (nextData < d.dataFiles.size()) {
        d.dataFiles[nextData].umid = umid;
        d.dataFiles[nextData].offsetToFrameIndexes = 0;
        ++nextData;
      }
    } else {
      throw CAvidOPAtomWriterException("An error occurred while retrieving files created by AMT.");
    }
  }
  // Sorting has to wait until the loop is done, because the loop addresses entries by position.
  SortFileLists(d);
}

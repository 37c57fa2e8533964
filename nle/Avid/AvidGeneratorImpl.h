#pragma once

// One Avid AAF file built in memory: created by Initialize with the class and
// data definitions every building step needs, filled by the building
// operations, saved once by SaveToBuffer. A new file needs a new generator.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "nle/Avid/AafFiles.h"
#include "platform/aaf/Dictionary.h"

struct AvidNLEInfos;
struct AvidGroupRecord;
struct sTimeLineInfo;
class CVrkNLETimeLineManager;

namespace nle::avid {

// What the generator reads of the system: the clock of the edit-while-
// capture stamp and the maker of the UMIDs it gives a clip that has none.
// Empty members are the system's; tests put their own in.
struct GeneratorSources {
  std::function<int64_t()> secondsSinceEpoch;
  std::function<std::array<uint8_t, 32>()> newUmid;
};
void SetGeneratorSources(GeneratorSources sources);
// Seconds since 1970 by the generator's clock.
int64_t GeneratorNow();
// A new UMID from the generator's maker.
std::array<uint8_t, 32> NewUmid();
// The record's UMID, made now when it has none; later users see the same.
const std::array<uint8_t, 32>& Ensure(std::unique_ptr<std::array<uint8_t, 32>>& slot);

// A generator operation called out of order (before Initialize, after
// SaveToBuffer): a fault of the caller, passed through every operation.
class GeneratorMisuse : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

struct aafSourceRef_t {
  aafMobID_t sourceID{};
  int32_t sourceSlotID = 0;
  int64_t startTime = 0;
};

class CVrkNLEAvidGeneratorImpl {
 public:
  // The class definitions looked up by Initialize.
  enum ClassDef {
    kCompositionMob,
    kSequence,
    kSourceMob,
    kTapeDescriptor,
    kCDCIDescriptor,
    kNetworkLocator,
    kMasterMob,
    kSourceClip,
    kFiller,
    kMob,
    kSelector,
    kComponent,
    kClassDefCount
  };
  enum DataDef { kPicture, kSound, kAuxiliary, kTimecode, kDataDefCount };

  // The first construction in the process loads the library (NLEStatus 25835
  // when it cannot; the next construction tries again).
  CVrkNLEAvidGeneratorImpl();
  ~CVrkNLEAvidGeneratorImpl();
  CVrkNLEAvidGeneratorImpl(const CVrkNLEAvidGeneratorImpl&) = delete;
  CVrkNLEAvidGeneratorImpl& operator=(const CVrkNLEAvidGeneratorImpl&) = delete;

  // Creates the file and looks its definitions up. NLEStatus 25802, 25804,
  // 25808, 25810 or 25815 on failure. Once only (std::logic_error after).
  void Initialize();
  // A new, empty, open file in memory: 0, or -1 on any failure.
  static int CreateAAFFile(const aaf::ProductIdentification& who, aaf::Ptr<aaf::File>& file);
  // Saves and closes the file and hands out its image and length. NLEStatus
  // 25825 naming the failing step; an image of 4 GiB or more is refused at
  // its size. The buffer is set before the image is read into it.
  void SaveToBuffer(std::unique_ptr<uint8_t[]>& buffer, uint32_t& size);

  // The mob chain of one clip: its tape source mob, one file source mob
  // per track and its master mob. 0, -1 for a clip it cannot describe (no
  // record, more than one video or sixteen audio tracks, missing file
  // paths), or the first failing step's result; an SDK failure is logged
  // on "vrknles.avid.generation" and gives -1. Mobs added before a failure
  // stay. An NLEStatus or a GeneratorMisuse passes through.
  int CreateClipMobs(AvidNLEInfos* clip);
  int CreateTapeMob(AvidNLEInfos* clip);
  int AddTapeVideoSlot(int index, aaf::Object& tapeMob, AvidNLEInfos& clip, const aafRational_t& rate);
  int AddTapeAudioSlot(int index, aaf::Object& tapeMob, AvidNLEInfos& clip, const aafRational_t& rate);
  int AddTapeTimecodeSlot(aaf::Object& tapeMob, AvidNLEInfos& clip, const aafRational_t& rate);
  int CreateFileSourceMobs(AvidNLEInfos* clip);
  int CreateFileSourceMob(AvidNLEInfos& clip, const std::string& url, int track);
  int CreateVideoDescriptor(aaf::Ptr<aaf::Object>& descriptor, AvidNLEInfos& clip, aaf::Object& sourceMob,
                            const aafRational_t& rate, int track);
  int CreateAudioDescriptor(aaf::Ptr<aaf::Object>& descriptor, aaf::Object& sourceMob, AvidNLEInfos& clip,
                            const aafRational_t& rate, int track);
  int CreateMasterMob(AvidNLEInfos* clip);
  int AddMasterVideoTrack(aaf::Object& masterMob, AvidNLEInfos& clip, int track, const aafRational_t& rate);
  int AddMasterAudioTrack(aaf::Object& masterMob, AvidNLEInfos& clip, int track, const aafRational_t& rate);

  // Avid's own attributes. SetAppCode: -1 for a null mob. AddMatchReference:
  // a "_MATCH" attribute on the mob pointing at the target mob; -6 when the
  // attribute lists cannot be registered. SetSelectedAttribute: the
  // component's "_AAF_SELECTED" index, 0 whether or not it could be added.
  // A null mob or component to the last two, or an SDK failure, throws.
  int SetAppCode(aaf::Object* mob, int32_t code);
  int AddMatchReference(aaf::Object* mob, const aafMobID_t& target);
  int SetSelectedAttribute(int32_t index, aaf::Object* component);

  // A group's track composition (one slot per track of every member, the
  // member on the group's span) and its selector composition (one selector
  // per track position over the members' tracks), tied by "_MATCH". Fills
  // each member's track map. -1 for a null argument, no member, or a
  // member that is not a clip of the list (before anything is created);
  // -6, -7, -8 for the failing step. SDK failures throw.
  int CreateGroupMobs(AvidGroupRecord* group, std::vector<AvidNLEInfos*>* clips);
  int CreateGroupSelectorMob(AvidGroupRecord* group, std::vector<AvidNLEInfos*>* clips, aafMobID_t* selectorId);

  // The timeline's composition mob: "TC1", one slot per track with its
  // sequence of clips, group selectors, fillers, transitions and clip
  // effects, the markers, comments, keywords and sequence attributes. The
  // timeline is read only (transitions are converted on copies). 0; -1 for
  // a missing list, timeline or information; -10 a transition without a
  // transition effect; -11 a transition without an Avid generator or whose
  // generation failed, or a group member without a clip index; -12 a clip
  // or group index outside its list; -20 a clip effect that failed. SDK
  // failures throw. The mob is added to the file only on success.
  int CreateCompositionMob(std::vector<AvidNLEInfos*>* clips, std::vector<AvidGroupRecord*>* groups,
                           CVrkNLETimeLineManager* timeline, const sTimeLineInfo* info);

  // What the building operations use. Each throws GeneratorMisuse unless
  // the file is open (after Initialize, before SaveToBuffer).
  aaf::File& File();
  aaf::Object& Header();
  aaf::Dictionary& Dictionary();
  const aaf::Ptr<aaf::Object>& GetClassDef(ClassDef which);
  const aaf::Ptr<aaf::Object>& GetDataDef(DataDef which);
  aafSourceRef_t& CurrentSourceRef();
  const aaf::ProductIdentification& ProductIdentification() const { return m_productId; }
  bool HeldInMemory() const { return m_heldInMemory; }
  // The flag of the attribute-list definitions: the registration routine sets it.
  bool& AttributeDefinitionsRegistered() { return m_attributeDefinitionsRegistered; }

 private:
  enum class State { Constructed, Open, Saved, Failed };
  void RequireOpen(const char* what) const;
  void LookUpDefinitions();

  std::array<aaf::Ptr<aaf::Object>, kDataDefCount> m_dataDefs;
  aaf::Ptr<aaf::File> m_file;
  aaf::Ptr<aaf::Object> m_header;
  aaf::Ptr<aaf::Dictionary> m_dictionary;
  std::array<aaf::Ptr<aaf::Object>, kClassDefCount> m_classDefs;
  aafSourceRef_t m_currentSourceRef;
  aaf::ProductIdentification m_productId;
  bool m_heldInMemory = false;
  bool m_attributeDefinitionsRegistered = false;
  State m_state = State::Constructed;
};

}  // namespace nle::avid

#pragma once

// One Avid AAF file built in memory: created by Initialize with the class and
// data definitions every building step needs, filled by the building
// operations, saved once by SaveToBuffer. A new file needs a new generator.

#include <array>
#include <cstdint>
#include <memory>

#include "nle/Avid/AafFiles.h"
#include "platform/aaf/Dictionary.h"

namespace nle::avid {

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

  // What the building operations use. Each throws std::logic_error unless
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

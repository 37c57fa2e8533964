/*
 * Carries one AAF file from creation to finished image, with m_state deciding what is allowed.
 * Initialize moves it from Constructed to Open once the file, header, dictionary and definitions
 * are all there; SaveToBuffer moves it from Open to Saved. Both set Failed first and the good
 * state last, so an exception part way leaves a generator that refuses further work. The building
 * operations reach the file through the accessors at the end, which all go through RequireOpen.
 */
#include "nle/Avid/AvidGeneratorImpl.h"

#include <stdexcept>

namespace nle::avid {
namespace {

constexpr char kModule[] = "Avid\\VrkNLEAvidGeneratorImpl";

// Does not return, so the checks in SaveToBuffer need no return or else after it. The step text
// travels as the status's extra info.
[[noreturn]] void SaveFailed(const char* step) {
  NLEStatus status(XStatus_AafNotSavedToBuffer);
  status.SetExtraInfo(step);
  throw status;
}

}  // namespace

CVrkNLEAvidGeneratorImpl::CVrkNLEAvidGeneratorImpl() : m_productId(VrkProductIdentification()) {
  EnsureAAFLibraryLoaded();
}

CVrkNLEAvidGeneratorImpl::~CVrkNLEAvidGeneratorImpl() {
  // Released, never saved nor closed: a file not saved is dropped.
  for (auto& d : m_dataDefs) d.reset();
  m_file.reset();
  // Names all twelve ClassDef values. A value added to the enum but not here would still be
  // released, but only with the member array, after the header and dictionary.
  for (ClassDef c : {kCompositionMob, kSequence, kSelector, kComponent, kSourceMob, kTapeDescriptor, kCDCIDescriptor,
                     kNetworkLocator, kMasterMob, kSourceClip, kFiller, kMob})
    m_classDefs[c].reset();
  m_header.reset();
  m_dictionary.reset();
}

int CVrkNLEAvidGeneratorImpl::CreateAAFFile(const aaf::ProductIdentification& who, aaf::Ptr<aaf::File>& file) {
  // The raw storage in memory is the file's own image here.
  if (aaf::HookResult("CreateRawStorage") != aaf::res::kSuccess) return -1;
  aaf::Ptr<aaf::File> created;
  if (aaf::File::CreateNew(who, created) != aaf::res::kSuccess) return -1;
  // Handed over before Open, so on a failed Open the caller gets -1 and also holds the unopened
  // file.
  file = created;
  if (file->Open() != aaf::res::kSuccess) return -1;
  return 0;
}

void CVrkNLEAvidGeneratorImpl::Initialize() {
  // Also refuses a retry after a failed first call, since the state has left Constructed by then.
  if (m_state != State::Constructed) throw GeneratorMisuse("CVrkNLEAvidGeneratorImpl::Initialize called twice");
  m_state = State::Failed;  // until every step below succeeded
  m_heldInMemory = true;
  aaf::Ptr<aaf::PluginManager> plugins;
  aaf::GetPluginManager(plugins);
  if (!plugins) throw NLEStatus(XStatus_AafNoPluginManager);
  plugins->RegisterSharedPlugins();
  plugins.reset();

  if (CreateAAFFile(m_productId, m_file) != 0) throw NLEStatus(XStatus_AafMemoryFileNotCreated);
  if (m_file->GetHeader(m_header) != aaf::res::kSuccess) throw NLEStatus(XStatus_AafNoHeader);
  if (m_file->GetDictionary(m_dictionary) != aaf::res::kSuccess) throw NLEStatus(XStatus_AafNoDictionary);
  // Any std::exception from a lookup is replaced by one status; which definition was missing is
  // not passed on.
  try {
    LookUpDefinitions();
  } catch (const std::exception&) {
    throw NLEStatus(XStatus_AafDefinitionNotFound);
  }
  m_state = State::Open;
}

void CVrkNLEAvidGeneratorImpl::LookUpDefinitions() {
  // Read from the member because Dictionary() would throw here: the state is still Failed while
  // Initialize runs.
  aaf::Dictionary& dict = *m_dictionary;
  // The line is a parameter so that a failure reports the lookup's own line; __LINE__ inside the
  // lambda would be the same for each.
  auto lookClass = [&](ClassDef which, const char* id, int line) {
    CheckAAFResult(dict.LookupClassDef(Id(id), m_classDefs[which]), kModule, line);
  };
  auto lookData = [&](DataDef which, const char* id, int line) {
    CheckAAFResult(dict.LookupDataDef(Id(id), m_dataDefs[which]), kModule, line);
  };
  // Every ClassDef and DataDef value needs a lookup in this list. One left out would make its
  // getter return an empty pointer instead of failing here.
  lookClass(kCompositionMob, "{0D010101-0101-3500-060E-2B3402060101}", __LINE__);
  lookClass(kSequence, "{0D010101-0101-0F00-060E-2B3402060101}", __LINE__);
  lookClass(kSourceMob, "{0D010101-0101-3700-060E-2B3402060101}", __LINE__);
  lookClass(kTapeDescriptor, "{0D010101-0101-2E00-060E-2B3402060101}", __LINE__);
  lookClass(kCDCIDescriptor, "{0D010101-0101-2800-060E-2B3402060101}", __LINE__);
  lookClass(kNetworkLocator, "{0D010101-0101-3200-060E-2B3402060101}", __LINE__);
  lookClass(kMasterMob, "{0D010101-0101-3600-060E-2B3402060101}", __LINE__);
  lookClass(kSourceClip, "{0D010101-0101-1100-060E-2B3402060101}", __LINE__);
  lookClass(kFiller, "{0D010101-0101-0900-060E-2B3402060101}", __LINE__);
  lookData(kPicture, "{01030202-0100-0000-060E-2B3404010101}", __LINE__);
  lookData(kSound, "{01030202-0200-0000-060E-2B3404010101}", __LINE__);
  lookData(kAuxiliary, "{01030203-0100-0000-060E-2B3404010105}", __LINE__);
  lookData(kTimecode, "{7F275E81-77E5-11D2-807F-006008143E6F}", __LINE__);
  lookClass(kMob, "{0D010101-0101-3400-060E-2B3402060101}", __LINE__);
  lookClass(kSelector, "{0D010101-0101-0E00-060E-2B3402060101}", __LINE__);
  lookClass(kComponent, "{0D010101-0101-0200-060E-2B3402060101}", __LINE__);
}

void CVrkNLEAvidGeneratorImpl::SaveToBuffer(std::unique_ptr<uint8_t[]>& buffer, uint32_t& size) {
  RequireOpen("SaveToBuffer");
  // Set before the first step, so that a failed save cannot be tried again and no building
  // operation can touch a half-closed file.
  m_state = State::Failed;
  if (m_file->Save() != aaf::res::kSuccess) SaveFailed("Failed to _pFile->Save()");
  if (m_file->Close() != aaf::res::kSuccess) SaveFailed("Failed to _pFile->Close()");
  if (m_heldInMemory) {
    if (aaf::HookResult("QueryRandomFile") != aaf::res::kSuccess) SaveFailed("Failed to _pFile->QueryInterface()");
    if (aaf::HookResult("GetFileBits") != aaf::res::kSuccess) SaveFailed("Failed to pRandFile->GetFileBits()");
    uint64_t bits = 0;
    // The length goes out in 32 bits: a larger image is refused, not cut short.
    if (m_file->GetSize(bits) != aaf::res::kSuccess || bits > UINT32_MAX) SaveFailed("Failed to pGetBits->GetSize()");
    buffer = std::make_unique<uint8_t[]>(bits);
    // Loses nothing, because the check above lets through at most 4294967295 bytes; 4294967296 is
    // already refused. If the read below fails, the caller's buffer and size are set although the
    // call throws.
    size = static_cast<uint32_t>(bits);
    if (m_file->ReadAt(buffer.get(), bits, 0) != aaf::res::kSuccess) SaveFailed("Failed to pGetBits->ReadAt()");
  }
  m_attributeDefinitionsRegistered = false;
  m_state = State::Saved;
}

// Saved and Failed share the second message, so a generator whose Initialize failed also reports a
// file no longer open.
void CVrkNLEAvidGeneratorImpl::RequireOpen(const char* what) const {
  if (m_state != State::Open)
    throw GeneratorMisuse(std::string("CVrkNLEAvidGeneratorImpl::") + what +
                           (m_state == State::Constructed ? " before Initialize" : " on a file no longer open"));
}

aaf::File& CVrkNLEAvidGeneratorImpl::File() {
  RequireOpen("File");
  return *m_file;
}

aaf::Object& CVrkNLEAvidGeneratorImpl::Header() {
  RequireOpen("Header");
  return *m_header;
}

aaf::Dictionary& CVrkNLEAvidGeneratorImpl::Dictionary() {
  RequireOpen("Dictionary");
  return *m_dictionary;
}

const aaf::Ptr<aaf::Object>& CVrkNLEAvidGeneratorImpl::GetClassDef(ClassDef which) {
  RequireOpen("GetClassDef");
  // The reference is to the generator's own slot and must not outlive it. The count value
  // kClassDefCount is out of range and makes at() throw std::out_of_range.
  return m_classDefs.at(which);
}

const aaf::Ptr<aaf::Object>& CVrkNLEAvidGeneratorImpl::GetDataDef(DataDef which) {
  RequireOpen("GetDataDef");
  return m_dataDefs.at(which);
}

aafSourceRef_t& CVrkNLEAvidGeneratorImpl::CurrentSourceRef() {
  RequireOpen("CurrentSourceRef");
  // Handed out for writing: what one building step stores stays for the next until it is
  // overwritten, and saving does not clear it.
  return m_currentSourceRef;
}

}  // namespace nle::avid

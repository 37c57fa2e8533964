/*
 * Opens AAF files from byte images, looks up their first master mob and dictionary, and saves them
 * back to byte images. OpenAAFFromBuffer loads the library on first use and returns a holder,
 * which the lookups and the save then work on. The holder's open flag tells its destructor whether
 * a close is still due. Loading and saving fail with an NLEStatus, while the steps between throw a
 * runtime_error through CheckAAFResult.
 */
#include "nle/Avid/AafFiles.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace nle::avid {
namespace {

constexpr char kLibraryName[] = "AAFCOAPI.dll";
constexpr char kModule[] = "LoadAAFFile";

// Guards g_libraryLoaded and is held during the load itself, so a second thread waits for the
// outcome instead of loading too.
std::mutex g_loadMutex;
bool g_libraryLoaded = false;

void UnloadAtExit() {
  if (aaf::CanUnloadNow())
    aaf::Unload();
  else
    std::fputs("AAF DLL still in use\n", stderr);
}

[[noreturn]] void SaveFailed(const char* step) {
  NLEStatus status(XStatus_AafNotSavedToBuffer);
  status.SetExtraInfo(step);
  throw status;
}

}  // namespace

aaf::ProductIdentification VrkProductIdentification() {
  aaf::ProductIdentification who;
  who.companyName = u"Vrk Systems";
  who.productName = u"Vrk Media Device";
  who.major = 1;
  return who;
}

void CheckAAFResult(aaf::Result result, const char* module, int line) {
  if (result == aaf::res::kSuccess) return;
  std::ostringstream text;
  // std::hex stays in force for the rest of the stream, so the line number is printed in hex as
  // well: 26 reads 1a.
  text << "AAF error: 0x" << std::hex << static_cast<uint32_t>(result) << ' ' << aaf::ResultName(result) << ' '
       << module << ' ' << line;
  throw std::runtime_error(text.str());
}

void LoadAAFLibrary() {
  aaf::Result r = aaf::Load(kLibraryName);
  // A library that is already initialised counts as loaded.
  if (r != aaf::res::kSuccess && r != aaf::res::kAlreadyInitialized) throw NLEStatus(XStatus_AafLibraryNotLoaded);
}

void EnsureAAFLibraryLoaded() {
  std::lock_guard lock(g_loadMutex);
  if (g_libraryLoaded) return;
  LoadAAFLibrary();  // leaves the flag clear when it throws
  g_libraryLoaded = true;
  // Reached only once, after the first successful load, so the unload is registered a single time.
  std::atexit(UnloadAtExit);
}

AAFFileHolder::~AAFFileHolder() {
  if (open && file) {
    try {
      CheckAAFResult(file->Close(), kModule, __LINE__);
    } catch (const std::exception&) {
      // closing on the way out: nothing more to do
    }
  }
}

AAFFileHolder OpenAAFFromBuffer(const uint8_t* data, uint32_t size) {
  EnsureAAFLibraryLoaded();
  if (size == 0 || !data) throw std::runtime_error("NULL buffer");
  AAFFileHolder holder;
  CheckAAFResult(aaf::HookResult("CreateRawStorage"), kModule, __LINE__);
  aaf::Ptr<aaf::File> file;
  CheckAAFResult(aaf::File::CreateOnImage(data, size, VrkProductIdentification(), file), kModule, __LINE__);
  holder.file = file;
  CheckAAFResult(holder.file->Open(), kModule, __LINE__);
  // Set only after Open succeeds, so a file that failed to open is not closed by the destructor.
  holder.open = true;
  return holder;
}

void GetFirstMasterMob(AAFFileHolder& holder, aaf::Ptr<aaf::Object>& mob) {
  aaf::Ptr<aaf::Object> header;
  CheckAAFResult(holder.file->GetHeader(header), kModule, __LINE__);
  std::vector<aaf::Ptr<aaf::Object>> mobs;
  CheckAAFResult(holder.file->GetMobs(aaf::MobKind::Master, mobs), kModule, __LINE__);
  aaf::Result next = aaf::HookResult("NextOne");
  // An empty list is turned into an error result so that the check throws before front() is called
  // on an empty vector.
  if (next == aaf::res::kSuccess && mobs.empty()) next = aaf::res::kNoMoreObjects;
  CheckAAFResult(next, kModule, __LINE__);
  mob = mobs.front();
}

void GetFileDictionary(AAFFileHolder& holder, aaf::Ptr<aaf::Object>& dictionary) {
  aaf::Ptr<aaf::Object> header;
  CheckAAFResult(holder.file->GetHeader(header), kModule, __LINE__);
  CheckAAFResult(holder.file->GetDictionary(dictionary), kModule, __LINE__);
}

void SaveAAFToBuffer(AAFFileHolder& holder, std::unique_ptr<uint8_t[]>& buffer, uint32_t& size) {
  if (holder.file->Save() != 0) SaveFailed("Failed to _pFile->Save()");
  if (holder.file->Close() != 0) SaveFailed("Failed to _pFile->Close()");
  // Cleared as soon as the close succeeds, or the destructor would close the file again.
  holder.open = false;
  if (aaf::HookResult("QueryRandomFile") != 0) SaveFailed("Failed to _pFile->QueryInterface()");
  if (aaf::HookResult("GetFileBits") != 0) SaveFailed("Failed to pRandFile->GetFileBits()");
  uint64_t bits = 0;
  // The size goes out in 32 bits: a larger image is refused, not cut short.
  if (holder.file->GetSize(bits) != 0 || bits > UINT32_MAX) SaveFailed("Failed to pGetBits->GetSize()");
  // The whole image into a new array: the one the save wrote is handed over
  // (no second array to fill and copy).
  std::unique_ptr<uint8_t[]> bytes;
  uint64_t read = 0;
  if (holder.file->TakeImage(bytes, read) != 0 || read != bits) SaveFailed("Failed to pGetBits->ReadAt()");
  // The outputs are set last, so a failed save leaves the caller's buffer and size untouched.
  size = static_cast<uint32_t>(bits);
  buffer = std::move(bytes);
}

aafRational_t GetEditRateFromVideoSystem(int videoSystem) {
  switch (videoSystem) {
    // 27000000 / 1126125 is about 23.976 and 27000000 / 1125000 is exactly 24. Systems not listed
    // get 25.
    case 1: return {27000000, 1126125};
    case 2: return {27000000, 1125000};
    case 4: return {2997, 100};
    case 5: return {30, 1};
    case 6: return {50, 1};
    case 7: return {5994, 100};
    case 8: return {60, 1};
    default: return {25, 1};
  }
}

aaf::Auid AuidFromText(const char* text) {
  aaf::Auid a;
  if (!aaf::ParseAuid(text, a)) throw std::logic_error(std::string("bad AUID ") + text);
  return a;
}

aafMobID_t ConvertMobIDToUMID(const aafMobID_t& mobId) {
  aafMobID_t out = mobId;
  // Reads from mobId, not from out, so the reversal never picks up a byte it has already replaced.
  // Bytes 16 to 23 holding 01 02 03 04 05 06 07 08 become 04 03 02 01 06 05 08 07, and a second
  // call restores them.
  for (int i = 0; i < 4; ++i) out[16 + i] = mobId[19 - i];
  std::swap(out[20], out[21]);
  std::swap(out[22], out[23]);
  return out;
}

}  // namespace nle::avid

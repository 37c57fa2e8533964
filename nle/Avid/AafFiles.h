#pragma once

// The layer every AAF-writing operation stands on: the once-only library
// load, the result check and its error text, in-memory AAF files opened from
// and saved to byte images, and two helpers (edit rate of a video system,
// byte order of a mob id's material number).

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include "jobs/model/NLEStatus.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "platform/aaf/File.h"

namespace nle::avid {

struct aafRational_t {
  int32_t numerator = 0;
  int32_t denominator = 1;
  bool operator==(const aafRational_t&) const = default;
};
using aafMobID_t = std::array<uint8_t, 32>;

inline constexpr NLEStatus::_NLEStatusCode kStatusSaveToBuffer = XStatus_AafNotSavedToBuffer;
inline constexpr NLEStatus::_NLEStatusCode kStatusLoadLibrary = XStatus_AafLibraryNotLoaded;

// The identification of every file this library opens or creates.
aaf::ProductIdentification VrkProductIdentification();

// Throws std::runtime_error "AAF error: 0x<hex> <name> <module> <line in hex>"
// for any non-zero result.
void CheckAAFResult(aaf::Result result, const char* module, int line);

// Loads the library once per process; a failed load is tried again next time.
// Failure: NLEStatus 25835.
void EnsureAAFLibraryLoaded();
void LoadAAFLibrary();

class AAFFileHolder {
 public:
  AAFFileHolder() = default;
  AAFFileHolder(AAFFileHolder&&) = default;
  AAFFileHolder& operator=(AAFFileHolder&&) = delete;
  AAFFileHolder(const AAFFileHolder&) = delete;
  AAFFileHolder& operator=(const AAFFileHolder&) = delete;
  // Closes a file still open, ignoring a failure to.
  ~AAFFileHolder();

  aaf::Ptr<aaf::File> file;
  bool open = false;
};

// The image is copied; a null or empty one raises std::runtime_error "NULL
// buffer", a malformed one the "AAF error: 0x" text.
AAFFileHolder OpenAAFFromBuffer(const uint8_t* data, uint32_t size);
void GetFirstMasterMob(AAFFileHolder& holder, aaf::Ptr<aaf::Object>& mob);
void GetFileDictionary(AAFFileHolder& holder, aaf::Ptr<aaf::Object>& dictionary);
// Saves and closes the file and hands out its whole image. Failure:
// NLEStatus 25825 naming the failing step; an image of 4 GiB or more is refused.
void SaveAAFToBuffer(AAFFileHolder& holder, std::unique_ptr<uint8_t[]>& buffer, uint32_t& size);

aafRational_t GetEditRateFromVideoSystem(int videoSystem);
// An identifier written in the code in registry form; a malformed text is a
// fault of the code (std::logic_error).
aaf::Auid AuidFromText(const char* text);
// Its short form for tables of identifiers.
inline aaf::Auid Id(const char* text) { return AuidFromText(text); }
aafMobID_t ConvertMobIDToUMID(const aafMobID_t& mobId);

}  // namespace nle::avid

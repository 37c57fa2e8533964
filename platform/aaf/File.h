#pragma once

// An AAF file in memory over the object store: created new with a header,
// content storage, dictionary and the product identification, or opened
// from an image; saved to its bytes; mobs listed and added.

#include <optional>
#include <string>

#include "platform/aaf/Aaf.h"

namespace aaf {

// Class ids and property ids of the baseline definitions used here.
namespace cls {
PLATFORM_AAF_API Auid Header();
PLATFORM_AAF_API Auid Identification();
PLATFORM_AAF_API Auid ContentStorage();
PLATFORM_AAF_API Auid Dictionary();
PLATFORM_AAF_API Auid MetaDictionary();
PLATFORM_AAF_API Auid CompositionMob();
PLATFORM_AAF_API Auid MasterMob();
PLATFORM_AAF_API Auid SourceMob();
PLATFORM_AAF_API Auid TimelineMobSlot();
}  // namespace cls

namespace pid {
inline constexpr uint16_t kRootMetaDictionary = 0x0001;
inline constexpr uint16_t kRootHeader = 0x0002;
inline constexpr uint16_t kByteOrder = 0x3B01;
inline constexpr uint16_t kLastModified = 0x3B02;
inline constexpr uint16_t kContent = 0x3B03;
inline constexpr uint16_t kDictionary = 0x3B04;
inline constexpr uint16_t kVersion = 0x3B05;
inline constexpr uint16_t kIdentificationList = 0x3B06;
inline constexpr uint16_t kObjectModelVersion = 0x3B07;
inline constexpr uint16_t kCompanyName = 0x3C01;
inline constexpr uint16_t kProductName = 0x3C02;
inline constexpr uint16_t kProductVersion = 0x3C03;
inline constexpr uint16_t kProductVersionString = 0x3C04;
inline constexpr uint16_t kProductId = 0x3C05;
inline constexpr uint16_t kDate = 0x3C06;
inline constexpr uint16_t kToolkitVersion = 0x3C07;
inline constexpr uint16_t kPlatform = 0x3C08;
inline constexpr uint16_t kGenerationAuid = 0x3C09;
inline constexpr uint16_t kMobs = 0x1901;
inline constexpr uint16_t kMobId = 0x4401;
inline constexpr uint16_t kMobName = 0x4402;
inline constexpr uint16_t kSlots = 0x4403;
inline constexpr uint16_t kUserComments = 0x4406;
inline constexpr uint16_t kAttributes = 0x4409;
inline constexpr uint16_t kSlotId = 0x4801;
inline constexpr uint16_t kSlotName = 0x4802;
inline constexpr uint16_t kSegment = 0x4803;
inline constexpr uint16_t kPhysicalTrackNumber = 0x4804;
inline constexpr uint16_t kEditRate = 0x4B01;
inline constexpr uint16_t kOrigin = 0x4B02;
inline constexpr uint16_t kTaggedName = 0x5001;
inline constexpr uint16_t kTaggedValue = 0x5003;
}  // namespace pid

// What a file records of the product that wrote it.
struct ProductIdentification {
  std::u16string companyName;
  std::u16string productName;
  std::optional<std::u16string> productVersionString;
  Auid productId;
  std::optional<std::u16string> platform;
  uint16_t major = 0, minor = 0, tertiary = 0, patchLevel = 0;
  uint8_t releaseType = 0;  // version unknown
};

class Dictionary;

enum class MobKind { Composition, Master, Source };

class PLATFORM_AAF_API File {
 public:
  // A new file with the writer's identification.
  static Result CreateNew(const ProductIdentification& who, Ptr<File>& out);
  // A file over an image; Open reads it, so the image must stay until then.
  static Result CreateOnImage(const uint8_t* data, uint64_t size, const ProductIdentification& who, Ptr<File>& out);

  Result Open();
  Result Save();
  Result Close();
  // The bytes of the last save.
  Result GetSize(uint64_t& size) const;
  Result ReadAt(uint8_t* buffer, uint64_t size, uint64_t position) const;
  // All the bytes of the last save in a new array of GetSize's length, as
  // ReadAt of the whole image into one would give (its failure hook
  // applies); the array the save wrote is handed over, so the file holds no
  // image afterwards.
  Result TakeImage(std::unique_ptr<uint8_t[]>& bytes, uint64_t& size);

  bool IsOpen() const { return m_open; }
  Result GetHeader(Ptr<Object>& header) const;
  Result GetDictionary(Ptr<Object>& dictionary) const;
  // The file's definitions (one per file; see Dictionary.h).
  Result GetDictionary(Ptr<Dictionary>& dictionary);
  // The mobs of one kind, in stored order.
  Result GetMobs(MobKind kind, std::vector<Ptr<Object>>& mobs) const;
  // Adds a mob to the content storage, keyed by its 32-byte id.
  Result AddMob(const Ptr<Object>& mob);
  const Object* Root() const { return m_root.get(); }

 private:
  ProductIdentification m_who;
  const uint8_t* m_source = nullptr;  // the image to open
  uint64_t m_sourceSize = 0;
  SavedImage m_image;                  // the last save
  Ptr<Object> m_root;
  Ptr<Dictionary> m_dictionary;
  bool m_open = false;
  bool m_new = false;
};

// Value helpers for properties of the data form.
PLATFORM_AAF_API std::vector<uint8_t> StringValue(std::u16string_view text);
PLATFORM_AAF_API std::u16string StringOf(const Property& p);

}  // namespace aaf

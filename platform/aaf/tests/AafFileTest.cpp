/*
 * Builds images in memory through aaf::File, reads them back with ReadImage and checks bytes,
 * trees and result codes. Many tests start from NewImageWithMobs, then change either the parsed
 * tree, which goes back through WriteImage, or the raw bytes, which go straight to ReadImage.
 * Whole trees are compared through the text Dump gives. A file goes through Open, Save and Close
 * before its bytes can be taken, and several tests check the result of leaving that order.
 * Failures armed with FailNthCall belong to no single File object, so a test that arms one uses it
 * up or clears it before it ends.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>

#include "platform/aaf/File.h"
#include "platform/aaf/tests/aaf_test_support.h"

namespace {

aaf::ProductIdentification Vrk() {
  aaf::ProductIdentification who;
  who.companyName = u"Vrk Systems";
  who.productName = u"Vrk Media Device";
  who.major = 1;
  return who;
}

// The id is 32 bytes counting up from the seed, so different seeds give different ids and one seed
// gives the same id again. The duplicate-id test relies on the latter.
std::vector<uint8_t> MobId(uint8_t seed) {
  std::vector<uint8_t> id(32);
  for (size_t i = 0; i < id.size(); ++i) id[i] = static_cast<uint8_t>(seed + i);
  return id;
}

aaf::Ptr<aaf::Object> MasterMob(uint8_t seed, std::u16string name) {
  auto mob = aaf::Ptr<aaf::Object>(std::make_shared<aaf::Object>());
  mob->classId = aaf::cls::MasterMob();
  mob->At(aaf::pid::kMobId, aaf::sf::kData).data = MobId(seed);
  mob->At(aaf::pid::kMobName, aaf::sf::kData).data = aaf::StringValue(name);
  auto slot = aaf::Ptr<aaf::Object>(std::make_shared<aaf::Object>());
  slot->classId = aaf::cls::TimelineMobSlot();
  slot->At(aaf::pid::kSlotId, aaf::sf::kData).data = {0xE8, 0x03, 0, 0};  // 1000
  slot->At(aaf::pid::kPhysicalTrackNumber, aaf::sf::kData).data = {1, 0, 0, 0};
  // Two little-endian 32-bit numbers, numerator then denominator; Dump shows them as 25/1.
  slot->At(aaf::pid::kEditRate, aaf::sf::kData).data = {25, 0, 0, 0, 1, 0, 0, 0};
  aaf::Property& slots = mob->At(aaf::pid::kSlots, aaf::sf::kStrongRefVector);
  slots.name = u"Slots-4403";
  // elements and localKeys run in parallel, one key for each element, and highWaterMark is the
  // next key to give out: here key 0 is used, so the mark is 1.
  slots.elements.push_back(slot);
  slots.localKeys.push_back(0);
  slots.highWaterMark = 1;
  return mob;
}

using aaf_test::Saved;

// The checks are EXPECT rather than ASSERT because gtest's fatal assertions need a function
// returning void, and this one returns the image.
std::vector<uint8_t> NewImageWithMobs() {
  aaf::Ptr<aaf::File> f;
  EXPECT_EQ(aaf::File::CreateNew(Vrk(), f), aaf::res::kSuccess);
  EXPECT_EQ(f->Open(), aaf::res::kSuccess);
  EXPECT_EQ(f->AddMob(MasterMob(1, u"clip one")), aaf::res::kSuccess);
  EXPECT_EQ(f->AddMob(MasterMob(2, u"clip \u00e9t\u00e9")), aaf::res::kSuccess);
  return Saved(*f);
}

TEST(AafFile, NewFileIsACompoundDocumentOfTheAafKindWithItsIdentification) {
  std::vector<uint8_t> image = NewImageWithMobs();
  // Fatal, because the checks below index the array directly. 1536 bytes are the 512-byte header
  // and two sectors.
  ASSERT_GE(image.size(), 1536u);
  if (const char* seed = std::getenv("QVN_AAF_SEED_OUT"))  // the fuzz corpus's seed (make_seed.sh)
    std::ofstream(seed, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                static_cast<std::streamsize>(image.size()));
  const uint8_t magic[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  EXPECT_EQ(0, std::memcmp(image.data(), magic, 8));
  // Byte 30 is the low byte of the sector shift: 1 << 9 = 512.
  EXPECT_EQ(image[30], 9) << "512-byte sectors";
  EXPECT_EQ(image.size() % 512, 0u);

  aaf::Ptr<aaf::Object> root;
  ASSERT_EQ(aaf::ReadImage(image.data(), image.size(), root), aaf::res::kSuccess);
  EXPECT_EQ(root->classId, aaf::FileKindAaf512());
  std::string dump = aaf::Dump(*root);
  EXPECT_NE(dump.find("CompanyName: \"Vrk Systems\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("ProductName: \"Vrk Media Device\""), std::string::npos);
  EXPECT_NE(dump.find("ProductVersion: 1.0.0.0"), std::string::npos);
  // The name went in as UTF-16 and is looked for in narrow text, so this also covers the
  // conversion in Dump.
  EXPECT_NE(dump.find("Name: \"clip \u00e9t\u00e9\""), std::string::npos);
  EXPECT_NE(dump.find("SlotID: 1000"), std::string::npos);
  EXPECT_NE(dump.find("EditRate: 25/1"), std::string::npos);
}

TEST(AafFile, OpenSaveReopenKeepsTheTreeAndUnknownContentVerbatim) {
  std::vector<uint8_t> image = NewImageWithMobs();
  aaf::Ptr<aaf::Object> first;
  ASSERT_EQ(aaf::ReadImage(image.data(), image.size(), first), aaf::res::kSuccess);
  // Something this library does not know, beside the header: kept as it is.
  first->extraStreams[u"vendor blob"] = {1, 2, 3, 4, 5};
  // Pushed straight onto the property list, with an id and a stored form chosen to be unknown, so
  // the reader and writer have to carry both through without interpreting them.
  aaf::Property odd;
  odd.pid = 0xFF42;
  odd.form = 0x7F;
  odd.data = {9, 8, 7};
  first->properties.push_back(odd);
  std::vector<uint8_t> marked;
  ASSERT_EQ(aaf::WriteImage(*first, marked), aaf::res::kSuccess);

  // The file is opened and saved with no change made to its tree, so any difference between the
  // first and second dump comes from the round trip itself.
  aaf::Ptr<aaf::File> f;
  ASSERT_EQ(aaf::File::CreateOnImage(marked.data(), marked.size(), Vrk(), f), aaf::res::kSuccess);
  ASSERT_EQ(f->Open(), aaf::res::kSuccess);
  std::vector<aaf::Ptr<aaf::Object>> masters;
  ASSERT_EQ(f->GetMobs(aaf::MobKind::Master, masters), aaf::res::kSuccess);
  ASSERT_EQ(masters.size(), 2u);
  EXPECT_EQ(aaf::StringOf(*masters[0]->Find(aaf::pid::kMobName)), u"clip one");
  std::vector<uint8_t> again = Saved(*f);

  aaf::Ptr<aaf::Object> second;
  ASSERT_EQ(aaf::ReadImage(again.data(), again.size(), second), aaf::res::kSuccess);
  EXPECT_EQ(aaf::Dump(*first), aaf::Dump(*second));
  EXPECT_EQ(second->extraStreams.at(u"vendor blob"), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  ASSERT_NE(second->Find(0xFF42), nullptr);
  EXPECT_EQ(second->Find(0xFF42)->data, (std::vector<uint8_t>{9, 8, 7}));
}

// The writer fills one array sized from the tree beforehand and grows it when
// that falls short: the bytes must not depend on it. Streams on both sides of
// the mini-stream threshold, many entries, and one 8 MiB stream, so that the
// FAT needs more sectors than the header lists.
TEST(AafFile, SavedBytesDoNotDependOnTheWritersFirstArray) {
  std::vector<uint8_t> image = NewImageWithMobs();
  aaf::Ptr<aaf::Object> root;
  ASSERT_EQ(aaf::ReadImage(image.data(), image.size(), root), aaf::res::kSuccess);
  // Streams below 4096 bytes go to the mini stream in 64-byte pieces: 63 and 64 fill one piece,
  // 4095 is the largest that still goes there, 4096 the first to get sectors of its own. The 8 MiB
  // stream takes 16384 sectors; at 128 FAT entries to a sector that is 128 FAT sectors, more than
  // the 109 the header can list.
  const size_t sizes[] = {0, 1, 63, 64, 4095, 4096, 4097, 70000, 8u << 20};
  for (size_t i = 0; i < std::size(sizes); ++i) {
    std::vector<uint8_t> bytes(sizes[i]);
    // Adding i shifts the pattern from one stream to the next, so contents stored under the wrong
    // name would show.
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(k * 31 + i);
    root->extraStreams[u"blob " + std::u16string(1, static_cast<char16_t>(u'a' + i))] = std::move(bytes);
  }
  aaf::Property& many = root->At(0xFF43, aaf::sf::kStrongRefVector);
  many.name = u"Many-ff43";
  for (uint32_t k = 0; k < 300; ++k) {
    auto o = aaf::Ptr<aaf::Object>(std::make_shared<aaf::Object>());
    o->classId = aaf::cls::TimelineMobSlot();
    // The slot id needs two bytes since k passes 255: 299 is 0x012B, stored as 2B 01 00 00.
    o->At(aaf::pid::kSlotId, aaf::sf::kData).data = {static_cast<uint8_t>(k), static_cast<uint8_t>(k >> 8), 0, 0};
    many.elements.push_back(o);
    many.localKeys.push_back(k);
  }
  many.highWaterMark = 300;

  aaf::SavedImage sized;
  ASSERT_EQ(aaf::WriteImage(*root, sized), aaf::res::kSuccess);
  ASSERT_GT(sized.size(), 8u << 20);
  EXPECT_GE(aaf::ImageSizeBound(*root), sized.size()) << "the first array holds the whole image";
  // The header's count of FAT sectors, little-endian. Its low two bytes are enough for an image of
  // this size.
  const uint32_t fatSectors = sized.data()[0x2C] | (sized.data()[0x2D] << 8);
  EXPECT_GT(fatSectors, 109u) << "the DIFAT is in use";
  // Starting sizes that are far too small: nothing, one byte, and 700, which is past the header
  // but ends inside a sector.
  for (uint64_t reserve : {0ull, 1ull, 700ull}) {
    aaf::SavedImage grown;
    ASSERT_EQ(aaf::WriteImage(*root, grown, reserve), aaf::res::kSuccess) << reserve;
    // Fatal, so that memcmp never runs over the end of a shorter array.
    ASSERT_EQ(grown.size(), sized.size()) << reserve;
    EXPECT_EQ(0, std::memcmp(grown.data(), sized.data(), sized.size())) << reserve;
  }
  aaf::Ptr<aaf::Object> back;
  ASSERT_EQ(aaf::ReadImage(sized.data(), sized.size(), back), aaf::res::kSuccess);
  EXPECT_EQ(aaf::Dump(*back), aaf::Dump(*root));
  // Names follow the index in sizes: "blob i" is the 8 MiB stream and "blob e" the one of 4095
  // bytes, so one large and one mini stream are compared byte for byte.
  EXPECT_EQ(back->extraStreams.at(u"blob i"), root->extraStreams.at(u"blob i"));
  EXPECT_EQ(back->extraStreams.at(u"blob e"), root->extraStreams.at(u"blob e"));
}

// The save's array handed over: the bytes ReadAt gives, once; the ReadAt
// failure hook stops it and leaves the image where it was.
TEST(AafFile, TakeImageHandsOverTheSavedBytesOnce) {
  aaf::Ptr<aaf::File> f;
  ASSERT_EQ(aaf::File::CreateNew(Vrk(), f), aaf::res::kSuccess);
  ASSERT_EQ(f->Open(), aaf::res::kSuccess);
  ASSERT_EQ(f->AddMob(MasterMob(3, u"taken")), aaf::res::kSuccess);
  std::unique_ptr<uint8_t[]> bytes;
  uint64_t size = 0;
  ASSERT_EQ(f->Save(), aaf::res::kSuccess);
  // Saving is not enough: while the file is still open its image cannot be taken.
  EXPECT_EQ(f->TakeImage(bytes, size), aaf::res::kAlreadyOpen);
  const std::vector<uint8_t> expected = Saved(*f);
  // TakeImage counts as a "ReadAt" call for the hook. Arming it after Saved has run makes the
  // TakeImage below the first call counted; that failure uses the hook up, and the next try
  // succeeds.
  aaf::FailNthCall("ReadAt", 1, aaf::res::kNoMemory);
  EXPECT_EQ(f->TakeImage(bytes, size), aaf::res::kNoMemory);
  EXPECT_FALSE(bytes);
  ASSERT_EQ(f->TakeImage(bytes, size), aaf::res::kSuccess);
  ASSERT_EQ(size, expected.size());
  EXPECT_EQ(0, std::memcmp(bytes.get(), expected.data(), size));
  std::unique_ptr<uint8_t[]> again;
  EXPECT_EQ(f->TakeImage(again, size), aaf::res::kBadSize) << "nothing is left to hand over";
  EXPECT_FALSE(again);
  // Starts at 1 so that the 0 checked below must have been written by GetSize. An image handed
  // over leaves a size of 0, not an error.
  uint64_t left = 1;
  EXPECT_EQ(f->GetSize(left), aaf::res::kSuccess);
  EXPECT_EQ(left, 0u);
}

// Children an image could not name apart are refused, not written (found by
// fuzzing: a peer's dictionary property turned to data beside its storage,
// which the dictionary then gave a new storage of the same name).
TEST(AafFile, ChildNamesThatWouldCollideOrNotFitAreRefused) {
  std::vector<uint8_t> image = NewImageWithMobs();
  struct Case {
    const char* what;
    // Names in one storage are compared without regard to case, so "HEADER-2" meets the header's
    // own storage. A directory entry has room for 32 UTF-16 units including the closing null,
    // which makes 31 characters the longest name.
    std::u16string extra;
  } cases[] = {{"the header's storage name in other case", u"HEADER-2"},
               {"32 characters", u"abcdefghijklmnopqrstuvwxyz012345"}};
  for (const auto& c : cases) {
    aaf::Ptr<aaf::Object> root;
    // Read anew for each case, so the extra stream of one does not carry over into the next.
    ASSERT_EQ(aaf::ReadImage(image.data(), image.size(), root), aaf::res::kSuccess);
    root->extraStreams[c.extra] = {1};
    std::vector<uint8_t> out;
    EXPECT_EQ(aaf::WriteImage(*root, out), aaf::res::kInvalidObject) << c.what;
  }
}

TEST(AafFile, MobsOfOneIdAreRefusedAndCallsOutOfOrderFail) {
  aaf::Ptr<aaf::File> f;
  ASSERT_EQ(aaf::File::CreateNew(Vrk(), f), aaf::res::kSuccess);
  std::vector<aaf::Ptr<aaf::Object>> mobs;
  EXPECT_EQ(f->GetMobs(aaf::MobKind::Master, mobs), aaf::res::kNotOpen);
  EXPECT_EQ(f->Save(), aaf::res::kNotOpen);
  ASSERT_EQ(f->Open(), aaf::res::kSuccess);
  EXPECT_EQ(f->Open(), aaf::res::kAlreadyOpen);
  EXPECT_EQ(f->AddMob(MasterMob(7, u"a")), aaf::res::kSuccess);
  // The same seed gives the same id; the different name does not make it another mob.
  EXPECT_EQ(f->AddMob(MasterMob(7, u"b")), aaf::res::kDuplicateMobId);
  uint64_t size = 0;
  EXPECT_EQ(f->GetSize(size), aaf::res::kAlreadyOpen) << "the bits exist only once saved and closed";
  std::vector<uint8_t> image = Saved(*f);
  std::vector<uint8_t> tail(8);
  // Eight bytes from four before the end: the last four lie outside the image, and the read is
  // refused rather than cut short.
  EXPECT_EQ(f->ReadAt(tail.data(), 8, image.size() - 4), aaf::res::kBadSize);
}

TEST(AafFile, ArmedFailureHitsTheNthCallOnly) {
  aaf::Ptr<aaf::File> f;
  ASSERT_EQ(aaf::File::CreateNew(Vrk(), f), aaf::res::kSuccess);
  ASSERT_EQ(f->Open(), aaf::res::kSuccess);
  // Counting starts when the hook is armed: the first Save passes, the second fails, and the third
  // passes again because the hook fires once.
  aaf::FailNthCall("Save", 2, aaf::res::kNoMemory);
  EXPECT_EQ(f->Save(), aaf::res::kSuccess);
  EXPECT_EQ(f->Save(), aaf::res::kNoMemory);
  EXPECT_EQ(f->Save(), aaf::res::kSuccess);
  // A Close that fails must leave the file open, so that the caller can try again.
  aaf::FailNthCall("Close", 1, aaf::res::kNotOpen);
  EXPECT_EQ(f->Close(), aaf::res::kNotOpen);
  EXPECT_TRUE(f->IsOpen());
  EXPECT_EQ(f->Close(), aaf::res::kSuccess);
  // Keeps an armed failure from reaching later tests in the same process.
  aaf::ClearFailures();
}

TEST(AafFile, ResultNamesAndAuidText) {
  EXPECT_EQ(aaf::ResultName(static_cast<aaf::Result>(0x80120111)), "AAFRESULT_NO_MORE_OBJECTS");
  EXPECT_EQ(aaf::ResultName(static_cast<aaf::Result>(0x80120108)), "AAFRESULT_DUPLICATE_MOBID");
  EXPECT_EQ(aaf::ResultName(0), "AAFRESULT_SUCCESS");
  // An unknown code gives an empty name.
  EXPECT_EQ(aaf::ResultName(0x1234), "");
  EXPECT_EQ(aaf::ToString(aaf::FileKindAaf512()), "{42464141-000D-4D4F-060E-2B34010101FF}");
  aaf::Auid a;
  EXPECT_TRUE(aaf::ParseAuid("{0d010101-0101-2f00-060e-2b3402060101}", a));
  EXPECT_EQ(a, aaf::cls::Header());
  // In turn: no text, a last group two digits short, an x in place of a dash, and a G that is no
  // hex digit.
  for (const char* bad : {"", "{0D010101-0101-2F00-060E-2B34020601}", "{0D010101x0101-2F00-060E-2B3402060101}",
                          "{0D010101-0101-2F00-060E-2B340206010G}"})
    EXPECT_FALSE(aaf::ParseAuid(bad, a)) << bad;
}

TEST(AafFile, EmptyReferenceDereferenceThrows) {
  aaf::Ptr<aaf::Object> empty;
  EXPECT_THROW((void)empty->classId, std::logic_error);
}

// Images a peer might send: each is refused with a result, never read past.
TEST(AafFile, MalformedImagesAreRefused) {
  std::vector<uint8_t> good = NewImageWithMobs();
  // A fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::vector<uint8_t> random(4096);
  for (auto& b : random) b = static_cast<uint8_t>(rng());
  std::vector<uint8_t> truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  // Sector n starts at byte 512 * (n + 1), because the header takes the first 512 bytes. A FAT
  // entry is 4 bytes, so with the FAT in sector 0 and the directory starting at sector 1, the
  // directory's link is at 512 + 4 = 516. This finds the right entry as long as the directory
  // starts below sector 128, which the first FAT sector covers.
  const uint32_t fatSector = good[0x4C] | (good[0x4D] << 8);  // first of the header's list
  const uint32_t dirStart = good[0x30] | (good[0x31] << 8);
  std::vector<uint8_t> otherKind = good;
  otherKind[512 * (dirStart + 1) + 0x50] ^= 0xFF;  // the root entry's class id
  std::vector<uint8_t> loopingFat = good;
  // The directory chain's first link points at itself.
  size_t at = 512 * (fatSector + 1) + 4 * dirStart;
  loopingFat[at] = static_cast<uint8_t>(dirStart);
  loopingFat[at + 1] = loopingFat[at + 2] = loopingFat[at + 3] = 0;

  std::vector<uint8_t> rootSibling = good;
  rootSibling[512 * (dirStart + 1) + 0x44] = 1;  // the root entry with a left sibling
  // Directory entries are 128 bytes long. The 0x42 bytes copied are the 64-byte name field and the
  // 2-byte name length after it, so the entry keeps its own type, links and contents.
  std::vector<uint8_t> dupName = good;
  // The second entry renamed as the third: two children of one storage under one name.
  std::memcpy(&dupName[512 * (dirStart + 1) + 128], &dupName[512 * (dirStart + 1) + 256], 0x42);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {{"empty", {}}, {"random", random}, {"truncated", truncated},
               {"not the AAF kind", otherKind}, {"looping chain", loopingFat},
               {"root with a sibling", rootSibling}, {"one name twice", dupName}};
  // Besides the failing result, the output reference must stay empty, so a caller never gets half
  // a tree.
  for (const auto& c : cases) {
    aaf::Ptr<aaf::Object> root;
    EXPECT_NE(aaf::ReadImage(c.bytes.data(), c.bytes.size(), root), aaf::res::kSuccess) << c.name;
    EXPECT_FALSE(root) << c.name;
  }
}

TEST(AafFile, ACollectionIndexClaimingMoreEntriesThanItHoldsIsRefused) {
  std::vector<uint8_t> image = NewImageWithMobs();
  // The mob set's index: count, high-water mark, last free, key pid 0x4401, key size 32.
  const uint8_t tail[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x44, 32};
  // The pattern begins at the last free key, so the high-water mark is the 4 bytes before the
  // match and the count the 4 before that, at it[-8].
  auto it = std::search(image.begin(), image.end(), std::begin(tail), std::end(tail));
  ASSERT_NE(it, image.end());
  ASSERT_EQ(it[-8], 2) << "two mobs";
  // 3 is just one more than the index holds. 0x80000000 times any even entry size wraps to 0 in 32
  // bits, so a length check done in that width would let it through.
  for (uint32_t count : {0x80000000u, 3u}) {
    std::vector<uint8_t> bad = image;
    auto at = bad.begin() + (it - image.begin()) - 8;
    for (int k = 0; k < 4; ++k) at[k] = static_cast<uint8_t>(count >> (8 * k));
    aaf::Ptr<aaf::Object> root;
    EXPECT_EQ(aaf::ReadImage(bad.data(), bad.size(), root), aaf::res::kNotAafFile) << count;
  }
}

}  // namespace

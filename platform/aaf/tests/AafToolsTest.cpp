// Saved images checked from outside: the structure by olefile and gsf, the
// mob tree by an independent Python reader against our own.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/aaf/File.h"

namespace {

std::string RunCommand(const std::string& cmd, int& status) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    status = -1;
    return out;
  }
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  status = pclose(p);
  return out;
}

TEST(AafTools, IndependentReaderSeesTheSameMobTreeAndGsfListsTheImage) {
  aaf::ProductIdentification who;
  who.companyName = u"Vrk Systems";
  who.productName = u"Vrk Media Device";
  who.major = 1;
  aaf::Ptr<aaf::File> f;
  ASSERT_EQ(aaf::File::CreateNew(who, f), aaf::res::kSuccess);
  ASSERT_EQ(f->Open(), aaf::res::kSuccess);
  for (uint8_t m = 0; m < 3; ++m) {
    auto mob = aaf::Ptr<aaf::Object>(std::make_shared<aaf::Object>());
    mob->classId = m == 2 ? aaf::cls::CompositionMob() : aaf::cls::MasterMob();
    std::vector<uint8_t> id(32);
    for (size_t i = 0; i < id.size(); ++i) id[i] = static_cast<uint8_t>(17 * m + i);
    mob->At(aaf::pid::kMobId, aaf::sf::kData).data = id;
    mob->At(aaf::pid::kMobName, aaf::sf::kData).data = aaf::StringValue(u"mob " + std::u16string(1, u'A' + m));
    aaf::Property& slots = mob->At(aaf::pid::kSlots, aaf::sf::kStrongRefVector);
    slots.name = u"Slots-4403";
    for (uint32_t s = 0; s <= m; ++s) {
      auto slot = aaf::Ptr<aaf::Object>(std::make_shared<aaf::Object>());
      slot->classId = aaf::cls::TimelineMobSlot();
      uint32_t sid = s == 0 ? 1000 : s;
      slot->At(aaf::pid::kSlotId, aaf::sf::kData).data = {static_cast<uint8_t>(sid), static_cast<uint8_t>(sid >> 8), 0, 0};
      slot->At(aaf::pid::kPhysicalTrackNumber, aaf::sf::kData).data = {static_cast<uint8_t>(s + 1), 0, 0, 0};
      slot->At(aaf::pid::kEditRate, aaf::sf::kData).data = {0x30, 0x75, 0, 0, 0xe9, 0x03, 0, 0};  // 30000/1001
      slots.elements.push_back(slot);
      slots.localKeys.push_back(s);
    }
    slots.highWaterMark = m + 1;
    ASSERT_EQ(f->AddMob(mob), aaf::res::kSuccess);
  }
  ASSERT_EQ(f->Save(), aaf::res::kSuccess);
  ASSERT_EQ(f->Close(), aaf::res::kSuccess);
  uint64_t size = 0;
  ASSERT_EQ(f->GetSize(size), aaf::res::kSuccess);
  std::vector<uint8_t> image(size);
  ASSERT_EQ(f->ReadAt(image.data(), size, 0), aaf::res::kSuccess);

  auto path = std::filesystem::temp_directory_path() / ("aaf_tools_" + std::to_string(getpid()) + ".aaf");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                              static_cast<std::streamsize>(image.size()));
  int status = 0;
  std::string fromPython = RunCommand(AAF_PYTHON " " AAF_OLE_READER " " + path.string() + " 2>&1", status);
  EXPECT_EQ(status, 0) << fromPython;
  aaf::Ptr<aaf::Object> root;
  ASSERT_EQ(aaf::ReadImage(image.data(), image.size(), root), aaf::res::kSuccess);
  std::string ours = aaf::MobTree(*root);
  EXPECT_EQ(fromPython, ours);
  EXPECT_NE(ours.find("CompositionMob urn:smpte:umid:"), std::string::npos);
  EXPECT_NE(ours.find("  slot 2 phys 3 rate 30000/1001"), std::string::npos) << ours;

  std::string listing = RunCommand("gsf list " + path.string() + " 2>&1", status);
  EXPECT_EQ(status, 0) << listing;
  EXPECT_NE(listing.find("Header-2"), std::string::npos) << listing;
  std::filesystem::remove(path);
}

}  // namespace

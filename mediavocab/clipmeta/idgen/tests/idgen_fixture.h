#pragma once

#include "mediavocab/clipmeta/idgen/VrkMXFIdGen.h"
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include "testsupport/testsupport.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

// A sandbox of its own: the data root (QUORVANE_ROOT) holding the registry
// hives and the generator's state folder, and the runtime folder.
class IdGenRootTest : public ::testing::Test {
 protected:
  static constexpr const char* kCommonKey = "SOFTWARE\\Vrk Systems\\Common";

  void SetSerial(uint32_t serial) const {
    auto key = qvn::platform::Registry().CreateKey(qvn::platform::RegHive::LocalMachine, kCommonKey);
    ASSERT_TRUE(key) << key.message();
    ASSERT_TRUE(key->SetDword("Global Serial Number", serial));
  }

  std::filesystem::path StateFile() const { return root_ / "idgen" / "VrxMXFIdGenMapFile_"; }

  std::string ReadState() const {
    std::ifstream in(StateFile(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void WriteState(const std::string& bytes) const {
    std::filesystem::create_directories(StateFile().parent_path());
    std::ofstream(StateFile(), std::ios::binary | std::ios::trunc) << bytes;
  }
  // The first 9 bytes as a text: the stored identifier.
  std::string StoredId() const { return ReadState().substr(0, 9).c_str(); }

  // A clock that the test moves.
  static VrkMXFIdGen::Clock ClockOf(const std::shared_ptr<int64_t>& now) {
    return [now] { return *now; };
  }

  // Local wall-clock seconds of a calendar date and time.
  static int64_t At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return static_cast<int64_t>(::timegm(&t));
  }

  static VrkMXFIdWord2 Word2(const std::string& id) {
    VrkMXFIdWord2 w;
    w.Decode(id);
    return w;
  }

  qvn::testsupport::ScopedRoot sandbox_{"qvn-idgen-"};
  std::filesystem::path root_ = sandbox_.Root();
};

#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "testsupport/testsupport.h"

namespace program_test {

// Waits until `path` holds `text` (the program writes its logs on its own).
inline bool WaitForText(const std::filesystem::path& path, const std::string& text) {
  for (int i = 0; i < 400; ++i) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec) && qvn::testsupport::ReadFile(path).find(text) != std::string::npos)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

}  // namespace program_test

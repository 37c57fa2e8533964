// The graphics settings file: any bytes read as a settings file give values
// without a crash, and reading is stable (a second object agrees).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include <log4cxx/logger.h>

#include "plugins/effects/GfxPlayout/core/ConfigFile.h"
#include "testsupport/fuzz_scratch.h"

using mmeVideoFx::Orad::Configuration::Internal::CConfigFile;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Protected values open with a key below the data root: keep it private.
  const std::string& scratch = qvn::testsupport::FuzzScratchFolder("fuzz_gfx_config_file");
  setenv("QUORVANE_ROOT", (scratch + "/root").c_str(), 1);
  log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
  return 0;
}

namespace {

std::string All(CConfigFile& c) {
  return c.GetServerAddress() + '\n' + std::to_string(c.GetServerPort()) + '\n' + c.GetOutput() + '\n' +
         c.GetDatabaseName() + '\n' + c.GetUser() + '\n' + c.GetPassword() + '\n' + c.GetOradDataPath() + '\n' +
         c.GetOradComputerLogin() + '\n' + c.GetOradComputerPassword();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = qvn::testsupport::FuzzScratchFolder("fuzz_gfx_config_file") + "/orad.cfg";
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                static_cast<std::streamsize>(size));
  CConfigFile first(path);
  CConfigFile second(path);
  if (All(first) != All(second)) std::abort();
  return 0;
}

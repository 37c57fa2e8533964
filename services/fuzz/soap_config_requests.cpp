// Bytes of an HTTP request served into the real configuration service: its
// checks, the settings step, the configurator binding and the shutdown
// lockout, with the registry hives and data root in a private folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "configH.h"
#include "jobs/handler/JobHandler.h"
#include "jobs/model/XStatus.h"
#include "qvn_lib/settings/Settings.h"
#include "services/OvxGbConfigurationServer.h"
#include "services/RequestLimits.h"
#include "testsupport/fuzz_scratch.h"

namespace {

struct World {
  World() {
    const std::filesystem::path base = qvn::testsupport::FuzzScratchFolder("qvn-fuzz-config");
    std::filesystem::create_directories(base / "root");
    std::filesystem::create_directories(base / "run");
    ::setenv("QUORVANE_ROOT", (base / "root").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (base / "run").c_str(), 1);
    XStatusMap::Instance().PopulateXStatusList(QVN_STATUS_TABLE);
    jobsv2::ConfigurationServiceOptions o;
    o.port = 0;
    o.registration = &registration;
    o.settings = qvn::ProgramRemoteConfiguration();
    server = std::make_unique<jobsv2::COvxGbConfigurationServer>(handler, [] {}, o);
    server->SetShutdownCallback([] {});
  }
  COvxGbJobHandler handler{nullptr};
  jobsv2::BonjourRegistration registration;
  std::unique_ptr<jobsv2::COvxGbConfigurationServer> server;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  jobsv2::RequestLimits limits(1 << 20, 128);
  if (!limits.Feed(bytes.data(), bytes.size())) return 0;  // the host answers these itself

  std::istringstream in(bytes);
  std::ostringstream out;
  auto* service = vrk::NewConfigService();
  service->is = &in;
  service->os = &out;
  service->maxlevel = 128;
  soap_strcpy(service->host, sizeof service->host, (size & 1) ? "127.0.0.1" : "127.0.0.2");
  (void)service->serve();
  service->destroy();
  delete service;
  return 0;
}

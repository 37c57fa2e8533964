#include "services/NleProcessorFactory.h"

#include <stdexcept>
#include <utility>

namespace jobsv2 {
namespace {

std::mutex g_factoryMutex;
std::shared_ptr<INLEProcessorFactory> g_factory;

constexpr const char* kInvalidConfig = "CreateNLEProcessor: missing or invalid XML config string";

// A processor that does nothing but answer its type.
class RecordedNLEProcessor : public CVrkNLEProcessor {
 public:
  explicit RecordedNLEProcessor(int type) : m_type(type) {}
  std::string GetEDLTargetPath() const override { return m_edlPath; }
  void SetEDLTargetPath(const std::string& path) override { m_edlPath = path; }
  bool GetEDLFileNameOverwrite() const override { return false; }
  void GetNLEFileExtension(std::string& extension) const override { extension.clear(); }
  int GetNLEType() const override { return m_type; }
  int32_t AddClip(const VrkMXFInfoEx*, const std::string&, int32_t, const std::string&,
                  const std::string&) override {
    return kNothingDone;
  }
  int32_t AddUnfinishedClip(const VrkMXFInfoEx*, const std::string&, const std::string&, const std::string&,
                            int32_t) override {
    return kNothingDone;
  }
  int32_t AddThumbnailToExistingClip(const std::string&, const uint8_t*, uint32_t) override { return -1; }
  int32_t RemoveClip(int32_t) override { return 0; }
  bool IsCheckInNeeded(int32_t, int32_t) override { return false; }
  bool IsTargetFormatValid(int32_t) override { return true; }
  bool IsTargetFormatValid(int32_t, int32_t) override { return true; }
  std::string GetReferenceId(int32_t) override { return {}; }

 private:
  int m_type;
  std::string m_edlPath;
};

}  // namespace

void SetNLEProcessorFactory(std::shared_ptr<INLEProcessorFactory> factory) {
  std::lock_guard lock(g_factoryMutex);
  g_factory = std::move(factory);
}

std::shared_ptr<INLEProcessorFactory> GetNLEProcessorFactory() {
  std::lock_guard lock(g_factoryMutex);
  return g_factory;
}

std::unique_ptr<CVrkNLEProcessor> CreateNLEProcessor(const std::string& configXml) {
  const auto factory = GetNLEProcessorFactory();
  if (!factory) throw std::runtime_error("CreateNLEProcessor: no NLE export is installed");
  return factory->CreateNLEProcessor(configXml);
}

int NleTypeOfConfiguration(const std::string& configXml) {
  const auto start = configXml.find("<NLE ");
  if (start == std::string::npos) throw std::invalid_argument(kInvalidConfig);
  const auto end = configXml.find('>', start);
  const auto attr = configXml.find(" name='", start);
  if (attr == std::string::npos || attr > end) throw std::invalid_argument(kInvalidConfig);
  const auto first = attr + 7;
  const auto last = configXml.find('\'', first);
  if (last == std::string::npos || last > end) throw std::invalid_argument(kInvalidConfig);
  const std::string name = configXml.substr(first, last - first);
  static const std::pair<const char*, int> kTypes[] = {
      {"Avid", CVrkNLEProcessor::kAvid},     {"FinalCutPro", CVrkNLEProcessor::kFinalCut},
      {"FinalCutProX", CVrkNLEProcessor::kFinalCutX}, {"Tolvo", CVrkNLEProcessor::kTolvo},
      {"Vrk EDL", CVrkNLEProcessor::kVrkEdl}, {"Adobe", CVrkNLEProcessor::kAdobe}};
  for (const auto& [known, type] : kTypes)
    if (name == known) return type;
  return 0;
}

std::unique_ptr<CVrkNLEProcessor> RecordingNLEProcessorFactory::CreateNLEProcessor(const std::string& configXml) {
  std::optional<NLEStatus> failure;
  {
    std::lock_guard lock(m_mutex);
    m_texts.push_back(configXml);
    failure = m_failure;
  }
  if (failure) throw *failure;
  const int type = NleTypeOfConfiguration(configXml);
  if (type == 0) return nullptr;
  return std::make_unique<RecordedNLEProcessor>(type);
}

void RecordingNLEProcessorFactory::FailWith(std::optional<NLEStatus> status) {
  std::lock_guard lock(m_mutex);
  m_failure = std::move(status);
}

std::vector<std::string> RecordingNLEProcessorFactory::Texts() const {
  std::lock_guard lock(m_mutex);
  return m_texts;
}

}  // namespace jobsv2

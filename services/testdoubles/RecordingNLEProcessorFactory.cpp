#include "services/testdoubles/RecordingNLEProcessorFactory.h"

namespace jobsv2 {
namespace {

// A processor that does nothing but answer its type.
class RecordedNLEProcessor : public CVrkNLEProcessor {
 public:
  explicit RecordedNLEProcessor(NleKind type) : m_type(type) {}
  std::string GetEDLTargetPath() const override { return m_edlPath; }
  void SetEDLTargetPath(const std::string& path) override { m_edlPath = path; }
  bool GetEDLFileNameOverwrite() const override { return false; }
  void GetNLEFileExtension(std::string& extension) const override { extension.clear(); }
  NleKind GetNLEType() const override { return m_type; }
  int32_t AddClip(const VrkMXFInfoEx*, const std::string&, int32_t, const std::string&,
                  const std::string&) override {
    return kNothingDone;
  }
  int32_t AddUnfinishedClip(const VrkMXFInfoEx*, const std::string&, const std::string&, const std::string&,
                            qvn::media::WrapperType) override {
    return kNothingDone;
  }
  int32_t AddThumbnailToExistingClip(const std::string&, const uint8_t*, uint32_t) override { return -1; }
  int32_t RemoveClip(int32_t) override { return 0; }
  bool IsCheckInNeeded(int32_t, int32_t) override { return false; }
  bool IsTargetFormatValid(qvn::media::WrapperType) override { return true; }
  bool IsTargetFormatValid(qvn::media::WrapperType, qvn::media::OvxVideoCodec) override { return true; }
  std::string GetReferenceId(int32_t) override { return {}; }

 private:
  NleKind m_type;
  std::string m_edlPath;
};

}  // namespace

std::unique_ptr<CVrkNLEProcessor> RecordingNLEProcessorFactory::CreateNLEProcessor(const std::string& configXml) {
  std::optional<NLEStatus> failure;
  {
    std::lock_guard lock(m_mutex);
    m_texts.push_back(configXml);
    failure = m_failure;
  }
  if (failure) throw *failure;
  const NleKind type = NleTypeOfConfiguration(configXml);
  if (type == NleKind::kNone) return nullptr;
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

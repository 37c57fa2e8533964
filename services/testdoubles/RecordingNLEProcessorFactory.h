#pragma once

// An NLE processor factory for tests of the services: no NLE export behind it.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "services/NleProcessorFactory.h"

namespace jobsv2 {

// Keeps every configuration text and makes a processor of the
// type that the name attribute gives, or throws the status it was given.
class RecordingNLEProcessorFactory : public INLEProcessorFactory {
 public:
  std::unique_ptr<CVrkNLEProcessor> CreateNLEProcessor(const std::string& configXml) override;
  void FailWith(std::optional<NLEStatus> status);
  std::vector<std::string> Texts() const;

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_texts;
  std::optional<NLEStatus> m_failure;
};

}  // namespace jobsv2

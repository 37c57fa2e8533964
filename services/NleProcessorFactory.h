#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "jobs/model/NLEStatus.h"
#include "jobs/model/NleProcessor.h"

namespace jobsv2 {

// Creates the editing-system processor of a destination from one "<NLE>"
// configuration text. The NLE export implements it and the program hands it
// to the job service; the services only see this interface.
class INLEProcessorFactory {
 public:
  virtual ~INLEProcessorFactory() = default;
  // The processor named by the NLE element's name attribute, or null for a
  // name without one. Throws NLEStatus, or std::invalid_argument with
  // "CreateNLEProcessor: missing or invalid XML config string".
  virtual std::unique_ptr<CVrkNLEProcessor> CreateNLEProcessor(const std::string& configXml) = 0;
};

// The NLE type of a configuration's name attribute ("Avid" 1 ... "Adobe" 6),
// 0 for another name; std::invalid_argument when the text holds no NLE
// element with a name.
NleKind NleTypeOfConfiguration(const std::string& configXml);

}  // namespace jobsv2

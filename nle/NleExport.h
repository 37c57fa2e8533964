#pragma once

// The library's entry points: the processor factory and its flat C form.

#include <filesystem>
#include <vector>

#include "jobs/model/NleProcessor.h"
#include "nle/FCP/FcpRecords.h"
#include "nle_export_export.h"

namespace nle_export {

// What the program gives every processor it has made.
struct NleProcessorOptions {
  // Dates the identifiers of the Final Cut Pro 7 and Adobe documents
  // (empty: the system's clock).
  nle_fcp::IdClock idClock;
  // The program's plug-in folders, in order (the editing suite's database
  // library is looked for there; empty: the process's).
  std::vector<std::filesystem::path> pluginFolders;
};

// The processor that a configuration text names ("<NLE name='...'>").
// Throws std::invalid_argument for a null or empty text or one without a
// root element, NLEStatus 21010 for a name without a processor here.
NLE_EXPORT_API CVrkNLEProcessor* CreateNLEProcessor(const char* configuration);
NLE_EXPORT_API CVrkNLEProcessor* CreateNLEProcessor(const char* configuration, const NleProcessorOptions& options);

// The names the factory knows, in the order it tries them.
NLE_EXPORT_API const char* const* ProcessorNames();

// Ends what the library runs on its own (the editing suite's database
// updater and its worker); called by the program before its logging ends.
NLE_EXPORT_API void ShutdownLibrary();

}  // namespace nle_export

// The flat form lets no exception out: a configuration the factory refuses
// gives null, a null processor or a failure of the processor -1 (logged).
extern "C" {
// One factory under two names.
NLE_EXPORT_API CVrkNLEProcessor* CreateNLEProcessor(const char* configuration);
NLE_EXPORT_API CVrkNLEProcessor* CreateNLEProcessorC(const char* configuration);
// 0, or -1 for a null processor.
NLE_EXPORT_API int DeleteNLEProcessorC(CVrkNLEProcessor* processor);
NLE_EXPORT_API int AddLocatorsToExistingClip(CVrkNLEProcessor* processor, const char* clip, const char* locators);
NLE_EXPORT_API int DeleteLocatorsFromExistingClip(CVrkNLEProcessor* processor, const char* clip,
                                                  const char* locators);
}

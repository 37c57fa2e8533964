#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ftp/jobio/FilenameHandler.h"
#include "mediavocab/paths/QvnJobHelpers.h"

struct QUORVANE_JOB;
struct QUORVANE_DESTINATION;
class VrkMXFInfoEx;

namespace qvn::jobio {
class IQvnJob;
}

// Path helpers of the processors: UNC paths of this machine's own shares
// turned into local folders, destinations' target paths, Ovx clip names.
namespace ProcessorPaths {

// This machine: its host name and its IPv4 addresses. Tests set their own.
struct LocalMachine {
  std::string hostname;
  std::vector<std::string> addresses;
  static LocalMachine Current();
};

// The IPv4 addresses configured on this machine, appended to the list.
void GetLocalIPAddresses(std::vector<std::string>& out);

// A UNC path to a share of this machine (by host name or one of its
// addresses) as the local folder the share table maps it to; false with
// the input unchanged otherwise. The log id is written in the log lines.
bool Convert_UNC_to_local(std::string& out, uint32_t logId, const std::string& path,
                          const LocalMachine& machine = LocalMachine::Current());

// An Ovx clip destination: a 45-character clip name gives the clip id, the
// UmID and the clip name; the target path is the folder part followed by
// the clip file name built from the clip id and the clip information (the
// destination's own, else the source's). 4135 when no name can be built.
void ParseOvxDestinationPath(QUORVANE_DESTINATION& destination, const VrkMXFInfoEx* source = nullptr,
                             QvnJobHelpers::IClipIdGenerator& ids = QvnJobHelpers::MachineClipIdGenerator(),
                             const QvnJobHelpers::HelperTiming& timing = {});

// The target path of every destination of the job; taken names are added
// to the list and avoided; `naming` as the settings give it.
void PrepareDestinationPaths(QUORVANE_JOB& job, std::vector<std::string>& usedFileNames,
                             const qvn::jobio::UniqueNameOptions& naming);

// The job's and each destination's automatic grab folder and file name,
// expanded with the path macros; an empty folder gives 4135.
void PrepareAutoGrabPaths(QUORVANE_JOB& job, int32_t encodingMode);

}  // namespace ProcessorPaths

#pragma once

#include <memory>
#include <string>

#include "jobs/edl/MetaProcErrorHandler.h"
#include "jobs/edl/nle/NleTimeline.h"
#include "mediavocab/clipinfo/VrkMXFInfoEx.h"

class COvxGbMetaProcEDLHandler;

// An EDL read into calls on the EDL handler, and written back after the child
// jobs ran. CreateEDLParser picks the implementation for an EDL.
class COvxGbMetaProcEDLParser : public COvxGbMetaProcErrorHandler {
 public:
  enum EDLType { kUnknown = 0, kVrkEdl = 1 };

  COvxGbMetaProcEDLParser() = default;
  ~COvxGbMetaProcEDLParser() override = default;
  COvxGbMetaProcEDLParser(const COvxGbMetaProcEDLParser&) = delete;
  COvxGbMetaProcEDLParser& operator=(const COvxGbMetaProcEDLParser&) = delete;

  virtual int GetEDLType() { return kUnknown; }
  // 0 on success. With `updateIds` the parser also writes the source medias'
  // internal ids into its document.
  virtual int Parse(COvxGbMetaProcEDLHandler* handler, int updateIds) {
    (void)handler, (void)updateIds;
    return -1;
  }
  virtual int HasEDL() { return 0; }
  virtual int Save(const char* path) {
    (void)path;
    return -1;
  }
  virtual int UpdateSourceEDL(COvxGbMetaProcEDLHandler* handler) {
    (void)handler;
    return -1;
  }

  // `sourceEdl` is raw EDL XML or the path of an EDL file. Null when no
  // parser can read it; nothing is written to the status then.
  static std::unique_ptr<COvxGbMetaProcEDLParser> CreateEDLParser(const char* sourceEdl,
                                                                  const VrkMXFInfoEx* targetClipInfo,
                                                                  XStatusInterface* jobStatus);

  sTimeLineInfo timeLineInfo;
  VrkMXFInfoEx targetClipInfo;
};

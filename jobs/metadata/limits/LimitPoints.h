#pragma once

#include <cstdint>

#include "jobs/model/QvnJob.h"
#include "mediavocab/clipmeta/info/VrkMXFClipInfo.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "toolbox/datetime/TcDate.h"

namespace qvn::limits {

inline void SetJobCode(QUORVANE_JOB* job, int32_t code) {
  job->xStatus.SetCode(static_cast<XStatusCode>(code));
}

// A packed point set to date and marked present.
inline void StorePoint(VrkMXFClipInfo::PackedTc& point, const TcDate& date) {
  date.Encode8(false, point.bytes);
  point.bPresent = 1;
}

// A packed point moved by n fields; an absent one stays absent.
inline void MovePoint(VrkMXFClipInfo::PackedTc& point, int64_t n) {
  if (point.bPresent == 0) return;
  TcDate date;
  date.Decode8(false, point.bytes);
  if (n >= 0) {
    date.AddFields(n);
  } else {
    date.SubtractFields(-n);
  }
  date.Encode8(false, point.bytes);
}

}  // namespace qvn::limits

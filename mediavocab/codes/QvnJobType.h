#pragma once

#include <cstdint>

// The kinds of job a request asks for, by their number on the wire and in
// the job list. Header-only, for the lower layers too.
enum QvnJobType : int32_t {
  kJobBackup = 1,
  kJobAvidIngest = 2,
  kJobCopy = 3,
  kJobOvxTransfer = 4,
  kJobCancel = 5,
  kJobDelete = 6,
  kJobGrabField = 7,
  kJobUpdate = 8,
  kJobRewrap = 9,
  kJobTranscode = 11,
  kJobEdlBackup = 12,
  kJobShutdown = 13,
  kJobMove = 14,
  kJobMetadata = 15,
  kJobReferencing = 16,
};

#pragma once

#include <cstdint>
#include <ostream>

// The kinds of job a request asks for, by their number on the wire and in
// the job list. Header-only, for the lower layers too.
enum class QvnJobType : int32_t {
  kNone = 0,  // no type given (a job run as asked has no other requested type)
  kBackup = 1,
  kAvidIngest = 2,
  kCopy = 3,
  kOvxTransfer = 4,
  kCancel = 5,
  kDelete = 6,
  kGrabField = 7,
  kUpdate = 8,
  kRewrap = 9,
  kTranscode = 11,
  kEdlBackup = 12,
  kShutdown = 13,
  kMove = 14,
  kMetadata = 15,
  kReferencing = 16,
};

// A job type read from outside (a request, a job file, the settings): kept as
// it is, known or not; the processors' table tells which it serves. Logs print
// the number.
constexpr QvnJobType QvnJobTypeOf(int32_t code) { return static_cast<QvnJobType>(code); }
constexpr int32_t Code(QvnJobType type) { return static_cast<int32_t>(type); }
// A type this numbering names (kNone and numbers it has no name for are not).
constexpr bool IsJobType(QvnJobType type) {
  switch (type) {
    case QvnJobType::kBackup:
    case QvnJobType::kAvidIngest:
    case QvnJobType::kCopy:
    case QvnJobType::kOvxTransfer:
    case QvnJobType::kCancel:
    case QvnJobType::kDelete:
    case QvnJobType::kGrabField:
    case QvnJobType::kUpdate:
    case QvnJobType::kRewrap:
    case QvnJobType::kTranscode:
    case QvnJobType::kEdlBackup:
    case QvnJobType::kShutdown:
    case QvnJobType::kMove:
    case QvnJobType::kMetadata:
    case QvnJobType::kReferencing:
      return true;
    case QvnJobType::kNone:
      break;
  }
  return false;
}
inline std::ostream& operator<<(std::ostream& os, QvnJobType type) { return os << Code(type); }

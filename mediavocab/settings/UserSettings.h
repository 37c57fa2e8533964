#pragma once

// The per-user settings the libraries read, HKCU "Software\Vrk Systems\..."
// values, one reader each. Like the machine settings they are read when the
// reader is called. A value missing under an existing key is written with
// its default so that an administrator finds it; the reader says so, and the
// module logs it in its own words.

#include <cstdint>

namespace qvn::settings {

struct CreatedOrRead {
  int32_t value = 0;
  bool created = false;  // missing, and written with its default
};

// --- "Software\Vrk Systems\Quorvane" ---

// "MinFieldsToWriteBeforeRefInVmdb": the fields a clip has before the media
// database is told of it; 1000.
inline constexpr int32_t kDefaultMinFieldsBeforeVmdbReference = 1000;
CreatedOrRead MinFieldsBeforeVmdbReference();

// "Tolvo Retry Count", "Tolvo Retry Interval" (ms): the media database
// library's attempts; 5 and 1.
inline constexpr int32_t kDefaultTolvoRetryCount = 5;
inline constexpr int32_t kDefaultTolvoRetryIntervalMs = 1;
CreatedOrRead TolvoRetryCount();
CreatedOrRead TolvoRetryIntervalMs();

}  // namespace qvn::settings

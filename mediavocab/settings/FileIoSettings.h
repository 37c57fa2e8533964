#pragma once

// The toolbox file reader's and writer's settings as the machine has them
// now, for the callers that make one.

#include "mediavocab/settings/MachineSettings.h"
#include "toolbox/file/FileIoCommon.h"

namespace qvn::settings {

inline VrkTbx::CFileIoSettings FileReaderSettings() {
  VrkTbx::CFileIoSettings s;
  s.dwReaderNoBuffering = FileReaderNoBuffering();
  return s;
}

inline VrkTbx::CFileIoSettings FileWriterSettings() {
  VrkTbx::CFileIoSettings s;
  s.dwWriterMode = FileWriterMode();
  s.dwWriterNoBuffering = FileWriterNoBuffering();
  return s;
}

}  // namespace qvn::settings

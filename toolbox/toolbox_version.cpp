/*
 * Supplies two version strings: a constant one, and one formatted into the caller's buffer, left
 * empty if that is short.
 */
#include "toolbox/toolbox_version.h"

#include <cstdio>

namespace VrkTbx {

const char* GetVersionString() { return QVN_VERSION_STRING; }

}  // namespace VrkTbx

char* TbxGetVersionString(char* buffer, unsigned nLength) {
  if (buffer == nullptr || nLength == 0) return buffer;
  buffer[0] = '\0';
  if (nLength > 10) std::snprintf(buffer, nLength, "%02d.%02d.%02d", 3, 2, 47);
  return buffer;
}

#pragma once

namespace VrkTbx {

// Version of the maker's components, as reported by "GetCodecVersionString".
const char* GetVersionString();

}  // namespace VrkTbx

// The toolbox's own version "03.02.47" written into buffer when nLength is
// more than 10, else buffer left empty ("" when nLength is not 0); returns
// buffer.
char* TbxGetVersionString(char* buffer, unsigned nLength);

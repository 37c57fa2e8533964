#pragma once

namespace VrkTbx {

// Version of the maker's components, as reported by "GetCodecVersionString".
const char* GetVersionString();

}  // namespace VrkTbx

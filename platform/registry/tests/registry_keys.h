#pragma once

namespace qvn::platform::regtest {

// The key the company's products share under HKLM.
inline constexpr const char* kCommon = "SOFTWARE\\Vrk Systems\\Common";

}  // namespace qvn::platform::regtest

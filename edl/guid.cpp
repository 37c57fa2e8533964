/*
 * Stores a GUID as bare characters without dashes and puts the dashes back only when it is
 * printed, so dashed and undashed texts compare equal.
 */
#include "edl/guid.h"

namespace vrkmd {

void Guid::Assign(std::string_view text) {
  text_.clear();
  for (char c : text) {
    if (c != '-') text_.push_back(c);
    if (text_.size() == 32) break;
  }
}

bool Guid::IsNull() const { return text_.empty() || text_ == "00000000000000000000000000000000"; }

std::string Guid::ToString() const {
  if (IsNull()) return {};
  static constexpr std::size_t kGroups[] = {8, 4, 4, 4, 12};
  std::string out;
  std::size_t pos = 0;
  for (std::size_t g = 0; g < 5; ++g) {
    if (g) out.push_back('-');
    // A short text still gets all four dashes: 0A1B2C3D4E prints as 0A1B2C3D-4E---, which Assign
    // turns back into the same characters.
    if (pos < text_.size()) {
      const std::size_t n = std::min(kGroups[g], text_.size() - pos);
      out.append(text_, pos, n);
      pos += n;
    }
  }
  return out;
}

std::ostream& operator<<(std::ostream& out, const Guid& guid) { return out << guid.ToString(); }

}  // namespace vrkmd

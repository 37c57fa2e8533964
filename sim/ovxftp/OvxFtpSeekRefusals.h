#pragma once

// Fields at which the simulated server refuses "SITE SEEK" (501), as a
// server does for a position it cannot start a transfer from.

#include <cstdint>
#include <set>

namespace ovxftp {

class SeekRefusals {
 public:
  // "--seek-refuse N[,N...]" (advancing i past its value): false when not that option.
  bool ParseOption(int argc, char** argv, int& i);
  bool Refuses(int64_t seek) const { return m_fields.count(seek) != 0; }

 private:
  std::set<int64_t> m_fields;
};

// The simulator process's refusals.
SeekRefusals& SeekFaults();

}  // namespace ovxftp

#include "testsupport/fuzz/run_expansion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"

namespace {

std::vector<uint8_t> ByteRun(uint8_t byte, uint32_t count) {
  std::vector<uint8_t> r = {'Q', 'V', 'N', 'R', 'U', 'N', byte};
  for (int s = 24; s >= 0; s -= 8) r.push_back(static_cast<uint8_t>(count >> s));
  return r;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> r;
  for (const auto& p : parts) r.insert(r.end(), p.begin(), p.end());
  return r;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Literal stretches are copied whole up to the next marker: markers cut
// short, next to each other, behind a false start and the limit falling in a
// literal or in a run must all come out as byte-by-byte expansion would.
TEST(ExpandRuns, LiteralsAndRunsAroundMarkersAndTheLimit) {
  struct Case {
    const char* what;
    std::vector<uint8_t> in;
    size_t limit;
    std::vector<uint8_t> want;
  };
  const std::vector<Case> cases = {
      {"literal only", Bytes("abcQVNRUxyz"), 100, Bytes("abcQVNRUxyz")},
      {"run between literals", Concat({Bytes("ab"), ByteRun('x', 3), Bytes("cd")}), 100, Bytes("abxxxcd")},
      {"adjacent runs", Concat({ByteRun('a', 2), ByteRun('b', 1), ByteRun(0, 2)}), 100,
       Concat({Bytes("aab"), {0, 0}})},
      {"false start before a marker", Concat({Bytes("QVQVNRU"), ByteRun('z', 2)}), 100, Bytes("QVQVNRUzz")},
      {"marker whole in the last 11 bytes", Concat({Bytes("q"), ByteRun('r', 4)}), 100, Bytes("qrrrr")},
      {"marker cut short at the end", Concat({Bytes("q"), {'Q', 'V', 'N', 'R', 'U', 'N', 'r', 0, 0}}), 100,
       Concat({Bytes("q"), {'Q', 'V', 'N', 'R', 'U', 'N', 'r', 0, 0}})},
      {"limit inside a literal", Bytes("abcdefgh"), 5, Bytes("abcde")},
      {"limit inside a literal after a run", Concat({ByteRun('a', 2), Bytes("bcdef")}), 4, Bytes("aabc")},
      {"limit inside a run", Concat({Bytes("ab"), ByteRun('c', 10), Bytes("d")}), 5, Bytes("abccc")},
      {"empty", {}, 100, {}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out = {'s', 't', 'a', 'l', 'e'};
    qvnfuzz::ExpandRuns(c.in.data(), c.in.size(), c.limit, out);
    EXPECT_EQ(out, c.want) << c.what;
    EXPECT_EQ(qvnfuzz::ExpandedSize(c.in.data(), c.in.size(), c.limit), c.want.size()) << c.what;
  }
}

// The file is written over the last input's in place: whatever that one held
// must not show through this one's zero runs or past its end.
TEST(WriteExpanded, FileOverALargerOneHoldsExactlyTheExpansion) {
  const qvn::testsupport::TempDir memory(std::filesystem::path("/dev/shm"), "qvn-expand-");
  const qvn::testsupport::TempDir disk;
  for (const auto* dir : {&memory, &disk}) {
    const std::string path = dir->FileString("input");
    const std::vector<std::vector<uint8_t>> inputs = {
        Concat({{'a', 'b'}, ByteRun(0xEE, 300000), {'c'}, ByteRun(0x11, 70000)}),
        Concat({{'x'}, ByteRun(0, 200000), {'y', 'Q', 'V'}, ByteRun(0x22, 5), ByteRun(0, 3)}),
        Concat({ByteRun(0, 90000), {'z'}}),
        {'Q', 'V', 'N', 'R', 'U', 'N', 1, 0},  // a marker cut short stays literal
        {},
    };
    for (size_t k = 0; k < inputs.size(); ++k) {
      const auto& in = inputs[k];
      std::vector<uint8_t> want;
      qvnfuzz::ExpandRuns(in.data(), in.size(), 1u << 20, want);
      size_t written = 0;
      ASSERT_TRUE(qvnfuzz::WriteExpanded(path, in.data(), in.size(), 1u << 20, &written)) << k;
      EXPECT_EQ(written, want.size()) << k;
      EXPECT_TRUE(ReadAll(path) == want) << "input " << k << " in " << dir->Path();
    }
  }
}

}  // namespace

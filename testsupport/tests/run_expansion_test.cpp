#include "testsupport/fuzz/run_expansion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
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


// A file written over the last input's expansion where the two inputs
// differ holds exactly this one's expansion: inputs that differ inside a
// marker, in a run's byte or count, past a run, in their length, and ones
// capped by the limit.
TEST(WriteExpanded, OverTheLastInputHoldsExactlyTheNewExpansion) {
  const qvn::testsupport::TempDir memory(std::filesystem::path("/dev/shm"), "qvn-expand-");
  const qvn::testsupport::TempDir disk;
  const auto base = Concat({{'h', 'Q', 'd'}, ByteRun(0, 70000), {'a', 'b'}, ByteRun(0x33, 5000), {'t', 'a', 'i', 'l'}});
  std::vector<std::vector<uint8_t>> variants;
  for (size_t at : {0, 1, 3, 5, 9, 12, 14, 15, 21, 27}) {
    auto v = base;
    v[at] ^= 0x5A;  // in the literals, in each marker and its byte and count
    variants.push_back(v);
  }
  variants.push_back(Concat({base, ByteRun(0, 10), {'m', 'o', 'r', 'e'}}));
  variants.push_back(std::vector<uint8_t>(base.begin(), base.begin() + 20));  // a marker cut short
  variants.push_back(Concat({base, {'Q', 'V', 'N', 'R', 'U', 'N', 7}}));
  variants.push_back(Concat({{'h', 'Q', 'd'}, ByteRun(0, 70001), {'a', 'b'}, ByteRun(0x33, 5000), {'t', 'a', 'i', 'l'}}));
  variants.push_back(Concat({{'h', 'Q', 'd'}, ByteRun(0x44, 70000), {'a', 'b'}, ByteRun(0x33, 5000), {'t', 'a', 'i', 'l'}}));
  variants.push_back(Concat({{'h', 'Q', 'd', 'e'}, ByteRun(0, 69999), {'a', 'b'}, ByteRun(0x33, 5000), {'t', 'a', 'i', 'l'}}));
  std::mt19937 random(7);
  for (int k = 0; k < 200; ++k) {
    auto v = variants[random() % variants.size()];
    if (v.empty()) continue;
    v[random() % v.size()] = static_cast<uint8_t>(random() % 2 ? 'Q' : random());
    if (random() % 4 == 0) v.resize(random() % (v.size() + 1));
    variants.push_back(v);
  }
  for (int k = 0; k < 3; ++k) variants.push_back(base);  // the same bytes again, under another limit
  for (const auto* dir : {&memory, &disk}) {
    const std::string path = dir->FileString("input");
    // The limit the same for every input, or changing from one to the next.
    for (int limits = 0; limits < 3; ++limits) {
      const auto limitOf = [&](size_t k) {
        return limits == 0 ? size_t{1} << 20 : limits == 1 || k % 3 == 0 ? size_t{70010} : size_t{1} << 20;
      };
      const std::vector<uint8_t>* last = &base;
      size_t lastLimit = limitOf(0);
      ASSERT_TRUE(qvnfuzz::WriteExpanded(path, base.data(), base.size(), lastLimit));
      for (size_t k = 0; k < variants.size(); ++k) {
        const auto& in = variants[k];
        const size_t limit = limitOf(k + 1);
        std::vector<uint8_t> want;
        qvnfuzz::ExpandRuns(in.data(), in.size(), limit, want);
        size_t written = 0;
        ASSERT_TRUE(qvnfuzz::WriteExpandedOver(path, in.data(), in.size(), limit, last->data(), last->size(), lastLimit,
                                               &written))
            << k;
        EXPECT_EQ(written, want.size()) << k;
        ASSERT_TRUE(ReadAll(path) == want) << "variant " << k << " limit " << limit << " in " << dir->Path();
        last = &in;
        lastLimit = limit;
      }
    }
  }
}
}  // namespace

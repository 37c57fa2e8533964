/*
 * Tests two kinds of stream: one that sends its bytes over UDP and can also write them to a file,
 * and a patch wrapper that passes data to an inner stream and later changes the finished file.
 * Streams are C-style objects whose function pointers take the stream itself as first argument.
 * The wrapper collects patches and a move record through control calls and applies them when it is
 * closed, which must come after the inner stream's release. Results are compared with the same
 * edits made on a string in memory.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sim/testpeers/vsftpd_peer.h"
#include "testsupport/testsupport.h"
#include "vrktranscoder/encoder/streams/KitBufstreams.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"

using VrkEncoder::bufstream;
namespace aux = VrkEncoder::kit_aux;

namespace {

// A fixed seed gives the same bytes on each run, and random content makes lost, doubled or swapped
// blocks visible.
std::string Random(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// Pushes n bytes from at on, cut to what is left; the default n means the rest. at must not exceed
// the size, or the subtraction wraps.
uint32_t Copy(bufstream* s, const std::string& bytes, size_t at = 0, size_t n = std::string::npos) {
  n = std::min(n, bytes.size() - at);
  return s->push(s, reinterpret_cast<const uint8_t*>(bytes.data() + at), static_cast<uint32_t>(n));
}

// The other way to write: ask for room in the stream's own buffer, fill it and confirm the count.
// A null from request means the size does not fit, and nothing is written.
bool Put(bufstream* s, const std::string& bytes) {
  uint8_t* w = s->request(s, static_cast<uint32_t>(bytes.size()));
  if (!w) return false;
  std::memcpy(w, bytes.data(), bytes.size());
  return s->confirm(s, static_cast<uint32_t>(bytes.size())) == bytes.size();
}

// A UDP receiver on loopback.
class Receiver {
 public:
  Receiver() {
    m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The tests read only after the sender has finished, so the datagrams have to wait in the
    // socket. A large buffer keeps them from being dropped.
    int size = 8 << 20;
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    // The port stays 0, which lets the system choose a free one; getsockname then tells which.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
  }
  ~Receiver() { ::close(m_fd); }
  int Port() const { return m_port; }
  // Every datagram until `total` bytes came (or none for 5 s).
  std::vector<std::string> Take(size_t total) {
    std::vector<std::string> got;
    size_t have = 0;
    char buf[65536];
    while (have < total) {
      pollfd p{m_fd, POLLIN, 0};
      // The 5 seconds count anew for each datagram. If some were lost, the loop ends here and the
      // caller's comparison fails instead of hanging.
      if (::poll(&p, 1, 5000) != 1) break;
      const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
      if (n < 0) break;
      got.emplace_back(buf, static_cast<size_t>(n));
      have += static_cast<size_t>(n);
    }
    return got;
  }

 private:
  int m_fd;
  int m_port = 0;
};

// Also checks that no datagram is larger than the payload limit.
std::string Join(const std::vector<std::string>& parts) {
  std::string all;
  for (const auto& p : parts) {
    EXPECT_LE(p.size(), VrkEncoder::kUdpPayload);
    all += p;
  }
  return all;
}

TEST(StreamingBufstream, ReceiverAndFileGetEveryByteExactly) {
  qvn::testsupport::TempDir dir{"qvn-kitudp-"};
  Receiver rx;
  auto factory = std::make_shared<VrkFormatDataWriterFactoryImpl>(false);
  const std::string path = (dir.Path() / "out.ts").string();
  bufstream* s = VrkEncoder::OpenStreamingBufstream(path.c_str(), 4096, "127.0.0.1", rx.Port(), factory);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->flags, 1u);
  // One byte more than the buffer of 4096 can hold.
  EXPECT_EQ(s->request(s, 4097), nullptr);
  const std::string bytes = Random(200000, 1);
  size_t at = 0;
  // Sizes below, equal to and above the buffer, each followed by a 700-byte request and confirm.
  // The mix checks that both ways of writing keep their common order, also with a partly filled
  // buffer.
  for (size_t n : {188u, 5000u, 1316u, 4096u, 1u, 3000u}) {
    ASSERT_EQ(Copy(s, bytes, at, n), n);
    at += n;
    ASSERT_TRUE(Put(s, bytes.substr(at, 700)));
    at += 700;
  }
  ASSERT_EQ(Copy(s, bytes, at), bytes.size() - at);
  s->release(s);
  EXPECT_EQ(qvn::testsupport::ReadFile(path), bytes);
  EXPECT_EQ(Join(rx.Take(bytes.size())), bytes);
}

TEST(StreamingBufstream, StreamingOnlyMakesNoFile) {
  qvn::testsupport::TempDir dir{"qvn-kitudp-"};
  Receiver rx;
  bufstream* s = VrkEncoder::OpenStreamingBufstream(nullptr, 1024, "127.0.0.1", rx.Port(), nullptr);
  ASSERT_NE(s, nullptr);
  const std::string bytes = Random(30000, 2);
  // Two pushes with a confirmed block between them: 20000 + 1000 + 9000 bytes make up the 30000.
  ASSERT_EQ(Copy(s, bytes, 0, 20000), 20000u);
  ASSERT_TRUE(Put(s, bytes.substr(20000, 1000)));
  ASSERT_EQ(Copy(s, bytes, 21000), 9000u);
  s->release(s);
  EXPECT_EQ(Join(rx.Take(bytes.size())), bytes);
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

// The directory does not exist, so the file cannot be created; the open must then return null and
// not a stream without its file.
TEST(StreamingBufstream, NoWriterNoStream) {
  auto factory = std::make_shared<VrkFormatDataWriterFactoryImpl>(false);
  EXPECT_EQ(VrkEncoder::OpenStreamingBufstream("/nonexistent-qvn/out.ts", 1024, nullptr, 0, factory), nullptr);
}

// The kit's move record: A at 8, E at 24, B at 32, D at 48, C at 56.
std::vector<uint8_t> MoveRecord(uint64_t a, uint64_t e, uint64_t b, uint64_t d, uint64_t c) {
  std::vector<uint8_t> r(64, 0);
  auto put = [&](size_t at, uint64_t v) { std::memcpy(r.data() + at, &v, 8); };
  put(8, a);
  put(24, e);
  put(32, b);
  put(48, d);
  put(56, c);
  return r;
}

void SendPatch(bufstream* s, uint64_t offset, const std::string& bytes) {
  // The patch only points at the bytes, and callers pass temporary strings. The stream must take
  // its own copy before control returns.
  VrkEncoder::KitPatch p{offset, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size())};
  EXPECT_EQ(s->control(s, 0, aux::kPatch, &p, sizeof p), 0u);
}

// The file after moving [e, e+b) to a and [d, e) up to end at a+b+c.
std::string Moved(const std::string& file, uint64_t a, uint64_t e, uint64_t b, uint64_t d, uint64_t c) {
  const uint64_t t = a + b + c;
  std::string out = file;
  if (out.size() < t) out.resize(t);
  // Both replacements read from the untouched input, so overlapping ranges do no harm. With a = d
  // = 100, e = 15000, b = 5000 and c = 14900 the end t is 20000: bytes 100 to 14999 go to 5100,
  // and the last 5000 go to 100.
  out.replace(d + (t - e), e - d, file.substr(d, e - d));
  out.replace(a, b, file.substr(e, b));
  return out;
}

class PatchBufstream : public ::testing::TestWithParam<bool> {
 protected:
  // Opens the file stream and the wrapper of the variant under test.
  void Open() {
    if (GetParam()) {
      inner = VrkEncoder::OpenWriterBufstream(path.c_str(), 65536, nullptr, factory);
      ASSERT_NE(inner, nullptr);
      wrapper = VrkEncoder::OpenWriterPatchBufstream(inner, 65536, nullptr, factory);
    } else {
      inner = VrkEncoder::OpenFileBufstream(path.c_str(), 65536);
      ASSERT_NE(inner, nullptr);
      wrapper = VrkEncoder::OpenPatchBufstream(inner);
    }
    ASSERT_NE(wrapper, nullptr);
  }
  // The encoders' order: the file stream first, then the wrapper.
  void Finish(int32_t abort) {
    inner->release(inner);
    // errno is cleared before done and saved right after it, because the release that follows
    // could change it.
    errno = 0;
    wrapper->done(wrapper, abort);
    closeErrno = errno;
    wrapper->release(wrapper);
  }
  // Must stay above path, which is built from it.
  qvn::testsupport::TempDir dir{"qvn-kitpatch-"};
  std::string path = (dir.Path() / "movie.mp4").string();
  std::shared_ptr<VrkFormatDataWriterFactoryImpl> factory = std::make_shared<VrkFormatDataWriterFactoryImpl>(false);
  bufstream* inner = nullptr;
  bufstream* wrapper = nullptr;
  int closeErrno = 0;
};

TEST_P(PatchBufstream, PatchesInOrderThenTheBlockAboveOneMebibyteMoves) {
  Open();
  EXPECT_EQ(wrapper->flags, 0u);
  const std::string body = Random(3 * 1048576 + 123, 4);
  ASSERT_EQ(Copy(wrapper, body), body.size());
  SendPatch(wrapper, 10, "AAAAAAAA");
  SendPatch(wrapper, 12, "bb");  // later patches win
  // Move the last 9000 bytes to 500; the data from 500 shifts up.
  const uint64_t e = body.size() - 9000, b = 9000, d = 500, a = 500, c = e - d;
  const auto record = MoveRecord(a, e, b, d, c);
  EXPECT_EQ(wrapper->control(wrapper, 0, aux::kRelocation, const_cast<uint8_t*>(record.data()), 64), 0u);
  Finish(0);
  EXPECT_EQ(closeErrno, 0);
  std::string patched = body;
  // The second patch overwrites two bytes of the first. The patches are applied before the move,
  // so their offsets refer to the file as it was written.
  patched.replace(10, 8, "AAbbAAAA");
  EXPECT_TRUE(qvn::testsupport::ReadFile(path) == Moved(patched, a, e, b, d, c));
}

TEST_P(PatchBufstream, AbortAppliesNoPatchButStillMoves) {
  Open();
  const std::string body = Random(20000, 5);
  ASSERT_EQ(Copy(wrapper, body), body.size());
  SendPatch(wrapper, 0, "XXXX");
  const uint64_t e = 15000, b = 5000, d = 100, a = 100, c = e - d;
  const auto record = MoveRecord(a, e, b, d, c);
  wrapper->control(wrapper, 0, aux::kRelocation, const_cast<uint8_t*>(record.data()), 64);
  // The abort flag drops the patch, so the expected file starts from the unpatched body, yet the
  // move record is still carried out.
  Finish(1);
  EXPECT_TRUE(qvn::testsupport::ReadFile(path) == Moved(body, a, e, b, d, c));
}

TEST_P(PatchBufstream, AFailedPatchFailsTheClose) {
  Open();
  ASSERT_EQ(Copy(wrapper, "0123456789"), 10u);
  SendPatch(wrapper, 2, "ab");
  inner->release(inner);
  // With the directory gone, the file can no longer be opened for the patch. done is not called
  // here, so release has to apply the patches itself and report the failure through errno.
  std::filesystem::remove_all(dir.Path());
  errno = 0;
  wrapper->release(wrapper);
  EXPECT_EQ(errno, EIO);
}

// Over FTP (Debian's vsftpd, which truncates a store restarted at 0) the
// patches, the first at the file's start, leave the rest of the file whole.
TEST(PatchBufstreamOverFtp, PatchesAtTheStartKeepTheRestOfTheFile) {
  qvn::testsupport::TempDir dir{"qvn-kitpatch-ftp-"};
  qvn::testpeers::VsftpdPeer server{dir.Path() / "ftp"};
  auto factory = std::make_shared<VrkFormatDataWriterFactoryImpl>(false);
  const std::string url = "ftp://anonymous:guest@" + server.Address() + "/data/movie.bin";
  bufstream* inner = VrkEncoder::OpenWriterBufstream(url.c_str(), 65536, nullptr, factory);
  ASSERT_NE(inner, nullptr);
  bufstream* wrapper = VrkEncoder::OpenWriterPatchBufstream(inner, 65536, nullptr, factory);
  ASSERT_NE(wrapper, nullptr);
  const std::string body = Random(300000, 6);
  ASSERT_EQ(Copy(wrapper, body), body.size());
  SendPatch(wrapper, 0, "HEAD");
  SendPatch(wrapper, 200000, "MIDDLE");
  // Ends the upload before the patches are sent, as each of them changes the file already stored
  // on the server.
  inner->release(inner);
  errno = 0;
  wrapper->done(wrapper, 0);
  EXPECT_EQ(errno, 0);
  wrapper->release(wrapper);
  std::string patched = body;
  patched.replace(0, 4, "HEAD");
  patched.replace(200000, 6, "MIDDLE");
  const std::string stored = qvn::testsupport::ReadFile(server.Root() / "data" / "movie.bin");
  // A file cut off by the patch at offset 0 shows here by its length, ahead of the comparison of
  // the contents.
  EXPECT_EQ(stored.size(), patched.size());
  EXPECT_TRUE(stored == patched);
}

// The names replace the bare parameter values in the test output.
INSTANTIATE_TEST_SUITE_P(Variants, PatchBufstream, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "DataWriter" : "File"; });

TEST(PatchBufstreamOpen, NeedsANamedInnerAndSwallowsItsRefusals) {
  EXPECT_EQ(VrkEncoder::OpenPatchBufstream(nullptr), nullptr);
  // Opened without a path, so it has no file name to give, and the wrapper needs one to reach the
  // file later.
  bufstream* nameless = VrkEncoder::OpenStreamingBufstream(nullptr, 1024, nullptr, 0, nullptr);
  ASSERT_NE(nameless, nullptr);
  EXPECT_EQ(VrkEncoder::OpenPatchBufstream(nameless), nullptr);
  // The refused open did not take the stream over, so the caller still has to release it.
  nameless->release(nameless);

  qvn::testsupport::TempDir dir{"qvn-kitpatch-"};
  bufstream* inner = VrkEncoder::OpenFileBufstream((dir.Path() / "x.bin").c_str(), 64);
  bufstream* w = VrkEncoder::OpenPatchBufstream(inner);
  ASSERT_NE(w, nullptr);
  // Too short for the file name. The inner stream answers with 0xFFFFFFFF, while the wrapper
  // returns 0 for the same request.
  char tiny[2];
  EXPECT_EQ(inner->control(inner, 0, aux::kFileName, tiny, sizeof tiny), 0xFFFFFFFFu);
  EXPECT_EQ(w->control(w, 0, aux::kFileName, tiny, sizeof tiny), 0u);
  inner->release(inner);
  w->release(w);
}

}  // namespace

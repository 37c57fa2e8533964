// The session's socket transport: the bytes it sends and reads are those of
// a plain buffered transport whatever the sizes of the writes and reads, and
// a server gone shows as the transport errors the session reports.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransportException.h>
#include <vector>

#include "writers/avid/isolation/AmtClientTransport.h"

namespace {

using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransportException;

constexpr std::size_t kBuffer = 256;

std::string Pattern(std::size_t n, int seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 31 + static_cast<std::size_t>(seed) + (i >> 8));
  return s;
}

struct Pair {
  int fds[2] = {-1, -1};
  std::shared_ptr<AmtClientTransport> transport;
  Pair() {
    EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
    transport = std::make_shared<AmtClientTransport>(std::make_shared<TSocket>(fds[0]), kBuffer);
  }
  ~Pair() {
    transport->close();
    if (fds[1] >= 0) close(fds[1]);
  }
  // Everything the peer receives until the transport's end is closed.
  std::string Drain() {
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = recv(fds[1], buf, sizeof buf, 0)) > 0;) got.append(buf, static_cast<size_t>(n));
    return got;
  }
  void Write(const std::string& s) {
    transport->write(reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint32_t>(s.size()));
  }
};

TEST(AmtClientTransport, WritesOfAnySizeLeaveInOrderAndSmallOnesWaitForTheFlush) {
  // Write sizes (0 = a flush), around the buffer's size.
  const std::vector<std::vector<std::size_t>> cases = {
      {10, 20, 0},                     // held, one flush
      {10, kBuffer, 5, 0},             // held bytes go out ahead of a large write
      {kBuffer - 1, 2, 0},             // a full buffer is sent before the next bytes
      {3, 300 * 1024, 0, 7, 9, 0},     // a picture between two runs of small writes
      {kBuffer * 3, kBuffer * 3, 0},   // two large writes, nothing held
  };
  for (const auto& sizes : cases) {
    Pair p;
    std::string received;
    std::thread peer([&] { received = p.Drain(); });
    std::string sent;
    int seed = 0;
    for (std::size_t n : sizes) {
      if (n == 0) {
        p.transport->flush();
        continue;
      }
      const std::string part = Pattern(n, ++seed);
      p.Write(part);
      sent += part;
    }
    p.Write(Pattern(4, 99));  // held, and dropped: the transport is closed unflushed
    p.transport->close();
    peer.join();
    EXPECT_EQ(sent, received) << sizes.size() << " writes";
  }
}

TEST(AmtClientTransport, ReadsWholeMessagesAcrossTheBufferAndLargeBodiesInPlace) {
  Pair p;
  const std::string small = Pattern(40, 1), large = Pattern(200 * 1024, 2), tail = Pattern(kBuffer + 3, 3);
  std::thread peer([&] {
    // In pieces, so reads meet partial data.
    const std::string all = small + large + tail;
    for (std::size_t at = 0; at < all.size(); at += 10000) {
      const std::string piece = all.substr(at, 10000);
      EXPECT_EQ(static_cast<ssize_t>(piece.size()), send(p.fds[1], piece.data(), piece.size(), MSG_NOSIGNAL));
    }
    shutdown(p.fds[1], SHUT_WR);
  });
  const auto readAll = [&](std::size_t n) {
    std::string s(n, '\0');
    p.transport->readAll(reinterpret_cast<uint8_t*>(s.data()), static_cast<uint32_t>(n));
    return s;
  };
  EXPECT_TRUE(p.transport->peek());
  EXPECT_EQ(small, readAll(small.size()));
  EXPECT_EQ(large, readAll(large.size()));
  EXPECT_EQ(tail, readAll(tail.size()));
  peer.join();
  EXPECT_FALSE(p.transport->peek());
  try {
    readAll(1);
    ADD_FAILURE() << "read past the end";
  } catch (const TTransportException& e) {
    EXPECT_EQ(TTransportException::END_OF_FILE, e.getType());
    EXPECT_STREQ("No more data to read.", e.what());
  }
}

TEST(AmtClientTransport, AServerGoneFailsTheSendAndTheRead) {
  for (const std::size_t size : {std::size_t{10}, 100 * 1024 * std::size_t{1}}) {
    Pair p;
    close(p.fds[1]);
    p.fds[1] = -1;
    try {
      p.Write(Pattern(size, 1));
      p.transport->flush();
      ADD_FAILURE() << size;
    } catch (const TTransportException& e) {
      EXPECT_EQ(0u, std::string(e.what()).rfind("Write to pipe failed: ", 0)) << e.what();
    }
    uint8_t b = 0;
    EXPECT_THROW(p.transport->readAll(&b, 1), TTransportException);
  }
}

}  // namespace

// The asynchronous send socket sends what the socket takes at once itself and
// hands only the rest of a send that would block to its thread.

#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "ftp/AsyncSendSocket.h"
#include "sim/testpeers/scripted_peer.h"

using qvn::testpeers::ConnectFrom;
using qvn::testpeers::ScriptedListener;

namespace {

int ThreadsOfProcess() {
  DIR* d = ::opendir("/proc/self/task");
  if (!d) return -1;
  int n = 0;
  while (const dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
  ::closedir(d);
  return n;
}

std::string Pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 4093) % 251);
  return s;
}

TEST(AsyncSendDirect, ASendTakenAtOnceStartsNoThreadAndABlockedOneDoes) {
  ScriptedListener listener;
  auto peer = ConnectFrom("", listener.Port());
  auto reader = listener.Accept();  // never reads
  ASSERT_GE(reader.Fd(), 0);
  const int before = ThreadsOfProcess();
  VrkFtpClient::CAsyncSendSocket socket(::dup(peer.Fd()), std::chrono::milliseconds(100), "direct");
  EXPECT_EQ(socket.Send("USER x\r\n", 8), 8);
  EXPECT_EQ(socket.Send("PASS y\r\n", 8), 8);
  EXPECT_EQ(ThreadsOfProcess(), before) << "a send the socket took at once went through a thread";
  const std::string big(64u << 20, 'q');
  EXPECT_EQ(socket.Send(big.data(), static_cast<uint32_t>(big.size())), -1);
  EXPECT_EQ(errno, ETIMEDOUT);
  EXPECT_EQ(ThreadsOfProcess(), before + 1) << "the blocked rest was not handed to a thread";
  EXPECT_EQ(socket.Send("x", 1), -1) << "a send overtook the blocked one";
  EXPECT_TRUE(socket.StopSendData());
  EXPECT_EQ(socket.Send("x", 1), -1) << "a stopped socket still sends";
  EXPECT_EQ(errno, ENOTCONN);
  socket.Close();
}

TEST(AsyncSendDirect, ASendThatBlocksPartWayArrivesWholeAndInOrder) {
  ScriptedListener listener;
  auto peer = ConnectFrom("", listener.Port());
  auto reader = listener.Accept();
  ASSERT_GE(reader.Fd(), 0);
  const std::string sent = Pattern(24u << 20);
  const std::string expected = sent + "end";
  std::string got;
  std::thread drain([&] {
    // Slow at first, so that the socket's buffers fill and the rest must wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    char buf[1 << 16];
    ssize_t n;
    while (got.size() < expected.size() && (n = ::recv(reader.Fd(), buf, sizeof buf, 0)) > 0)
      got.append(buf, static_cast<size_t>(n));
  });
  VrkFtpClient::CAsyncSendSocket socket(::dup(peer.Fd()), std::chrono::milliseconds(10000), "split");
  EXPECT_EQ(socket.Send(sent.data(), static_cast<uint32_t>(sent.size())), static_cast<int>(sent.size()));
  EXPECT_EQ(socket.Send("end", 3), 3);
  drain.join();
  EXPECT_EQ(socket.BytesSent(), sent.size() + 3);
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << "the bytes sent directly and by the thread were mixed up";
  EXPECT_TRUE(socket.StopSendData());
  socket.Close();
}

}  // namespace

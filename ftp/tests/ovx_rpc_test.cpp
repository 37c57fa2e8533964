// The RPC side channel against the simulator: opening, the seven functions in
// both byte orders, argument checks and reply faults.

#include <gtest/gtest.h>

#include "ftp/tests/OvxSimPeer.h"

using namespace std::chrono_literals;
using ovxtest::Count;
using ovxtest::OvxSim;
using ovxtest::TestOvxClient;

namespace {
// The values of sequence 7 are, in order, the in point 100, out point 900, protection 12, capacity
// 5000 and the growing flag. Sequence 8 is the one the server answers as unknown.
const std::vector<std::string> kSeqArgs = {"--seq", "7=100,900,12,5000,1", "--seq", "8=0,0,0,0,0",
                                           "--start-date", "0x0000100000000000"};

struct RpcClient {
  // Only enters the server in the list. Each test connects by itself, so that calls made without a
  // connection can be checked too.
  explicit RpcClient(OvxSim& sim) {
    OvxFtpTimings t;
    t.rpcTimeout = 300ms;
    t.rpcOnlinePause = 1ms;
    client.SetOvxTimings(t);
    client.AddFtpServer(sim.Server());
  }
  TestOvxClient client;
};

// Keeps the lines the simulator logs for RPC requests it received, with function number and
// length. An empty result therefore proves that nothing was sent.
std::vector<std::string> RpcLines(const OvxSim& sim) {
  std::vector<std::string> out;
  for (const auto& l : sim.Commands())
    if (l.rfind("RPC ", 0) == 0) out.push_back(l);
  return out;
}
}  // namespace

TEST(OvxRpc, RequestLayoutAndIds) {
  OvxFtpClient::COvxRPCCommand command;
  command.SetFunction(OvxFtpClient::kRpcSeqInOut);
  command.WriteHeader(1000);
  command.Put16(7);
  // Comes after the arguments, because the length field must count the whole request.
  command.Finalize();
  const uint8_t* r = command.Request();
  // The 16-bit fields are stored low byte first: 1000 at offset 4, the request id at 6, the total
  // length at 8, the argument 7 at 10 and the function number 3 at 14.
  ASSERT_EQ(command.RequestLength(), 16);
  EXPECT_EQ(r[0], 0x48);
  EXPECT_EQ(r[1], 0x42);
  EXPECT_EQ(r[2] | r[3], 0);
  EXPECT_EQ(r[4] | (r[5] << 8), 1000);
  EXPECT_EQ(r[6] | (r[7] << 8), command.RequestId());
  EXPECT_EQ(r[8] | (r[9] << 8), 16);
  EXPECT_EQ(r[10] | (r[11] << 8), 7);
  EXPECT_EQ(r[14] | (r[15] << 8), 3);
  EXPECT_NE(command.RequestId(), 0);
  // The id has 16 bits, so 70000 calls pass the wrap at 65536. Zero has to be skipped there.
  for (int i = 0; i < 70000; ++i) ASSERT_NE(OvxFtpClient::COvxRPCCommand::NextRequestId(), 0);
  uint32_t v;
  EXPECT_FALSE(command.ReadValue(v));  // not parsed
}

TEST(OvxRpc, OpenConnection) {
  {
    OvxSim sim;
    RpcClient c(sim);
    // The port is asked for over the control connection, so without one the call fails with -1.
    EXPECT_EQ(c.client.OpenRpcConnection(0), -1);  // no control connection
    ASSERT_TRUE(c.client.ConnectToOvxFtp());
    EXPECT_EQ(c.client.OpenRpcConnection(0), 0);
    EXPECT_TRUE(c.client.HasRpcConnection());
    EXPECT_EQ(c.client.OpenRpcConnection(0), 0);  // already open
    // Closed and opened again on the same control connection: the port is asked again.
    c.client.CloseRpcConnection();
    EXPECT_FALSE(c.client.HasRpcConnection());
    EXPECT_EQ(c.client.GetRpcPort(), sim.RpcPort());
    EXPECT_EQ(c.client.OpenRpcConnection(0), 0);
    EXPECT_TRUE(c.client.HasRpcConnection());
    // Closing the FTP side takes the RPC channel down with it.
    c.client.CloseFtp(true, false);
    EXPECT_FALSE(c.client.HasRpcConnection());
  }
  {
    OvxSim sim({"--no-rpcp"});
    RpcClient c(sim);
    ASSERT_TRUE(c.client.ConnectToOvxFtp());
    EXPECT_EQ(c.client.GetRpcPort(), 0);
    // Result 7 stands for a server that names no RPC port, and 5 below for one that names a port
    // but never reports the channel as connected.
    EXPECT_EQ(c.client.OpenRpcConnection(0), 7);
  }
  {
    OvxSim sim({"--rpcp-connected-after", "-1"});
    RpcClient c(sim);
    ASSERT_TRUE(c.client.ConnectToOvxFtp());
    EXPECT_EQ(c.client.GetRpcPort(), sim.RpcPort());
    EXPECT_EQ(c.client.OpenRpcConnection(0), 5);
    EXPECT_FALSE(c.client.HasRpcConnection());
    // One request from GetRpcPort, one for the port inside OpenRpcConnection, and four more checks
    // before it gives up.
    EXPECT_EQ(Count(sim.Commands(), "SITE RPCP"), 1u + 1u + 4u);
  }
}

TEST(OvxRpc, SevenFunctionsInBothByteOrders) {
  // Both rounds expect the same values and the same request lines: the server's byte order must
  // not show outside the client.
  for (bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "opposite order" : "client order");
    auto args = kSeqArgs;
    if (bigEndian) args.push_back("--rpc-big-endian");
    OvxSim sim(args);
    RpcClient c(sim);
    ASSERT_TRUE(c.client.ConnectToOvxFtp());
    ASSERT_EQ(c.client.OpenRpcConnection(0), 0);
    auto& k = c.client;
    uint32_t in = 0, out = 0, prot = 0, cap = 0, field = 0, value = 0;
    bool growing = false;
    EXPECT_EQ(k.RpcSeqInOut(7, in, out, 1000), 0);
    EXPECT_EQ(in, 100u);
    EXPECT_EQ(out, 900u);
    in = out = 0;
    // The overload with an essence uses a function of its own, number 4 instead of 3, and its
    // request is one byte longer.
    EXPECT_EQ(k.RpcSeqInOut(7, 2, in, out, 1000), 0);
    EXPECT_EQ(out, 900u);
    EXPECT_EQ(k.RpcCapacity(7, cap, 1000), 0);
    EXPECT_EQ(cap, 5000u);
    EXPECT_EQ(k.RpcSeqStatus(7, prot, in, out, growing, 1000), 0);
    EXPECT_EQ(prot, 12u);
    EXPECT_TRUE(growing);
    // Cleared so that the next call has to set it again. A leftover true would hide a missing
    // value.
    growing = false;
    EXPECT_EQ(k.RpcSeqStatus(7, uint8_t{1}, prot, in, out, growing, 1000), 0);
    EXPECT_EQ(in, 100u);
    EXPECT_TRUE(growing);
    TcDate date;
    EXPECT_EQ(k.RpcField2Tc(0, 'B', 250, value, date, 1000), 0);
    EXPECT_EQ(value, 0x77u);
    // Field 250 lies 250 x 11988 = 2997000 above the start date. The next call turns this date
    // back into 250.
    EXPECT_EQ(date.ToUInt64(), 0x0000100000000000ull + 250 * 11988);
    EXPECT_EQ(k.RpcTc2Field(1, 'A', date, field, 1000), 0);
    EXPECT_EQ(field, 250u);
    EXPECT_EQ(k.RpcTc2Field(1, 'A', 42, field, 1000), 0);
    EXPECT_EQ(field, 42u);
    // A sequence the server does not know.
    EXPECT_EQ(k.RpcSeqInOut(8, in, out, 1000), 8);
    EXPECT_EQ(k.RpcSeqStatus(8, prot, in, out, growing, 1000), 8);
    EXPECT_EQ(k.RpcCapacity(8, cap, 1000), 8);
    EXPECT_EQ(RpcLines(sim), (std::vector<std::string>{"RPC 3 len 16", "RPC 4 len 17", "RPC 5 len 16", "RPC 6 len 16",
                                                        "RPC 7 len 17", "RPC 2 len 21", "RPC 1 len 29", "RPC 1 len 29",
                                                        "RPC 3 len 16", "RPC 6 len 16", "RPC 5 len 16"}));
  }
}

TEST(OvxRpc, ArgumentChecksSendNothing) {
  OvxSim sim(kSeqArgs);
  RpcClient c(sim);
  uint32_t v = 0, in = 0, out = 0;
  TcDate date;
  EXPECT_EQ(c.client.RpcSeqInOut(7, in, out, 1000), -1);  // no RPC connection
  ASSERT_TRUE(c.client.ConnectToOvxFtp());
  ASSERT_EQ(c.client.OpenRpcConnection(0), 0);
  // Cameras run from A to F in capitals: G and a small a both give 9. The first argument may be 0
  // or 1, anything else gives 10.
  EXPECT_EQ(c.client.RpcField2Tc(0, 'G', 1, v, date, 1000), 9);
  EXPECT_EQ(c.client.RpcField2Tc(2, 'A', 1, v, date, 1000), 10);
  EXPECT_EQ(c.client.RpcTc2Field(0, 'a', 1, v, 1000), 9);
  EXPECT_EQ(c.client.RpcTc2Field(5, 'A', 1, v, 1000), 10);
  EXPECT_EQ(c.client.RpcTc2Field(0, 'A', -1, v, 1000), 8);  // null date and no field
  TcDate set(0x0000100000000000ull);
  // Exactly one of date and field must be given; neither or both gives 8.
  EXPECT_EQ(c.client.RpcTc2Field(0, 'A', &set, 5, v, 1000), 8);  // both
  EXPECT_TRUE(RpcLines(sim).empty());
  // A version 11 server gets the plain sequence function for an essence.
  OvxSim v11({"--welcome", "220 Vrk FTP Server B: 2/8 (tv) 11", "--seq", "7=1,2,3,4,0"});
  RpcClient c11(v11);
  ASSERT_TRUE(c11.client.ConnectToOvxFtp());
  ASSERT_EQ(c11.client.OpenRpcConnection(0), 0);
  EXPECT_EQ(c11.client.RpcSeqInOut(7, 2, in, out, 1000), 0);
  // Function 3 with length 16 instead of 4 with 17: the essence is left out of the request.
  EXPECT_EQ(RpcLines(v11), std::vector<std::string>{"RPC 3 len 16"});
}

TEST(OvxRpc, ReplyFaults) {
  struct Case {
    const char* fault;
    int result;
    const char* logLine;
  } cases[] = {
      {"size", 3, "Unexpected RPC reply size"},
      {"id", 3, "Request and reply Id do not match"},
      {"function", 3, "Wrong fct Id"},
      {"error", 200, "RCP return error code: (5)"},
      {"split", 0, ""},
      {"leftover", 0, ""},
      {"silent", -3, "GetRpcMsgReply() failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    auto args = kSeqArgs;
    args.insert(args.end(), {"--rpc-fault", c.fault});
    OvxSim sim(args);
    RpcClient rc(sim);
    ASSERT_TRUE(rc.client.ConnectToOvxFtp());
    ASSERT_EQ(rc.client.OpenRpcConnection(0), 0);
    // Starts after the channel is open, so that the expected message can only come from the call
    // under test.
    ftptest::ScopedLogCapture log;
    uint32_t in = 0, out = 0;
    EXPECT_EQ(rc.client.RpcSeqInOut(7, in, out, 1000), c.result);
    // A reply in pieces and one followed by extra bytes are still good replies. The second call
    // shows that the stream is in step afterwards.
    if (c.result == 0) {
      EXPECT_EQ(in, 100u);
      if (std::string(c.fault) == "leftover") {
        // The leftover is on its way once the simulator says it sent it.
        for (int i = 0; i < 3000 && Count(sim.Commands(), "LEFTOVER sent") == 0; ++i)
          std::this_thread::sleep_for(10ms);
        // The loop above ends after 3000 pauses of 10 ms, about 30 s. The assert then stops the
        // test, since a second call without the leftover would prove nothing.
        ASSERT_EQ(Count(sim.Commands(), "LEFTOVER sent"), 1u);
      }
      in = 0;
      // Must skip the bytes left from the first reply instead of reading them as its own answer.
      EXPECT_EQ(rc.client.RpcSeqInOut(7, in, out, 1000), 0);
      EXPECT_EQ(in, 100u);
    } else {
      EXPECT_TRUE(log.capture->Contains(c.logLine));
    }
  }
}

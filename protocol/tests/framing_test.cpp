// The frame layer over a connected socket pair: what goes on the wire, what
// a short, long, late or broken frame does to the reader.

#include "protocol/FineException.h"
#include "protocol/ServiceConnection.h"
#include "protocol/tests/WireTestSupport.h"

#include "ProtocolApiMessages.pb.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace {

// Gives each test a connection on one end of a socket pair and the raw other end as the peer, so
// that a test can write any bytes, well formed or not, and see exactly what the connection sends.
class FramingTest : public ::testing::Test {
 protected:
  // Tests that loop over several broken frames call this again, since a connection that has failed
  // in the middle of a frame can't serve the next case.
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    m_conn = std::make_unique<Services::FileDescriptorServiceConnection>(fds[0]);
    m_peer = fds[1];
  }
  void TearDown() override {
    // -1 marks a peer that ClosePeer has already closed. Closing the number twice could hit a
    // descriptor opened since.
    if (m_peer >= 0) ::close(m_peer);
  }

  void SetReceiveTimeout(int nMs) {
    // Splits milliseconds into seconds and microseconds: 20 becomes 0 and 20000, 1500 becomes 1
    // and 500000.
    timeval tv{nMs / 1000, (nMs % 1000) * 1000};
    ASSERT_EQ(::setsockopt(m_conn->Socket(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv), 0);
  }
  void PeerWrite(const std::string& bytes) {
    ASSERT_EQ(::write(m_peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // A stream may deliver fewer bytes than asked for, so the read is repeated until n have arrived.
  // At the end of the stream the result is shorter than n, while an open but silent connection
  // blocks.
  std::string PeerRead(size_t n) {
    std::string out(n, '\0');
    size_t done = 0;
    while (done < n) {
      ssize_t r = ::read(m_peer, out.data() + done, n - done);
      if (r <= 0) break;
      done += static_cast<size_t>(r);
    }
    out.resize(done);
    return out;
  }
  void ClosePeer() {
    ::close(m_peer);
    m_peer = -1;
  }

  std::unique_ptr<Services::FileDescriptorServiceConnection> m_conn;
  int m_peer = -1;
};

TEST_F(FramingTest, EmptyMessageIsFourZeroBytes) {
  m_conn->WriteMessage(ProtocolApi::Request());
  EXPECT_EQ(ToHex(PeerRead(4)), "00 00 00 00");

  PeerWrite(HexBytes("00 00 00 00"));
  ProtocolApi::Response response;
  // Set beforehand to show that an empty frame still replaces the message: the flag must be gone
  // after the read.
  response.set_is_success(true);
  m_conn->ReadMessage(response);
  EXPECT_FALSE(m_conn->HasTimedOut());
  EXPECT_FALSE(response.has_is_success());
}

TEST_F(FramingTest, LengthIsLittleEndian) {
  ProtocolApi::Response response;
  response.set_is_success(false);
  response.set_exception(std::string(287, 'x'));  // 5 + 2 + 287 + 6 bytes
  m_conn->WriteMessage(response);
  std::string frame = PeerRead(304);
  ASSERT_EQ(frame.size(), 304u);
  // The body is 300 bytes, 0x012C, so the low byte 2C comes first. With the four bytes of the
  // length the frame has 304.
  EXPECT_EQ(ToHex(frame.substr(0, 4)), "2C 01 00 00");

  PeerWrite(frame);
  ProtocolApi::Response back;
  m_conn->ReadMessage(back);
  EXPECT_EQ(back.exception(), response.exception());
}

TEST_F(FramingTest, FrameArrivingInPiecesIsJoined) {
  std::string frame = HexBytes("06 00 00 00 F8 FF FF FF 0F 01");
  // Ten writes of one byte: four for the length and six for the body it announces.
  for (char c : frame) PeerWrite(std::string(1, c));
  ProtocolApi::Response response;
  m_conn->ReadMessage(response);
  EXPECT_TRUE(response.is_success());
}

TEST_F(FramingTest, PeerClosingBeforeOrInsideAFrameFails) {
  // The stream ends before the length, after two of its four bytes, and after two of the six body
  // bytes. All three are errors, so even a close between frames does not read as an empty message.
  for (const char* hex : {"", "06 00", "06 00 00 00 F8 FF"}) {
    SetUp();
    PeerWrite(HexBytes(hex));
    ClosePeer();
    ProtocolApi::Response response;
    try {
      m_conn->ReadMessage(response);
      ADD_FAILURE() << "read succeeded for " << hex;
    } catch (const FineException& e) {
      EXPECT_EQ(e.GetErrorCode(), 1);
      EXPECT_EQ(std::string(e.what()).rfind("Unable to read message: ", 0), 0u) << e.what();
    }
  }
}

TEST_F(FramingTest, LengthOverTheLimitIsRefusedBeforeReadingTheBody) {
  // Nothing follows the length: a reader that allocated and waited for the
  // body would hang or run out of memory here.
  for (const char* hex : {"FF FF FF FF", "01 00 00 04"}) {
    SetUp();
    PeerWrite(HexBytes(hex));
    ProtocolApi::Response response;
    try {
      m_conn->ReadMessage(response);
      ADD_FAILURE() << "read succeeded for " << hex;
    } catch (const FineException& e) {
      EXPECT_NE(std::string(e.what()).find("over the limit of 67108864 bytes"), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind("Unable to read message: ", 0), 0u);
    }
  }
}

TEST_F(FramingTest, BodyLongerThanTheReadAheadArrivesWhole) {
  // Past the first room and one growth: each part must keep what came before.
  ProtocolApi::Response response;
  std::string text(Services::kReadAheadBytes * 2 + 12345, 'a');
  // Marks every 4093rd byte with a letter from b to x, so that a part copied to the wrong place
  // changes the text.
  for (size_t i = 0; i < text.size(); i += 4093) text[i] = static_cast<char>('b' + i % 23);
  response.set_exception(text);
  // Writing needs a thread of its own: once the socket's buffer is full, WriteMessage waits until
  // PeerRead has taken something. The same holds below for PeerWrite and ReadMessage.
  std::thread writer([&] { m_conn->WriteMessage(response); });
  const std::string frame = PeerRead(4 + response.ByteSizeLong());
  writer.join();
  std::thread peer([&] { PeerWrite(frame); });
  ProtocolApi::Response back;
  m_conn->ReadMessage(back);
  peer.join();
  EXPECT_FALSE(m_conn->HasTimedOut());
  EXPECT_EQ(back.exception(), text);
}

TEST_F(FramingTest, LongLengthWithFewBytesFailsAtTheEnd) {
  // 60 MB announced, 100 bytes sent: the end of the stream, not the length,
  // ends the read.
  PeerWrite(HexBytes("00 00 C0 03") + std::string(100, '\x08'));
  // The announced 62914560 bytes are under the limit of 67108864, so the reader accepts the length
  // and waits for the body. Only this close ends the wait.
  ClosePeer();
  ProtocolApi::Response response;
  try {
    m_conn->ReadMessage(response);
    ADD_FAILURE() << "read succeeded";
  } catch (const FineException& e) {
    EXPECT_NE(std::string(e.what()).find("closed the connection"), std::string::npos) << e.what();
  }
}

TEST_F(FramingTest, BodyThatDoesNotParseFails) {
  // Both bytes have the top bit set, which in a varint means that more follow, so the first tag
  // never ends.
  PeerWrite(HexBytes("02 00 00 00 FF FF"));
  ProtocolApi::Response response;
  EXPECT_THROW(m_conn->ReadMessage(response), FineException);
}

TEST_F(FramingTest, TimeoutOnLengthLeavesMessageUntouched) {
  // Only two of the four length bytes arrive. A time-out is not thrown at this level: ReadMessage
  // returns normally and HasTimedOut has to be asked.
  SetReceiveTimeout(20);
  PeerWrite(HexBytes("06 00"));
  ProtocolApi::Response response;
  response.set_error_code(7);
  m_conn->ReadMessage(response);
  EXPECT_TRUE(m_conn->HasTimedOut());
  EXPECT_EQ(response.error_code(), 7);
}

TEST_F(FramingTest, BodyCutShortByTimeoutIsNotParsed) {
  SetReceiveTimeout(20);
  // The first bytes alone would parse as a complete error response.
  PeerWrite(HexBytes("0F 00 00 00 ED FF FF FF 0F 05 00 00 00"));
  // Nine of the 15 announced bytes are there. A reader that parsed them would hand an incomplete
  // answer to the client as a finished one.
  ProtocolApi::Response response;
  m_conn->ReadMessage(response);
  EXPECT_TRUE(m_conn->HasTimedOut());
  EXPECT_FALSE(response.has_error_code());

  // The flag is cleared by the next transfer.
  m_conn->WriteMessage(ProtocolApi::Request());
  EXPECT_FALSE(m_conn->HasTimedOut());
}

TEST_F(FramingTest, WriteToAClosedPeerFails) {
  ClosePeer();
  ProtocolApi::Request request;
  request.set_operation(ProtocolApi::CLOSE_CONNECTION);
  try {
    // The first write may already throw; the second is there in case the system still accepted the
    // first. SIGPIPE would by default end the whole test process, so the failure has to come back
    // as an error of the call.
    m_conn->WriteMessage(request);
    m_conn->WriteMessage(request);
    ADD_FAILURE() << "write succeeded";
  } catch (const FineException& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Unable to write message: ", 0), 0u) << e.what();
  }
}

TEST(FineExceptionText, CodesMessagesAndNames) {
  EXPECT_STREQ(FineException(12).what(), "Timeout");
  // With a code that has a fixed text, the caller's words go in front in brackets. A text without
  // a code is kept as it is and gets code 1.
  EXPECT_STREQ(FineException(5, "x").what(), "[x] Not implemented yet");
  EXPECT_STREQ(FineException("abc").what(), "abc");
  EXPECT_EQ(FineException("abc").GetErrorCode(), 1);
  EXPECT_STREQ(FineException(std::string()).what(), "");
  EXPECT_STREQ(FineException(99).what(), "???");
  EXPECT_STREQ(FineException(0).what(), "Success");
  // Code 1 has no fixed name, so it reads like the unknown code 99.
  EXPECT_STREQ(FineException::GetErrorName(1), "???");
  EXPECT_STREQ(FineException::GetErrorName(15), "Internal error");
  FineException copy = FineException(6, "clip");
  EXPECT_STREQ(copy.what(), "[clip] Inexistent key");
}

}  // namespace

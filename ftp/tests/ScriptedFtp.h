#pragma once

// Helpers for scripts of a scripted FTP peer.

#include <string>
#include <thread>

#include "sim/testpeers/scripted_peer.h"

namespace ftptest {

using qvn::testpeers::ScriptedConnection;
using qvn::testpeers::ScriptedPeer;

// Reads one command; records it; fails the script unless it starts with EXPECTED.
inline bool Expect(ScriptedConnection& c, ScriptedPeer& peer, const std::string& expected, std::string* got = nullptr) {
  std::string line;
  if (!c.ReadLine(line)) {
    peer.Fail("expected " + expected + ", the client sent nothing");
    return false;
  }
  peer.Record(line);
  if (got) *got = line;
  if (line.rfind(expected, 0) != 0) {
    peer.Fail("expected " + expected + ", got " + line);
    return false;
  }
  return true;
}

// Reads EXPECTED and answers REPLY (CR LF added).
inline bool Answer(ScriptedConnection& c, ScriptedPeer& peer, const std::string& expected, const std::string& reply) {
  if (!Expect(c, peer, expected)) return false;
  return c.Send(reply + "\r\n");
}

// Welcome, login without password, TYPE I; with RECOVERY the REST probe and its NOOP.
inline bool Greet(ScriptedConnection& c, ScriptedPeer& peer, bool recovery = false) {
  if (!c.Send("220 scripted\r\n") || !Answer(c, peer, "USER", "230 in") || !Answer(c, peer, "TYPE I", "200 binary"))
    return false;
  if (recovery) return Answer(c, peer, "REST 0", "350 ok") && Answer(c, peer, "NOOP", "200 ok");
  return true;
}

// A server that logs the client in and answers its QUIT.
inline void GreetAndQuit(ScriptedConnection& c, ScriptedPeer& peer) {
  Greet(c, peer);
  Answer(c, peer, "QUIT", "221 bye");
}

// Sends PIECES one by one with a pause between, so that they arrive apart.
inline void SendApart(ScriptedConnection& c, std::initializer_list<std::string> pieces) {
  for (const auto& p : pieces) {
    c.Send(p);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
}

}  // namespace ftptest

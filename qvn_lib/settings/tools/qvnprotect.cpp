// qvnprotect: the protected form of a password, for the values that take one
// (the registry's passwords, "password" of the graphics system's orad.cfg).
//
//   qvnprotect            reads the password (one line) and prints its "qvnp1:" form
//   qvnprotect --check    reads a stored value and says whether it opens
//
// The key is the running user's, below the data root (QUORVANE_ROOT): run it
// as the user the program runs as. The password is read from standard input
// (without echo on a terminal), never from the command line, and is printed
// nowhere. Exit status: 0 done (--check: the value opens); 1 --check: the
// value does not open with this user's key; 2 usage, or nothing was read;
// 3 --check: the value is not in the protected form; 4 the key cannot be
// made or read.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include <log4cxx/consoleappender.h>
#include <log4cxx/logger.h>
#include <log4cxx/patternlayout.h>

#include "toolbox/crypto/Protector.h"

namespace {

constexpr int kDoesNotOpen = 1;
constexpr int kUsage = 2;
constexpr int kNotProtected = 3;
constexpr int kNoKey = 4;

int Usage() {
  std::fputs(
      "usage: qvnprotect [--check]\n"
      "Reads a password from standard input and prints its protected form (\"qvnp1:...\"),\n"
      "made with the key of the running user below the data root (QUORVANE_ROOT).\n"
      "--check reads a stored value instead and tells whether this user's key opens it.\n",
      stderr);
  return kUsage;
}

// Echo off while a line is read from a terminal; restored on every way out.
class NoEcho {
 public:
  NoEcho() {
    if (::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &m_saved) == 0) {
      termios quiet = m_saved;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      m_active = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
  }
  ~NoEcho() {
    if (m_active) {
      ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_saved);
      std::fputc('\n', stderr);
    }
  }
  NoEcho(const NoEcho&) = delete;
  NoEcho& operator=(const NoEcho&) = delete;
  bool Active() const { return m_active; }

 private:
  termios m_saved{};
  bool m_active = false;
};

// One line of standard input without its line end ("\n" or "\r\n").
bool ReadLine(std::string& line, const char* prompt) {
  if (::isatty(STDIN_FILENO) == 1) std::fputs(prompt, stderr);
  NoEcho quiet;
  if (!std::getline(std::cin, line) && line.empty()) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return !line.empty();
}

// Why a key cannot be used reaches the user on standard error; the
// protector logs places, never values.
void LogToStandardError() {
  auto layout = std::make_shared<log4cxx::PatternLayout>(LOG4CXX_STR("qvnprotect: %m%n"));
  auto appender = std::make_shared<log4cxx::ConsoleAppender>(layout, LOG4CXX_STR("System.err"));
  auto root = log4cxx::Logger::getRootLogger();
  root->addAppender(appender);
  root->setLevel(log4cxx::Level::getWarn());
}

}  // namespace

int main(int argc, char** argv) {
  bool check = false;
  if (argc == 2 && std::string_view(argv[1]) == "--check")
    check = true;
  else if (argc != 1)
    return Usage();  // a password on the command line would be seen by every user of the machine
  LogToStandardError();

  std::string text;
  if (!ReadLine(text, check ? "Stored value: " : "Password: ")) {
    std::fputs("qvnprotect: nothing was read\n", stderr);
    return kUsage;
  }
  if (check) {
    if (!qvn::protect::IsProtected(text)) {
      std::fputs("qvnprotect: the value is not in the protected form\n", stderr);
      return kNotProtected;
    }
    if (!qvn::protect::Unprotect(text, "the value read")) {
      std::fputs("qvnprotect: the value does not open with this user's key\n", stderr);
      return kDoesNotOpen;
    }
    std::fputs("opens\n", stdout);
    return 0;
  }
  const auto stored = qvn::protect::Protect(text);
  if (!stored || stored->empty()) {
    std::fputs("qvnprotect: no key of this user could be made or read\n", stderr);
    return kNoKey;
  }
  std::fputs((*stored + "\n").c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : kNoKey;
}

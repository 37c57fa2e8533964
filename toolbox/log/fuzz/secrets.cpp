// The secret masker and the two log layers over it (log4cxx's layouts and
// the toolbox's own log files): texts that hold credentials of every form,
// built from the input, come out of each with no password left and nothing
// the server-list parser still reads as one.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <log4cxx/helpers/pool.h>
#include <log4cxx/logger.h>
#include <log4cxx/patternlayout.h>
#include <log4cxx/spi/loggingevent.h>

#include "toolbox/log/LogFile.h"
#include "toolbox/log/SecretMasking.h"
#include "toolbox/text/Secrets.h"

namespace {

// Passwords open with "Q7" and close with "Z9"; nothing else the texts hold
// has a capital or these digits, so a fragment of a password that survives
// shows as a marker.
class Builder {
 public:
  Builder(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool More() const { return m_at < m_size; }
  uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
  std::string Run(std::string_view alphabet, size_t max) {
    std::string out;
    for (size_t n = Byte() % (max + 1); n > 0; --n) out += alphabet[Byte() % alphabet.size()];
    return out;
  }
  std::string Password(std::string_view alphabet) { return "Q7" + Run(alphabet, 6) + "Z9"; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
};

constexpr std::string_view kWord = "abcxyz018";
constexpr std::string_view kHost = "abchost0.1";
constexpr std::string_view kPath = "abc/:@.%";
// What an address may hold unencoded in a password: not a blank, a quote, a
// bracket of XML nor the '|' between servers.
constexpr std::string_view kUrlPassword = "ab@:/\\%&=+!~-_.,;*#";
constexpr std::string_view kLoginPassword = "ab@:/%&=+!~-_.,*#";  // "OvxFtp=" ends at ';'
constexpr std::string_view kBase64 = "abAB09+/";  // '=' pads the end only
constexpr std::string_view kJoin = " []()=,;\n\"'<>";

// A password as the client reads it back: a '/' or '\\' after an '@' of
// the password would end the servers part there (the client would send
// what comes before), so a password holds separators only before its '@'s.
std::string UrlPassword(Builder& b, std::string_view alphabet = kUrlPassword) {
  std::string pw = b.Password(alphabet);
  const size_t at = pw.find('@');
  if (at != std::string::npos)
    pw.erase(std::remove_if(pw.begin() + static_cast<std::ptrdiff_t>(at), pw.end(),
                            [](char c) { return c == '/' || c == '\\'; }),
             pw.end());
  return pw;
}

std::string Server(Builder& b) {
  std::string s;
  const uint8_t kind = b.Byte() % 4;
  if (kind != 0) s += b.Run(kWord, 4);
  if (kind == 2 || kind == 3) s += ":" + UrlPassword(b);
  if (kind != 0) s += "@";
  s += "h" + b.Run(kHost, 5);
  if (b.Byte() % 3 == 0) s += ":" + std::to_string(b.Byte());
  return s;
}

std::string Segment(Builder& b, bool& bare) {
  switch (b.Byte() % 9) {
    case 0:
    case 1: {
      static const char* const kSchemes[] = {"ftp://", "FTP://", "http://", "ftp:\\\\", "ftp:"};
      std::string s = kSchemes[b.Byte() % 5];
      const int servers = 1 + b.Byte() % 3;
      for (int i = 0; i < servers; ++i) s += (i ? "|" : "") + Server(b);
      return s + "/" + b.Run(kPath, 8);
    }
    case 2:
      return "OvxFtp=" + b.Run(kWord, 3) + ":" + UrlPassword(b, kLoginPassword) + "@127.0.0.1,127.0.0.2;OvxNum=1";
    case 3: {
      const char quote = b.Byte() % 2 ? '"' : '\'';
      static const char* const kNames[] = {"password", "Password", "gbePassword", "interplayPassword"};
      std::string alphabet(kUrlPassword);
      alphabet += " <>|";
      std::string pw = b.Password(alphabet);
      std::erase(pw, quote);
      return std::string(kNames[b.Byte() % 4]) + "=" + quote + pw + quote;
    }
    case 4:
      return "<Password>" + b.Password("ab@:/ |\"'") + "</Password>";
    case 5:
      return "qvnp1:" + b.Password(kBase64) + std::string(b.Byte() % 3, '=');
    case 6:
      return "\nPASS " + b.Password("ab@: /|\"'<>") + "\r\n";
    case 7:
      bare = true;
      return Server(b) + "|" + Server(b) + "/" + b.Run(kPath, 4);
    default:
      return b.Run(kWord, 10);
  }
}

bool HoldsMarker(const std::string& text) {
  return text.find("Q7") != std::string::npos || text.find("Z9") != std::string::npos;
}

// Every address of the masked text, read by the parser from its scheme on,
// holds only masked passwords.
bool ParserFindsAPassword(const std::string& text) {
  for (size_t at = text.find("://"); at != std::string::npos; at = text.find("://", at + 1)) {
    size_t begin = at;
    while (begin > 0 && std::isalpha(static_cast<unsigned char>(text[begin - 1])) != 0) --begin;
    if (at - begin < 2) continue;  // no scheme: "://" inside a path
    for (const VrkTbx::ServerAddress& s : VrkTbx::ParseServerList(std::string_view(text).substr(begin)).servers)
      if (s.hasPassword && s.password != VrkTbx::kPasswordMask) return true;
  }
  return false;
}

void Check(const std::string& masked, const std::string& text) {
  if (HoldsMarker(masked) || ParserFindsAPassword(masked)) {
    std::fprintf(stderr, "text:   %s\nmasked: %s\n", text.c_str(), masked.c_str());
    std::abort();
  }
}

std::vector<std::string> g_forwarded;
void Forward(std::uintptr_t, const char* text) { g_forwarded.emplace_back(text); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Builder b(data, size);
  std::string text;
  bool bare = false;
  for (int i = 0; i < 6 && b.More(); ++i) {
    if (i) text += kJoin[b.Byte() % kJoin.size()];
    text += Segment(b, bare);
  }

  // The log layers see every form, words without a scheme too.
  const std::string logged = VrkTbx::MaskSecrets(text, VrkTbx::BareServers::kWords);
  Check(logged, text);
  if (const std::string again = VrkTbx::MaskSecrets(logged, VrkTbx::BareServers::kWords); again != logged) {
    std::fprintf(stderr, "text:   %s\nonce:   %s\ntwice:  %s\n%zu %zu\n", text.c_str(), logged.c_str(), again.c_str(), logged.size(), again.size());
    std::abort();
  }

  static const auto layout = std::make_shared<log4cxx::vrk::MaskingLayout>(
      std::make_shared<log4cxx::PatternLayout>("%-5p %m%n"));
  static const log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("fuzz.secrets");
  log4cxx::helpers::Pool pool;
  const auto event = std::make_shared<log4cxx::spi::LoggingEvent>(logger->getName(), log4cxx::Level::getError(),
                                                                   text, log4cxx::spi::LocationInfo());
  log4cxx::LogString line;
  layout->format(line, event, pool);
  Check(line, text);

  static CLogFile* const file = [] {
    auto* f = new CLogFile();
    f->SetCallback(0, &Forward);
    return f;
  }();
  g_forwarded.clear();
  file->Write(text.c_str());
  file->Printf("%s", text.c_str());
  for (const std::string& forwarded : g_forwarded) Check(forwarded, text);

  // The other texts (reports, answers, lists) name addresses with a scheme.
  if (!bare) {
    Check(VrkTbx::MaskSecrets(text), text);
    Check(VrkTbx::MaskSecrets(text, VrkTbx::BareServers::kWhole), text);
  }
  return 0;
}

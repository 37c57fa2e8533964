/*
 * Turns the two ways of naming a clip, a one-line clip address and an XML link file, into plain
 * structs, rewrites link files, and builds FTP addresses from either. ParseClipLink cuts an
 * address at its separators and hands key=value parts to SplitLinkKeyValues and
 * ParseOvxFtpAddress. ParseOvxLinkXml fills an OvxLinkFile, marking what is missing so that
 * IsComplete can tell whether the link is enough by itself. SaveOvxLinkXml edits the loaded tree
 * and then swaps the file under a named mutex and a lock file. FtpAddressOfClipLink tries the
 * forms in turn and joins the parts through LocationAddress.
 */
#include "vrkdatareader/ovx/OvxClipLink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include <log4cxx/logger.h>

#include "mediavocab/paths/ServerList.h"
#include "mediavocab/settings/MachineSettings.h"
#include "platform/paths/below_root.h"
#include "platform/win32/NamedMutex.h"
#include "toolbox/file/ReplaceFile.h"
#include "toolbox/log/CodePage.h"
#include "toolbox/xmlpp/xmlpp.h"
#include "toolbox/xmlpp/xmlwrapper.h"
#include "vrkdatareader/base/ReaderLog.h"

namespace {

constexpr char kPrefix[] = "Ovx:\\\\";
// Leaves out the terminating zero, so substr(kPrefixSize) starts right at the gateway name.
constexpr size_t kPrefixSize = sizeof(kPrefix) - 1;

// The readers' logger: the link lines belong to the reader that rewrites.
log4cxx::LoggerPtr Log() { return VrkReaderLogger(); }

size_t FindSeparator(const std::string& s, size_t from = 0) { return s.find_first_of("\\/", from); }

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

std::string Value(const std::map<std::string, std::string>& kv, const char* key, const std::string& def = {}) {
  auto it = kv.find(key);
  return it == kv.end() ? def : it->second;
}

// One MiB. FtpAddressOfClipLink reads up to one byte more than this, which is how it notices a
// larger file.
constexpr std::size_t kLinkFileLimit = 1u << 20;

// A login or password inside a server address: everything but the unreserved
// characters percent-encoded, so '@', ':', '/' and ',' stay part of it.
std::string PercentEncoded(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      // Room for '%', two hex digits and the terminating zero; '@' becomes "%40".
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// "login:password@host:port/Seq/000111A.CLP": the clip filed under its
// location (number and camera) on the server at HOST.
bool LocationAddress(const std::string& login, const std::string& password, const std::string& host, int port,
                     int clipNumber, char camera, std::string& address) {
  // The name has six digits and one capital letter, so number and camera must fit that form: 111
  // and 'A' give "000111A". An unknown clip number (-1) or camera (0) ends here too, with address
  // untouched.
  if (host.empty() || clipNumber < 0 || clipNumber > 999999 || camera < 'A' || camera > 'Z') return false;
  // Host is the one part that is not percent-encoded. The allowed characters cover names, IPv4 and
  // bracketed IPv6, and keep '/' and '@' from shifting the borders of the address.
  for (unsigned char c : host)
    if (!(std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']')) return false;
  std::string server;
  // Without a login the password is dropped as well, since it has no place of its own in the
  // address.
  if (!login.empty()) server = PercentEncoded(login) + ":" + PercentEncoded(password) + "@";
  server += host;
  // 21 is the standard FTP port and is left implicit, as is a port of zero or below.
  if (port > 0 && port != 21) server += ":" + std::to_string(port);
  char location[16];
  std::snprintf(location, sizeof location, "%06d%c", clipNumber, camera);
  address = server + "/Seq/" + location + ".CLP";
  return true;
}

}  // namespace

bool IsOvxClipAddress(const std::string& text) {
  if (text.size() < kPrefixSize) return false;
  for (size_t i = 0; i < kPrefixSize; ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(kPrefix[i])))
      return false;
  return true;
}

// Splits "key=value;key=value" into a map. An item without '=' becomes a key with an empty value,
// so flags are tested with count(). A repeated key keeps its last value. Each pass removes at
// least one character from rest, so the loop ends.
std::map<std::string, std::string> SplitLinkKeyValues(const std::string& text) {
  std::map<std::string, std::string> out;
  std::string rest = text;
  while (!rest.empty()) {
    std::string item;
    bool umid = rest.size() >= 5;
    for (size_t i = 0; umid && i < 5; ++i) umid = std::tolower(static_cast<unsigned char>(rest[i])) == "umid="[i];
    if (umid) {
      // A UMID is taken by length, not up to ';': five characters of key and eight of value, which
      // may themselves hold ';' or '='. "UMID=ab;d=fgh;CamId=A" gives the value "ab;d=fgh", and
      // erasing 14 also drops the ';' behind it.
      item = rest.substr(0, 13);
      rest.erase(0, std::min<size_t>(14, rest.size()));
    } else {
      const size_t semi = rest.find(';');
      item = rest.substr(0, semi);
      rest.erase(0, semi == std::string::npos ? rest.size() : semi + 1);
    }
    const size_t eq = item.find('=');
    if (eq == std::string::npos)
      out[item] = "";
    else
      out[item.substr(0, eq)] = item.substr(eq + 1);
  }
  return out;
}

void ParseOvxFtpAddress(const std::string& text, OvxFtpAddress& ftp) {
  if (text.empty()) return;
  std::string s = text.substr(0, text.find(';'));
  std::string rest = s;
  // The addresses are IPv4: the last '@' ends the login, a password may hold '@'.
  const size_t at = s.rfind('@');
  if (at != std::string::npos) {
    std::string login = s.substr(0, at);
    rest = s.substr(at + 1);
    // The first ':' ends the login, so a password may contain further colons. With no colon, the
    // whole text is the login and the password is empty.
    const size_t colon = login.find(':');
    ftp.password = colon == std::string::npos ? std::string() : login.substr(colon + 1);
    ftp.login = login.substr(0, colon);
  }
  const size_t comma = rest.find(',');
  // inet_addr returns network byte order, and INADDR_NONE for text it cannot read;
  // FtpAddressOfClipLink tests for that value.
  ftp.address1 = inet_addr(rest.substr(0, comma).c_str());
  ftp.address2 = comma == std::string::npos ? 0 : inet_addr(rest.substr(comma + 1).c_str());
}

// Cuts the address into gateway, server and clip. "Ovx:\\gw\OvxNum=12;OvxSN=5\ClipNum=111;CamId=a"
// gives gateway "gw", user number 12, serial number 5, clip 111 and camera 'A'. When it returns
// false, link has not been touched.
bool ParseClipLink(const std::string& address, OvxClipLink& link) {
  if (!IsOvxClipAddress(address)) return false;
  const std::string rest = address.substr(kPrefixSize);
  const size_t first = FindSeparator(rest);
  if (first == std::string::npos) return false;
  link.gateway = rest.substr(0, first);
  const std::string after = rest.substr(first + 1);
  const size_t second = FindSeparator(after);
  // With no second separator the same text is read both as server and as clip, so one key list can
  // carry the keys of both.
  const std::string server = second == std::string::npos ? after : after.substr(0, second);
  const std::string clip = second == std::string::npos ? after : after.substr(second + 1);

  // A '=' tells the key list from the short form, where the whole part is just the user number.
  if (server.find('=') == std::string::npos) {
    link.userNumber = std::atoi(server.c_str());
  } else {
    const auto kv = SplitLinkKeyValues(server);
    link.userNumber = std::atoi(Value(kv, "OvxNum", "0").c_str());
    ParseOvxFtpAddress(Value(kv, "OvxFtp"), link.ftp);
    link.serialNumber = std::atoi(Value(kv, "OvxSN", "0").c_str());
    link.wait = kv.count("OvxWait") != 0;
    // Only the presence of the keys counts, not their values, and Aux wins when both are given.
    link.essenceType = kv.count("Aux") ? 1 : kv.count("Low") ? 2 : 0;
  }
  if (clip.find('=') == std::string::npos) {
    link.clipNumber = std::atoi(clip.c_str());
    // In the short form the camera follows a separator, as in "111\A". Without one, the first
    // character is the camera: "A" gives clip 0 and camera 'A', because atoi yields 0 for text
    // without digits.
    const size_t sep = FindSeparator(clip);
    if (sep != std::string::npos)
      link.camera = sep + 1 < clip.size() ? Upper(clip[sep + 1]) : 0;
    else
      link.camera = clip.empty() ? 0 : Upper(clip[0]);
  } else {
    const auto kv = SplitLinkKeyValues(clip);
    // A missing ClipNum becomes -1 and a missing CamId 0. COvxDataReader leaves both out of its
    // requests and fills them in from the gateway's answer.
    link.clipNumber = std::atoi(Value(kv, "ClipNum", "-1").c_str());
    const std::string cam = Value(kv, "CamId");
    link.camera = cam.empty() ? 0 : Upper(cam[0]);
    link.umid = Value(kv, "UMID");
  }
  return true;
}

// Decides whether COvxDataReader can open the clip from the link alone or must ask the gateway. A
// growing clip is never complete, as its limits still move. Serial number and audio codec are not
// tested, because 0 is an accepted value when they are absent.
bool OvxLinkFile::IsComplete() const {
  constexpr int kUnread = -1;  // a field the link file did not give
  return growingMode == 0 && inTC != kUnread && outTC != kUnread && shortInTC != kUnread && shortOutTC != kUnread &&
         offsetTC != kUnread && nbVideoChannels != kUnread && videoCodec != kUnread && videoFormat != kUnread &&
         nbAudioChannels != kUnread && !umid.empty() && ovxNumber != kUnread && clipNumber != kUnread &&
         cameraId >= 'A' && cameraId <= 'Z';
}

int ParseOvxLinkXml(const std::string& path, OvxLinkFile& f) {
  MSXMLWrapper2::CXml xml;
  if (!xml.Load(path)) return -1;
  auto node = [&](const char* name) { return xml.SelectSingleNode(std::string("//OvxLink/") + name); };
  // Two fallbacks: def goes to GetIntValue for a node that exists, absent is returned when there
  // is no node. For most fields absent is -1, which IsComplete looks for.
  auto number = [&](const char* name, int def, int absent) {
    auto n = node(name);
    return n && !n->IsNull() ? n->GetIntValue(def) : absent;
  };
  auto text = [&](const char* name) {
    auto n = node(name);
    return n && !n->IsNull() ? n->GetText() : std::string();
  };
  f.umid = text("UmID");
  f.ipAddress = text("IPAddress");
  f.ovxNumber = number("OvxNumber", 0, -1);
  f.ovxSerial = number("OvxSerial", 0, 0);
  if (auto gbe = node("OvxGbe"); gbe && !gbe->IsNull()) {
    f.hasGbe = true;
    f.gbeLogin = gbe->GetAttribute("login");
    f.gbePassword = gbe->GetAttribute("password");
    f.gbePort = gbe->GetAttributeInt("port", 21);
    const std::string essence = gbe->GetAttribute("essence_type", "main");
    f.gbeEssenceType = essence == "aux" ? 1 : essence == "low" ? 2 : 0;
    if (auto list = gbe->SelectNodes("./Interface")) {
      if (list->GetLength() > 0) f.gbeInterface1 = list->GetItem(0)->GetText();
      if (list->GetLength() > 1) f.gbeInterface2 = list->GetItem(1)->GetText();
    }
  }
  f.clipNumber = number("ClipNumber", 0, -1);
  if (auto cam = node("CameraId"); cam && !cam->IsNull()) {
    const std::string t = cam->GetText();
    // An empty CameraId element means camera 'A', whereas a missing element leaves the field at
    // its initial 0, which IsComplete rejects. The letter's case is kept, so callers convert it to
    // upper case themselves.
    f.cameraId = t.empty() ? 'A' : t[0];
  }
  f.inTC = number("InTC", 0, -1);
  f.outTC = number("OutTC", 0, -1);
  f.shortInTC = number("ShortInTC", 0, -1);
  f.shortOutTC = number("ShortOutTC", 0, -1);
  f.offsetTC = number("OffsetTC", 0, -1);
  f.videoCodec = number("VideoCodec", -1, -1);
  f.nbVideoChannels = number("NbVideoChannels", 1, -1);
  f.videoFormat = number("VideoFormat", 0, -1);
  f.audioCodec = number("AudioCodec", 0, 0);
  f.nbAudioChannels = number("NbAudioChannels", 0, -1);
  f.growingMode = number("GrowingMode", 0, 0);
  f.varId32 = text("VarID32");
  // Pure ASCII reads the same in both encodings, so the conversion is needed only when a byte of
  // 0x80 or above occurs.
  bool ascii = true;
  for (unsigned char c : f.varId32) ascii = ascii && c < 0x80;
  if (!ascii) f.varId32 = Utf8ToAnsi(f.varId32);

  const size_t start = f.ipAddress.find_first_of(
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  const std::string trimmed = start == std::string::npos ? std::string() : f.ipAddress.substr(start);
  const size_t colon = trimmed.find(':');
  if (colon != std::string::npos) {
    f.port = std::atol(trimmed.c_str() + colon + 1);
    f.host = trimmed.substr(0, colon);
  } else {
    f.host = trimmed;
    f.port = -1;
  }
  return 0;
}

namespace {

// Writes the 32-bit pattern as an unsigned number, so -1 appears as 4294967295.
std::string Unsigned(int v) { return std::to_string(static_cast<uint32_t>(v)); }

// Saves XML beside PATH under a fresh name, flushes it to the disk and
// renames it over PATH, so readers see the old or the new file.
bool ReplaceAtomically(MSXMLWrapper2::CXml& xml, const std::filesystem::path& path, const std::string& who) {
  std::string temporary;
  bool saved = false;
  const std::error_code ec = TbxReplaceFileWith(path.string(), [&](const std::string& name) {
    temporary = name;
    saved = xml.Save(name.c_str(), true);
    return saved;
  });
  if (!ec) return true;
  // Saved tells the two failures apart: the new file could not be written, or it was written but
  // could not take the old one's place.
  if (!saved) {
    LOG4CXX_WARN(Log(), "[" << who << "] - Failed to save ovxlink (" << temporary << ")!");
  } else {
    LOG4CXX_WARN(Log(), "[" << who << "] - Failed to Move temporary ovxlink (" << temporary << ")!");
  }
  return false;
}

}  // namespace

int SaveOvxLinkXml(const std::string& path, const OvxClipDescription& d, const std::string& who) {
  MSXMLWrapper2::CXml xml;
  if (!xml.Load(path)) return 0;
  auto root = xml.SelectSingleNode("//OvxLink");
  if (!root || root->IsNull()) {
    LOG4CXX_ERROR(Log(), "*** BAD XML Root Node ***");
    return 1;
  }
  bool ok = true;
  // Once a child cannot be had or set, ok stays false and later values are no longer written. It
  // is checked before the disk is touched, so a half-edited tree is never saved.
  auto set = [&](const char* name, const std::string& value) {
    auto child = root->GetChild(name, true);
    ok = ok && child && !child->IsNull() && child->SetText(value.c_str());
  };
  set("UmID", d.umid);
  set("OvxNumber", Unsigned(d.userNumber));
  // Zero means the serial number is not known; an OvxSerial already in the file then stays as it
  // is.
  if (d.serialNumber != 0) set("OvxSerial", Unsigned(d.serialNumber));
  set("ClipNumber", Unsigned(d.clipNumber));
  set("CameraId", std::string(1, d.camera));
  set("InTC", Unsigned(d.startOffset + d.startField));
  set("OutTC", Unsigned(d.startOffset + d.endField));
  set("ShortInTC", Unsigned(d.shortIn));
  set("ShortOutTC", Unsigned(d.shortOut));
  set("OffsetTC", std::to_string(d.startOffset));
  set("NbVideoChannels", Unsigned(d.videoChannels));
  set("NbAudioChannels", Unsigned(d.audioChannels));
  set("VideoCodec", Unsigned(d.videoCodec));
  set("VideoFormat", Unsigned(d.videoFormat));
  set("AudioCodec", std::to_string(d.audioCodec >= 0 && d.audioCodec <= 2 ? 10000 + d.audioCodec : 0));
  set("GrowingMode", std::to_string(d.growingMode));
  set("VarID32", d.varIdUtf8);
  if (!ok) {
    LOG4CXX_ERROR(Log(), "*** XML EXCEPTION ***");
    return 2;
  }

  const auto started = std::chrono::steady_clock::now();
  qvn::platform::NamedMutex mutex("xmlLnk_Save_Mutex");
  const auto status = mutex.Lock(250);
  // Abandoned also grants ownership: the previous holder ended without unlocking. On any other
  // status the rewrite is skipped and 0 is returned, so the caller goes on with the old link.
  if (status != qvn::platform::WaitStatus::Signaled && status != qvn::platform::WaitStatus::Abandoned) {
    LOG4CXX_WARN(Log(), "[" << who << "] - Failed to enter Mutex !");
    return 0;
  }
  // The lock file beside the link, made and removed below the link's root:
  // never through a folder swapped for a link out.
  const qvn::platform::JobPath lockPath(path + ".ovxlnk.lock");
  // With O_CREAT and O_EXCL the open fails if the file exists, so its mere existence is the lock.
  // A second writer does not wait but leaves the link unchanged.
  const int lock = qvn::platform::OpenBelowRoot(lockPath, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (lock < 0) {
    // Copied at once, because the logging calls below may change errno.
    const int error = errno;
    LOG4CXX_WARN(Log(), "[" << who << "] - Failed to Create MutexFile !"
                            << (qvn::platform::LeavesRoot(error)
                                    ? " [" + path + "] " + qvn::platform::FileErrorText(error)
                                    : std::string()));
  } else {
    // The result is not needed: a failure has been logged inside, and the lock file must be
    // removed either way.
    ReplaceAtomically(xml, path, who);
    ::close(lock);
    std::error_code ec;
    qvn::platform::RemoveBelowRoot(lockPath, ec);
  }
  mutex.Unlock();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  LOG4CXX_INFO(Log(), "[" << who << "] - Save OvxLink took " << seconds << " sec");
  return 0;
}

int OvxServerFtpPort() { return qvn::settings::OvxFtpPort(); }

// Tries the forms from cheapest to dearest: a finished address, a clip address, then a file that
// has to be read and parsed.
bool FtpAddressOfClipLink(const std::string& link, std::string& address) {
  address.clear();
  // rfind with position 0 tests only the start of the string; the comparison respects letter case.
  if (link.rfind("ftp://", 0) == 0 || link.rfind("//", 0) == 0) {
    address = link;
    return true;
  }
  if (IsOvxClipAddress(link)) {
    OvxClipLink clip;
    if (!ParseClipLink(link, clip) || clip.ftp.address1 == 0 || clip.ftp.address1 == INADDR_NONE) return false;
    char ip[INET_ADDRSTRLEN] = {};
    in_addr a{};
    // Both sides are in network byte order, so no swap is needed.
    a.s_addr = clip.ftp.address1;
    if (!inet_ntop(AF_INET, &a, ip, sizeof ip)) return false;
    return LocationAddress(clip.ftp.login, clip.ftp.password, ip, OvxServerFtpPort(), clip.clipNumber, clip.camera,
                           address);
  }
  // A link file: small XML, read whole.
  qvn::platform::InFileBelowRoot in(link, std::ios::binary);
  if (!in) return false;
  std::string text(kLinkFileLimit + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Cuts the buffer to what was really read; a size above the limit then shows that the file is
  // too large.
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.empty() || text.size() > kLinkFileLimit) return false;
  std::string root;
  std::string path;
  // The nodes belong to the parser, so root name and path are copied out before it goes out of
  // scope.
  try {
    xmlpp::DomParser parser;
    if (!parser.parse_buffer(text.data(), text.size())) return false;
    xmlpp::Element* top = parser.document ? parser.document->get_root_node() : nullptr;
    if (!top) return false;
    root = top->name;
    if (root == "OvxFtpClip") {
      if (auto* e = dynamic_cast<xmlpp::Element*>(top->find_first("Path"))) path = e->get_text();
    }
  } catch (const std::exception&) {
    return false;
  }
  if (root == "OvxFtpClip") {
    while (!path.empty() && std::isspace(static_cast<unsigned char>(path.back()))) path.pop_back();
    while (!path.empty() && std::isspace(static_cast<unsigned char>(path.front()))) path.erase(0, 1);
    if (path.empty()) return false;
    address = path;
    return true;
  }
  if (root != "OvxLink") return false;
  OvxLinkFile file;
  // The file is read again through ParseOvxLinkXml, which has the defaults for port and login.
  // Without an OvxGbe element there is no FTP host to name.
  if (ParseOvxLinkXml(link, file) != 0 || !file.hasGbe) return false;
  // ParseOvxLinkXml keeps the letter as written, while LocationAddress accepts capitals only.
  const char camera = static_cast<char>(std::toupper(static_cast<unsigned char>(file.cameraId)));
  return LocationAddress(file.gbeLogin, file.gbePassword, file.gbeInterface1, file.gbePort, file.clipNumber, camera,
                         address);
}

#pragma once

// The two ways of naming a clip on an Ovx server: a one-line clip address
// ("Ovx:\\gateway\server\clip") and a clip-link XML file (root OvxLink).

#include <cstdint>
#include <map>
#include <string>

// Where a clip link reaches the server by FTP: addresses and login.
struct OvxFtpAddress {
  uint32_t address1 = 0;  // IPv4, network byte order
  uint32_t address2 = 0;
  std::string login;
  std::string password;
};

struct OvxClipLink {
  std::string gateway;
  int userNumber = 0;
  int serialNumber = 0;
  bool wait = false;
  std::string umid;
  int clipNumber = -1;
  char camera = 'A';
  OvxFtpAddress ftp;
  int essenceType = 0;  // 0 main, 1 aux, 2 low
};

// True when TEXT starts with the clip-address prefix, in any letter case.
bool IsOvxClipAddress(const std::string& text);
// Parses a clip address (prefix included). False when it lacks the prefix or
// no separator follows it.
bool ParseClipLink(const std::string& address, OvxClipLink& link);
std::map<std::string, std::string> SplitLinkKeyValues(const std::string& text);
void ParseOvxFtpAddress(const std::string& text, OvxFtpAddress& ftp);

struct OvxLinkFile {
  std::string umid;
  std::string ipAddress;  // as written
  std::string host;       // without leading junk and port
  long port = -1;
  int ovxNumber = -1;
  int ovxSerial = 0;
  bool hasGbe = false;
  std::string gbeLogin, gbePassword;
  int gbePort = 21;
  int gbeEssenceType = 0;
  std::string gbeInterface1, gbeInterface2;
  int clipNumber = -1;
  char cameraId = 0;
  int inTC = -1, outTC = -1, shortInTC = -1, shortOutTC = -1, offsetTC = -1;
  int videoCodec = -1;
  int nbVideoChannels = -1;
  int videoFormat = -1;
  int audioCodec = 0;
  int nbAudioChannels = -1;
  int growingMode = 0;
  std::string varId32;

  bool IsComplete() const;
};

// The FTP address of the clip a server-clip link names: an FTP address as it
// is, the "Path" of an "OvxFtpClip" file, or the gigabit-Ethernet address and
// location of a clip address (on OvxServerFtpPort) or an "OvxLink" file
// ("login:password@host:port/Seq/000111A.CLP", login and password
// percent-encoded). False, with ADDRESS empty, when it names none.
bool FtpAddressOfClipLink(const std::string& link, std::string& address);

// The FTP port of the servers that clip addresses name: HKLM "SOFTWARE\Vrk
// Systems\Common" "Ovx Ftp Port", else 21.
int OvxServerFtpPort();

// 0, or -1 when the file cannot be loaded.
int ParseOvxLinkXml(const std::string& path, OvxLinkFile& file);

// What a rewrite puts into a link file.
struct OvxClipDescription {
  std::string umid;
  int userNumber = 0;
  int serialNumber = 0;
  int clipNumber = -1;
  char camera = 'A';
  int startOffset = 0;
  int startField = 0;
  int endField = 0;
  int shortIn = -1;
  int shortOut = -1;
  int videoChannels = 1;
  int audioChannels = 0;
  int videoCodec = -1;
  int videoFormat = 0;
  int audioCodec = 0;  // 0 PCM 24-bit, 1 Dolby E, 2 MPEG-1 layer II
  int growingMode = 0;
  std::string varIdUtf8;
};

// Rewrites the link file at PATH with DESCRIPTION, keeping everything else
// in it. 0 (also when nothing could be written: logged), 1 without an OvxLink
// root, 2 on an XML error. WHO names the caller in the log lines.
int SaveOvxLinkXml(const std::string& path, const OvxClipDescription& description, const std::string& who);

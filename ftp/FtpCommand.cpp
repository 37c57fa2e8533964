#include "ftp/FtpCommand.h"

#include "ftp/FtpExceptions.h"

std::string CFTPCommandDELE::GetCommandLine() {
  std::string line = "DELE " + m_sFileName;
  if (!m_sSecondArg.empty()) line += "," + m_sSecondArg;
  return line + "\r\n";
}

bool CFTPCommandDELE::CheckReply(int nCode) {
  if (nCode == 250 || nCode <= 0) return true;
  if (nCode == 550) throw CVrkFtpCommandException("File not found, no access", 550);
  throw CVrkFtpCommandException("", nCode);
}

#pragma once

// Command objects run by CVrkFtpClient::ExecuteCommand.

#include <string>

class IFTPCommand {
 public:
  virtual ~IFTPCommand() = default;
  // The command line, CR LF included.
  virtual std::string GetCommandLine() = 0;
  // True when the command succeeded; throws CVrkFtpCommandException otherwise.
  virtual bool CheckReply(int nCode) = 0;
};

class CFTPCommand : public IFTPCommand {
 public:
  CFTPCommand() = default;
  explicit CFTPCommand(std::string sSecondArg) : m_sSecondArg(std::move(sSecondArg)) {}

 protected:
  std::string m_sSecondArg;
};

class CFTPCommandDELE : public CFTPCommand {
 public:
  explicit CFTPCommandDELE(std::string sFileName) : m_sFileName(std::move(sFileName)) {}
  CFTPCommandDELE(std::string sFileName, int nSecondArg)
      : CFTPCommand(std::to_string(nSecondArg)), m_sFileName(std::move(sFileName)) {}

  std::string GetCommandLine() override;
  bool CheckReply(int nCode) override;

 private:
  std::string m_sFileName;
};

#pragma once

#include <exception>
#include <string>

namespace VrkFtpClient {

// Connection failure with one of the client's error codes.
class FTPConnectException : public std::exception {
 public:
  explicit FTPConnectException(int nError) : m_nError(nError) {}
  int GetError() const { return m_nError; }

 private:
  int m_nError;
};

}  // namespace VrkFtpClient

// Failure of an FTP command.
class CVrkFtpException : public std::exception {
 public:
  explicit CVrkFtpException(std::string sMessage) : m_sMessage(std::move(sMessage)) {}
  const char* what() const noexcept override { return m_sMessage.c_str(); }

 private:
  std::string m_sMessage;
};

// A command the server refused, with its reply code.
class CVrkFtpCommandException : public CVrkFtpException {
 public:
  CVrkFtpCommandException(std::string sMessage, int nCode) : CVrkFtpException(std::move(sMessage)), m_nCode(nCode) {}
  int GetCode() const { return m_nCode; }

 private:
  int m_nCode;
};

#pragma once

#include <cstdint>
#include <exception>
#include <string>

// The exception of every layer of the gateway client. Code 1 carries a text of
// the client's own (connection failures, a gateway's error text, a version
// mismatch), 12 a request that timed out, any other code is the gateway's.
class FineException : public std::exception {
 public:
  static constexpr int32_t kOwnText = 1;
  static constexpr int32_t kTimeout = 12;

  // Code 1 with that message.
  explicit FineException(const std::string& sMessage);
  // That code, no message.
  explicit FineException(int32_t nErrorCode);
  FineException(int32_t nErrorCode, const std::string& sMessage);
  FineException(const FineException&) = default;
  FineException& operator=(const FineException&) = default;
  ~FineException() override = default;

  // Code 1: the message; another code: its name, after "[message] " when
  // there is a message.
  const char* what() const noexcept override { return m_sText.c_str(); }

  int32_t GetErrorCode() const { return m_nErrorCode; }
  const std::string& GetMessage() const { return m_sMessage; }

  // "Success", "Timeout", ...; "???" for 1 and for codes without a name.
  static const char* GetErrorName(int32_t nErrorCode);

 private:
  void BuildText();

  int32_t m_nErrorCode = kOwnText;
  std::string m_sMessage;
  std::string m_sText;
};

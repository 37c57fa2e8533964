#pragma once

#include <cstdint>
#include <exception>
#include <string>

// A failure of job processing with the status code the job processor sets on
// the job or destination status.
class CQvnError : public std::exception {
 public:
  CQvnError(int32_t nCode, std::string sMessage) : m_nCode(nCode), m_sMessage(std::move(sMessage)) {}
  ~CQvnError() override = default;
  const char* what() const noexcept override { return m_sMessage.c_str(); }
  int32_t GetCode() const { return m_nCode; }
  const std::string& GetMessage() const { return m_sMessage; }

 private:
  int32_t m_nCode;
  std::string m_sMessage;
};

#pragma once

#include <cstdint>
#include <string>
#include <utility>

// The status that the NLE processors throw by value: a code of the job
// status table and three texts.
class NLEStatus {
 public:
  using _NLEStatusCode = int32_t;

  explicit NLEStatus(_NLEStatusCode code = 0, std::string extraInfo = {}, std::string request = {},
                     std::string response = {})
      : _NLEStatusCode_(code),
        m_extraInfo(std::move(extraInfo)),
        m_request(std::move(request)),
        m_response(std::move(response)) {}

  _NLEStatusCode GetStatusCode() const { return _NLEStatusCode_; }
  const std::string& GetExtraInfo() const { return m_extraInfo; }
  void SetExtraInfo(std::string text) { m_extraInfo = std::move(text); }
  const std::string& GetRequest() const { return m_request; }
  const std::string& GetResponse() const { return m_response; }
  void SetStatusCode(_NLEStatusCode code) { _NLEStatusCode_ = code; }
  void SetRequest(std::string text) { m_request = std::move(text); }
  void SetResponse(std::string text) { m_response = std::move(text); }
  bool IsOK() const { return _NLEStatusCode_ == 0; }
  bool IsNOK() const { return _NLEStatusCode_ != 0; }

 private:
  _NLEStatusCode _NLEStatusCode_;
  std::string m_extraInfo;
  std::string m_request;
  std::string m_response;
};

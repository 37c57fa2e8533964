#pragma once

#include <exception>
#include <string>
#include <utility>

namespace VrkTbx::Thread {

// A work item run by a runner thread. It reports failure only by throwing
// run_exception.
class IRunnable {
 public:
  class run_exception : public std::exception {
   public:
    explicit run_exception(std::string sMessage) : m_sMessage(std::move(sMessage)) {}
    const char* what() const noexcept override { return m_sMessage.c_str(); }

   private:
    std::string m_sMessage;
  };

  virtual void Run() = 0;
  virtual ~IRunnable() = default;
};

}  // namespace VrkTbx::Thread

#pragma once

#include <memory>
#include <string>

#include "jobs/model/Log4cxxStream.h"
#include "services/IWebService.h"
#include "services/ServiceHostOptions.h"

namespace jobsv2 {

// One SOAP service for one operation handler: creates its server on its port,
// starts it with retries on higher ports and tells the handler after each
// start or stop. Server provides (port, log stream, options) construction,
// Start/Stop/isRunning and a static SetCurrentHandler(Handler*).
template <class Handler, class Server>
class WebService : public Handler, public IWebService {
 public:
  WebService(int port, const std::string& loggerName, ServiceHostOptions options = {})
      : m_port(port),
        m_options(std::move(options)),
        m_log(std::make_unique<log4cxxStream>(loggerName, "Webserver original port " + std::to_string(port) + " : ")) {
    *m_log << "Starting " << std::endl;
    RecreateServer();
  }

  ~WebService() override {
    EndServer();
    Server::SetCurrentHandler(nullptr);
  }

  void StartService() override {
    for (;;) {
      *m_log << "StartService on port " << m_port << std::endl;
      if (m_server) m_server->Start();
      if (!IsRunning()) {
        ++m_attempts;
        if (m_attempts < m_options.startAttempts) {
          m_port += m_options.portStep;
          RecreateServer();
          continue;
        }
      }
      this->OnServiceStatusChanged();
      return;
    }
  }

  void StopService() override {
    if (m_server)
      m_server->LogLine("StopService");
    else
      *m_log << "StopService" << std::endl;
    if (m_server && m_server->HasService() && m_server->isRunning()) m_server->Stop();
    this->OnServiceStatusChanged();
  }

  bool IsRunning() override { return m_server && m_server->isRunning(); }

  Server* GetServer() { return m_server.get(); }
  int Port() const { return m_port; }

 protected:
  // Stops the server and waits for its accept thread and workers. A derived
  // class whose members the handlers use calls it in its own destructor: the
  // workers must be done before those members go.
  void EndServer() {
    if (m_server && m_server->isRunning()) m_server->Stop();
    m_server.reset();
  }

  void RecreateServer() {
    if (m_server) {
      m_server.reset();
      Server::SetCurrentHandler(nullptr);
    }
    m_server = std::make_unique<Server>(m_port, *m_log, m_options);
    Server::SetCurrentHandler(this);
  }

 private:
  int m_port;
  int m_attempts = 0;
  ServiceHostOptions m_options;
  std::unique_ptr<log4cxxStream> m_log;
  std::unique_ptr<Server> m_server;
};

}  // namespace jobsv2

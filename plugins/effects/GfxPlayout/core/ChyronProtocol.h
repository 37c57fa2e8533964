#pragma once

// The graphics playout server's command protocol over TCP: four commands,
// each one message ending in "\\" CR LF, each answered by the server; an
// answer of exactly "*" CR LF accepts it, anything else refuses it.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include <log4cxx/logger.h>

#include "plugins/effects/GfxPlayout/core/ConfigFile.h"

namespace mmeVideoFx::Orad::Playout {

// How long the client waits for the server: the connection, and each
// answer (and each send that cannot go out).
struct CTimeouts {
  std::chrono::milliseconds connect{2000};
  std::chrono::milliseconds answer{5000};
};

// Longest answer collected; an answer also ends at its line end, when the
// server closes or when the time-out passes.
inline constexpr std::size_t kMaxAnswerBytes = 512;
// Longest page id sent.
inline constexpr std::size_t kMaxPageIdBytes = 256;

// True when the text can stand as a command argument: no "\", no control
// byte (below 0x20, or 0x7F), at most kMaxPageIdBytes bytes.
bool IsSafeArgument(const std::string& text);

class ICommand {
 public:
  virtual std::string GetBuffer() const = 0;
  virtual bool IsValidCommandReturn(const std::string& answer) const = 0;
  virtual ~ICommand() = default;
};

class CTransfertData {
 public:
  virtual void SetBuffer(const std::string& buffer) { m_sBuffer = buffer; }
  virtual const std::string& GetBuffer() const { return m_sBuffer; }
  virtual ~CTransfertData() = default;

 private:
  std::string m_sBuffer;
};

class CConnectionData {
 public:
  explicit CConnectionData(int socket) : m_nSocket(socket) {}
  int GetSocket() const { return m_nSocket; }

 private:
  int m_nSocket;
};

class IConnection {
 public:
  virtual ~IConnection() = default;
  virtual std::shared_ptr<CConnectionData> GetConnectionData() const = 0;
  virtual const CTimeouts& GetTimeouts() const = 0;
};

class ITransfert {
 public:
  virtual ~ITransfert() = default;
  virtual std::size_t Send(const std::shared_ptr<CTransfertData>& data) = 0;
  virtual std::shared_ptr<CTransfertData> Receive() = 0;
};

class ICommandProcessor {
 public:
  virtual bool Process(const std::shared_ptr<ICommand>& command) = 0;
  virtual ~ICommandProcessor() = default;
};

class ICommandFactory {
 public:
  virtual std::shared_ptr<ICommand> CreateReadMessageIntoCurrentOutputCommand(const std::string& id) = 0;
  virtual std::shared_ptr<ICommand> CreateReadMessageToSpecifiedTargetCommand(const std::string& id,
                                                                              const std::string& output,
                                                                              const std::string& displayMode) = 0;
  virtual std::shared_ptr<ICommand> CreateSelectOutputCommand(const std::string& output) = 0;
  virtual std::shared_ptr<ICommand> CreatePlayAnimationNoPauseCommand(const std::string& output) = 0;

  virtual ~ICommandFactory() = default;
};

class ICommandProcessorFactory {
 public:
  virtual std::shared_ptr<ICommandProcessor> Create(const std::shared_ptr<ITransfert>& transfert,
                                                    const log4cxx::LoggerPtr& logger) = 0;

  virtual ~ICommandProcessorFactory() = default;
};

class IProtocol {
 public:
  virtual ~IProtocol() = default;
  virtual bool Load(const std::string& id) = 0;
  virtual bool Play(const std::string& id) = 0;
  virtual bool Unload(const std::string& id) = 0;
};

namespace Internal {

// The answer every command needs: "*" CR LF.
class CChyronCommand : public ICommand {
 public:
  bool IsValidCommandReturn(const std::string& answer) const override { return answer == "*\r\n"; }
};

class CReadMessageToSpecifiedTargetCommand : public CChyronCommand {
 public:
  CReadMessageToSpecifiedTargetCommand(std::string id, std::string output, std::string displayMode)
      : m_sId(std::move(id)), m_sOutput(std::move(output)), m_sDisplayMode(std::move(displayMode)) {}
  std::string GetBuffer() const override;

 private:
  std::string m_sId;
  std::string m_sOutput;
  std::string m_sDisplayMode;
};

class CReadMessageIntoCurrentOutputCommand : public CChyronCommand {
 public:
  explicit CReadMessageIntoCurrentOutputCommand(std::string id) : m_sId(std::move(id)) {}
  std::string GetBuffer() const override;

 private:
  std::string m_sId;
};

class CSelectOutputCommand : public CChyronCommand {
 public:
  explicit CSelectOutputCommand(std::string output) : m_sOutput(std::move(output)) {}
  std::string GetBuffer() const override;

 private:
  std::string m_sOutput;
};

class CPlayAnimationNoPause : public CChyronCommand {
 public:
  explicit CPlayAnimationNoPause(std::string output) : m_sOutput(std::move(output)) {}
  std::string GetBuffer() const override;

 private:
  std::string m_sOutput;
};

class CChyronCommandFactory : public ICommandFactory {
 public:
  std::shared_ptr<ICommand> CreateReadMessageIntoCurrentOutputCommand(const std::string& id) override;
  std::shared_ptr<ICommand> CreateReadMessageToSpecifiedTargetCommand(const std::string& id, const std::string& output,
                                                                      const std::string& displayMode) override;
  std::shared_ptr<ICommand> CreateSelectOutputCommand(const std::string& output) override;
  std::shared_ptr<ICommand> CreatePlayAnimationNoPauseCommand(const std::string& output) override;
};

// The TCP connection to the server named by the settings. Opened by
// InitializeWinSocket, CreateSocket and OpenSocket, each throwing
// std::runtime_error (after logging) when it fails.
class CConnection : public IConnection {
 public:
  CConnection(const log4cxx::LoggerPtr& logger, std::shared_ptr<Configuration::IConfig> config,
              CTimeouts timeouts = {});
  ~CConnection() override;
  CConnection(const CConnection&) = delete;
  CConnection& operator=(const CConnection&) = delete;

  void InitializeWinSocket();
  void CreateSocket();
  void OpenSocket();

  std::shared_ptr<CConnectionData> GetConnectionData() const override;
  const CTimeouts& GetTimeouts() const override { return m_Timeouts; }

 private:
  log4cxx::LoggerPtr m_Logger;
  std::shared_ptr<Configuration::IConfig> m_pConfig;
  int m_nSocket = -1;
  CTimeouts m_Timeouts;
};

class CTransfertTcp : public ITransfert {
 public:
  // connection may be empty: every transfer then throws "Connection not
  // available".
  CTransfertTcp(std::shared_ptr<IConnection> connection, const log4cxx::LoggerPtr& logger)
      : m_pConnection(std::move(connection)), m_Logger(logger) {}
  // Sends every byte (waiting at most the answer time-out for the socket).
  std::size_t Send(const std::shared_ptr<CTransfertData>& data) override;
  // The answer: bytes up to the line end (LF), kMaxAnswerBytes, the server's
  // close or the time-out, cut at a zero byte. Throws when nothing came.
  std::shared_ptr<CTransfertData> Receive() override;

 private:
  std::shared_ptr<IConnection> m_pConnection;
  log4cxx::LoggerPtr m_Logger;
};

class CChyronCommandProcessor : public ICommandProcessor {
 public:
  CChyronCommandProcessor(std::shared_ptr<ITransfert> transfert, const log4cxx::LoggerPtr& logger)
      : m_pTransfert(std::move(transfert)), m_Logger(logger) {}
  // Sends the command and judges its answer; false (logged) on any failure.
  bool Process(const std::shared_ptr<ICommand>& command) override;

 private:
  std::shared_ptr<ITransfert> m_pTransfert;
  log4cxx::LoggerPtr m_Logger;
};

class CChyronCommandProcessorFactory : public ICommandProcessorFactory {
 public:
  std::shared_ptr<ICommandProcessor> Create(const std::shared_ptr<ITransfert>& transfert,
                                            const log4cxx::LoggerPtr& logger) override;
};

class CChyronProtocol : public IProtocol {
 public:
  CChyronProtocol(std::shared_ptr<ITransfert> transfert, std::shared_ptr<ICommandFactory> commandFactory,
                  std::shared_ptr<ICommandProcessorFactory> processorFactory, const log4cxx::LoggerPtr& logger)
      : m_pTransfert(std::move(transfert)),
        m_pCommandFactory(std::move(commandFactory)),
        m_pProcessorFactory(std::move(processorFactory)),
        m_Logger(logger) {}

  // Select output, then (when accepted) read the page into it.
  bool Load(const std::string& id) override;
  // Play the current output's animation (the id is not sent).
  bool Play(const std::string& id) override;
  // Read the page to the output with display mode 2.
  bool Unload(const std::string& id) override;

 private:
  // The settings' output, when it can be sent; else logged and empty.
  bool ReadOutput(std::string& output) const;
  bool CheckId(const std::string& id, const char* operation) const;
  bool Run(const std::shared_ptr<ICommand>& command);

  std::shared_ptr<ITransfert> m_pTransfert;
  std::shared_ptr<ICommandFactory> m_pCommandFactory;
  std::shared_ptr<ICommandProcessorFactory> m_pProcessorFactory;
  log4cxx::LoggerPtr m_Logger;
};

}  // namespace Internal

namespace Factory {

class CConnectionFactory {
 public:
  // The connection to the settings' server, opened; empty when it cannot be
  // opened (logged).
  static std::shared_ptr<IConnection> Create(const log4cxx::LoggerPtr& logger, CTimeouts timeouts = {});
};

class CChyronProtocolFactory {
 public:
  // The protocol over a new connection (opened here).
  static std::shared_ptr<IProtocol> Create(const log4cxx::LoggerPtr& logger, CTimeouts timeouts = {});
};

}  // namespace Factory
}  // namespace mmeVideoFx::Orad::Playout

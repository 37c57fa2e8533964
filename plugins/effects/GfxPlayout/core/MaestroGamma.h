#pragma once

// The graphics database, reached through the graphics system's access
// component: a late-bound interface invoked by dispatch id with typed
// arguments. This system has no such component; the seam below is where
// one plugs in (and where tests put theirs).

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <log4cxx/logger.h>

#include "plugins/effects/GfxPlayout/core/ConfigFile.h"

namespace mmeVideoFx::Orad::MaestroGamma {

// One argument or result of a dispatch call.
struct CVariant {
  enum class EType { Empty, I4, Bool, BStr };
  EType type = EType::Empty;
  int32_t i4 = 0;
  bool boolean = false;
  std::wstring bstr;

  static CVariant I4(int32_t v) { return {EType::I4, v, false, {}}; }
  static CVariant Bool(bool v) { return {EType::Bool, 0, v, {}}; }
  static CVariant BStr(std::wstring v) { return {EType::BStr, 0, false, std::move(v)}; }
};

// A failed dispatch call (the component's own failure, or a result of
// another type than the member gives).
class CComError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The component's dispatch interface: the method DISPID called with ARGS
// in call order. Throws CComError when the call fails.
class IDispatchSeam {
 public:
  virtual ~IDispatchSeam() = default;
  virtual CVariant Invoke(int32_t dispId, const std::vector<CVariant>& args) = 0;
};

// Makes the component; empty when it cannot be created.
using DispatchCreator = std::function<std::shared_ptr<IDispatchSeam>()>;
// The system's component: none exists here, so always empty.
DispatchCreator SystemDispatchCreator();

// Dispatch ids of the members used.
enum EDispId : int32_t {
  kDispConnect = 52,
  kDispDisconnect = 53,
  kDispItemExists = 62,
  kDispLastError = 63,
  kDispSetItemDuration = 70,
  kDispGetItemDuration = 71,
  kDispDuplicateItem = 74,
};

class IMaestroGamma {
 public:
  virtual ~IMaestroGamma() = default;
  virtual bool ItemExists(const std::wstring& uniqueId) = 0;
  virtual int GetItemDuration(const std::wstring& uniqueId) = 0;
  virtual void SetItemDuration(const std::wstring& uniqueId, int duration) = 0;
  virtual std::wstring DuplicateItem(const std::wstring& uniqueId) = 0;
};

namespace Internal {

class CMaestroGamma : public IMaestroGamma {
 public:
  CMaestroGamma(std::shared_ptr<IDispatchSeam> dispatch, std::shared_ptr<Configuration::IConfig> config);
  // Disconnects when connected.
  ~CMaestroGamma() override;
  CMaestroGamma(const CMaestroGamma&) = delete;
  CMaestroGamma& operator=(const CMaestroGamma&) = delete;

  // Logs in with the settings' database name, user and password; throws
  // std::runtime_error "Failed to connect to database <name> Com Error: ...".
  void Connect();

  bool ItemExists(const std::wstring& uniqueId) override;
  int GetItemDuration(const std::wstring& uniqueId) override;
  void SetItemDuration(const std::wstring& uniqueId, int duration) override;
  std::wstring DuplicateItem(const std::wstring& uniqueId) override;

 private:
  CVariant Call(int32_t dispId, const std::vector<CVariant>& args, CVariant::EType result);
  [[noreturn]] void RaiseComError(const std::string& text);

  std::shared_ptr<IDispatchSeam> m_pDispatch;
  bool m_bConnected = false;
  std::shared_ptr<Configuration::IConfig> m_pConfig;
};

}  // namespace Internal

namespace Factory {

class CMaestroGammaFactory {
 public:
  // A connected database access over a new settings object; empty (logged)
  // when the component cannot be made or the login fails.
  static std::shared_ptr<IMaestroGamma> Create(const log4cxx::LoggerPtr& logger,
                                               const DispatchCreator& creator = SystemDispatchCreator());
};

}  // namespace Factory

// Replaces the duration of a graphics item; every failure is logged, none
// leaves it.
class CMaestroGammAccess {
 public:
  explicit CMaestroGammAccess(const log4cxx::LoggerPtr& logger, DispatchCreator creator = SystemDispatchCreator())
      : m_Logger(logger), m_Creator(std::move(creator)) {}
  void SetDuration(const std::wstring& uniqueId, int duration) noexcept;

 private:
  log4cxx::LoggerPtr m_Logger;
  DispatchCreator m_Creator;
};

}  // namespace mmeVideoFx::Orad::MaestroGamma

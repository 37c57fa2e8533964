/*
 * Looks up and changes item durations in the graphics database through a dispatch interface.
 * SetDuration asks the factory for a connected object, works on the item and lets the object go,
 * which ends the session. Every request except the disconnect goes through Call, which checks the
 * type of the answer. Failures travel as exceptions until the factory turns them into an empty
 * pointer or SetDuration logs them.
 */
#include "plugins/effects/GfxPlayout/core/MaestroGamma.h"

#include <cstdio>

#include "toolbox/log/CodePage.h"

namespace mmeVideoFx::Orad::MaestroGamma {

namespace {

std::string Bytes(const std::wstring& text) { return WideToCodePage(text, CP_ACP); }
std::wstring Wide(const std::string& text) { return ToWide(text, CP_ACP); }

}  // namespace

// This creator yields an empty pointer, so the factory logs "Failed to Create COM Interface" and
// returns no object.
DispatchCreator SystemDispatchCreator() {
  return [] { return std::shared_ptr<IDispatchSeam>(); };
}

namespace Internal {

CMaestroGamma::CMaestroGamma(std::shared_ptr<IDispatchSeam> dispatch, std::shared_ptr<Configuration::IConfig> config)
    : m_pDispatch(std::move(dispatch)), m_pConfig(std::move(config)) {}

// Only a session that Connect completed is disconnected. The exception is swallowed because one
// leaving a destructor would end the process.
CMaestroGamma::~CMaestroGamma() {
  if (m_bConnected && m_pDispatch) {
    try {
      m_pDispatch->Invoke(kDispDisconnect, {});
    } catch (...) {
      // The session ends with the object either way.
    }
  }
  m_bConnected = false;
}

// Callers read one particular field of the answer, so a value of another type is refused before
// they see it.
CVariant CMaestroGamma::Call(int32_t dispId, const std::vector<CVariant>& args, CVariant::EType result) {
  CVariant answer = m_pDispatch->Invoke(dispId, args);
  if (answer.type != result)
    throw CComError("Dispatch member " + std::to_string(dispId) + " answered a value of another type");
  return answer;
}

// Never returns normally, and callers rely on that. If asking for the last error throws, that
// exception replaces the text given here.
void CMaestroGamma::RaiseComError(const std::string& text) {
  const CVariant error = Call(kDispLastError, {}, CVariant::EType::BStr);
  throw std::runtime_error(text + " Com Error: " + Bytes(error.bstr));
}

void CMaestroGamma::Connect() {
  const std::wstring database = Wide(m_pConfig->GetDatabaseName());
  const std::wstring user = Wide(m_pConfig->GetUser());
  const std::wstring password = Wide(m_pConfig->GetPassword());
  const CVariant ok = Call(kDispConnect,
                           {CVariant::I4(0), CVariant::BStr(database), CVariant::I4(1), CVariant::BStr(user),
                            CVariant::BStr(password)},
                           CVariant::EType::Bool);
  // The error must be fetched before anything else is called. m_bConnected is set only after this
  // test, so a refused login causes no disconnect later.
  if (!ok.boolean) RaiseComError("Failed to connect to database " + m_pConfig->GetDatabaseName());
  m_bConnected = true;
}

bool CMaestroGamma::ItemExists(const std::wstring& uniqueId) {
  return Call(kDispItemExists, {CVariant::BStr(uniqueId)}, CVariant::EType::Bool).boolean;
}

int CMaestroGamma::GetItemDuration(const std::wstring& uniqueId) {
  const int duration = Call(kDispGetItemDuration, {CVariant::BStr(uniqueId)}, CVariant::EType::I4).i4;
  // -1 is the failure answer; any other number is returned unchanged.
  if (duration == -1) RaiseComError("Fail to get unique ID duration for unique Id " + Bytes(uniqueId));
  return duration;
}

void CMaestroGamma::SetItemDuration(const std::wstring& uniqueId, int duration) {
  const CVariant ok =
      Call(kDispSetItemDuration, {CVariant::BStr(uniqueId), CVariant::I4(duration)}, CVariant::EType::Bool);
  if (!ok.boolean) RaiseComError("Failed to set duration for unique Id " + Bytes(uniqueId));
}

std::wstring CMaestroGamma::DuplicateItem(const std::wstring& uniqueId) {
  CVariant copy = Call(kDispDuplicateItem, {CVariant::BStr(uniqueId), CVariant::BStr(L"")}, CVariant::EType::BStr);
  if (copy.bstr.empty()) throw std::runtime_error("Failed to connect to copy Item" + Bytes(uniqueId));
  // bstr is a member of a local variable, so without the move the return would copy it.
  return std::move(copy.bstr);
}

}  // namespace Internal

namespace Factory {

// Each call reads the settings afresh and opens its own session. An empty creator counts as a
// failed one. Exceptions not derived from std::exception pass through to the caller.
std::shared_ptr<IMaestroGamma> CMaestroGammaFactory::Create(const log4cxx::LoggerPtr& logger,
                                                            const DispatchCreator& creator) {
  try {
    auto config = std::make_shared<Configuration::Internal::CConfigFile>();
    std::shared_ptr<IDispatchSeam> dispatch = creator ? creator() : nullptr;
    if (!dispatch) throw std::runtime_error("Failed to Create COM Interface");
    auto gamma = std::make_shared<Internal::CMaestroGamma>(std::move(dispatch), std::move(config));
    gamma->Connect();
    LOG4CXX_INFO(logger, "Maestro Gamma Access loaded and connected to database");
    return gamma;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(logger, e.what());
    return nullptr;
  }
}

}  // namespace Factory

// Since the method is noexcept, an escaping exception would end the process; the last handler
// therefore takes those of any type. An unknown item ends the call without a log line from here.
void CMaestroGammAccess::SetDuration(const std::wstring& uniqueId, int duration) noexcept {
  try {
    std::shared_ptr<IMaestroGamma> gamma = Factory::CMaestroGammaFactory::Create(m_Logger, m_Creator);
    if (!gamma || !gamma->ItemExists(uniqueId)) return;
    // The old value is needed for the log, but reading it is also a condition: if this throws, the
    // new duration is not written.
    const int previous = gamma->GetItemDuration(uniqueId);
    gamma->SetItemDuration(uniqueId, duration);
    char text[96];
    std::snprintf(text, sizeof(text), "Previous Duration: %d New Duration %d", previous, duration);
    LOG4CXX_INFO(m_Logger, "Unique Id: " << Bytes(uniqueId) << text);
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(m_Logger, e.what());
  } catch (...) {
    LOG4CXX_ERROR(m_Logger, "Graphics database access failed while setting the duration of " << Bytes(uniqueId));
  }
}

}  // namespace mmeVideoFx::Orad::MaestroGamma

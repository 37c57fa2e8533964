/*
 * Holds the amount and feather being edited, in slider units. Values come in through
 * SetConfigString or the setters and go out to the listener; they return to the config record only
 * when GetConfigString is called.
 */
#include <algorithm>
#include <cmath>

#include "plugins/effects/Blur/BlurUI.h"

namespace mmeVideoFx::Blur::UI {

ParamsMaxima ReadParamsMaxima(IDefaultParametersProvider& provider) {
  return {provider.GetMaxBlurAmount() * 10, provider.GetMaxFeather()};
}

// 125 gives 12.5 * 5 = 62.5, cut to 62 and raised to the odd 63.
int BlockSizeOfAmount(int amountTenths) {
  const int s = static_cast<int>(amountTenths / 10.0 * 5);
  if (s <= 3) return 3;
  if (s >= 127) return 127;
  return s % 2 == 0 ? s + 1 : s;
}

namespace Model::Internal {

CBlurModel::CBlurModel(log4cxx::LoggerPtr logger, const ParamsMaxima& maxima, CBlurConfig* config)
    : m_Logger(std::move(logger)), m_Maxima(maxima), m_pConfig(config) {}

CBlurModel::~CBlurModel() {
  if (m_pConfig != nullptr) m_pConfig->SelfDelete();
}

void CBlurModel::SetConfigString(const char* configXml) {
  m_pConfig->ReadFromXML(configXml);
  const CBlurData& data = *m_pConfig->GetData();
  // Adding 0.5 rounds to the nearest tenth: 12.34 becomes 123. The maxima are not applied to
  // loaded values.
  m_nAmount = static_cast<int>(data.amount * 10 + 0.5);
  m_nFeather = data.feather;
  SendEverythingToListener();
}

std::string CBlurModel::GetConfigString() {
  CBlurData& data = *m_pConfig->GetData();
  data.amount = m_nAmount / 10.0;
  data.size = BlockSizeOfAmount(m_nAmount);
  data.feather = m_nFeather;
  return m_pConfig->SaveToXML();
}

void CBlurModel::SetBlurAmount(int amountTenths) {
  // The test comes before the clamp. With 120 stored and a maximum of 120, a request for 130 still
  // notifies, which sets the listener back to 120.
  if (amountTenths == m_nAmount) return;
  m_nAmount = std::clamp(amountTenths, 0, m_Maxima.maxBlurAmountTenths);
  if (m_pListener != nullptr) m_pListener->OnNotifyBlurAmount(m_nAmount);
}

void CBlurModel::SetFeather(int feather) {
  if (feather == m_nFeather) return;
  m_nFeather = std::clamp(feather, 0, m_Maxima.maxFeather);
  if (m_pListener != nullptr) m_pListener->OnNotifyFeather(m_nFeather);
}

void CBlurModel::SendEverythingToListener() {
  if (m_pListener == nullptr) return;
  m_pListener->OnNotifyBlurAmount(m_nAmount);
  m_pListener->OnNotifyFeather(m_nFeather);
}

}  // namespace Model::Internal
}  // namespace mmeVideoFx::Blur::UI

/*
 * Gives a copied playout effect its own graphics page: the page id is read from the effect's
 * parameter string, that item is duplicated in the graphics database, and the new id goes back
 * into the parameters. One config object carries the other parameters from the read to the save,
 * so the read must come first.
 */
#include "plugins/effects/GfxPlayout/core/OradItemTools.h"

#include <stdexcept>

#include "toolbox/log/CodePage.h"

namespace mmeVideoFx::Orad::ItemTools::Internal {

std::wstring COradDuplicateItem::Duplicate(const std::wstring& uniqueId) {
  std::shared_ptr<MaestroGamma::IMaestroGamma> gamma =
      MaestroGamma::Factory::CMaestroGammaFactory::Create(m_Logger, m_Creator);
  if (!gamma) {
    const std::string text = "Failed to Load MaestroGAMAccess and Connect to ORAD database!";
    LOG4CXX_ERROR(m_Logger, text);
    throw std::runtime_error(text);
  }
  if (!gamma->ItemExists(uniqueId)) {
    const std::string text = "Unique orad id " + WideToCodePage(uniqueId, CP_ACP) + " does not exist !\n";
    LOG4CXX_ERROR(m_Logger, text);
    throw std::runtime_error(text);
  }
  try {
    return gamma->DuplicateItem(uniqueId);
  } catch (const std::exception& e) {
    // DuplicatePageId turns every exception into an empty string, so the reason for a failed copy
    // survives only in the log.
    LOG4CXX_ERROR(m_Logger, e.what());
    throw;
  }
}

std::string COradConfigIdModifier::GetEffectOradPageId(const std::string& config) {
  m_pConfig->ReadFromXML(config.c_str());
  return m_pConfig->GetPageId();
}

std::string COradConfigIdModifier::GetEffectConfigWithNewPageIdAndResettedRefId(const std::wstring& newId) {
  m_pConfig->SetPageId(WideToCodePage(newId, CP_ACP));
  // Runs before the save, so that the returned string carries the new page without the old cache
  // reference.
  m_pConfig->ResetRefId();
  return m_pConfig->SaveToXML();
}

std::string COradConfigIdModifier::DuplicatePageId(const std::string& config) noexcept {
  try {
    const std::wstring id = ToWide(GetEffectOradPageId(config), CP_ACP);
    return GetEffectConfigWithNewPageIdAndResettedRefId(m_pDuplicator->Duplicate(id));
  } catch (...) {
    // The host keeps the parameters it has.
    return std::string();
  }
}

}  // namespace mmeVideoFx::Orad::ItemTools::Internal

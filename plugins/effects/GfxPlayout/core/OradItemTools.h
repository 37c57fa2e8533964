#pragma once

// Item tools for editing hosts: a copied graphics playout effect gets a
// graphics page of its own, duplicated in the graphics database, and a
// parameter string without a cache reference.

#include <memory>
#include <string>

#include <log4cxx/logger.h>

#include "plugins/effects/GfxPlayout/core/GfxPlayoutConfig.h"
#include "plugins/effects/GfxPlayout/core/MaestroGamma.h"

namespace mmeVideoFx::Orad::ItemTools {

class IOradConfigIdModifier {
 public:
  virtual ~IOradConfigIdModifier() = default;
  // The copy's parameter string, or "" when no copy could be made.
  virtual std::string DuplicatePageId(const std::string& config) = 0;
};

class IOradDuplicateItem {
 public:
  virtual ~IOradDuplicateItem() = default;
  // The new item's unique id; throws std::exception on failure.
  virtual std::wstring Duplicate(const std::wstring& uniqueId) = 0;
};

namespace Internal {

class COradDuplicateItem : public IOradDuplicateItem {
 public:
  explicit COradDuplicateItem(const log4cxx::LoggerPtr& logger,
                              MaestroGamma::DispatchCreator creator = MaestroGamma::SystemDispatchCreator())
      : m_Logger(logger), m_Creator(std::move(creator)) {}
  std::wstring Duplicate(const std::wstring& uniqueId) override;

 private:
  log4cxx::LoggerPtr m_Logger;
  MaestroGamma::DispatchCreator m_Creator;
};

class COradConfigIdModifier : public IOradConfigIdModifier {
 public:
  COradConfigIdModifier(std::shared_ptr<Mme::Internal::CGfxPlayoutConfig> config,
                        std::shared_ptr<IOradDuplicateItem> duplicator)
      : m_pConfig(std::move(config)), m_pDuplicator(std::move(duplicator)) {}
  std::string DuplicatePageId(const std::string& config) noexcept override;

 private:
  std::string GetEffectOradPageId(const std::string& config);
  std::string GetEffectConfigWithNewPageIdAndResettedRefId(const std::wstring& newId);

  std::shared_ptr<Mme::Internal::CGfxPlayoutConfig> m_pConfig;
  std::shared_ptr<IOradDuplicateItem> m_pDuplicator;
};

}  // namespace Internal
}  // namespace mmeVideoFx::Orad::ItemTools

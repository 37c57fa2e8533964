#pragma once

// The frame around every effect plug-in's objects: its logger (by name, made
// on first use), the bridge of its private toolbox log to that logger, the
// version banner written by each factory call, and the choice of the
// processor variant of an effect class.

#include <cstdint>
#include <new>
#include <string>
#include <type_traits>

#include <log4cxx/logger.h>

#include "toolbox/threads/CpuInfo.h"

namespace fxframe {

// The plug-ins' version "05.02.07.87" (5.2.7.135).
std::string VersionText();

// Toolbox log lines of a plug-in, at Info on the logger whose address is
// nUser.
void TbxLogBridge(std::uintptr_t nUser, const char* pszText);

class CFxModule {
 public:
  // pszName: the plug-in's name in its banner ("XBlend"); pszLoggerName its
  // logger ("vrkedit.videofx.tintfade").
  constexpr CFxModule(const char* pszName, const char* pszLoggerName)
      : m_pszName(pszName), m_pszLoggerName(pszLoggerName) {}

  const log4cxx::LoggerPtr& Logger() const;
  // The plug-in's toolbox log goes to its logger from now on.
  void RedirectToolboxLog() const;
  // "<name> Library Version : <module file> v.<version> VrkTbx v.<toolbox>"
  std::string Banner() const;
  // The banner at Info, when the logger is enabled for it.
  void WriteBanner() const;

 private:
  const char* m_pszName;
  const char* m_pszLoggerName;
};

// TEXT at Info between two rules of 40 hyphens, when the logger is enabled
// for it.
void WriteRuledBanner(const log4cxx::LoggerPtr& logger, const std::string& text);

// The file name of the module holding this code (the plug-in's own file;
// "" when unknown).
std::string ThisModuleFileName();
// The folder of that module.
std::string ThisModuleFolder();

// The effect object of the best variant the processor allows: SSE2 first,
// then MMX, then the portable one. void stands for a variant the plug-in
// does not have.
// An allocation failure gives null; other failures of the constructors pass.
template <class Interface, class C586, class CMmx = void, class CSse2 = void>
Interface* CreateBestVariant() {
  try {
    if constexpr (!std::is_void_v<CSse2>) {
      if (TbxHasSSE2()) return new CSse2();
    }
    if constexpr (!std::is_void_v<CMmx>) {
      if (TbxHasMMX()) return new CMmx();
    }
    return new C586();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// DoesSupport: features carries no bit outside the plug-in's mask.
constexpr bool SupportsFeatures(unsigned features, unsigned mask) { return (features & mask) == features; }

}  // namespace fxframe

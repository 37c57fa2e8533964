#pragma once

#include <cstdarg>
#include <map>
#include <memory>
#include <string>

#include "toolbox/log/LogFile.h"
#include "toolbox/threads/MRSWLock.h"

// A CLogFile with named channels, each a CLogFile of its own. The channel
// "default" serves every operation that names no channel (an empty name means
// "default"). Channel look-ups hold the read lock, so channels are written
// concurrently; opening, closing and destroying channels hold the write lock.
class CMultiLogFile : public CLogFile {
 public:
  // Every channel counts time by `pfnTicks` (null: the real steady clock).
  explicit CMultiLogFile(PFN_TICKS pfnTicks = nullptr);
  ~CMultiLogFile() override;

  int Close() override;
  int Reset() override;
  bool IsOpen() override;
  int WriteNewLine() override;
  int PrintfW(const wchar_t* pwszFormat, ...) override;
  int Printf(const char* pszFormat, ...) override __attribute__((format(printf, 2, 3)));
  int WriteW(const wchar_t* pwszText) override;
  int Write(const char* pszText) override;
  void SetCallback(std::uintptr_t nUser, PFN_TBXLOG_CALLBACK pfnCallback) override;

  // 1 when the channel already existed, else the result of opening it.
  int OpenChannel(const char* pszPath, uint32_t dwMaxBytes, const char* pszChannel);
  void CloseChannel(const char* pszChannel);
  int ResetChannel(const char* pszChannel);
  bool IsChannelOpen(const char* pszChannel);
  int PrintfChannel(const char* pszChannel, const char* pszFormat, ...) __attribute__((format(printf, 3, 4)));
  int WriteNewLineChannel(const char* pszChannel);
  int WriteChannel(const char* pszChannel, const char* pszText);
  int WriteWChannel(const char* pszChannel, const wchar_t* pwszText);
  std::string GetChannelFileName(const char* pszChannel);

 private:
  static std::string ChannelName(const char* pszChannel);
  CLogFile* FindLocked(const char* pszChannel);
  // Printf to a channel (nullptr: the default one); 0 when it is not open.
  int VPrintfChannel(const char* pszChannel, const char* pszFormat, va_list args) __attribute__((format(printf, 3, 0)));

  std::map<std::string, std::unique_ptr<CLogFile>> m_mapChannels;
  CMRSWLock m_lock;
};

// The process-wide log of the toolbox classes, made on first use and never
// destroyed: detached workers may still log while the process exits.
CMultiLogFile& TbxLogInstance();

// Reaches that log (g_TbxLog->Printf(...)); a handle with nothing to
// construct or destroy, usable from any static initialiser or destructor.
struct CTbxLogHandle {
  CMultiLogFile* operator->() const { return &TbxLogInstance(); }
  CMultiLogFile& operator*() const { return TbxLogInstance(); }
};
inline constexpr CTbxLogHandle g_TbxLog{};

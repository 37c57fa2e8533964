/*
 * Routes each log call by channel name to a CLogFile held in a map. The inherited write and state
 * calls pass a null name, which ChannelName turns into "default", and so end in the same look-up.
 * A call finds and uses its channel under one read lock, so CloseChannel, which needs the write
 * lock, cannot free it midway. A write or query on a channel that is not in the map returns 0,
 * false or an empty string.
 */
#include "toolbox/log/MultiLogFile.h"

CMultiLogFile& TbxLogInstance() {
  static auto* log = new CMultiLogFile();
  return *log;
}

CMultiLogFile::CMultiLogFile(PFN_TICKS pfnTicks) : CLogFile(pfnTicks) {}

CMultiLogFile::~CMultiLogFile() {
  CMRSWLock::CWriteGuard w(&m_lock);
  for (auto& [name, pLog] : m_mapChannels) pLog->Close();
  m_mapChannels.clear();
}

std::string CMultiLogFile::ChannelName(const char* pszChannel) {
  return (pszChannel && *pszChannel) ? std::string(pszChannel) : std::string("default");
}

// Takes no lock itself: the caller holds m_lock, and the pointer is good only until it lets go,
// since the map owns the channel.
CLogFile* CMultiLogFile::FindLocked(const char* pszChannel) {
  auto it = m_mapChannels.find(ChannelName(pszChannel));
  return it == m_mapChannels.end() ? nullptr : it->second.get();
}

int CMultiLogFile::OpenChannel(const char* pszPath, uint32_t dwMaxBytes, const char* pszChannel) {
  CMRSWLock::CWriteGuard w(&m_lock);
  std::string sName = ChannelName(pszChannel);
  auto create = [&](const std::string& sChannel) {
    auto pLog = std::make_unique<CLogFile>(m_pfnTicks);
    int r = pLog->Open(pszPath, dwMaxBytes);
    // Given the callback after opening, so that a redirected channel's file
    // still receives its opening banner.
    pLog->SetCallback(m_nUser, m_pfnCallback);
    // Stored whatever Open returned, so a channel whose file did not open still carries its
    // callback.
    m_mapChannels[sChannel] = std::move(pLog);
    return r;
  };
  // The first named channel brings the default one with it, on the same path and size limit.
  // Opening "net" on a.log in an empty map also opens "default" on a.log; a later OpenChannel of
  // "default" on b.log then returns 1 and leaves b.log alone.
  if (sName != "default" && !m_mapChannels.count("default")) create("default");
  if (m_mapChannels.count(sName)) return 1;
  return create(sName);
}

void CMultiLogFile::CloseChannel(const char* pszChannel) {
  CMRSWLock::CWriteGuard w(&m_lock);
  auto it = m_mapChannels.find(ChannelName(pszChannel));
  if (it == m_mapChannels.end()) return;
  it->second->Close();
  m_mapChannels.erase(it);
}

int CMultiLogFile::ResetChannel(const char* pszChannel) {
  CMRSWLock::CReadGuard r(&m_lock);
  CLogFile* p = FindLocked(pszChannel);
  return p ? p->Reset() : 0;
}

bool CMultiLogFile::IsChannelOpen(const char* pszChannel) {
  CMRSWLock::CReadGuard r(&m_lock);
  CLogFile* p = FindLocked(pszChannel);
  return p ? p->IsOpen() : false;
}

int CMultiLogFile::VPrintfChannel(const char* pszChannel, const char* pszFormat, va_list args) {
  CMRSWLock::CReadGuard r(&m_lock);
  CLogFile* p = FindLocked(pszChannel);
  return p ? p->VPrintf(pszFormat, args) : 0;
}

int CMultiLogFile::PrintfChannel(const char* pszChannel, const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  int n = VPrintfChannel(pszChannel, pszFormat, args);
  va_end(args);
  return n;
}

int CMultiLogFile::WriteNewLineChannel(const char* pszChannel) {
  CMRSWLock::CReadGuard r(&m_lock);
  CLogFile* p = FindLocked(pszChannel);
  return p ? p->WriteNewLine() : 0;
}

int CMultiLogFile::WriteChannel(const char* pszChannel, const char* pszText) {
  CMRSWLock::CReadGuard r(&m_lock);
  CLogFile* p = FindLocked(pszChannel);
  return p ? p->Write(pszText) : 0;
}

int CMultiLogFile::WriteWChannel(const char* pszChannel, const wchar_t* pwszText) {
  CMRSWLock::CReadGuard r(&m_lock);
  CLogFile* p = FindLocked(pszChannel);
  return p ? p->WriteW(pwszText) : 0;
}

std::string CMultiLogFile::GetChannelFileName(const char* pszChannel) {
  CMRSWLock::CReadGuard r(&m_lock);
  CLogFile* p = FindLocked(pszChannel);
  // Copied while the lock is held, since the channel may be gone once it is released.
  return p ? std::string(p->GetFileName()) : std::string();
}

int CMultiLogFile::Close() {
  // Closes the default channel but leaves it in the map, unlike CloseChannel, so the read lock is
  // enough.
  CMRSWLock::CReadGuard r(&m_lock);
  CLogFile* p = FindLocked(nullptr);
  return p ? p->Close() : 0;
}

int CMultiLogFile::Reset() { return ResetChannel(nullptr); }
bool CMultiLogFile::IsOpen() { return IsChannelOpen(nullptr); }
int CMultiLogFile::WriteNewLine() { return WriteNewLineChannel(nullptr); }

int CMultiLogFile::PrintfW(const wchar_t* pwszFormat, ...) {
  CMRSWLock::CReadGuard r(&m_lock);
  CLogFile* p = FindLocked(nullptr);
  // Leaves before va_start, so this path owes no va_end.
  if (!p) return 0;
  va_list args;
  va_start(args, pwszFormat);
  int n = p->VPrintfW(pwszFormat, args);
  va_end(args);
  return n;
}

int CMultiLogFile::Printf(const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  int n = VPrintfChannel(nullptr, pszFormat, args);
  va_end(args);
  return n;
}

int CMultiLogFile::WriteW(const wchar_t* pwszText) { return WriteWChannel(nullptr, pwszText); }
int CMultiLogFile::Write(const char* pszText) { return WriteChannel(nullptr, pszText); }

void CMultiLogFile::SetCallback(std::uintptr_t nUser, PFN_TBXLOG_CALLBACK pfnCallback) {
  m_nUser = nUser;
  m_pfnCallback = pfnCallback;
  CMRSWLock::CReadGuard r(&m_lock);
  // Reaches the channels already in the map; those opened later take the stored pair in
  // OpenChannel.
  for (auto& [name, pLog] : m_mapChannels) pLog->SetCallback(nUser, pfnCallback);
}

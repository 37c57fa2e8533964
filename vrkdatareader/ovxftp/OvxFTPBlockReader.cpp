#include "vrkdatareader/ovxftp/OvxFTPBlockReader.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <thread>

#include "mxfmeta/block/Bavd.h"
#include "mxfmeta/block/BlockFormat.h"
#include "platform/win32/LockHistory.h"
#include "platform/win32/Thread.h"
#include "vrkdatareader/base/ReaderLog.h"
#include "mediavocab/codec/MediaCodes.h"

namespace {
constexpr uint32_t kDescriptorBytes = 32768;
constexpr uint32_t kNoLimit = 0xFFFFFFFFu;

std::string ThreadIdText() {
  std::ostringstream s;
  s << std::this_thread::get_id();
  return s.str();
}
}  // namespace

std::string OvxLoggableName(const std::string& sAddress) {
  // "ftp://user:password@host/...", "//user:password@host/..." and "user:password@host/...":
  // the login is what stands between the scheme and its slashes and the first '@', where
  // no '/' comes before it.
  const size_t n = sAddress.size();
  size_t at = n >= 4 && ::strncasecmp(sAddress.c_str(), "ftp:", 4) == 0 ? 4 : 0;
  while (at < n && sAddress[at] == '/') ++at;
  const size_t end = sAddress.find_first_of("/@", at);
  if (end == std::string::npos || sAddress[end] != '@') return sAddress;
  return sAddress.substr(0, at) + sAddress.substr(end + 1);
}

int DecodeBlockDescriptor(const uint8_t* pBlock, uint32_t nLength, Bavd& bavd) {
  if (pBlock == nullptr) return -1;
  if (IdentifyBlockFormat(pBlock, nLength, nullptr) == 1)
    return bavd.LoadFromBuffer(pBlock + Bavd::kTbl2kOffset, Bavd::kTbl2kSize);
  return bavd.LoadFromBuffer(pBlock, std::min(nLength, kDescriptorBytes));
}

COvxFTPBlockReader::COvxFTPBlockReader(const std::string& sClipPath)
    : COvxFtpClient(OvxLoggableName(sClipPath)), COvxBlockCache(OvxLoggableName(sClipPath)), m_logger(VrkReaderLogger()) {
  qvn::platform::StartLockHistory(m_eventLock, m_blockLock, m_preloadControlLock, m_preloadLock);
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  m_preloadingThread = qvn::platform::Thread(&COvxFTPBlockReader::PreloadingThread, this);
}

COvxFTPBlockReader::~COvxFTPBlockReader() {
  m_expectedCodec = qvn::media::OvxVideoCodec::kNotSet;
  TerminatePreloading();
}

int COvxFTPBlockReader::OpenDataTransfer(int nType, int64_t nOffset, int nSeekMode) {
  // The client's own recovery reopens a broken transfer at a byte offset; a
  // clip of blocks is positioned by field, which the block read does itself.
  if (m_bInBlockRead && nSeekMode == kFtpSeekRest) {
    m_bReopenRefused = true;
    return -1;
  }
  return COvxFtpClient::OpenDataTransfer(nType, nOffset, nSeekMode);
}

void COvxFTPBlockReader::CloseConnections() {
  CloseRpcConnection();
  CloseFtp(false, true);
}

int COvxFTPBlockReader::SetCacheSize(uint32_t maxCacheSizeInMB, uint32_t blockSizeInBytes, uint32_t preloadLimit) {
  std::lock_guard<std::recursive_mutex> lock(m_blockLock);
  int r = SetSize(maxCacheSizeInMB, blockSizeInBytes);
  if (r != 0) return r;
  // The preloader must never be handed the consumer's block for refilling.
  const uint32_t bound = MaxBlocks() > 2 ? MaxBlocks() - 2 : 1;
  m_preloadLimit = std::min(preloadLimit, bound);
  m_blockSize = blockSizeInBytes;
  return 0;
}

uint32_t COvxFTPBlockReader::PreloadCount() {
  std::shared_lock<std::shared_mutex> lock(m_preloadLock);
  return m_preloadCount;
}

int COvxFTPBlockReader::SetFieldIndex(uint32_t field) {
  if (field == 0) return -1;
  m_currSrcFieldIndex = field;
  if (m_bRpcLost) {
    LOG4CXX_INFO(m_logger, "- Closing Ftp connection 1.");
    CloseConnections();
  } else {
    FtpCloseFile(true);
  }
  m_nFileBusy = 0;
  const int64_t position = m_direction == kBackward ? -static_cast<int64_t>(field) : static_cast<int64_t>(field);
  m_nLastSeek = position;
  int r = -1;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    LOG4CXX_DEBUG(m_logger, "-- SetFieldIndex " << field << ", attempt " << attempt);
    if (!HasControlConnection()) {
      int nError = 0;
      ConnectToOvxFtp(&nError);
    }
    r = OpenClipFile(kFtpTransferRetrieve, position, kFtpSeekSite);
    if (r == 0) {
      m_bBOF = false;
      m_bEOF = false;
      return 0;
    }
    if (m_bRpcLost || m_nFileBusy == 3) {
      LOG4CXX_INFO(m_logger, "+++ OpenOvxClip FAILED -> Closing CONTROL !!");
      if (m_bRpcLost) LOG4CXX_INFO(m_logger, "- Closing Ftp connection 2.");
      CloseConnections();
    } else {
      LOG4CXX_INFO(m_logger, "+++ OpenOvxClip returned " << r << " [" << m_nFileBusy << " / 4]");
    }
    std::this_thread::sleep_for(m_blockTimings.retryPause);
    if (m_nFileBusy > 4) break;
  }
  LOG4CXX_ERROR(m_logger, "*** failed [" << r << "]");
  m_bBOF = false;
  m_bEOF = false;
  return r;
}

int COvxFTPBlockReader::ReadPartialBlock(OvxBlockElem** ppElem, uint32_t field, bool bPreload) {
  *ppElem = nullptr;
  const bool fieldless = m_bTakeFieldlessBlock && !bPreload;
  if ((m_direction == kForward && IsPastEnd(field) && !fieldless) || (m_direction == kBackward && IsBeforeStart(field)))
    return -200;
  OvxBlockElem* e = nullptr;
  const bool fromCache = bPreload && (e = FindBlock(field)) != nullptr;
  if (!fromCache) {
    if (m_bRpcLost || !HasRpcConnection()) {
      LOG4CXX_INFO(m_logger, "- Closing Ftp connection.");
      CloseConnections();
      m_currSrcFieldIndex = kNoField;
    }
    if (m_currSrcFieldIndex != field && SetFieldIndex(field) != 0) {
      LOG4CXX_INFO(m_logger, "- SetFieldIndex " << field << " FAILED !!");
      return -1;
    }
    std::lock_guard<std::recursive_mutex> lock(m_blockLock);
    e = GetElem();
    if (e == nullptr) return -3;
    const auto start = std::chrono::steady_clock::now();
    int shortLeft = 3;
    int wrongLeft = 3;
    for (;;) {
      uint32_t got = 0;
      m_bInBlockRead = true;
      m_bReopenRefused = false;
      int r = FtpReadFileWithRate(e->buffer->data, m_blockSize, &got, 0);
      m_bInBlockRead = false;
      e->bytesRead = got;
      // A transfer that broke mid-block (the client refused to reopen it by
      // byte offset) counts as a short read.
      const bool broken = r != 0 && (m_bReopenRefused || (!IsDataConnected() && HasControlConnection()));
      if (r != 0 && !broken) {
        LOG4CXX_INFO(m_logger, "*** ReadFile FAILED !! (error = " << r << ") !!");
        ReleaseElem(e);
        return -4;
      }
      if (broken || got < m_blockSize) {
        if (broken) got = 0;
        // The clip's last block may be short: so is a block that reaches the clip's end.
        bool atEnd = IsPastEnd(field) && !fieldless;
        if (!atEnd && got >= kDescriptorBytes) {
          Bavd partial;
          if (DecodeBlockDescriptor(e->buffer->data, got, partial) == 0)
            atEnd = IsPastEnd(partial.GetFirstField() + partial.GetFieldCount());
        }
        if (atEnd && !broken) {
          LOG4CXX_INFO(m_logger, "... End Of File ...");
          ReleaseElem(e);
          m_bEOF = true;
          return 2;
        }
        if (--shortLeft <= 0) {
          LOG4CXX_ERROR(m_logger, "!!!!!!!! Ftp read persistent ERROR !!!!!");
          ReleaseElem(e);
          return -5;
        }
        LOG4CXX_INFO(m_logger, "*** DISCONNECTED ?? - next block field " << field);
        LOG4CXX_INFO(m_logger, "Read " << got << " Bytes at " << m_nLastSeek);
        if (!HasControlConnection()) {
          ReleaseElem(e);
          return -8;
        }
        if (SetFieldIndex(field) != 0) {
          ReleaseElem(e);
          return -1;
        }
        continue;
      }
      Bavd d;
      const int dr = DecodeBlockDescriptor(e->buffer->data, got, d);
      const qvn::media::OvxVideoCodec codec =
          dr == 0 ? qvn::media::OvxVideoCodecOf(d.GetVideoFormat()) : qvn::media::OvxVideoCodec::kNotSet;
      if (dr == 0 && m_expectedCodec != qvn::media::OvxVideoCodec::kNotSet && codec != m_expectedCodec) {
        LOG4CXX_INFO(m_logger, "Wrong codec Expected = " << m_expectedCodec.load() << " , received block codec = " << codec
                                                          << "[ retry = " << wrongLeft << "]");
        ReleaseElem(e);
        return -8;
      }
      if (dr == 0) {
        m_expectedCodec = codec;
        e->firstField = d.GetFirstField();
        e->endField = d.GetFirstField() + d.GetFieldCount();
      } else {
        e->firstField = e->endField = 0;  // a block without a descriptor holds no field
      }
      if (!e->Holds(field) && !(fieldless && e->firstField == field && e->endField == field)) {
        LOG4CXX_INFO(m_logger, "Expected field = " << field << ", received block = [" << e->firstField << ";"
                                                   << e->endField << "[ retry = " << wrongLeft << "]");
        e->firstField = e->endField = 0;
        if (--wrongLeft <= 0) {
          ReleaseElem(e);
          return -6;
        }
        continue;
      }
      break;
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (ms > m_blockTimings.slowBlock.count()) LOG4CXX_INFO(m_logger, "SLOW Block Read: " << ms << " ms!!!");
    ++m_nServerReads;
  }
  LOG4CXX_DEBUG(m_logger, ">>> Block Read [ " << e->firstField << ", " << e->endField << "[ "
                                              << (bPreload ? "(from preload)" : "")
                                              << (fromCache ? "(from cache)" : "(from Ovx)")
                                              << " (ThreadId = " << ThreadIdText() << ")");
  if (!fromCache) {
    int r = AddBlock(e);
    if (r != 0) {
      LOG4CXX_INFO(m_logger, "COvxFTPBlockReader::AddBlock() failed - ret = " << r << " !!!");
      ReleaseElem(e);
      return r == -200 ? -200 : -7;
    }
  }
  if (m_direction == kForward) {
    m_bEOF = IsPastEnd(e->endField);
    if (!fromCache) m_currSrcFieldIndex = e->endField;
  } else {
    m_bBOF = IsBeforeStart(e->firstField);
    if (!fromCache) m_currSrcFieldIndex = e->firstField - 2;
  }
  {
    std::unique_lock<std::shared_mutex> lock(m_preloadLock);
    if (bPreload) ++m_preloadCount;
    m_currPreloadIndex = static_cast<int32_t>(m_direction == kForward ? e->endField : e->firstField - 2);
  }
  *ppElem = e;
  return 0;
}

void COvxFTPBlockReader::UpdatePreloadCount(int step, bool bResetIndex) {
  std::unique_lock<std::shared_mutex> lock(m_preloadLock);
  if (!(step == -1 && m_preloadCount == 0)) m_preloadCount = static_cast<uint32_t>(static_cast<int>(m_preloadCount) + step);
  if (bResetIndex && m_pCurrent != nullptr)
    m_currPreloadIndex =
        static_cast<int32_t>(m_direction == kForward ? m_pCurrent->endField : m_pCurrent->firstField - 2);
}

int COvxFTPBlockReader::ReadBlock(uint32_t field, bool bNoPreload) {
  const int step = field == kNoField ? -1 : 1;
  uint32_t target = field;
  bool gotoLike = false;
  bool cacheHit = false;
  bool restart = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_blockLock);
    if (m_pCurrent != nullptr) {
      target = m_direction == kForward ? m_pCurrent->endField : m_pCurrent->firstField - 2;
    } else {
      gotoLike = true;
      if (target == kNoField && (m_pCurrent = GetFront()) != nullptr)
        target = m_direction == kForward ? m_pCurrent->endField : m_pCurrent->firstField - 2;
    }
    LOG4CXX_DEBUG(m_logger, "- Trying to retrieve field " << target << " from cache...");
    if (OvxBlockElem* hit = FindBlock(target)) {
      m_pCurrent = hit;
      LOG4CXX_DEBUG(m_logger, "Found.");
      UpdatePreloadCount(step, gotoLike);
      cacheHit = true;
      restart = PreloadCount() < m_preloadLimit && !bNoPreload;
      if (restart) m_bEOF = IsPastEnd(hit->endField);
    } else {
      LOG4CXX_DEBUG(m_logger, "Not found in cache ...");
    }
  }
  if (cacheHit) {
    // Outside the block lock: the preload control lock comes first.
    if (restart) StartPreloading();
    return 0;
  }
  // A consumer faster than the server waits for the running preloader
  // rather than stopping it before the block it is about to fetch.
  if (!gotoLike) {
    while (FindBlock(target) == nullptr) {
      std::unique_lock<std::mutex> lock(m_eventLock);
      if (m_bStopped || m_bThreadEnded || m_bStopRequest) break;
      const uint32_t seen = m_nPreloaded;
      if (!m_eventWake.wait_for(lock, std::chrono::milliseconds(30000),
                                [&] { return m_bStopped || m_bThreadEnded || m_nPreloaded != seen; }))
        break;
    }
  }
  StopPreloading(30000);
  if (gotoLike) LOG4CXX_INFO(m_logger, "*** GoTo like reading block ...");
  int r = 0;
  if (OvxBlockElem* hit = FindBlock(target)) {
    m_pCurrent = hit;
    LOG4CXX_INFO(m_logger, "Found in the meantime.");
    UpdatePreloadCount(step, gotoLike);
  } else {
    if (!gotoLike) {
      LOG4CXX_INFO(m_logger, "!!! LIVE reading block -> SLOW read ??");
      ++m_nLiveReads;
    }
    std::lock_guard<std::recursive_mutex> control(m_preloadControlLock);
    OvxBlockElem* e = nullptr;
    r = ReadPartialBlock(&e, target, false);
    m_pCurrent = e;
    if (r == 0 && e != nullptr) UpdatePreloadCount(step, gotoLike);
  }
  if (r == 0 && PreloadCount() < m_preloadLimit && !bNoPreload) StartPreloading();
  return r;
}

int COvxFTPBlockReader::SetPreloadDirection(uint32_t direction) {
  if (direction == m_direction) return 0;
  StopPreloading(kNoLimit);
  LOG4CXX_DEBUG(m_logger, "COvxFTPBlockReader::SetPreloadDirection - to " << direction);
  m_direction = direction;
  {
    std::unique_lock<std::shared_mutex> lock(m_preloadLock);
    m_preloadCount = 1;
  }
  if (m_pCurrent == nullptr) return 1;
  const uint32_t field = direction == kBackward ? m_pCurrent->firstField - 2 : m_pCurrent->endField;
  if (SetFieldIndex(field) != 0) {
    LOG4CXX_INFO(m_logger, "*** SetFieldIndex " << m_pCurrent->endField << " FAILED !!");
    return direction == kBackward ? -2 : -1;
  }
  m_currPreloadIndex = static_cast<int32_t>(field);
  return 1;
}

void COvxFTPBlockReader::SetEvent(bool& flag) {
  std::lock_guard<std::mutex> lock(m_eventLock);
  flag = true;
  m_eventWake.notify_all();
}

int COvxFTPBlockReader::StartPreloading() {
  std::lock_guard<std::recursive_mutex> control(m_preloadControlLock);
  std::lock_guard<std::mutex> lock(m_eventLock);
  if (!m_bStopped && m_bStopRequest && !m_bBOF && !m_bEOF) {
    // The thread is about to stop by itself (its window was full): it goes on instead.
    m_bStopRequest = false;
    m_bStart = true;
    m_eventWake.notify_all();
    return 0;
  }
  if (!m_bStopped || m_bBOF || m_bEOF) {
    LOG4CXX_INFO(m_logger, "* STARTPRELOADING not relaunched! BOF = " << (m_bBOF ? 1 : 0)
                                                                      << ", EOF = " << (m_bEOF ? 1 : 0));
    return 0;
  }
  m_bStopRequest = false;
  m_bStopped = false;
  m_bStart = true;
  m_eventWake.notify_all();
  return 0;
}

int COvxFTPBlockReader::StopPreloading(uint32_t timeoutMs) {
  LOG4CXX_DEBUG(m_logger, "COvxFTPBlockReader::StopPreloading() " << timeoutMs);
  std::unique_lock<std::mutex> lock(m_eventLock);
  if (m_bStopped) return 0;
  m_bStopRequest = true;
  m_eventWake.notify_all();
  auto stopped = [&] { return m_bStopped || m_bThreadEnded; };
  if (timeoutMs == kNoLimit) {
    m_eventWake.wait(lock, stopped);
  } else if (!m_eventWake.wait_for(lock, std::chrono::milliseconds(timeoutMs), stopped)) {
    LOG4CXX_ERROR(m_logger, "*** WAIT TIME-OUT (ret = 258) !!");
  }
  return 1;
}

int COvxFTPBlockReader::ResetPreloading() {
  {
    std::unique_lock<std::shared_mutex> lock(m_preloadLock);
    m_preloadCount = 0;
  }
  m_pCurrent = nullptr;
  std::lock_guard<std::mutex> lock(m_eventLock);
  m_bStart = false;
  m_bStopRequest = false;
  m_bTerminate = false;
  return 0;
}

void COvxFTPBlockReader::TerminatePreloading() {
  if (!m_preloadingThread.joinable()) return;
  SetEvent(m_bTerminate);
  auto ended = [&] {
    std::unique_lock<std::mutex> lock(m_eventLock);
    return m_eventWake.wait_for(lock, m_blockTimings.terminateWait, [&] { return m_bThreadEnded; });
  };
  if (!ended()) {
    // A read blocked on the server: breaking the data connection frees it.
    LOG4CXX_FATAL(m_logger, "*** TerminateThread(_hPreloadingThread) !!!");
    m_dataConnection.Disconnect();
    ended();
  }
  m_preloadingThread.join();
}

void COvxFTPBlockReader::PreloadingThread(COvxFTPBlockReader* pReader) {
  try {
    pReader->DoPreloading();
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(pReader->m_logger, "COvxFTPBlockReader::PreloadingThread failed - Error 0x0 - " << e.what());
  } catch (...) {
    LOG4CXX_ERROR(pReader->m_logger, "COvxFTPBlockReader::PreloadingThread failed - Error 0x0");
  }
  std::lock_guard<std::mutex> lock(pReader->m_eventLock);
  pReader->m_bThreadEnded = true;
  pReader->m_bStopped = true;
  pReader->m_eventWake.notify_all();
}

int COvxFTPBlockReader::DoPreloading() {
  int last = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(m_eventLock);
      m_eventWake.wait(lock, [&] { return m_bTerminate || m_bStopRequest || m_bStart; });
      if (m_bTerminate) {
        m_bTerminate = false;
        return last;
      }
      if (m_bStopRequest) {
        m_bStart = false;
        m_bStopRequest = false;
        m_bStopped = true;
        m_eventWake.notify_all();
        continue;
      }
    }
    const uint32_t count = PreloadCount();
    bool more = false;
    if (count < m_preloadLimit && !m_bBOF && !m_bEOF) {
      OvxBlockElem* scratch = nullptr;
      last = ReadPartialBlock(&scratch, static_cast<uint32_t>(m_currPreloadIndex.load()), true);
      if (last == 0) {
        {
          std::lock_guard<std::mutex> lock(m_eventLock);
          ++m_nPreloaded;
          m_eventWake.notify_all();
        }
        LOG4CXX_DEBUG(m_logger, "Thread Preloaded " << PreloadCount() << " Blocks, _currPreloadIndex = "
                                                    << m_currPreloadIndex << " _currSrcFieldIndex = "
                                                    << m_currSrcFieldIndex);
        more = PreloadCount() < m_preloadLimit && !m_bBOF && !m_bEOF;
      }
    }
    if (!more) {
      std::lock_guard<std::mutex> lock(m_eventLock);
      m_bStart = false;
      m_bStopRequest = true;
      m_eventWake.notify_all();
    }
  }
}

#pragma once

// Reads a clip of an Ovx server block by block over the server's FTP
// interface: positions the read stream on a field ("SITE SEEK"), reads whole
// blocks into its block cache and preloads the next blocks, forward or
// backward, on a thread of its own. Field numbers are the server's.
//
// Lock order: a reader's own lock (held by the derived readers around each
// call), then m_preloadControlLock, then m_blockLock, then m_preloadLock;
// m_eventLock is taken last and holds no other. Nothing that takes
// m_preloadControlLock (StartPreloading) is called under m_blockLock.
//
// The preloading thread calls the virtual clip limits: a derived class stops
// it (TerminatePreloading) in its own destructor, before its part of the
// object goes.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "ftp/ovx/OvxFtpClient.h"
#include "mediavocab/codec/MediaCodes.h"
#include "platform/win32/Thread.h"
#include "vrkdatareader/ovxftp/OvxBlockCache.h"

// The waits of the block reader (tests shorten them).
struct OvxBlockReaderTimings {
  std::chrono::milliseconds retryPause{250};       // between attempts to reposition
  std::chrono::milliseconds terminateWait{10000};  // preloading thread at destruction
  std::chrono::milliseconds slowBlock{1000};       // a block read logged as slow beyond this
};

class COvxFTPBlockReader : public COvxFtpClient, public COvxBlockCache {
 public:
  enum : uint32_t { kForward = 0, kBackward = 1 };
  static constexpr uint32_t kNoField = 0xFFFFFFFFu;

  explicit COvxFTPBlockReader(const std::string& sClipPath);
  ~COvxFTPBlockReader() override;

  int OpenDataTransfer(int nType, int64_t nOffset, int nSeekMode) override;

  // Clip limits in server fields; the server-clip reader answers them.
  virtual bool IsBeforeStart(uint32_t) { return false; }
  virtual bool IsPastEnd(uint32_t) { return false; }

  int SetCacheSize(uint32_t maxCacheSizeInMB, uint32_t blockSizeInBytes, uint32_t preloadLimit);
  int SetFieldIndex(uint32_t field);
  // field kNoField: the next block in the direction.
  int ReadBlock(uint32_t field, bool bNoPreload);
  int ReadPartialBlock(OvxBlockElem** ppElem, uint32_t field, bool bPreload);
  int SetPreloadDirection(uint32_t direction);
  int StartPreloading();
  int StopPreloading(uint32_t timeoutMs);  // 0xFFFFFFFF: no limit
  int ResetPreloading();
  void TerminatePreloading();
  void UpdatePreloadCount(int step, bool bResetIndex);

  void SetBlockTimings(const OvxBlockReaderTimings& t) { m_blockTimings = t; }
  uint32_t Direction() const { return m_direction; }
  uint32_t PreloadLimit() const { return m_preloadLimit; }
  uint32_t PreloadCount();
  OvxBlockElem* CurrentBlock() const { return m_pCurrent; }
  uint32_t CurrentSourceField() const { return m_currSrcFieldIndex; }
  bool Bof() const { return m_bBOF; }
  bool Eof() const { return m_bEOF; }
  int FileBusyCount() const { return m_nFileBusy; }
  qvn::media::OvxVideoCodec ExpectedCodec() const { return m_expectedCodec; }
  uint32_t ReaderBlockSize() const { return m_blockSize; }
  // Blocks read from the server, and those read by the consumer itself without preloading.
  uint32_t ServerReads() const { return m_nServerReads; }
  uint32_t LiveReads() const { return m_nLiveReads; }

 protected:
  void CloseConnections();
  static void PreloadingThread(COvxFTPBlockReader* pReader);
  int DoPreloading();
  void SetEvent(bool& flag);

  uint32_t m_direction = kForward;
  uint32_t m_blockSize = 0;
  uint32_t m_preloadLimit = 5;
  uint32_t m_preloadCount = 0;
  OvxBlockElem* m_pCurrent = nullptr;

  qvn::platform::Thread m_preloadingThread;
  std::mutex m_eventLock;
  std::condition_variable m_eventWake;
  bool m_bTerminate = false;    // auto-reset
  bool m_bStart = false;        // manual reset
  bool m_bStopRequest = false;  // manual reset
  bool m_bStopped = true;       // manual reset
  bool m_bThreadEnded = false;
  uint32_t m_nPreloaded = 0;    // blocks the thread has preloaded

  std::recursive_mutex m_blockLock;
  std::recursive_mutex m_preloadControlLock;
  std::shared_mutex m_preloadLock;

  std::atomic<uint32_t> m_currSrcFieldIndex{kNoField};
  std::atomic<int32_t> m_currPreloadIndex{0};
  std::atomic<bool> m_bBOF{false};
  std::atomic<bool> m_bEOF{false};
  std::atomic<int> m_nFileBusy{0};
  std::atomic<bool> m_bRpcLost{false};
  std::atomic<qvn::media::OvxVideoCodec> m_expectedCodec{qvn::media::OvxVideoCodec::kNotSet};
  std::atomic<bool> m_bPreloadingRead{false};
  std::atomic<bool> m_bInBlockRead{false};
  std::atomic<bool> m_bReopenRefused{false};
  // The block asked for may hold no field of its own, starting at the field
  // asked (the end of a last GOP going on into it), also past the clip's end.
  std::atomic<bool> m_bTakeFieldlessBlock{false};
  std::atomic<uint32_t> m_nServerReads{0};
  std::atomic<uint32_t> m_nLiveReads{0};
  int64_t m_nLastSeek = 0;
  OvxBlockReaderTimings m_blockTimings;
  log4cxx::LoggerPtr m_logger;
};

// A clip address as it may be logged: without its user and password.
std::string OvxLoggableName(const std::string& sAddress);

// Decodes the descriptor of a block in memory (a BAVD block from its first
// 32768 bytes, a 2 MB table block from its table): 0 or the decoder's code.
class Bavd;
int DecodeBlockDescriptor(const uint8_t* pBlock, uint32_t nLength, Bavd& bavd);

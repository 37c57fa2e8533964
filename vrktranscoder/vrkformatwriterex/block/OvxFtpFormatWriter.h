#pragma once

// The maker's block format streamed to one or more video servers over FTP
// while the clip is produced: blocks are built by the block writer and sent
// by one writer thread to every server; block memory comes from the pool.

#include "ftp/ovx/OvxFtpClient.h"
#include "mxfmeta/block/VrkMXFBlockWriter.h"
#include "platform/win32/Thread.h"
#include "mediavocab/vrkcommon/BlockPool.h"
#include "vrktranscoder/vrkformatwriterex/block/OvxClipName.h"
#include "vrktranscoder/vrkformatwriterex/block/VrkDataHandler.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class COvxFtpFormatWriter : public CVrkDataHandler {
 public:
  static constexpr int kMaxVideoChannels = 10;
  static constexpr std::uint32_t kWaitMs = 32000;
  static constexpr int kConnectRetries = 5;

  using ClientFactory = std::function<std::unique_ptr<COvxFtpClient>()>;
  // The pauses between connection attempts and server-error queries.
  using Wait = std::function<void(std::uint32_t ms)>;

  // FACTORY makes the FTP client of each server (empty: the program's own).
  explicit COvxFtpFormatWriter(VrkMXFInfoEx* info, const VrkWriterSettings* settings = nullptr,
                               ClientFactory factory = {});
  ~COvxFtpFormatWriter() override;

  int Open(const std::string& target) override;
  void CloseWriter() override { Close(false); }
  void ForceCloseWriter() override { Close(true); }
  int GetFileFormat() override { return 100; }
  bool InitVrkMetadata(const WriterInit& init) override;
  virtual int SetBlockTypeFromSize();

  int ConfigureBlockWriter(VrkMXFInfoEx& info);
  int ConnectWriter();

  void SetWait(Wait wait) { m_wait = std::move(wait); }
  void SetBlockPool(IBlockPool* pool) { m_pPool = pool; }
  // How long a queued block may take to reach the servers before the next
  // one is refused (1), and the writer thread to end.
  void SetWriteWait(std::uint32_t ms) { m_nWriteWaitMs = ms; }
  std::uint32_t GetWriteWait() const { return m_nWriteWaitMs; }
  std::size_t ClientCount() const { return m_clients.size(); }
  int GetWriteStatus() const { return m_nWriteStatus; }
  std::uint32_t GetBlockSize() const { return m_nBlockSize; }
  int GetBlockType() const { return m_blockWriter.GetBlockType(); }
  const OvxTargetParts& Target() const { return m_target; }

 protected:
  int CommitInfo(VrkMXFInfoEx& info) { return ConfigureBlockWriter(info); }
  void SetStartPosition(std::uint32_t field) { m_blockWriter.SetFirstField(field); }
  std::uint32_t AddPosition(std::uint32_t videoCount, const std::uint8_t* video, std::size_t videoBytes,
                            std::uint32_t audioCount, const std::uint8_t* audio, std::size_t audioBytes);
  bool HasOpenTarget() const { return !m_clients.empty(); }
  std::uint32_t AsyncWriteOvxBlock();
  // A writer that can only fill blocks of one size refuses, at connection,
  // every server announcing another (0: 2 MB and 8 MB both accepted).
  virtual std::uint32_t RequiredBlockSize() const { return 0; }
  void SetBlocksPerWrite(std::uint32_t n) { m_nBlocksPerWrite = n; }
  std::uint32_t GetBlocksPerWrite() const { return m_nBlocksPerWrite; }
  VrkMXFBlockWriter& BlockWriter() { return m_blockWriter; }
  bool IsClosed() const { return m_bClosed; }
  std::vector<std::unique_ptr<COvxFtpClient>>& Clients() { return m_clients; }

  BlockVideoInfo m_video[kMaxVideoChannels];
  std::uint8_t m_nAspectRatio = 0;
  std::int32_t m_nVideoChannels = 1;

 private:
  void Pause(std::uint32_t ms);
  // A server that cannot be asked is reported with FAILURE, the code of the
  // operation that failed (0 when none is known).
  void ReportServerError(COvxFtpClient& client, std::int32_t failure = 0);
  void Close(bool abort);
  // A clip that ends before the OUT its table claims gets the table again,
  // its OUT cut to the last field the servers took.
  void CutClipTableToSentFields();
  void StopAsyncWriter();
  void DoAsyncWriteBlock();
  bool TakeBlock(int index);

  std::uint32_t m_nBlockSize = 0x800000;
  std::uint32_t m_nBlockSizeMB = 8;
  std::uint32_t m_nBlocksPerWrite = 1;
  std::vector<std::unique_ptr<COvxFtpClient>> m_clients;
  int m_nWriteStatus = -1;
  qvn::platform::Thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_bRequest = false;
  bool m_bDone = true;
  bool m_bStop = false;
  std::deque<std::shared_ptr<IOvxBlock>> m_queue;
  VrkMXFBlockWriter m_blockWriter;
  std::string m_sTargetPath;
  bool m_bClosed = true;
  std::int32_t m_nLines = 0;
  std::int32_t m_nWidth = 0;
  OvxTargetParts m_target;
  ClientFactory m_factory;
  Wait m_wait;
  IBlockPool* m_pPool = nullptr;
  std::uint32_t m_nWriteWaitMs = kWaitMs;
  // The end field of the block being sent, and of the last one a server took.
  std::uint32_t m_nQueuedEnd = 0;
  std::uint32_t m_nSentEnd = 0;
  bool m_bAnySent = false;
};

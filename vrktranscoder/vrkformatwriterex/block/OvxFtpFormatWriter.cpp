/*
 * Writes a clip as fixed-size blocks to one or more FTP servers at once. Open creates a client per
 * server, InitVrkMetadata completes the clip information, and ConfigureBlockWriter prepares the
 * block writer and connects, which starts the sending thread. AddPosition fills blocks and hands
 * full ones to that thread through AsyncWriteOvxBlock; Close stops the thread, sends the rest and
 * ends the transfers. The status and the request flags are shared under m_mutex. A server that
 * fails during writing is dropped, and the write fails once none is left.
 */
#include "vrktranscoder/vrkformatwriterex/block/OvxFtpFormatWriter.h"

#include "mediavocab/clipmeta/common/VrkMXFErrors.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "platform/win32/Thread.h"
#include "toolbox/log/CodePage.h"
#include "vrktranscoder/vrkformatwriterex/base/WriterLog.h"
#include "toolbox/text/Secrets.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::u16string ToUtf16(const std::string& text) {
  std::u16string out;
  // A character beyond 16 bits becomes the replacement character, not a surrogate pair, so one
  // wide character gives one UTF-16 unit.
  for (wchar_t c : ToWide(text, 0)) out.push_back(static_cast<std::uint32_t>(c) > 0xFFFF ? u'\uFFFD' : static_cast<char16_t>(c));
  return out;
}

}  // namespace

COvxFtpFormatWriter::COvxFtpFormatWriter(VrkMXFInfoEx* info, const VrkWriterSettings* settings, ClientFactory factory)
    : CVrkDataHandler(settings, info, 100), m_factory(std::move(factory)) {}

// A writer destroyed without CloseWriter ends its clip as aborted. After an earlier close this
// does nothing.
COvxFtpFormatWriter::~COvxFtpFormatWriter() { Close(true); }

void COvxFtpFormatWriter::Pause(std::uint32_t ms) {
  // A wait function, when set, replaces real sleeping in all the retry loops.
  if (m_wait) m_wait(ms);
  else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int COvxFtpFormatWriter::Open(const std::string& target) {
  if (!m_clients.empty()) CloseWriter();
  m_bClosed = false;
  // Stays -1 until ConnectWriter has succeeded, so AddPosition refuses pictures before then.
  m_nWriteStatus = -1;
  m_clients.clear();
  const int r = ParseOvxTarget(m_target, target, m_settings);
  if (r != 0) return r;
  std::size_t start = 0;
  for (;;) {
    // Splits "h1*h2" into two clients that share folder and file name. A list without '*' still
    // gives one client, since the loop ends after adding it.
    const std::size_t star = m_target.servers.find('*', start);
    const std::string address = m_target.servers.substr(start, star == std::string::npos ? std::string::npos : star - start);
    auto client = m_factory ? m_factory() : std::make_unique<COvxFtpClient>("");
    client->OpenOvxClip("ftp://" + address + m_target.folder + m_target.clipFile, false);
    m_clients.push_back(std::move(client));
    if (star == std::string::npos) break;
    start = star + 1;
  }
  m_nFieldsWritten = 0;
  // Both are exclusive end fields: the end of the last block queued and the end of what a server
  // has accepted. m_bAnySent is needed as well because an end of 0 does not tell whether a block
  // went out.
  m_nQueuedEnd = m_nSentEnd = 0;
  m_bAnySent = false;
  return 0;
}

bool COvxFtpFormatWriter::InitVrkMetadata(const WriterInit& init) {
  // Kept for the clip XML, which is built on connecting and perhaps again on closing.
  m_nLines = init.height;
  m_nWidth = init.width;
  CVrkDataHandler::InitVrkMetadata(init);
  VrkMXFClipInfo* clip = m_pInfo->GetClipInfo();
  // Clip information that already carries its ids is left as it is, and the settings are not
  // applied over it.
  if (clip && clip->m_nVarIdLength > 0 && clip->m_szUmId[0] != 0) {
    m_pInfo->EnsureMinimumIn();
    return true;
  }
  if (!clip) {
    m_pInfo->AddClipInfo(VrkMXFClipInfo());
    // Fetched again because the pointer was null before the entry was added.
    clip = m_pInfo->GetClipInfo();
  }
  const std::string umId = m_settings.umId.substr(0, 8);
  SetClipIds(*clip, umId, m_settings.varId);
  // Without a material id of its own the clip uses its 8-character id.
  m_pInfo->SetMaterialId(m_settings.materialId.empty() ? umId.c_str() : m_settings.materialId.c_str());
  if (m_settings.fillKeyType != 0) {
    clip->m_byFillAndKeyType = static_cast<std::uint8_t>(m_settings.fillKeyType);
    // Stores the partner's id: type 1 is named after id A in BuildOvxClipName and so points to B,
    // and the other way round.
    clip->SetFillAndKeyId(m_settings.fillKeyType == 1 ? m_settings.fillKeyIdB.c_str() : m_settings.fillKeyIdA.c_str());
  }
  if (IsAsciiString(m_settings.clipName)) clip->SetClipName(m_settings.clipName.c_str());
  else clip->SetClipNameW(ToUtf16(m_settings.clipName).c_str());
  m_pInfo->EnsureMinimumIn();
  return true;
}

// Copies the stream description into the block writer. This has to come before ConnectWriter,
// which hands over the buffers and makes the writer ready for pictures.
int COvxFtpFormatWriter::ConfigureBlockWriter(VrkMXFInfoEx& info) {
  VrkMXFBlockWriter& bw = m_blockWriter;
  bw.SetVideoSystem(info.m_nVideoSystem);
  bw.SetVideoStandard(info.m_nVideoStandard);
  bw.SetAspectRatio(info.m_nAspectRatio);
  bw.SetAfd(info.m_nAfd);
  bw.SetProgressive(info.m_nProgressive != 0);
  bw.SetVideoFlag(info.m_nVideoFlag != 0);
  bw.SetDualLink(info.m_nDualLink != 0);
  bw.SetQuadLinkMode(info.m_nQuadLinkMode);
  // Zero means the count was not set, and one picture at a time is assumed.
  bw.SetSimultaneousCount(info.m_byVideosPerClip == 0 ? 1 : info.m_byVideosPerClip);
  bw.SetVideoFormat(qvn::media::OvxVideoCodecOf(info.m_nCompressionType));
  bw.SetVc3Quality(info.m_nDnxHdKind);
  bw.SetProResQuality(info.m_nProResKind);
  // Each audio track stands for four channels: two tracks set the formats 0 to 7. The limit of 16
  // applies from four tracks on.
  for (int i = 0; i < 4 * info.m_byNumberOfAudioTracks && i < 16; ++i) bw.SetAudioFormat(i, info.m_AudioSignalTypes[i]);
  bw.Set296LineFlag(info.m_byBlockByte != 0);
  bw.SetVideoChannelCount(info.m_byNumberOfVideos);
  bw.SetAudioGroupCount(info.m_byNumberOfAudioTracks);
  bw.SetLowResolution(info.m_nLowResolution);
  return ConnectWriter();
}

// Asks the server why an operation failed and passes the answer to the report handler. The failure
// argument is the caller's own code, used when the server gives no answer.
void COvxFtpFormatWriter::ReportServerError(COvxFtpClient& client, std::int32_t failure) {
  client.StopKeepAlive();
  std::uint8_t op = 'A';
  std::uint16_t seq = 0;
  std::uint32_t status = 0;
  bool answered = false;
  // Six questions with a pause of 1000 ms after each of the first five failures, so a silent
  // server costs at least five seconds.
  for (int i = 0; i < 6 && !answered; ++i) {
    if (client.GetLastServerError(&op, &seq, &status, 1) == 0) answered = true;
    else if (i < 5) Pause(1000);
  }
  if (!m_pReportHandler) return;
  // An error reported as code 0 reads as no error: a failed transfer keeps its own code.
  if (!answered) return m_pReportHandler->Report(VrkCommon::kError, "Unknown Ovx Error", failure);
  // Read as signed because some codes are negative: 0xFFFFFF8A is -118.
  const auto s = static_cast<std::int32_t>(status);
  using VrkCommon::kError;
  // These three are tested before the operation, so they apply whichever operation failed.
  if (s == 800) return m_pReportHandler->Report(kError, "UmID already exists on Ovx", XStatus_ServerDiskFull);
  if (s == 801) return m_pReportHandler->Report(kError, "Qzlid already exists on Ovx", XStatus_ServerRefusedClip);
  if (s == 805) return m_pReportHandler->Report(kError, "VarID already exists on Ovx", XStatus_ServerDatabaseFull);
  if (op == 6) {
    if (s == -118) return m_pReportHandler->Report(kError, "Clip already present on Ovx", XStatus_ServerRefusedClip);
    if (s == -100) return m_pReportHandler->Report(kError, "Ovx Full", XStatus_ServerBusy);
    return;
  }
  char text[96];
  std::snprintf(text, sizeof text, "Ovx Error: Op. %i - Status 0x%08x [Seq. 0x%04hx]", int{op}, status, seq);
  m_pReportHandler->Report(VrkCommon::kError, text, s);
}

// Gives the block writer a new buffer for the given slot and appends the same block to the queue,
// whose shared pointer keeps the memory alive until it is sent. The queue is shared with the
// sending thread, so call this with m_mutex held or before that thread starts.
bool COvxFtpFormatWriter::TakeBlock(int index) {
  IBlockPool& pool = m_pPool ? *m_pPool : GetBlockPool();
  auto block = pool.AllocateBlock(static_cast<std::int32_t>(m_nBlockSize));
  if (!block || block->GetBlockData() == nullptr) return false;
  // The whole block is sent even when partly filled, so what the pool's memory held before must
  // not remain in it.
  std::memset(block->GetBlockData(), 0, m_nBlockSize);
  if (m_blockWriter.SetBlockBuffer(block->GetBlockData(), m_nBlockSize, index) != 0) return false;
  m_queue.push_back(std::move(block));
  return true;
}

// Connects and checks the servers in stages, dropping those that fail, then sends the clip table,
// opens the clip files, takes the first buffers and starts the thread. Returns 1 when no server
// could be connected, 2 when no clip path could be resolved, and other non-zero values for later
// failures.
int COvxFtpFormatWriter::ConnectWriter() {
  auto report = [this](std::int32_t level, const std::string& text, std::int32_t code) {
    if (m_pReportHandler) m_pReportHandler->Report(level, text, code);
  };
  for (auto it = m_clients.begin(); it != m_clients.end();) {
    int attempts = kConnectRetries;
    int error = 0;
    bool keep = true;
    while (!(*it)->ConnectToOvxFtp(&error)) {
      // A busy server does not use up an attempt: waiting goes on until it accepts, another error
      // uses up the attempts, or the handler says no.
      if (error == 5) {
        report(1, "Ovx Ftp Server busy !!", error);
        if (m_pReportHandler && !m_pReportHandler->HandleManageableError("OvxFtpServerBusy", 0)) {
          report(2, "*** Server Busy: HandleManageableError() returned false", error);
          keep = false;
          break;
        }
        // 1500 to 4500 ms: the 15-bit random range the servers' clients use.
        const int r = std::rand() % 32768;
        Pause(static_cast<std::uint32_t>((r / 32767.0 + 0.5) * 3000));
      } else {
        // The last failed attempt ends here without asking the handler or pausing. Before that the
        // handler is told how many attempts remain.
        if (--attempts <= 0) {
          report(2, "*** Ovx Ftp connection FAILED !! ***", 5010);
          keep = false;
          break;
        }
        if (m_pReportHandler && !m_pReportHandler->HandleManageableError("OvxFtpConnectionFailed", attempts)) {
          keep = false;
          break;
        }
        report(1, "Ovx Ftp Connection Failed !!", error);
        Pause(1000);
      }
    }
    // erase returns the next client, so the iterator must not be advanced as well.
    it = keep ? it + 1 : m_clients.erase(it);
  }
  if (m_clients.empty()) return 1;

  std::string paths, names;
  for (auto it = m_clients.begin(); it != m_clients.end();) {
    std::string path;
    if (!(*it)->GetFullClipPath(path, false)) {
      char text[512];
      std::snprintf(text, sizeof text, "Resolve Ovx Clip Name FAILED !: %s", path.c_str());
      // The path may contain login data, so it is masked before it reaches the report.
      report(2, VrkTbx::MaskSecrets(text), (*it)->LastError());
      it = m_clients.erase(it);
      continue;
    }
    const std::size_t slash = path.find_last_of("/\\");
    paths += (paths.empty() ? "" : " // ") + path;
    names += (names.empty() ? "" : " // ") + path.substr(slash == std::string::npos ? 0 : slash + 1);
    ++it;
  }
  if (m_clients.empty()) return 2;

  // Zero means any size will do. This runs before the servers are compared with each other, so
  // that an unsuitable first server cannot set the size for the rest.
  if (const std::uint32_t required = RequiredBlockSize()) {
    for (auto it = m_clients.begin(); it != m_clients.end();) {
      if ((*it)->BlockSize() != required) {
        report(2, "Ovx server block size not supported by this writer", static_cast<std::int32_t>((*it)->BlockSize()));
        (*it)->CloseFtp(true, true);
        it = m_clients.erase(it);
      } else {
        ++it;
      }
    }
    if (m_clients.empty()) return -1;
  }
  // Every server must agree on the block size; one that does not is dropped.
  m_nBlockSize = m_clients.front()->BlockSize();
  for (auto it = m_clients.begin() + 1; it != m_clients.end();) {
    if ((*it)->BlockSize() != m_nBlockSize) {
      report(2, "Ovx server block size differs from the first server's", static_cast<std::int32_t>((*it)->BlockSize()));
      it = m_clients.erase(it);
    } else {
      ++it;
    }
  }
  // Just 2 MB and 8 MB are handled; the shift below turns them into 2 and 8, from which
  // SetBlockTypeFromSize chooses.
  if (m_nBlockSize != 0x200000 && m_nBlockSize != 0x800000) {
    report(2, "Unsupported Ovx block size", static_cast<std::int32_t>(m_nBlockSize));
    return -1;
  }
  m_nBlockSizeMB = m_nBlockSize >> 20;
  if (m_pReportHandler) m_pReportHandler->SetValue(4, names);

  // The version decides the block layout and the blocks per write, and all servers receive the
  // same bytes, so versions cannot be mixed. A server that reports 0 is left out of the
  // comparison.
  int version = 0;
  for (auto& c : m_clients) {
    const int v = c->ServerVersion();
    if (version == 0) version = v;
    else if (v != 0 && v != version) {
      LOG4CXX_ERROR(WriterLogger(), "COvxFtpFormatWriter::ConnectWriter: Multiple Ovx dest with trivennaversion mixed, abort ...");
      return -1;
    }
  }
  for (auto& c : m_clients) {
    // Built per server because it contains that server's clip file name and depends on its
    // version.
    const std::string xml = m_pInfo->BuildServerClipXml(static_cast<std::uint32_t>(m_nWidth),
                                                        static_cast<std::uint32_t>(m_nLines), c->ServerVersion() == 12,
                                                        c->ClipFileName());
    if (c->OpenClipXml(kFtpTransferStore) == 0) {
      c->WriteOvxData(xml.data(), static_cast<std::uint32_t>(xml.size()));
      c->CloseClip(false);
    }
  }
  int openResult = 0;
  for (auto it = m_clients.begin(); it != m_clients.end();) {
    // The last failure is kept, so that when every server refuses, the caller gets a server's code
    // instead of a plain -1.
    openResult = (*it)->OpenClipFile(kFtpTransferStore, 0);
    if (openResult == 0) {
      (*it)->StartKeepAlive();
      ++it;
    } else {
      ReportServerError(**it);
      it = m_clients.erase(it);
    }
  }
  if (m_clients.empty()) return openResult != 0 ? openResult : -1;
  // Takes the last path of the joined list: for "a // b" the separator is at 1, and 1 + 4 = 5 is
  // where "b" begins. A single path is used whole.
  m_pInfo->SetTarget(paths.substr(paths.rfind(" // ") == std::string::npos ? 0 : paths.rfind(" // ") + 4),
                     VrkMXFInfoEx::kTargetOvxFtp);
  m_nWriteStatus = 0;
  if (const int r = SetBlockTypeFromSize()) return r;
  if (version == 12) {
    LOG4CXX_TRACE(WriterLogger(), "COvxFtpFormatWriter::ConnectWriter: two blocks per write for server version 12");
    m_nBlocksPerWrite = 2;
  }
  // Every slot needs its buffer before the first picture, because a GOP may run on into the second
  // block.
  for (std::uint32_t i = 0; i < m_nBlocksPerWrite; ++i)
    if (!TakeBlock(static_cast<int>(i))) return -1;
  if (version == 11) {
    m_blockWriter.SetBavdBootStrapVersion(0x101);
    m_blockWriter.SetBavdHeaderVersion(0x102);
    m_blockWriter.SetBavdElemFieldVersion(0x102);
    m_blockWriter.SetBavdElemRecordVersion(0x101);
  }
  report(0, VrkTbx::MaskSecrets("OvxFtp Clip Opened: " + paths), 0);
  ReportMasterFile(paths, m_pReportHandler);
  m_nWriteStatus = 0;
  {
    std::lock_guard lock(m_mutex);
    m_bStop = m_bRequest = false;
    // Nothing is being sent yet, so the first full block must not wait. The flags are set before
    // the thread that reads them starts.
    m_bDone = true;
  }
  m_thread = qvn::platform::Thread([this] { DoAsyncWriteBlock(); });
  return 0;
}

int COvxFtpFormatWriter::SetBlockTypeFromSize() {
  return static_cast<int>(m_blockWriter.SetBlockType(m_nBlockSizeMB == 8 ? 3 : 2));
}

// Adds one picture with its audio to the current block, and sends that block first when the
// picture no longer fits. Returns 0, the status of an earlier failed write, or the block writer's
// error.
std::uint32_t COvxFtpFormatWriter::AddPosition(std::uint32_t videoCount, const std::uint8_t* video,
                                               std::size_t videoBytes, std::uint32_t audioCount,
                                               const std::uint8_t* audio, std::size_t audioBytes) {
  {
    // After a failed write nothing more goes into blocks that are never sent.
    std::lock_guard lock(m_mutex);
    if (m_nWriteStatus != 0) return static_cast<std::uint32_t>(m_nWriteStatus);
  }
  // The block writer takes plain words: six per video, in the order of the array below.
  std::uint32_t videoInfo[6 * kMaxVideoChannels];
  for (std::uint32_t i = 0; i < videoCount && i < kMaxVideoChannels; ++i) {
    const BlockVideoInfo& v = m_video[i];
    const std::int32_t words[6] = {v.nFormat, v.nSize, v.nWidth, v.nHeight, v.nFieldCount, v.nReserved};
    for (int k = 0; k < 6; ++k) videoInfo[6 * i + k] = static_cast<std::uint32_t>(words[k]);
  }
  // Each audio group takes 19 words: 16 channel formats, the size, the slot count and one left at
  // zero. The second group's size is therefore at 19 + 16 = 35.
  std::uint32_t audioInfo[2 * 19] = {};
  for (std::uint32_t a = 0; a < audioCount && a < 2; ++a) {
    const BlockAudioInfo& b = a == 0 ? m_audio1 : m_audio2;
    for (int k = 0; k < 16; ++k) audioInfo[19 * a + k] = static_cast<std::uint32_t>(b.nChannelFormats[k]);
    audioInfo[19 * a + 16] = static_cast<std::uint32_t>(b.nSize);
    audioInfo[19 * a + 17] = static_cast<std::uint32_t>(b.nChannelSlots);
  }
  auto add = [&] {
    return m_blockWriter.AddPicture(videoCount, videoInfo, video, videoBytes, audioCount, audioCount ? audioInfo : nullptr,
                                    audio, audioBytes, 0, nullptr, nullptr, 0);
  };
  std::uint32_t r = add();
  // A picture refused by a block without fields would not fit the next one either, so it is
  // retried once and only after a block that held something.
  if ((r == VRKMXFERR_INSUFFICIENT_BUFFER || r == VRKMXFERR_EXT_BLOCK_NEEDED) && m_blockWriter.GetFieldCount() > 0) {
    const std::uint32_t w = AsyncWriteOvxBlock();
    if (w != 0) return w;
    r = add();
  }
  return r;
}

// Hands the full block to the sending thread and puts a fresh one in its place. One request can be
// outstanding, so the caller waits here while the servers are slower than the pictures arrive. A
// timeout returns 1 and leaves the status and the queue unchanged.
std::uint32_t COvxFtpFormatWriter::AsyncWriteOvxBlock() {
  LOG4CXX_TRACE(WriterLogger(), "COvxFtpFormatWriter::AsyncWriteOvxBlock: Asynchronously writing Ovx Block.");
  std::unique_lock lock(m_mutex);
  if (m_nWriteStatus != 0) {
    LOG4CXX_WARN(WriterLogger(), "COvxFtpFormatWriter: Previous asynchronous write operation returned " << m_nWriteStatus);
    return static_cast<std::uint32_t>(m_nWriteStatus);
  }
  if (!m_cv.wait_for(lock, std::chrono::milliseconds(m_nWriteWaitMs), [this] { return m_bDone; })) {
    LOG4CXX_WARN(WriterLogger(), "COvxFtpFormatWriter: Wait for hWriteDone failed.");
    return 1;
  }
  // Checked again because the wait releases the mutex, and the block sent meanwhile may have
  // failed on the last server.
  if (m_nWriteStatus != 0) {
    LOG4CXX_WARN(WriterLogger(), "COvxFtpFormatWriter: Last asynchronous write operation returned " << m_nWriteStatus);
    return static_cast<std::uint32_t>(m_nWriteStatus);
  }
  // Taken while the block writer still describes the full block: first field 200 with 50 fields
  // gives an end of 250.
  m_nQueuedEnd = m_blockWriter.GetFirstField() + m_blockWriter.GetFieldCount();
  if (m_nBlocksPerWrite > 1) m_blockWriter.ShiftBlockBuffers();
  // A block writer without a fresh block must not go on filling the one
  // queued for sending: the write fails and the status stays.
  if (!TakeBlock(static_cast<int>(m_nBlocksPerWrite - 1))) {
    m_nWriteStatus = -1;
    return static_cast<std::uint32_t>(-1);
  }
  m_bDone = false;
  m_bRequest = true;
  m_cv.notify_all();
  return 0;
}

// Runs on the sending thread and serves one request at a time. The front of the queue is the full
// block, and those behind it are still being filled.
void COvxFtpFormatWriter::DoAsyncWriteBlock() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_cv.wait(lock, [this] { return m_bRequest || m_bStop; });
    // A request is served even when stop is set as well, so no queued block is skipped.
    if (!m_bRequest) break;
    m_bRequest = false;
    // Remains the result when there is no client or no block to send.
    int result = 100;
    if (!m_clients.empty() && !m_queue.empty()) {
      std::shared_ptr<IOvxBlock> block = m_queue.front();
      m_queue.pop_front();
      // The transfer runs without the mutex so that pictures can be added meanwhile. m_clients may
      // be changed here because Close touches it after this thread has ended.
      lock.unlock();
      for (auto it = m_clients.begin(); it != m_clients.end();) {
        result = (*it)->HasControlConnection() ? (*it)->WriteOvxData(block->GetBlockData(), m_nBlockSize) : 100;
        if (result != 0) {
          ReportServerError(**it, result);
          it = m_clients.erase(it);
        } else {
          ++it;
        }
      }
      block.reset();
      lock.lock();
      // One server that took the block is enough for its fields to count as sent.
      if (!m_clients.empty()) {
        m_nSentEnd = m_nQueuedEnd;
        m_bAnySent = true;
      }
    }
    // A single server's failure was reported above; the status that stops the writer is set when
    // no server remains.
    if (m_clients.empty()) m_nWriteStatus = result;
    m_bDone = true;
    m_cv.notify_all();
  }
  LOG4CXX_INFO(WriterLogger(), "COvxFtpFormatWriter::DoAsyncWriteBlock: AsyncWrite Thread ENDED !");
}

void COvxFtpFormatWriter::StopAsyncWriter() {
  // Nothing to stop when ConnectWriter did not get as far as starting the thread, or when it was
  // already joined.
  if (!m_thread.joinable()) return;
  {
    std::unique_lock lock(m_mutex);
    // The block in flight is finished first.
    if (!m_cv.wait_for(lock, std::chrono::milliseconds(m_nWriteWaitMs), [this] { return m_bDone; })) {
      LOG4CXX_WARN(WriterLogger(),
                   "COvxFtpFormatWriter: Async Writer Thread Wait TIMEOUT !! Waiting with an infinite timeout.");
      // The thread still uses the block and the clients, so closing cannot go on before the
      // transfer returns, however long that takes.
      m_cv.wait(lock, [this] { return m_bDone; });
    }
    // Set under the mutex, so the thread cannot miss it between testing its condition and going to
    // sleep.
    m_bStop = true;
    m_cv.notify_all();
  }
  m_thread.join();
}

// The order matters: the thread must end before the clients are used here, the remaining block
// goes out before the transfers end, and the connections stay open until the clip table has been
// corrected.
void COvxFtpFormatWriter::Close(bool abort) {
  if (m_bClosed) return;
  LOG4CXX_TRACE(WriterLogger(), "COvxFtpFormatWriter::CloseWriter ...");
  StopAsyncWriter();
  // The block being filled is sent once when it holds fields.
  if (!m_queue.empty() && m_blockWriter.GetFieldCount() > 0 && m_nWriteStatus == 0) {
    // Blocks already sent have left the queue, so the front is the one being filled. The thread
    // has ended, and no lock is needed.
    const auto& block = m_queue.front();
    // A last GOP that went on into the next block: that block goes too, or
    // the GOP's end would be lost (it holds no field of its own).
    const bool continued = m_queue.size() > 1 && m_blockWriter.GetHighestBlockIndex() >= 1;
    for (auto& c : m_clients) {
      if (!c->HasControlConnection()) continue;
      int r = c->WriteOvxData(block->GetBlockData(), m_nBlockSize);
      if (r == 0 && continued) r = c->WriteOvxData(m_queue[1]->GetBlockData(), m_nBlockSize);
      if (r != 0) {
        ReportServerError(*c, r);
      } else {
        m_nSentEnd = m_blockWriter.GetFirstField() + m_blockWriter.GetFieldCount();
        m_bAnySent = true;
      }
    }
  }
  for (auto& c : m_clients) {
    if (!c->HasControlConnection()) continue;
    // A server may refuse the clip only when its transfer ends: a reply
    // other than 2xx (0: none was left to read) fails the clip there.
    const int code = c->CloseClip(abort);
    if (!abort && code != 0 && (code < 200 || code >= 300)) {
      LOG4CXX_ERROR(WriterLogger(),
                    "COvxFtpFormatWriter: Clip close on " << c->CurrentServer() << " answered " << code << " !");
      ReportServerError(*c, code);
    }
  }
  // Needs the clip transfers ended and the connections still open, as it may send the table once
  // more.
  CutClipTableToSentFields();
  for (auto& c : m_clients) {
    if (c->HasControlConnection()) c->CloseFtp(true, abort);
  }
  m_clients.clear();
  m_queue.clear();
  ReleaseAudioConverter();
  m_bClosed = true;
}

// Shortens the clip when fewer fields were sent than its table announced, and sends the table
// again. With OUT at 1000 and sending stopped at 750, OUT becomes 750, and the media limit and
// short OUT are lowered if they lie beyond it.
void COvxFtpFormatWriter::CutClipTableToSentFields() {
  if (m_pInfo == nullptr || m_clients.empty()) return;
  constexpr std::uint32_t kNo = VrkMXFInfoEx::kNoField;
  const auto out = static_cast<std::uint32_t>(m_pInfo->m_nOut);
  // If nothing was sent, the clip ends where it begins and is empty.
  const std::uint32_t end = m_bAnySent ? m_nSentEnd : static_cast<std::uint32_t>(m_pInfo->m_nIn);
  // An unset OUT has nothing to correct, and a clip sent up to its OUT or further keeps its table.
  if (out == kNo || end >= out) return;
  m_pInfo->m_nOut = static_cast<std::int32_t>(end);
  // The unset mark is excluded first, so that a field nobody set is not turned into a real limit.
  if (m_pInfo->m_ulMediaLimitOut != kNo && m_pInfo->m_ulMediaLimitOut > end) m_pInfo->m_ulMediaLimitOut = end;
  if (VrkMXFClipInfo* clip = m_pInfo->GetClipInfo()) {
    if (static_cast<std::uint32_t>(clip->m_nShortOut) != kNo && static_cast<std::uint32_t>(clip->m_nShortOut) > end)
      clip->m_nShortOut = static_cast<std::int32_t>(end);
  }
  LOG4CXX_INFO(WriterLogger(), "COvxFtpFormatWriter: the clip ends at field " << end << ", before its OUT " << out
                                                                               << ": its table is sent again");
  for (auto& c : m_clients) {
    if (!c->HasControlConnection()) continue;
    const std::string xml = m_pInfo->BuildServerClipXml(static_cast<std::uint32_t>(m_nWidth),
                                                        static_cast<std::uint32_t>(m_nLines), c->ServerVersion() == 12,
                                                        c->ClipFileName());
    if (c->OpenClipXml(kFtpTransferStore) == 0) {
      const int r = c->WriteOvxData(xml.data(), static_cast<std::uint32_t>(xml.size()));
      c->CloseClip(false);
      // A failure is reported, but the remaining servers still receive their tables.
      if (r != 0) ReportServerError(*c, r);
    } else {
      LOG4CXX_WARN(WriterLogger(), "COvxFtpFormatWriter: the cut clip table could not be sent to " << c->CurrentServer());
    }
  }
}

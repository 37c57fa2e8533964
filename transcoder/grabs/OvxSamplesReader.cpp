/*
 * Turns a clip's FTP block stream into sample containers, one step at a time. OpenAtField must
 * come first: it opens the file, creates the navigator and pulls in blocks until the wanted field
 * can be reached. ReadNextSamples then asks the navigator for a field and, when it runs dry, feeds
 * it through ReadNextBlock and asks again. Blocks come from the process pool and pass to the
 * navigator once it accepts them.
 */
#include "transcoder/grabs/OvxSamplesReader.h"

#include <string>

#include "ftp/jobio/QvnError.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "mediavocab/vrkcommon/Block.h"

namespace {
constexpr int kNeedMoreData = 4;
constexpr int kEndOfBlocks = 5;
constexpr uint32_t kPreroll = 4;

std::string Clip(uint32_t n) { return "[" + std::to_string(n) + "]"; }
}  // namespace

COvxSamplesReader::COvxSamplesReader(std::shared_ptr<COvxFtpClient> client, uint32_t clipNumber)
    : m_nClipNumber(clipNumber), m_pClient(std::move(client)) {}

void COvxSamplesReader::OpenAtField(uint32_t field, int mode, qvn::media::OvxVideoCodec blockFormat, int32_t clipOffset) {
  auto open = [&](uint32_t at) {
    m_pClient->CloseClip(true);
    return m_pClient->OpenClipFile(kFtpTransferRetrieve, static_cast<int64_t>(at), kFtpSeekSite) == 0;
  };
  // A negative SITE SEEK reads backwards, so the preroll try needs four fields before f.
  bool opened = mode == 1 && field >= kPreroll && open(field - kPreroll);
  if (!opened) opened = open(field);
  if (!opened)
    throw CQvnError(XStatus_BackupReadFailed,
                    Clip(m_nClipNumber) + " Could not open video source at field pos " + std::to_string(field) + ".");

  m_pNavigator = VrkEditBlockReader::CreateBlockNavigator(blockFormat, clipOffset);
  m_nBlocksRead = 0;
  // The first block has to be in before GetFirstField below can tell where the data starts.
  if (ReadNextBlock() != 0)
    throw CQvnError(XStatus_GrabFieldNotRead, Clip(m_nClipNumber) + " Requested field [" + std::to_string(field) +
                                                  "] out of Ovx block read [0, 0[!");

  uint32_t target = field;
  if (mode == 1) {
    uint32_t d = kPreroll;
    const uint32_t diff = field - m_pNavigator->GetFirstField();
    // The preroll shrinks to what the blocks hold: for field 100, a first field of 98 gives target
    // 98, while 90 gives 96.
    if (diff < kPreroll) d = diff;
    target = field - d;
  }
  for (;;) {
    // Copied anew for each round, so target stays intact whatever Seek does to its argument.
    uint32_t at = target;
    const int32_t r = m_pNavigator->Seek(at, true);
    if (r == 0) break;
    if (r != kNeedMoreData || ReadNextBlock() != 0)
      throw CQvnError(XStatus_GrabFieldNotRead, Clip(m_nClipNumber) + " Requested field [" + std::to_string(field) +
                                                    "] out of Ovx block read [" +
                                                    std::to_string(m_pNavigator->GetFirstField()) + ", " +
                                                    std::to_string(m_pNavigator->GetEndField()) + "[!");
  }
  m_last = zok::CreateSampleContainer();
}

int COvxSamplesReader::ReadNextBlock() {
  // A limit of -1 switches the check off; the count starts again at zero in OpenAtField.
  if (m_nDownloadLimit != -1 && m_nBlocksRead > m_nDownloadLimit)
    throw CQvnError(XStatus_BadBlock,
                    Clip(m_nClipNumber) + " Download limit reached (" + std::to_string(m_nDownloadLimit) + ")");
  const uint32_t size = m_pClient->BlockSize();
  m_pCurrentBlock = GetBlockPool().AllocateBlock(static_cast<int32_t>(size));
  if (!m_pCurrentBlock || m_pCurrentBlock->GetBlockData() == nullptr) return kEndOfBlocks;
  uint32_t got = 0;
  const int r = m_pClient->FtpReadFileWithRate(m_pCurrentBlock->GetBlockData(), size, &got, 0);
  if (r != 0) {
    // A failed read is no end of the clip: the fields after it were never read.
    m_pCurrentBlock.reset();
    throw CQvnError(XStatus_BadBlock, Clip(m_nClipNumber) + " Block read failed (" + std::to_string(r) + ")");
  }
  if (got != size) {
    m_pCurrentBlock.reset();
    return kEndOfBlocks;
  }
  // The wrapper holds the pool block: when the navigator refuses it, dropping
  // the wrapper gives the buffer back to the pool.
  BlockPtr wrapped = COvxBlockWrapper::Wrap(m_pCurrentBlock);
  m_pCurrentBlock.reset();
  int32_t code = 1;
  try {
    // A refusal by code and one by exception end the same way: the block is dropped and the caller
    // is told there are no more.
    code = m_pNavigator->PushBlock(wrapped.get());
  } catch (const VrkEditBlockReader::bad_block_received_exception&) {
    code = 1;
  }
  if (code != 0) return kEndOfBlocks;
  // Ownership passes after acceptance; releasing earlier would leak a refused block.
  wrapped.release();
  ++m_nBlocksRead;
  return 0;
}

int COvxSamplesReader::ReadNextSamples() {
  if (!m_pNavigator) return 2;
  for (;;) {
    // A new container for each try leaves samples already handed out by GetSamples untouched.
    m_last = zok::CreateSampleContainer();
    int32_t r = m_pNavigator->GetFrame(m_last, {VrkEditBlockReader::kRequestVideo, VrkEditBlockReader::kRequestAudio},
                                       VrkEditBlockReader::kSelectField);
    if (r == kNeedMoreData) {
      if (ReadNextBlock() == 0) continue;
      r = kEndOfBlocks;
    }
    if (r == 0) return 0;
    // 1 means the blocks ran out, 2 another navigator result; a failed read throws from
    // ReadNextBlock instead.
    return r == kEndOfBlocks ? 1 : 2;
  }
}

#pragma once

// Grab source over the block stream of a server clip read by FTP: blocks
// from the process block pool are fed to a block navigator, which gives one
// sample container per step.

#include <cstdint>
#include <memory>

#include "ftp/ovx/OvxFtpClient.h"
#include "transcoder/editblockreader/BlockNavigator.h"
#include "transcoder/grabs/SamplesReaders.h"
#include "mediavocab/vrkcommon/BlockPool.h"

class COvxSamplesReader : public iSamplesReader {
 public:
  COvxSamplesReader(std::shared_ptr<COvxFtpClient> client, uint32_t clipNumber);

  // Opens the clip's block stream at field f (mode 1: with a preroll of up to
  // four fields). Throws CQvnError 5600 (cannot open), 8015 (field outside the
  // blocks read) or 5605 (download limit).
  void OpenAtField(uint32_t field, int mode, qvn::media::OvxVideoCodec blockFormat, int32_t clipOffset);
  // 0 a block was handed to the navigator, 5 none (short read or refused).
  int ReadNextBlock();

  int ReadNextSamples() override;
  std::shared_ptr<zok::ISampleContainer> GetSamples() override { return m_last; }

  void SetDownloadLimit(int limit) { m_nDownloadLimit = limit; }
  int BlocksRead() const { return m_nBlocksRead; }

 private:
  int m_nDownloadLimit = -1;
  int m_nBlocksRead = 0;
  uint32_t m_nClipNumber;
  std::shared_ptr<COvxFtpClient> m_pClient;
  std::unique_ptr<VrkEditBlockReader::CBlockNavigator> m_pNavigator;
  std::shared_ptr<IOvxBlock> m_pCurrentBlock;
  std::shared_ptr<zok::ISampleContainer> m_last;
};

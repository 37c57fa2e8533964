/*
 * Lets the backup use the edit block reader's navigator through IBackupNavigator. Calls are
 * forwarded to the reader, its bad-block exception is turned into the backup's BadBlockError with
 * the expected field and text kept, and the factory reports failure as a null pointer.
 */
#include "transcoder/processors/backup/blocknav/BackupBlockNavigator.h"

#include <stdexcept>

#include "transcoder/editblockreader/BlockNavigator.h"
#include "transcoder/editblockreader/jobio/BlockNavigatorAdapter.h"

namespace QvnBackup {
namespace {

class BlockNavigator : public IBackupNavigator {
 public:
  explicit BlockNavigator(std::unique_ptr<VrkEditBlockReader::CBlockNavigator> navigator)
      : m_navigator(std::move(navigator)), m_samples(*m_navigator) {}
  int32_t PushBlock(IBlock* block) override {
    try {
      return m_navigator->PushBlock(block);
    } catch (const VrkEditBlockReader::bad_block_received_exception& e) {
      throw BadBlockError(e.GetExpectedField(), e.what());
    }
  }
  void Flush() override { m_navigator->Flush(); }
  int32_t Seek(uint32_t& field) override { return m_navigator->Seek(field, true); }
  uint32_t GetFirstField() const override { return m_navigator->GetFirstField(); }
  uint32_t GetEndField() const override { return m_navigator->GetEndField(); }
  int32_t GetAudioChannelCodec(uint32_t channel) const override { return m_navigator->GetAudioChannelCodec(channel); }
  qvn::jobio::IBlockNavigator& Samples() override { return m_samples; }

 private:
  // Must stay declared before m_samples, which is built on the object this pointer owns and is
  // destroyed first.
  std::unique_ptr<VrkEditBlockReader::CBlockNavigator> m_navigator;
  VrkEditBlockReader::BlockNavigatorAdapter m_samples;
};

}  // namespace

// Callers need only test for null: a null navigator from the reader and a standard exception
// during creation both end that way.
std::unique_ptr<IBackupNavigator> MakeBlockNavigator(qvn::media::OvxVideoCodec codec, int32_t fieldOffset) {
  try {
    auto navigator = VrkEditBlockReader::CreateBlockNavigator(codec, fieldOffset);
    if (!navigator) return nullptr;
    return std::make_unique<BlockNavigator>(std::move(navigator));
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace QvnBackup

#pragma once

// The block navigator as the backup reads a server clip: blocks are pushed
// in field order, the start field is sought, and the samples are read by the
// asynchronous block writer. The navigator lives in a higher library; the
// program hands the backup a factory for it.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "ftp/jobio/BlockInterfaces.h"
#include "mediavocab/codec/MediaCodes.h"

class IBlock;

namespace QvnBackup {

// A pushed block that does not continue the previous ones; reading goes on
// from the field where the expected block starts.
class BadBlockError : public std::runtime_error {
 public:
  BadBlockError(uint32_t expectedField, const std::string& message)
      : std::runtime_error(message), m_expectedField(expectedField) {}
  uint32_t ExpectedField() const { return m_expectedField; }

 private:
  uint32_t m_expectedField;
};

class IBackupNavigator {
 public:
  virtual ~IBackupNavigator() = default;
  // 0 accepted (the navigator owns the block), else refused (it stays the
  // caller's). Throws BadBlockError.
  virtual int32_t PushBlock(IBlock* block) = 0;
  // Releases the blocks wholly before the current field.
  virtual void Flush() = 0;
  // 0: the field is reached (moved to where decoding can begin); 4: a block
  // is missing; anything else: the field is not in the blocks.
  virtual int32_t Seek(uint32_t& field) = 0;
  virtual uint32_t GetFirstField() const = 0;
  virtual uint32_t GetEndField() const = 0;
  virtual int32_t GetAudioChannelCodec(uint32_t channel) const = 0;
  // What the asynchronous block writer reads.
  virtual qvn::jobio::IBlockNavigator& Samples() = 0;
};

// The navigator of a server video codec with a field offset; null when the
// codec has none.
using BackupNavigatorFactory =
    std::function<std::unique_ptr<IBackupNavigator>(qvn::media::OvxVideoCodec codec, int32_t fieldOffset)>;

}  // namespace QvnBackup

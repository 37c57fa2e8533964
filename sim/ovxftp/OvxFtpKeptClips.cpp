/*
 * Recognises stored data that is a run of whole server blocks and registers it as a block clip.
 * KeepStoredClip tries the block sizes in turn, checks the field range that FieldsOf reads from
 * each piece, and passes blocks and ranges to BlockClips::AddBlocks, which publishes them under
 * the clips' lock.
 */
#include "sim/ovxftp/OvxFtpKeptClips.h"

#include <cstdint>
#include <optional>

#include "mxfmeta/block/Bavd.h"
#include "mxfmeta/block/BlockFormat.h"

namespace ovxftp {
namespace {

// [first, end) of the fields of a block, from its descriptor.
std::optional<std::pair<uint32_t, uint32_t>> FieldsOf(const char* data, size_t size) {
  // The descriptor is read from its own offset in the legacy block format, otherwise from the
  // first 32768 bytes at most. A load that fails gives nullopt, which the caller takes as "not a
  // block".
  const auto* p = reinterpret_cast<const uint8_t*>(data);
  const auto n = static_cast<uint32_t>(size);
  Bavd d;
  const int rc = IdentifyBlockFormat(p, n, nullptr) == 1 ? d.LoadLegacyBuffer(p + Bavd::kTbl2kOffset, Bavd::kTbl2kSize)
                                                          : d.LoadFromBuffer(p, std::min<uint32_t>(n, 32768));
  if (rc != 0) return std::nullopt;
  return std::make_pair(d.GetFirstField(), d.GetFirstField() + d.GetFieldCount());
}

}  // namespace

bool KeepStoredClip(BlockClips& clips, const std::string& path, const std::string& data) {
  // The largest size is tried first and the first one whose pieces all pass wins. Data of 0xC00000
  // bytes is no multiple of 0x800000, so it is tried as three pieces of 0x400000.
  for (const size_t blockSize : {size_t{0x800000}, size_t{0x400000}, size_t{0x200000}}) {
    if (data.empty() || data.size() % blockSize != 0) continue;
    std::vector<std::shared_ptr<const std::string>> blocks;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    bool whole = true;
    for (size_t at = 0; at < data.size() && whole; at += blockSize) {
      const auto range = FieldsOf(data.data() + at, blockSize);
      // Blocks follow each other: a size that cuts through a block gives a
      // descriptor-less piece or a range out of order.
      whole = range && (ranges.empty() || range->first >= ranges.back().second);
      if (!whole) break;
      blocks.push_back(std::make_shared<const std::string>(data.substr(at, blockSize)));
      ranges.push_back(*range);
    }
    if (!whole) continue;
    clips.AddBlocks(path, std::move(blocks), std::move(ranges));
    return true;
  }
  return false;
}

void BlockClips::AddBlocks(const std::string& path, std::vector<std::shared_ptr<const std::string>> blocks,
                           std::vector<std::pair<uint32_t, uint32_t>> ranges) {
  Clip clip;
  clip.blocks = std::move(blocks);
  clip.ranges = std::move(ranges);
  // Counted from the clip, as the parameter has been moved from; all blocks are visible at once.
  clip.visible = clip.blocks.size();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_clips[path] = std::move(clip);
}

}  // namespace ovxftp

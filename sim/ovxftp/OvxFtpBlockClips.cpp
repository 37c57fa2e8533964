/*
 * Keeps clips as in-memory lists of server blocks and plays them out to a client, with faults
 * injected on request. ParseOption fills the clip map and the fault options; it writes the options
 * without taking m_mutex, so it has to finish before transfers start. Afterwards Stream,
 * SiteCommand and the queries share the map under that mutex. Stream takes the lock afresh for
 * each block and sends without it, which lets SiteCommand grow or stop a clip while a transfer
 * waits at its visible end.
 */
#include "sim/ovxftp/OvxFtpBlockClips.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "mxfmeta/block/Bavd.h"
#include "sim/ovxftp/OvxFtpAlienLimit.h"
#include "mxfmeta/block/BlockFormat.h"

namespace ovxftp {

namespace {

// The shared pointer lets Stream hold on to a block and send it after releasing the lock, without
// copying its bytes.
std::shared_ptr<const std::string> ReadWhole(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file);
  std::ostringstream data;
  data << in.rdbuf();
  return std::make_shared<const std::string>(data.str());
}

// [first, end) of a block from its descriptor or, for a table block, its table.
std::pair<uint32_t, uint32_t> RangeOf(const std::string& block) {
  const auto* p = reinterpret_cast<const uint8_t*>(block.data());
  const auto n = static_cast<uint32_t>(block.size());
  Bavd d;
  int rc = -1;
  if (IdentifyBlockFormat(p, n, nullptr) == 1)
    rc = d.LoadLegacyBuffer(p + Bavd::kTbl2kOffset, Bavd::kTbl2kSize);
  else
    rc = d.LoadFromBuffer(p, std::min<uint32_t>(n, 32768));
  if (rc != 0) throw std::runtime_error("block without a descriptor");
  // A block without fields of its own gets an empty range: first field 1004 and count 0 give
  // [1004, 1004), which Stream looks up separately.
  return {d.GetFirstField(), d.GetFirstField() + d.GetFieldCount()};
}

}  // namespace

void BlockClips::Add(const std::string& path, const std::string& folder, size_t visible, int seq) {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().extension() == ".blk") files.push_back(e.path().string());
  // Directory order is unspecified, so the names are sorted as text. Numbers in them need equal
  // padding, since b10.blk sorts before b2.blk.
  std::sort(files.begin(), files.end());
  if (files.empty()) throw std::runtime_error("no blocks in " + folder);
  Clip clip;
  for (const auto& f : files) {
    clip.blocks.push_back(ReadWhole(f));
    clip.ranges.push_back(RangeOf(*clip.blocks.back()));
  }
  // A visible of 0 shows the entire clip and leaves it fixed. Another value marks it growing and
  // is capped: 10 asked of 4 blocks shows 4. At least one block is visible either way, which
  // Sequence needs for its visible - 1.
  clip.visible = visible == 0 ? clip.blocks.size() : std::min(visible, clip.blocks.size());
  clip.growing = visible != 0;
  clip.seq = seq;
  // The files are read before the lock is taken, so disk work does not hold up running transfers.
  // A clip already stored at this path is replaced.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_clips[path] = std::move(clip);
}

void BlockClips::AddFromArg(const std::string& arg) {
  // The first '=' splits the argument, so PATH cannot contain one; FOLDER may, but it ends at the
  // first comma.
  size_t eq = arg.find('=');
  if (eq == std::string::npos) throw std::runtime_error("--block-clip PATH=FOLDER[,visible=N][,seq=ID]");
  std::string path = arg.substr(0, eq);
  std::stringstream ss(arg.substr(eq + 1));
  std::string folder, item;
  std::getline(ss, folder, ',');
  size_t visible = 0;
  int seq = -1;
  while (std::getline(ss, item, ',')) {
    if (item.rfind("visible=", 0) == 0) visible = std::stoul(item.substr(8));
    else if (item.rfind("seq=", 0) == 0) seq = std::stoi(item.substr(4));
    else throw std::runtime_error("unknown block clip setting " + item);
  }
  Add(path, folder, visible, seq);
}

bool BlockClips::ParseOption(int argc, char** argv, int& i) {
  const std::string a = argv[i];
  auto value = [&]() -> std::string {
    if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
    // i is the caller's own index, so the value is consumed along with its option.
    return argv[++i];
  };
  if (a == "--block-clip") AddFromArg(value());
  else if (a == "--retr-busy") {
    // K[,AFTER]
    const std::string v = value();
    m_options.retrBusy = std::stoi(v);
    const size_t comma = v.find(',');
    if (comma != std::string::npos) m_options.retrBusyAfter = std::stoi(v.substr(comma + 1));
  }
  else if (a == "--block-drop-after") m_options.dropAfter = std::stoll(value());
  else if (a == "--alien-block") {
    // FILE,AT,COUNT[,FROM]
    std::stringstream ss(value());
    std::string file, at, count, transfers;
    std::getline(ss, file, ',');
    std::getline(ss, at, ',');
    std::getline(ss, count, ',');
    std::getline(ss, transfers, ',');
    if (file.empty() || at.empty() || count.empty()) throw std::runtime_error("--alien-block FILE,AT,COUNT[,FROM]");
    m_options.alienFile = file;
    m_options.alienAt = std::stoi(at);
    m_options.alienCount = std::stoi(count);
    if (!transfers.empty()) m_options.alienFrom = std::stoi(transfers);
    // Loading the block here makes an unreadable file fail during option parsing instead of in the
    // middle of a transfer.
    m_alien = ReadWhole(file);
  } else if (a == "--alien-transfers") {
    m_options.alienTransfers = ParseAlienTransfers(value());
  } else {
    return false;
  }
  return true;
}

bool BlockClips::Has(const std::string& path) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_clips.count(path) != 0;
}

bool BlockClips::Remove(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_clips.erase(path) != 0;
}

std::vector<std::string> BlockClips::Paths() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::string> paths;
  for (const auto& [path, clip] : m_clips) paths.push_back(path);
  return paths;
}

bool BlockClips::Size(const std::string& path, uint64_t& size) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_clips.find(path);
  if (it == m_clips.end()) return false;
  size = 0;
  for (size_t b = 0; b < it->second.visible; ++b) size += it->second.blocks[b]->size();
  return true;
}

int BlockClips::RetrRefusal() {
  std::lock_guard<std::mutex> lock(m_mutex);
  const int n = m_retrs++;
  // n counts from 0 and includes refused calls. With retrBusyAfter 1 and retrBusy 2, successive
  // calls answer 0, 450, 450, 0.
  return n >= m_options.retrBusyAfter && n < m_options.retrBusyAfter + m_options.retrBusy ? 450 : 0;
}

std::string BlockClips::SiteCommand(const std::string& verb, const std::string& args) {
  std::stringstream ss(args);
  std::string name;
  long n = 1;
  // When the count is missing, nothing is extracted and n keeps its 1.
  ss >> name >> n;
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto& [path, clip] : m_clips) {
    // The name may be the full path or just its last component; the first match in path order
    // wins.
    if (path != name && path.substr(path.rfind('/') + 1) != name) continue;
    if (verb == "SIMSTOP") {
      clip.growing = false;
      return "200 Stopped at " + std::to_string(clip.visible);
    }
    // Any verb but SIMSTOP ends up here. A negative count hides nothing, and growth stops at the
    // stored blocks: 2 visible of 5 plus 10 gives 5.
    clip.visible = std::min(clip.blocks.size(), clip.visible + static_cast<size_t>(std::max(0L, n)));
    return "200 Visible " + std::to_string(clip.visible);
  }
  return "550 No such block clip";
}

bool BlockClips::Sequence(int id, uint32_t& in, uint32_t& out, uint32_t& protectedBlocks, bool& growing) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& [path, clip] : m_clips) {
    if (clip.seq != id) continue;
    in = clip.ranges.front().first;
    out = clip.ranges[clip.visible - 1].second;
    protectedBlocks = static_cast<uint32_t>(clip.visible);
    growing = clip.growing;
    return true;
  }
  return false;
}

bool BlockClips::Stream(const std::string& path, int64_t seek, const std::function<bool(const char*, size_t)>& send,
                        const std::atomic<bool>& abort) {
  const bool backward = seek < 0;
  const auto field = static_cast<uint32_t>(backward ? -seek : seek);
  int64_t dropAfter = -1;
  bool alien = false;
  long index = -1;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const Clip& clip = m_clips.at(path);
    // One number per transfer, counted from 0 across all clips, steers both faults: the byte limit
    // applies to number 0 only, and the alien test compares the same number.
    const int transfer = m_transfers++;
    if (transfer == 0) dropAfter = m_options.dropAfter;
    alien = m_alien && TransferCarriesAlien(m_options, transfer);
    // The block holding the field; a field beyond the visible blocks starts after them (nothing sent).
    for (size_t b = 0; b < clip.visible; ++b)
      if (field >= clip.ranges[b].first && field < clip.ranges[b].second) index = static_cast<long>(b);
    // A block of no field of its own (the end of the GOP before it) is found at its first field.
    for (size_t b = 0; b < clip.visible && index < 0; ++b)
      if (field == clip.ranges[b].first && clip.ranges[b].first == clip.ranges[b].second) index = static_cast<long>(b);
    // No visible block matched. With two visible blocks covering 1000 to 1007, seek 500 starts at
    // index 0 and 2000 at index 2, while -500 gives -1 and sends nothing, and -2000 starts at
    // index 1.
    if (index < 0) {
      if (field < clip.ranges.front().first) index = backward ? -1 : 0;
      else index = backward ? static_cast<long>(clip.visible) - 1 : static_cast<long>(clip.visible);
    }
  }
  int64_t sent = 0;
  int position = 0;  // blocks sent in this transfer
  for (;;) {
    std::shared_ptr<const std::string> block;
    bool isAlien = false;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      const Clip& clip = m_clips.at(path);
      if (backward) {
        if (index < 0) break;
      } else if (index >= static_cast<long>(clip.visible)) {
        // Once all stored blocks are sent the transfer ends, even if the clip is still marked
        // growing.
        if (!clip.growing || index >= static_cast<long>(clip.blocks.size())) break;
        // The lock must be free during the sleep, or SIMGROW and SIMSTOP could not change the clip
        // being waited for.
        lock.unlock();
        if (abort) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      // position counts alien blocks too. From block 0, alienAt 2 and alienCount 1 send block 0,
      // block 1, the alien, block 2. The end tests come first, so no alien follows the last block.
      isAlien = alien && position >= m_options.alienAt && position < m_options.alienAt + m_options.alienCount;
      // An alien block takes a place in the stream; the clip's own block follows it.
      block = isAlien ? m_alien : clip.blocks[static_cast<size_t>(index)];
    }
    size_t from = 0;
    while (from < block->size()) {
      if (abort) return true;
      size_t n = std::min<size_t>(65536, block->size() - from);
      if (dropAfter >= 0) {
        // With dropAfter 100000 and a 2 MB block, pieces of 65536 and 34464 bytes go out, then the
        // next round reports the break. If the limit equals the total size, the transfer ends
        // normally.
        if (sent >= dropAfter) return false;
        n = std::min<size_t>(n, static_cast<size_t>(dropAfter - sent));
      }
      if (!send(block->data() + from, n)) return false;
      from += n;
      sent += static_cast<int64_t>(n);
    }
    ++position;
    if (!isAlien) index += backward ? -1 : 1;
  }
  return true;
}

}  // namespace ovxftp

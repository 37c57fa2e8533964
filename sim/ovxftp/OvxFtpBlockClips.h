#pragma once

// Clips served as the server serves them: a clip is a folder of server blocks
// ("*.blk", taken in name order, each opening with its descriptor). After
// "SITE SEEK n" a RETR of the clip sends whole blocks from the one holding
// field n, forward for n >= 0 and backward (block by block towards the start)
// for -n. A growing clip shows only part of its blocks; the test adds more
// with "SITE SIMGROW name k" and ends the growth with "SITE SIMSTOP name";
// a forward transfer waits at the visible end while the clip grows. Faults:
// K RETRs of block clips (after the first N) refused with 450, one transfer dropped
// after N bytes, an alien block sent in place of the block at a stream
// position.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ovxftp {

struct BlockClipOptions {
  int retrBusy = 0;             // K RETRs of block clips answered 450 ...
  int retrBusyAfter = 0;        // ... after the first N
  int64_t dropAfter = -1;       // the first block transfer closed after N bytes
  std::string alienFile;        // a block sent in place of others
  int alienAt = -1;             // stream position (blocks) of the first alien block
  int alienCount = 0;           // how many blocks of the stream it replaces
  int alienFrom = 0;            // in every transfer from this one (0: the first)
  int alienTransfers = -1;      // in that many transfers only (-1: all)
};

class BlockClips {
 public:
  struct Clip {
    std::vector<std::shared_ptr<const std::string>> blocks;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;  // [first, end) of each block
    size_t visible = 0;
    bool growing = false;
    int seq = -1;
  };

  // "PATH=FOLDER[,visible=N][,seq=ID]": the clip PATH from the blocks of FOLDER;
  // with visible, the clip grows from its first N blocks.
  void AddFromArg(const std::string& arg);
  void Add(const std::string& path, const std::string& folder, size_t visible, int seq);
  // A clip a client wrote (see OvxFtpKeptClips.h).
  void AddBlocks(const std::string& path, std::vector<std::shared_ptr<const std::string>> blocks,
                 std::vector<std::pair<uint32_t, uint32_t>> ranges);
  // Parses one option of the block clips (advancing i past its value): false when not one.
  bool ParseOption(int argc, char** argv, int& i);

  bool Has(const std::string& path) const;
  // Forgets the block clip PATH; false when there is none.
  bool Remove(const std::string& path);
  // The paths of every block clip.
  std::vector<std::string> Paths() const;
  // Bytes of the visible blocks; false for a path that is no block clip.
  bool Size(const std::string& path, uint64_t& size) const;
  // 450 to answer instead of opening the transfer, else 0.
  int RetrRefusal();
  // SITE SIMGROW / SIMSTOP: the reply line.
  std::string SiteCommand(const std::string& verb, const std::string& args);
  // RPC limits of a clip's sequence: in, out (end of the visible blocks), protected blocks, growing.
  bool Sequence(int id, uint32_t& in, uint32_t& out, uint32_t& protectedBlocks, bool& growing) const;

  // Sends the clip's blocks for a seek value through send (false: the peer
  // is gone) until abort is set. Answers false when the transfer broke (dropped).
  bool Stream(const std::string& path, int64_t seek, const std::function<bool(const char*, size_t)>& send,
              const std::atomic<bool>& abort);

 private:
  mutable std::mutex m_mutex;
  std::map<std::string, Clip> m_clips;
  BlockClipOptions m_options;
  std::shared_ptr<const std::string> m_alien;
  int m_retrs = 0;
  int m_transfers = 0;
};

}  // namespace ovxftp

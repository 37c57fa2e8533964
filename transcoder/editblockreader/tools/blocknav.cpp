// blocknav FILE [--codec N]: reads a file of server blocks through the block
// navigator and lists the samples of every frame (kind, size, picture
// structure, timecodes). Exit status 0, 1 on a read failure, 2 on usage.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "mxfmeta/block/Bavd.h"
#include "toolbox/datetime/TcDate.h"
#include "transcoder/editblockreader/BlockNavigator.h"
#include "mediavocab/vrkcommon/BlockPool.h"
#include "zok/core/anc/ancillary_sample.h"
#include "zok/core/media/audio_sample.h"
#include "zok/core/media/metadata_sample.h"
#include "zok/core/media/video_sample.h"

namespace {

// Equals 67,108,864 bytes. BlockSizeOf turns a larger size into 0, so a damaged descriptor cannot
// make main allocate a huge block.
constexpr std::uint32_t kMaxBlockSize = 64u << 20;

int Usage() {
  std::cerr << "usage: blocknav FILE [--codec N]\n";
  return 2;
}

// The array has one byte more than the longest text and starts zeroed, so the result is
// terminated.
std::string TcText(std::uint64_t packed) {
  char text[TcDate::kTextLength + 1] = {};
  TcDate(packed).ToString(text, sizeof text);
  return text;
}

// The size of the file's blocks from the descriptor of the first; 0 when
// the file does not start with one.
std::uint32_t BlockSizeOf(std::ifstream& in, std::int32_t& essenceType) {
  std::vector<std::uint8_t> head(Bavd::kDefaultDataStart);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  // A file shorter than the descriptor area gives 0, which main reports as not starting with a
  // descriptor.
  if (in.gcount() != static_cast<std::streamsize>(head.size())) return 0;
  // Goes back to the start, because the first pushNext must read block 0 whole, descriptor
  // included.
  in.seekg(0);
  Bavd probe;
  if (probe.LoadFromBuffer(head.data(), static_cast<std::uint32_t>(head.size())) != 0 || probe.GetBlockType() < 2)
    return 0;
  essenceType = probe.GetVideoFormat();
  const std::uint32_t size = probe.GetBlockSize();
  // A size below the descriptor area just read is refused as well as one above the limit, so 0 is
  // the single failure value the caller has to test.
  return size >= Bavd::kDefaultDataStart && size <= kMaxBlockSize ? size : 0;
}

void PrintFrame(std::uint32_t field, const zok::ISampleContainer& c) {
  for (const auto& v : c.GetVideoSampleList(nullptr, nullptr))
    std::cout << "field " << field << " video channel " << v->GetChannelInfo()->GetChannels().at(0) << " size "
              << v->GetData()->GetDataSize() << " structure " << v->GetParameters()->GetPictureStructure() << " start "
              << v->GetTimeLimits().start << "\n";
  // The int casts make the two ids print as numbers even if their type is a byte type, which a
  // stream would write as a character.
  for (const auto& a : c.GetAncillarySampleList(nullptr, nullptr))
    std::cout << "field " << field << " ancillary did " << int(a->GetParameters()->GetDataId()) << " sdid "
              << int(a->GetParameters()->GetSecondDataId()) << " size " << a->GetData()->GetDataSize() << "\n";
  for (const auto& m : c.GetMetadataSampleList())
    std::cout << "field " << field << " timecodes tod " << TcText(m->GetUint64("TcTod")) << " user "
              << TcText(m->GetUint64("TcUser")) << " tc32 " << m->GetUint32("Tc32") << "\n";
  for (const auto& a : c.GetAllAudioSamples())
    std::cout << "field " << field << " audio channels " << a->GetChannelInfo()->GetNumberChannels() << " size "
              << a->GetData()->GetDataSize() << " start " << a->GetTimeLimits().start << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  std::int32_t codec = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Without a value after it, --codec falls through to the usage exit: the path branch refuses
    // anything starting with a dash. A second path ends there too.
    if (a == "--codec" && i + 1 < argc) {
      char* end = nullptr;
      const long v = std::strtol(argv[++i], &end, 10);
      // Refuses text without digits, trailing characters ("12x") and values outside 0 to 255. A
      // negative value must not pass, since -1 stands for "option not given".
      if (end == argv[i] || *end != '\0' || v < 0 || v > 255) return Usage();
      codec = static_cast<std::int32_t>(v);
    } else if (path.empty() && !a.empty() && a[0] != '-') {
      path = a;
    } else {
      return Usage();
    }
  }
  if (path.empty()) return Usage();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "blocknav: cannot open " << path << "\n";
    return 1;
  }
  std::int32_t essence = 0;
  const std::uint32_t blockSize = BlockSizeOf(in, essence);
  if (blockSize == 0) {
    std::cerr << "blocknav: " << path << " does not start with a block descriptor\n";
    return 1;
  }
  if (codec < 0) codec = essence;
  try {
    auto nav = VrkEditBlockReader::CreateBlockNavigator(qvn::media::OvxVideoCodecOf(codec), 0);
    std::uint32_t blocks = 0;
    // Reads exactly one block and hands it to the navigator. Returns false only when the file ends
    // on a block boundary. With two and a half blocks in the file, the third call throws "block 2
    // is cut short", since blocks counts from 0.
    auto pushNext = [&]() -> bool {
      auto block = GetBlockPool().AllocateBlock(static_cast<std::int32_t>(blockSize));
      if (block->GetBlockData() == nullptr) throw std::runtime_error("out of memory for a block");
      in.read(reinterpret_cast<char*>(block->GetBlockData()), blockSize);
      if (in.gcount() == 0) return false;
      if (in.gcount() != static_cast<std::streamsize>(blockSize))
        throw std::runtime_error("block " + std::to_string(blocks) + " is cut short");
      BlockPtr wrapped = COvxBlockWrapper::Wrap(block);
      if (nav->PushBlock(wrapped.get()) != 0) throw std::runtime_error("block " + std::to_string(blocks) + " refused");
      // Gives up ownership only once PushBlock has returned 0. Until then wrapped still holds the
      // block, also while the refusal's exception unwinds.
      wrapped.release();
      ++blocks;
      return true;
    };
    // One block has to be in before the summary line, which asks the navigator for values of the
    // material.
    if (!pushNext()) throw std::runtime_error("no block");
    std::cout << "blocks of " << blockSize << " bytes, essence " << nav->GetEssenceType() << ", codec " << codec
              << ", fields per record " << int(nav->GetFieldsPerRecord()) << ", records "
              << int(nav->GetRecordCount()) << ", audio channels " << int(nav->GetAudioChannelCount()) << "\n";
    for (;;) {
      const std::uint32_t field = nav->GetCurrentField();
      // An even field asks for a whole frame. An odd one does so only if the navigator says a
      // frame is accessible there: field 7 otherwise gets a single-field request.
      const int selection = (field % 2 == 0 || nav->IsFrameAccessible()) ? VrkEditBlockReader::kSelectFrame
                                                                          : VrkEditBlockReader::kSelectField;
      // A new container for each attempt, so that nothing left by a read that ended in
      // kBlockMissing is printed with the next one.
      auto frame = zok::CreateSampleContainer();
      const std::int32_t code = nav->GetFrame(frame, {VrkEditBlockReader::kRequestVideo, VrkEditBlockReader::kRequestAudio}, selection);
      if (code == VrkEditBlockReader::kBlockMissing) {
        // A missing block is not an error: the next one is pushed and the read is tried again.
        // When the file has no more, the loop ends and the exit status stays 0.
        if (!pushNext()) break;
        continue;
      }
      if (code == VrkEditBlockReader::kNothingHere) break;
      if (code != 0) throw std::runtime_error("field " + std::to_string(field) + ": read result " + std::to_string(code));
      PrintFrame(field, *frame);
      nav->Flush();
    }
  } catch (const std::exception& e) {
    std::cerr << "blocknav: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

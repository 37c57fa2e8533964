#pragma once

// The program's byte streams for the codec kit: a buffered file stream over a
// C-runtime file or over the data writers (through KitFile), with numbered
// segment files.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/codec/kit/ByteStream.h"
#include "vrktranscoder/vrkformatwriterex/base/VrkDataWriter.h"

class CVrkFileReader;

namespace VrkEncoder {

using bufstream = qvn::platform::codec::kit::ByteStream;

// Aux-info codes the file streams answer (anything else gives 0).
namespace kit_aux {
inline constexpr uint32_t kSegmentBytes = 0x000F0010;  // 8 bytes out
inline constexpr uint32_t kFlushFile = 0x000F0020;     // C-runtime variant
inline constexpr uint32_t kSplit = 0x000F0040;
inline constexpr uint32_t kSegmentCounter = 0x00F00001;  // 4 bytes out
inline constexpr uint32_t kFileName = 0x00F00002;        // buffer, size
}  // namespace kit_aux

// A file opened through the data writers (writing) and the process-wide
// reader factory (reading). Failures leave errno: EINVAL for a missing
// object or bad mode, EIO for an I/O failure.
class KitFile {
 public:
  static constexpr uint32_t kWriteOnly = 0x0001;
  static constexpr uint32_t kReadWrite = 0x0002;
  static constexpr uint32_t kBinary = 0x8000;

  // Null (errno set) when the mode is zero or has other bits, or the writer
  // or reader the mode needs cannot be made.
  static std::unique_ptr<KitFile> Open(const std::string& path, uint32_t mode, uint32_t minimumWrite,
                                       VrkCommon::IReportHandler* handler,
                                       std::shared_ptr<IVrkFormatDataWriterFactory> factory);
  ~KitFile();
  KitFile(const KitFile&) = delete;
  KitFile& operator=(const KitFile&) = delete;

  // The count written, or -1.
  int64_t Write(const void* data, uint32_t n);
  int64_t Read(void* buffer, uint32_t n);
  // Seeks writer and reader; the offset, or -1.
  int64_t Seek(uint64_t offset);
  // Closes both; -1 when the writer's close failed.
  int Close();

 private:
  KitFile() = default;
  std::unique_ptr<IVrkDataWriter> m_writer;
  std::unique_ptr<CVrkFileReader> m_reader;
  uint32_t m_minimumWrite = 0;
  VrkCommon::IReportHandler* m_handler = nullptr;
  std::shared_ptr<IVrkFormatDataWriterFactory> m_factory;
};

// Creates or truncates the file; bufferSize is also the chunk size. Null on
// failure.
bufstream* OpenFileBufstream(const char* path, uint32_t bufferSize);
// The same through the data writers; later segments come from the factory.
bufstream* OpenWriterBufstream(const char* path, uint32_t bufferSize, VrkCommon::IReportHandler* handler,
                               std::shared_ptr<IVrkFormatDataWriterFactory> factory);

// Mirrors every byte it takes to destination:port over UDP (datagrams of at
// most kUdpPayload bytes, when both are given) and writes the same bytes to a
// data writer made for path, unless path is null (streaming only). Null when
// the writer cannot be made.
inline constexpr uint32_t kUdpPayload = 1316;
bufstream* OpenStreamingBufstream(const char* path, uint32_t bufferSize, const char* destination, int port,
                                  std::shared_ptr<IVrkFormatDataWriterFactory> factory);

// Late patches and a header move for the file the inner stream writes: the
// wrapper keeps them and applies them to the closed file when it is done
// itself (after the inner stream's done). A failed patch or move is logged
// and leaves errno at EIO. Null when inner is null or has no file name.
namespace kit_aux {
inline constexpr uint32_t kPatch = 0x000C0011;       // a KitPatch
inline constexpr uint32_t kRelocation = 0x000C0020;  // the kit's move record
}  // namespace kit_aux
// What a patch request points to (data size: sizeof(KitPatch)).
struct KitPatch {
  uint64_t offset;
  const uint8_t* data;
  uint32_t length;
};
bufstream* OpenPatchBufstream(bufstream* inner);
bufstream* OpenWriterPatchBufstream(bufstream* inner, uint32_t bufferSize, VrkCommon::IReportHandler* handler,
                                    std::shared_ptr<IVrkFormatDataWriterFactory> factory);
// The same for an inner stream that cannot tell its file name (the data
// writers' stream): the file is PATH.
bufstream* OpenWriterPatchBufstream(bufstream* inner, const std::string& path, uint32_t bufferSize,
                                    VrkCommon::IReportHandler* handler,
                                    std::shared_ptr<IVrkFormatDataWriterFactory> factory);

// Runs done and release on one of these streams and forgets it; false when
// its bytes or its late patches could not be written (the streams leave
// errno at EIO). errno is kept.
bool FinishBufstream(bufstream*& stream);

// The name of segment `number` (1, 2, ...) after the first file of `first`:
// clip.ts -> clip001.ts; the extension starts at the last '.', wherever it is.
std::string SegmentName(const std::string& first, uint32_t number);

}  // namespace VrkEncoder

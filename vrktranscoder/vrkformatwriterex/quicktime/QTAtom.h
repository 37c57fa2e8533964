#pragma once

// The byte layer of the QuickTime writer: atom trees serialised big-endian,
// the data writer over a movie or side file, and the media-data atom.

#include "mediavocab/vrkcommon/VrkCommon.h"
#include "vrktranscoder/vrkformatwriterex/base/VrkDataWriter.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IQTTrackIndex;

// Big-endian appenders for building payloads.
namespace qtbytes {
void Put8(std::string& s, std::uint32_t v);
void Put16(std::string& s, std::uint32_t v);
void Put24(std::string& s, std::uint32_t v);
void Put32(std::string& s, std::uint32_t v);
void Put64(std::string& s, std::uint64_t v);
void PutZeros(std::string& s, std::size_t n);
void PutType(std::string& s, const char* fourcc);
// One length byte, then the text.
void PutCounted(std::string& s, const std::string& text);
}  // namespace qtbytes

class CQTAtom {
 public:
  explicit CQTAtom(const char* type);
  CQTAtom(const void* data, std::uint32_t length, const char* type);
  CQTAtom(const char* type, std::string payload);
  CQTAtom(CQTAtom&& other) noexcept;
  virtual ~CQTAtom() = default;
  CQTAtom(const CQTAtom&) = delete;
  CQTAtom& operator=(const CQTAtom&) = delete;

  // 32-bit sizes only: a tree is limited to 4 GiB - 1 bytes.
  std::uint32_t GetTotalSize() const;
  // BUFFER holds at least GetTotalSize bytes.
  std::uint32_t Serialize(std::uint8_t* buffer) const;
  std::string Serialize() const;

  CQTAtom* AddChild(const char* type, const void* data, std::uint32_t length);
  CQTAtom* AddChild(const char* type, std::string payload);
  CQTAtom* AddChild(std::unique_ptr<CQTAtom> atom);
  CQTAtom* AddChild(CQTAtom&& atom);

  const char* Type() const { return m_type; }
  const std::string& Payload() const { return m_payload; }
  std::string& Payload() { return m_payload; }
  const std::vector<std::shared_ptr<CQTAtom>>& Children() const { return m_children; }

 private:
  std::uint32_t m_size = 8;
  char m_type[5] = {};
  std::string m_payload;
  std::vector<std::shared_ptr<CQTAtom>> m_children;
};

class IQTDataWriter {
 public:
  virtual ~IQTDataWriter() = default;
  virtual void SetBlockSize(std::uint32_t size) = 0;
  virtual std::uint32_t GetBlockSize() = 0;
  virtual bool WriteSamples(const std::shared_ptr<IQTTrackIndex>& index, const void* data, std::uint32_t size,
                            std::uint32_t count) = 0;
  virtual bool WriteSamplePiece(const std::shared_ptr<IQTTrackIndex>& index, const void* data, std::uint32_t size,
                                bool last) = 0;
};

class CQTFileDataWriter : public IQTDataWriter {
 public:
  explicit CQTFileDataWriter(std::unique_ptr<IVrkDataWriter> output);
  ~CQTFileDataWriter() override;

  // Throw std::runtime_error("Failed to CreateDataWriter") without a writer.
  static std::shared_ptr<CQTFileDataWriter> Create(const std::string& path, std::uint32_t bufferSize,
                                                   bool asynchronous, VrkCommon::IReportHandler* handler);
  static std::shared_ptr<CQTFileDataWriter> CreateWithFactory(const std::string& path,
                                                              const std::shared_ptr<IVrkFormatDataWriterFactory>& factory,
                                                              VrkCommon::IReportHandler* handler);

  void SetBlockSize(std::uint32_t size) override { m_blockSize = size ? size : 1; }
  std::uint32_t GetBlockSize() override { return m_blockSize; }
  bool WriteSamples(const std::shared_ptr<IQTTrackIndex>& index, const void* data, std::uint32_t size,
                    std::uint32_t count) override;
  bool WriteSamplePiece(const std::shared_ptr<IQTTrackIndex>& index, const void* data, std::uint32_t size,
                        bool last) override;
  virtual bool WriteRaw(const void* data, std::uint32_t size);
  // False when the output reports a failure while closing.
  virtual bool Close();
  virtual bool IsClosed();
  virtual std::uint64_t GetPosition() { return m_position; }

  // False when the output could not be reopened or positioned.
  bool Seek(std::uint64_t pos);
  void PadToBlock();
  // The current chunk ends here even if the same track writes next (bytes
  // that are not samples follow).
  void EndChunk() { m_chunkEnded = true; }

 private:
  bool SwitchIndex(const std::shared_ptr<IQTTrackIndex>& index);

  std::unique_ptr<IVrkDataWriter> m_output;
  std::shared_ptr<IQTTrackIndex> m_lastIndex;
  std::uint64_t m_position = 0;
  std::uint32_t m_pendingSize = 0;
  std::uint64_t m_pendingStart = 0;
  std::uint32_t m_blockSize = 512;
  bool m_chunkEnded = false;
};

class CQTMdat : public IQTDataWriter {
 public:
  static constexpr std::uint32_t kHeaderSize = 16;

  explicit CQTMdat(std::shared_ptr<CQTFileDataWriter> writer) : m_writer(std::move(writer)) {}
  static std::shared_ptr<CQTMdat> Create(const std::shared_ptr<CQTFileDataWriter>& writer) {
    return std::make_shared<CQTMdat>(writer);
  }

  void SetBlockSize(std::uint32_t size) override { m_writer->SetBlockSize(size); }
  std::uint32_t GetBlockSize() override { return m_writer->GetBlockSize(); }
  bool WriteSamples(const std::shared_ptr<IQTTrackIndex>& index, const void* data, std::uint32_t size,
                    std::uint32_t count) override {
    return m_writer->WriteSamples(index, data, size, count);
  }
  bool WriteSamplePiece(const std::shared_ptr<IQTTrackIndex>& index, const void* data, std::uint32_t size,
                        bool last) override {
    return m_writer->WriteSamplePiece(index, data, size, last);
  }

  bool Begin();
  void SetEnd(std::uint64_t end) { m_end = end; }
  bool Finish();
  std::uint64_t Start() const { return m_start; }

  // The 16-byte header area for SIZE: "wide" + "mdat" below 4 GiB, else the
  // 64-bit "mdat" form.
  static std::string HeaderBytes(std::uint64_t size);
  // Both forms begin with a zero byte, so only bytes 1 to 15 are written: an
  // FTP store at offset 0 would make the server truncate the file.
  static bool WriteHeader(std::uint64_t size, std::uint64_t pos, const std::shared_ptr<CQTFileDataWriter>& writer);
  static bool WriteAt(std::uint64_t pos, const std::string& bytes, const std::shared_ptr<CQTFileDataWriter>& writer);

 private:
  std::shared_ptr<CQTFileDataWriter> m_writer;
  std::uint64_t m_start = 0;
  std::uint64_t m_end = 0;
};

class CQTFile {
 public:
  virtual ~CQTFile() = default;
};

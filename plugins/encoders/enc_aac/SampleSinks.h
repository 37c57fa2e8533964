#pragma once

// Where the AAC encoder's samples go: the bytes of every audio sample, in
// order and without framing of their own, to a data writer on the target
// path, or to a receiver registered in this process and named by a
// "ByteWriterCallback1://0x<number>,0x<context>" address.

#include <cstdint>
#include <memory>
#include <string>

#include "zok/core/capi/byte_writer_callbacks.h"
#include "zok/core/media/info_container.h"
#include "zok/core/media/sample_container.h"

class IVrkDataWriter;

namespace VrkEncoder {

class ISampleSink {
 public:
  virtual ~ISampleSink() = default;
  // Writes the container's audio sample (none: nothing; more than one throws).
  virtual void Write(const std::shared_ptr<const zok::ISampleContainer>& samples) = 0;
  // Ends the stream: the file is complete, the receiver gets its end call.
  virtual void Close() = 0;
  // Keeps the description when it holds exactly one info, else none.
  void SetInputInfo(const std::shared_ptr<const zok::IInfoContainer>& info);
  std::shared_ptr<const zok::IInfoContainer> GetInputInfo() const { return m_input; }

 private:
  std::shared_ptr<const zok::IInfoContainer> m_input;
};

// Duration in units of 100 ns, rounded to the nearest (a half toward zero).
std::int64_t HundredNanoseconds(const zok::TimeLimits& limits);

class DataWriterSampleSink final : public ISampleSink {
 public:
  // Throws when no data writer can be made for the path.
  DataWriterSampleSink(const std::string& path, std::uint32_t bufferSize);
  ~DataWriterSampleSink() override;
  void Write(const std::shared_ptr<const zok::ISampleContainer>& samples) override;
  void Close() override;

 private:
  std::unique_ptr<IVrkDataWriter> m_writer;
};

class MemoryCallbackSampleWriter final : public ISampleSink {
 public:
  // Throws for an address that names no registration, and when the receiver
  // refuses the start call.
  explicit MemoryCallbackSampleWriter(const std::string& address);
  ~MemoryCallbackSampleWriter() override;
  void Write(const std::shared_ptr<const zok::ISampleContainer>& samples) override;
  void Close() override;

 private:
  zok::ByteWriterRegistration m_receiver;
  bool m_open = false;
};

// A memory sink for a registered address, else a data writer on the path.
std::shared_ptr<ISampleSink> CreateSampleSink(const std::string& target);
// True when the text has the address form, whether registered or not.
bool IsByteWriterAddress(const std::string& target);

}  // namespace VrkEncoder

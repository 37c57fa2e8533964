#pragma once

// The Smooth Streaming writer whose outputs are a byte-writer callback of the
// caller, named by its registration in the output address
// "ByteWriterCallback1://0x<number>,0x<context>".

#include "zok/core/capi/byte_writer_callbacks.h"
#include "zokservices/muxersmooth/SmoothStreamingWriter.h"

#include <map>
#include <optional>

class ZOKMUXERMICROSOFT_API MemCallbackWriter : public SmoothStreamingWriter::AbstractByteWriter {
 public:
  bool Write(const std::uint8_t* data, std::uintptr_t size, std::uintptr_t word4, std::uintptr_t word5) override;
  bool Close() override;
  bool Opened() const { return m_callback != nullptr; }

  zok::ByteWriterCallback m_callback = nullptr;
  std::int32_t m_kind = -1;
  std::int32_t m_stream = -1;
  std::uintptr_t m_context = 0;
};

class ZOKMUXERMICROSOFT_API SmoothStreamingMemWriter : public SmoothStreamingWriter {
 public:
  SmoothStreamingMemWriter(std::int32_t chunkFrames, const SSF::WriterConfigInfo& config);

  int Open(const std::string& address) override;
  bool OpenVideoOutput() override;
  bool OpenAudioOutput(std::uint32_t audioStream) override;
  AbstractByteWriter* GetAudioOutput(std::uint32_t audioStream) override;
  AbstractByteWriter* GetVideoOutput() override { return &m_videoOutput; }
  bool WritesAudioOnItsOwn() override { return false; }

  // The registration an address names: its number registered and its context
  // the registered one; nothing otherwise.
  static std::optional<zok::ByteWriterRegistration> ResolveAddress(const std::string& address);

 private:
  bool OpenOutput(MemCallbackWriter& output, std::int32_t kind, std::int32_t stream);

  MemCallbackWriter m_videoOutput;
  std::map<std::uint32_t, MemCallbackWriter> m_audioOutputs;
};

/*
 * Forwards the kit's output to a callback that the caller registered beforehand and names in the
 * output address. Open only checks that the address resolves and keeps it; OpenOutput resolves it
 * again for each stream, binds the callback to that stream's MemCallbackWriter and sends the open
 * operation. Open therefore has to come before Initialize, which opens the audio outputs. The
 * callback receives eight words (context, kind, stream, operation, then four operands) and signals
 * success with 0.
 */
#include "zokservices/muxersmooth/SmoothStreamingMemWriter.h"

#include "zokservices/muxersmooth/MuxerLog.h"
#include "zokservices/muxersmooth/PublishingAddresses.h"


namespace {
// Registered callbacks see these numbers as their fourth argument, so changing a value breaks
// them.
enum Operation : std::uintptr_t { kOpen = 0, kWrite = 1, kClose = 2 };

}  // namespace

// The data pointer travels as an integer word, and any non-zero answer of the callback becomes
// false.
bool MemCallbackWriter::Write(const std::uint8_t* data, std::uintptr_t size, std::uintptr_t word4, std::uintptr_t word5) {
  if (!m_callback) return false;  // never opened
  return m_callback(m_context, static_cast<std::uintptr_t>(m_kind), static_cast<std::uintptr_t>(m_stream), kWrite,
                    reinterpret_cast<std::uintptr_t>(data), size, word4, word5) == 0;
}

bool MemCallbackWriter::Close() {
  if (!m_callback) return false;
  return m_callback(m_context, static_cast<std::uintptr_t>(m_kind), static_cast<std::uintptr_t>(m_stream), kClose, 0, 0,
                    0, 0) == 0;
}

SmoothStreamingMemWriter::SmoothStreamingMemWriter(std::int32_t chunkFrames, const SSF::WriterConfigInfo& config)
    : SmoothStreamingWriter(chunkFrames, config) {}

std::optional<zok::ByteWriterRegistration> SmoothStreamingMemWriter::ResolveAddress(const std::string& address) {
  return ResolveByteWriterAddress(address);
}

int SmoothStreamingMemWriter::Open(const std::string& address) {
  ReportMasterFile(address, m_pReportHandler);
  m_outputAddress = address;
  if (!ResolveAddress(address)) {
    SSW_ERROR("SmoothStreamingMemWriter::Open", " No registered byte-writer callback is named by : " << address);
    return -1;
  }
  return 0;
}

// Kind 0 is video and kind 1 is audio; together with the stream number it lets one callback tell
// the outputs apart.
bool SmoothStreamingMemWriter::OpenOutput(MemCallbackWriter& output, std::int32_t kind, std::int32_t stream) {
  output.m_kind = kind;
  output.m_stream = stream;
  const auto r = ResolveAddress(m_outputAddress);
  if (!r) return false;
  output.m_callback = r->callback;
  output.m_context = r->context;
  return output.m_callback(output.m_context, static_cast<std::uintptr_t>(kind), static_cast<std::uintptr_t>(stream),
                           kOpen, 0, 0, 0, 0) == 0;
}

bool SmoothStreamingMemWriter::OpenVideoOutput() { return OpenOutput(m_videoOutput, 0, 0); }

bool SmoothStreamingMemWriter::OpenAudioOutput(std::uint32_t audioStream) {
  return OpenOutput(m_audioOutputs[audioStream], 1, static_cast<std::int32_t>(audioStream));
}

SmoothStreamingWriter::AbstractByteWriter* SmoothStreamingMemWriter::GetAudioOutput(std::uint32_t audioStream) {
  // A stream that was never opened gets a fresh entry here, whose Write and Close return false.
  // Map entries do not move, so the pointer stays valid when more streams are added.
  return &m_audioOutputs[audioStream];
}

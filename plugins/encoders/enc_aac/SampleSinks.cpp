/*
 * Delivers encoded samples either to a data writer on a path or to a callback registered in this
 * process. CreateSampleSink picks the sink by the form of the target text, and each constructor
 * opens its destination or throws. Write takes containers holding at most one audio sample, and
 * Close ends the stream and may be repeated. Failures in writing surface as exceptions for the
 * encoder to report.
 */
#include "plugins/encoders/enc_aac/SampleSinks.h"

#include <cmath>
#include <stdexcept>

#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"
#include "zok/core/media/buffer.h"
#include "toolbox/text/Secrets.h"

namespace VrkEncoder {

namespace {

// Operation codes, passed to the receiver as its fourth argument.
constexpr std::uintptr_t kOpen = 0, kWrite = 1, kClose = 2;

// A null result means there is nothing to write, and both sinks then return quietly. A container
// with several samples throws, since the sinks would otherwise drop all but one.
std::shared_ptr<const zok::IAudioSample> SingleSample(const std::shared_ptr<const zok::ISampleContainer>& samples) {
  if (!samples) return nullptr;
  const auto list = samples->GetAudioSampleList(nullptr, nullptr);
  if (list.empty()) return nullptr;
  if (list.size() != 1)
    throw std::runtime_error("[] [ value1 (" + std::to_string(list.size()) + ") is not == value2 (1) ]");
  if (!list.front()) throw std::runtime_error("[bad config] [ Pointer is null ]");
  return list.front();
}

// The receiver's second argument: 0 for video, 1 for audio, all bits set for other content. The
// start and end calls pass 1 as well.
std::uintptr_t KindOf(const zok::ISample& sample) {
  switch (sample.GetContentType()) {
    case zok::kContentVideo: return 0;
    case zok::kContentAudio: return 1;
    default: return static_cast<std::uintptr_t>(-1);
  }
}

}  // namespace

void ISampleSink::SetInputInfo(const std::shared_ptr<const zok::IInfoContainer>& info) {
  // Cleared first, so every early return below leaves no description instead of the previous one.
  m_input = nullptr;
  if (!info) return;
  auto one = zok::CreateInfoContainer();
  if (!one) throw std::runtime_error("[MultiTrackAudioSync initialize failed] [ Pointer is null ]");
  const auto video = info->GetVideoInfoList();
  const auto audio = info->GetAudioInfoList();
  const auto anc = info->GetAncillaryInfoList();
  if (video.size() + audio.size() + anc.size() != 1) return;
  if (!video.empty()) one->AddInfo(video.front());
  if (!audio.empty()) one->AddInfo(audio.front());
  if (!anc.empty()) one->AddInfo(anc.front());
  m_input = one;
}

std::int64_t HundredNanoseconds(const zok::TimeLimits& limits) {
  const long double seconds = static_cast<long double>(limits.duration) * limits.timeScale.numerator /
                              limits.timeScale.denominator;
  const long double units = seconds * 10000000.0L;
  const long double whole = std::trunc(units);
  const long double rest = units - whole;
  if (rest > 0.5L) return static_cast<std::int64_t>(whole) + 1;
  if (rest < -0.5L) return static_cast<std::int64_t>(whole) - 1;
  return static_cast<std::int64_t>(whole);
}

// ---- DataWriterSampleSink ----

DataWriterSampleSink::DataWriterSampleSink(const std::string& path, std::uint32_t bufferSize) {
  VrkFormatDataWriterFactoryImpl factory(false);
  m_writer = factory.CreateDataWriter(path, bufferSize);
  // The exception text ends up in the encoder's error report, so the path is masked before it goes
  // in.
  if (!m_writer) throw std::runtime_error("the target cannot be written: " + VrkTbx::MaskSecrets(path));
}

DataWriterSampleSink::~DataWriterSampleSink() { Close(); }

void DataWriterSampleSink::Write(const std::shared_ptr<const zok::ISampleContainer>& samples) {
  const auto sample = SingleSample(samples);
  if (!sample) return;
  if (!m_writer) throw std::runtime_error("the target file is closed");
  const auto data = sample->GetData();
  if (!data || data->GetDataSize() == 0) return;
  std::uint32_t written = 0;
  const auto size = static_cast<std::uint32_t>(data->GetDataSize());
  // A short write counts as a failure even when the writer returns 0.
  if (m_writer->WriteData(data->GetInnerBuffer(), size, written) != 0 || written != size)
    throw std::runtime_error("writing the target failed");
}

void DataWriterSampleSink::Close() {
  if (!m_writer) return;
  m_writer->Close();
  m_writer.reset();
}

// ---- MemoryCallbackSampleWriter ----

MemoryCallbackSampleWriter::MemoryCallbackSampleWriter(const std::string& address) {
  // Looks up the registration that the address names; without one there is no callback to call, so
  // construction fails.
  const auto r = zok::ResolveByteWriterAddress(address);
  if (!r) throw std::runtime_error("MemoryCallbackSampleWriter: unable to parse " + address);
  m_receiver = *r;
  // The start call. A nonzero answer refuses the stream, and since the constructor then throws, no
  // end call follows.
  if (m_receiver.callback(m_receiver.context, 1, 0, kOpen, 0, 0, 0, 0) != 0)
    throw std::runtime_error("MemoryCallbackSampleWriter: error in the first callback call");
  m_open = true;
}

// Sends no end call; the receiver gets that from Close, which the encoder makes when it ends the
// stream.
MemoryCallbackSampleWriter::~MemoryCallbackSampleWriter() = default;

void MemoryCallbackSampleWriter::Write(const std::shared_ptr<const zok::ISampleContainer>& samples) {
  const auto sample = SingleSample(samples);
  if (!sample) return;
  if (!m_open) throw std::runtime_error("the memory receiver's stream is closed");
  const auto data = sample->GetData();
  // Unlike the file sink, a sample without data is still passed on, as a null pointer with size 0.
  const std::uint8_t* bytes = data ? data->GetInnerBuffer() : nullptr;
  const std::uintptr_t size = data ? data->GetDataSize() : 0;
  const auto duration = static_cast<std::uintptr_t>(HundredNanoseconds(sample->GetTimeLimits()));
  if (m_receiver.callback(m_receiver.context, KindOf(*sample), 0, kWrite, reinterpret_cast<std::uintptr_t>(bytes), size,
                          duration, 0) != 0)
    throw std::runtime_error("the memory receiver refused a sample");
}

void MemoryCallbackSampleWriter::Close() {
  if (!m_open) return;
  // Cleared before the call, so a second Close sends nothing. The receiver's answer to the end
  // call is ignored.
  m_open = false;
  m_receiver.callback(m_receiver.context, 1, 0, kClose, 0, 0, 0, 0);
}

// ---- Choice ----

bool IsByteWriterAddress(const std::string& target) { return target.rfind("ByteWriterCallback1://", 0) == 0; }

std::shared_ptr<ISampleSink> CreateSampleSink(const std::string& target) {
  // An address is never taken for a file name: one that names no
  // registration is refused.
  if (IsByteWriterAddress(target)) return std::make_shared<MemoryCallbackSampleWriter>(target);
  return std::make_shared<DataWriterSampleSink>(target, kDefaultMinWrite);
}

}  // namespace VrkEncoder

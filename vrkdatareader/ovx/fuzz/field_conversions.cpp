// The conversions of gateway fields from outside: audio entries (copied or
// byte-reversed into a bounded buffer) and the M-JPEG width probe.
#include <cstdint>
#include <cstring>
#include <vector>

#include "CommonMessages.pb.h"
#include "protocol/GbEthernetMessages.h"
#include "vrkdatareader/ovx/OvxAudioReader.h"
#include "vrkdatareader/ovx/OvxVideoReader.h"

// Input: channels (1 byte), capacity (2 bytes), then entries of codec (1),
// sample count (2), byte count (2) and the bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ProbeServerJpegWidth(data, size);
  if (size < 3) return 0;
  const int channels = data[0] % 40 - 2;
  const uint32_t capacity = static_cast<uint32_t>(data[1] << 8 | data[2]);
  GbEthernetProtocol::Message::AudioField field;
  size_t at = 3;
  while (at + 5 <= size) {
    auto* audio = field.MutableProtocolMessage()->add_audio();
    audio->set_codec(static_cast<Protocol::AudioCodec>(data[at] % 4));
    audio->set_nbsamples(static_cast<int16_t>(data[at + 1] << 8 | data[at + 2]));
    const size_t n = std::min<size_t>(static_cast<size_t>(data[at + 3] << 8 | data[at + 4]), size - at - 5);
    if (data[at] & 0x80) audio->set_samples(reinterpret_cast<const char*>(data + at + 5), n);
    at += 5 + n;
  }
  std::vector<uint8_t> out(capacity);
  uint32_t written = 0;
  ConvertOvxAudioField(field, channels, out.data(), capacity, written);
  return 0;
}

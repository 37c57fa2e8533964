// Gateway response frames from outside: the bytes as one body, then as a
// stream of frames through the frame reader, each response through every
// answer wrapper and the clip record.

#include "protocol/FineException.h"
#include "protocol/GbEthernetMessages.h"
#include "protocol/ServiceConnection.h"

#include "ProtocolApiMessages.pb.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace {

std::atomic<uint64_t> g_nSink{0};  // keeps the reads from being optimised away

// Reads both ends of the range, so a size that does not fit its buffer leads to a read outside it,
// which a memory checker can report. The pointer is not read when the size is 0.
void Touch(const uint8_t* p, size_t n) {
  if (n) g_nSink += p[0] + p[n - 1];
}

void ReadVideo(const Protocol::VideoField& message) {
  GbEthernetProtocol::Message::VideoField video;
  // The parsed message is copied into the wrapper as it came, so the getters have to cope with
  // fields that are absent or inconsistent.
  video.MutableProtocolMessage()->CopyFrom(message);
  Touch(video.GetFieldsBuffer(), video.GetFieldsBufferSize());
  g_nSink += video.GetFieldNumber() + video.GetUserTimeCode() + video.GetTODTimeCode();
}

void ReadVanc(const Protocol::VancField& message) {
  GbEthernetProtocol::Message::VancField vanc;
  vanc.MutableProtocolMessage()->CopyFrom(message);
  for (size_t i = 0; i < vanc.GetVancDataCount(); ++i) {
    Touch(vanc.GetBuffer(i), vanc.GetBufferSize(i));
    g_nSink += vanc.GetLineNumber(i) + vanc.GetDataId(i) + vanc.GetSecondDataId(i) +
               static_cast<uint64_t>(vanc.GetWrappingType(i));
  }
}

void ReadAudio(const Protocol::AudioField& message) {
  GbEthernetProtocol::Message::AudioField audio;
  audio.MutableProtocolMessage()->CopyFrom(message);
  for (size_t i = 0; i < audio.GetAudioCount(); ++i) {
    Touch(audio.GetSamples(i), audio.GetSamplesSize(i));
    g_nSink += static_cast<uint64_t>(audio.GetCodec(i)) + static_cast<uint64_t>(audio.GetNbSamples(i));
  }
}

// Reads every kind of answer whichever one the response carries. Protocol-buffer getters return a
// default instance for an unset submessage, so the wrappers are run on empty messages too.
void ReadResponse(const ProtocolApi::Response& response) {
  g_nSink += response.is_success() + static_cast<uint64_t>(response.error_code()) + response.exception().size();
  GbEthernetProtocol::Message::ClipInfo clip;
  clip.Assign(response.datarequest_getclipinfo().clipinfo());
  // The second Assign works on a record that is already filled, a state the first one does not
  // meet.
  clip.Assign(response.datarequest_getclipinfo().clipinfo());
  g_nSink += clip.GetVideoFormatWord() + clip.GetUmId().size() + clip.IsGrowingModeBit0() + clip.IsGrowingModeBit1();
  ReadVideo(response.datarequest_getvideofield().field());
  ReadVanc(response.datarequest_getvideofield().vanc());
  ReadAudio(response.datarequest_getaudiofield().field());
  const auto& both = response.datarequest_getaudiovideofield();
  ReadVideo(both.videofield());
  ReadVanc(both.vancfield());
  ReadAudio(both.audiofield());
  g_nSink += response.datarequest_updatelimits().fieldout() + response.datarequest_field2tc().tc() +
             response.datarequest_hello().major() + response.datarequest_getovxgatewayversion().version().size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Stays within a socket pair's buffer, so that one write never blocks.
  if (size > 65536) return 0;
  {
    ProtocolApi::Response response;
    // Takes the input without a length in front, so any bytes reach the parser directly.
    if (Services::ParseMessageBody(data, size, response)) ReadResponse(response);
  }

  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  if (size && ::write(fds[1], data, size) != static_cast<ssize_t>(size)) {
    ::close(fds[0]);
    ::close(fds[1]);
    return 0;
  }
  ::shutdown(fds[1], SHUT_WR);
  // Owns fds[0] and closes it on return, which leaves only fds[1] to close by hand. The writing
  // side is already shut, so reading past the input meets end of stream instead of waiting for
  // ever.
  Services::FileDescriptorServiceConnection connection(fds[0]);
  // An empty frame takes four bytes, so an input of 65536 bytes could hold 16384 of them; the
  // bound keeps one run short.
  for (int i = 0; i < 64; ++i) {
    ProtocolApi::Response response;
    try {
      connection.ReadMessage(response);
    } catch (const FineException&) {
      // The normal way out: end of stream throws just as a length over the limit or a malformed
      // body does. Four zero bytes give one empty response, and the next read ends the loop.
      break;
    }
    // No time-out is set on this socket, so a ReadMessage that returns has parsed a whole frame.
    ReadResponse(response);
  }
  ::close(fds[1]);
  return 0;
}

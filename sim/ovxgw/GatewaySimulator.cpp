#include "sim/ovxgw/GatewaySimulator.h"

#include "platform/win32/Thread.h"
#include "toolbox/datetime/TcDate.h"

#include "ProtocolApiMessages.pb.h"

#include <google/protobuf/text_format.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

namespace ovxgw {

namespace {

using ProtocolApi::Request;
using ProtocolApi::Response;

constexpr uint32_t kMaxFrame = 64u << 20;
constexpr uint32_t kNone = 0xFFFFFFFFu;

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool WriteAll(int fd, const std::string& s) { return WriteAll(fd, s.data(), s.size()); }

bool ReadAll(int fd, char* p, size_t n) {
  while (n > 0) {
    ssize_t r = ::recv(fd, p, n, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

std::string LengthBytes(uint32_t n) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(n >> (8 * i));
  return s;
}

std::string Frame(const std::string& body) { return LengthBytes(static_cast<uint32_t>(body.size())) + body; }

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// True when the peer has sent something that is waiting to be read.
bool PeerHasSent(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLIN);
}

double FieldsPerSecond(const Protocol::VideoField_Metadata& video) {
  static const double kFrameRates[] = {25, 24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};
  int system = video.system();
  double rate = (system >= 0 && system <= 8) ? kFrameRates[system] : 25;
  return video.interlaced() ? rate * 2 : rate;
}

void Fail(Response& response, int32_t code, const std::string& text = {}) {
  response.Clear();
  response.set_is_success(false);
  response.set_error_code(code);
  if (!text.empty()) response.set_exception(text);
}

std::string ReadWholeFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + file.string());
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

Scenario LoadScenario(const std::vector<std::filesystem::path>& files) {
  Scenario scenario;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open scenario file " + file.string());
    std::stringstream text;
    text << in.rdbuf();
    if (!google::protobuf::TextFormat::MergeFromString(text.str(), &scenario)) {
      throw std::runtime_error("scenario file " + file.string() + " is not a valid scenario");
    }
  }
  return scenario;
}

struct GatewaySimulator::State {
  struct Clip {
    Protocol::ClipInfo info;
    uint32_t out = 0;
    int32_t mode = 0;  // growing mode reported now
    const StoredClip* stored = nullptr;
    std::vector<std::vector<std::string>> channels;  // stored fields per video channel
    std::vector<std::string> audio;                  // per audio entry
    uint32_t descriptions = 0;
  };

  Scenario scenario;
  std::mutex mutex;  // clips and log
  std::vector<Clip> clips;
  std::map<size_t, std::string> patterns;  // field contents by size
  std::ofstream log;

  void Log(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    if (log.is_open()) {
      log << line << '\n';
      log.flush();
    }
  }

  Clip* FindClip(const Protocol::CommonRequest& common) {
    for (Clip& clip : clips) {
      const auto& id = clip.info.clipidentifier();
      if (id.clipnumber() == common.clip().clipnumber() && id.camera() == common.clip().camera()) {
        ReadOutFile(clip);
        return &clip;
      }
    }
    return nullptr;
  }

  // The out point a test moves by rewriting the clip's out file.
  static void ReadOutFile(Clip& clip) {
    if (!clip.stored || !clip.stored->has_out_file()) return;
    std::ifstream in(clip.stored->out_file());
    unsigned long out = 0;
    if (in >> out) clip.out = static_cast<uint32_t>(out);
  }

  // A server information block: service 1, version 2, the essence size at 60.
  static std::string PrivateBlock(uint32_t bytes, size_t essence) {
    bytes = bytes / 128 * 128;
    if (bytes == 0) return {};
    std::string block(bytes, '\0');
    const char head[] = {'\xFF', '\xFE', '\xFD', '\xFC', 0, 1, static_cast<char>((bytes / 128) >> 8),
                         static_cast<char>((bytes / 128) & 0xFF), 0, 1, 0, 2};
    block.replace(0, sizeof head, head, sizeof head);
    for (int i = 0; i < 4; ++i) block[60 + static_cast<size_t>(i)] = static_cast<char>(essence >> (8 * (3 - i)));
    return block;
  }

  static uint32_t FirstField(const Clip& clip) {
    const auto& limits = clip.info.limits();
    return limits.in() != kNone ? limits.in() : limits.shortin();
  }

  Protocol::ClipInfo CurrentInfo(const Clip& clip) {
    Protocol::ClipInfo info = clip.info;
    auto* limits = info.mutable_limits();
    if (limits->out() != kNone) {
      limits->set_out(clip.out);
    } else {
      limits->set_shortout(clip.out);
    }
    info.set_growingmode(clip.mode);
    if (clip.out >= limits->finalout()) info.set_growingmode(0);
    return info;
  }

  void FillVideo(const Clip& clip, const Protocol::VideoRequest& request, uint32_t requested,
                 Protocol::VideoField& field, Protocol::VancField* vanc) {
    const uint32_t gop = std::max<uint32_t>(1, scenario.gop_length());
    uint32_t delivered = requested;
    const bool keyFrames =
        request.frametype() == Protocol::FrameType_IFrameOnly || request.frametype() == Protocol::FrameType_ReferenceFrame;
    if (keyFrames && clip.stored && clip.stored->gop_start_size() > 0) {
      const uint32_t perFile = std::max<uint32_t>(1, clip.stored->fields_per_file());
      const uint32_t index = (requested - FirstField(clip)) / perFile;
      for (uint32_t start : clip.stored->gop_start()) {
        if (start <= index) delivered = FirstField(clip) + start * perFile;
      }
    } else if (keyFrames) {
      delivered -= requested % gop;
    }
    const auto& video = clip.info.videometadata();
    if (!clip.channels.empty()) {
      const auto& fields = clip.channels[static_cast<size_t>(std::max(0, request.videofieldindex())) % clip.channels.size()];
      const uint32_t perFile = std::max<uint32_t>(1, clip.stored->fields_per_file());
      const std::string& stored = fields[((delivered - FirstField(clip)) / perFile) % fields.size()];
      field.set_fieldsbuffer(PrivateBlock(clip.stored->private_block_bytes(), stored.size()) + stored);
      field.set_fieldsize(static_cast<int32_t>(field.fieldsbuffer().size()));
    } else {
      size_t size = std::max<size_t>(64, static_cast<size_t>(clip.info.bitratembps()) * 125000 / 50);
      // A fixed pattern per size, led by the field number.
      std::string& pattern = patterns[size];
      if (pattern.size() != size) {
        pattern.resize(size);
        for (size_t i = 0; i < size; ++i) pattern[i] = static_cast<char>(i * 7 + 1);
      }
      std::string buffer = pattern;
      for (size_t i = 0; i < 4; ++i) buffer[i] = static_cast<char>(delivered >> (8 * i));
      field.set_fieldsbuffer(std::move(buffer));
      field.set_fieldsize(static_cast<int32_t>(size));
    }
    field.set_fieldnumber(delivered);
    auto* metadata = field.mutable_metadata();
    metadata->CopyFrom(video);
    metadata->set_usertimecode((TcDate(clip.info.limits().usertimecode()) + delivered).ToUInt64());
    metadata->set_todtimecode((TcDate(clip.info.limits().todtimecode()) + delivered).ToUInt64());
    if (vanc && request.transfervanc()) {
      vanc->set_fieldindex(delivered);
      auto* packet = vanc->add_datas();
      packet->set_buffer("TC" + LengthBytes(delivered));
      packet->set_dataid(0x60);
      packet->set_seconddataid(0x60);
      bool second = video.interlaced() && (delivered % 2) == 1;
      packet->set_linenumber(second ? 572 : 9);
      packet->set_wrappingtype(!video.interlaced() ? Protocol::VancWrappingType_vancProgressiveFrame
                               : second          ? Protocol::VancWrappingType_vancField2
                                                 : Protocol::VancWrappingType_vancField1);
      if (clip.stored) {
        for (const auto& extra : clip.stored->vanc()) *vanc->add_datas() = extra;
      }
    }
  }

  static void FillAudio(const Clip& clip, const Protocol::AudioRequest& request, uint32_t requested,
                        Protocol::AudioField& field) {
    const auto mask = static_cast<uint32_t>(request.audiomask());
    const int channels = std::min(clip.info.nbaudio(), 32);
    const auto samples = static_cast<int32_t>(std::lround(48000.0 / FieldsPerSecond(clip.info.videometadata())));
    if (clip.stored && clip.stored->audio_size() > 0) {
      const size_t bytes = static_cast<size_t>(samples) * 3;
      for (int ch = 0; ch < clip.stored->audio_size() && ch < 32; ++ch) {
        if (!(mask & (1u << ch))) continue;
        const std::string& data = clip.audio[static_cast<size_t>(ch)];
        auto* audio = field.add_audio();
        audio->set_nbsamples(samples);
        audio->set_codec(clip.stored->audio(ch).codec());
        audio->set_nbchannelsperaudio(1);
        std::string out;
        if (!data.empty()) {
          size_t at = (static_cast<size_t>(requested - FirstField(clip)) * bytes) % data.size();
          while (out.size() < bytes) {
            const size_t n = std::min(bytes - out.size(), data.size() - at);
            out.append(data, at, n);
            at = (at + n) % data.size();
          }
        }
        audio->set_samples(std::move(out));
      }
      return;
    }
    for (int ch = 0; ch < channels; ++ch) {
      if (!(mask & (1u << ch))) continue;
      auto* audio = field.add_audio();
      audio->set_nbsamples(samples);
      audio->set_codec(Protocol::AudioCodec_PCM24);
      audio->set_nbchannelsperaudio(1);
      std::string bytes(static_cast<size_t>(samples) * 3, '\0');
      for (int32_t k = 0; k < samples; ++k) {
        uint32_t value = (requested * 1000u + static_cast<uint32_t>(k) + (static_cast<uint32_t>(ch) << 20)) & 0xFFFFFF;
        for (int b = 0; b < 3; ++b) bytes[static_cast<size_t>(k) * 3 + static_cast<size_t>(b)] = static_cast<char>(value >> (8 * b));
      }
      audio->set_samples(std::move(bytes));
    }
  }

  static TcDate Start(const Clip& clip, Protocol::DateTimeCodeSource type) {
    const auto& limits = clip.info.limits();
    return TcDate(type == Protocol::PrimaryTimeCode_User ? limits.usertimecode() : limits.todtimecode());
  }

  void Answer(const Request& request, Response& response) {
    response.set_is_success(true);
    std::lock_guard<std::mutex> lock(mutex);
    auto withClip = [&](const Protocol::CommonRequest& common, auto&& fn) {
      Clip* clip = FindClip(common);
      if (!clip) {
        Fail(response, 6);
        return;
      }
      fn(*clip);
    };
    auto inRange = [&](const Clip& clip, uint32_t field) {
      if (field < FirstField(clip) || field > clip.out) {
        Fail(response, 4);
        return false;
      }
      return true;
    };
    switch (request.operation()) {
      case ProtocolApi::OPERATION_DataRequest_Hello:
      case ProtocolApi::OPERATION_Configuration_Hello: {
        if (scenario.hello_without_result()) break;
        bool data = request.operation() == ProtocolApi::OPERATION_DataRequest_Hello;
        auto set = [&](auto* hello) {
          hello->set_major(scenario.hello_major());
          hello->set_minor(scenario.hello_minor());
        };
        if (data) set(response.mutable_datarequest_hello()); else set(response.mutable_configuration_hello());
        break;
      }
      case ProtocolApi::OPERATION_DataRequest_GetClipInfo:
        withClip(request.datarequest_getclipinfo().commonrequest(), [&](Clip& clip) {
          if (clip.stored && clip.stored->growing_modes_size() > 0) {
            const int n = clip.stored->growing_modes_size();
            clip.mode = clip.stored->growing_modes(std::min<int>(static_cast<int>(clip.descriptions), n - 1));
          }
          ++clip.descriptions;
          *response.mutable_datarequest_getclipinfo()->mutable_clipinfo() = CurrentInfo(clip);
        });
        break;
      case ProtocolApi::OPERATION_DataRequest_GetOvxGatewayVersion:
        response.mutable_datarequest_getovxgatewayversion()->set_version(scenario.version());
        break;
      case ProtocolApi::OPERATION_Configuration_GetOvxGatewayVersion:
        response.mutable_configuration_getovxgatewayversion()->set_version(scenario.version());
        break;
      case ProtocolApi::OPERATION_DataRequest_GetVideoField: {
        const auto& r = request.datarequest_getvideofield();
        withClip(r.commonrequest(), [&](Clip& clip) {
          if (!inRange(clip, r.requestedfield())) return;
          auto* result = response.mutable_datarequest_getvideofield();
          FillVideo(clip, r.videorequest(), r.requestedfield(), *result->mutable_field(), result->mutable_vanc());
        });
        break;
      }
      case ProtocolApi::OPERATION_DataRequest_GetAudioField: {
        const auto& r = request.datarequest_getaudiofield();
        withClip(r.commonrequest(), [&](Clip& clip) {
          if (!inRange(clip, r.requestedfield())) return;
          FillAudio(clip, r.audiorequest(), r.requestedfield(), *response.mutable_datarequest_getaudiofield()->mutable_field());
        });
        break;
      }
      case ProtocolApi::OPERATION_DataRequest_GetAudioVideoField: {
        const auto& r = request.datarequest_getaudiovideofield();
        withClip(r.commonrequest(), [&](Clip& clip) {
          if (!inRange(clip, r.requestedfield())) return;
          auto* result = response.mutable_datarequest_getaudiovideofield();
          FillVideo(clip, r.videorequest(), r.requestedfield(), *result->mutable_videofield(), result->mutable_vancfield());
          FillAudio(clip, r.audiorequest(), r.requestedfield(), *result->mutable_audiofield());
        });
        break;
      }
      case ProtocolApi::OPERATION_DataRequest_UpdateLimits:
        withClip(request.datarequest_updatelimits().commonrequest(), [&](Clip& clip) {
          const uint32_t finalOut = clip.info.limits().finalout();
          if (clip.out < finalOut) clip.out = std::min(finalOut, clip.out + scenario.growth_step());
          auto* result = response.mutable_datarequest_updatelimits();
          result->set_stillgrowing(clip.mode != 0 && clip.out < finalOut);
          result->set_fieldin(FirstField(clip));
          result->set_fieldout(clip.out);
        });
        break;
      case ProtocolApi::OPERATION_DataRequest_Field2TC: {
        const auto& r = request.datarequest_field2tc();
        withClip(r.commonrequest(), [&](Clip& clip) {
          response.mutable_datarequest_field2tc()->set_tc((Start(clip, r.tctype()) + r.field()).ToUInt64());
        });
        break;
      }
      case ProtocolApi::OPERATION_DataRequest_TC2Field: {
        const auto& r = request.datarequest_tc2field();
        withClip(r.commonrequest(), [&](Clip& clip) {
          int32_t diff = TcDate(r.tcdate()).DiffFields(Start(clip, r.tctype()));
          if (diff < 0) {
            Fail(response, 4);
            return;
          }
          response.mutable_datarequest_tc2field()->set_field(static_cast<uint32_t>(diff));
        });
        break;
      }
      case ProtocolApi::OPERATION_DataRequest_TCDay2Field: {
        const auto& r = request.datarequest_tcday2field();
        withClip(r.commonrequest(), [&](Clip& clip) {
          uint32_t start = Start(clip, r.tctype()).GetFieldOfDay();
          if (r.tc() < start) {
            Fail(response, 4);
            return;
          }
          response.mutable_datarequest_tcday2field()->set_field(r.tc() - start);
        });
        break;
      }
      case ProtocolApi::OPERATION_Configuration_SetDownloadMode:
        response.mutable_configuration_setdownloadmode();
        break;
      case ProtocolApi::OPERATION_Configuration_LoadLogConfig:
        response.mutable_configuration_loadlogconfig();
        break;
      case ProtocolApi::OPERATION_Configuration_SetSimultaneousSameStreaming:
        response.mutable_configuration_setsimultaneoussamestreaming();
        break;
      case ProtocolApi::OPERATION_Configuration_SetMaxConnections:
        response.mutable_configuration_setmaxconnections();
        break;
      case ProtocolApi::OPERATION_Configuration_Quit:
        response.mutable_configuration_quit();
        break;
      default:
        Fail(response, 5, "operation " + std::to_string(request.operation()));
        break;
    }
  }

  const Fault* FindFault(int operation, std::map<int, uint32_t>& counts) {
    for (const Fault& fault : scenario.fault()) {
      if (fault.operation() != 0 && fault.operation() != operation) continue;
      uint32_t count = counts[fault.operation()];
      if (fault.nth() == 0 || fault.nth() == count) return &fault;
    }
    return nullptr;
  }

  void RunConnection(int fd, int id) {
    std::map<int, uint32_t> counts;  // by operation; 0 counts every request
    uint32_t seq = 0;
    bool overlap = false;
    for (;;) {
      std::string length(4, '\0');
      if (!ReadAll(fd, length.data(), 4)) return;
      const uint32_t n = static_cast<uint8_t>(length[0]) | static_cast<uint8_t>(length[1]) << 8 |
                         static_cast<uint8_t>(length[2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(length[3])) << 24;
      std::string line = "conn=" + std::to_string(id) + " seq=" + std::to_string(++seq);
      if (n > kMaxFrame) {
        Log(line + " len=" + std::to_string(n) + " refused");
        return;
      }
      std::string body(n, '\0');
      if (n != 0 && !ReadAll(fd, body.data(), n)) {
        Log(line + " len=" + std::to_string(n) + " cut");
        return;
      }
      Request request;
      if (!request.ParsePartialFromString(body)) {
        Log(line + " op=? len=" + std::to_string(n));
        return;
      }
      const int op = request.has_operation() ? request.operation() : 0;
      line += " op=" + std::to_string(op) + " len=" + std::to_string(n);
      // Marks a request that arrived before the previous answer went out.
      const std::string tail = overlap ? " overlap" : "";
      overlap = false;
      if (op == ProtocolApi::CLOSE_CONNECTION) {
        Log(line + " bytes=" + Hex(body) + tail);
        return;
      }
      if (request.has_datarequest_getvideofield()) line += " field=" + std::to_string(request.datarequest_getvideofield().requestedfield());
      if (request.has_datarequest_getaudiofield()) line += " field=" + std::to_string(request.datarequest_getaudiofield().requestedfield());
      if (request.has_datarequest_hello()) line += " name=" + request.datarequest_hello().name();
      Log(line + tail);

      ++counts[0];
      ++counts[op];
      Response response;
      Answer(request, response);
      const Fault* fault = FindFault(op, counts);
      const Fault::Kind kind = fault ? fault->kind() : Fault::LATE;
      if (fault) {
        switch (kind) {
          case Fault::FAIL:
            Fail(response, fault->error_code(), fault->text());
            break;
          case Fault::NO_SUCCESS_FLAG:
            response.Clear();
            if (fault->has_error_code()) response.set_error_code(fault->error_code());
            if (fault->has_text()) response.set_exception(fault->text());
            break;
          case Fault::NO_RESULT:
            response.Clear();
            response.set_is_success(true);
            break;
          case Fault::LATE: {
            auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(fault->delay_ms());
            if (PeerHasSent(fd, static_cast<int>(fault->delay_ms()))) overlap = true;
            std::this_thread::sleep_until(until);
            break;
          }
          default:
            break;
        }
      }
      std::string bodyOut;
      response.SerializePartialToString(&bodyOut);
      const std::string frame = Frame(bodyOut);
      // A client that keeps each request with its answer cannot have sent
      // anything more yet.
      if (PeerHasSent(fd, 0)) overlap = true;
      if (!fault) {
        if (!WriteAll(fd, frame)) return;
        continue;
      }
      switch (kind) {
        case Fault::CLOSE_MID_FRAME:
          WriteAll(fd, frame.substr(0, std::max<size_t>(2, frame.size() / 2)));
          return;
        case Fault::DIE_MID_FRAME:
          WriteAll(fd, frame.substr(0, std::max<size_t>(2, frame.size() / 2)));
          ::kill(::getpid(), SIGKILL);
          return;
        case Fault::TRUNCATED:
          if (!WriteAll(fd, frame.substr(0, 4 + bodyOut.size() / 2))) return;
          break;
        case Fault::HUGE_LENGTH:
          if (!WriteAll(fd, LengthBytes(0xFFFFFFFFu))) return;
          break;
        case Fault::GARBAGE:
          if (!WriteAll(fd, Frame(std::string(8, '\xFF')))) return;
          break;
        case Fault::SILENT:
          break;
        case Fault::SPLIT: {
          const size_t step = std::max<uint32_t>(1, fault->split_bytes());
          for (size_t i = 0; i < frame.size(); i += step) {
            if (!WriteAll(fd, frame.substr(i, step))) return;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
          }
          break;
        }
        default:
          if (!WriteAll(fd, frame)) return;
          break;
      }
    }
  }
};

GatewaySimulator::GatewaySimulator(const Scenario& scenario, const std::filesystem::path& frameLog)
    : m_state(std::make_unique<State>()) {
  m_state->scenario = scenario;
  for (const Protocol::ClipInfo& info : scenario.clip()) {
    State::Clip clip;
    clip.info = info;
    clip.out = info.limits().out() != kNone ? info.limits().out() : info.limits().shortout();
    clip.mode = info.growingmode();
    m_state->clips.push_back(std::move(clip));
  }
  for (const StoredClip& stored : m_state->scenario.stored()) {
    State::Clip* clip = nullptr;
    for (auto& c : m_state->clips) {
      if (c.info.clipidentifier().clipnumber() == stored.clip_number() && c.info.clipidentifier().camera() == stored.camera()) clip = &c;
    }
    if (!clip) throw std::runtime_error("stored essence for clip " + std::to_string(stored.clip_number()) + " that is not in the table");
    clip->stored = &stored;
    for (const std::string& folder : stored.channel_folder()) {
      std::vector<std::filesystem::path> files;
      for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
      std::sort(files.begin(), files.end());
      if (files.empty()) throw std::runtime_error("no stored fields in " + folder);
      std::vector<std::string> fields;
      for (const auto& file : files) fields.push_back(ReadWholeFile(file));
      clip->channels.push_back(std::move(fields));
    }
    for (const auto& audio : stored.audio()) clip->audio.push_back(ReadWholeFile(audio.file()));
  }
  if (!frameLog.empty()) {
    m_state->log.open(frameLog, std::ios::app);
    if (!m_state->log) throw std::runtime_error("cannot open frame log " + frameLog.string());
  }
}

GatewaySimulator::~GatewaySimulator() { Stop(); }

uint16_t GatewaySimulator::Listen(uint16_t port) {
  m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listen < 0) throw std::runtime_error("socket failed");
  int one = 1;
  ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listen, 16) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
  }
  socklen_t len = sizeof addr;
  ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

void GatewaySimulator::Serve() {
  int id = 0;
  while (!m_bStopping) {
    int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      break;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard<std::mutex> lock(m_threadsMutex);
    if (m_bStopping) {
      ::close(fd);
      break;
    }
    m_sockets.push_back(fd);
    m_threads.emplace_back([this, fd, n = ++id] {
      m_state->RunConnection(fd, n);
      std::lock_guard<std::mutex> done(m_threadsMutex);
      m_sockets.erase(std::find(m_sockets.begin(), m_sockets.end(), fd));
      ::close(fd);
    });
  }
}

void GatewaySimulator::Start() {
  m_acceptThread = qvn::platform::Thread([this] { Serve(); });
}

void GatewaySimulator::Stop() {
  if (m_bStopping.exchange(true)) return;
  if (m_listen >= 0) ::shutdown(m_listen, SHUT_RDWR);
  if (m_acceptThread.joinable()) m_acceptThread.join();
  std::vector<qvn::platform::Thread> threads;
  {
    std::lock_guard<std::mutex> lock(m_threadsMutex);
    for (int fd : m_sockets) ::shutdown(fd, SHUT_RDWR);
    threads.swap(m_threads);
  }
  for (auto& t : threads) t.join();
  if (m_listen >= 0) ::close(m_listen);
  m_listen = -1;
}

}  // namespace ovxgw

// A raw test encoder: writes the video bytes it receives to the target, the
// audio as interleaved float32 to "<target>.f32" and every call with its
// arguments to "<target>.calls". Tags in the configuration XML script faults:
//   fail:<Call>=<code>   the call returns code
//   sleep:<Call>=<ms>    the call sleeps first
//   throw:<Call>         the call throws std::runtime_error
//   gate:<Call>          the call waits until "<target>.gate" exists
// <Call> is Config, AppendTarget, Init, PushFrame or Close.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "mediavocab/vrkcommon/EncoderExports.h"
#include "mediavocab/vrkcommon/VrkCommon.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/params/video_parameters.h"

#ifndef RAWTEST_VERSION
// A build may define its own value, so that encoders reporting different versions come from this
// one source.
#define RAWTEST_VERSION 0x01060000
#endif

// C linkage keeps the plain function name for a lookup by name, and default visibility exports it
// even when the library is built with hidden symbols.
#define RAWTEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The state behind the opaque handle, from Vrk_Create_Encoder to Vrk_Free_Encoder. `report` is
// borrowed: the handler must outlive its use here or be replaced first.
struct Encoder {
  std::string creation;
  std::string target;
  std::string xml;
  std::vector<std::string> pendingCalls;  // calls before a target exists
  VrkCommon::IReportHandler* report = nullptr;
  std::string lastError;
  std::mutex lock;

  // Searches the XML as plain text, and the first match wins. "fail:Init=-5" gives "-5", a tag
  // without a value gives "1", and an absent tag gives an empty string, as does "=" with no number
  // after it. The end of the name isn't checked, so a new call name must not begin with an
  // existing one.
  std::string Tag(const std::string& kind, const std::string& call) const {
    const std::string key = kind + ":" + call;
    const auto at = xml.find(key);
    if (at == std::string::npos) return {};
    const auto after = at + key.size();
    if (after < xml.size() && xml[after] == '=') {
      const auto end = xml.find_first_not_of("-0123456789", after + 1);
      return xml.substr(after + 1, end == std::string::npos ? std::string::npos : end - after - 1);
    }
    return "1";
  }

  // Lines logged before a target is known wait in memory and are written, in order, ahead of the
  // first line that has one. The file is closed again on return, so a test can read it between
  // calls. The mutex isn't recursive: callers must not hold `lock`.
  void Record(const std::string& line) {
    std::lock_guard<std::mutex> guard(lock);
    if (target.empty()) {
      pendingCalls.push_back(line);
      return;
    }
    std::ofstream out(target + ".calls", std::ios::app);
    for (const auto& p : pendingCalls) out << p << '\n';
    pendingCalls.clear();
    out << line << '\n';
  }

  // Applies the call's tags: sleeps, throws, or gives the code to return
  // (0 when none).
  int Script(const std::string& call) {
    // The order is gate, sleep, throw, fail, so one call can combine a delay with a fault, and a
    // throw hides a fail. The gate has no time-out, and once its file exists later gated calls
    // pass at once.
    if (!Tag("gate", call).empty()) {
      const std::string gate = target + ".gate";
      while (!std::ifstream(gate).good()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (auto ms = Tag("sleep", call); !ms.empty())
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(ms)));
    if (!Tag("throw", call).empty()) throw std::runtime_error("enc_rawtest: " + call + " throws");
    // The message and the report come before the return, so the host can ask for the error as soon
    // as it sees the code. "fail:Init=0" still reports, but the call then counts as successful.
    if (auto code = Tag("fail", call); !code.empty()) {
      const int c = std::stoi(code);
      lastError = "enc_rawtest: " + call + " failed";
      if (report) report->Report(1, lastError, c);
      return c;
    }
    return 0;
  }
};

Encoder* Of(void* h) { return static_cast<Encoder*>(h); }

// The attribute avoids an unused-function warning when RAWTEST_NO_PUSH removes the caller.
[[maybe_unused]] void WriteFrame(Encoder& e, const zok::ISampleContainer& frame) {
  std::ofstream video(e.target, std::ios::binary | std::ios::app);
  std::size_t bytes = 0;
  int scan = 0;
  std::string raw;
  for (const auto& v : frame.GetVideoSampleList(nullptr, nullptr)) {
    scan = v->GetParameters()->GetScanMode();
    // Describes the first sample with raw parameters, while `scan` ends up with the value of the
    // last video sample. The FourCC is spelled from its low byte up: 0x59565955 reads "UYVY".
    if (const auto* r = dynamic_cast<const zok::RawVideoParameters*>(v->GetParameters().get()); r && raw.empty()) {
      const auto cc = static_cast<std::uint32_t>(r->GetFourCC());
      raw = " raw=" + std::to_string(r->GetVideoWidth()) + "x" + std::to_string(r->GetVideoHeight()) + ":" +
            std::string{static_cast<char>(cc & 0xFF), static_cast<char>((cc >> 8) & 0xFF),
                        static_cast<char>((cc >> 16) & 0xFF), static_cast<char>(cc >> 24)} +
            ":" + std::to_string(static_cast<int>(r->GetVideoChroma()));
    }
    const auto data = v->GetData();
    if (!data || !data->GetInnerBuffer()) continue;
    video.write(reinterpret_cast<const char*>(data->GetInnerBuffer()), data->GetDataSize());
    bytes += data->GetDataSize();
  }
  const auto audio = frame.GetAllAudioSamples();
  std::int64_t samples = 0;
  // The longest channel sets the length. Shorter channels and those without data stay at zero,
  // which keeps the interleaving aligned.
  for (const auto& a : audio) samples = std::max(samples, a->GetTimeLimits().duration);
  std::vector<float> interleaved(static_cast<std::size_t>(samples) * audio.size(), 0.0f);
  for (std::size_t c = 0; c < audio.size(); ++c) {
    const auto data = audio[c]->GetData();
    if (!data || !data->GetInnerBuffer()) continue;
    const auto* f = reinterpret_cast<const float*>(data->GetInnerBuffer());
    const std::int64_t n = std::min<std::int64_t>(samples, data->GetDataSize() / 4);
    // With two channels, sample 3 of channel 1 goes to index 3 * 2 + 1 = 7.
    for (std::int64_t s = 0; s < n; ++s) interleaved[static_cast<std::size_t>(s) * audio.size() + c] = f[s];
  }
  std::ofstream pcm(e.target + ".f32", std::ios::binary | std::ios::app);
  pcm.write(reinterpret_cast<const char*>(interleaved.data()),
            static_cast<std::streamsize>(interleaved.size() * sizeof(float)));
  std::ostringstream line;
  line << "PushFrame video=" << bytes << " scan=" << scan << " audio=" << audio.size() << "x" << samples
       << " ancillary=" << frame.GetAncillarySampleList(nullptr, nullptr).size() << raw;
  e.Record(line.str());
}

}  // namespace

RAWTEST_EXPORT int Vrk_Encoder_GetVersion() { return static_cast<int>(RAWTEST_VERSION); }

RAWTEST_EXPORT void* Vrk_Create_Encoder(const char* creation) {
#ifdef RAWTEST_NULL_CREATE
  (void)creation;
  return nullptr;
#else
  auto* e = new Encoder;
  e->creation = creation ? creation : "";
  // No target is known yet, so this line is held back until the encoder is configured.
  e->Record("Create " + e->creation);
  return e;
#endif
}

// Deleting a null handle does nothing, so no check is needed.
RAWTEST_EXPORT void Vrk_Free_Encoder(void* h) { delete Of(h); }

RAWTEST_EXPORT void Vrk_Encoder_SetReportHandler(void* h, VrkCommon::IReportHandler* report) {
  if (!h) return;
  Of(h)->report = report;
  Of(h)->Record(std::string("SetReportHandler ") + (report ? "set" : "null"));
}

RAWTEST_EXPORT int Vrk_Encoder_ConfigWithMetadata(void* h, const char* target, const char* xml, const char* metadata) {
  if (!h) return VrkEncoderExports::kNullHandle;
  auto& e = *Of(h);
  {
    // The block ends before Record, which takes the same mutex and would otherwise deadlock. The
    // XML is stored before Script runs, so the tags already apply to this very call.
    std::lock_guard<std::mutex> guard(e.lock);
    e.target = target ? target : "";
    e.xml = xml ? xml : "";
  }
  e.Record(std::string(metadata ? "ConfigWithMetadata " : "Config ") + e.target + " " + e.xml +
           (metadata ? std::string(" ") + metadata : std::string()));
  const int code = e.Script("Config");
  // A failed configuration leaves earlier output untouched. The ".calls" file isn't emptied here,
  // so it runs on across configurations with the same target.
  if (code == 0) {
    // A fresh target per configuration.
    std::ofstream(e.target, std::ios::binary | std::ios::trunc);
    std::ofstream(e.target + ".f32", std::ios::binary | std::ios::trunc);
  }
  return code;
}

RAWTEST_EXPORT int Vrk_Encoder_Config(void* h, const char* target, const char* xml) {
  return Vrk_Encoder_ConfigWithMetadata(h, target, xml, nullptr);
}

RAWTEST_EXPORT int Vrk_Encoder_AppendTarget(void* h, const char* target, std::intptr_t option) {
  if (!h) return VrkEncoderExports::kNullHandle;
  // Logged before the script runs, so a call that then fails or throws still leaves its line.
  Of(h)->Record(std::string("AppendTarget ") + (target ? target : "") + " " + (option ? "handler" : "none"));
  return Of(h)->Script("AppendTarget");
}

RAWTEST_EXPORT int Vrk_Encoder_Init(void* h, int videoSystem, int startFields, int duration, char aspectRatio,
                                    int audioChannels) {
  if (!h) return VrkEncoderExports::kNullHandle;
  std::ostringstream line;
  // Only the low byte of the video system is logged: 0x0102 appears as 2. The aspect ratio is cast
  // so that it prints as a number, not as a character.
  line << "Init " << (videoSystem & 0xFF) << " " << startFields << " " << duration << " "
       << static_cast<int>(aspectRatio) << " " << audioChannels;
  Of(h)->Record(line.str());
  return Of(h)->Script("Init");
}

#ifndef RAWTEST_NO_PUSH
RAWTEST_EXPORT int Vrk_Encoder_PushFrame(void* h, VrkEncoderExports::FrameRef frame) {
  if (!h) return VrkEncoderExports::kNullHandle;
  // The local holds the frame until the function is left, whether by a return or by a scripted
  // throw.
  auto mine = std::move(frame);
  auto& e = *Of(h);
  // Here the script runs before anything is logged: a throw leaves no line, a failure leaves its
  // own line and no media, and a null frame returns 0 without a line.
  const int code = e.Script("PushFrame");
  if (code != 0) {
    e.Record("PushFrame failed " + std::to_string(code));
    return code;
  }
  if (mine) WriteFrame(e, *mine);
  return 0;
}
#endif

RAWTEST_EXPORT int Vrk_Encoder_Close(void* h, int mode) {
  if (!h) return VrkEncoderExports::kNullHandle;
  // Closing doesn't free the encoder; the handle stays valid until Vrk_Free_Encoder.
  Of(h)->Record("Close " + std::to_string(mode));
  return Of(h)->Script("Close");
}

RAWTEST_EXPORT int Vrk_Encoder_GetLastErrorMsg(void* h, std::string* message) {
  if (!h) return VrkEncoderExports::kNullHandle;
  // Gives the latest scripted failure, which later successful calls don't clear; it is empty
  // before the first one.
  if (message) *message = Of(h)->lastError;
  return 0;
}

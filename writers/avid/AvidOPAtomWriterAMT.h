#pragma once

// The Avid OP-Atom writer through the editing system's media toolkit, which
// runs in an amthost server of the writer's own (AmtSession.h): the clip and
// its tracks are made on the first frame, every frame's pictures, sound and
// ancillary data go out as track samples, the toolkit's identifiers and file
// names are read back, and edit-while-capture check-ins go to the report
// handler while the clip grows.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vrktranscoder/vrkformatwriterex/base/VrkFormatWriter.h"
#include "writers/avid/AmtMediaAttributes.h"
#include "writers/avid/AvidOPAtomWriterCommon.h"
#include "writers/avid/isolation/IAMT.h"

class CAAFException : public CAvidOPAtomWriterException {
 public:
  explicit CAAFException(std::int32_t code)
      : CAvidOPAtomWriterException("The AAF library returned with error " + std::to_string(code)), m_code(code) {}
  std::int32_t Code() const { return m_code; }

 private:
  std::int32_t m_code;
};

struct AmtToolkitState {
  std::shared_ptr<IAMT> session;
  std::uint16_t audioTracks = 0, videoTracks = 0, dataTracks = 0;
  std::vector<std::uint8_t> conversion;
  std::string targetPath, temporaryFolder;
  std::string requestedPath;  // the target as the destination named it (Windows form, say)
  AvidClipDescription desc;
  std::int64_t writtenDataSamples = 0;
  bool initialCheckInDone = false;
  std::chrono::steady_clock::time_point initializedAt{};
  std::int32_t checkInInterval = 0;
  WriterInit pending;
  bool initialised = false;
};

class CAvidOPAtomWriterAMT : public CVrkFormatWriter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::int32_t kCheckInCode = 10;
  static constexpr std::int32_t kConnectTimeout = 30;

  // Starts the writer's amthost (throws when it cannot be started or reached).
  CAvidOPAtomWriterAMT(qvn::media::OvxVideoCodec videoCodec, std::int32_t audioType, std::int32_t audioBits);
  ~CAvidOPAtomWriterAMT() override;

  void ConfigWriter(const char* writerConfig, const char* clipMetadata) override;
  std::string GetWriterInfoXml() override;
  int Open(const std::string& path) override;
  int Initialize(const WriterInit& init) override;
  void CloseWriter() override;
  int WriteVideoFrame(const std::uint8_t*, std::uint32_t, float**, std::uint32_t, std::uint32_t) override { return -1; }
  int WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) override;
  void SetInOut(std::uint32_t in, std::uint32_t out) override;
  void SetDuration(std::uint32_t length) override;

  // The server program: "AMT/amthost.exe" (amthost beside the running
  // program) unless set; tests name the built one.
  static void SetServerProgram(std::string program);
  static std::string ServerProgram();
  void SetClock(Clock clock) { m_clock = std::move(clock); }
  // How long a blocked report handler may keep the server idle before the
  // session feeds its watchdog.
  void SetKeepAlivePeriod(std::chrono::milliseconds period) { m_keepAlive = period; }
  const AvidClipDescription& Description() const { return m_state.desc; }
  IAMT& Session() { return *m_state.session; }

 private:
  int DelayedInitialize(const zok::ISampleContainer& frame);
  void ReadFileSpecifications();
  void CheckIn(bool final);
  void WriteAudio(const zok::ISampleContainer& frame);
  template <typename F>
  void WithHandler(F&& call);
  std::chrono::steady_clock::time_point Now() const;

  AmtToolkitState m_state;
  AmtWriterState m_media;
  Clock m_clock;
  std::chrono::milliseconds m_keepAlive;
  bool m_closed = false;
};

// Fills the description's UMIDs, clip and tape names and the file entries'
// UMIDs and index offsets from the toolkit's MobIDs and AAF composition.
void ReadToolkitIdentifiers(AmtToolkitState& state);
// The record form (32 blank-separated lower-case bytes) of a binary MobID as
// the AAF stores it (material number's first three fields little-endian).
std::string FormatMobIdText(const std::uint8_t mobId[32]);
// 95 characters: the toolkit form (26-6-16-12-4 digits); else unchanged.
std::string ToToolkitMobId(const std::string& text);
// A toolkit MobID text in the record form (letters keep their case).
std::string ToRecordForm(const std::string& toolkitText);

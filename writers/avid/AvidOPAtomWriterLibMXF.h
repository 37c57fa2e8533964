/*
 * Declares the writer object that carries one clip from configuration to close. The bench drives
 * it in the order ConfigWriter, Open, Initialize, WriteVideoFrame for each field and CloseWriter,
 * and takes a non-zero result of Initialize as failure. The clip's description, package
 * definitions, library writer and track list are members, so a call builds on what earlier calls
 * left in the object. The class declares no lock of its own.
 */
#pragma once

// The Avid OP-Atom writer inside the process: one MXF file per track through
// the toolkit's Avid clip writer, with edit-while-capture check-ins (the
// "FormatWriterInfo" XML reported with code 10) 20 seconds after start,
// every 180 seconds of written frames, and at close.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mediavocab/codec/AVCIntraHelper.h"
#include "mediavocab/codec/DVCProHelper.h"
#include "platform/mxftk/writer/AvidClipWriter.h"
#include "vrktranscoder/vrkformatwriterex/base/VrkFormatWriter.h"
#include "writers/avid/AvidOPAtomWriterCommon.h"

class CAvidOPAtomWriterLibMXF : public CVrkFormatWriter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Report code of a check-in.
  static constexpr std::int32_t kCheckInCode = 10;

  CAvidOPAtomWriterLibMXF(qvn::media::OvxVideoCodec videoCodec, std::int32_t audioCodec, std::int32_t audioBits);
  ~CAvidOPAtomWriterLibMXF() override;

  void ConfigWriter(const char* writerConfig, const char* clipMetadata) override;
  std::string GetWriterInfoXml() override;
  int Open(const std::string& path) override;
  int Initialize(const WriterInit& init) override;
  void CloseWriter() override;
  // channels holds one pointer per channel, each to samplesPerChannel floats. For 1080i DNxHD the
  // bench passes one 303104-byte field and 4 channels of 960 samples per call.
  int WriteVideoFrame(const std::uint8_t* picture, std::uint32_t size, float** channels,
                      std::uint32_t samplesPerChannel, std::uint32_t channelCount) override;
  void SetInOut(std::uint32_t in, std::uint32_t out) override;
  void SetDuration(std::uint32_t length) override;

  // The clock of the first check-in (steady clock unless set).
  void SetClock(Clock clock) { m_clock = std::move(clock); }
  qvn::media::OvxVideoCodec VideoCodec() const { return m_desc.videoCodec; }
  // The reference points into the writer and is valid only while the writer lives.
  const AvidClipDescription& Description() const { return m_desc; }

 private:
  // kind, picture and number have no default, so set them when a Track is made; materialTrackId
  // starts at 0.
  struct Track {
    qvn::platform::mxftk::avid::EssenceKind kind;
    bool picture;
    std::uint32_t number;
    std::uint32_t materialTrackId = 0;
  };

  int InitializeClip(const WriterInit& init);
  int FailInit(const std::string& report, const std::string& log);
  int FailWrite(const std::string& report, const std::string& log, bool abort, bool info = false);
  int WriteVideo(const std::uint8_t* picture, std::uint32_t size);
  bool WriteSample(const std::uint8_t* data, std::uint32_t size, std::uint8_t flags = 0x80, std::int8_t temporal = 0);
  void HandCommentsToLibrary(const char* failureText);
  void CheckIn();
  std::string TrackFileName(bool picture, std::uint32_t number) const;

  std::string m_path;
  AvidClipDescription m_desc;
  // Declared ahead of m_clip: members are destroyed in reverse order, so the clip writer goes
  // while the definitions still exist.
  std::unique_ptr<qvn::platform::mxftk::avid::AvidPackageDefinitions> m_defs;
  std::unique_ptr<qvn::platform::mxftk::avid::AvidClipWriter> m_clip;
  // As members these can keep their capacity from frame to frame; the bench aims at no allocation
  // after the first.
  std::vector<std::uint8_t> m_video, m_pcm;
  qvn::platform::mxftk::avid::Rational m_rate;
  bool m_family25 = true;
  bool m_wide = false;
  std::int64_t m_start = 0;
  int m_audioCount = 0;
  int m_trackCount = 0;
  std::vector<Track> m_tracks;
  int m_layout = 0;
  std::int64_t m_checkInInterval = 0;
  bool m_firstCheckInDone = false;
  std::chrono::steady_clock::time_point m_initializedAt{};
  // An empty std::function throws std::bad_function_call when called, so SetClock must be given a
  // callable.
  Clock m_clock;
  bool m_commentsChanged = false;
  bool m_closed = false;
  bool m_aborted = false;
  // Per-codec frame state.
  std::uint32_t m_imxFrameSize = 0;
  std::int64_t m_gopStart = 0;  // stored position of the last GOP's first picture
  std::uint32_t m_dnxhdFieldSize = 0;
  int m_dnxhdFieldsPerFrame = 0;
  std::uint32_t m_dvcproSize = 0;
  int m_avcFormat = kAVCIntraUnknownMode;
  bool m_pendingField = false;
  std::uint32_t m_pendingSize = 0;
  CVrkDVCProHelper m_dvcpro;
  CVrkAVCIntraHelper m_avc;
};

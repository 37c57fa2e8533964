#pragma once

// One destination's format writer behind the frame-writer interface of the
// frame target, and the factory that picks it by codec and wrapper.

#include "vrkdatareader/base/WriterFlags.h"
#include "mediavocab/vrkcommon/FrameWriter.h"
#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "mediavocab/codec/MediaCodes.h"
#include "vrktranscoder/vrkformatwriterex/base/FrameCounter.h"
#include "vrktranscoder/vrkformatwriterex/base/VrkFormatWriter.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

// A named setting with a default and an optional value set.
struct WriterParameter {
  std::string name;
  std::uint8_t defaultValue = 0;
  std::optional<std::uint8_t> value;
  std::uint8_t Get() const { return value ? *value : defaultValue; }
};

struct FrameFormatWriterConfig {
  std::string text;
  bool asynchronous = false;
  bool singleAudioFile = false;
  bool allFrames = true;
  bool stereo = true;
  bool keepAncillary = false;
  bool bigEndianAudio = false;
  WriterParameter audioBits{"AudioBits", 16, std::nullopt};
  std::uint8_t blockLayout = 2;
  std::int32_t view = -2;
  std::int32_t writerType = 1;
  qvn::media::WrapperType wrapper = qvn::media::WrapperType::kNone;
  WriterParameter maxAudiosOut{"MaxAudiosOut", 16, std::nullopt};
};

// The configuration as the readers' writer-flag helpers read it.
class CFrameFormatWriterConfigView : public IFormatWriterConfigView {
 public:
  explicit CFrameFormatWriterConfigView(const FrameFormatWriterConfig& config) : m_config(config) {}
  std::int32_t GetWriterType() const override { return qvn::media::Code(m_config.wrapper); }
  std::int32_t GetEffectiveAudioBits() const override { return m_config.audioBits.Get(); }
  bool IsBigEndianAudio() const override { return m_config.bigEndianAudio; }
  bool IsSingleAudioFile() const override { return m_config.singleAudioFile; }
  bool IsAsyncWrite() const override { return m_config.asynchronous; }

 private:
  const FrameFormatWriterConfig& m_config;
};

// What a writer constructor is given.
class COvxFtpClient;

struct WriterBuildContext {
  qvn::media::OvxVideoCodec codec = qvn::media::OvxVideoCodec::kNotSet;
  const FrameFormatWriterConfig* config = nullptr;
  const VrkMXFInfoEx* clipInfo = nullptr;
  std::shared_ptr<IVrkFormatDataWriterFactory> dataWriters;
  std::uint32_t quickTimeFlags = 0;
  bool bavd = false;
  // The FTP client of each server a server clip writer writes to (empty:
  // the program's own).
  std::function<std::unique_ptr<COvxFtpClient>()> serverClients;
};

using WriterConstructor = std::function<std::unique_ptr<CVrkFormatWriter>(const WriterBuildContext&)>;

// The writer classes the program links, by class name; filled explicitly at
// start-up (and by each test). A class without a constructor gives no writer.
class CWriterConstructorTable {
 public:
  void Add(const std::string& className, WriterConstructor constructor) { m_table[className] = std::move(constructor); }
  std::unique_ptr<CVrkFormatWriter> Build(const std::string& className, const WriterBuildContext& context) const;
  bool Has(const std::string& className) const { return m_table.count(className) != 0; }

 private:
  std::map<std::string, WriterConstructor> m_table;
};

// The table the factory uses unless given another.
CWriterConstructorTable& DefaultWriterConstructors();
// Adds the writers of this library (the raw writer).
void AddRawWriterConstructors(CWriterConstructorTable& table);

// The class name of the writer for a codec and a wrapper; empty for none.
std::string WriterClassFor(qvn::media::OvxVideoCodec codec, qvn::media::WrapperType wrapper);
// Bit set: 0 movie, 1 24-bit audio, 2 little-endian, 3 single audio file, 4 asynchronous.
std::uint32_t QuickTimeWriterFlags(const FrameFormatWriterConfig& config);

class SampleSelection {
 public:
  std::shared_ptr<zok::IInfoContainer> selection;
};

class CFrameFormatWriter : public IFrameWriter {
 public:
  CFrameFormatWriter(std::unique_ptr<CVrkFormatWriter> writer, const FrameFormatWriterConfig& config,
                     std::unique_ptr<VrkMXFInfoEx> clipInfo);
  ~CFrameFormatWriter() override;

  bool Initialize(const std::shared_ptr<zok::ISampleContainer>& frame, std::int32_t length, const CTimeCode& start) override;
  bool WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) override;
  void SetInOut(std::int32_t markIn, std::int32_t markOut) override;
  void SetDuration(std::int32_t length) override;
  void ReportTimeOut() override;
  void ReportFailure() override;
  bool IsFinished() override { return false; }
  void InitDecoder(const std::shared_ptr<zok::IInfoContainer>& selection) override;

  bool OpenAndConfigure(const std::string& writerConfigXml);
  void SetCloseMode(VrkCommon::ICloseMode* mode) { m_pCloseMode = mode ? mode : &m_defaultCloseMode; }
  // The writer shares MODE: it lives until the writer has closed.
  void SetCloseMode(std::shared_ptr<VrkCommon::ICloseMode> mode) {
    m_keptCloseMode = std::move(mode);
    SetCloseMode(m_keptCloseMode.get());
  }

  // The samples of the frame meant for this destination.
  std::shared_ptr<const zok::ISampleContainer> Select(const std::shared_ptr<const zok::ISampleContainer>& frame) const;
  CVrkFormatWriter* FormatWriter() const { return m_pWriter.get(); }
  const FrameFormatWriterConfig& Config() const { return m_config; }

 private:
  std::unique_ptr<CVrkFormatWriter> m_pWriter;
  FrameFormatWriterConfig m_config;
  std::unique_ptr<VrkMXFInfoEx> m_pClipInfo;
  std::unique_ptr<IFrameCounter> m_pFrameCounter;
  SampleSelection m_selection;
  VrkCommon::DefaultCloseMode m_defaultCloseMode;
  VrkCommon::ICloseMode* m_pCloseMode;
  std::shared_ptr<VrkCommon::ICloseMode> m_keptCloseMode;
};

namespace FrameFormatWriter {

// Null (logged, or the error handed to the handler) when no writer fits.
// May switch the configuration's all-frames mode off.
std::unique_ptr<CFrameFormatWriter> CreateFrameFormatWriter(qvn::media::OvxVideoCodec codec, const VrkMXFInfoEx* clipInfo,
                                                            FrameFormatWriterConfig& config,
                                                            VrkCommon::IReportHandler* handler,
                                                            const CWriterConstructorTable& table = DefaultWriterConstructors());
std::unique_ptr<CVrkFormatWriter> CreateWriterForViews(qvn::media::OvxVideoCodec codec, FrameFormatWriterConfig& config,
                                                       const VrkMXFInfoEx* clipInfo, const CWriterConstructorTable& table);
std::unique_ptr<CVrkFormatWriter> CreateWriterByCodec(qvn::media::OvxVideoCodec codec, FrameFormatWriterConfig& config,
                                                      const VrkMXFInfoEx* clipInfo, const CWriterConstructorTable& table);

std::shared_ptr<zok::IInfoContainer> BuildTrackLayout(const std::vector<std::int32_t>& channels, std::uint32_t sslmFactor);
// Throws std::runtime_error("unsupported view") for views other than 0, 1, -1, -2.
std::shared_ptr<zok::IInfoContainer> BuildViewTrackLayout(std::int32_t view, std::int32_t viewCount, std::uint32_t sslmFactor);

}  // namespace FrameFormatWriter

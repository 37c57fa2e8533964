#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ftp/jobio/BackupRecords.h"
#include "mediavocab/codec/MediaCodes.h"
#include "ftp/jobio/BlockInterfaces.h"

namespace xmlpp {
class Element;
}

namespace qvn::jobio {

// The wrapper settings of a destination that the writers read.
struct DestinationWrapperSettings {
  qvn::media::WrapperType nWrapperType = qvn::media::WrapperType::kUnset;
  int32_t nAudioBits = 16;
  std::string sAudioBits = "16";
  int32_t nMaxAudiosOut = 16;
  std::string sMaxAudiosOut = "16";
  bool bStereo = false;
  std::string sAudioEndianness;  // "big" or "little"
  int32_t nClosedCaptionPolicy = 0;  // 0 Keep, 1 Skip, 2 other
  bool bAllFrames = false;           // super-motion mode "All Frame"
  std::optional<bool> asyncWriter;
  bool bAsyncWriterDefault = false;
  std::optional<bool> singleAudioFile;
  bool bSingleAudioFileDefault = false;
  std::string sWriterType = "Auto";
  bool bBroadcastWaveHeaders = false;
  std::string sChannelsOut;
  std::string sAvidMetadataTape;
  std::string sAvidProjectName;
  bool b8MBBlocks = false;
};

// The writer configuration handed to the format writer factory; the writer
// library maps it into its own initialisation record.
struct WriterConfig {
  int32_t nAudioBits = 16;
  std::string sAudioBits = "16";
  int32_t nMaxAudiosOut = 16;
  std::string sMaxAudiosOut = "16";
  bool bStereo = false;
  bool bBigEndianAudio = false;
  bool bKeepCaptions = false;
  bool bAllFrames = false;
  bool bAsyncWriter = false;
  bool bSingleAudioFile = false;
  int32_t nWriterType = 0;
  qvn::media::WrapperType nWrapperType = qvn::media::WrapperType::kNone;
  int32_t nBlockSize = 2;
  std::string sTargetPath;  // system code page
};

class IFormatWriter : public IFrameWriter {
 public:
  virtual void SetCloseMode(int32_t nMode) = 0;
  virtual bool OpenAndConfigure(const std::string& sBlockWriterConfig) = 0;
};

class IVideoDecoder {
 public:
  virtual ~IVideoDecoder() = default;
};

// Builds the re-encoding writers of one view.
class IFrameEncodersInitiator {
 public:
  virtual ~IFrameEncodersInitiator() = default;
  virtual void AddTrandscodeDestination(IQvnDestination& destination, const std::string& sBlockWriterConfig,
                                        const std::shared_ptr<IVideoDecoder>& decoder, int nSuperMotionFactor) = 0;
  virtual std::vector<std::unique_ptr<IFrameWriter>> TakeFormatWriters() = 0;
};

// The automatic-grab settings of a destination or of a job.
struct AutoGrabSettings {
  std::string sFolder;    // UTF-8
  std::string sFileName;  // UTF-8
  uint32_t nIntervalFields = 0;
  int32_t nOption1 = 0;
  int32_t nOption2 = 0;
};

class IAutoGrabWriter : public IFrameWriter {
 public:
  virtual void SetGrabConfiguration(uint32_t nIntervalFields, const QvnJobTimecode& start, uint32_t nStartField,
                                    int nSuperMotionFactor) = 0;
  virtual void SetGrabOptions(int32_t nOption1, int32_t nOption2) = 0;
};

// The pipeline's factories.
class IFrameWriterFactories {
 public:
  virtual ~IFrameWriterFactories() = default;
  virtual std::shared_ptr<IVideoDecoder> CreateVideoDecoderEx(qvn::media::OvxVideoCodec sourceCodec) = 0;
  virtual std::unique_ptr<IFrameEncodersInitiator> CreateEncodersInitiator(int nView) = 0;
  // May clear the configuration's all-frames flag. Null when none fits.
  virtual std::unique_ptr<IFormatWriter> CreateFrameFormatWriter(qvn::media::OvxVideoCodec sourceCodec,
                                                                 const IClipInformation* pClipInfo,
                                                                 WriterConfig& config, IQvnDestination& destination) = 0;
  virtual std::unique_ptr<IFrameWriter> CreateNLEThumbnailWriter(qvn::media::OvxVideoCodec clipVideoCodec,
                                                                 qvn::media::OvxVideoCodec sourceCodec,
                                                                 IQvnDestination& destination,
                                                                 const std::shared_ptr<IVideoDecoder>& decoder) = 0;
  // The path is in the system code page.
  virtual std::unique_ptr<IAutoGrabWriter> CreateAutoGrabWriter(qvn::media::OvxVideoCodec sourceCodec, const std::string& sPath,
                                                                const std::shared_ptr<IVideoDecoder>& decoder) = 0;
};

class IInitiatorDestination {
 public:
  virtual ~IInitiatorDestination() = default;
  virtual IQvnDestination& Base() = 0;
  virtual DestinationWrapperSettings& GetWrapperSettings() = 0;
  virtual bool IsReEncoding() const = 0;
  virtual bool IsOnOvxServer() const = 0;
  virtual std::pair<int, int> GetViewSelection() const = 0;
  virtual int32_t GetCloseMode() const = 0;
  // Appends the NLE processor's writer children; false when it has none.
  virtual bool AppendNLEWriterInitialization(xmlpp::Element& root) = 0;
  // Of the destination's clip information (which the caller checks exists).
  virtual int GetRecordedSuperMotion() const = 0;
  virtual void SetRecordedSuperMotion(int nCount) = 0;
  virtual void AdjustClipInfoForAllFrames() = 0;
  // An Avid NLE processor with its check-in flag set.
  virtual bool IsAvidCheckIn() const = 0;
  virtual std::optional<AutoGrabSettings> GetAutoGrabSettings() const = 0;
  // The original short-IN user timecode (or LTC) of the destination's clip
  // as a clip date and timecode.
  virtual QvnJobTimecode GetShortInOriginal(bool bUserTc) const = 0;
};

class IInitiatorJob {
 public:
  virtual ~IInitiatorJob() = default;
  virtual IQvnJob& Base() = 0;
  virtual int GetViewLayout() const = 0;  // 1, 2, 3; 4 a 4K clip in quadrants
  // The 8-bit super-motion counts of the job's source clip information.
  virtual int GetSourceRecordedSuperMotion() const = 0;
  virtual int GetSourceBaseSuperMotion() const = 0;
  virtual qvn::media::OvxVideoCodec GetServerCodec() const = 0;
  virtual std::vector<IInitiatorDestination*> GetInitiatorDestinations() = 0;
  virtual std::optional<AutoGrabSettings> GetAutoGrabSettings() const = 0;
  // The timecode flag of the job's source clip information.
  virtual int GetSourceTcFlag() const = 0;
  virtual uint32_t GetExpectedInField() const = 0;
  // The field offset of the job's source clip information.
  virtual uint32_t GetSourceFieldOffset() const = 0;
};

// Every character outside 7-bit ASCII of UTF-8 text becomes "_".
std::string ReplaceNonAsciiWithUnderscore(const std::string& sText);
// Throws std::runtime_error on a selection the layout cannot give.
void CheckViewSelection(int nLayout, std::pair<int, int> selection);
int GetViewIndex(int nLayout, std::pair<int, int> selection);
// A base count of 0 counts as 1.
int GetSuperMotionFactor(const IInitiatorJob& job);
std::string ConcatStrings(const std::string& a, const std::string& b);
void CopyWrapperSettingsToWriterConfig(const DestinationWrapperSettings& settings, WriterConfig& config);
// Also stores the formatted tape name back into the settings.
std::string BuildBlockWriterConfig(IInitiatorJob& job, IInitiatorDestination& destination);

// Turns every destination of a job into writers attached to the frame target.
class CFrameTargetInitiator {
 public:
  CFrameTargetInitiator(std::shared_ptr<CFrameTarget> frameTarget, qvn::media::OvxVideoCodec sourceCodec,
                        IFrameWriterFactories& factories);
  // True when the frame target holds a writer and the job status is good.
  bool Init(IInitiatorJob& job);
  void InitRewrapDestination(IInitiatorJob& job, IInitiatorDestination& destination);
  void InitNLEThumbnailWriter(IInitiatorJob& job, IInitiatorDestination& destination);
  void InitAutoGrab(IInitiatorDestination& destination, IInitiatorJob& job, const AutoGrabSettings& settings,
                    int nView);
  std::shared_ptr<IVideoDecoder> GetDecoder(int nView);
  // Null when the factories give none for the view.
  IFrameEncodersInitiator* GetEncodersInitiator(int nView);

  static void PrepareDestinationSuperMotion(IInitiatorDestination& destination);
  static void CheckAllFramesSupport(IInitiatorDestination& destination, const IInitiatorJob& job);

 private:
  std::vector<std::shared_ptr<IVideoDecoder>> m_decoders;
  std::vector<std::unique_ptr<IFrameEncodersInitiator>> m_encodersInitiators;
  std::shared_ptr<CFrameTarget> m_frameTarget;
  qvn::media::OvxVideoCodec m_sourceCodec;
  IFrameWriterFactories& m_factories;
};

}  // namespace qvn::jobio

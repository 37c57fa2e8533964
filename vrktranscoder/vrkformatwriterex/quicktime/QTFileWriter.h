#pragma once

// The codec-independent half of every QuickTime destination: configuration,
// opening, tracks, video frames with their timecode samples, PCM sound
// tracks, the movie atom, the fragments of a growing movie, and closing.

#include "toolbox/timecode/TimeCode.h"
#include "mediavocab/vrkcommon/VrkCommon.h"
#include "vrktranscoder/vrkformatwriterex/base/VrkDataWriter.h"
#include "vrktranscoder/vrkformatwriterex/quicktime/QTAtom.h"
#include "vrktranscoder/vrkformatwriterex/quicktime/QTTrack.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zok {
class IAncillarySample;
}

namespace MSXMLWrapper2 {
class CXmlNode;
}

// Construction flag bits.
enum QTWriterFlags : std::uint8_t {
  kQTSelfContained = 1,
  kQT24BitAudio = 2,
  kQTLittleEndianAudio = 4,
  kQTAssociatedAudio = 8,
  kQTAsyncDataWriter = 16,
};

class CQTFileWriter {
 public:
  // Appends the samples of one call after PENDING in each track buffer.
  using AudioConverter = void (*)(float* const* channels, std::uint32_t samples, std::uint32_t channelCount,
                                  std::vector<std::unique_ptr<std::uint8_t[]>>& buffers,
                                  const std::vector<std::uint32_t>& pending, std::uint32_t trackCount);

  explicit CQTFileWriter(std::uint8_t flags);
  virtual ~CQTFileWriter();
  CQTFileWriter(const CQTFileWriter&) = delete;
  CQTFileWriter& operator=(const CQTFileWriter&) = delete;

  virtual void QTConfig(const char* config, const char* clipMetadata);
  virtual bool CanWriteFragments() { return true; }
  virtual void BuildVideoSampleDescription(CQTAtom*) {}
  virtual std::string GetPixelAspectRatioName() { return "square"; }
  virtual bool IsAnamorphic() { return aspectCode == 3 && height < 720; }
  virtual std::string GetFieldDominanceName();
  virtual void QTAddVideoSampleInfo(const std::uint8_t* data, std::uint32_t size, int extra);
  virtual bool AddWriterInfo(MSXMLWrapper2::CXmlNode& root);

  int QTOpenFile(VrkCommon::IReportHandler* handler, const std::string& path);
  int QTOpenFile(VrkCommon::IReportHandler* handler, const std::string& path,
                 const std::shared_ptr<IVrkFormatDataWriterFactory>& factory);
  int QTInitialize(int audioChannels, std::uint8_t videoSystem, bool stereo, const CTimeCode& start,
                   const std::uint8_t* header, std::uint32_t headerSize, std::uint32_t durationFields,
                   std::uint32_t prerollFields);
  int QTOpenAndInitialize(const std::string& path, std::uint8_t videoSystem, int audioChannels, bool stereo,
                          const CTimeCode& start, std::uint32_t durationFields, std::uint32_t prerollFields);
  int QTWriteVideoFrame(const std::uint8_t* data, std::uint32_t size, int extra);
  int QTAddAudio(std::uint32_t samples, float* const* channels, std::uint32_t channelCount, bool chunkFlush);
  // Queues the frame's caption packets (the list of PendingAncillary,
  // emptied) and writes one caption sample per frame at a chunk boundary.
  int QTAddAncillaryData(bool chunkFlush);
  // The caption track; without its output the movie goes on without
  // captions (0 either way).
  int InitClosedCaptions();
  bool CreateClosedCaptionWriter();
  // The first N queued CEA-708 packets as caption samples, completed with
  // empty packets to N; the queue is emptied.
  int WriteClosedCaptionSamples(std::uint32_t n);
  // The ".scc" side file of a reference movie's captions.
  static std::string CaptionSidePath(const std::string& moviePath);
  int QTCloseFile();
  // Called once the last picture is in, before the final movie atom.
  virtual void CompleteVideoIndex() {}
  std::string GetQTWriterInfoXml();

  // Reference movies: side files of the essence.
  // Folder (up to and including the last "/") and base name (without its
  // extension; a name longer than 55 characters becomes its first 48, "~" and
  // 6 hex digits of a hash of the whole name, so long names stay apart).
  static void SplitMoviePath(const std::string& path, std::string& folder, std::string& base);
  bool CreateReferenceWriter(const std::string& path, const std::shared_ptr<CQTTrack>& track);
  bool CreateReferenceTrackWriters();
  bool CreateAssociatedAudioTrackWriters(const std::string& basePath);
  // Rewrites the movie atom of a growing reference movie in place.
  void UpdateReferenceMovie();

  // User data "XMP_" holding the packet file's bytes unchanged; only a
  // packet file of this program's runtime folder is read.
  void WriteXMPMetadata(CQTAtom* moov, const std::string& packetFile);
  // "meta" with "hdlr", "keys" and "ilst" from the mapping file applied to
  // the clip metadata.
  void WriteMetadataMap(CQTAtom* moov);
  // "VrkQTMetaDic.xml" in the program's configuration folder.
  static std::filesystem::path MetadataMapPath();

  // The Final Cut XML file beside the movie, for a duration in frames.
  void QTCreateXML(std::uint32_t durationFrames);
  // Its file name.
  std::string FcpXmlPath() const;
  static std::string AppendUrlEscaped(const std::string& text);

  // Sound path.
  void AllocateAudioBuffers(std::uint32_t frameBytes);
  // Writes every track's pending samples.
  int FlushAudio();
  // Writes N samples of each track holding that many, keeping the rest.
  int FlushAudioBlock(std::uint32_t n);
  int QTWriteAudioSamples(const std::uint8_t* data, std::uint32_t samples, std::uint32_t track);
  void FreeAudioBuffers();
  std::unique_ptr<CQTAtom> NewSoundSampleDescriptionAtom() const;
  static AudioConverter ChooseAudioConverter(bool bits24, bool littleEndian, bool stereo);

  // Movie atom and fragments.
  QTMovieInfo FillMovieInfo(bool final) const;
  std::unique_ptr<CQTAtom> BuildMoovAtom(bool final);
  int SaveMoovToFile(const CQTAtom& moov);
  void CheckMovieFragment();

  int QTFileType() const { return fileType; }
  std::uint32_t FramesWritten() const { return framesWritten; }
  std::uint32_t AnnouncedFrames() const { return announcedFrames; }
  std::uint64_t MoovPosition() const { return moovPosition; }
  const std::shared_ptr<CQTFileDataWriter>& DataWriter() const { return dataWriter; }
  const std::shared_ptr<CQTVideoTrack>& VideoTrack() const { return videoTrack; }
  const std::vector<std::shared_ptr<CQTAudioTrack>>& AudioTracks() const { return audioTracks; }

  static constexpr std::uint64_t kNoMoov = ~0ull;
  // Samples a sound-track buffer holds beyond its flush threshold: one call
  // of any frame rate the writers are given.
  static constexpr std::uint32_t kAudioCallReserve = 8008;
  // Sound samples a reference movie writes to its side files at once.
  static constexpr std::uint32_t kReferenceAudioBlock = 96000;

 protected:
  // The master-file report of the format-writer half.
  virtual void QTReportMasterFile(const std::string&) {}
  // Ancillary samples handed over with the current frame.
  virtual std::vector<std::shared_ptr<zok::IAncillarySample>>* PendingAncillary() { return nullptr; }
  std::vector<std::shared_ptr<zok::IAncillarySample>> ancillaryPackets;
  void QTReport(std::int32_t level, const std::string& text, std::int32_t code);
  bool VideoAtChunkBoundary() const;

  std::uint8_t asyncDataWriter = 0;
  std::uint8_t videoSystem = 0;
  std::uint64_t moovPosition = kNoMoov;
  // End of the furthest movie atom written in place (reference movies).
  std::uint64_t moovExtent = 0;
  std::shared_ptr<CQTFileDataWriter> dataWriter;
  std::shared_ptr<CQTMdat> mdat;
  CQTFile file;
  std::int32_t nextTrackId = 1;
  std::shared_ptr<CQTVideoTrack> videoTrack;
  std::vector<std::shared_ptr<CQTAudioTrack>> audioTracks;
  std::shared_ptr<CQTCCTrack> ccTrack;
  std::shared_ptr<CQTTrack> timecodeTrack;
  std::vector<std::int32_t> pendingTimecodes;
  std::shared_ptr<CQTTrack> pendingTimecodeTrack;
  std::int32_t audioTrackCount = 0;
  std::uint8_t stereoTracks = 0;
  std::uint8_t audio24Bit = 0;
  std::uint8_t audioLittleEndian = 0;
  std::int32_t audioFrameBytes = 2;
  std::vector<std::int32_t> audioSamplesWritten;
  // audioCapacity frames each, not cleared: only what was converted into
  // them (audioPending) is written out.
  std::vector<std::unique_ptr<std::uint8_t[]>> audioBuffers;
  std::vector<std::uint32_t> audioPending;
  std::uint32_t audioCapacity = 0;
  std::int32_t width = 720, height = 480;
  std::int32_t displayWidth = -1, displayHeight = -1;
  std::int32_t fieldsPerFrame = 2;
  std::uint8_t aspectCode = 0;
  std::uint32_t videoChunkLength = 20;
  std::uint32_t selectionStart = 0, selectionLength = 0;
  std::string moviePath;
  CTimeCode startTimecode;
  std::uint32_t framesWritten = 0;
  std::uint32_t displayFrames = 0;
  std::uint32_t announcedFrames = 0;
  std::uint32_t announceStep = 0;
  std::uint32_t prerollFrames = 0;
  std::int32_t timecodeEnabled = 1;
  std::string loggingInfo;
  std::uint32_t sectorSize = 512;
  std::int32_t fileType = 0;
  std::string videoSideExtension = ".vid";
  std::uint8_t createXml = 0;
  std::string externalPath, clipName;
  std::string clipMetadataXml;
  VrkCommon::IReportHandler* reportHandler = nullptr;
  AudioConverter audioConverter = nullptr;
  std::string fcpClipId, fcpClipUuid, fcpFileId, fcpInternalPath, fcpXmemlTargetPath;
  std::string fieldsToMapXml;
  std::string writerInfoXml;
  std::uint32_t videoBitRate = 0;
  std::string xmpPacketFile;
  std::uint32_t fragmentIndex = 0;
  std::uint32_t fragmentFirstChunk = 0;
  QTTimeBase timeBase = QTTimeBaseOf(0);

 private:
  int OpenWith(VrkCommon::IReportHandler* handler, const std::string& path,
               const std::shared_ptr<IVrkFormatDataWriterFactory>* factory);
  void CreateQTTracks();
  int InitQTTracks(std::uint32_t durationFields, std::uint8_t system);
  void CreateQTHeader();
  void QueueTimecodeSample();
  void AddMovieHeader(CQTAtom* moov, const QTMovieInfo& info) const;
  void RemoveXmpPacketFile();
};

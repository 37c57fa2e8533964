/*
 * Appends essence to plain files with no container: video bytes go to one data writer, and the
 * floats of each audio channel to a writer of its own. Open only settles the base name, Initialize
 * creates the files and the write calls append to them, so they must come in that order.
 * CRawWriterVrk drives two of these writers on one base name, one for the standard layout with
 * audio and one for the server layout's video. AddRawWriterConstructors puts that pair into the
 * constructor table under its class name.
 */
#include "vrktranscoder/vrkformatwriterex/raw/RawWriter.h"

#include "vrktranscoder/vrkformatwriterex/base/WriterLog.h"
#include "vrktranscoder/vrkformatwriterex/target/FrameFormatWriter.h"
#include "zok/core/params/audio_parameters.h"
#include "zok/core/params/video_parameters.h"

#include <cstdio>
#include <regex>

CRawWriter::CRawWriter(std::shared_ptr<IVrkFormatDataWriterFactory> factory, std::string videoExtension,
                       std::string audioExtension)
    : CVrkFormatWriter(std::move(factory), 0),
      m_sVideoExtension(std::move(videoExtension)),
      m_sAudioExtension(std::move(audioExtension)) {}

CRawWriter::~CRawWriter() {
  while (!m_audioWriters.empty()) m_audioWriters.pop_back();
  m_pVideoWriter.reset();
}

int CRawWriter::Open(const std::string& name) {
  m_sBaseName = name;
  // Only a last dot followed by letters and digits up to the end counts as an extension.
  // "clip.tar.gz" becomes "clip.tar", while "clip." and "clip.mx-f" stay whole, and so does a name
  // whose only dot is in a directory.
  static const std::regex kExtension("(.*)\\.[a-zA-Z0-9]+$");
  std::smatch m;
  if (std::regex_search(name, m, kExtension)) m_sBaseName = m[1].str();
  return 0;
}

int CRawWriter::Initialize(const WriterInit& init) {
  if (!m_pDataWriterFactory) return -1;
  const std::string video = m_sBaseName + m_sVideoExtension;
  m_pVideoWriter = m_pDataWriterFactory->CreateDataWriter(video, kMinimumWrite, m_pReportHandler);
  if (!m_pVideoWriter) {
    LOG4CXX_ERROR(WriterLogger(), "CRawWriter::Initialize: Failed to create video writer [" << video << "]");
    return -1;
  }
  // One file per channel, with a two-digit index from 00: twelve channels give .00 to .11 before
  // the audio extension. A failure returns at once, and the writers made so far stay with the
  // object.
  for (std::int32_t i = 0; i < init.audioChannels; ++i) {
    char index[16];
    std::snprintf(index, sizeof index, "%02d", i);
    const std::string audio = m_sBaseName + "." + index + m_sAudioExtension;
    auto writer = m_pDataWriterFactory->CreateDataWriter(audio, kMinimumWrite, m_pReportHandler);
    if (!writer) {
      LOG4CXX_ERROR(WriterLogger(), "CRawWriter::Initialize: Failed to create audio writer [" << audio << "]");
      return -1;
    }
    m_audioWriters.push_back(std::move(writer));
  }
  return 0;
}

void CRawWriter::CloseWriter() {
  if (m_pVideoWriter) m_pVideoWriter->Close();
  for (auto& a : m_audioWriters) a->Close();
}

int CRawWriter::WriteVideoFrame(const std::uint8_t* picture, std::uint32_t size, float** channels,
                                std::uint32_t samplesPerChannel, std::uint32_t channelCount) {
  // A call without a picture is valid and goes straight on to the audio.
  if (picture && size) {
    if (!m_pVideoWriter) return -1;
    std::uint32_t written = 0;
    // A short write counts as a failure even when the data writer returns 0.
    if (m_pVideoWriter->WriteData(picture, size, written) != 0 || written != size) {
      LOG4CXX_ERROR(WriterLogger(), "CRawWriter::WriteVideoFrame: Failed to write video data : " << written << " bytes on " << size);
      return -1;
    }
  }
  if (!channels) return 0;
  // Samples are 32-bit floats, so 1920 samples make 7680 bytes for each channel.
  const std::uint32_t bytes = samplesPerChannel * 4;
  // The smaller of the two counts wins. With 12 files and 2 channels passed in, files 02 to 11 get
  // nothing, and surplus channels would be ignored.
  for (std::size_t i = 0; i < m_audioWriters.size() && i < channelCount; ++i) {
    if (!channels[i] || bytes == 0) continue;
    std::uint32_t written = 0;
    if (m_audioWriters[i]->WriteData(channels[i], bytes, written) != 0 || written != bytes) {
      LOG4CXX_ERROR(WriterLogger(), "CRawWriter::WriteVideoFrame: Failed to write audio data : " << written << " bytes on " << bytes);
      return -1;
    }
  }
  return 0;
}

// The extra ".vrk" keeps the two outputs apart: "clip" gives clip.m2v for the standard layout and
// clip.vrk.m2v for the server layout.
CRawWriterVrk::CRawWriterVrk(std::shared_ptr<IVrkFormatDataWriterFactory> factory, const std::string& videoExtension,
                             const std::string& audioExtension)
    : CVrkFormatWriter(0),
      m_pServerLayout(std::make_unique<CRawWriter>(factory, ".vrk" + videoExtension, ".vrk" + audioExtension)),
      m_pStandard(std::make_unique<CRawWriter>(factory, videoExtension, audioExtension)) {}

CRawWriterVrk::~CRawWriterVrk() {
  m_pStandard.reset();
  m_pServerLayout.reset();
}

// Call this before Initialize, because CRawWriter passes its handler to the data writers at the
// moment it creates them.
void CRawWriterVrk::SetReportHandler(VrkCommon::IReportHandler* handler) {
  CVrkFormatWriter::SetReportHandler(handler);
  m_pServerLayout->SetReportHandler(handler);
  m_pStandard->SetReportHandler(handler);
}

int CRawWriterVrk::Open(const std::string& name) {
  // Both are opened even if the first fails, and the first non-zero result is returned.
  const int a = m_pServerLayout->Open(name);
  const int b = m_pStandard->Open(name);
  return a != 0 ? a : b;
}

int CRawWriterVrk::Initialize(const WriterInit& init) {
  const int r = m_pStandard->Initialize(init);
  if (r != 0) return r;
  WriterInit noAudio = init;
  // With no audio channels, the server side creates its video file only.
  noAudio.audioChannels = 0;
  return m_pServerLayout->Initialize(noAudio);
}

void CRawWriterVrk::CloseWriter() {
  m_pStandard->CloseWriter();
  m_pServerLayout->CloseWriter();
}

// The standard layout goes first, and a failure there keeps the frame out of the server file as
// well.
int CRawWriterVrk::WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) {
  const int r = m_pStandard->WriteFrame(frame);
  if (r != 0) return r;
  return WriteFrameVrk(frame);
}

int CRawWriterVrk::WriteFrameVrk(const std::shared_ptr<const zok::ISampleContainer>& frame) {
  if (!frame) return -1;
  // Codec variant 1 picks out the video samples that are still in the server layout, and only the
  // first of them is written.
  auto server = std::make_shared<zok::VideoParameters>();
  server->SetCodecVariant(static_cast<zok::CodecVariant>(1));
  const auto video = frame->GetVideoSampleList(server, nullptr);
  if (video.empty()) {
    LOG4CXX_ERROR(WriterLogger(), "CRawWriterVrk::WriteFrameVrk: No Vrk formated frame to write");
    return -1;
  }
  if (frame->GetAudioSampleList(std::make_shared<zok::OvxAudioParameters>(), nullptr).size() > 2) {
    LOG4CXX_ERROR(WriterLogger(), "CRawWriterVrk::WriteFrameVrk: No Vrk Audio formated frame to write");
    return -1;
  }
  const auto data = video.front()->GetData();
  if (!data || !data->GetInnerBuffer()) return -1;
  return m_pServerLayout->WriteVideoFrameEx(data->GetInnerBuffer(), data->GetDataSize(), nullptr, 0, 0);
}

void AddRawWriterConstructors(CWriterConstructorTable& table) {
  table.Add("CRawWriterVrk", [](const WriterBuildContext& c) -> std::unique_ptr<CVrkFormatWriter> {
    return std::make_unique<CRawWriterVrk>(c.dataWriters, ".m2v", ".pcm");
  });
}

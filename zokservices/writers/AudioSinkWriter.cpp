#include "zokservices/writers/AudioSinkWriter.h"

#include <cstdint>
#include <vector>

#include "toolbox/timecode/TimeCode.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"
#include "vrktranscoder/vrkformatwriterex/files/WaveFormatWriter.h"
#include "zok/core/audio/audio_sample_list.h"
#include "zok/core/media/audio_info.h"
#include "zok/core/media/check.h"
#include "zok/core/media/info_container.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/params/audio_parameters.h"

namespace zok {

namespace {

constexpr const char* kWriterConfig = "<?xml version='1.0' ?><VrkWriterCfg><CreateXml>0</CreateXml></VrkWriterCfg>";

}  // namespace

AudioSinkWriter::AudioSinkWriter(std::string path, WrapperFamily family, std::shared_ptr<const IGenericParameters> parameters)
    : m_path(std::move(path)), m_family(family), m_generic(std::move(parameters)) {}

AudioSinkWriter::~AudioSinkWriter() {
    if (m_writer) {
        m_writer->ForceCloseWriter();
        m_writer.reset();
    }
}

void AudioSinkWriter::Write(std::shared_ptr<const ISampleContainer> samples) {
    if (!samples) return;
    const auto all = samples->GetAllAudioSamples();
    if (all.empty() || !m_writer) return;
    AudioSampleList list;
    list.reserve(all.size());
    for (const auto& s : all) list.push_back(std::const_pointer_cast<IAudioSample>(s));
    std::vector<float*> channels;
    std::int64_t count = 0;
    std::int32_t channelCount = 0;
    AudioSampleListToPfloatCopyPointer(list, channels, count, channelCount);
    if (channels.empty()) return;
    const int r = m_writer->WriteVideoFrame(nullptr, 0, channels.data(), static_cast<std::uint32_t>(count),
                                            static_cast<std::uint32_t>(channelCount));
    CheckEqual(r, 0, "Writer->WriteVideoFrame failed");
}

void AudioSinkWriter::Initialize() {
    // The previous writer goes before the new one opens the path.
    if (m_writer) {
        m_writer->ForceCloseWriter();
        m_writer.reset();
    }
    auto factory = std::make_shared<VrkFormatDataWriterFactoryImpl>(false);
    m_writer = std::make_shared<CWaveFormatWriter>(factory, 16, false, std::string());
    m_writer->SetReportHandler(nullptr);
    m_writer->Open(m_path);
    WriterInit init;
    init.startTimecode = CTimeCode();
    init.offset = 0;
    init.length = 10;
    init.videoSystem = 0;
    init.aspectRatio = 0;
    init.width = 0;
    init.height = 0;
    init.videoChannels = 0;
    init.audioChannels = 1;
    init.stereo = true;
    init.progressive = false;
    m_writer->ConfigWriter(kWriterConfig, nullptr);
    const int r = m_writer->Initialize(init);
    CheckEqual(r, 0, "Writer->Initialize failed");
}

void AudioSinkWriter::Flush() {
    if (m_writer) m_writer->ForceCloseWriter();
}

std::shared_ptr<const IInfoContainer> AudioSinkWriter::GetAcceptedMedia() {
    auto pcm = std::make_shared<PCMAudioParameters>();
    pcm->SetPCMType(pcm_type_Float);
    pcm->SetBitsDepth(32);
    pcm->SetSampleSize(4);
    pcm->SetEndianness(endianness_Little);
    pcm->SetAudioMuxType(audio_mux_type_None);
    pcm->SetAudioSampleRate(48000);
    auto infos = CreateInfoContainer();
    infos->AddInfo(CreateAudioInfo(pcm, nullptr));
    return infos;
}

}  // namespace zok

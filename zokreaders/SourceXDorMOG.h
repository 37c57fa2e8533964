#pragma once

// The audio of an IMX proxy or MPEG-4 OP1a clip. When MPEG-1 audio proxy
// files lie beside the clip ("<clip>_mp2A.MXF" to "_mp2D.MXF") and the
// registry allows it, their streams are read together as one multi-channel
// MPEG audio stream (file A's frames, then B's, ...); otherwise the clip's own
// audio. A proxy file written after opening is taken at the next seek.
//
// A merged sample's data is valid until the next read of the source.

#include "zok/core/audio/audio_data_analyser_factory.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/media_source.h"
#include "zokreaders/AudioReaderAnalysers.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zok {

class SourceXDorMOG final : public IMediaSource {
public:
    // The file type and video data type of a path.
    using Identifier = std::function<std::pair<qvn::media::MediaFile, qvn::media::VideoDataType>(const std::string& path)>;
    using ReaderCreator = std::function<std::shared_ptr<IMediaSource>(
        qvn::media::MediaFile, qvn::media::VideoDataType, const std::string&, std::string, std::shared_ptr<IAudioDataAnalyserFactory>,
        std::shared_ptr<const IGenericParameters>)>;

    SourceXDorMOG(qvn::media::MediaFile type, std::string path, qvn::media::VideoDataType videoType, std::string option,
                  std::shared_ptr<IAudioDataAnalyserFactory> analysers,
                  std::shared_ptr<const IGenericParameters> parameters, Identifier identify = {},
                  ReaderCreator createReader = {});

    void Initialize();

    QVN_IMEDIASOURCE_OVERRIDES

    bool UsesProxies() const { return !m_proxies.empty(); }
    std::size_t ProxyCount() const { return m_proxies.size(); }
    bool ProxySwitch() const { return m_useProxy; }

    // The media identifier with its MXF tester preferred.
    static std::pair<qvn::media::MediaFile, qvn::media::VideoDataType> IdentifyPreferringMxf(const std::string& path);

private:
    void OpenFileIfNeeded();
    void OpenProxies(const std::string& base);
    std::shared_ptr<const ISampleContainer> Merge(const std::vector<std::shared_ptr<const ISampleContainer>>& samples);
    template <class F>
    void Forward(F&& f);

    qvn::media::MediaFile m_fileType;
    std::string m_path;
    qvn::media::VideoDataType m_videoType;
    std::string m_option;
    std::shared_ptr<IAudioDataAnalyserFactory> m_analysers;
    std::shared_ptr<const IGenericParameters> m_parameters;
    Identifier m_identify;
    ReaderCreator m_createReader;
    std::shared_ptr<IMediaSource> m_main;
    std::vector<std::shared_ptr<IMediaSource>> m_proxies;
    bool m_useProxy = true;
    std::shared_ptr<const ITrack> m_mergedTrack;
    std::shared_ptr<IChannelInfo> m_mergedChannelInfo;
    std::shared_ptr<IAudioParameters> m_mergedParameters;
    std::shared_ptr<IBuffer> m_mergedBuffer;
};

std::shared_ptr<IMediaSource> CreateSourceXDorMOG(content_type content, qvn::media::MediaFile type, const std::string& path,
                                                  qvn::media::VideoDataType videoType, std::string option,
                                                  std::shared_ptr<IAudioDataAnalyserFactory> analysers,
                                                  std::shared_ptr<const IGenericParameters> parameters);

}  // namespace zok

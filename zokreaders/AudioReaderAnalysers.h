#pragma once

// How the raw audio facts of a media data reader (channels per reader track,
// format records, an essence header) become the framework's audio tracks:
// one small analyser class per family of file formats, and the analysis that
// builds an audio source reader's default output.

#include "mediavocab/codec/MediaCodes.h"
#include "vrkdatareader/base/VrkDataReader.h"
#include "zok/core/audio/audio_data_analyser_factory.h"
#include "zok/core/media/info_container.h"
#include "zok/core/params/audio_parameters.h"
#include "zokreaders/QuickTimeSoundDescription.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zok {

class AudioReaderAnalyser {
public:
    virtual ~AudioReaderAnalyser() = default;
    virtual bool SupportsChannelSelection() { return false; }
    // Completes one track's PCM parameters; may set the samples per packet.
    virtual void ConfigurePcm(std::shared_ptr<IAudioParameters> parameters, int channels, int& samplesPerPacket) = 0;
    // Regroups the reader's tracks into the framework's tracks.
    virtual void GroupChannels(int& trackCount, std::vector<int>& channelsPerTrack, int& muxType) = 0;

    void SetDataReader(std::shared_ptr<CVrkDataReader> reader) { m_reader = std::move(reader); }

protected:
    std::shared_ptr<CVrkDataReader> m_reader;
};

#define ZOK_READER_ANALYSER(NAME)                                                                               \
    class NAME : public AudioReaderAnalyser {                                                                   \
    public:                                                                                                     \
        void ConfigurePcm(std::shared_ptr<IAudioParameters> parameters, int channels, int& samplesPerPacket) override; \
        void GroupChannels(int& trackCount, std::vector<int>& channelsPerTrack, int& muxType) override;           \
    };

ZOK_READER_ANALYSER(MpegAudioReaderAnalyser)
ZOK_READER_ANALYSER(WaveAudioReaderAnalyser)
ZOK_READER_ANALYSER(QTAudioReaderAnalyser)
ZOK_READER_ANALYSER(VrkAudioReaderAnalyser)
ZOK_READER_ANALYSER(RawDVAudioReaderAnalyser)
ZOK_READER_ANALYSER(RawIMXAudioReaderAnalyser)
ZOK_READER_ANALYSER(MXFDVAudioReaderAnalyser)
ZOK_READER_ANALYSER(OP1AAudioReaderAnalyser)
ZOK_READER_ANALYSER(OPAtomAudioReaderAnalyser)
ZOK_READER_ANALYSER(HDXDCAMAudioReaderAnalyser)
ZOK_READER_ANALYSER(SonyDVAudioReaderAnalyser)
ZOK_READER_ANALYSER(OvxAudioReaderAnalyser)
ZOK_READER_ANALYSER(AVIAudioReaderAnalyser)
ZOK_READER_ANALYSER(MXFMPEGAudioReaderAnalyser)
ZOK_READER_ANALYSER(XDProxyAudioReaderAnalyser)
ZOK_READER_ANALYSER(P2ProxyAudioReaderAnalyser)

#undef ZOK_READER_ANALYSER

class HDXDCAMFileAudioReaderAnalyser : public HDXDCAMAudioReaderAnalyser {};

// The analyser for a file type; "Unsupported file type in audio source
// reader" for a type without audio analysis.
std::shared_ptr<AudioReaderAnalyser> CreateAudioReaderAnalyser(qvn::media::MediaFile type);

// One audio info per framework track of the reader; samplesPerPacket gets the
// value of the last track handled. Every track takes the parameters of the
// reader's first format record, or of the default record (48 kHz, 24-bit PCM)
// when the reader lists none.
std::shared_ptr<IInfoContainer> BuildAudioDefaultOutput(const std::shared_ptr<AudioReaderAnalyser>& analyser,
                                                        const std::shared_ptr<CVrkDataReader>& reader,
                                                        const std::shared_ptr<IAudioDataAnalyserFactory>& analysers,
                                                        int& samplesPerPacket);

}  // namespace zok

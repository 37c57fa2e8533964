/*
 * Turns what a media data reader reports about its audio into tracks with codec parameters.
 * CreateAudioReaderAnalyser picks an analyser by file type, and BuildAudioDefaultOutput gives it
 * the data reader, lets GroupChannels reshape the channel counts and then walks the resulting
 * tracks. For PCM it fills the parameters from the first format record and lets ConfigurePcm
 * adjust them; the other codecs are set up without the analyser. The reader is set first because
 * several analysers query it, and GroupChannels precedes ConfigurePcm because its mux type goes
 * into the parameters.
 */
#include "zokreaders/AudioReaderAnalysers.h"

#include "zokreaders/QuickTimeSoundDescription.h"

#include "zok/core/media/audio_info.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/check.h"
#include "zok/core/media/track.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace zok {

namespace {

constexpr const char* kInitFailed = "SourceReader initialize failed";
constexpr const char* kNotPcm = "audio source manager failed";
// Both the size of the array given to GetAudioChannels and the limit on tracks taken from it.
constexpr int kMaxTracks = 16;

// Null parameters and those of another codec both leave the cast as null, so either one fails the
// check with kNotPcm.
std::shared_ptr<PCMAudioParameters> Pcm(const std::shared_ptr<IAudioParameters>& parameters) {
    auto pcm = std::dynamic_pointer_cast<PCMAudioParameters>(parameters);
    CheckNotNull(pcm, kNotPcm);
    return pcm;
}

// One track of n channels.
void OneTrack(int& trackCount, std::vector<int>& channels, int n) {
    // Also grows an empty vector, so entry 0 exists in every case.
    channels.resize(1);
    channels[0] = n;
    trackCount = 1;
}

// The reader's format query: first value and bits per sample.
std::pair<int, int> EssenceFormat(const std::shared_ptr<CVrkDataReader>& reader) {
    std::int32_t first = 0, bits = 0;
    if (reader) reader->GetPictureFormat(&first, &bits, nullptr);
    return {first, bits};
}

// The reader's essence header, freed when it goes.
struct EssenceHeader {
    std::uint8_t* data = nullptr;
    std::size_t length = 0;
    explicit EssenceHeader(const std::shared_ptr<CVrkDataReader>& reader) {
        void* p = nullptr;
        const std::int32_t n = reader ? reader->GetEssenceHeader(&p) : 0;
        data = static_cast<std::uint8_t*>(p);
        // A zero or negative result gives length 0, but data keeps its pointer so that the
        // destructor still frees a block that came with such a result.
        length = n > 0 && data ? static_cast<std::size_t>(n) : 0;
    }
    ~EssenceHeader() { delete[] data; }
    // A copy would free the same block a second time.
    EssenceHeader(const EssenceHeader&) = delete;
    EssenceHeader& operator=(const EssenceHeader&) = delete;
    bool Present() const { return data != nullptr && length > 0; }
    // The length test comes first, so a header shorter than four bytes is not read past its end.
    // The argument must itself hold at least four characters.
    bool StartsWith(const char* four) const { return length >= 4 && std::memcmp(data, four, 4) == 0; }
};

// Depth is in bits and sample size in bytes; both are narrowed to 8 bits, so they must not exceed
// 255.
void SetPcm(PCMAudioParameters& p, int bits, int sampleSize, endianness order) {
    p.SetBitsDepth(static_cast<std::uint8_t>(bits));
    p.SetSampleSize(static_cast<std::uint8_t>(sampleSize));
    p.SetEndianness(order);
}

}  // namespace

// Changes nothing, so a PCM track keeps the values of the format record, and samplesPerPacket
// stays at the 0 that BuildAudioDefaultOutput put there.
void MpegAudioReaderAnalyser::ConfigurePcm(std::shared_ptr<IAudioParameters>, int, int&) {}
// Keeps the reader's own tracks: {2, 1} remains two tracks, of 2 channels and 1 channel.
void MpegAudioReaderAnalyser::GroupChannels(int&, std::vector<int>&, int&) {}

// Takes depth, sample size, byte order and mux type from the sound description in the essence
// header, replacing what the format record and GroupChannels supplied.
void QTAudioReaderAnalyser::ConfigurePcm(std::shared_ptr<IAudioParameters> parameters, int channels,
                                         int& samplesPerPacket) {
    samplesPerPacket = 9600;
    auto pcm = Pcm(parameters);
    const EssenceHeader header(m_reader);
    const QuickTimePcmLayout layout =
        AnalyseQuickTimeSoundDescription(header.Present() ? header.data : nullptr, header.length, channels);
    SetPcm(*pcm, layout.bits, layout.sampleSize, layout.byteOrder);
    pcm->SetAudioMuxType(layout.mux);
}
// Tracks are not folded together here, because the mux type is worked out for each track in
// ConfigurePcm from its own channel count.
void QTAudioReaderAnalyser::GroupChannels(int&, std::vector<int>&, int&) {}

// Sets only the byte order; depth and sample size stay as the format record gave them.
void WaveAudioReaderAnalyser::ConfigurePcm(std::shared_ptr<IAudioParameters> parameters, int, int& samplesPerPacket) {
    Pcm(parameters)->SetEndianness(endianness_Little);
    samplesPerPacket = 1;
}
// Counts tracks and ignores the entries in channels: four reader tracks become one track of 4
// channels.
void WaveAudioReaderAnalyser::GroupChannels(int& trackCount, std::vector<int>& channels, int& muxType) {
    OneTrack(trackCount, channels, trackCount);
    muxType = audio_mux_type_Multi;
}

// The fixed 24 bits in 3 bytes, big-endian, override whatever depth the format record named.
void VrkAudioReaderAnalyser::ConfigurePcm(std::shared_ptr<IAudioParameters> parameters, int, int& samplesPerPacket) {
    SetPcm(*Pcm(parameters), 24, 3, endianness_Big);
    samplesPerPacket = 1;
}
void VrkAudioReaderAnalyser::GroupChannels(int& trackCount, std::vector<int>& channels, int& muxType) {
    OneTrack(trackCount, channels, trackCount);
    muxType = audio_mux_type_Multi;
}

// Overrides the format record with 16-bit big-endian samples, so even the 24-bit default record
// ends up as 2 bytes per sample here.
void RawDVAudioReaderAnalyser::ConfigurePcm(std::shared_ptr<IAudioParameters> parameters, int, int& samplesPerPacket) {
    SetPcm(*Pcm(parameters), 16, 2, endianness_Big);
    samplesPerPacket = 1;
}
void RawDVAudioReaderAnalyser::GroupChannels(int& trackCount, std::vector<int>& channels, int& muxType) {
    OneTrack(trackCount, channels, trackCount);
    muxType = audio_mux_type_Multi;
}

void RawIMXAudioReaderAnalyser::ConfigurePcm(std::shared_ptr<IAudioParameters> parameters, int, int& samplesPerPacket) {
    SetPcm(*Pcm(parameters), 16, 2, endianness_Big);
    samplesPerPacket = 1;
}
void RawIMXAudioReaderAnalyser::GroupChannels(int& trackCount, std::vector<int>& channels, int& muxType) {
    OneTrack(trackCount, channels, trackCount);
    muxType = audio_mux_type_Multi;
}

void MXFDVAudioReaderAnalyser::ConfigurePcm(std::shared_ptr<IAudioParameters> parameters, int, int& samplesPerPacket) {
    auto pcm = Pcm(parameters);
    const auto [first, bits] = EssenceFormat(m_reader);
    (void)first;
    SetPcm(*pcm, bits, bits / 8, endianness_Little);
    // Relies on the mux type that BuildAudioDefaultOutput stored from GroupChannels. It must
    // follow SetPcm, because a stereo mux forces 2 bytes per sample even where bits / 8 gave 3.
    if (pcm->GetAudioMuxType() == audio_mux_type_Stereo) pcm->SetSampleSize(2);
    samplesPerPacket = 1;
}
// The first entry decides for all tracks: {2, 2} becomes one track of 4 channels with the stereo
// mux, and {1, 1, 1} becomes one track of 3 channels with none.
void MXFDVAudioReaderAnalyser::GroupChannels(int& trackCount, std::vector<int>& channels, int& muxType) {
    if (!channels.empty() && channels[0] == 2) {
        OneTrack(trackCount, channels, trackCount * 2);
        muxType = audio_mux_type_Stereo;
    } else {
        OneTrack(trackCount, channels, trackCount);
        muxType = audio_mux_type_None;
    }
}

void OP1AAudioReaderAnalyser::ConfigurePcm(std::shared_ptr<IAudioParameters> parameters, int, int& samplesPerPacket) {
    auto pcm = Pcm(parameters);
    const auto [first, bits] = EssenceFormat(m_reader);
    (void)first;
    SetPcm(*pcm, bits, bits / 8, endianness_Little);
    samplesPerPacket = 1;
}
void OP1AAudioReaderAnalyser::GroupChannels(int& trackCount, std::vector<int>& channels, int& muxType) {
    const int firstEntry = channels.empty() ? 0 : channels[0];
    // This test has to come before the next one, since a lone track of 2 channels meets both and
    // would otherwise be marked Multi instead of Stereo. {2} gives 2 channels as Stereo, {8} gives
    // 8 as Multi, and {1, 1, 1, 1} gives 4 with no mux.
    if (trackCount != 0 && firstEntry == 2) {
        OneTrack(trackCount, channels, trackCount * 2);
        muxType = audio_mux_type_Stereo;
    } else if (trackCount == 1 && firstEntry > 1) {
        OneTrack(trackCount, channels, firstEntry);
        muxType = audio_mux_type_Multi;
    } else {
        OneTrack(trackCount, channels, trackCount);
        muxType = audio_mux_type_None;
    }
}

void OPAtomAudioReaderAnalyser::ConfigurePcm(std::shared_ptr<IAudioParameters> parameters, int, int& samplesPerPacket) {
    auto pcm = Pcm(parameters);
    const auto [first, bits] = EssenceFormat(m_reader);
    SetPcm(*pcm, bits, bits / 8, endianness_Little);
    // Here the first value of the format query serves as the samples per packet; the other
    // analysers that make this query drop it and use 1.
    samplesPerPacket = first;
}
void OPAtomAudioReaderAnalyser::GroupChannels(int& trackCount, std::vector<int>& channels, int& muxType) {
    OneTrack(trackCount, channels, trackCount);
    muxType = audio_mux_type_None;
}

void HDXDCAMAudioReaderAnalyser::ConfigurePcm(std::shared_ptr<IAudioParameters> parameters, int,
                                              int& samplesPerPacket) {
    auto pcm = Pcm(parameters);
    const auto [first, bits] = EssenceFormat(m_reader);
    (void)first;
    SetPcm(*pcm, bits, bits / 8, endianness_Little);
    samplesPerPacket = 1;
}
// Has no stereo case, unlike the OP1A analyser: a lone {2} gives 2 channels marked Multi. In the
// other branch the track count becomes the channel count, so {1, 1, 1, 1} gives 4 channels.
void HDXDCAMAudioReaderAnalyser::GroupChannels(int& trackCount, std::vector<int>& channels, int& muxType) {
    const int firstEntry = channels.empty() ? 0 : channels[0];
    if (trackCount == 1 && firstEntry > 1) {
        OneTrack(trackCount, channels, firstEntry);
        muxType = audio_mux_type_Multi;
    } else {
        OneTrack(trackCount, channels, trackCount);
        muxType = audio_mux_type_None;
    }
}

void SonyDVAudioReaderAnalyser::ConfigurePcm(std::shared_ptr<IAudioParameters> parameters, int, int& samplesPerPacket) {
    auto pcm = Pcm(parameters);
    const auto [first, bits] = EssenceFormat(m_reader);
    (void)first;
    SetPcm(*pcm, bits, bits / 8, endianness_Little);
    samplesPerPacket = 1;
}
void SonyDVAudioReaderAnalyser::GroupChannels(int& trackCount, std::vector<int>& channels, int& muxType) {
    OneTrack(trackCount, channels, trackCount);
    muxType = audio_mux_type_None;
}

void OvxAudioReaderAnalyser::ConfigurePcm(std::shared_ptr<IAudioParameters> parameters, int, int& samplesPerPacket) {
    // Null or non-PCM parameters are passed over instead of failing the check in Pcm; the samples
    // per packet are set either way.
    if (parameters && parameters->GetAudioCodecFamily() == ACodecFamily_PCM) SetPcm(*Pcm(parameters), 24, 3, endianness_Little);
    samplesPerPacket = 1;
}
void OvxAudioReaderAnalyser::GroupChannels(int& trackCount, std::vector<int>& channels, int& muxType) {
    OneTrack(trackCount, channels, trackCount);
    muxType = audio_mux_type_None;
}

void AVIAudioReaderAnalyser::ConfigurePcm(std::shared_ptr<IAudioParameters> parameters, int, int& samplesPerPacket) {
    auto pcm = Pcm(parameters);
    pcm->SetBitsDepth(16);
    pcm->SetSampleSize(2);
    const EssenceHeader header(m_reader);
    // Without a header the byte order is left as it was in the parameters.
    if (header.Present()) pcm->SetEndianness(header.StartsWith("iavs") ? endianness_Big : endianness_Little);
    samplesPerPacket = 1;
}
// Only the first entry counts, so {2} gives one track of 2 channels. An empty list gives a track
// of 0 channels, which BuildAudioDefaultOutput then skips.
void AVIAudioReaderAnalyser::GroupChannels(int& trackCount, std::vector<int>& channels, int& muxType) {
    const int firstEntry = channels.empty() ? 0 : channels[0];
    OneTrack(trackCount, channels, firstEntry);
    const EssenceHeader header(m_reader);
    // With no header muxType keeps the caller's value, which is 0 when called from
    // BuildAudioDefaultOutput.
    if (header.Present()) {
        if (header.StartsWith("iavs"))
            muxType = audio_mux_type_Multi;
        else
            muxType = firstEntry == 2 ? audio_mux_type_Stereo : audio_mux_type_None;
    }
}

void MXFMPEGAudioReaderAnalyser::ConfigurePcm(std::shared_ptr<IAudioParameters>, int, int& samplesPerPacket) {
    samplesPerPacket = 1;
}
// The result is one track of 2 channels whatever the reader lists, and the mux type is not
// touched.
void MXFMPEGAudioReaderAnalyser::GroupChannels(int& trackCount, std::vector<int>& channels, int&) {
    OneTrack(trackCount, channels, 2);
}

namespace {
// Adds up channels where most analysers count tracks: {2, 2, 1} gives one track of 5 channels, not
// 3. The sum is complete before OneTrack overwrites the list.
void SumTrack(int& trackCount, std::vector<int>& channels) {
    int sum = 0;
    for (int c : channels) sum += c;
    OneTrack(trackCount, channels, sum);
}
}  // namespace

// The parameters are left alone, so PCM depth and byte order are not adjusted for this type.
void XDProxyAudioReaderAnalyser::ConfigurePcm(std::shared_ptr<IAudioParameters>, int, int& samplesPerPacket) {
    samplesPerPacket = 1;
}
void XDProxyAudioReaderAnalyser::GroupChannels(int& trackCount, std::vector<int>& channels, int&) {
    SumTrack(trackCount, channels);
}
void P2ProxyAudioReaderAnalyser::ConfigurePcm(std::shared_ptr<IAudioParameters>, int, int& samplesPerPacket) {
    samplesPerPacket = 1;
}
void P2ProxyAudioReaderAnalyser::GroupChannels(int& trackCount, std::vector<int>& channels, int&) {
    SumTrack(trackCount, channels);
}

// The analyser comes back without a data reader; BuildAudioDefaultOutput supplies it before
// calling the other methods. A new file type must be added to a case here, or it ends in the error
// of the default branch.
std::shared_ptr<AudioReaderAnalyser> CreateAudioReaderAnalyser(qvn::media::MediaFile type) {
    using qvn::media::MediaFile;
    switch (type) {
        case MediaFile::kWave: return std::make_shared<WaveAudioReaderAnalyser>();
        case MediaFile::kTs: case MediaFile::kTs204: case MediaFile::kPsMpeg1: case MediaFile::kPsMpeg2: case MediaFile::kEsVideo: case MediaFile::kEsAudio:
        case MediaFile::kEsAc3:
            return std::make_shared<MpegAudioReaderAnalyser>();
        case MediaFile::kMjpeg: case MediaFile::kVrkImx: case MediaFile::kVrkDnxhd: case MediaFile::kVrkMpegField: case MediaFile::kVrkProRes:
        case MediaFile::kVrkMpegHd: case MediaFile::kVrkDvcPro: case MediaFile::kVrkAvcIntra:
            return std::make_shared<VrkAudioReaderAnalyser>();
        case MediaFile::kImx: case MediaFile::kP2Audio: case MediaFile::kOp1aDvcProHd: case MediaFile::kMxfOp1aDvcPro: case MediaFile::kMxfOp1aDnxhd:
        case MediaFile::kOp1aAvcIntra: case MediaFile::kMxfOp1aImx: case MediaFile::kLowLatency: case MediaFile::kOp1aXavcIntra:
            return std::make_shared<OP1AAudioReaderAnalyser>();
        case MediaFile::kRawDv: return std::make_shared<RawDVAudioReaderAnalyser>();
        case MediaFile::kImxProxy: case MediaFile::kMxfOp1aMpeg4: return std::make_shared<XDProxyAudioReaderAnalyser>();
        case MediaFile::kP2Proxy: return std::make_shared<P2ProxyAudioReaderAnalyser>();
        case MediaFile::kSonyDv: return std::make_shared<SonyDVAudioReaderAnalyser>();
        case MediaFile::kMxfDvFrame: return std::make_shared<MXFDVAudioReaderAnalyser>();
        case MediaFile::kAviDv: case MediaFile::kAviImx: case MediaFile::kAviMatroxHd: return std::make_shared<AVIAudioReaderAnalyser>();
        case MediaFile::kQtDv: case MediaFile::kQtJpg: case MediaFile::kQtImx: case MediaFile::kQtDvHd: case MediaFile::kQtDnxhd: case MediaFile::kQtProRes:
        case MediaFile::kQtRefDv: case MediaFile::kQtRefImx: case MediaFile::kQtRefDvHd: case MediaFile::kQtRefDnxhd: case MediaFile::kQtRefProRes:
        case MediaFile::kHdXdcamEx: case MediaFile::kQtGraphical: case MediaFile::kQtH264: case MediaFile::kQtAvcIntra: case MediaFile::kQtRefAvcIntra:
        case MediaFile::kQtHdv: case MediaFile::kMp4:
            return std::make_shared<QTAudioReaderAnalyser>();
        case MediaFile::kMxfMpegEs: case MediaFile::kXdcamSxs: return std::make_shared<HDXDCAMAudioReaderAnalyser>();
        case MediaFile::kMxfMpegAudioEs: return std::make_shared<MXFMPEGAudioReaderAnalyser>();
        // Inherits both methods unchanged from HDXDCAMAudioReaderAnalyser, so it gives the same
        // results under a type of its own.
        case MediaFile::kHdXdcam: return std::make_shared<HDXDCAMFileAudioReaderAnalyser>();
        case MediaFile::kOvxLink: case MediaFile::kOvxXmlLink: return std::make_shared<OvxAudioReaderAnalyser>();
        case MediaFile::kOpAtom: case MediaFile::kOpAtomAudio: return std::make_shared<OPAtomAudioReaderAnalyser>();
        case MediaFile::kRawImx: return std::make_shared<RawIMXAudioReaderAnalyser>();
        default: ThrowError("Unsupported file type in audio source reader");
    }
}

std::shared_ptr<IInfoContainer> BuildAudioDefaultOutput(const std::shared_ptr<AudioReaderAnalyser>& analyser,
                                                        const std::shared_ptr<CVrkDataReader>& reader,
                                                        const std::shared_ptr<IAudioDataAnalyserFactory>& analysers,
                                                        int& samplesPerPacket) {
    const std::shared_ptr<CVrkDataReader> dataReader = reader;
    CheckNotNull(dataReader, kInitFailed);
    CheckNotNull(analyser, kInitFailed);
    // Cleared so that a value from an earlier call cannot survive when every track is skipped or
    // the analyser sets none.
    samplesPerPacket = 0;
    analyser->SetDataReader(dataReader);

    std::array<std::int32_t, kMaxTracks> counts{};
    const std::int32_t n = dataReader->GetAudioChannels(counts.data(), kMaxTracks);
    CheckGreater(n, 0, "*** NO Audio Tracks Available, closing SRC !!");
    std::vector<int> channels(static_cast<std::size_t>(n), 0);
    // Copies only what the array holds. If the reader reports 20 tracks, channels has 20 entries,
    // the last 4 stay 0 and trackCount below becomes 16.
    std::copy_n(counts.begin(), std::min<std::size_t>(channels.size(), kMaxTracks), channels.begin());

    int trackCount = std::min(n, kMaxTracks);
    int muxType = 0;
    // May change all three values, so the code below must use trackCount and channels and no
    // longer n or counts.
    analyser->GroupChannels(trackCount, channels, muxType);

    std::vector<VrkDataReader::AudioFormat> formats;
    dataReader->GetAudioFormats(formats);
    // No format record: the default one serves every track.
    if (formats.empty()) {
        VrkDataReader::AudioFormat fallback;
        fallback.sampleRate = 48000;
        fallback.bitsPerSample = 24;
        fallback.channels = 2;
        // Code 0 sends the default record into the PCM branch below.
        fallback.formatCode = 0;
        fallback.label = "";
        formats.push_back(fallback);
    }
    // Refers into formats, so the vector must not change while the tracks are built.
    const VrkDataReader::AudioFormat& format = formats.front();

    auto output = CreateInfoContainer();
    CheckNotNull(output, kInitFailed);
    // The loop indexes channels up to trackCount, so an analyser that raised the count without
    // growing the list is stopped here.
    CheckGreaterOrEqual(channels.size(), static_cast<std::size_t>(std::max(trackCount, 0)), kInitFailed);

    for (int i = 0; i < trackCount; ++i) {
        const int entry = channels[static_cast<std::size_t>(i)];
        // Tracks without channels are left out, but the others keep their index as track number:
        // {2, 0, 1} gives tracks 0 and 2.
        if (entry <= 0) continue;
        auto track = CreateTrack("VrkDatareader Audio Track", i, kContentAudio, static_cast<std::uint32_t>(entry),
                                 CreateTrackCreatorIdentifier(""));
        CheckNotNull(track, kInitFailed);

        std::shared_ptr<IAudioParameters> parameters;
        switch (format.formatCode) {
            case 0:
            case 1000: {
                auto pcm = std::make_shared<PCMAudioParameters>();
                CheckNotNull(pcm, "audio source failed");
                pcm->SetAudioSampleRate(static_cast<std::uint32_t>(format.sampleRate));
                pcm->SetPCMType(pcm_type_Integer);
                // Whole bytes per sample: 16 bits give 2 and the default 24 give 3.
                pcm->SetSampleSize(static_cast<std::uint8_t>(format.bitsPerSample / 8));
                pcm->SetBitsDepth(static_cast<std::uint8_t>(format.bitsPerSample));
                // Stored before ConfigurePcm runs, because the MXF DV analyser reads it back to
                // choose the sample size.
                pcm->SetAudioMuxType(static_cast<audio_mux_type>(muxType));
                parameters = pcm;
                // Comes after the setters so that the analyser has the last word over the format
                // record. It is called for PCM only; the other branches set samplesPerPacket
                // themselves.
                analyser->ConfigurePcm(parameters, entry, samplesPerPacket);
                break;
            }
            case 2: {
                // The factory is needed for this code alone, so it may be null when the reader
                // reports any other.
                CheckNotNull(analysers, kInitFailed);
                auto mpeg = analysers->CreateAnalyser(ACodecFamily_Mpeg);
                CheckNotNull(mpeg, "Unsupported file type in audio source reader");
                auto probe = CreateBuffer();
                probe->Allocate(20000);
                std::uint8_t* at = probe->GetInnerBuffer();
                std::uint32_t size = 0;
                double time = 0;
                // The parameters come from real data, not from the format record, so up to 20000
                // bytes are requested for each track that is built.
                const std::int32_t r = dataReader->GetNextData(&at, 20000, &size, &time);
                CheckTrue(r == 0, "DataReader failed to analyse audio content");
                // Capped at the allocated size, so a larger reported size cannot mark bytes beyond
                // the buffer as data.
                probe->SetDataSize(std::min<std::uint32_t>(size, 20000));
                parameters = mpeg->GetAudioParameters(probe);
                auto params = std::dynamic_pointer_cast<MpegAudioParameters>(parameters);
                // Catches both an analyser that found no parameters and one that returned another
                // kind, before the packet size is read from them.
                CheckNotNull(params, "DataReader failed to analyse audio content");
                samplesPerPacket = static_cast<int>(params->GetNumberOfSamplesPerPacket());
                break;
            }
            case 6: {
                auto alaw = std::make_shared<ALawAudioParameters>();
                CheckNotNull(alaw, "audio source failed");
                alaw->SetAudioSampleRate(static_cast<std::uint32_t>(format.sampleRate));
                parameters = alaw;
                samplesPerPacket = 1;
                break;
            }
            case 3: {
                auto aac = std::make_shared<AACAudioParameters>();
                CheckNotNull(aac, "audio source failed");
                aac->SetAudioSampleRate(static_cast<std::uint32_t>(format.sampleRate));
                parameters = aac;
                samplesPerPacket = 1;
                break;
            }
            default:
                ThrowError("unsupported audio codec family");
        }

        std::uint32_t in = 0, out = 0;
        std::int32_t system = 0;
        // A non-zero result fails the whole build, even if earlier tracks were already added to
        // output.
        CheckEqual(dataReader->GetInOut(&in, &out, &system), 0, "GetInOut VrkDataReader failed");

        auto info = CreateAudioInfo(parameters, CreateChannelInfo(track, {}));
        CheckNotNull(info, kInitFailed);
        output->AddInfo(info);
    }
    return output;
}

}  // namespace zok

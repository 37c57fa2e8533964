/*
 * Plays a clip's audio either from one reader on the clip itself (m_main) or from up to four proxy
 * files read in step and merged into one sample (m_proxies). Initialize identifies the clip and
 * calls OpenFileIfNeeded, which chooses between the two and selects the default output; the seeks
 * call it again, so the choice can still move to the proxies later. Once a choice is made only one
 * of the two is filled, and the other methods test m_main first and turn to the proxies when it is
 * null. Merge relies on the proxies standing at the same time, so reads and seeks are applied to
 * all of them.
 */
#include "zokreaders/SourceXDorMOG.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numeric>

#include "mediavocab/codec/MediaRegistry.h"
#include "mediavocab/settings/MachineSettings.h"
#include "platform/paths/below_root.h"
#include "vrkdatareader/identify/MediaIdentifier.h"
#include "zok/core/media/audio_info.h"
#include "zok/core/media/audio_sample.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/check.h"
#include "zok/core/media/info_container.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/time_utils.h"
#include "zok/core/media/track.h"
#include "zokreaders/AudioSourceReader.h"
#include "zokreaders/ReadersLog.h"

using qvn::media::MediaFile;

namespace zok {

namespace {

constexpr qvn::media::MediaFile kImxProxy = qvn::media::MediaFile::kImxProxy;
constexpr qvn::media::MediaFile kOp1aMpeg4 = qvn::media::MediaFile::kMxfOp1aMpeg4;
constexpr qvn::media::MediaFile kMxfMpegAudio = qvn::media::MediaFile::kMxfMpegAudioEs;
// Very strict in practice: from 1 s upwards neighbouring doubles lie farther apart than this, so
// two start times have to be equal to pass.
constexpr double kSameTime = 2.220446e-16;

void LogInfo(const std::string& text) {
    const auto logger = readers::Logger();
    if (logger) LOG4CXX_INFO(logger, text);
}
void LogError(const std::string& text) {
    const auto logger = readers::Logger();
    if (logger) LOG4CXX_ERROR(logger, text);
}

bool CanFindFile(const std::string& name) {
    // The error_code form reports a bad path as "not a regular file" instead of throwing. Finding
    // the file is not enough: it also has to open, since the caller goes on to create a reader on
    // it.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(name, ec)) {
        LogError(">>> File [ " + name + " ] NOT FOUND !");
        return false;
    }
    qvn::platform::InFileBelowRoot probe(name, std::ios::binary);
    if (!probe) {
        LogError(">>> Failed to open file [ " + name + " ] !");
        return false;
    }
    return true;
}

bool ReadProxySwitch() { return qvn::settings::UseMogAudioProxy(); }

}  // namespace

std::pair<qvn::media::MediaFile, qvn::media::VideoDataType> SourceXDorMOG::IdentifyPreferringMxf(const std::string& path) {
    VrkMediaIdentifier identifier;
    identifier.SetTesterPriority(VrkMediaIdentifier::kMxf, 5);
    identifier.SetFileName(path);
    MediaFileType type = MediaFile::kUnknown;
    VrkDataReader::_VideoDataType video = VrkDataReader::_VideoDataType::kUnknown;
    // A failed identification becomes the unknown type, which Initialize then refuses.
    if (identifier.Identify(&type, &video) != 0) return {MediaFile::kUnknown, qvn::media::VideoDataType::kUnknown};
    return {type, video};
}

SourceXDorMOG::SourceXDorMOG(qvn::media::MediaFile type, std::string path, qvn::media::VideoDataType videoType, std::string option,
                             std::shared_ptr<IAudioDataAnalyserFactory> analysers,
                             std::shared_ptr<const IGenericParameters> parameters, Identifier identify,
                             ReaderCreator createReader)
    : m_fileType(type),
      m_path(std::move(path)),
      m_videoType(videoType),
      m_option(std::move(option)),
      m_analysers(std::move(analysers)),
      m_parameters(std::move(parameters)),
      m_identify(identify ? std::move(identify) : Identifier(IdentifyPreferringMxf)),
      m_createReader(createReader ? std::move(createReader) : ReaderCreator([](qvn::media::MediaFile t, qvn::media::VideoDataType v, const std::string& p, std::string o,
                                                                                 std::shared_ptr<IAudioDataAnalyserFactory> a,
                                                                                 std::shared_ptr<const IGenericParameters> g) {
                         return CreateAudioSourceReader(t, v, p, std::move(o), std::move(a), std::move(g));
                     })) {}

void SourceXDorMOG::Initialize() {
    m_useProxy = ReadProxySwitch();
    LogInfo(std::string(" UseMOGProxy = ") + (m_useProxy ? "true" : "false"));
    LogInfo(" filename = " + m_path);
    // The identified types replace those given to the constructor, and the readers are created
    // with these.
    const auto [type, video] = m_identify(m_path);
    m_fileType = type;
    m_videoType = video;
    if (m_fileType == kOp1aMpeg4)
        LogInfo(" FTyp: Op1aMPEG4_File");
    else if (m_fileType == kImxProxy)
        LogInfo(" FTyp: IMXProxy_File");
    else
        ThrowError("invalid file type");
    OpenFileIfNeeded();
}

void SourceXDorMOG::OpenFileIfNeeded() {
    // Open proxies are final: later calls return here. While the clip's own reader is in use this
    // does not hold, so each seek looks for file A again.
    if (!m_proxies.empty() && m_proxies.front()) return;
    CheckTrue(m_fileType == kImxProxy || m_fileType == kOp1aMpeg4, "SourceXDorMOG, error:  bad file type");
    const auto dot = m_path.rfind('.');
    // The extension is dropped to build the proxy names: "clip.mxf" gives "clip" and then
    // "clip_mp2A.MXF".
    const std::string base = dot == std::string::npos ? m_path : m_path.substr(0, dot);
    if (m_useProxy) LogInfo(">>> Proxy Audio: Checking MPEG-1 Proxy Audio Files ...");
    if (m_useProxy && CanFindFile(base + "_mp2A.MXF")) {
        try {
            OpenProxies(base);
        } catch (const std::exception&) {
            LogError(">>> Proxy Audio: ERROR while opening MPEG-1 Proxy Audio Files !!!");
            // Proxies opened before the failure are dropped, so that no partial set is played. An
            // m_main from an earlier call is still there, because OpenProxies releases it only as
            // its last step.
            m_proxies.clear();
            if (!m_main) m_main = m_createReader(m_fileType, m_videoType, m_path, m_option, m_analysers, m_parameters);
            // Stops later seeks from trying the same proxies again.
            m_useProxy = false;
        }
    } else {
        if (!m_main) m_main = m_createReader(m_fileType, m_videoType, m_path, m_option, m_analysers, m_parameters);
        m_proxies.clear();
    }
    // Also reached on each seek while m_main is in use, so its default output is selected again
    // before the position moves.
    DefineOutput(GetDefaultOutput());
}

void SourceXDorMOG::OpenProxies(const std::string& base) {
    m_proxies.clear();
    for (const char letter : {'A', 'B', 'C', 'D'}) {
        const std::string name = base + "_mp2" + letter + ".MXF";
        // The letters have to follow on without a gap: with A, B and D present, only A and B are
        // read.
        if (!CanFindFile(name)) break;
        if (letter == 'A') LogInfo(">>> Proxy Audio: FOUND MPEG-1 Proxy Audio Files !!!");
        m_proxies.push_back(m_createReader(kMxfMpegAudio, qvn::media::VideoDataType::kUnknown, name, m_option, m_analysers, m_parameters));
    }
    std::uint32_t channels = 0;
    for (const auto& proxy : m_proxies) {
        CheckNotNull(proxy, "mogsample");
        const auto output = proxy->GetDefaultOutput();
        CheckNotNull(output, "mogsample");
        const auto infos = output->GetAudioInfoList();
        CheckGreater(infos.size(), 0u, "mogsample");
        // Only the first audio info of each file counts. Two stereo files give 4 channels,
        // numbered 0 to 3 below in file order, which is also the order in which Merge lays out
        // their data.
        channels += static_cast<std::uint32_t>(infos.front()->GetChannelInfo()->GetNumberChannels());
    }
    m_mergedTrack = CreateTrack("Mog audio files (mpeg)", 0, kContentAudio, channels, CreateTrackCreatorIdentifier(""));
    // File A's parameters stand for the whole merged stream.
    m_mergedParameters = CreateAudioParameters(m_proxies.front()->GetDefaultOutput()->GetAudioInfoList().front()->GetParameters());
    std::vector<std::int32_t> indices(channels);
    std::iota(indices.begin(), indices.end(), 0);
    m_mergedChannelInfo = CreateChannelInfo(m_mergedTrack, indices);
    m_mergedBuffer = CreateBuffer();
    // Last on purpose: if a step above throws, the clip's reader is still available to
    // OpenFileIfNeeded. Releasing it is also what makes the other methods turn to the proxies.
    m_main.reset();
}

template <class F>
void SourceXDorMOG::Forward(F&& f) {
    // With neither a main reader nor proxies the call does nothing.
    if (m_main) {
        f(*m_main);
        return;
    }
    for (const auto& proxy : m_proxies) f(*proxy);
}

void SourceXDorMOG::DefineOutput(std::shared_ptr<const IInfoContainer>) {
    // The requested output is ignored: each reader gets its own default, which is why
    // GetSelectedMedia can answer with the default output.
    Forward([](IMediaSource& s) { s.DefineOutput(s.GetDefaultOutput()); });
}

std::shared_ptr<const ISampleContainer> SourceXDorMOG::GetNextSample() {
    if (m_main) return m_main->GetNextSample();
    if (m_proxies.empty()) return nullptr;
    std::vector<std::shared_ptr<const ISampleContainer>> samples;
    bool ended = false;
    // All proxies are read even after one has ended, so that they advance together. The merged
    // stream stops with the shortest file: files of 100, 100 and 98 samples give 98 merged ones.
    for (const auto& proxy : m_proxies) {
        samples.push_back(proxy->GetNextSample());
        ended = ended || !samples.back();
    }
    if (ended) return nullptr;
    return Merge(samples);
}

std::shared_ptr<const ISampleContainer> SourceXDorMOG::GetPrevSample() {
    if (m_main) return m_main->GetPrevSample();
    if (m_proxies.empty()) return nullptr;
    std::vector<std::shared_ptr<const ISampleContainer>> samples;
    for (const auto& proxy : m_proxies) samples.push_back(proxy->GetPrevSample());
    return Merge(samples);
}

std::shared_ptr<const ISampleContainer> SourceXDorMOG::Merge(
    const std::vector<std::shared_ptr<const ISampleContainer>>& samples) {
    CheckGreater(samples.size(), 0u, "mogSamples array is empty");
    // The one buffer serves all reads; without this the new data would be appended after that of
    // the previous read.
    m_mergedBuffer->SetDataSize(0);
    CheckNotNull(samples.front(), "mogsample");
    const auto firsts = samples.front()->GetAllAudioSamples();
    CheckGreater(firsts.size(), 0u, "mogsample");
    const auto reference = firsts.front();
    const auto seconds = [](const TimeLimits& t) {
        return double(t.start) * double(t.timeScale.numerator) / double(t.timeScale.denominator);
    };
    const double referenceStart = seconds(reference->GetTimeLimits());
    // A first pass checks all samples and adds up their sizes, so the buffer is reserved once and
    // nothing is appended if a sample is missing. Four frames of 576 bytes reserve 2304.
    std::uint32_t total = 0;
    for (const auto& c : samples) {
        CheckNotNull(c, "mogsample");
        const auto list = c->GetAllAudioSamples();
        CheckGreater(list.size(), 0u, "mogsample");
        total += list.front()->GetData()->GetDataSize();
    }
    m_mergedBuffer->Reserve(total);
    for (const auto& c : samples) {
        const auto sample = c->GetAllAudioSamples().front();
        // Data follows the order of the files: with 576-byte frames, A's starts at byte 0, B's at
        // 576 and C's at 1152.
        m_mergedBuffer->Append(sample->GetData());
        CheckLessOrEqual(std::fabs(seconds(sample->GetTimeLimits()) - referenceStart), kSameTime,
                         "mog files error, not the same time limits");
    }
    // The merged sample takes file A's time limits; the loop above has compared the start times
    // only, not the lengths.
    auto merged = CreateAudioSample(m_mergedParameters, m_mergedChannelInfo, m_mergedBuffer, reference->GetTimeLimits());
    CheckNotNull(merged, "mogsample");
    auto container = CreateSampleContainer();
    container->AddSample(merged);
    return container;
}

std::shared_ptr<IInfoContainer> SourceXDorMOG::GetDefaultOutput() {
    if (m_main) return m_main->GetDefaultOutput();
    if (m_proxies.empty()) return nullptr;
    CheckNotNull(m_mergedParameters, "mogAudioParameters");
    CheckNotNull(m_mergedChannelInfo, "_mogChannelInfo");
    // A new container is built on each call, so a caller that changes it does not alter what the
    // next caller gets.
    auto container = CreateInfoContainer();
    container->AddInfo(CreateAudioInfo(m_mergedParameters, m_mergedChannelInfo));
    return container;
}

std::shared_ptr<const IInfoContainer> SourceXDorMOG::GetSelectedMedia() { return GetDefaultOutput(); }

void SourceXDorMOG::GotoStart() {
    OpenFileIfNeeded();
    Forward([](IMediaSource& s) { s.GotoStart(); });
}

void SourceXDorMOG::GotoEnd() {
    OpenFileIfNeeded();
    Forward([](IMediaSource& s) { s.GotoEnd(); });
}

MediaTime SourceXDorMOG::GotoTime(const MediaTime&) { ThrowMethodNotImplemented(); }

void SourceXDorMOG::GotoTimeOffset(double& seconds) {
    OpenFileIfNeeded();
    if (m_main) {
        m_main->GotoTimeOffset(seconds);
        return;
    }
    double reached = std::numeric_limits<double>::max();
    for (const auto& proxy : m_proxies) {
        // The seek overwrites its argument with the time reached, so each proxy gets its own copy
        // of the target. The earliest result is reported: if 10.0 is asked for and the files reach
        // 9.98 and 9.96, the caller gets 9.96.
        double t = seconds;
        proxy->GotoTimeOffset(t);
        reached = std::min(reached, t);
    }
    seconds = reached;
}

bool SourceXDorMOG::IsOpen() {
    if (m_main) return m_main->IsOpen();
    if (m_proxies.empty()) return false;
    // One closed proxy is enough to make the whole source count as closed, since a merged sample
    // needs data from all of them.
    for (const auto& proxy : m_proxies)
        if (!proxy->IsOpen()) return false;
    return true;
}

void SourceXDorMOG::Reset() {
    Forward([](IMediaSource& s) { s.Reset(); });
}

TimeLimits SourceXDorMOG::GetTimeLimits() {
    if (m_main) return m_main->GetTimeLimits();
    // There is no null to return here as in GetDefaultOutput, so a source with nothing open
    // raises.
    if (m_proxies.empty()) ThrowError("file not opened - unavailable time limits");
    std::vector<TimeLimits> limits;
    for (const auto& proxy : m_proxies) limits.push_back(proxy->GetTimeLimits());
    // Only the span the files share can be merged, in line with GetNextSample ending at the
    // shortest file.
    return ComputeIntersectionTimeLimits(limits);
}

void SourceXDorMOG::SetParameters(std::shared_ptr<const IGenericParameters> parameters) {
    Forward([&](IMediaSource& s) { s.SetParameters(parameters); });
}

std::shared_ptr<void> SourceXDorMOG::GetContext() {
    if (m_main) return m_main->GetContext();
    // File A's context stands for all the proxies.
    if (!m_proxies.empty()) return m_proxies.front()->GetContext();
    return nullptr;
}

std::shared_ptr<IMediaSource> CreateSourceXDorMOG(content_type, qvn::media::MediaFile type, const std::string& path,
                                                  qvn::media::VideoDataType videoType, std::string option,
                                                  std::shared_ptr<IAudioDataAnalyserFactory> analysers,
                                                  std::shared_ptr<const IGenericParameters> parameters) {
    auto source = std::make_shared<SourceXDorMOG>(type, path, videoType, std::move(option), std::move(analysers),
                                                  std::move(parameters));
    CheckNotNull(source, "CreateSourceXDorMOG failed");
    // Identifies and opens the clip at once, so an unsupported file type raises here and no source
    // is returned. The reader's default output is already selected when the source is handed over.
    source->Initialize();
    return source;
}

}  // namespace zok

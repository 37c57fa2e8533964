/*
 * Turns a P2 clip's XML into an audio source whose times run on the clip's timecode. Initialize
 * reads the XML and keeps the file list with the clip's start and end; DefineOutput then opens the
 * files and works out m_timeOffset, which reads add to sample times and seeks take off and put
 * back. Initialize has to run first, as CreateSourceP2 does, because the offset is computed from
 * m_clipStart.
 */
#include "zokreaders/SourceP2.h"

#include "toolbox/timecode/TimeCode.h"
#include "vrkdatareader/p2/P2Readers.h"
#include "zok/core/media/check.h"
#include "zok/core/media/time_utils.h"
#include "zok/core/params/generic_parameters.h"

#include <utility>

namespace zok {

using qvn::media::MediaFile;

SourceP2::SourceP2(std::string path, content_type content, qvn::media::MediaFile type, std::string option,
                   std::shared_ptr<IAudioDataAnalyserFactory> analysers,
                   std::shared_ptr<const IGenericParameters> parameters)
    : CompositeAudioSource(type == MediaFile::kP2Proxy ? MediaFile::kP2Proxy : MediaFile::kP2Audio, std::move(option), std::move(analysers),
                           std::move(parameters)),
      m_path(std::move(path)),
      m_content(content) {}

void SourceP2::Initialize() {
    m_ownParameters = CreateGenericParameters();
    CP2XMLParser parser;
    // A clip XML that did not load names no clip: nothing can be read of it.
    if (parser.OpenXmlFile(m_path) != 0 || parser.clipName.empty())
        ThrowError("(CAudioP2Navigator::Open)Unable to open xml file");
    // The parser holds the paths of 16 audio files at most: a clip naming more is refused.
    CheckLessOrEqual(parser.audioCount, CP2XMLParser::kMaxAudio, "audio source failed");
    const auto system = static_cast<VrkTbx::VideoSystem>(parser.videoSystem);
    const std::uint32_t start = parser.startTimecode.GetFieldCount();
    m_clipStart = TcToSeconds(CTimeCode(start, system));
    m_files.clear();
    if (m_fileType == MediaFile::kP2Proxy)
        m_files.push_back(parser.proxyPath);
    else
        m_files = parser.audioPaths;
    m_clipEnd = TcToSeconds(CTimeCode(start + parser.duration, system));
    Describe("P2 Audio Track");
}

void SourceP2::DefineOutput(std::shared_ptr<const IInfoContainer> output) {
    OpenOutput(output);
    const TimeLimits limits = Inner().GetTimeLimits();
    // The files' own first time is taken out so that it falls on the clip's start. With a clip
    // start of 3600 s and limits starting at 48000 in units of 1/48000 s, the offset is 3600 - 1 =
    // 3599, and a sample at 1 s is reported at 3600 s.
    m_timeOffset = m_clipStart - double(limits.start) * double(limits.timeScale.numerator) /
                                     double(limits.timeScale.denominator);
}

std::shared_ptr<const ISampleContainer> SourceP2::GetNextSample() {
    return addTimeOffset(Inner().GetNextSample(), m_timeOffset);
}

std::shared_ptr<const ISampleContainer> SourceP2::GetPrevSample() {
    return addTimeOffset(Inner().GetPrevSample(), m_timeOffset);
}

void SourceP2::GotoTimeOffset(double& t) {
    // The seek works in the files' time and writes back the time it reached, so the offset is
    // removed before the call and added again after it.
    double inner = t - m_timeOffset;
    Inner().GotoTimeOffset(inner);
    t = m_timeOffset + inner;
}

TimeLimits SourceP2::GetTimeLimits() {
    // Both values are cut to whole units: a clip from 10.5 s to 12.5 s gives start 504000 and
    // length 96000.
    return TimeLimits(static_cast<std::int64_t>(m_clipStart * kLimitsRate), 1, kLimitsRate,
                      static_cast<std::int64_t>((m_clipEnd - m_clipStart) * kLimitsRate));
}

std::shared_ptr<IMediaSource> CreateSourceP2(const std::string& path, content_type content, qvn::media::MediaFile type,
                                             std::string option, std::shared_ptr<IAudioDataAnalyserFactory> analysers,
                                             std::shared_ptr<const IGenericParameters> parameters) {
    auto source = std::make_shared<SourceP2>(path, content, type, std::move(option), std::move(analysers),
                                             std::move(parameters));
    CheckNotNull(source, "CreateSourceP2 failed");
    source->Initialize();
    return source;
}

}  // namespace zok

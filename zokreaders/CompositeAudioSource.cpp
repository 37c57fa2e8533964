/*
 * Presents a clip made of several audio files as one source with a track per file. Describe opens
 * each file in turn to build the track list, and OpenOutput later opens the one file a caller
 * chose and keeps it as the inner source. The link between the two is the track id, which is the
 * file's index in m_files, so that list must not be reordered in between. Positioning and state
 * calls go to the inner source and throw until there is one.
 */
#include "zokreaders/CompositeAudioSource.h"

#include "zok/core/media/audio_info.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/check.h"
#include "zok/core/media/info_container.h"
#include "zok/core/media/track.h"
#include "zokreaders/FileMediaSource.h"

#include <utility>

namespace zok {

namespace {
constexpr const char* kInitFailed = "SourceReader initialize failed";
constexpr const char* kSourceFailed = "audio source failed";
}  // namespace

CompositeAudioSource::CompositeAudioSource(qvn::media::MediaFile fileType, std::string option,
                                           std::shared_ptr<IAudioDataAnalyserFactory> analysers,
                                           std::shared_ptr<const IGenericParameters> parameters)
    : m_fileType(fileType),
      m_option(std::move(option)),
      m_analysers(std::move(analysers)),
      m_parameters(std::move(parameters)) {}

IMediaSource& CompositeAudioSource::Inner() {
    CheckNotNull(m_inner, kSourceFailed);
    return *m_inner;
}

std::shared_ptr<const IInfoContainer> CompositeAudioSource::GetSelectedMedia() { return Inner().GetSelectedMedia(); }
void CompositeAudioSource::GotoStart() { Inner().GotoStart(); }
void CompositeAudioSource::GotoEnd() { Inner().GotoEnd(); }
MediaTime CompositeAudioSource::GotoTime(const MediaTime&) { ThrowMethodNotImplemented(); }
bool CompositeAudioSource::IsOpen() { return Inner().IsOpen(); }
void CompositeAudioSource::Reset() { Inner().Reset(); }

// Each call opens a new source and keeps no hold on it, so describing a clip does not disturb the
// inner source.
std::shared_ptr<IMediaSource> CompositeAudioSource::OpenFile(const std::string& file) const {
    auto source = CreateFileMediaSourceWith(SourceCreators::Default(), file, kContentAudio, m_fileType, qvn::media::VideoDataType::kUnknown, m_option,
                                            m_analysers, m_parameters);
    CheckNotNull(source, kSourceFailed);
    return source;
}

// Needs m_files to be filled. The list is stored only after the last file has passed, so one bad
// file leaves the earlier description in place.
void CompositeAudioSource::Describe(const std::string& trackName) {
    CheckGreater(m_files.size(), 0u, "*** NO Audio Tracks Available, closing SRC !!");
    auto container = CreateInfoContainer();
    CheckNotNull(container, kInitFailed);
    for (std::size_t i = 0; i < m_files.size(); ++i) {
        const auto source = OpenFile(m_files[i]);
        const auto output = source->GetDefaultOutput();
        CheckNotNull(output, "elementary source has no content");
        const auto infos = output->GetAudioInfoList();
        CheckEqual(infos.size(), std::size_t{1}, "Bad audio elementary source");
        // The file's own track lends only its channel count; name and id are made anew for the
        // clip. File "b.wav" at index 1 with the track name "Audio" becomes track 1, "Audio
        // (b.wav)".
        const auto own = infos.front()->GetChannelInfo() ? infos.front()->GetChannelInfo()->GetTrack() : nullptr;
        CheckNotNull(own, kInitFailed);
        const auto track = CreateTrack(trackName + " (" + m_files[i] + ")", static_cast<std::int32_t>(i), kContentAudio,
                                       own->GetNumChannels(), CreateTrackCreatorIdentifier(""));
        auto info = CreateAudioInfo(infos.front()->GetParameters(), CreateChannelInfo(track, {}));
        CheckNotNull(info, kInitFailed);
        container->AddInfo(info);
    }
    m_defaultOutput = std::move(container);
    m_trackCount = static_cast<std::uint32_t>(m_defaultOutput->GetAudioInfoList().size());
}

// Only the first audio info of the output is looked at.
void CompositeAudioSource::OpenOutput(const std::shared_ptr<const IInfoContainer>& output) {
    CheckNotNull(output, kSourceFailed);
    const auto infos = output->GetAudioInfoList();
    CheckGreater(infos.size(), 0u, kSourceFailed);
    const auto& requested = infos.front();
    const auto track = requested->GetChannelInfo() ? requested->GetChannelInfo()->GetTrack() : nullptr;
    CheckNotNull(track, kSourceFailed);
    // Negative ids are refused first, so the comparison with the unsigned size and the cast to an
    // index see only 0 or more.
    CheckGreaterOrEqual(track->GetTrackId(), 0, kSourceFailed);
    CheckLess(track->GetTrackId(), m_files.size(), kSourceFailed);
    // The old file is let go before the new one is opened. If a later step throws, there is no
    // inner source and Inner() throws until an output is opened successfully.
    m_inner.reset();
    auto inner = OpenFile(m_files[static_cast<std::size_t>(track->GetTrackId())]);
    const auto innerOutput = inner->GetDefaultOutput();
    CheckNotNull(innerOutput, "elementary source has no content");
    const auto innerInfos = innerOutput->GetAudioInfoList();
    CheckGreater(innerInfos.size(), 0u, "Bad audio elementary source");
    // The clip's track id means nothing inside the file: clip track 2 may be track 0 there. The
    // config therefore pairs the file's own track with the requested parameters and channels.
    const auto own = innerInfos.front()->GetChannelInfo() ? innerInfos.front()->GetChannelInfo()->GetTrack() : nullptr;
    CheckNotNull(own, kSourceFailed);
    auto config = CreateInfoContainer();
    config->AddInfo(CreateAudioInfo(requested->GetParameters(), CreateChannelInfo(own, requested->GetChannelInfo()->GetChannels())));
    inner->DefineOutput(config);
    // Stored last, so Inner() never returns a source whose output was not defined.
    m_inner = std::move(inner);
}

}  // namespace zok

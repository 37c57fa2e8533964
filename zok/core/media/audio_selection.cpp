#include "zok/core/media/audio_selection.h"

#include "zok/core/media/audio_sample.h"
#include "zok/core/media/check.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <utility>

namespace zok {

namespace {

// Decimal value at the start of a token, as the option has always been read:
// leading blanks skipped, an optional sign, digits up to the first other
// character; no digits gives 0. Values beyond 32 bits saturate.
std::int32_t LeadingInteger(std::string_view token) {
    std::size_t i = 0;
    while (i < token.size() && std::isspace(static_cast<unsigned char>(token[i]))) ++i;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
        negative = token[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    constexpr std::int64_t kCap = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
        value = std::min(kCap, value * 10 + (token[i] - '0'));
    }
    if (negative) value = -value;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

void CAudioSelection::Reset() {
    m_mode = AudioMode_NotSet;
    m_channels.clear();
}

bool CAudioSelection::SetFromString(const std::string& text) {
    Reset();
    std::string_view rest(text);
    if (rest.starts_with(kAudioSelectOption)) rest.remove_prefix(kAudioSelectOption.size());
    if (rest == kAudioSelectMultitrack) {
        m_mode = AudioMode_Multitrack;
        return true;
    }
    if (rest == kAudioSelectFirstStream) {
        m_mode = AudioMode_FirstStream;
        return true;
    }
    if (rest == kAudioSelectMute) {
        m_mode = AudioMode_Mute;
        return true;
    }
    std::size_t position = 0;
    while (position < rest.size()) {
        std::size_t end = rest.find(kAudioSelectSeparator, position);
        if (end == std::string_view::npos) end = rest.size();
        const std::string_view token = rest.substr(position, end - position);
        if (!token.empty()) m_channels.push_back(token == kAudioSelectSilent ? -1 : LeadingInteger(token));
        position = end + kAudioSelectSeparator.size();
    }
    if (m_channels.empty()) return false;
    m_mode = AudioMode_ChannelList;
    return true;
}

std::uint32_t CAudioSelection::GetNbSelectedCh() const { return static_cast<std::uint32_t>(m_channels.size()); }

std::shared_ptr<IAudioSelection> CAudioSelection::GetSortedAndFilteredCanalList() const {
    auto copy = std::make_shared<CAudioSelection>(m_mode);
    std::vector<std::int32_t> channels = m_channels;
    if (m_mode == AudioMode_ChannelList) {
        channels.erase(std::remove(channels.begin(), channels.end(), -1), channels.end());
        std::sort(channels.begin(), channels.end());
        channels.erase(std::unique(channels.begin(), channels.end()), channels.end());
        if (channels.empty()) copy->SetMode(AudioMode_Mute);
    }
    copy->SetCanalList(channels);
    return copy;
}

std::vector<std::int32_t> CAudioSelection::GetChanMatrix(const std::shared_ptr<const IAudioSelection>& reference,
                                                         std::int32_t channelCount) const {
    std::vector<std::int32_t> matrix;
    switch (m_mode) {
        case AudioMode_Multitrack:
        case AudioMode_FirstStream:
            for (std::int32_t i = 0; i < channelCount; ++i) matrix.push_back(i);
            break;
        case AudioMode_Mute:
            if (channelCount > 0) matrix.assign(static_cast<std::size_t>(channelCount), -1);
            break;
        case AudioMode_ChannelList: {
            CheckNotNull("reference audio selection is null", reference);
            const std::vector<std::int32_t>& known = reference->GetCanalList();
            for (const std::int32_t channel : m_channels) {
                const auto found = channel == -1 ? known.end() : std::find(known.begin(), known.end(), channel);
                matrix.push_back(found == known.end() ? -1 : static_cast<std::int32_t>(found - known.begin()));
            }
            break;
        }
        default:
            break;
    }
    return matrix;
}

std::string CAudioSelection::GetString() const {
    std::string text(kAudioSelectOption);
    switch (m_mode) {
        case AudioMode_Multitrack:
            return text.append(kAudioSelectMultitrack);
        case AudioMode_FirstStream:
            return text.append(kAudioSelectFirstStream);
        case AudioMode_Mute:
            return text.append(kAudioSelectMute);
        case AudioMode_ChannelList:
            for (std::size_t i = 0; i < m_channels.size(); ++i) {
                if (i != 0) text.append(kAudioSelectSeparator);
                if (m_channels[i] == -1) {
                    text.append(kAudioSelectSilent);
                } else {
                    text += std::to_string(m_channels[i]);
                }
            }
            return text;
        default:
            return std::string(kAudioSelectNotSet);
    }
}

bool CAudioSelection::IsEqual(const std::shared_ptr<const IAudioSelection>& other) const {
    CheckNotNull("audio selection to compare is null", other);
    return m_mode == other->GetMode() && m_channels == other->GetCanalList();
}

bool CAudioSelection::IsNotEqual(const std::shared_ptr<const IAudioSelection>& other) const { return !IsEqual(other); }

std::shared_ptr<const IAudioSelection> CreateAudioSelection(const std::string& text) {
    auto selection = std::make_shared<CAudioSelection>();
    selection->SetFromString(text);
    return selection;
}

std::shared_ptr<const IAudioSelection> CreateAudioSelection(AudioMode mode) {
    return std::make_shared<CAudioSelection>(mode);
}

std::string audioPairIndexToSelectAudioString(std::uint32_t index) {
    const std::uint64_t first = std::uint64_t{index} * 2;
    return std::string(kAudioSelectOption) + std::to_string(first) + std::string(kAudioSelectSeparator) +
           std::to_string(first + 1);
}

std::shared_ptr<IInfoContainer> GetSelectedContentdAndInitializeStreamMatrix(
    const std::shared_ptr<const IInfoContainer>& medium, const std::shared_ptr<const IAudioSelection>& selection,
    std::vector<std::int32_t>& streamMatrix, std::map<std::int32_t, std::uint32_t>& channelMap) {
    auto result = CreateInfoContainer();
    CheckNotNull("audio selection failed", selection);
    CheckCondition("can not use audio selection", selection->IsUsed());
    CheckNotNull("audio media to select from is null", medium);

    switch (selection->GetMode()) {
        case AudioMode_Multitrack: {
            const auto infos = medium->GetAudioInfoList();
            result->AddInfoList(infos);
            std::size_t count = 0;
            for (const auto& info : infos) count += info->GetChannelInfo()->GetNumberChannels();
            streamMatrix.resize(count);
            for (std::size_t i = 0; i < count; ++i) {
                const auto index = static_cast<std::int32_t>(i);
                streamMatrix[i] = index;
                channelMap[index] = static_cast<std::uint32_t>(i);
            }
            break;
        }
        case AudioMode_FirstStream:
        case AudioMode_Mute: {
            result->AddInfoList(GetAudioInfoListDefinedOnThisTrack(medium, 0));
            // A medium without audio on track 0 selects nothing.
            const auto selected = result->GetAudioInfoList();
            const std::size_t count = selected.empty() ? 0 : selected.front()->GetChannelInfo()->GetNumberChannels();
            streamMatrix.resize(count);
            for (std::size_t i = 0; i < count; ++i) {
                if (selection->GetMode() == AudioMode_Mute) {
                    streamMatrix[i] = -1;
                } else {
                    const auto index = static_cast<std::int32_t>(i);
                    streamMatrix[i] = index;
                    channelMap[index] = static_cast<std::uint32_t>(i);
                }
            }
            break;
        }
        case AudioMode_ChannelList: {
            const auto infos = medium->GetAudioInfoList();
            const std::vector<std::int32_t>& wanted = selection->GetCanalList();
            streamMatrix.resize(wanted.size());
            struct Picked {
                std::shared_ptr<const IAudioInfo> info;
                std::vector<std::int32_t> channels;
            };
            std::map<const IAudioInfo*, Picked> picked;
            std::uint32_t output = 0;
            for (std::size_t p = 0; p < wanted.size(); ++p) {
                const std::int32_t global = wanted[p];
                streamMatrix[p] = -1;
                if (global < 0) continue;
                std::int64_t first = 0;
                for (const auto& info : infos) {
                    const std::vector<std::int32_t> channels = info->GetChannelInfo()->GetChannels();
                    const auto count = static_cast<std::int64_t>(channels.size());
                    if (global < first + count) {
                        // The track channel at that position of the info, so
                        // that infos carrying part of a track name the right one.
                        Picked& entry = picked[info.get()];
                        entry.info = info;
                        entry.channels.push_back(channels[static_cast<std::size_t>(global - first)]);
                        streamMatrix[p] = global;
                        channelMap[global] = output++;
                        break;
                    }
                    first += count;
                }
            }
            for (const auto& [object, entry] : picked) {
                result->AddInfo(CreateAudioInfo(entry.info->GetParameters(),
                                                CreateChannelInfo(entry.info->GetTrack(), entry.channels)));
            }
            break;
        }
        default:
            ThrowRuntimeError("not a valid audio selection mode");
    }
    return result;
}

}  // namespace zok

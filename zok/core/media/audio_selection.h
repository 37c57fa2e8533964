#pragma once

#include "zokCore_export.h"

// Which audio channels of a medium a job keeps and in which order, or that
// it keeps whole streams or none. Travels as the option
// "--audio_select=<mode word or channel list>".

#include "zok/core/media/info_container.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zok {

enum AudioMode : std::int32_t {
    AudioMode_NotSet = -1,
    AudioMode_Multitrack = 0,   // every stream, every channel
    AudioMode_FirstStream = 1,  // the streams of track 0
    AudioMode_Mute = 2,         // the channels of the first stream, all silent
    AudioMode_ChannelList = 3,
};

// Channel lists hold global channel indices (counted over the channels of
// all audio infos of the medium, in container order) in output order; -1
// marks a silent output channel.
class ZOKCORE_API IAudioSelection {
public:
    virtual void Reset() = 0;
    // True when a mode was recognised; otherwise the selection is not set.
    virtual bool SetFromString(const std::string& text) = 0;
    virtual std::uint32_t GetNbSelectedCh() const = 0;
    virtual AudioMode GetMode() const = 0;
    virtual const std::vector<std::int32_t>& GetCanalList() const = 0;
    // Same mode and list; a channel list comes sorted, without repeats and
    // silent entries, and becomes mode mute when nothing is left.
    virtual std::shared_ptr<IAudioSelection> GetSortedAndFilteredCanalList() const = 0;
    // Per output channel: its position in the reference selection's list, or
    // -1 (silent, or absent from the reference).
    virtual std::vector<std::int32_t> GetChanMatrix(const std::shared_ptr<const IAudioSelection>& reference,
                                                    std::int32_t channelCount) const = 0;
    // The option text, or "not set".
    virtual std::string GetString() const = 0;
    virtual bool IsUsed() const = 0;
    virtual bool IsEqual(const std::shared_ptr<const IAudioSelection>& other) const = 0;
    virtual bool IsNotEqual(const std::shared_ptr<const IAudioSelection>& other) const = 0;
    virtual void SetCanalList(const std::vector<std::int32_t>& channels) = 0;
    virtual void SetMode(AudioMode mode) = 0;
    // Last, so that the operations above keep their slots.
    virtual ~IAudioSelection() = default;
};

class ZOKCORE_API CAudioSelection final : public IAudioSelection {
public:
    CAudioSelection() = default;
    explicit CAudioSelection(AudioMode mode) : m_mode(mode) {}

    void Reset() override;
    bool SetFromString(const std::string& text) override;
    std::uint32_t GetNbSelectedCh() const override;
    AudioMode GetMode() const override { return m_mode; }
    const std::vector<std::int32_t>& GetCanalList() const override { return m_channels; }
    std::shared_ptr<IAudioSelection> GetSortedAndFilteredCanalList() const override;
    std::vector<std::int32_t> GetChanMatrix(const std::shared_ptr<const IAudioSelection>& reference,
                                            std::int32_t channelCount) const override;
    std::string GetString() const override;
    bool IsUsed() const override { return m_mode != AudioMode_NotSet; }
    bool IsEqual(const std::shared_ptr<const IAudioSelection>& other) const override;
    bool IsNotEqual(const std::shared_ptr<const IAudioSelection>& other) const override;
    void SetCanalList(const std::vector<std::int32_t>& channels) override { m_channels = channels; }
    void SetMode(AudioMode mode) override { m_mode = mode; }

private:
    AudioMode m_mode = AudioMode_NotSet;
    std::vector<std::int32_t> m_channels;
};

inline constexpr std::string_view kAudioSelectOption = "--audio_select=";
inline constexpr std::string_view kAudioSelectMultitrack = "multitrack";
inline constexpr std::string_view kAudioSelectFirstStream = "1stStream";
inline constexpr std::string_view kAudioSelectMute = "mute";
inline constexpr std::string_view kAudioSelectSilent = "m";
inline constexpr std::string_view kAudioSelectSeparator = "_";
inline constexpr std::string_view kAudioSelectNotSet = "not set";

// A string that does not parse gives a selection that is not set.
ZOKCORE_API std::shared_ptr<const IAudioSelection> CreateAudioSelection(const std::string& text);
ZOKCORE_API std::shared_ptr<const IAudioSelection> CreateAudioSelection(AudioMode mode);

// The option for stereo pair index: channels 2 x index and 2 x index + 1.
ZOKCORE_API std::string audioPairIndexToSelectAudioString(std::uint32_t index);

// Applies the selection to the medium's audio infos: returns the infos of
// the selected audio, and fills the stream matrix (per output channel, the
// global channel index or -1) and the channel map (global channel index to
// output position). Entries already in the map stay unless overwritten.
ZOKCORE_API std::shared_ptr<IInfoContainer> GetSelectedContentdAndInitializeStreamMatrix(
    const std::shared_ptr<const IInfoContainer>& medium, const std::shared_ptr<const IAudioSelection>& selection,
    std::vector<std::int32_t>& streamMatrix, std::map<std::int32_t, std::uint32_t>& channelMap);

}  // namespace zok

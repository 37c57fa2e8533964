/*
 * Keeps infos filed by content type together with a text dump that grows as they arrive. The typed
 * add calls end in Add, which tests for duplicates, stores the info and extends the dump under one
 * lock. The typed getters go through List, which copies one kind, keeps the entries of the right
 * class and sorts the copy. The two functions that derive a container from others use just the
 * public interface, so they read sorted lists and leave dropping duplicates to Add.
 */
#include "zok/core/media/info_container.h"

#include "zok/core/media/check.h"
#include "zok/core/media/track_order.h"

#include <map>
#include <mutex>
#include <utility>

namespace zok {

namespace {

class InfoContainer final : public IInfoContainer {
public:
    void AddInfo(const std::shared_ptr<const IAncillaryInfo>& info) override { Add(info); }
    void AddInfo(const std::shared_ptr<const IVideoInfo>& info) override { Add(info); }
    void AddInfo(const std::shared_ptr<const IAudioInfo>& info) override { Add(info); }
    void AddInfoList(const std::vector<std::shared_ptr<const IAncillaryInfo>>& infos) override { AddList(infos); }
    void AddInfoList(const std::vector<std::shared_ptr<const IVideoInfo>>& infos) override { AddList(infos); }
    void AddInfoList(const std::vector<std::shared_ptr<const IAudioInfo>>& infos) override { AddList(infos); }

    std::vector<std::shared_ptr<const IVideoInfo>> GetVideoInfoList() const override {
        return List<IVideoInfo>(kContentVideo);
    }
    std::vector<std::shared_ptr<const IAudioInfo>> GetAudioInfoList() const override {
        return List<IAudioInfo>(kContentAudio);
    }
    std::vector<std::shared_ptr<const IAncillaryInfo>> GetAncillaryInfoList() const override {
        return List<IAncillaryInfo>(kContentAncillary);
    }

    // Searches just the entries filed under the type the info reports now. Add files by the same
    // value, so an info must keep reporting the same type while it is held.
    bool Contains(const std::shared_ptr<const IInfo>& info) const override {
        std::lock_guard lock(m_mutex);
        if (!info) return false;
        const auto kind = m_infos.find(info->GetContentType());
        if (kind == m_infos.end()) return false;
        for (const auto& held : kind->second) {
            if (held.get() == info.get()) return true;
        }
        return false;
    }

    // The dump is not rebuilt here: its blocks stand in the order the infos were added, with the
    // indentation Add gave them, while the typed lists are sorted.
    std::string GetPrettyPrint(uint32_t numberOfSpaces) const override {
        std::lock_guard lock(m_mutex);
        return PrintNumberOfSpaces(numberOfSpaces) + m_text;
    }

private:
    void Add(const std::shared_ptr<const IInfo>& info) {
        std::lock_guard lock(m_mutex);
        // Contains locks the mutex a second time on this thread. Testing and storing under one
        // lock keeps two threads from both adding the same info.
        if (!info || Contains(info)) return;
        // The dump is built first: an info that cannot print itself is not
        // taken, so list and text never disagree.
        std::string block = info->GetPrettyPrint(3) + "\n";
        m_infos[info->GetContentType()].push_back(info);
        m_text += block;
    }

    template <class Info>
    void AddList(const std::vector<std::shared_ptr<const Info>>& infos) {
        // Held for the whole list, so other threads see none of the additions or the finished
        // result. If an info throws while printing itself, the ones before it stay in the
        // container.
        std::lock_guard lock(m_mutex);
        for (const auto& info : infos) {
            Add(info);
        }
    }

    template <class Info>
    std::vector<std::shared_ptr<const Info>> List(content_type kind) const {
        std::vector<std::shared_ptr<const Info>> list;
        std::lock_guard lock(m_mutex);
        const auto found = m_infos.find(kind);
        // A kind that was never added gives an empty list. find is used because operator[] would
        // insert an entry and cannot be called in a const method.
        if (found == m_infos.end()) return list;
        list.reserve(found->second.size());
        for (const auto& info : found->second) {
            // An info reporting this kind without being of its class cannot
            // be handed out as one.
            if (auto typed = std::dynamic_pointer_cast<const Info>(info)) list.push_back(std::move(typed));
        }
        // Sorts the copy only; the stored entries keep the order in which they were added, as the
        // dump does.
        detail::SortByTrackOrder(list);
        return list;
    }

    // Recursive because AddList, Add and Contains each lock it while calling the next; a plain
    // mutex would not allow that. Mutable so that the const readers can lock too.
    mutable std::recursive_mutex m_mutex;
    std::map<content_type, std::vector<std::shared_ptr<const IInfo>>> m_infos;
    // The heading is there from the start, so an empty container still prints it.
    std::string m_text = "Media :\n";
};

}  // namespace

std::shared_ptr<IInfoContainer> CreateInfoContainer() { return std::make_shared<InfoContainer>(); }

std::shared_ptr<IInfoContainer> CreateInfoContainerFrom2Containers(std::shared_ptr<const IInfoContainer> first,
                                                                   std::shared_ptr<const IInfoContainer> second) {
    auto result = CreateInfoContainer();
    // Infos are filed by kind, so taking audio, then video, then ancillary shapes only the order
    // of the dump. Passing the same container twice is harmless, since the second round finds each
    // info already held.
    if (first) result->AddInfoList(first->GetAudioInfoList());
    if (second) result->AddInfoList(second->GetAudioInfoList());
    if (first) result->AddInfoList(first->GetVideoInfoList());
    if (second) result->AddInfoList(second->GetVideoInfoList());
    if (first) result->AddInfoList(first->GetAncillaryInfoList());
    if (second) result->AddInfoList(second->GetAncillaryInfoList());
    return result;
}

std::shared_ptr<IInfoContainer> CreatePCM48KSingleChannelInfoContainer(
    const std::shared_ptr<const IInfoContainer>& source) {
    CheckNotNull("pointer is null", source);
    auto result = CreateInfoContainer();
    // The cast gives null if the factory returns another parameters class, and the check below
    // stops that before the setters use the pointer.
    auto parameters = std::dynamic_pointer_cast<PCMAudioParameters>(CreateAudioParameters(ACodecFamily{2}));
    CheckNotNull("PCM parameters could not be created", parameters);
    parameters->SetAudioSampleRate(48000);
    parameters->SetPCMType(pcm_type{2});
    parameters->SetAudioMuxType(audio_mux_type{1});
    parameters->SetSampleSize(4);
    parameters->SetEndianness(endianness{1});
    parameters->SetBitsDepth(32);
    // The settings must be complete by now: the infos made below hold this one object, so a later
    // change would show in all of them.
    const std::shared_ptr<const IAudioParameters> shared = parameters;
    for (const auto& info : source->GetAudioInfoList()) {
        const auto track = info->GetTrack();
        // An info listing channels 0 and 1 becomes two infos, one with {0} and one with {1}, both
        // still on the original track.
        for (int32_t channel : info->GetChannelInfo()->GetChannels()) {
            result->AddInfo(CreateAudioInfo(shared, CreateChannelInfo(track, {channel})));
        }
    }
    return result;
}

}  // namespace zok

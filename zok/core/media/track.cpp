/*
 * Implements tracks and the identifiers of their creators as objects whose fields are set once, at
 * construction, and handed out through shared pointers to const. Each identifier draws a number
 * from a process-wide counter, and a track keeps a shared reference to its creator's identifier.
 * Track equality rests on that number first, then on the track's own fields, so tracks alike in
 * every field still differ when their creators do.
 */
#include "zok/core/media/track.h"

#include "zok/core/media/check.h"

#include <atomic>
#include <utility>

namespace zok {

namespace {

// Atomic, so identifiers made on several threads at once still get different numbers. fetch_add
// returns the value before the increment, so the first identifier gets 0.
std::atomic<uint64_t> trackCreatorCounter{0};

class TrackCreatorIdentifier final : public ITrackCreatorIdentifier {
public:
    explicit TrackCreatorIdentifier(std::string name)
        : m_name(std::move(name)), m_instanceNumber(trackCreatorCounter.fetch_add(1)) {}

    const std::string& GetName() const override { return m_name; }
    std::string GetPrettyPrint(uint32_t numberOfSpaces) const override {
        return PrintNumberOfSpaces(numberOfSpaces) + m_name;
    }
    uint64_t GetInstanceNumber() const override { return m_instanceNumber; }

private:
    std::string m_name;
    uint64_t m_instanceNumber;
};

class Track final : public ITrack {
public:
    // The creator may be null: it is stored unchecked, GetPrettyPrint writes "None" for it, and
    // comparing such a track throws.
    Track(const std::string& name, content_type type, uint32_t numChannels, int32_t id,
          std::shared_ptr<const ITrackCreatorIdentifier> creator)
        : m_name(name), m_type(type), m_numChannels(numChannels), m_id(id), m_creator(std::move(creator)) {}

    const std::string& GetTrackName() const override { return m_name; }
    content_type GetTrackType() const override { return m_type; }
    uint32_t GetNumChannels() const override { return m_numChannels; }
    int32_t GetTrackId() const override { return m_id; }

    std::string GetPrettyPrint(uint32_t numberOfSpaces) const override {
        const std::string s = PrintNumberOfSpaces(numberOfSpaces);
        const std::string t = PrintNumberOfSpaces(numberOfSpaces + 3);
        std::string text = s + "Track : \n";
        text += t + "Name : " + m_name + "\n";
        text += t + "Number of channels : " + std::to_string(m_numChannels) + "\n";
        text += t + "Id : " + std::to_string(m_id) + "\n";
        // The creator follows its label on the same line, hence the indent of 0. The text ends
        // without a newline, so a caller that appends more must add one.
        text += t + "TrackCreatorIdentifier : " + (m_creator ? m_creator->GetPrettyPrint(0) : std::string("None"));
        return text;
    }

    std::shared_ptr<const ITrackCreatorIdentifier> GetTrackCreatorIdentifier() const override { return m_creator; }

private:
    std::string m_name;
    content_type m_type;
    uint32_t m_numChannels;
    int32_t m_id;
    std::shared_ptr<const ITrackCreatorIdentifier> m_creator;
};

}  // namespace

// Two calls with the same name give identifiers that compare unequal. Tracks that should be able
// to match must share one returned identifier.
std::shared_ptr<const ITrackCreatorIdentifier> CreateTrackCreatorIdentifier(std::string name) {
    return std::make_shared<TrackCreatorIdentifier>(std::move(name));
}

std::shared_ptr<const ITrack> CreateTrack(const std::string& name, int32_t id, content_type type,
                                          uint32_t numChannels,
                                          std::shared_ptr<const ITrackCreatorIdentifier> creator) {
    // The constructor takes type and channel count before the id, unlike this function.
    // content_type is a plain int32_t, so the compiler would accept id and type swapped.
    return std::make_shared<Track>(name, type, numChannels, id, std::move(creator));
}

bool AreEqual(const std::shared_ptr<const ITrackCreatorIdentifier>& a,
              const std::shared_ptr<const ITrackCreatorIdentifier>& b) {
    CheckNotNull("", a);
    CheckNotNull("", b);
    return a->GetInstanceNumber() == b->GetInstanceNumber() && a->GetName() == b->GetName();
}

bool AreEqual(const std::shared_ptr<const ITrack>& a, const std::shared_ptr<const ITrack>& b) {
    CheckNotNull("", a);
    CheckNotNull("", b);
    // Runs first and throws on a missing creator, so even comparing a creatorless track with
    // itself fails instead of returning true.
    if (!AreEqual(a->GetTrackCreatorIdentifier(), b->GetTrackCreatorIdentifier())) {
        return false;
    }
    return a->GetTrackId() == b->GetTrackId() && a->GetTrackName() == b->GetTrackName() &&
           a->GetTrackType() == b->GetTrackType() && a->GetNumChannels() == b->GetNumChannels();
}

}  // namespace zok

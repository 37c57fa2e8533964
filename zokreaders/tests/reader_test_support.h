/*
 * Gives source tests scripted input and shortcuts for choosing a track and comparing bytes. A test
 * fills in a Script and builds a FakeReader from it; the source under test then calls the reader,
 * which answers from those fields and records calls in others, so that the test can look at both
 * sides afterwards. Data units go out in order through one cursor that forward and backward reads
 * share and that GoToDataStart resets. The analyser factories supply the analysers a source asks
 * for by codec family, and null where they have none.
 */
#pragma once

// A scripted media data reader and an analyser factory over the PCM, A-law
// and MPEG analysers, for the source tests.

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "vrkdatareader/base/VrkDataReader.h"
#include "zok/core/audio/audio_data_analyser.h"
#include "zok/core/audio/audio_data_analyser_factory.h"
#include "zok/core/media/info_container.h"
#include "zok/core/media/sample_container.h"
#include "zokservices/mpegaudio/AudioDecoderMpeg.h"

namespace readerstest {

// A configuration that selects one audio track of the source's defaults.
inline std::shared_ptr<zok::IInfoContainer> Select(const std::shared_ptr<zok::IInfoContainer>& defaults,
                                                   std::size_t track = 0) {
    // The info object is shared with the defaults, not copied. A track number out of range throws
    // from at().
    auto config = zok::CreateInfoContainer();
    config->AddInfo(defaults->GetAudioInfoList().at(track));
    return config;
}

// The bytes of the first audio sample of a container.
inline std::string Bytes(const std::shared_ptr<const zok::ISampleContainer>& c) {
    // The container must not be null and must hold an audio sample. The result is a copy, so it
    // outlives the container.
    const auto data = c->GetAllAudioSamples().at(0)->GetData();
    return std::string(reinterpret_cast<const char*>(data->GetInnerBuffer()), data->GetDataSize());
}

class Analysers : public zok::IAudioDataAnalyserFactory {
public:
    std::shared_ptr<zok::IAudioDataAnalyser> CreateAnalyser(zok::ACodecFamily family) override {
        switch (family) {
            case zok::ACodecFamily_PCM: return zok::CreateAudioDataAnalyserPCM();
            case zok::ACodecFamily_ALaw: return zok::CreateAudioDataAnalyserALaw();
            case zok::ACodecFamily_Mpeg: return std::make_shared<zok::MpegAudioAnalyser>();
            // Null tells the source that there is no analyser for this codec family. AAC ends here
            // too, unless StreamAnalysers answers first.
            default: return nullptr;
        }
    }
};

// The AAC analyser lives above this library: here the AAC analyser asked
// first describes none of these MPEG audio streams, as the real one does.
class NotAac : public zok::IAudioDataAnalyser {
public:
    std::shared_ptr<zok::IAudioParameters> GetAudioParameters(std::shared_ptr<zok::IBuffer>) const override {
        // Null parameters mean "not my coding", which lets a source go on to ask the next
        // analyser.
        return nullptr;
    }
    std::uint32_t GetNumberOfSamples(std::shared_ptr<zok::IBuffer>, std::shared_ptr<const zok::IAudioParameters>,
                                     std::shared_ptr<const zok::IChannelInfo>) const override {
        return 0;
    }
};
// Answers AAC itself and leaves the other families to the base class, for sources that try AAC
// before MPEG.
class StreamAnalysers : public Analysers {
public:
    std::shared_ptr<zok::IAudioDataAnalyser> CreateAnalyser(zok::ACodecFamily family) override {
        if (family == zok::ACodecFamily_AAC) return std::make_shared<NotAac>();
        return Analysers::CreateAnalyser(family);
    }
};

// One scripted answer to a read. With result 101, needed must be at least bytes.size().
struct Unit {
    std::string bytes;
    double time = 0;
    int result = 0;       // 0, 100, 101 or an error
    std::uint32_t needed = 0;  // the size answered with 101
};

// What a FakeReader answers (copyable, unlike the reader).
struct Script {
    std::vector<int> channels;            // per reader track (any count)
    std::vector<VrkDataReader::AudioFormat> formats;
    std::string essenceHeader;            // empty: none
    // Handed out by GetInOut together with system, whatever inOutResult says.
    std::uint32_t in = 0, out = 0;
    std::int32_t system = 0;
    int inOutResult = 0;
    bool limitsThrow = false;
    zok::TimeLimits limits{0, 1, 48000, 0};
    int rate = 48000, bits = 24;           // the format query
    std::vector<Unit> units;               // GetNextData answers in order
    // Index of the unit the next read answers with. A test may set it to begin further on.
    std::size_t next = 0;
    // One entry for each read, including those answered with 100, 101 or an error, so a test can
    // follow how the caller's buffer grew.
    std::vector<std::uint32_t> capacities; // capacities seen by GetNextData
    // May change its argument to report the time reached. Left empty, a seek succeeds and leaves
    // the time as requested.
    std::function<int(double&)> seek;      // GoToTimeOffset
    std::vector<double> seeks;
    VrkDataReader::RationalTime startOffset;
    VrkDataReader::VideoInfo videoInfo;
    bool hasVideoInfo = true;
    // Stays -1 until a stream is selected, which tells "none selected" from stream 0.
    int selected = -1;
    int dataStarts = 0;
    // Zero means that a field seek reaches exactly the offset asked for.
    std::int32_t fieldReached = 0;
    std::vector<std::int32_t> fieldSeeks;
    bool closed = false;
};

class FakeReader : public CVrkDataReader, public Script {
public:
    // The script is copied in. Records such as capacities and seeks grow in the reader, not in the
    // Script the test passed.
    explicit FakeReader(const Script& script = {}) : CVrkDataReader(3, 0, "fake"), Script(script) {}

    int32_t Close() override {
        closed = true;
        return 0;
    }
    bool IsOpen() override { return !closed; }
    // Writes no more than capacity entries but returns the full count: three tracks with room for
    // two fill two entries and return 3.
    int32_t GetAudioChannels(int32_t* p, int32_t capacity) override {
        for (std::size_t i = 0; i < channels.size() && int(i) < capacity; ++i) p[i] = channels[i];
        return static_cast<int32_t>(channels.size());
    }
    int32_t GetAudioFormats(std::vector<VrkDataReader::AudioFormat>& f) override {
        f = formats;
        return 0;
    }
    int32_t SelectDataStream(int32_t i) override {
        selected = i;
        return 0;
    }
    // The copy is made with new[] and the reader keeps no pointer to it, so it belongs to the
    // caller. Without a header the pointer is null and the size 0.
    int32_t GetEssenceHeader(void** pp) override {
        if (essenceHeader.empty()) {
            *pp = nullptr;
            return 0;
        }
        auto* copy = new uint8_t[essenceHeader.size()];
        std::memcpy(copy, essenceHeader.data(), essenceHeader.size());
        *pp = copy;
        return static_cast<int32_t>(essenceHeader.size());
    }
    bool GetVideoInfo(VrkDataReader::VideoInfo* info) override {
        *info = videoInfo;
        return hasVideoInfo;
    }
    // Shared by both read directions. A unit marked 101 stays current until the buffer is large
    // enough: with needed 5000, a read with 4096 gets 101 and the size 5000, and a second read
    // with 5000 gets the bytes.
    int32_t Answer(uint8_t** pp, uint32_t capacity, uint32_t* size, double* time) {
        capacities.push_back(capacity);
        // The end of the script; the cursor stays put, so further reads give 100 again.
        if (next >= units.size()) return 100;
        const Unit& u = units[next];
        if (u.result == 101) {
            if (capacity < u.needed) {
                *size = u.needed;
                return 101;
            }
            ++next;
            // Not limited to capacity: the check above guarantees needed bytes of room, which is
            // why needed must cover the whole unit.
            std::memcpy(*pp, u.bytes.data(), u.bytes.size());
            *size = static_cast<uint32_t>(u.bytes.size());
            if (time) *time = u.time;
            return 0;
        }
        // Moves on before the result is looked at, so an error is given once and the next read
        // gets the following unit.
        ++next;
        if (u.result != 0) return u.result;
        std::memcpy(*pp, u.bytes.data(), std::min<std::size_t>(u.bytes.size(), capacity));
        *size = static_cast<uint32_t>(u.bytes.size());
        if (time) *time = u.time;
        return 0;
    }
    int32_t GetNextData(uint8_t** pp, uint32_t capacity, uint32_t* size, double* time) override {
        return Answer(pp, capacity, size, time);
    }
    // Doesn't step backwards: the script lists units in the order of the calls, whichever
    // direction they go.
    int32_t GetPrevData(uint8_t** pp, uint32_t capacity, uint32_t* size, double* time) override {
        return Answer(pp, capacity, size, time);
    }
    int32_t GoToFieldOffset(int32_t offset, int32_t* reached) override {
        fieldSeeks.push_back(offset);
        *reached = fieldReached ? fieldReached : offset;
        return 0;
    }
    int32_t GoToTimeOffset(double* seconds) override {
        seeks.push_back(*seconds);
        return seek ? seek(*seconds) : 0;
    }
    int32_t GetInOut(uint32_t* i, uint32_t* o, int32_t* s) override {
        *i = in;
        *o = out;
        *s = system;
        return inOutResult;
    }
    zok::TimeLimits GetTimeLimits() override {
        // Lets a test see how a source copes with a reader that has no limits to give.
        if (limitsThrow) throw std::runtime_error("no limits");
        return limits;
    }
    VrkDataReader::RationalTime GetStartOffset() override { return startOffset; }
    int32_t GetPictureFormat(int32_t* r, int32_t* b, uint8_t*) override {
        *r = rate;
        *b = bits;
        return 0;
    }
    int32_t GoToDataStart() override {
        ++dataStarts;
        // The units are replayed from the first one after this.
        next = 0;
        return 0;
    }
    // Leaves the cursor alone, so a read after it still takes the next scripted unit.
    int32_t GoToDataEnd() override { return 0; }
};

// Stereo by default; a test that needs another channel count changes the result.
inline VrkDataReader::AudioFormat Format(int rate, int bits, int code) {
    VrkDataReader::AudioFormat f;
    f.sampleRate = rate;
    f.bitsPerSample = bits;
    f.channels = 2;
    f.formatCode = code;
    return f;
}

}  // namespace readerstest

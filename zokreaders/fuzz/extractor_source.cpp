// Any bytes as an MPEG stream file opened by the extractor source, then read
// forwards and backwards, measured and sought. Refusals are errors; a source
// that opens answers every call.

#include "testsupport/fuzz_scratch.h"
#include "zok/core/media/sample_container.h"
#include "zokreaders/SourceExtractor.h"
#include "zokservices/mpegaudio/AudioDecoderMpeg.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Answers for every family, never with null: MPEG audio gets the real analyser, anything else a
// stub that recognises nothing.
class Analysers : public zok::IAudioDataAnalyserFactory {
public:
    std::shared_ptr<zok::IAudioDataAnalyser> CreateAnalyser(zok::ACodecFamily family) override {
        if (family == zok::ACodecFamily_Mpeg) return std::make_shared<zok::MpegAudioAnalyser>();
        return std::make_shared<NotAac>();
    }

private:
    // Null parameters and a count of zero stand for "not this format".
    class NotAac : public zok::IAudioDataAnalyser {
    public:
        std::shared_ptr<zok::IAudioParameters> GetAudioParameters(std::shared_ptr<zok::IBuffer>) const override {
            return nullptr;
        }
        std::uint32_t GetNumberOfSamples(std::shared_ptr<zok::IBuffer>, std::shared_ptr<const zok::IAudioParameters>,
                                         std::shared_ptr<const zok::IChannelInfo>) const override {
            return 0;
        }
    };
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string folder = qvn::testsupport::FuzzScratchFolder("qvn-fuzz-extractor-source");
    const std::string path = folder + "/s.bin";
    {
        // The same path serves every input, so truncating keeps the tail of a longer earlier one
        // out. The enclosing block closes the file before the source opens it.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::shared_ptr<zok::IMediaSource> source;
    // Only std::runtime_error counts as a refusal; an exception of another type escapes and ends
    // the run.
    try {
        source = zok::CreateSourceExtractor(path, zok::kContentAudio, std::make_shared<Analysers>(), nullptr);
    } catch (const std::runtime_error&) {
        return 0;
    }
    try {
        // The bound keeps one input with many units from holding up the run.
        for (int k = 0; k < 64; ++k) {
            const auto s = source->GetNextSample();
            if (!s) break;
            // A trap stops the process, which makes the fuzzer keep the input.
            if (s->GetAllAudioSamples().size() != 1) __builtin_trap();
        }
        // Walks back over units just read, so both directions run on the same reader state.
        for (int k = 0; k < 8 && source->GetPrevSample(); ++k) {
        }
        const auto limits = source->GetTimeLimits();
        if (limits.duration < 0) __builtin_trap();
        double t = double(limits.start + limits.duration / 2) / double(limits.timeScale.denominator);
        source->GotoTimeOffset(t);
        source->GetNextSample();
        // Reading backwards straight after the move covers the end position, which the bounded
        // loop above may not reach.
        source->GotoEnd();
        source->GetPrevSample();
    } catch (const std::runtime_error&) {
    }
    return 0;
}

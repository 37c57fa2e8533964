#pragma once

// A media sink writing the audio it is given to a 16-bit wave file, through
// the program's wave format writer.

#include <memory>
#include <string>

#include "zok/core/media/media_engine.h"
#include "zok/core/params/generic_parameters.h"

class CVrkFormatWriter;

namespace zok {

class AudioSinkWriter final : public IMediaSink {
 public:
    static constexpr WrapperFamily kFamily = 5;

    AudioSinkWriter(std::string path, WrapperFamily family, std::shared_ptr<const IGenericParameters> parameters);
    ~AudioSinkWriter() override;
    AudioSinkWriter(const AudioSinkWriter&) = delete;
    AudioSinkWriter& operator=(const AudioSinkWriter&) = delete;

    // Appends the audio of the container (nothing for none or no audio);
    // throws "[Writer->WriteVideoFrame failed] ..." when the writer refuses it.
    void Write(std::shared_ptr<const ISampleContainer> samples);
    // A new wave writer on the path; the previous one, if any, is released
    // first (which closes its file). Throws "[Writer->Initialize failed] ...".
    void Initialize();
    void SetParameters(std::shared_ptr<void> parameters) { m_parameters = std::move(parameters); }
    std::shared_ptr<void> GetParameters() const { return m_parameters; }
    void SetGenericParameters(std::shared_ptr<const IGenericParameters> parameters) {
        m_generic = std::move(parameters);
    }
    std::shared_ptr<const IGenericParameters> GetGenericParameters() const { return m_generic; }

    // The engine's sink: a push is a Write, a reset starts the file again,
    // a flush finishes it; it takes float PCM at 48 kHz.
    void PushSample(std::shared_ptr<const ISampleContainer> samples) override { Write(std::move(samples)); }
    void Flush() override;
    void Reset() override { Initialize(); }
    std::shared_ptr<const IInfoContainer> GetAcceptedMedia() override;

 private:
    std::string m_path;
    [[maybe_unused]] WrapperFamily m_family;  // kept as given; never read
    std::shared_ptr<const IGenericParameters> m_generic;
    std::shared_ptr<CVrkFormatWriter> m_writer;
    std::shared_ptr<void> m_parameters;
};

}  // namespace zok

#pragma once

// What the general audio and video sources share: one media data reader
// opened on a path, the default and the selected output, the read buffer a
// sample shares, and the parameters handed on to the reader.

#include "zok/core/media/buffer.h"
#include "zok/core/media/media_source.h"
#include "zokreaders/AudioReaderAnalysers.h"
#include "zokreaders/SourceReaderOpener.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zok {

class DataReaderSource : public IMediaSource {
public:
    // Closes the reader.
    ~DataReaderSource() override;

    std::shared_ptr<const ISampleContainer> GetNextSample() override { return Read(true); }
    std::shared_ptr<const ISampleContainer> GetPrevSample() override { return Read(false); }
    std::shared_ptr<IInfoContainer> GetDefaultOutput() override { return m_defaultOutput; }
    std::shared_ptr<const IInfoContainer> GetSelectedMedia() override { return m_output; }
    // Throws "audio source failed" before the reader is open.
    bool IsOpen() override;
    // Handed on to the reader once it is open; ignored before.
    void SetParameters(std::shared_ptr<const IGenericParameters> parameters) override;
    // The reader's parameters; empty before the reader is open.
    std::shared_ptr<void> GetContext() override;

    std::shared_ptr<const IBuffer> GetReadBuffer() const { return m_buffer; }

protected:
    DataReaderSource(qvn::media::MediaFile type, qvn::media::VideoDataType videoType, std::string path, std::string option,
                     std::shared_ptr<const IGenericParameters> parameters, DataReaderOpener opener,
                     std::shared_ptr<IBuffer> buffer);

    // Opens the reader on the data of dataKind and hands it the parameters;
    // throws "audio source not correctly initialized" when none opens.
    void OpenReader(std::int32_t dataKind);

    virtual std::shared_ptr<const ISampleContainer> Read(bool forwards) = 0;

    std::shared_ptr<CVrkDataReader> m_reader;
    std::string m_path;
    qvn::media::MediaFile m_fileType;
    qvn::media::VideoDataType m_videoType;
    std::string m_option;
    DataReaderOpener m_opener;
    std::shared_ptr<IInfoContainer> m_defaultOutput;
    std::shared_ptr<IInfoContainer> m_output;
    std::shared_ptr<IBuffer> m_buffer;
    std::int32_t m_videoSystem = 0;
    std::shared_ptr<const IGenericParameters> m_parameters;
};

}  // namespace zok

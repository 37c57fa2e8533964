/*
 * Owns the media data reader for the sources built on it: opens it through a replaceable opener,
 * passes parameters on and closes it at the end. The constructor opens nothing, so a derived class
 * must call OpenReader before it uses the reader.
 */
#include "zokreaders/DataReaderSource.h"

#include "zok/core/media/check.h"

#include <utility>

namespace zok {

DataReaderSource::DataReaderSource(qvn::media::MediaFile type, qvn::media::VideoDataType videoType, std::string path, std::string option,
                                   std::shared_ptr<const IGenericParameters> parameters, DataReaderOpener opener,
                                   std::shared_ptr<IBuffer> buffer)
    : m_path(std::move(path)),
      m_fileType(type),
      m_videoType(videoType),
      m_option(std::move(option)),
      m_opener(opener ? std::move(opener) : DataReaderOpener(OpenDataReaderFromPath)),
      m_buffer(std::move(buffer)),
      m_parameters(std::move(parameters)) {}

DataReaderSource::~DataReaderSource() {
    if (m_reader) {
        m_reader->Close();
        m_reader.reset();
    }
}

void DataReaderSource::OpenReader(std::int32_t dataKind) {
    m_reader = m_opener(m_path, m_fileType, m_videoType, dataKind, m_option);
    CheckNotNull(m_reader, "audio source not correctly initialized");
    // The parameters given at construction had no reader to go to until now.
    SetParameters(m_parameters);
}

bool DataReaderSource::IsOpen() {
    CheckNotNull(m_reader, "audio source failed");
    return m_reader->IsOpen();
}

void DataReaderSource::SetParameters(std::shared_ptr<const IGenericParameters> parameters) {
    // The reader takes a pointer to non-const parameters, hence the cast.
    if (m_reader) m_reader->SetParameters(std::const_pointer_cast<IGenericParameters>(parameters));
}

std::shared_ptr<void> DataReaderSource::GetContext() { return m_reader ? m_reader->Parameters() : nullptr; }

}  // namespace zok

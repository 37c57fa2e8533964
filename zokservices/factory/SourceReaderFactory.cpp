/*
 * Turns a path and a set of reading options into a media source whenever one is asked for. The
 * constructor settles the file type once, and later sources are opened with that stored type and
 * the same options.
 */
#include "zokservices/factory/SourceReaderFactory.h"

#include "zokreaders/FileMediaSourceExports.h"

#include <utility>

namespace zok {

SourceReaderFactory::SourceReaderFactory(std::string path, content_type content, qvn::media::MediaFile type,
                                         std::shared_ptr<const IAudioSelection> selection, std::string option,
                                         std::shared_ptr<IAudioDataAnalyserFactory> analysers,
                                         std::shared_ptr<const IGenericParameters> parameters)
    : m_path(std::move(path)),
      m_content(content),
      m_fileType(type),
      m_selection(std::move(selection)),
      m_option(std::move(option)),
      m_analysers(std::move(analysers)),
      m_parameters(std::move(parameters)) {
    // Detection waits for the constructor body because m_videoDataType is initialised after
    // m_fileType; path is already moved from here, hence m_path.
    if (m_fileType == qvn::media::MediaFile::kUnknown)
        m_fileType = qvn::media::MediaFileOf(zok::GetFileType(m_path, qvn::media::Code(m_videoDataType)));
}

std::shared_ptr<IMediaSource> SourceReaderFactory::CreateMediaSource() {
    return CreateFileMediaSource(m_path, m_content, qvn::media::Code(m_fileType), qvn::media::Code(m_videoDataType), m_option, m_analysers, m_parameters);
}

}  // namespace zok

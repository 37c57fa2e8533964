#pragma once

// What the file-based navigators share: identifying the media and opening a
// reader on it (both overridable, so tests can script a reader), the growing
// read buffer, and the option tokens of the sources' Open. The limits and
// the seeks come from the data-reader navigator.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugins/sources/framework/DataReaderNavigator.h"
#include "vrkdatareader/base/MediaFileTypes.h"
#include "vrkdatareader/base/VrkDataReader.h"

namespace qvn::sources {

// Option text split at single spaces (empty tokens dropped).
std::vector<std::string> OptionTokens(const char* text);

// NAME's first COMPARED characters (the whole name when 0) against TOKEN:
// the whole token when WHOLE, else its beginning; case folded when asked.
bool TokenStartsWith(const std::string& token, const char* name, size_t compared, bool whole, bool ignoreCase);

}  // namespace qvn::sources

class CReaderNavigator : public CDataReaderNavigator {
 public:
  explicit CReaderNavigator(std::string creationText = std::string());
  ~CReaderNavigator() override;

  void SetReaderFlags(uint32_t flags) { m_readerFlags = flags; }
  uint32_t ReaderFlags() const { return m_readerFlags; }
  int GetFirstFieldIndex() const { return m_reader ? m_firstFieldIndex : -1; }
  MediaFileType FileType() const { return m_fileType; }

 protected:
  virtual MediaFileType Identify(const std::string& path, qvn::media::VideoDataType* videoKind);
  virtual std::shared_ptr<CVrkDataReader> CreateReader(const VrkDataReader::MediaInfo& info, int32_t kind);

  // Identifies PATH and opens a reader of KIND on it with this navigator's
  // flags; false when the type is unknown or no reader opens (m_fileType
  // then tells which).
  bool OpenReader(const std::string& path, int32_t kind);
  // Also forgets the first field index.
  void CloseReader();

  // The next (previous) unit into BUFFER, offered its size less RESERVE
  // bytes. A unit that does not fit (101, or a size above the offer) grows
  // the buffer to the size rounded down to 64 KiB plus 64 KiB and RESERVE,
  // and is read once more; a unit handed out from the reader's own memory
  // is copied in. DATA points into BUFFER on success. The reader's answer.
  int32_t ReadUnit(bool forward, std::vector<uint8_t>& buffer, uint32_t reserve, uint8_t** data, uint32_t* size,
                   double* seconds);

  uint32_t m_readerFlags = CVrkDataReader::kInitialFlags;
  MediaFileType m_fileType = MediaFileType::kUnknown;
  qvn::media::VideoDataType m_videoKind = qvn::media::VideoDataType::kUnknown;
  int m_firstFieldIndex = -1;
};


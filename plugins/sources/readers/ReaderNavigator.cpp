/*
 * Opens a media file through a reader chosen by the file's identified type and fetches its
 * compressed units into a buffer the caller keeps between reads. Identification and reader
 * creation are virtual, so a subclass can supply either while the open sequence stays the same.
 * Reading needs an open reader and grows the buffer when a unit does not fit. The two text helpers
 * split and match option text and share no state with the navigator.
 */
#include "plugins/sources/readers/ReaderNavigator.h"

#include <cctype>
#include <cstring>

#include "mediavocab/codec/MediaRegistry.h"
#include "platform/sizes/CheckedSize.h"
#include "plugins/sources/readers/SourceReaders.h"

using qvn::media::MediaFile;

namespace qvn::sources {

// Only spaces separate tokens, and runs of them yield no empty ones: "a  b" gives "a" and "b". The
// terminator is handled like a space so that the last token is stored too.
std::vector<std::string> OptionTokens(const char* text) {
  std::vector<std::string> tokens;
  if (text == nullptr) return tokens;
  std::string current;
  for (const char* p = text;; ++p) {
    if (*p == ' ' || *p == '\0') {
      if (!current.empty()) tokens.push_back(current);
      current.clear();
      if (*p == '\0') break;
    } else {
      current.push_back(*p);
    }
  }
  return tokens;
}

// A nonzero compared shortens the name first: "--width" with 3 becomes "--w", which "--weight"
// then matches, unless whole also demands equal length.
bool TokenStartsWith(const std::string& token, const char* name, size_t compared, bool whole, bool ignoreCase) {
  std::string want = name;
  if (compared != 0 && compared < want.size()) want.resize(compared);
  if (whole ? token.size() != want.size() : token.size() < want.size()) return false;
  for (size_t i = 0; i < want.size(); ++i) {
    const unsigned char a = static_cast<unsigned char>(token[i]);
    const unsigned char b = static_cast<unsigned char>(want[i]);
    if (ignoreCase ? std::tolower(a) != std::tolower(b) : a != b) return false;
  }
  return true;
}


}  // namespace qvn::sources

CReaderNavigator::CReaderNavigator(std::string creationText) : CDataReaderNavigator(std::move(creationText)) {}

CReaderNavigator::~CReaderNavigator() = default;

MediaFileType CReaderNavigator::Identify(const std::string& path, qvn::media::VideoDataType* videoKind) {
  return qvn::sources::IdentifySourceFile(path, videoKind);
}

std::shared_ptr<CVrkDataReader> CReaderNavigator::CreateReader(const VrkDataReader::MediaInfo& info, int32_t kind) {
  return qvn::sources::OpenSourceReader(info, kind, m_text);
}

bool CReaderNavigator::OpenReader(const std::string& path, int32_t kind) {
  CloseReader();
  m_videoKind = qvn::media::VideoDataType::kUnknown;
  m_fileType = Identify(path, &m_videoKind);
  if (m_fileType == MediaFile::kUnknown) return false;
  VrkDataReader::MediaInfo info;
  info.path = path;
  info.mediaFileType = m_fileType;
  info.videoDataType = m_videoKind;
  info.flags = m_readerFlags;
  m_reader = CreateReader(info, kind);
  if (!m_reader) return false;
  m_firstFieldIndex = m_reader->GetFirstFieldIndex();
  return true;
}

void CReaderNavigator::CloseReader() {
  CDataReaderNavigator::CloseReader();
  m_firstFieldIndex = -1;
}

// On success a unit read into the buffer is followed by at least reserve spare bytes. A unit that
// does not fit is tried once more after the buffer has grown, never a third time.
int32_t CReaderNavigator::ReadUnit(bool forward, std::vector<uint8_t>& buffer, uint32_t reserve, uint8_t** data,
                                   uint32_t* size, double* seconds) {
  constexpr int32_t kTooSmall = 101;
  if (!m_reader) return -1;
  for (int attempt = 0;; ++attempt) {
    // The reader is told of the buffer less the reserve; a buffer no larger than the reserve
    // offers 0, avoiding unsigned wrap.
    const uint32_t offered = buffer.size() > reserve ? static_cast<uint32_t>(buffer.size()) - reserve : 0;
    *data = buffer.data();
    *size = 0;
    int32_t r = forward ? m_reader->GetNextData(data, offered, size, seconds)
                        : m_reader->GetPrevData(data, offered, size, seconds);
    const bool own = *data == buffer.data();
    if (r == 0 && !own && *data != nullptr && *size <= offered) {
      std::memcpy(buffer.data(), *data, *size);
      *data = buffer.data();
      return 0;
    }
    if (r == 0 && (*size <= offered)) return 0;
    if (r != 0 && r != kTooSmall) return r;
    // Too small: told by 101 or by a size above the offer. The size comes from
    // the file and is checked before it sizes the buffer.
    if (attempt > 0) return r != 0 ? r : kTooSmall;
    // Summed in 64 bits, since a size near 4 GiB would wrap in 32 and pass the limit.
    if (uint64_t{*size} + 0x10000u + reserve > qvn::platform::kMaxOutsideBufferBytes) return kTooSmall;
    if (r == 0 && !own && *data != nullptr) {
      // Handed out from the reader's memory: taken as it is.
      buffer.resize((*size & ~0xFFFFu) + 0x10000u + reserve);
      std::memcpy(buffer.data(), *data, *size);
      *data = buffer.data();
      return 0;
    }
    // Rounds up past the next 64 KiB step: 70000 becomes 131072, plus the reserve. Resizing may
    // move the storage, so the loop takes the data pointer afresh.
    buffer.resize((*size & ~0xFFFFu) + 0x10000u + reserve);
    // The unit is read again from the same place.
    if (r == 0 && (forward ? m_reader->SkipPrevData() : m_reader->SkipNextData()) != 0) return kTooSmall;
  }
}

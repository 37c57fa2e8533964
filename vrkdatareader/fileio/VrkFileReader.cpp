/*
 * Reads files through one interface from local descriptors, the toolbox reader, memory or an FTP
 * server. VrkAccessHandler has a factory choose between local, toolbox and FTP by path and
 * settings, and returns a reader that is already open. Every reader tracks its own byte position,
 * and reads and seeks must keep it in step with the source, since the end-of-file tests rely on
 * it. Opening, reading and SetFilePointer return 0 for success, whereas SeekFile returns true.
 * CFileChrono times the local reader's calls and the toolbox reads and logs the slow ones.
 */
#include "vrkdatareader/fileio/VrkFileReader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <strings.h>

#include "ftp/FileReaderFactory.h"
#include "mediavocab/paths/ServerList.h"
#include "mediavocab/settings/FileIoSettings.h"
#include "platform/fdio/fd_io.h"
#include "platform/paths/below_root.h"
#include "toolbox/file/FileHelpers.h"
#include "toolbox/file/FileReader.h"
#include "vrkdatareader/base/ReaderLog.h"

namespace {

constexpr int kSlowThresholdMs = 400;
// 2 MiB, the buffer CreateFileReader asks for with each FTP reader.
constexpr uint32_t kFtpBufferSize = 0x200000;

std::string SystemMessage(int error) { return error ? std::string(std::strerror(error)) : std::string(); }

// The time source shared by all CFileChrono objects. The lock covers counter and frequency
// together, so a reading is always paired with the frequency that belongs to it.
struct ChronoCounter {
  std::mutex lock;
  std::function<int64_t()> counter;
  int64_t frequency = 1000000000;
};
// The local static is built on first use, so it exists even when a reader is created during static
// initialisation.
ChronoCounter& Counter() {
  static ChronoCounter c;
  return c;
}
// Returns the current tick and stores the ticks per second. An installed counter runs with the
// lock held, so it must not call SetCounter or start a chrono itself.
int64_t ReadCounter(int64_t* pFrequency) {
  ChronoCounter& c = Counter();
  std::lock_guard lock(c.lock);
  if (c.counter) {
    *pFrequency = c.frequency;
    return c.counter();
  }
  *pFrequency = 1000000000;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Process-wide choice for CreateFileReaderWithSettings, written by SetTbxReaderConfig. Until then
// the toolbox reader is off and the limits are 64 KiB and 2 MiB.
struct TbxSettings {
  bool bUseTbx = false;
  int32_t nMinRead = 0x10000;
  int32_t nMaxRead = 0x200000;
};
TbxSettings& Settings() {
  static TbxSettings s;
  return s;
}

// Ignores case and compares only the length of pszWanted, so "seekmode" and "SeekMode2" both match
// "SeekMode". A null key matches nothing.
bool KeyIs(const char* pszKey, const char* pszWanted) {
  return pszKey && strncasecmp(pszKey, pszWanted, std::strlen(pszWanted)) == 0;
}

}  // namespace

// ---------------------------------------------------------------- CFileChrono

CVrkFileReader::CFileChrono::CFileChrono(const char* pszLabel, int nThresholdMs, const std::string& sName)
    : m_sName(sName) {
  Start(pszLabel, nThresholdMs);
}

// Stores the name only; timing begins with a later Start.
CVrkFileReader::CFileChrono::CFileChrono(const std::string& sName) : m_sName(sName) {}

// A negative threshold means "not running", so a chrono that was stopped by hand is not reported a
// second time.
CVrkFileReader::CFileChrono::~CFileChrono() {
  if (m_nThresholdMs >= 0) Stop();
}

void CVrkFileReader::CFileChrono::Start(const char* pszLabel, int nThresholdMs) {
  std::strncpy(m_szLabel, pszLabel ? pszLabel : "", 126);
  // strncpy writes no terminator when the label has 126 characters or more.
  m_szLabel[126] = 0;
  m_nThresholdMs = nThresholdMs;
  // The clock is read last, so copying the label is not part of the measured time.
  m_nStart = ReadCounter(&m_nFrequency);
}

void CVrkFileReader::CFileChrono::Stop() {
  if (m_nThresholdMs < 0) return;
  int64_t frequency = 1;
  m_nStop = ReadCounter(&frequency);
  // Ticks become milliseconds: 500,000,000 ticks at 1,000,000,000 a second are 500 ms, which is
  // logged against a threshold of 400, while exactly 400 is not. Working in double keeps the
  // product with 1000 from overflowing.
  const auto elapsed = static_cast<int64_t>(static_cast<double>(m_nStop - m_nStart) * 1000.0 /
                                            static_cast<double>(m_nFrequency ? m_nFrequency : 1));
  if (elapsed > m_nThresholdMs && VrkReaderLogger()->isInfoEnabled()) {
    LOG4CXX_INFO(VrkReaderLogger(), "** SLOW ** " << m_szLabel << " - " << elapsed << " / " << m_nThresholdMs);
  }
  m_nThresholdMs = -1;
}

// An empty function brings the steady clock back. A frequency of zero or less is stored as 1
// because it becomes a divisor. Exchange the counter only while no chrono is running, since ticks
// of two sources can't be subtracted.
void CVrkFileReader::CFileChrono::SetCounter(std::function<int64_t()> counter, int64_t nFrequency) {
  ChronoCounter& c = Counter();
  std::lock_guard lock(c.lock);
  c.counter = std::move(counter);
  c.frequency = nFrequency > 0 ? nFrequency : 1;
}

// ------------------------------------------------------------- CVrkFileReader

int CVrkFileReader::OpenFile(const char*, uint64_t) { return -1; }
// Like the other defaults beside it, this fails with -1, so an operation that a derived reader
// does not provide is reported as an error.
int CVrkFileReader::ReadFile(void*, uint32_t, uint32_t*) { return -1; }
int CVrkFileReader::SetFilePointer(const uint64_t*) { return -1; }
int CVrkFileReader::MoveFilePointer(int64_t) { return -1; }

// Builds seeking on the virtual SetFilePointer, MoveFilePointer and GetFileSize. Origin 0 counts
// from the start, 1 from the current position, 2 from the end. For 1 and 2 the value is read as
// signed: -10 cast to uint64_t, with origin 2 on a 100-byte file, leads to 90.
bool CVrkFileReader::SeekFile(uint64_t* pnPosition, int nOrigin) {
  if (!pnPosition) return false;
  switch (nOrigin) {
    case 0:
      return SetFilePointer(pnPosition) == 0;
    case 1:
      return MoveFilePointer(static_cast<int64_t>(*pnPosition)) == 0;
    case 2: {
      const int64_t size = GetFileSize();
      // A negative size is GetFileSize's failure code; without this test it would enter the sum as
      // if it were an offset.
      if (size < 0) return false;
      const int64_t target = size + static_cast<int64_t>(*pnPosition);
      if (target < 0) return false;
      const uint64_t t = static_cast<uint64_t>(target);
      if (SetFilePointer(&t) != 0) return false;
      *pnPosition = t;
      return true;
    }
    default:
      return false;
  }
}

// Goes through the virtual overload, so the result is empty for a class that does not override it.
std::string CVrkFileReader::GetFileName() {
  std::string s;
  GetFileName(s);
  return s;
}
void CVrkFileReader::GetFileName(std::string&) {}
int CVrkFileReader::GetFileName(char*, uint32_t) { return -1; }
void CVrkFileReader::SetOption(const char*, const char*) {}
int CVrkFileReader::GetOption(const char*, char*, int) { return -1; }

// Copies all or nothing and returns the length without the terminator: "clip.dv" needs 8 bytes and
// returns 7. A null buffer gives -1, one that is too small -2.
int CVrkFileReader::CopyName(const std::string& sName, char* pBuffer, uint32_t nSize) {
  if (!pBuffer) return -1;
  if (nSize < sName.size() + 1) return -2;
  std::memcpy(pBuffer, sName.c_str(), sName.size() + 1);
  return static_cast<int>(sName.size());
}

// ----------------------------------------------------------- CLocalFileReader

CLocalFileReader::~CLocalFileReader() { Close(); }

int CLocalFileReader::OpenFile(const char* pszPath, uint64_t nStartOffset) {
  // Reopening would otherwise leak the descriptor of the previous file.
  Close();
  if (!pszPath) return 1;
  const int fd = qvn::platform::OpenBelowRoot(pszPath, O_RDONLY);
  if (fd < 0) {
    // Saved at once, because building and writing the log line may change errno.
    const int error = errno;
    LOG4CXX_ERROR(VrkReaderLogger(), "CreateFile [" << pszPath << "] FAILED: " << SystemMessage(error));
    return 1;
  }
  struct stat st {};
  // Opening a directory for reading succeeds, and only the reads would fail, so it is refused
  // here.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    LOG4CXX_ERROR(VrkReaderLogger(), "CreateFile [" << pszPath << "] FAILED: " << SystemMessage(EISDIR));
    return 1;
  }
  m_fd = fd;
  m_bOpen = true;
  m_nPosition = 0;
  m_sFileName = pszPath;
  // A failed seek makes the open fail too, though the descriptor stays until Close or the
  // destructor; CreateFileReader deletes the reader in that case.
  if (nStartOffset != 0) return SetFilePointer(&nStartOffset);
  return 0;
}

void CLocalFileReader::Close() {
  m_bOpen = false;
  // Descriptor 0 is valid, hence >= 0. With m_fd at -1 afterwards, a repeated Close does nothing
  // more.
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_sFileName.clear();
}

// An unknown size counts as the end, so that loops stop. The size is fetched anew each time, so a
// file that grows stops being at its end.
bool CLocalFileReader::IsEndOfFile() {
  const int64_t size = GetFileSize();
  return size < 0 || m_nPosition >= static_cast<uint64_t>(size);
}

int CLocalFileReader::ReadFile(void* pBuffer, uint32_t nCount, uint32_t* pnBytesRead) {
  if (!m_bOpen || m_fd < 0 || !pnBytesRead) return -1;
  CFileChrono chrono("Read File", kSlowThresholdMs, m_sName);
  int error = 0;
  *pnBytesRead = static_cast<uint32_t>(qvn::platform::ReadAll(m_fd, pBuffer, nCount, error));
  // Clearing m_bOpen blocks further reads, but the descriptor stays open, so a successful seek can
  // put the reader back into use.
  if (error != 0) {
    m_bOpen = false;
    LOG4CXX_ERROR(VrkReaderLogger(), "ReadFile FAILED: " << SystemMessage(error));
    return 1;
  }
  m_nPosition += *pnBytesRead;
  return 0;
}

int CLocalFileReader::SetFilePointer(const uint64_t* pnPosition) {
  if (m_fd < 0 || !pnPosition) return -1;
  CFileChrono chrono("Set File Pointer", kSlowThresholdMs, m_sName);
  // Tested before lseek, since a larger value would turn into a negative off_t.
  if (*pnPosition > static_cast<uint64_t>(INT64_MAX) ||
      ::lseek(m_fd, static_cast<off_t>(*pnPosition), SEEK_SET) < 0) {
    const int error = errno;
    m_bOpen = false;
    LOG4CXX_ERROR(VrkReaderLogger(), "SetFilePointer(" << *pnPosition << ") FAILED: " << SystemMessage(error));
    return 1;
  }
  m_nPosition = *pnPosition;
  m_bOpen = true;
  return 0;
}

int CLocalFileReader::MoveFilePointer(int64_t nDistance) {
  if (m_fd < 0) return -1;
  CFileChrono chrono("Move File Pointer", kSlowThresholdMs, m_sName);
  // The kernel's offset is the reference here: its result is copied into m_nPosition, so the two
  // can't drift apart.
  const off_t r = ::lseek(m_fd, static_cast<off_t>(nDistance), SEEK_CUR);
  if (r < 0) {
    m_bOpen = false;
    return 1;
  }
  m_nPosition = static_cast<uint64_t>(r);
  m_bOpen = true;
  return 0;
}

// Replaces the base version with a single lseek per call and writes the resulting absolute
// position back for all three origins.
bool CLocalFileReader::SeekFile(uint64_t* pnPosition, int nOrigin) {
  if (m_fd < 0 || !pnPosition) return false;
  static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (nOrigin < 0 || nOrigin > 2) return false;
  CFileChrono chrono("Set Read File Pointer", kSlowThresholdMs, m_sName);
  // Only an absolute position is limited. With the other origins a value above INT64_MAX is simply
  // a negative distance.
  if (nOrigin == 0 && *pnPosition > static_cast<uint64_t>(INT64_MAX)) return false;
  const off_t r = ::lseek(m_fd, static_cast<off_t>(static_cast<int64_t>(*pnPosition)), kWhence[nOrigin]);
  if (r < 0) {
    m_bOpen = false;
    return false;
  }
  m_nPosition = static_cast<uint64_t>(r);
  m_bOpen = true;
  *pnPosition = m_nPosition;
  return true;
}

int64_t CLocalFileReader::GetFileSize() {
  if (m_fd < 0) return -1;
  struct stat st {};
  if (::fstat(m_fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

// ------------------------------------------------------------- CTbxFileReader

CTbxFileReader::CTbxFileReader(uint32_t nMinRead, uint32_t nMaxRead)
    : m_pReader(std::make_unique<CFileReader>("quorvane.core", qvn::settings::FileReaderSettings())) {
  m_pReader->SetMinMaxRd(nMinRead, nMaxRead);
}

CTbxFileReader::~CTbxFileReader() { Close(); }

int CTbxFileReader::OpenFile(const char* pszPath, uint64_t nStartOffset) {
  // Kept even if the open fails or the file is closed, because GetFileSize looks the size up by
  // this name.
  m_sFileName = pszPath ? pszPath : "";
  const int r = m_pReader->Open(m_sFileName.c_str());
  m_bOpen = (r == 0);
  if (r != 0) return r;
  m_nPosition = 0;
  if (nStartOffset != 0) return SetFilePointer(&nStartOffset);
  return 0;
}

void CTbxFileReader::Close() {
  m_bOpen = false;
  if (m_pReader->IsOpen()) m_pReader->Close();
}

bool CTbxFileReader::IsEndOfFile() {
  const int64_t size = GetFileSize();
  return size < 0 || m_nPosition >= static_cast<uint64_t>(size);
}

int CTbxFileReader::ReadFile(void* pBuffer, uint32_t nCount, uint32_t* pnBytesRead) {
  // Tests the toolbox reader rather than m_bOpen, so after a failed read another one may be tried
  // without seeking first.
  if (!m_pReader->IsOpen() || !pnBytesRead) return -1;
  CFileChrono chrono("Read File", kSlowThresholdMs, m_sName);
  const int r = m_pReader->ReadData(pBuffer, nCount, pnBytesRead);
  if (r != 0) {
    m_bOpen = false;
    return r;
  }
  m_nPosition += *pnBytesRead;
  return 0;
}

int CTbxFileReader::SetFilePointer(const uint64_t* pnPosition) {
  if (!m_pReader->IsOpen() || !pnPosition) return -1;
  if (m_pReader->SetFilePos(*pnPosition) != 0) {
    m_bOpen = false;
    return 1;
  }
  m_nPosition = *pnPosition;
  m_bOpen = true;
  return 0;
}

// Turns the distance into an absolute target, based on m_nPosition. At position 100, a move by
// -150 is refused with 1; a move by -40 wraps in the unsigned sum and comes out at 60.
int CTbxFileReader::MoveFilePointer(int64_t nDistance) {
  if (nDistance < 0 && static_cast<uint64_t>(-nDistance) > m_nPosition) return 1;
  const uint64_t target = m_nPosition + static_cast<uint64_t>(nDistance);
  return SetFilePointer(&target);
}

bool CTbxFileReader::SeekFile(uint64_t* pnPosition, int nOrigin) {
  if (!pnPosition || !m_pReader->IsOpen()) return false;
  bool ok = false;
  if (nOrigin == 0) {
    ok = SetFilePointer(pnPosition) == 0;
  } else if (nOrigin == 1) {
    ok = MoveFilePointer(static_cast<int64_t>(*pnPosition)) == 0;
  } else {
    // The base class handles the seek from the end and rejects unknown origins.
    return CVrkFileReader::SeekFile(pnPosition, nOrigin);
  }
  if (ok) *pnPosition = m_nPosition;
  return ok;
}

// Asks by path and not through the open reader, so it follows the current size of the file under
// that name.
int64_t CTbxFileReader::GetFileSize() {
  uint64_t size = 0;
  if (TbxGetFileSize(m_sFileName.c_str(), &size) != 0) return -1;
  return static_cast<int64_t>(size);
}

// --------------------------------------------------------- FileManagerWrapper

int FileManagerWrapper::CreateFileA(const char* pszPath) {
  const int fd = pszPath ? qvn::platform::OpenBelowRoot(pszPath, O_RDONLY) : -1;
  if (fd < 0) {
    LOG4CXX_ERROR(VrkReaderLogger(), "FAILED ::CreateFile [" << (pszPath ? pszPath : "") << "] " << SystemMessage(errno));
  }
  return fd;
}

// Here 1 means success and 0 failure, the reverse of the readers' own convention. An invalid
// handle gives 0 without a log line.
int FileManagerWrapper::CloseHandle(int fd) {
  if (fd == kInvalidHandle) return 0;
  if (::close(fd) != 0) {
    LOG4CXX_ERROR(VrkReaderLogger(), "FAILED ::CloseHandle " << SystemMessage(errno));
    return 0;
  }
  return 1;
}

bool FileManagerWrapper::ReadFile(int fd, void* pBuffer, uint32_t nCount, uint32_t* pnBytesRead) {
  int error = 0;
  *pnBytesRead = static_cast<uint32_t>(qvn::platform::ReadAll(fd, pBuffer, nCount, error));
  if (error != 0) {
    LOG4CXX_ERROR(VrkReaderLogger(), "FAILED ::ReadFile " << SystemMessage(error));
    return false;
  }
  return true;
}

int64_t FileManagerWrapper::GetFileSize(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    LOG4CXX_ERROR(VrkReaderLogger(), "FAILED ::GetFileSizeEx " << SystemMessage(errno));
    return -1;
  }
  return static_cast<int64_t>(st.st_size);
}

// Also returns 1 for success. *pnPosition goes in as an offset, signed for methods 1 and 2, and
// comes out as the absolute position; on failure it is unchanged. A method outside 0 to 2 fails
// before the table is indexed.
int FileManagerWrapper::SetFilePointer(int fd, int nMethod, uint64_t* pnPosition) {
  static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  const off_t r = (nMethod >= 0 && nMethod <= 2)
                      ? ::lseek(fd, static_cast<off_t>(static_cast<int64_t>(*pnPosition)), kWhence[nMethod])
                      : off_t(-1);
  if (r < 0) {
    LOG4CXX_ERROR(VrkReaderLogger(), "FAILED ::SetFilePointer(" << *pnPosition << ") " << SystemMessage(errno ? errno : EINVAL));
    return 0;
  }
  *pnPosition = static_cast<uint64_t>(r);
  return 1;
}

// ----------------------------------------------------------------- FileReader

FileReader::~FileReader() { Close(); }

int FileReader::OpenFile(const char* pszPath, uint64_t nStartOffset) {
  Close();
  const int fd = m_wrapper.CreateFileA(pszPath);
  if (fd == FileManagerWrapper::kInvalidHandle) return 1;
  m_fd = fd;
  m_bOpen = true;
  m_nPosition = 0;
  m_sFileName = pszPath;
  m_bHasName = true;
  if (nStartOffset != 0) return SetFilePointer(&nStartOffset);
  return 0;
}

void FileReader::Close() {
  if (m_fd != FileManagerWrapper::kInvalidHandle) m_wrapper.CloseHandle(m_fd);
  m_fd = FileManagerWrapper::kInvalidHandle;
  m_sFileName.clear();
  m_bHasName = false;
  m_bOpen = false;
}

bool FileReader::IsEndOfFile() {
  const int64_t size = GetFileSize();
  return size < 0 || m_nPosition >= static_cast<uint64_t>(size);
}

int FileReader::ReadFile(void* pBuffer, uint32_t nCount, uint32_t* pnBytesRead) {
  if (m_fd == FileManagerWrapper::kInvalidHandle || !m_bOpen || !pnBytesRead) return -1;
  if (!m_wrapper.ReadFile(m_fd, pBuffer, nCount, pnBytesRead)) {
    *pnBytesRead = 0;
    // A failed read gives up the whole file, name included, so later reads return -1 until
    // OpenFile is called again. CLocalFileReader keeps its descriptor in the same situation.
    Close();
    return 1;
  }
  m_nPosition += *pnBytesRead;
  return 0;
}

int FileReader::SetFilePointer(const uint64_t* pnPosition) {
  if (m_fd == FileManagerWrapper::kInvalidHandle || !pnPosition) return 1;
  // A copy is needed because the wrapper writes the resulting offset back, while the caller's
  // value is const. m_nPosition changes only on success.
  uint64_t position = *pnPosition;
  if (position > static_cast<uint64_t>(INT64_MAX) || !m_wrapper.SetFilePointer(m_fd, 0, &position)) return 2;
  m_nPosition = position;
  return 0;
}

int64_t FileReader::GetFileSize() {
  if (m_fd == FileManagerWrapper::kInvalidHandle) return -1;
  return m_wrapper.GetFileSize(m_fd);
}

// CopyName's length is reduced to 0 for success; its negative codes pass through. Without an open
// file the answer is -1.
int FileReader::GetFileName(char* pBuffer, uint32_t nSize) {
  if (!m_bHasName) return -1;
  const int r = CopyName(m_sFileName, pBuffer, nSize);
  return r < 0 ? r : 0;
}

// ---------------------------------------------------------- CMemoryFileReader

CMemoryFileReader::CMemoryFileReader(std::vector<uint8_t> data, std::string sFileName)
    : CNamedFileReader(std::move(sFileName)), m_data(std::move(data)) {
  m_bOpen = true;
}

// Copies the bytes, so the caller's buffer may go away afterwards.
CMemoryFileReader::CMemoryFileReader(const uint8_t* pData, size_t nSize, std::string sFileName)
    : CNamedFileReader(std::move(sFileName)), m_data(pData, pData + nSize) {
  m_bOpen = true;
}

// Loads nothing: the path only replaces the name, the data stays, and the position returns to the
// start or to nStartOffset.
int CMemoryFileReader::OpenFile(const char* pszPath, uint64_t nStartOffset) {
  if (pszPath) m_sFileName = pszPath;
  m_bOpen = true;
  m_nPosition = 0;
  if (nStartOffset != 0) return SetFilePointer(&nStartOffset);
  return 0;
}

bool CMemoryFileReader::IsEndOfFile() {
  std::lock_guard lock(m_lock);
  return m_nPosition >= m_data.size();
}

int64_t CMemoryFileReader::GetFileSize() {
  std::lock_guard lock(m_lock);
  return m_bOpen ? static_cast<int64_t>(m_data.size()) : -1;
}

// Adds bytes behind the existing ones under the lock. A reader that had reached the end finds them
// with its next ReadFile.
void CMemoryFileReader::Append(const uint8_t* pData, size_t nSize) {
  std::lock_guard lock(m_lock);
  m_data.insert(m_data.end(), pData, pData + nSize);
}

int CMemoryFileReader::ReadFile(void* pBuffer, uint32_t nCount, uint32_t* pnBytesRead) {
  std::lock_guard lock(m_lock);
  if (!m_bOpen || !pnBytesRead) return -1;
  // Counted before the outcome is known, so reads that fail or find no data are included.
  ++m_nReads;
  *pnBytesRead = 0;
  if (m_bFailReads) return 1;
  if (m_nPosition >= m_data.size()) return 0;
  // With 10 bytes held and the position at 8, a request for 5 yields 2.
  const uint64_t n = std::min<uint64_t>(nCount, m_data.size() - m_nPosition);
  if (n) std::memcpy(pBuffer, m_data.data() + m_nPosition, n);
  m_nPosition += n;
  *pnBytesRead = static_cast<uint32_t>(n);
  return 0;
}

int CMemoryFileReader::SetFilePointer(const uint64_t* pnPosition) {
  std::lock_guard lock(m_lock);
  if (!m_bOpen || !pnPosition) return -1;
  ++m_nSeeks;
  // Not limited to the data size; a read from beyond the end succeeds with 0 bytes.
  m_nPosition = *pnPosition;
  return 0;
}

int CMemoryFileReader::MoveFilePointer(int64_t nDistance) {
  std::lock_guard lock(m_lock);
  if (!m_bOpen) return -1;
  ++m_nSeeks;
  if (nDistance < 0 && static_cast<uint64_t>(-nDistance) > m_nPosition) return 1;
  m_nPosition += static_cast<uint64_t>(nDistance);
  return 0;
}

bool CMemoryFileReader::SeekFile(uint64_t* pnPosition, int nOrigin) {
  if (!pnPosition || !m_bOpen) return false;
  if (nOrigin == 0 || nOrigin == 1) {
    const bool ok = nOrigin == 0 ? SetFilePointer(pnPosition) == 0 : MoveFilePointer(static_cast<int64_t>(*pnPosition)) == 0;
    if (ok) *pnPosition = m_nPosition;
    return ok;
  }
  return CVrkFileReader::SeekFile(pnPosition, nOrigin);
}

// ------------------------------------------------------------- CFTPFileReader

CFTPFileReader::CFTPFileReader(uint32_t nBufferSize, const std::string& sName)
    : CVrkFileReader(sName), CVrkFtpClient(sName) {
  // With size 0, or if the mapping fails, the reader works unbuffered; ReadFile, SetFilePointer
  // and LogicalPosition all test m_pBuffer for this.
  if (nBufferSize != 0) {
    void* p = ::mmap(nullptr, nBufferSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) {
      m_pBuffer = static_cast<uint8_t*>(p);
      m_nBufferSize = nBufferSize;
    }
  }
  m_pRead = m_pBuffer;
}

CFTPFileReader::~CFTPFileReader() {
  FtpCloseFile(true);
  if (m_pBuffer) ::munmap(m_pBuffer, m_nBufferSize);
}

// Makes the buffer an empty window at nOffset. This must be where the stream delivers its next
// byte, or LogicalPosition and the window test in SetFilePointer would be wrong.
void CFTPFileReader::EmptyBufferAt(uint64_t nOffset) {
  m_nFilled = 0;
  m_nAvailable = 0;
  m_nBufferOffset = nOffset;
  m_pRead = m_pBuffer;
}

// The window starts at m_nBufferOffset and holds m_nFilled bytes, the last m_nAvailable of them
// unread. Offset 1000 with 500 filled and 200 available means position 1300. Without a buffer the
// stream position counts, and an unknown one is taken as 0.
uint64_t CFTPFileReader::LogicalPosition() const {
  if (!m_pBuffer) return m_nStreamPosition < 0 ? 0 : static_cast<uint64_t>(m_nStreamPosition);
  return m_nBufferOffset + m_nFilled - m_nAvailable;
}

int CFTPFileReader::OpenFile(const char* pszPath, uint64_t nStartOffset) {
  m_sPath = pszPath ? pszPath : "";
  std::string remote;
  int r = OpenUrl(m_sPath, remote);
  if (r != 0) return r;
  // When the URL leaves no remote name, only OpenUrl has run: no size is asked for and no transfer
  // starts.
  if (!remote.empty()) {
    int64_t size = 0;
    r = FtpGetFileSize(remote, &size);
    if (r != 0) return r;
    m_nFileSize = size < 0 ? 0 : static_cast<uint64_t>(size);
    r = FtpOpenFile(remote, kFtpTransferRetrieve, static_cast<int64_t>(nStartOffset), m_nSeekMode);
    if (r != 0) return r;
    m_nStreamPosition = static_cast<int64_t>(nStartOffset);
  }
  // Makes ReadChunked ask for the receive buffer size again after each open.
  m_nChunkSize = -1;
  EmptyBufferAt(nStartOffset);
  return 0;
}

void CFTPFileReader::Close() {
  FtpCloseFile(true);
  m_nStreamPosition = -1;
}

bool CFTPFileReader::IsEndOfFile() { return LogicalPosition() >= m_nFileSize; }

// Reads in pieces of at most the socket's receive buffer size. With a piece size of 8192, a
// request for 20000 is read as 8192, 8192 and 3616. If the socket option can't be read, the first
// request's size is used, and 8192 replaces a size that is not positive.
int CFTPFileReader::ReadChunked(uint8_t* pDest, uint32_t nCount, uint32_t* pnBytesRead) {
  if (m_nChunkSize == -1) {
    int size = 0;
    socklen_t len = sizeof(size);
    if (m_dataConnection.GetOption(SOL_SOCKET, SO_RCVBUF, &size, &len) != 0) size = static_cast<int>(nCount);
    m_nChunkSize = size <= 0 ? 8192 : size;
  }
  *pnBytesRead = 0;
  uint32_t remaining = nCount;
  while (remaining > 0) {
    const uint32_t want = std::min<uint32_t>(static_cast<uint32_t>(m_nChunkSize), remaining);
    uint32_t got = 0;
    const int r = FtpReadFile(pDest + *pnBytesRead, want, &got);
    if (r != 0) return r;
    *pnBytesRead += got;
    // A negative position means "unknown" and must stay so; adding to it would produce a false
    // offset.
    if (m_nStreamPosition >= 0) m_nStreamPosition += got;
    // A short piece means the stream has no more for now, so the loop returns what it has instead
    // of asking again.
    if (got < want) break;
    remaining -= got;
  }
  return 0;
}

// Serves requests from the buffer and refills it when it holds fewer bytes than asked for. One
// call returns at most what the buffer can hold, so a larger request comes back short.
int CFTPFileReader::ReadFile(void* pBuffer, uint32_t nCount, uint32_t* pnBytesRead) {
  if (!pnBytesRead) return -1;
  if (!m_pBuffer) return ReadChunked(static_cast<uint8_t*>(pBuffer), nCount, pnBytesRead);
  int refill = 0;
  if (m_nAvailable < nCount) {
    // The unread tail moves to the front to make room behind it; memmove, because the two ranges
    // may overlap.
    if (m_nAvailable && m_pRead != m_pBuffer) std::memmove(m_pBuffer, m_pRead, m_nAvailable);
    // Must come before m_nFilled changes. With offset 1000, 500 filled and 200 available, the
    // window now starts at 1300 and holds 200 bytes.
    m_nBufferOffset = m_nBufferOffset + m_nFilled - m_nAvailable;
    m_nFilled = m_nAvailable;
    m_pRead = m_pBuffer;
    uint32_t got = 0;
    refill = ReadChunked(m_pBuffer + m_nAvailable, m_nBufferSize - m_nAvailable, &got);
    if (refill == 0) {
      m_nFilled += got;
      m_nAvailable += got;
    }
  }
  // A refill error is reported only when nothing is left to hand out; otherwise the remaining
  // bytes go out first.
  if (m_nAvailable == 0) {
    *pnBytesRead = 0;
    return refill;
  }
  const uint32_t n = std::min(nCount, m_nAvailable);
  std::memcpy(pBuffer, m_pRead, n);
  *pnBytesRead = n;
  m_pRead += n;
  m_nAvailable -= n;
  return 0;
}

int CFTPFileReader::SetFilePointer(const uint64_t* pnPosition) {
  if (!pnPosition) return -1;
  const uint64_t target = *pnPosition;
  // In this mode each seek opens a new transfer, even to a place already in the buffer, and the
  // stream position counts as unknown afterwards.
  if (m_nSeekMode == kFtpSeekSite) {
    FtpCloseFile(true);
    const int r = OpenDataTransfer(kFtpTransferRetrieve, static_cast<int64_t>(target), kFtpSeekSite);
    EmptyBufferAt(target);
    m_nStreamPosition = -1;
    return r;
  }
  // A target inside the window needs no network traffic. With 1000 to 1500 buffered, 1200 leaves
  // 300 bytes available; 1500 itself also qualifies, leaves 0, and the next read continues from
  // the stream.
  if (m_pBuffer && m_nBufferOffset <= target && target <= m_nBufferOffset + m_nFilled) {
    m_pRead = m_pBuffer + (target - m_nBufferOffset);
    m_nAvailable = static_cast<uint32_t>(m_nBufferOffset + m_nFilled - target);
    return 0;
  }
  if (!m_pBuffer && m_nStreamPosition >= 0 && target == static_cast<uint64_t>(m_nStreamPosition)) return 0;
  // A running transfer can't be repositioned, so it is closed and a new one is opened at the
  // target.
  FtpCloseFile(true);
  const int r = OpenDataTransfer(kFtpTransferRetrieve, static_cast<int64_t>(target), kFtpSeekRest);
  m_nStreamPosition = r == 0 ? static_cast<int64_t>(target) : -1;
  EmptyBufferAt(target);
  return r;
}

int CFTPFileReader::MoveFilePointer(int64_t nDistance) {
  // Counts from the position the caller sees, as the stream itself is usually further on by the
  // unread bytes in the buffer.
  const uint64_t here = LogicalPosition();
  if (nDistance < 0 && static_cast<uint64_t>(-nDistance) > here) return 1;
  const uint64_t target = here + static_cast<uint64_t>(nDistance);
  return SetFilePointer(&target);
}

bool CFTPFileReader::SeekFile(uint64_t* pnPosition, int nOrigin) {
  if (!pnPosition) return false;
  bool ok = false;
  if (nOrigin == 0) {
    ok = SetFilePointer(pnPosition) == 0;
  } else if (nOrigin == 1) {
    ok = MoveFilePointer(static_cast<int64_t>(*pnPosition)) == 0;
  } else if (nOrigin == 2) {
    // Uses the size learned when the file was opened, so later growth on the server is not seen.
    const int64_t target = static_cast<int64_t>(m_nFileSize) + static_cast<int64_t>(*pnPosition);
    if (target < 0) return false;
    const uint64_t t = static_cast<uint64_t>(target);
    ok = SetFilePointer(&t) == 0;
  }
  if (ok) *pnPosition = LogicalPosition();
  return ok;
}

// Cuts the path to fit, unlike CopyName: "clip.dv" in a 5-byte buffer gives "clip" and returns 4.
int CFTPFileReader::GetFileName(char* pBuffer, uint32_t nSize) {
  if (!pBuffer || nSize == 0) return 0;
  const size_t n = std::min<size_t>(m_sPath.size(), nSize - 1);
  std::memcpy(pBuffer, m_sPath.data(), n);
  pBuffer[n] = 0;
  return static_cast<int>(n);
}

// Other keys are ignored, and a value other than FieldSeek selects kFtpSeekRest. The mode applies
// from the next OpenFile or SetFilePointer.
void CFTPFileReader::SetOption(const char* pszKey, const char* pszValue) {
  if (!KeyIs(pszKey, "SeekMode")) return;
  m_nSeekMode = KeyIs(pszValue, "FieldSeek") ? kFtpSeekSite : kFtpSeekRest;
}

int CFTPFileReader::GetOption(const char* pszKey, char* pBuffer, int nSize) {
  if (!KeyIs(pszKey, "FTPREPLY")) return -1;
  const std::string reply = GetLastReply();
  if (pBuffer && nSize > 0) {
    const size_t n = std::min<size_t>(reply.size(), static_cast<size_t>(nSize - 1));
    std::memcpy(pBuffer, reply.data(), n);
    pBuffer[n] = 0;
  }
  // The full length is returned even if the copy was cut, so a caller can detect that, or pass a
  // null buffer to learn the size.
  return static_cast<int>(reply.size());
}

// ----------------------------------------------------------- VrkAccessHandler

namespace {

// The default maker. It returns raw pointers, and whoever receives one has to delete it.
class CVrkFileReaderMaker : public IFileReaderMaker {
 public:
  CVrkFileReader* MakeLocalReader() override { return new CLocalFileReader(); }
  CVrkFileReader* MakeTbxReader(uint32_t nMinRead, uint32_t nMaxRead) override {
    return new CTbxFileReader(nMinRead, nMaxRead);
  }
  CVrkFileReader* MakeFtpReader(uint32_t nBufferSize, const std::string& sName) override {
    return new CFTPFileReader(nBufferSize, sName);
  }
};

}  // namespace

std::shared_ptr<IFileReaderMaker> VrkAccessHandler::FileReaderMaker() {
  static const std::shared_ptr<IFileReaderMaker> maker = std::make_shared<CVrkFileReaderMaker>();
  return maker;
}

// Chooses, allocates and opens a reader, which the caller must delete. Null comes back for a null
// path, for a reader that could not be made and for a failed open; only the failed open fills
// *pFailure. Without a maker of its own, a call uses the shared default one.
CVrkFileReader* VrkAccessHandler::CreateFileReader(const char* pszPath, bool bUseTbx, int32_t nMinRead,
                                                   int32_t nMaxRead, uint64_t nStartOffset, std::string sName,
                                                   std::string* pFailure, std::shared_ptr<IFileReaderMaker> pMaker) {
  if (!pszPath) return nullptr;
  FileReaderFactory factory(pMaker ? std::move(pMaker) : FileReaderMaker());
  uint32_t minRead = static_cast<uint32_t>(nMinRead);
  uint32_t maxRead = static_cast<uint32_t>(nMaxRead);
  const int kind = factory.ChooseReaderKind(pszPath, bUseTbx, minRead, maxRead);
  CVrkFileReader* reader = nullptr;
  if (kind == kFileReaderLocal) {
    reader = factory.CreateLocalFileReader();
  } else if (kind == kFileReaderToolbox) {
    LOG4CXX_INFO(VrkReaderLogger(), "- Using Tbx Reader [" << minRead << " - " << maxRead << "]");
    reader = factory.CreateTbxFileReader(minRead, maxRead);
  } else if (kind == kFileReaderFtp) {
    LOG4CXX_INFO(VrkReaderLogger(), "- Requested FTP File Reader ...");
    reader = factory.CreateFTPFileReader(kFtpBufferSize, sName);
  }
  if (!reader) {
    LOG4CXX_ERROR(VrkReaderLogger(), "*** FAILED to Allocate FileReader !!");
    return nullptr;
  }
  if (reader->OpenFile(pszPath, nStartOffset) != 0) {
    // Has to be fetched before the reader that holds it is deleted.
    if (pFailure) *pFailure = reader->OpenFailure();
    delete reader;
    return nullptr;
  }
  return reader;
}

CVrkFileReader* VrkAccessHandler::CreateFileReaderWithSettings(const char* pszPath, uint64_t nStartOffset,
                                                               std::string sName, std::string* pFailure,
                                                               std::shared_ptr<IFileReaderMaker> pMaker) {
  // Works on a copy of the settings, taken once for the whole call.
  const TbxSettings s = Settings();
  return CreateFileReader(pszPath, s.bUseTbx, s.nMinRead, s.nMaxRead, nStartOffset, std::move(sName), pFailure,
                          std::move(pMaker));
}

void VrkAccessHandler::SetTbxReaderConfig(bool bUseTbx, int32_t nMinRead, int32_t nMaxRead) {
  Settings().bUseTbx = bUseTbx;
  // Switching the toolbox reader off leaves the limits as they were, so GetTbxReaderConfig still
  // reports the last ones set.
  if (bUseTbx) {
    Settings().nMinRead = nMinRead;
    Settings().nMaxRead = nMaxRead;
  }
}

void VrkAccessHandler::GetTbxReaderConfig(bool& bUseTbx, int32_t& nMinRead, int32_t& nMaxRead) {
  bUseTbx = Settings().bUseTbx;
  nMinRead = Settings().nMinRead;
  nMaxRead = Settings().nMaxRead;
}

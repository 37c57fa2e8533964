#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

// What the unbuffered file reader and writer share: the kind of volume a
// path lies on, the direct-I/O decision, their timing and their work buffer.

namespace VrkTbx {

// The volume kinds of GetDriveType, with its numbers.
enum class DriveType : int {
  Unknown = 0,
  NoRootDir = 1,
  Removable = 2,
  Fixed = 3,
  Remote = 4,
  CdRom = 5,
  RamDisk = 6,
};

const char* DriveTypeName(DriveType t);  // "DRIVE_FIXED", ...

// The kind of the volume holding the path (or, for a file not yet created,
// its nearest existing folder): network file systems (NFS, SMB/CIFS, ...) are
// Remote, tmpfs and ramfs RamDisk, optical file systems CdRom, removable block
// devices Removable, other block devices Fixed; the null device is Unknown
// and a path with no existing folder NoRootDir.
DriveType GetDriveTypeOf(const std::string& sFullPath);

// Whether an open descriptor can do direct I/O: false when the file system
// says it cannot or when no block device lies under it (memory and network
// file systems), true when it reports an alignment or may (older kernels,
// where the first refused transfer turns direct I/O off).
bool CanDoDirectIo(int fd);

// Turns O_DIRECT off on a descriptor; true on success.
bool DropDirectIo(int fd);
// Turns O_DIRECT on again; true on success.
bool ResumeDirectIo(int fd);

// Whether every page of [qwOffset, qwOffset + qwLen) of the open file is in
// the page cache; false where the kernel cannot tell (no cachestat) and for a
// span that reaches past the file's last page.
bool IsSpanCached(int fd, uint64_t qwOffset, uint64_t qwLen);

// Linux native AIO, one read at a time per context (the reader's
// read-ahead). SetUpAio makes *pqwContext when it is 0; false (errno set)
// where the kernel refuses. SubmitAioRead sends one read; false when refused.
// Its memory must stay until the event is taken. WaitAio takes the event
// (waiting for it, or not): 1 with *pnResult set, 0 not done yet, -1 an
// unusable context. DropAio waits for a request in flight and forgets the
// context.
bool SetUpAio(uint64_t* pqwContext);
bool SubmitAioRead(uint64_t qwContext, int fd, void* p, uint32_t dwSize, uint64_t qwOffset);
int WaitAio(uint64_t qwContext, bool bWait, int64_t* pnResult);
void DropAio(uint64_t* pqwContext);

// One positioned write at a time on a thread of its own, started at the first
// request (the writer's write-behind). Native AIO cannot serve there: ext4
// runs a direct write that extends the file inside its submission.
class CWriteBehind {
 public:
  CWriteBehind();
  ~CWriteBehind();
  CWriteBehind(const CWriteBehind&) = delete;
  CWriteBehind& operator=(const CWriteBehind&) = delete;

  // Hands over one write; its memory must stay until Wait. False (errno
  // set) when the thread cannot be started or a write is in flight.
  bool Submit(int fd, const void* p, uint32_t dwSize, uint64_t qwOffset);
  // Waits for the write handed over: the bytes written, or -errno.
  int64_t Wait();
  // Waits for a write in flight, forgets its result and ends the thread
  // (the next Submit starts another).
  void End();

 private:
  struct State;
  State* m_pState;
};

inline uint64_t RoundDown(uint64_t v, uint32_t s) { return v / s * s; }
inline uint64_t RoundUp(uint64_t v, uint32_t s) { return (v + s - 1) / s * s; }

// The full path an open works on ("/dev/null" for the null device; bNull says
// which) and the kind of its volume. 0, or the open's result: 6 for no path
// or one that cannot be made absolute, 7 for no existing folder (not for the
// null device). bNull is set once there is a path.
int ResolveOpenPath(const char* pszPath, std::string& sFull, bool& bNull, DriveType& eDrive);

// Opens with O_DIRECT when bDirect asks for it; a file system that refuses
// O_DIRECT (EINVAL) gets a buffered open and bDirect turns false. errno is the
// open's own on failure.
int OpenMaybeDirect(const std::string& sFull, int nFlags, bool& bDirect);

struct CFileIoTiming;

// OpenMaybeDirect, timed: ONSLOW hears of an open slower than the timing's
// limit (with its seconds). Direct I/O is turned off again on a descriptor
// that cannot do it. -1 on failure, errno the open's own.
int OpenTimed(const std::string& sFull, int nFlags, bool& bDirect, const CFileIoTiming& timing,
              const std::function<void(double)>& onSlow);

// What a failed open leaves: closes the descriptor (-1 afterwards) and
// forgets the name. Nothing when the open succeeded (nResult 0).
void DropFailedOpen(int nResult, int& fd, std::string& sName);

// The path an open's log line names: the full one, else as given.
const char* OpenLogPath(const std::string& sFull, const char* pszPath);

// The sector size a file is transferred in: dwOverride when set, else the
// volume's; false when the volume's cannot be read. With the open regular
// file fd, a larger block of its file system is taken instead: direct
// transfers that start or end inside a block take the file system's slow path
// (ext4 serialises them and completes the block).
bool GetTransferSectorSize(const std::string& sFull, uint32_t dwOverride, uint32_t* pdwSector, int fd = -1);

// Transfer bounds in whole sectors of s: the minimum rounded up (at least one
// sector), the maximum rounded down but never below the minimum.
void AlignTransferBounds(uint32_t dwMin, uint32_t dwMax, uint32_t s, uint32_t* pdwAlignedMin,
                         uint32_t* pdwAlignedMax);

// GetTransferSectorSize, then the bounds aligned to that size; false (nothing
// set) when the volume's sector size cannot be read.
bool SetUpTransfer(const std::string& sFull, uint32_t dwOverride, int fd, uint32_t dwMin, uint32_t dwMax,
                   uint32_t* pdwSector, uint32_t* pdwAlignedMin, uint32_t* pdwAlignedMax);

// Timing of file operations. Transfers slower than dSlowTransfer and opens or
// closes slower than dSlowOpenClose (seconds) are logged.
struct CFileIoTiming {
  double dSlowOpenClose = 0.1;
  double dSlowTransfer = 1.0;
  std::function<double()> now;          // seconds of a steady clock; empty: the performance counter
  std::function<void(double)> sleep;    // seconds; empty: really sleep
  double Now() const;
  void Sleep(double dSeconds) const;
};

// Settings of the reader and writer, handed in at construction (the
// machine's, as read then, by the program's callers).
struct CFileIoSettings {
  uint32_t dwReaderNoBuffering = 0;  // not 0: the reader opens unbuffered
  uint32_t dwWriterMode = 0;         // 1: write-only mode on drives that are not fixed disks
  uint32_t dwWriterNoBuffering = 0;  // 1: the writer opens unbuffered
};

// Page-aligned memory (and so sector-aligned for every sector size up to a page,
// or aligned to the sector when that is larger).
class CAlignedBuffer {
 public:
  CAlignedBuffer() = default;
  ~CAlignedBuffer();
  CAlignedBuffer(const CAlignedBuffer&) = delete;
  CAlignedBuffer& operator=(const CAlignedBuffer&) = delete;
  bool Allocate(size_t nSize, size_t nAlign);
  // Keeps the present buffer when it has this size and at least this
  // alignment, else allocates anew; false when that fails.
  bool Ensure(size_t nSize, size_t nAlign);
  void Free();
  void Swap(CAlignedBuffer& other) noexcept;
  uint8_t* Data() const { return m_p; }
  size_t Size() const { return m_n; }
  size_t Alignment() const { return m_nAlign; }

 private:
  uint8_t* m_p = nullptr;
  size_t m_n = 0;
  size_t m_nAlign = 0;
};

// Bytes that start zeroed, of a size fixed when assigned. A large one comes
// as fresh pages from calloc, which cost nothing until used (a std::vector
// writes every byte).
class CZeroedBuffer {
 public:
  CZeroedBuffer() = default;
  CZeroedBuffer(const CZeroedBuffer&) = delete;
  CZeroedBuffer& operator=(const CZeroedBuffer&) = delete;
  // N zero bytes in place of the present ones; false (and empty) when that
  // fails.
  bool Assign(size_t n) {
    m_p.reset();
    m_n = 0;
    if (n == 0) return true;
    m_p.reset(static_cast<uint8_t*>(std::calloc(n, 1)));
    if (m_p) m_n = n;
    return m_p != nullptr;
  }
  void Free() { Assign(0); }
  uint8_t* data() const { return m_p.get(); }
  size_t size() const { return m_n; }
  bool empty() const { return m_n == 0; }

 private:
  struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, FreeDeleter> m_p;
  size_t m_n = 0;
};

}  // namespace VrkTbx

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

// Small file helpers shared by the toolbox's file classes and their callers.
// A handle is a POSIX file descriptor (-1: invalid). Results are small codes,
// 0 for success unless said otherwise.

using TbxHandle = int;
constexpr TbxHandle TBX_INVALID_HANDLE = -1;

// The system calls the helpers go through. A file is opened below its root
// (platform/paths/below_root.h): a path that leaves it fails with EXDEV.
TbxHandle TbxCreateFile(const char* pszPath, int nFlags, mode_t nMode = 0644);
bool TbxGetFileAttributes(const char* pszPath, struct stat* pStat);
bool TbxGetFileAttributesEx(const char* pszPath, struct statx* pStatx, unsigned nMask);
bool TbxGetDiskFreeSpace(const char* pszPath, struct statvfs* pStat);

int TbxSeek(TbxHandle hFile, uint64_t qwPos);
int TbxGetHandleSize(TbxHandle hFile, uint64_t* pqwSize);
// Sets the end of the file at qwSize and leaves the file position at 0.
// 1: the move failed, 2: the end could not be set (both logged).
int TbxSetHandleSize(TbxHandle hFile, uint64_t qwSize);

bool TbxPathExists(const char* pszPath);
int TbxGetFileSizeByName(const char* pszPath, uint64_t* pqwSize);
int TbxGetFileSize(const char* pszPath, uint64_t* pqwSize);
// 3 when the file cannot be opened for writing, else TbxSetHandleSize's codes.
int TbxSetFileSizeByName(const char* pszPath, uint64_t qwSize);
int TbxSetFileSize(const char* pszPath, uint64_t qwSize);

// Splits a path into drive, directory, name and extension; each out string
// may be null and is emptied first. "X:..." splits with the drive "X:";
// "\\server\share\rest" with the drive "\\server\share"; an absolute POSIX
// path with an empty drive; anything else (relative) gives empty parts.
// Both separators are understood.
void TbxSplitPath(const std::string& sPath, std::string* psDrive, std::string* psDir, std::string* psName,
                  std::string* psExt);

// True for the null device ("\\.\nul" without regard to case, or /dev/null).
bool TbxIsNullDevice(const std::string& sPath);

// Bytes per sector of the volume that holds the path: the direct-I/O offset
// alignment the kernel reports, else the logical block size of the backing
// block device, else 512. 1: no full path, 2: no volume, 3: query failed.
int TbxGetSectorSize(const char* pszPath, uint32_t* pdwBytesPerSector);

// Copies n bytes in reverse order; returns n.
size_t SwapBytes(const void* pSrc, size_t n, void* pDst);
// The byte-swapped value of the 16/32-bit word at pSrc, also stored at pDst
// when it is not null.
uint16_t Swap16(const void* pSrc, void* pDst);
uint32_t Swap32(const void* pSrc, void* pDst);

// nLength bytes from nIndex (ending early at a zero byte, clipped to the
// buffer), trailing white space removed.
std::string TbxBytesToTrimmedCString(size_t nIndex, size_t nLength, std::span<const uint8_t> bytes);

// Creation time (UTC) of the first file that matches the path ('*' and '?' in
// the name), as "DD/MM/YYYY  hh:mm:ss:mmm"; empty when nothing matches. Where
// the file system keeps no creation time, the modification time stands in.
std::string TbxGetFileCreationTime(const char* pszPath);

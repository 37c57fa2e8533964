#pragma once

// MPEG stream extractors: the video (or audio) data units of an elementary,
// program or transport stream, read through a block-buffered loader from a
// local file or an "http://" address. Every read is bounded by the file size
// and by the scan limit of one call.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "vrkdatareader/extractors/FileLoader.h"

// Kinds of stream, as DetectMpegStreamKind answers them and CreateExtractor
// takes them.
enum MpegStreamKind : int {
  kMpegKindUnknown = 0,
  kMpegKindTs188 = 2,
  kMpegKindTs204 = 3,
  kMpegKindPs1 = 4,
  kMpegKindPs2 = 5,
  kMpegKindPesVideo = 8,
  kMpegKindPesAudio = 9,
  kMpegKindVideoEs = 16,
  kMpegKindAudioEs = 17,
  kMpegKindAc3Es = 18,
  kMpegKindTooShort = -3,
};

// Kind masks of CreateExtractor.
constexpr int kMpegExtractVideo = 0x2000;
constexpr int kMpegExtractAudio = 0x4000;

// The bytes DetectMpegStreamKind reads of a file at most, and the fewest it decides on.
constexpr size_t kMpegDetectBytes = 2097152;
constexpr size_t kMpegDetectMinBytes = 2040;

// 2 or 3 when ten transport packets of 188 or 204 bytes start at AT of HEAD,
// 4 or 5 for a program-stream pack header there, else 0.
int MpegContainerKindAt(const uint8_t* head, size_t size, size_t at);
// The kind of stream in HEAD (the first bytes of a file).
int DetectMpegStreamKind(const uint8_t* head, size_t size);
// Reads up to kMpegDetectBytes of PATH (a file or an "http://" address);
// -3 when fewer than kMpegDetectMinBytes can be read.
int DetectMpegStreamKind(const std::string& path);

// Where a container's next run of payload bytes of the selected stream lies.
struct MpegPayloadChunk {
  const uint8_t* data = nullptr;
  size_t size = 0;
  uint64_t position = 0;  // file position of the packet (exact byte for an elementary stream)
  bool exact = false;     // positions inside the chunk are file positions
  bool pesStart = false;  // a PES packet begins with this chunk
  double pts = -1.0;      // its PTS in seconds, -1 when none
};

class CExtractor {
 public:
  virtual ~CExtractor();
  CExtractor(const CExtractor&) = delete;
  CExtractor& operator=(const CExtractor&) = delete;

  // Opens the file; 0, or -1 when it cannot be read or holds no stream of the kind.
  int Open(const std::string& path);
  // Opens over bytes already in memory (they must outlive the extractor).
  int OpenMemory(const uint8_t* data, size_t size);
  void Close();
  bool IsOpen() const { return m_bOpen; }
  // 0 with the current size in bytes, -1 when closed.
  int GetSize(uint64_t* size);
  int GetFileSize(uint64_t* size) { return GetSize(size); }
  // Moves the read position to POS (a container packet boundary at or before
  // it); 0, or -1 when closed or past the end.
  int Seek(uint64_t pos);

  // The loader's settings.
  void SetPreload(int64_t value) { SetPreloadCount(value); }
  void SetPreloadCount(int64_t count);
  void SetBufferSize(int64_t bytes) { SetBlockSize(bytes); }
  void SetBlockSize(int64_t bytes);
  // The most bytes one GetNextData call scans (default 20000000).
  void SetScanLimit(uint64_t bytes) { m_scanLimit = bytes ? bytes : 1; }
  // The most bytes one FindPrevData call searches back (default 20000000).
  void SetSearchLimit(uint64_t bytes) { m_searchLimit = bytes ? bytes : 1; }

  // The next data unit: with SEQUENCE from the next sequence or GOP start,
  // else the next picture (video); one frame or PES payload (audio). Copies it
  // to DST (skipped when DST is null) and gives its length, file position and
  // PTS (-1 when none; the frames of an MPEG audio elementary stream are
  // timed by their position and the stream's bit rate). 0; 2 at the end of the data; -1 closed; -2 the scan
  // limit was reached; 101 when CAPACITY is too small (LENGTH tells the size,
  // the position stays).
  int GetNextData(uint8_t* dst, uint32_t capacity, uint32_t* length, uint64_t* position, double* pts,
                  void* reserved, int sequence, int picture);
  // Moves back to the previous sequence start (video) or timestamped unit
  // (audio) before the read position; 0, -2 at the start of the file, -3
  // when the search limit is reached, -1 closed.
  int FindPrevData(uint64_t* position, double* pts);

  // Bit/s: pack mux rate, transport PCR rate or sequence header rate; 0 unknown.
  int64_t GetBitRate() const { return m_bitRate; }
  // Video PIDs of a transport stream (-1 other containers, -2 closed).
  int GetPidCount() const;
  int SelectPid(int pid);
  int GetPid() const;
  // Audio streams (program and transport streams), -1 elementary, -2 closed.
  int GetStreamCount() const;
  void SelectNextStream();

  // The file position the next read starts from (audio: just past the last
  // unit read, or the unit stepped back to).
  uint64_t GetReadPosition() const { return m_readPosition; }
  // Seconds added to every timestamp reported when the extractor was created
  // with the timestamp-offset option (0 unless set).
  void SetTimestampOffset(double seconds) { m_ptsOffset = seconds; }
  // Units starting before POS are passed over by GetNextData (the sound
  // ahead of the first picture when the timecode starts below the PTS).
  void SetSkipBefore(uint64_t pos) { m_skipBefore = pos; }

  int Kind() const { return m_kind; }
  // Blocks the loader's thread has read ahead so far.
  uint64_t BlocksReadAhead() const { return m_pLoader ? m_pLoader->BlocksReadAhead() : 0; }
  bool IsAudio() const { return m_bAudio; }

 protected:
  CExtractor(int kind, bool audio, bool syncPts);

  // Container parsing, from the open position on.
  virtual bool Probe() = 0;                            // finds the streams after opening
  virtual void Reposition(uint64_t pos) = 0;           // next chunk from packet boundary at or before POS
  virtual int NextChunk(MpegPayloadChunk& chunk) = 0;  // 1 a chunk, 0 end of data
  virtual int64_t ContainerPosition() const = 0;       // where the next chunk will be looked for
  virtual std::vector<int> StreamIds() const { return {}; }
  virtual int CurrentStreamId() const { return -1; }
  virtual bool SelectStreamId(int /*id*/) { return false; }
  virtual std::vector<int> AudioStreamIds() const { return {}; }

  CMpegFileLoader& Loader() { return *m_pLoader; }
  uint64_t FileSize();
  // Bytes pulled by the container during the current call; parsers add to it.
  void CountScanned(uint64_t n) { m_scanned += n; }
  bool ScanBudgetLeft() const { return m_scanned <= m_budget; }

  int m_kind;
  bool m_bAudio;
  bool m_bSyncPts;
  int64_t m_bitRate = 0;
  bool m_bOpen = false;
  double m_ptsOffset = 0;
  uint64_t m_skipBefore = 0;

 private:
  struct Segment {
    size_t offset;  // into m_es
    uint64_t position;
    bool exact;
    bool pesStart;
    double pts;
    bool ptsTaken;
  };
  struct UnitStart {
    size_t offset;
    bool sequence;
    size_t length;            // audio frames: their own length
    bool terminator = false;  // just after a sequence end code
  };
  int OpenSource(std::unique_ptr<IMpegByteSource> source);
  void ResetAssembly();
  bool Pull();  // appends one chunk; false at the end of data
  void Compact();
  // The next unit boundary at or after m_scan; false at the end of data.
  bool NextBoundary(UnitStart& start);
  bool NextAudioBoundary(UnitStart& start);
  bool Boundary(UnitStart& start);
  uint64_t PositionOf(size_t offset) const;
  double TakePts(size_t offset);
  void Drop(size_t offset);
  int ReadUnit(uint8_t* dst, uint32_t capacity, uint32_t* length, uint64_t* position, double* pts, int sequence);

  std::unique_ptr<CMpegFileLoader> m_pLoader;
  uint64_t m_scanLimit = 20000000;
  uint64_t m_searchLimit = 20000000;
  uint64_t m_scanned = 0;
  uint64_t m_budget = 0;
  // Payload bytes of the selected stream not yet handed out, with the
  // chunks they came from.
  std::vector<uint8_t> m_es;
  std::deque<Segment> m_segments;
  size_t m_scan = 0;         // next byte of m_es the boundary search looks at
  bool m_inHeader = false;   // a sequence or GOP header seen since the last picture
  std::deque<UnitStart> m_found;  // boundaries found and not yet handed out
  size_t m_nextFrame = SIZE_MAX;  // where the frame after the last one found starts (audio elementary streams)
  bool m_ended = false;      // the container has no more chunks
  uint64_t m_readPosition = 0;
};

// Creates and opens the extractor of PATH for the kinds of KINDMASK
// (kMpegExtractVideo, kMpegExtractAudio). CONTAINER 2 or 3 transport stream,
// 4 or 5 program stream, 16 video elementary stream, 17 MPEG audio and 18 AC-3
// elementary stream; 0 or less detects it. Null when the container is not
// recognised, does not carry the kind or cannot be opened. SYNCPTS is handed
// to the transport and program stream extractors; an audio extractor of one
// created with it reports its timestamps on the video's timecode base (the
// first GOP timecode less that picture's PTS) when that base is positive.
CExtractor* CreateExtractor(const std::string& path, int kindMask, int container, int syncPts);
// The same over bytes in memory, which must outlive the extractor.
CExtractor* CreateExtractorOverMemory(const uint8_t* data, size_t size, int kindMask, int container, int syncPts);

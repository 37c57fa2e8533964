#pragma once

// The MXF toolkit stand-in (writer half): OP1a files (also the XDCAM HD
// profile), frame-wrapped, laid out by our own KLV writer. The program
// describes its streams through an I_essence_stream_task; the file writer asks
// for one packet of each stream per edit unit, in stream order, and the
// material takes them. Bytes go to a file the writer opens itself or to the
// program's I_output_mxf_stream_task.
//
// Layout: header partition (open incomplete until close; header metadata
// with room kept by fill), body partitions carrying the index segments of
// the units written since the last one (every "index interval" units, cut at
// key frames), footer partition with the last segment, random index pack. At
// close the header is rewritten in place as closed complete, from byte 1 on
// (byte 0 never changes, so an FTP store at an offset does not truncate).
//
// File writer options (SetOption index, text):
//   0  AVC-Intra: the KAG size the partition packs record ("1024"; the
//      writer itself aligns nothing).
//   2  DNxHD essence mapping ("True").
//   5  D-10 essence mapping, content packages of constant size ("True").
//   7  Index tables written ("True").
//   8  Generic container mapping: one element per stream ("True").
//   9  D-10 content packages: system item, picture, one AES3 element ("True").
//  10  Index interval in edit units of the body partitions (default "250";
//      "0": one segment, in the footer).
//  11  The picture's aspect code: "3" 16:9, "2" 4:3, "0" (the default) 16:9
//      from 1280 pixels wide, else 4:3; HD is 16:9 whatever it says.
// Any other index is refused (false, an error in the log).
//
// Failures leave an entry in the process's error log (OpenErrorLog) with the
// calling thread's id and the writer's owner id.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform_mxftk_export.h"

namespace qvn::platform::mxftk {

// ---- error log ----------------------------------------------------------

struct ToolkitError {
  uint64_t threadId = 0;
  uint64_t ownerId = 0;
  std::u16string text;
};

class IMxfErrorLog {
 public:
  virtual ~IMxfErrorLog() = default;
  virtual bool HasPending() const = 0;
  virtual std::vector<ToolkitError> Entries() const = 0;
  virtual void ClearThread(uint64_t threadId) = 0;
  virtual void ClearOwner(uint64_t ownerId) = 0;
  virtual void ClearAll() = 0;
};

// The process's one error log.
PLATFORM_MXFTK_API std::shared_ptr<IMxfErrorLog> OpenErrorLog();
// The id the log records for the calling thread.
PLATFORM_MXFTK_API uint64_t CurrentThreadId();
// Adds an entry for the calling thread.
PLATFORM_MXFTK_API void PostToolkitError(uint64_t ownerId, const std::u16string& text);

// A mutex of this process by name, owned by a thread (it may lock again).
class IProcessMutex {
 public:
  virtual ~IProcessMutex() = default;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};
// Creates the mutex or opens the existing one (EXISTED tells which); with
// INITIALLYOWNED a creating caller holds it on return.
PLATFORM_MXFTK_API std::shared_ptr<IProcessMutex> CreateProcessMutex(const std::string& name, bool initiallyOwned,
                                                                   bool& existed);

// ---- values and descriptors ---------------------------------------------

class IMxfRational {
 public:
  virtual ~IMxfRational() = default;
  virtual int32_t Numerator() const = 0;
  virtual int32_t Denominator() const = 0;
  virtual double Value() const = 0;
};

class IMxfAes3AudioEssenceDescriptor {
 public:
  virtual ~IMxfAes3AudioEssenceDescriptor() = default;
  virtual void SetSampleRate(int32_t num, int32_t den) = 0;
  virtual void SetLocked(uint32_t value) = 0;
  virtual void SetQuantizationBits(uint32_t bits) = 0;
  virtual void SetBlockAlign(uint32_t bytes) = 0;
  virtual void SetAverageBytesPerSecond(uint32_t bytes) = 0;
  virtual void SetChannelCount(uint32_t channels) = 0;
  virtual uint32_t QuantizationBits() const = 0;
  virtual uint32_t BlockAlign() const = 0;
  virtual uint32_t ChannelCount() const = 0;
  virtual int32_t SampleRateNumerator() const = 0;
  virtual int32_t SampleRateDenominator() const = 0;
  virtual uint32_t AverageBytesPerSecond() const = 0;
};

class IMxfAncDataEssenceDescriptor {
 public:
  virtual ~IMxfAncDataEssenceDescriptor() = default;
};

// ---- the program's callbacks --------------------------------------------

// Essence kinds of get_stream_info.
inline constexpr int32_t kEssenceD10 = 1;
inline constexpr int32_t kEssenceDv = 6;
inline constexpr int32_t kEssenceMpeg2LongGop = 7;
inline constexpr int32_t kEssenceAes3 = 16;
inline constexpr int32_t kEssenceDnxhd = 21;
inline constexpr int32_t kEssenceAnc436 = 25;
// Any H.264 (intra or long GOP), Annex B access units.
inline constexpr int32_t kEssenceAvcIntra = 26;
inline constexpr int32_t kEssenceAvc = kEssenceAvcIntra;
// Compressed audio units (AAC, MPEG audio) or any other sound bytes taken as
// they come; the audio descriptor is optional (channels, bits).
inline constexpr int32_t kEssenceEncodedAudio = 28;

// Material kinds of NewStreamMaterialInterface.
inline constexpr int32_t kMaterialOp1a = 2;
inline constexpr int32_t kMaterialXdcamHd = 6;

class I_essence_stream_task {
 public:
  virtual ~I_essence_stream_task() = default;
  virtual bool is_clip_wrapped() = 0;
  virtual bool accepts_stream(int32_t index) = 0;
  virtual int32_t stream_count() = 0;
  // EXTRA is reserved (0).
  virtual void get_stream_info(int32_t index, int32_t& essenceKind, bool& isVideo, int32_t& extra) = 0;
  virtual void* get_mpeg_es_info(int32_t) { return nullptr; }
  virtual void* get_video_mxf_file_descriptor(int32_t) { return nullptr; }
  // Owned by the task.
  virtual IMxfAes3AudioEssenceDescriptor* get_audio_mxf_file_descriptor(int32_t index) = 0;
  virtual std::shared_ptr<IMxfAncDataEssenceDescriptor> get_data_mxf_file_descriptor(int32_t index) = 0;
  virtual uint32_t max_packet_size(int32_t index) = 0;
  virtual int32_t reserved_query(int32_t, int32_t, int32_t) = 0;
  // Bytes of a fixed-size stream element (0: variable).
  virtual uint32_t stream_size(int32_t index) = 0;
  virtual int64_t duration() = 0;
};

class I_output_mxf_stream_task {
 public:
  virtual ~I_output_mxf_stream_task() = default;
  virtual void data_to_read(const uint8_t* data, uint32_t size) = 0;
  virtual bool is_seekable() = 0;
  // The new position, or -1.
  virtual int64_t seekpos_request(int64_t position) = 0;
};

// ---- timecode -----------------------------------------------------------

class IMxfTimecode {
 public:
  virtual ~IMxfTimecode() = default;
  virtual int64_t FrameCount() const = 0;  // since 00:00:00:00 at the rounded rate
  virtual uint16_t RoundedRate() const = 0;
  virtual bool DropFrame() const = 0;
};

class IMxfTimecodeComponent {
 public:
  virtual ~IMxfTimecodeComponent() = default;
  virtual const IMxfTimecode& Timecode() const = 0;
  virtual int64_t Duration() const = 0;
};

class IMxfTimecodeTrack {
 public:
  virtual ~IMxfTimecodeTrack() = default;
  virtual void SetName(const std::u16string& name) = 0;
  virtual bool SetComponent(const IMxfTimecodeComponent* component) = 0;
};

// ---- material and file writer -------------------------------------------

class IMxfStreamMaterial {
 public:
  virtual ~IMxfStreamMaterial() = default;
  // Bytes taken (all of them, or 0 on failure).
  virtual uint32_t Write(int32_t index, const uint8_t* data, uint32_t size) = 0;
  virtual bool EndOfStream(int32_t index) = 0;
  virtual int64_t Origin() const = 0;
  virtual void SetOrigin(int64_t origin) = 0;
  virtual void SetDuration(int64_t duration) = 0;
};

class IMxfPackage {
 public:
  virtual ~IMxfPackage() = default;
  virtual bool AddTimecodeTrack(const IMxfTimecodeTrack* track) = 0;
  // Package B's essence edit rate; false for package A.
  virtual bool EssenceEditRate(std::unique_ptr<IMxfRational>& out) const = 0;
};

class IMxfFileWriter {
 public:
  virtual ~IMxfFileWriter() = default;
  virtual bool SetOption(int32_t index, const std::string& text) = 0;
  virtual bool SetMaterial(IMxfStreamMaterial* material) = 0;
  // 0: package A (material), 1: package B (file source). Owned by the writer.
  virtual IMxfPackage* Package(int32_t which) = 0;
  virtual bool Flush() = 0;
  virtual uint64_t OwnerId() const = 0;
  // The stream whose packet comes next; false while none is wanted.
  virtual bool WaitingStream(int32_t& index) = 0;
  virtual bool Close() = 0;
};

// ---- creation (false on failure, with a log entry) ----------------------

PLATFORM_MXFTK_API bool NewRationalInterface(std::unique_ptr<IMxfRational>& out, int32_t num, int32_t den);
PLATFORM_MXFTK_API bool InitOp1aFile(std::unique_ptr<IMxfFileWriter>& out, const std::filesystem::path& path);
PLATFORM_MXFTK_API bool InitXDcamHDFile(std::unique_ptr<IMxfFileWriter>& out, const std::filesystem::path& path);
PLATFORM_MXFTK_API bool InitOp1aStream(std::unique_ptr<IMxfFileWriter>& out, I_output_mxf_stream_task* task);
PLATFORM_MXFTK_API bool InitXDcamHDStream(std::unique_ptr<IMxfFileWriter>& out, I_output_mxf_stream_task* task);
PLATFORM_MXFTK_API bool NewStreamMaterialInterface(std::unique_ptr<IMxfStreamMaterial>& out,
                                                   I_essence_stream_task* task, int32_t materialKind,
                                                   const IMxfRational* editRate, int32_t reserved);
// TEXT "hh:mm:ss:ff" (";" before the frames when dropped).
PLATFORM_MXFTK_API bool NewTimecodeInterface(std::unique_ptr<IMxfTimecode>& out, const std::string& text,
                                             uint16_t roundedRate, bool dropFrame);
PLATFORM_MXFTK_API bool NewTimecodeInterfaceByValue(std::unique_ptr<IMxfTimecode>& out, int hours, int minutes,
                                                    int seconds, int frames, uint16_t roundedRate, bool dropFrame);
PLATFORM_MXFTK_API bool NewTimecodeComponentInterface(std::unique_ptr<IMxfTimecodeComponent>& out,
                                                      const IMxfTimecode* timecode, int64_t duration);
PLATFORM_MXFTK_API bool NewTimecodeMaterialInterface(std::unique_ptr<IMxfTimecodeTrack>& out,
                                                     const IMxfRational* editRate);
PLATFORM_MXFTK_API bool NewMxfAes3AudioEssenceDescriptorInterface(
    std::unique_ptr<IMxfAes3AudioEssenceDescriptor>& out);
PLATFORM_MXFTK_API bool NewMxfAncDataEssenceDescriptorInterface(
    std::shared_ptr<IMxfAncDataEssenceDescriptor>& out);

// ---- essence helpers (exposed for their tests and fuzz targets) ---------

// The toolkit's "TLANC" ancillary element as a standard SMPTE 436M element
// (VANC, 8-bit luma: DID, SDID, data count, user data, padded to 4 bytes).
// False for an element that is not TLANC or whose packets run past it.
PLATFORM_MXFTK_API bool TlancTo436m(const uint8_t* data, size_t size, std::vector<uint8_t>& out);

// What the writer reads of one MPEG-2 coded picture.
struct Mpeg2PictureScan {
  bool sequenceHeader = false;
  bool gopHeader = false;
  bool closedGop = false;
  int pictureType = 0;  // 1 I, 2 P, 3 B, 0 none found
  int temporalReference = -1;
  uint32_t width = 0;   // from the sequence header
  uint32_t height = 0;
  int chromaFormat = 0;      // 1 4:2:0, 2 4:2:2 (sequence extension)
  int profileAndLevel = 0;   // sequence extension byte
  uint32_t bitRate = 0;      // bit/s, from the sequence header (and extension)
  bool progressive = false;
};
PLATFORM_MXFTK_API Mpeg2PictureScan ScanMpeg2Picture(const uint8_t* data, size_t size);

// Where a long-GOP picture handed over in coded order is shown: the stored
// position of its GOP's first picture plus its temporal reference. STORED is
// the picture's own stored position (counted from the track's first); a GOP
// starts at an I picture with a GOP or sequence header, or at the first
// picture, and GOPSTART carries that position from one picture to the next
// (0 before the first). A picture without a temporal reference is shown where
// it is stored.
PLATFORM_MXFTK_API int64_t Mpeg2DisplayPosition(const Mpeg2PictureScan& scan, int64_t stored, int64_t& gopStart);
// The index entry flags of a long-GOP MPEG-2 picture in an OP-Atom file.
PLATFORM_MXFTK_API uint8_t Mpeg2AtomIndexFlags(const Mpeg2PictureScan& scan);

// What the writer reads of one H.264 access unit (Annex B): the sequence
// parameter set when the unit carries one, and the first slice's type.
struct AvcPictureScan {
  bool sps = false;
  int profile = 0;
  int level = 0;
  bool intraProfile = false;  // an intra profile (constraint_set3 in High 10, 4:2:2 or 4:4:4)
  int chromaFormat = 1;
  int bitDepth = 8;
  bool progressive = false;
  uint32_t width = 0, height = 0;  // frame, after cropping
  int log2MaxFrameNum = 0, pocType = 0, log2MaxPocLsb = 0;
  bool separateColourPlane = false;
  bool idr = false;
  int pictureType = 0;  // 1 I, 2 P, 3 B, 0 no slice found
  // pic_order_cnt_lsb of a frame picture (order type 0), -1 when unknown.
  int pocLsb = -1;
};
// PREVIOUS: the scan of an earlier unit whose parameter set still holds.
PLATFORM_MXFTK_API AvcPictureScan ScanAvcPicture(const uint8_t* data, size_t size,
                                                 const AvcPictureScan* previous = nullptr);

// Display order of long-GOP H.264 access units handed over in coded order:
// the picture order counts (two a frame) counted from the last IDR picture,
// whose stored position starts the run. A unit without a frame picture
// order count (field pictures, order types 1 and 2) is shown where it is
// stored. `sequence` is the parameter set in force, for ScanAvcPicture.
struct AvcDisplayOrder {
  AvcPictureScan sequence;
  int64_t gopStart = 0;
  int64_t pocBase = 0;
  int64_t lastPoc = 0;
};
// Where the unit SCAN (stored at STORED, counted from the track's first) is
// shown; ORDER carries the run from one unit to the next.
PLATFORM_MXFTK_API int64_t AvcDisplayPosition(const AvcPictureScan& scan, int64_t stored, AvcDisplayOrder& order);
// The index entry flags of a long-GOP H.264 access unit: IDR and I units are
// random access points (with a sequence header when they carry a parameter
// set), B units predicted both ways, the others forward.
PLATFORM_MXFTK_API uint8_t AvcIndexFlags(const AvcPictureScan& scan);

// ---- P2 card clips ------------------------------------------------------
//
// A P2 shot writes one clip of a card below its root: the video as an OP-Atom
// file CONTENTS/VIDEO/<clip>.MXF, each mono audio channel as
// CONTENTS/AUDIO/<clip>NN.MXF (NN from 00), both clip-wrapped, and the clip
// XML CONTENTS/CLIP/<clip>.XML naming them. Essence is taken as it comes;
// the files are completed when the shot ends.

// What a P2 format code means.
struct P2Format {
  int32_t code;
  int32_t essenceKind;  // kEssenceDv or kEssenceAvcIntra
  uint32_t width, height;
  int32_t rateNum, rateDen;
  bool progressive;
  uint32_t frameBytes;  // of one edit unit (0: variable)
  uint8_t dvCoding;     // DV-based picture coding byte 14 (SMPTE 383M), 0 for AVC-Intra
  uint8_t dvContainer;  // DV-based container byte 14
  uint16_t codecClass;  // "Class" of the clip XML's Codec
  const char* codecName;
  const char* frameRateText;  // "50i", "59.94p", ...
};
// Null for a code without a format.
PLATFORM_MXFTK_API const P2Format* P2FormatOf(int32_t code);

class IMxfPropertySet {
 public:
  virtual ~IMxfPropertySet() = default;
  virtual void Set(uint32_t id, const std::string& value) = 0;
  virtual std::string Get(uint32_t id) const = 0;
};
PLATFORM_MXFTK_API bool NewPropertySetInterface(std::unique_ptr<IMxfPropertySet>& out);
// The property of a P2 shot that gives its picture's aspect code: "3" 16:9,
// any other value 4:3 (HD is 16:9 whatever it says).
inline constexpr uint32_t kP2PictureAspect = 0x8083;

class IP2Shot {
 public:
  virtual ~IP2Shot() = default;
  virtual uint64_t OwnerId() const = 0;
  // The clip XML's path (known once the shot is made).
  virtual std::filesystem::path ClipXmlPath() const = 0;
};

// AUDIO holds four tasks, the missing ones null. Null (with a log entry)
// when the format is unknown, the clip name is no P2 name, the video task is
// missing or the card's folders cannot be made.
PLATFORM_MXFTK_API std::unique_ptr<IP2Shot> NewP2ShotFromStream(I_essence_stream_task* video,
                                                                I_essence_stream_task* const audio[4],
                                                                const std::string& cardRootUtf8,
                                                                const std::string& clipName, int32_t p2Format,
                                                                const IMxfTimecode* timecode, int32_t reserved,
                                                                const IMxfPropertySet* properties);
// Bytes taken of the packet (all, or 0 with a log entry on failure).
PLATFORM_MXFTK_API uint32_t P2WriteStream(IP2Shot* shot, I_essence_stream_task* task, int32_t reserved,
                                          const uint8_t* data, uint32_t size);
PLATFORM_MXFTK_API bool P2EndOfStream(IP2Shot* shot, int32_t reserved1, int32_t reserved2);
// Completes the files: durations, index tables, the clip XML.
PLATFORM_MXFTK_API bool WaitEndNewP2Shot(IP2Shot* shot);

}  // namespace qvn::platform::mxftk

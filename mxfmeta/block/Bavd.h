/*
 * Declares the description of one server block and the elements it is made of: fields, pictures or
 * GOPs, and audio pieces. A Bavd owns fixed-size tables of these elements, and its section counts
 * say how many entries are in use. Callers choose a block type, raise the counts, then fetch
 * elements by index and fill them in. Elements keep a pointer to their Bavd and ask it for the
 * video parameters they need.
 */
#pragma once

#include <cstddef>
#include <cstdint>

class Bavd;
// Used only by reference here, so the full definition is needed just where the date-timecodes are
// filled.
class TcDate;

// One video field of a block: its number and three timecodes.
struct BavdTimecode {
  uint32_t dwValue = 0;  // field count since midnight; bit 31 is a counting flag
  uint8_t byA = 0;
  uint8_t byB = 0;
  uint32_t dwUserBits = 0;
};

class BavdFieldElement {
 public:
  // Not owned. AllocateElements sets it for table entries; it is null in a standalone element, and
  // the getters allow for that.
  Bavd* m_pOwner = nullptr;
  uint32_t m_dwFieldNumber = 0;
  uint8_t m_bySelector = 0;  // primary timecode: 0, 1 or 2
  // Index 2 has its own day count below; the primary timecode, whichever index it has, uses
  // m_wDate.
  BavdTimecode m_Tc[3];
  uint16_t m_wDate = 0;    // day count of the primary timecode
  uint16_t m_wDateTc2 = 0; // day count of timecode 2

  // Resets the values but keeps the owner.
  void Clear();
  // The primary timecode (the selector's) and timecode 2 as date-timecodes.
  void GetPrimaryTcDate(TcDate& out) const;
  void GetTc2Date(TcDate& out) const;
};

// One picture (modes 1 and 2).
class BavdPictureRecord {
 public:
  // Marks a dimension that was not stored, so that the getter works from the code instead. The
  // setters never store this value.
  static constexpr uint16_t kNoDimension = 0xFFFF;
  // Marks a height for which no code was found, among other unset codes.
  static constexpr uint8_t kNoCode = 0xFF;

  Bavd* m_pOwner = nullptr;
  uint8_t m_byBlockIndex = 0;
  uint32_t m_dwOffset = 0;  // from the data start of the block that holds it
  uint32_t m_dwSize = 0;
  uint16_t m_wWidth = kNoDimension;
  // GetHeight doubles this for the two-field types, so read the height through it rather than from
  // the field.
  uint16_t m_wHeight = kNoDimension;  // lines per field for the two-field types
  bool m_bFlagA = false;
  uint8_t m_byPicture = 0;
  bool m_bFlagB = false;
  uint32_t m_dwAudioFrameCounter = 0;
  uint16_t m_wAudioSampleRemainder = 0;
  uint16_t m_wAudioSamples = 0;
  // Both codes are only fallbacks: the getters ignore them while an explicit dimension is present.
  uint8_t m_byWidthCode = kNoCode;
  uint8_t m_byHeightCode = kNoCode;

  void Clear();
  uint32_t GetWidth() const;
  uint32_t GetHeight() const;
  // Also store the code; the height is halved first for the two-field types.
  void SetWidth(uint32_t dwWidth);
  // Depends on the owner's video parameters at the time of the call; changing them later does not
  // update the stored height or code.
  void SetHeight(uint32_t dwHeight);
};

// One group of pictures (mode 3), possibly split over this and the next block.
class BavdGopRecord {
 public:
  // Bounds both per-picture arrays; the accessors below read 0 or false outside it and ignore
  // writes there.
  static constexpr int kMaxPictures = 48;

  Bavd* m_pOwner = nullptr;
  uint8_t m_byPart1Index = 0;
  uint32_t m_dwPart1Offset = 0;
  uint32_t m_dwPart1Size = 0;
  // Meaningful only while m_dwPart2Size is not 0, which is how a split GOP is recognised.
  uint8_t m_byPart2Index = 0;
  uint32_t m_dwPart2Offset = 0;
  uint32_t m_dwPart2Size = 0;
  uint32_t m_dwFirstField = 0;
  uint32_t m_dwEndField = 0;
  uint32_t m_dwHeaderSlot = 0;
  uint32_t m_dwHeaderPadding = 0;
  uint32_t m_dwTimecode = 0;
  uint8_t m_byGroup = 0;
  uint8_t m_byFlagA = 0;
  uint8_t m_byFlagB = 0;
  uint8_t m_byFlagC = 0;
  uint8_t m_PictureTypes[kMaxPictures] = {};  // 2 bits each
  bool m_PictureFlags[kMaxPictures] = {};

  void Clear();
  uint8_t GetPictureType(int k) const { return k >= 0 && k < kMaxPictures ? m_PictureTypes[k] : 0; }
  void SetPictureType(int k, uint8_t v) {
    // Keeps the low two bits only, so a value of 5 is stored as 1.
    if (k >= 0 && k < kMaxPictures) m_PictureTypes[k] = v & 3;
  }
  bool GetPictureFlag(int k) const { return k >= 0 && k < kMaxPictures && m_PictureFlags[k]; }
  void SetPictureFlag(int k, bool v) {
    if (k >= 0 && k < kMaxPictures) m_PictureFlags[k] = v;
  }
};

class BavdAudioElement {
 public:
  Bavd* m_pOwner = nullptr;
  uint8_t m_byBlockIndex = 0;
  uint32_t m_dwOffset = 0;  // from the data start
  uint32_t m_dwSize = 0;

  void Clear();
};

// Version, entry size, offset (from the block start) and count of a section.
struct BavdSection {
  // The member order matters: Reset fills this struct by position as version, size, offset, count.
  uint16_t wVersion = 0;
  uint16_t wSize = 0;
  uint32_t dwOffset = 0;
  uint16_t wCount = 0;
};

struct BavdArea {
  uint16_t wValueA = 0;
  uint16_t wValueB = 0;
  uint32_t dwOffset = 0;
};

// The description of one server block: a decoded BAVD descriptor or TBL2K
// table, or one being built by the block writer.
class Bavd {
 public:
  // Sets the length of each table and also the limit for counts and accessors, so these must
  // change together.
  static constexpr int kMaxElements = 200;
  static constexpr uint32_t kBlockSize2MB = 0x200000;
  static constexpr uint32_t kBlockSize8MB = 0x800000;
  // Set in the stored size when the block declares its own length. GetBlockSize masks it off, so
  // 0x80400000 reads as 0x400000.
  static constexpr uint32_t kDeclaredSizeFlag = 0x80000000u;
  static constexpr uint32_t kDefaultDataStart = 0x8000;
  static constexpr uint32_t kTbl2kSize = 2048;
  // The table fills the end of a 2 MB block: 0x200000 - 0x800 = 0x1FF800.
  static constexpr uint32_t kTbl2kOffset = kBlockSize2MB - kTbl2kSize;

  Bavd();
  // Copying is ruled out because the tables are raw owning pointers and their elements point back
  // to this object; a copy would free them twice.
  Bavd(const Bavd&) = delete;
  Bavd& operator=(const Bavd&) = delete;
  virtual ~Bavd();

  int AllocateElements();  // 1 on success, 0 when an allocation fails
  void Reset();

  // Call this before the setters below that return int: they refuse with 1 unless the block is
  // type 2 or 3. It discards all earlier header values and counts.
  int SetBlockType(int nType);
  int GetBlockType() const;
  uint32_t GetBlockSize() const { return m_dwBlockSize & ~kDeclaredSizeFlag; }
  uint32_t GetDataStart() const { return m_dwDataStart; }
  // Number of bytes left for content once the descriptor area or the TBL2K table is taken off.
  uint32_t GetDataAreaSize() const;
  uint8_t GetLayout() const { return m_byLayout; }
  int SetLayout(uint8_t byLayout);
  int SetBlockMode(int nMode);
  int GetBlockMode() const;

  int SetBootStrapVersion(uint16_t v);
  int SetHeaderVersion(uint16_t v);
  int SetElemFieldVersion(uint16_t v);
  int SetElemRecordVersion(uint16_t v);
  int SetElemAudioVersion(uint16_t v);
  uint16_t GetBootStrapVersion() const { return m_wBootStrapVersion; }
  uint16_t GetHeaderVersion() const { return m_wHeaderVersion; }
  uint16_t GetElemFieldVersion() const { return m_Field.wVersion; }
  uint16_t GetElemRecordVersion() const { return m_Record.wVersion; }
  uint16_t GetElemAudioVersion() const { return m_Audio.wVersion; }

  // Size in bytes of bootstrap, header and the given numbers of elements under the current
  // versions, so set the versions first.
  uint32_t GetDescriptorSize(uint32_t nFields, uint32_t nRecords, uint32_t nAudio) const;
  // Returns 0 for blocks other than types 2 and 3, although the tables themselves have the same
  // length for every type.
  int GetMaxElements() const;

  uint16_t GetFieldCount() const { return m_Field.wCount; }
  uint16_t GetRecordCount() const { return m_Record.wCount; }
  uint16_t GetAudioCount() const { return m_Audio.wCount; }
  // Counts never pass kMaxElements (nor grow without tables): 1 refuses.
  int AddFieldCount(uint16_t n) { return AddCount(m_Field.wCount, n); }
  int AddRecordCount(uint16_t n) { return AddCount(m_Record.wCount, n); }
  int AddAudioCount(uint16_t n) { return AddCount(m_Audio.wCount, n); }
  // Empties the block for refilling while header values, versions and old element contents stay.
  void ClearCounts() { m_Field.wCount = m_Record.wCount = m_Audio.wCount = 0; }

  // This and the three accessors below return null for a bad index or an absent table. The
  // pointers lead into tables this object owns, so they must not be deleted or outlive it, and
  // they allow changes even through a const Bavd.
  BavdFieldElement* GetFieldElement(int i) const;
  BavdPictureRecord* GetPictureRecord(int i) const;
  BavdGopRecord* GetGopRecord(int i) const;
  BavdAudioElement* GetAudioElement(int i) const;
  uint32_t GetHighestBlockIndex() const;

  // Header.
  uint32_t GetFirstField() const { return m_dwFirstField; }
  void SetFirstField(uint32_t v) { m_dwFirstField = v; }
  uint8_t GetVideoFormat() const { return m_byVideoFormat; }
  void SetVideoFormat(uint8_t v) { m_byVideoFormat = v; }
  uint8_t GetQuality() const { return m_byQuality; }
  void SetQuality(uint8_t v) { m_byQuality = v; }
  uint8_t GetConfigFlag() const { return m_byConfigFlag; }
  void SetConfigFlag(uint8_t v) { m_byConfigFlag = v; }
  uint8_t GetVideoStandard() const { return m_byVideoStandard; }
  void SetVideoStandard(uint8_t v) { m_byVideoStandard = v; }
  uint8_t GetVideoSystem() const { return m_byVideoSystem; }
  void SetVideoSystem(uint8_t v) { m_byVideoSystem = v; }
  uint8_t GetAspectRatio() const { return m_byAspectRatio; }
  void SetAspectRatio(uint8_t v) { m_byAspectRatio = v; }
  bool GetProgressive() const { return m_bProgressive; }
  void SetProgressive(bool v) { m_bProgressive = v; }
  bool GetVideoFlag() const { return m_bVideoFlag; }
  void SetVideoFlag(bool v) { m_bVideoFlag = v; }
  uint8_t GetPicturesPerField() const { return m_byPicturesPerField; }
  void SetPicturesPerField(uint8_t v) { m_byPicturesPerField = v; }
  uint8_t GetFieldsPerPicture() const { return m_byFieldsPerPicture; }
  void SetFieldsPerPicture(uint8_t v) { m_byFieldsPerPicture = v; }
  uint8_t GetSimultaneousCount() const { return m_bySimultaneousCount; }
  void SetSimultaneousCount(uint8_t v) { m_bySimultaneousCount = v; }
  // Reset sets the count to 1, so a fresh block is not simultaneous; any other value, 0 included,
  // counts as simultaneous.
  bool IsSimultaneous() const { return m_bySimultaneousCount != 1; }
  bool GetDualLink() const { return m_bDualLink; }
  void SetDualLink(bool v) { m_bDualLink = v; }
  uint8_t GetQuadLinkMode() const { return m_byQuadLinkMode; }
  void SetQuadLinkMode(uint8_t v) { m_byQuadLinkMode = v; }
  uint8_t GetAudioGroupCount() const { return m_byAudioGroupCount; }
  void SetAudioGroupCount(uint8_t v) { m_byAudioGroupCount = v; }
  // Reads outside the 32 entries give 0, and writes there are ignored.
  uint8_t GetAudioFormat(int i) const { return i >= 0 && i < 32 ? m_AudioFormats[i] : 0; }
  void SetAudioFormat(int i, uint8_t v) {
    if (i >= 0 && i < 32) m_AudioFormats[i] = v;
  }
  uint32_t GetAudioFrameBase() const { return m_dwAudioFrameBase; }
  void SetAudioFrameBase(uint32_t v) { m_dwAudioFrameBase = v; }
  uint16_t GetConfigValue() const { return m_wConfigValue; }
  void SetConfigValue(uint16_t v) { m_wConfigValue = v; }
  uint8_t GetAfd() const { return m_byAfd; }
  void SetAfd(uint8_t v) { m_byAfd = v; }
  uint32_t GetLegacyValueA() const { return m_dwLegacyA; }
  void SetLegacyValueA(uint32_t v) { m_dwLegacyA = v; }
  uint16_t GetLegacyValueB() const { return m_wLegacyB; }
  void SetLegacyValueB(uint16_t v) { m_wLegacyB = v; }
  // An index outside 0 to 2 yields area 0, so the reference is valid for every argument;
  // SetAreaValues ignores such an index instead.
  const BavdArea& GetArea(int i) const { return m_Areas[i < 0 || i > 2 ? 0 : i]; }
  void SetAreaValues(int i, uint16_t a, uint16_t b) {
    // The comma joins both assignments into one statement, so the range check covers the two of
    // them. The area's offset is left untouched.
    if (i >= 0 && i < 3) m_Areas[i].wValueA = a, m_Areas[i].wValueB = b;
  }

  // 0 or a positive code (5, 8, 11, 12, 13, 16-19).
  int LoadFromBuffer(const uint8_t* pBlock, uint32_t dwLength);
  int SaveToBuffer(uint8_t* pBlock, uint32_t dwLength);
  // Decodes a 2048-byte TBL2K table; 0 or a negative codec code.
  int LoadLegacyBuffer(const uint8_t* pTable, uint32_t dwLength);

 private:
  // Needed for members that have no public setter, such as the section offsets and entry sizes.
  friend class BavdCodec;
  int AddCount(uint16_t& count, uint16_t n) const;
  bool IsBavdBlock() const { return GetBlockType() == 2 || GetBlockType() == 3; }

  // Bootstrap.
  uint16_t m_wBootStrapVersion;
  // May carry kDeclaredSizeFlag; use GetBlockSize for arithmetic.
  uint32_t m_dwBlockSize;
  uint32_t m_dwDataStart;
  uint8_t m_byLayout;
  uint16_t m_wHeaderVersion;
  uint32_t m_dwHeaderOffset;
  // m_Record describes pictures or GOPs depending on the mode, which is itself encoded in its
  // version.
  BavdSection m_Field, m_Record, m_Audio;
  BavdArea m_Areas[3];

  // Header.
  uint32_t m_dwFirstField;
  uint8_t m_byVideoFormat;
  uint8_t m_byQuality;
  uint8_t m_byConfigFlag;
  uint8_t m_byVideoStandard;
  uint8_t m_byVideoSystem;
  uint8_t m_byAspectRatio;
  bool m_bProgressive;
  bool m_bVideoFlag;
  uint8_t m_byPicturesPerField;
  uint8_t m_byFieldsPerPicture;
  uint8_t m_bySimultaneousCount;
  bool m_bDualLink;
  uint8_t m_byQuadLinkMode;
  uint8_t m_byAudioGroupCount;
  uint8_t m_AudioFormats[32];
  uint32_t m_dwAudioFrameBase;
  uint16_t m_wConfigValue;
  uint8_t m_byAfd;
  uint32_t m_dwLegacyA;
  uint16_t m_wLegacyB;

  // The four tables are null until AllocateElements runs and are freed in the destructor. Reset
  // does not touch them, which is why they have initialisers here while the members above get
  // their values from Reset.
  BavdFieldElement* m_pFields = nullptr;
  BavdPictureRecord* m_pPictures = nullptr;
  BavdGopRecord* m_pGops = nullptr;
  BavdAudioElement* m_pAudio = nullptr;
};

// Picture dimensions from the codes of version-1 records.
uint32_t WidthFromCode(int nVideoStandard, uint8_t byCode);
// Gives lines per field or per picture depending on the arguments, and 0 when no height is known
// for them.
uint32_t HeightFromCode(int nVideoStandard, bool bProgressive, bool bDualLink, int nVideoFormat, uint8_t byCode);

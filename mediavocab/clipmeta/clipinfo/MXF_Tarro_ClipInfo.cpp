/*
 * Keeps clip records and descriptive data for an archive file, together with an index from field
 * numbers to file positions. The records form one chain with the main record first, whose values
 * SyncFromMainClip copies into the object's own fields. Blocks enter the index through
 * Index_Add_Block or AppendBlock, in tables created on demand; GetBlockFromField estimates a place
 * in them and walks from there to the exact entry. When the first table is missing, seeking and
 * thumbnail loading first call Load_Index, which resolves a local path and passes the object to a
 * loader callback. ApplyDefaults replaces values still marked as unset.
 */
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo.h"

#include "mediavocab/clipmeta/clipinfo/MxfMetaLogger.h"
#include "mediavocab/codec/MediaCodes.h"
#include "platform/paths/paths.h"

#include <log4cxx/level.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <new>
#include <sstream>

namespace {

constexpr char kFile[] = "MXF_Tarro_ClipInfo";

void LogInfo(const char* pszFunction, const std::string& sMessage) {
  MxfMetaLog(nullptr, log4cxx::Level::getInfo(), kFile, pszFunction, sMessage);
}

void LogError(const char* pszFunction, const std::string& sMessage) {
  MxfMetaLog(nullptr, log4cxx::Level::getError(), kFile, pszFunction, sMessage);
}

template <class... Args>
std::string Cat(const Args&... args) {
  std::ostringstream out;
  (out << ... << args);
  return out.str();
}

constexpr char kBlockFromField[] = "CMXF_Tarro_ClipInfo::GetBlockFromField";

// The seek path logs a lot: build the text only when info logging is on.
template <class... Args>
void LogSeek(const Args&... args) {
  if (MxfMetaLogEnabled(nullptr, log4cxx::Level::getInfo())) LogInfo(kBlockFromField, Cat(args...));
}

}  // namespace

CMXF_Tarro_Index_BigBlock::CMXF_Tarro_Index_BigBlock() {
  std::fill(std::begin(filepos), std::end(filepos), uint64_t{0});
  // All ones marks an unused entry and also serves as a sentinel: it lies above every field
  // GetBlockFromField accepts, so the forward walk there stops at such an entry and the backward
  // walk steps over it.
  std::fill(std::begin(first_field), std::end(first_field), 0xFFFFFFFFu);
}

CMXF_Tarro_ClipInfo::CMXF_Tarro_ClipInfo() {
  // 0xF0 in a byte means not set yet; ApplyDefaults later replaces just the entries that still
  // hold it.
  std::memset(audio_signal_types, 0xF0, sizeof(audio_signal_types));
  const std::time_t now = std::time(nullptr);
  session_date = now;
  tarro_backup_completion_time = now;
  std::tm local{};
  if (localtime_r(&now, &local) != nullptr) {
    char text[64] = {};
    // strftime returns 0 when the text does not fit and the buffer contents are then unspecified,
    // so the string is taken only on a positive result.
    if (std::strftime(text, sizeof(text), "%d %B %Y", &local) > 0) session_date_str = text;
  }
  for (int i = 0; i < 4; ++i) session_keywords[i].Format("session keyword %d", i);
}

// Clip records hang on raw pointers, so RemoveAllClipInfos is what frees them; index tables and
// thumbnail pixels sit in smart pointers.
CMXF_Tarro_ClipInfo::~CMXF_Tarro_ClipInfo() {
  ClearIndex();
  FreeThumbnails();
  RemoveAllClipInfos();
}

int32_t CMXF_Tarro_ClipInfo::GetIndexBase() const { return 0; }

void CMXF_Tarro_ClipInfo::DeleteClipRecord(CMXF_Tarro_ClipInfo_Louth* pRecord) { delete pRecord; }

CMXF_Tarro_ClipInfo_Louth* CMXF_Tarro_ClipInfo::NewClipRecord() {
  return new (std::nothrow) CMXF_Tarro_ClipInfo_Louth();
}

// ---- Clip records ---------------------------------------------------------

CMXF_Tarro_ClipInfo_Louth* CMXF_Tarro_ClipInfo::FindClipInfo(const CString& sUmId) const {
  if (m_pMainClip != nullptr && m_pMainClip->m_szUmId == sUmId) return m_pMainClip;
  for (CMXF_Tarro_ClipInfo_Louth* p = m_pFirstClip; p != nullptr; p = p->m_pNext) {
    if (p->m_szUmId == sUmId) return p;
  }
  return nullptr;
}

// Returns the existing record if the id is already known, so asking twice does not add a second
// one; otherwise links and returns a new record, or nullptr when memory runs out. An id equal to
// Id_Material makes the new record the main one; another id becomes main only while there is no
// main record.
CMXF_Tarro_ClipInfo_Louth* CMXF_Tarro_ClipInfo::CreateClipInfo(const CString& sUmId, bool bSync) {
  if (CMXF_Tarro_ClipInfo_Louth* found = FindClipInfo(sUmId)) return found;
  CMXF_Tarro_ClipInfo_Louth* rec = NewClipRecord();
  if (rec == nullptr) return nullptr;
  rec->m_szUmId = sUmId;
  rec->m_szMaterialId = Id_Material;
  rec->m_nLimitIn = static_cast<uint32_t>(IN);
  rec->m_nLimitOut = static_cast<uint32_t>(OUT);
  rec->m_nFileFieldIn = IN;
  rec->m_nFileFieldOut = OUT;
  ++m_nClipCount;
  if (!(sUmId == Id_Material)) {
    if (m_pMainClip == nullptr) {
      // The main record has to point at m_pFirstClip, because renumbering, syncing and freeing all
      // walk the chain from the main record.
      rec->m_pNext = m_pFirstClip;
      m_pMainClip = rec;
    } else if (m_pLastClip != nullptr) {
      m_pLastClip->m_pNext = rec;
      m_pLastClip = rec;
    } else if (m_pFirstClip == nullptr) {
      // This is the first record beside the main one, so it is head and tail at once and the main
      // record must be linked to it.
      m_pFirstClip = m_pLastClip = rec;
      m_pMainClip->m_pNext = rec;
    } else {
      // The others came there as former main records: no last one is known.
      rec->m_pNext = m_pFirstClip;
      m_pFirstClip = rec;
      m_pMainClip->m_pNext = rec;
    }
  } else {
    // The old main record becomes the head of the others: with main A followed by B and C,
    // creating M gives M, A, B, C. m_pLastClip is not touched, so it can stay null although the
    // list now holds a record.
    if (m_pMainClip != nullptr) {
      m_pMainClip->m_pNext = m_pFirstClip;
      m_pFirstClip = m_pMainClip;
    }
    rec->m_pNext = m_pFirstClip;
    m_pMainClip = rec;
    // Syncing overwrites the object's own fields with those of the fresh record; without bSync
    // they keep the values they had before.
    if (bSync) SyncFromMainClip();
  }
  RenumberClips();
  return rec;
}

// Creates an empty main record on first use, ahead of records already listed. Unlike
// CreateClipInfo it fills in no ids or in and out points, and it returns nullptr if the allocation
// fails.
CMXF_Tarro_ClipInfo_Louth* CMXF_Tarro_ClipInfo::GetMainClipInfo() {
  if (m_pMainClip == nullptr) {
    CMXF_Tarro_ClipInfo_Louth* rec = NewClipRecord();
    if (rec == nullptr) return nullptr;
    rec->m_pNext = m_pFirstClip;
    m_pMainClip = rec;
    ++m_nClipCount;
  }
  return m_pMainClip;
}

// Returns 0 on success, and -1 if the id is unknown, there is no main record or fewer than two
// records exist, so the last remaining record cannot be removed this way. Removing the main record
// promotes the head of the others.
int CMXF_Tarro_ClipInfo::RemoveClipInfo(const CString& sUmId) {
  if (m_nClipCount < 2 || m_pMainClip == nullptr) return -1;
  if (m_pMainClip->m_szUmId == sUmId) {
    CMXF_Tarro_ClipInfo_Louth* old = m_pMainClip;
    m_pMainClip = m_pFirstClip;
    if (m_pFirstClip != nullptr) {
      m_pFirstClip = m_pFirstClip->m_pNext;
      // The promoted record has left the list of others, so if it was also the tail, no tail
      // remains.
      if (m_pLastClip == m_pMainClip) m_pLastClip = nullptr;
    }
    if (m_pFirstClip == nullptr) m_pLastClip = nullptr;
    old->m_pNext = nullptr;
    DeleteClipRecord(old);
    // The object's fields still carry the deleted record's values and must be refreshed from the
    // promoted one.
    SyncFromMainClip();
  } else {
    // Starting at the main record gives each candidate a predecessor, so unlinking needs no
    // special case for the first of the others.
    CMXF_Tarro_ClipInfo_Louth* prev = m_pMainClip;
    CMXF_Tarro_ClipInfo_Louth* cur = m_pMainClip->m_pNext;
    while (cur != nullptr && !(cur->m_szUmId == sUmId)) {
      prev = cur;
      cur = cur->m_pNext;
    }
    if (cur == nullptr) return -1;
    prev->m_pNext = cur->m_pNext;
    if (cur == m_pFirstClip) m_pFirstClip = cur->m_pNext;
    // The main record is not counted as the tail of the others; if it precedes the removed tail,
    // that list is now empty.
    if (cur == m_pLastClip) m_pLastClip = prev == m_pMainClip ? nullptr : prev;
    cur->m_pNext = nullptr;
    DeleteClipRecord(cur);
  }
  --m_nClipCount;
  RenumberClips();
  return 0;
}

void CMXF_Tarro_ClipInfo::RemoveAllClipInfos() {
  CMXF_Tarro_ClipInfo_Louth* p = m_pMainClip != nullptr ? m_pMainClip : m_pFirstClip;
  while (p != nullptr) {
    // The link must be read before the record is deleted.
    CMXF_Tarro_ClipInfo_Louth* next = p->m_pNext;
    p->m_pNext = nullptr;
    DeleteClipRecord(p);
    p = next;
  }
  m_pMainClip = m_pFirstClip = m_pLastClip = nullptr;
  m_nClipCount = 0;
}

// Works in two directions: descriptive values flow from the main record into the object, then the
// object's IN and OUT flow into every record on the chain. Without a main record nothing changes.
void CMXF_Tarro_ClipInfo::SyncFromMainClip() {
  if (const CMXF_Tarro_ClipInfo_Louth* m = m_pMainClip) {
    Id_Louth = m->m_szUmId;
    clip_name = m->m_szClipName;
    server_name = m->m_szServerName;
    num_clip = m->m_nNumClip;
    camera = m->m_cCamera;
    camera_pref = m->m_nCameraPref;
    user_nb = m->m_nUserNb;
    short_in = m->m_nShortIn;
    short_ref = m->m_nShortRef;
    short_out = m->m_nShortOut;
    offset_tc = m->m_nOffsetTc;
    tc_system = m->m_nTcSystem;
    status = m->m_nStatus;
    rating = m->m_nRating;
    status_tarro = m->m_nStatusTarro;
    for (int i = 0; i < 5; ++i) keywords[i] = m->m_szKeyword[i];
    session_number = m->m_nSession;
    unicode_flags = m->m_nUnicodeFlags;
    fill_and_key_type = m->m_nFillAndKeyType;
    fill_and_key = m->m_szFillAndKey;
    clip_id_src = m->m_szClipIdSrc;
    camera_label = m->m_szCameraLabel;
    // The length comes from the destination, so m_abUserBits must be at least as large as
    // user_bits.
    std::memcpy(user_bits, m->m_abUserBits, sizeof(user_bits));
  }
  for (CMXF_Tarro_ClipInfo_Louth* p = m_pMainClip; p != nullptr; p = p->m_pNext) {
    p->m_nFileFieldIn = IN;
    p->m_nFileFieldOut = OUT;
  }
}

// Numbers follow chain order, so the main record gets 0; call this after a change to the links.
void CMXF_Tarro_ClipInfo::RenumberClips() {
  uint32_t n = 0;
  for (CMXF_Tarro_ClipInfo_Louth* p = m_pMainClip; p != nullptr; p = p->m_pNext) p->m_nIndex = n++;
}

// ---- Big-block index --------------------------------------------------------

int CMXF_Tarro_ClipInfo::Index_Add_Block(uint32_t nBlock, uint32_t nFirstField, uint32_t nEndField,
                                         uint64_t qwFilePos) {
  // Unlike most lookups here, which use 0 for success, this returns 1 when the block is stored and
  // 0 when the number is too high or memory runs out.
  if (nBlock > MAX_BLOCK_NUMBER) {
    LogError("CMXF_Tarro_ClipInfo::Index_Add_Block",
             Cat("Index_Add_Block: bigblock_nb=", nBlock / NB_BLOCKS_IN_BIGBLOCK,
                 " reached NB_BIGBLOCKS_IN_CLIPINFO MAX VALUE -> FAILED"));
    return 0;
  }
  const uint32_t t = nBlock / NB_BLOCKS_IN_BIGBLOCK;
  const uint32_t e = nBlock % NB_BLOCKS_IN_BIGBLOCK;
  std::unique_ptr<CMXF_Tarro_Index_BigBlock>& table = BigBlock[t];
  if (!table) {
    table.reset(new (std::nothrow) CMXF_Tarro_Index_BigBlock());
    if (!table) {
      LogError("CMXF_Tarro_ClipInfo::Index_Add_Block", Cat("Index_Add_Block: no memory for BigBlock ", t));
      return 0;
    }
    // field_in is fixed by the block that creates the table, while field_out_excluded can only
    // grow later. The block with the lowest field must therefore be added to a table first, or the
    // range will not cover it.
    table->field_in = nFirstField;
    table->field_out_excluded = nEndField;
    table->bigblock_last_block_in_use = 0;
    table->base_number = GetIndexBase();
  } else {
    if (static_cast<int32_t>(e) > table->bigblock_last_block_in_use) {
      table->bigblock_last_block_in_use = static_cast<int32_t>(e);
    }
    if (nEndField > table->field_out_excluded) table->field_out_excluded = nEndField;
  }
  table->first_field[e] = nFirstField;
  table->filepos[e] = qwFilePos;
  return 1;
}

// Returns the number given to the block, or -1. The counter moves only after a successful add, so
// a failed call leaves no gap and the next one tries the same number.
int CMXF_Tarro_ClipInfo::AppendBlock(uint32_t nFirstField, uint32_t nEndField, uint64_t qwFilePos) {
  const int32_t n = appended_block_count;
  if (n < 0 || Index_Add_Block(static_cast<uint32_t>(n), nFirstField, nEndField, qwFilePos) == 0) return -1;
  ++appended_block_count;
  return n;
}

// Returns 0 and fills whichever outputs are not null, or returns -1 and leaves them untouched when
// the number is out of range, its table is absent or the entry lies past the last one in use.
int CMXF_Tarro_ClipInfo::GetIndexEntry(uint32_t nBlock, uint32_t* pnFirstField, uint64_t* pqwFilePos) const {
  if (nBlock > MAX_BLOCK_NUMBER) return -1;
  const CMXF_Tarro_Index_BigBlock* table = BigBlock[nBlock / NB_BLOCKS_IN_BIGBLOCK].get();
  const int32_t e = static_cast<int32_t>(nBlock % NB_BLOCKS_IN_BIGBLOCK);
  if (table == nullptr || table->bigblock_last_block_in_use < 0 || e > table->bigblock_last_block_in_use) return -1;
  if (pnFirstField != nullptr) *pnFirstField = table->first_field[e];
  if (pqwFilePos != nullptr) *pqwFilePos = table->filepos[e];
  return 0;
}

// A result of 0 can mean a missing entry or a stored position of 0; call GetIndexEntry to tell
// them apart.
uint64_t CMXF_Tarro_ClipInfo::GetBlock_FilePos(uint32_t nBlock) const {
  uint64_t pos = 0;
  return GetIndexEntry(nBlock, nullptr, &pos) == 0 ? pos : 0;
}

// Adds up the highest used entry plus one per table, so a skipped entry below that point is
// counted too.
int32_t CMXF_Tarro_ClipInfo::GetIndexedBlockCount() const {
  int32_t n = 0;
  for (const auto& table : BigBlock) {
    if (table) n += table->bigblock_last_block_in_use + 1;
  }
  return n;
}

void CMXF_Tarro_ClipInfo::ClearIndex() {
  for (auto& table : BigBlock) table.reset();
  // With the tables gone, AppendBlock has to start again at block 0.
  appended_block_count = 0;
}

bool CMXF_Tarro_ClipInfo::NotFound(int32_t* pnBlock, int32_t* pnEntryIndex, uint64_t* pqwFilePos) const {
  if (pnBlock != nullptr) *pnBlock = -1;
  if (pnEntryIndex != nullptr) *pnEntryIndex = 0;
  if (pqwFilePos != nullptr) *pqwFilePos = 0;
  return false;
}

int CMXF_Tarro_ClipInfo::GetBlockFromField(uint32_t f, int32_t* pnBlock, int32_t* pnEntryIndex,
                                           uint64_t* pqwFilePos) {
  // Writing the not-found values first leaves the outputs defined on each -1 return below. The
  // search then narrows in three steps: the clip's field range, the table, and the entry within
  // that table.
  NotFound(pnBlock, pnEntryIndex, pqwFilePos);
  LogSeek("GetBlockFromField: field ", f, "   file_field_in=", static_cast<uint32_t>(file_field_in),
          "  file_field_out=", static_cast<uint32_t>(file_field_out));
  if (!BigBlock[0]) {
    LogSeek("GetBlockFromField: BigBlock 0 does not exist ?! ---> trying to load footer");
    // The empty path makes Load_Index fall back to the stored file paths. It reports no result, so
    // BigBlock[0] is tested again further down.
    Load_Index(std::string(), false);
  }
  // The range the footer just loaded brought, not the one before it.
  const auto fileIn = static_cast<uint32_t>(file_field_in);
  const auto fileOut = static_cast<uint32_t>(file_field_out);
  if (f < fileIn) {
    LogSeek("GetBlockFromField: field ", f, " < file_field_in ", fileIn);
    return -1;
  }
  if (f >= fileOut) {
    LogSeek("GetBlockFromField: field ", f, " >= file_field_out_excluded ", fileOut);
    return -1;
  }
  const CMXF_Tarro_Index_BigBlock* t0 = BigBlock[0].get();
  if (t0 == nullptr) {
    LogSeek("GetBlockFromField: BigBlock 0 does not exist ?!");
    return -1;
  }
  if (f < t0->field_in) {
    LogSeek("GetBlockFromField: field ", f, " < BigBlock[0]->field_in ", t0->field_in);
    return -1;
  }

  int i = 0;
  if (f < t0->field_out_excluded) {
    i = 0;
  } else if (!BigBlock[1]) {
    LogSeek("field ", f, " > BigBlock[0]->field_out_excluded ", t0->field_out_excluded,
            " and BigBlock[1] does not exist ?!");
    return -1;
  } else if (f < BigBlock[1]->field_out_excluded) {
    i = 1;
  } else {
    // Fields per table from the first two tables; a degenerate span gives
    // the first table past them.
    const double out1 = BigBlock[1]->field_out_excluded;
    // If BigBlock[0] starts at field 0 and BigBlock[1] ends at 2000, a table spans 1000 fields.
    // Field 4500 then gives 2 + 2500 / 1000 = 4.5 before clamping, so the search begins at table
    // 4.
    const double span = (out1 - static_cast<double>(t0->field_in)) * 0.5;
    double estimate = 2.0;
    if (span > 0.0) estimate = 2.0 + (static_cast<double>(f) - out1) / span;
    // Clamping comes before the cast because converting a double beyond the range of int is
    // undefined, and it keeps the subscript inside BigBlock.
    estimate = std::clamp(estimate, 2.0, static_cast<double>(NB_BIGBLOCKS_IN_CLIPINFO - 1));
    i = static_cast<int>(estimate);
    if (!BigBlock[i]) {
      // The estimate hit an absent table, so walk back over further absent ones to the nearest
      // table that starts at or before the field.
      int j = i - 1;
      while (j >= 0 && !(BigBlock[j] && BigBlock[j]->field_in <= f)) --j;
      if (j < 0) {
        LogSeek("field ", f, " not found in BigBlocks from ", i, " to 0 !!!");
        return -1;
      }
      i = j;
    } else if (f < BigBlock[i]->field_in) {
      // The estimate was too high. In this direction, and in the forward walk below, an absent
      // table ends the search instead of being skipped.
      int j = i - 1;
      while (j >= 0 && BigBlock[j] && BigBlock[j]->field_in > f) --j;
      if (j < 0 || !BigBlock[j]) {
        LogSeek("field ", f, " not found in BigBlocks from ", i, " to 0 !!!");
        return -1;
      }
      i = j;
    } else if (f >= BigBlock[i]->field_out_excluded) {
      int j = i + 1;
      while (j < NB_BIGBLOCKS_IN_CLIPINFO && BigBlock[j] && f >= BigBlock[j]->field_out_excluded) ++j;
      if (j >= NB_BIGBLOCKS_IN_CLIPINFO || !BigBlock[j]) {
        LogSeek("field ", f, " not found in BigBlocks from ", i, " to the end !!!");
        return -1;
      }
      i = j;
    }
  }

  const CMXF_Tarro_Index_BigBlock* t = BigBlock[i].get();
  if (t == nullptr) {
    LogSeek("BigBlock ", i, " does not exist ?!");
    return -1;
  }
  if (f < t->field_in) {
    LogSeek("field ", f, " < BigBlock[", i, "]->field_in ", t->field_in, "  !!!");
    return -1;
  }
  // The backward walks compare field_in alone, so a field lying between the end of one table and
  // the start of the next is rejected here.
  if (f >= t->field_out_excluded) {
    LogSeek("field ", f, " >= BigBlock[", i, "]->field_out_excluded ", t->field_out_excluded, "  !!!");
    return -1;
  }
  // A value of -1 would make the divisor of the per-entry calculation zero.
  if (t->bigblock_last_block_in_use < 0) {
    LogSeek("field ", f, " >= BigBlock[", i, "]->bigblock_last_block_in_use = ",
            t->bigblock_last_block_in_use, "  !!!");
    return -1;
  }

  // Fields per entry of this table; clamped before the conversion.
  const double perEntry = (static_cast<double>(t->field_out_excluded) - static_cast<double>(t->field_in)) /
                          (static_cast<double>(t->bigblock_last_block_in_use) + 1.0);
  double kEstimate = 0.0;
  // For a table covering fields 1000 to 2000 with last entry 99, perEntry is 10, so field 1234
  // gives 23.4 and the walk starts at entry 23.
  if (perEntry > 0.0) kEstimate = (static_cast<double>(f) - static_cast<double>(t->field_in)) / perEntry;
  kEstimate = std::clamp(kEstimate, 0.0, static_cast<double>(NB_BLOCKS_IN_BIGBLOCK - 1));
  const int k = static_cast<int>(kEstimate);

  // The estimate assumes blocks of equal length. Real ones may differ, so first_field decides:
  // step back while entries start after the field, or forward while the next one starts at or
  // before it.
  int j = k;
  if (f < t->first_field[k]) {
    j = k - 1;
    while (j >= 0 && t->first_field[j] > f) --j;
    // The table's range covers the field, yet no entry up to the estimate starts at or before it,
    // so the index contradicts itself; its entries are logged for diagnosis.
    if (j < 0) {
      std::ostringstream dump;
      dump << "search field " << f << " in BigBlock " << i << " (in=" << t->field_in
           << "  out=" << t->field_out_excluded << ") ---> retval=-1 !!!???";
      for (int e = 0; e < t->bigblock_last_block_in_use; ++e) {
        char line[128];
        std::snprintf(line, sizeof(line), "\nBigBlock %d block %d : field_in = %d  filepos = 0x%" PRIX64, i, e,
                      static_cast<int>(t->first_field[e]), t->filepos[e]);
        dump << line;
      }
      LogInfo(kBlockFromField, dump.str());
      return -1;
    }
  } else {
    while (j < NB_BLOCKS_IN_BIGBLOCK - 1 && f >= t->first_field[j + 1]) ++j;
  }

  // This reverses the split in Index_Add_Block, where the quotient chose the table and the
  // remainder the entry.
  const int32_t block = i * NB_BLOCKS_IN_BIGBLOCK + j;
  if (pnBlock != nullptr) *pnBlock = block;
  if (pnEntryIndex != nullptr) *pnEntryIndex = t->base_number + j;
  if (pqwFilePos != nullptr) *pqwFilePos = t->filepos[j];
  if (j == k) {
    LogSeek("field ", f, " is in block ", j, " of BigBlock ", i, " ---> block ", block, " in file");
  } else {
    LogSeek("field ", f, " is in block ", j, " (in=", t->first_field[j], ") of BigBlock ", i,
            " ---> block ", block, " in file");
  }
  return 0;
}

// ---- Thumbnails, defaults --------------------------------------------------

void CMXF_Tarro_ClipInfo::FreeThumbnails() {
  for (Thumbnail& t : thumbnails) t.pixels.reset();
}

// Returns a buffer still owned by the slot, so the caller must not free it, and the next call for
// that slot or FreeThumbnails invalidates it. The old pixels go first, so a refused size or failed
// allocation leaves the slot empty.
uint8_t* CMXF_Tarro_ClipInfo::AllocateThumbnail(int i, int32_t nWidth, int32_t nHeight) {
  if (i < 0 || i > 2) return nullptr;
  thumbnails[i].pixels.reset();
  if (nWidth < 1 || nHeight < 1 || nWidth > kMaxThumbnailSide || nHeight > kMaxThumbnailSide) return nullptr;
  // Three bytes per pixel: 160 by 90 gives 43,200. Widening before multiplying keeps the product
  // out of 32-bit int arithmetic.
  const size_t size = static_cast<size_t>(nWidth) * static_cast<size_t>(nHeight) * 3;
  thumbnails[i].pixels.reset(new (std::nothrow) uint8_t[size]);
  return thumbnails[i].pixels.get();
}

// For codecs with two codes, the progressive form takes the lower number of the pair, for example
// 9 against 10 for kAvcIntra100. Codecs not listed give 0.
int32_t CMXF_Tarro_ClipInfo::CompressionTypeFromCodec(qvn::media::ClipCodec videoCodec, bool bProgressive) {
  using qvn::media::ClipCodec;
  switch (videoCodec) {
    case ClipCodec::kImx30: case ClipCodec::kImx40: case ClipCodec::kImx50: case ClipCodec::kHdMpeg2IntraB: return 3;
    case ClipCodec::kHdMjpeg: return 1;
    case ClipCodec::kDnxhd8Low: case ClipCodec::kDnxhd8High: case ClipCodec::kDnxhd10High: return 4;
    case ClipCodec::kSdMpeg2Intra: case ClipCodec::kHdMpeg2Intra: return 2;
    case ClipCodec::kProRes422: case ClipCodec::kProRes422Hq: case ClipCodec::kProRes422Lt: return 5;
    case ClipCodec::kDvcPro50: return 8;
    case ClipCodec::kDvcProHd: return bProgressive ? 6 : 7;
    case ClipCodec::kAvcIntra50: return bProgressive ? 11 : 12;
    case ClipCodec::kAvcIntra100: return bProgressive ? 9 : 10;
    case ClipCodec::kGatewayXavcIntra50: return bProgressive ? 15 : 16;
    case ClipCodec::kGatewayXavcIntra100: return bProgressive ? 13 : 14;
    default: return 0;
  }
}

// Only values still holding their unset mark (-1, or 0xF0 for audio) are replaced, so run this
// after real values have been read. With video_format 0x20431500, standard is 2, aspectCode is 3,
// the progressive bit is set and the audio default is 0; an undefined codec then gives
// compression_type 5 and aspect_ratio 0, while a known codec gives aspect_ratio 2.
void CMXF_Tarro_ClipInfo::ApplyDefaults() {
  const uint32_t standard = video_format >> 28;
  const uint32_t aspectCode = (video_format >> 16) & 0x3F;
  const bool bProgressive = (video_format & (1u << 22)) != 0;
  const bool bCodecKnown = video_codec != qvn::media::ClipCodec::kUndefined;
  if (aspect_ratio == -1) {
    if (bCodecKnown) aspect_ratio = (standard == 2 || standard == 3 || aspectCode == 3) ? 2 : 1;
    else aspect_ratio = 0;
  }
  for (int32_t* v : {&afd, &compression_info, &stored_width, &stored_height, &quad_link_mode}) {
    if (*v == -1) *v = 0;
  }
  if (compression_type == -1) {
    compression_type = bCodecKnown ? CompressionTypeFromCodec(video_codec, bProgressive)
                                   : static_cast<int32_t>((video_format >> 8) & 0x0F);
  }
  const uint8_t signalDefault = (video_format != 0 && ((video_format >> 12) & 0x0F) == 1) ? 0 : 0xFF;
  for (uint8_t& s : audio_signal_types) {
    if (s == 0xF0) s = signalDefault;
  }
}

// ---- Archive file access ---------------------------------------------------

std::string CMXF_Tarro_ClipInfo::LocalArchivePath(const std::string& sPath, const char* pszOperation,
                                                  bool bErrorWhenEmpty) const {
  // A path from the caller wins; otherwise the first non-empty one of hires_file_path and the two
  // spare paths is used. An empty result means failure, already logged, so callers just stop.
  std::string path = sPath;
  if (path.empty()) {
    for (const CString* c : {&hires_file_path, &spare_file_path[0], &spare_file_path[1]}) {
      if (!c->IsEmpty()) {
        path = c->str();
        break;
      }
    }
  }
  if (path.empty()) {
    if (bErrorWhenEmpty) LogError(pszOperation, "no file to Open !!! ---> abort");
    else LogInfo(pszOperation, "Load_Index: unable to load index: empty filename !!!!!!!!!!!!!!!!");
    return std::string();
  }
  // The path may come from clip XML: only ever opened through the mapping,
  // and only as a regular file.
  std::filesystem::path local;
  try {
    local = qvn::platform::MapWindowsPath(path);
  } catch (const std::exception& e) {
    LogError(pszOperation, Cat("refused path ", path, ": ", e.what()));
    return std::string();
  }
  std::error_code ec;
  // With the error code overload a failed file query yields false instead of throwing, so missing
  // or unreachable files are refused here too.
  if (!std::filesystem::is_regular_file(local, ec)) {
    LogError(pszOperation, Cat("not a regular file: ", path));
    return std::string();
  }
  return local.string();
}

// Failures are only logged, so a caller that needs the index must check BigBlock afterwards.
void CMXF_Tarro_ClipInfo::Load_Index(const std::string& sPath, bool bHeader) {
  const std::string local = LocalArchivePath(sPath, "CMXF_Tarro_ClipInfo::Load_Index", false);
  if (local.empty()) return;
  const CMXF_Tarro_ArchiveLoaders loaders = m_archiveLoaders;
  if (loaders.pfnLoadIndex == nullptr) {
    LogError("CMXF_Tarro_ClipInfo::Load_Index", "Load_Index: no archive reader ---> unable to LoadIndex");
    return;
  }
  loaders.pfnLoadIndex(*this, local, bHeader);
}

// The index is loaded first when BigBlock[0] is absent, and the thumbnail loader runs afterwards
// on the same object. A failed index load does not stop the attempt.
void CMXF_Tarro_ClipInfo::Load_Thumbnails(const std::string& sPath, bool bHeader) {
  constexpr char kFn[] = "CMXF_Tarro_ClipInfo::Load_Thumbnails";
  if (!BigBlock[0]) {
    LogInfo(kFn, "BigBlock 0 does not exist ?! ---> trying to load footer");
    Load_Index(sPath, bHeader);
    char line[96];
    std::snprintf(line, sizeof(line), "after Load_Index: thumbnail_short_in_field_filepos=0x%" PRIX64,
                  thumbnails[eThumbShortIn].filepos);
    LogInfo(kFn, line);
  }
  // The path is resolved again here because Load_Index does not hand back the one it used; this
  // time an empty path is logged as an error.
  const std::string local = LocalArchivePath(sPath, kFn, true);
  if (local.empty()) return;
  const CMXF_Tarro_ArchiveLoaders loaders = m_archiveLoaders;
  if (loaders.pfnLoadThumbnails == nullptr) {
    LogError(kFn, "FAILED to Open File !!! ---> abort");
    return;
  }
  loaders.pfnLoadThumbnails(*this, local);
}

/*
 * Holds the settings, session texts, keywords and clip list of one recording, and copies them
 * deeply. The clips form a singly linked list that this object owns: AddClipInfo appends a copy at
 * the tail, GetClipInfo and GetNextClipInfo walk it, and Clear frees it. Copying relies on order,
 * because CopyFrom appends clips and so needs an empty list to start from.
 */
#include "mediavocab/clipmeta/info/VrkMXFInfo.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "mediavocab/clipmeta/common/VrkMXFErrors.h"

VrkMXFInfo::VrkMXFInfo() { Init(); }

VrkMXFInfo::VrkMXFInfo(const VrkMXFInfo& other) {
  Init();
  CopyFrom(other);
}

VrkMXFInfo& VrkMXFInfo::operator=(const VrkMXFInfo& other) {
  // Without this test, Clear would free the very clips that CopyFrom is about to read.
  if (this != &other) {
    Clear();
    CopyFrom(other);
  }
  return *this;
}

VrkMXFInfo::~VrkMXFInfo() { Clear(); }

// Sets the plain values only; texts, keywords and clips are left to Clear.
void VrkMXFInfo::Init() {
  m_nVideoSystem = 0;
  m_nVideoStandard = 1;
  m_nAspectRatio = 0;
  m_nAfd = 0;
  m_nProgressive = 0;
  m_nVideoFlag = 0;
  m_nDualLink = 0;
  m_nQuadLinkMode = 0;
  m_byVideosPerClip = 1;
  m_nVideoType = 0;
  m_nCompressionType = 0;
  std::fill(std::begin(m_AudioSignalTypes), std::end(m_AudioSignalTypes), 0);
  m_byBlockByte = 0;
  m_byNumberOfVideos = 1;
  m_byNumberOfAudioTracks = 1;
  m_nAudioType = 0;
  m_nLowResolution = 0;
  m_nVideoBitrate = 0;
  m_nDnxHdKind = 0;
  m_nProResKind = 0;
  m_nEncodingDepth = 0;
  m_nStoredWidth = m_nStoredHeight = 0;
  m_nFileFirstField = m_nFileEndField = 0;
  m_nIn = m_nOut = 0;
  m_qwSessionTime = 0;
  std::memcpy(m_szMaterialId, "        ", 9);
}

// Frees what the object owns but leaves the plain settings as they are; in an assignment CopyFrom
// overwrites those.
void VrkMXFInfo::Clear() {
  for (auto& t : m_SessionTexts) t.reset();
  m_SessionKeywords.clear();
  for (VrkMXFClipInfo* p = m_pClipHead; p != nullptr;) {
    // The link must be read before the record that holds it is deleted.
    VrkMXFClipInfo* next = p->m_pNext;
    delete p;
    p = next;
  }
  // The tail has to go too, since AddClipInfo would otherwise write its link into a freed record.
  m_pClipHead = m_pClipTail = nullptr;
  m_nClipCount = 0;
}

void VrkMXFInfo::CopyFrom(const VrkMXFInfo& o) {
  std::memcpy(m_szMaterialId, o.m_szMaterialId, sizeof(m_szMaterialId));
  m_nVideoSystem = o.m_nVideoSystem;
  m_nVideoStandard = o.m_nVideoStandard;
  m_nAspectRatio = o.m_nAspectRatio;
  m_nAfd = o.m_nAfd;
  m_nProgressive = o.m_nProgressive;
  m_nVideoFlag = o.m_nVideoFlag;
  m_nDualLink = o.m_nDualLink;
  m_nQuadLinkMode = o.m_nQuadLinkMode;
  m_byVideosPerClip = o.m_byVideosPerClip;
  m_nVideoType = o.m_nVideoType;
  m_nCompressionType = o.m_nCompressionType;
  std::copy(std::begin(o.m_AudioSignalTypes), std::end(o.m_AudioSignalTypes), m_AudioSignalTypes);
  m_byBlockByte = o.m_byBlockByte;
  m_byNumberOfVideos = o.m_byNumberOfVideos;
  m_byNumberOfAudioTracks = o.m_byNumberOfAudioTracks;
  m_nAudioType = o.m_nAudioType;
  m_nLowResolution = o.m_nLowResolution;
  m_nVideoBitrate = o.m_nVideoBitrate;
  m_nDnxHdKind = o.m_nDnxHdKind;
  m_nProResKind = o.m_nProResKind;
  m_nEncodingDepth = o.m_nEncodingDepth;
  m_nStoredWidth = o.m_nStoredWidth;
  m_nStoredHeight = o.m_nStoredHeight;
  m_nFileFirstField = o.m_nFileFirstField;
  m_nFileEndField = o.m_nFileEndField;
  m_nIn = o.m_nIn;
  m_nOut = o.m_nOut;
  m_qwSessionTime = o.m_qwSessionTime;
  // Allocation failures of the copy are not reported.
  for (int i = 0; i < 8; ++i) {
    m_SessionTexts[i].reset();
    // An absent text stays absent, which GetSessionText tells apart from an empty one.
    if (o.m_SessionTexts[i]) SetText(m_SessionTexts[i], o.m_SessionTexts[i]->c_str());
  }
  m_SessionKeywords.clear();
  for (const auto& k : o.m_SessionKeywords) AddSessionKeyword(k.c_str());
  // Appending in list order keeps the order of the clips. The new records are separate, so the two
  // objects can be changed and destroyed independently.
  for (VrkMXFClipInfo* p = o.m_pClipHead; p != nullptr; p = p->m_pNext) AddClipInfo(*p);
}

// Keeps up to eight characters and fills up with zeros, not with the spaces Init uses. Null leaves
// an empty identifier.
void VrkMXFInfo::SetMaterialId(const char* psz) {
  std::memset(m_szMaterialId, 0, sizeof(m_szMaterialId));
  for (size_t i = 0; psz != nullptr && i < 8 && psz[i] != '\0'; ++i) m_szMaterialId[i] = psz[i];
}

// Null means no change and counts as success. The old text is dropped before psz is read, so psz
// must not be the pointer GetSessionText gave for the same field. When memory runs out the field
// ends up present but empty.
uint32_t VrkMXFInfo::SetText(std::optional<std::string>& field, const char* psz) {
  if (psz == nullptr) return 0;
  field.reset();
  try {
    field.emplace(psz);
  } catch (const std::bad_alloc&) {
    field.emplace();
    return VRKMXFERR_OUT_OF_MEMORY;
  }
  return 0;
}

const char* VrkMXFInfo::GetSessionText(int i) const {
  if (i < 0 || i >= 8 || !m_SessionTexts[i]) return nullptr;
  return m_SessionTexts[i]->c_str();
}

uint32_t VrkMXFInfo::AddSessionKeyword(const char* psz) {
  // The limit is tested first, so a full list answers with the error even for null, which
  // otherwise adds nothing and succeeds.
  if (m_SessionKeywords.size() >= kMaxSessionKeywords) return VRKMXFERR_INVALID_PARAMETER;
  if (psz == nullptr) return 0;
  try {
    m_SessionKeywords.emplace_back(psz);
  } catch (const std::bad_alloc&) {
    return VRKMXFERR_OUT_OF_MEMORY;
  }
  return 0;
}

uint32_t VrkMXFInfo::SetSessionKeyword(int i, const char* psz) {
  if (i < 0 || i >= GetSessionKeywordCount()) return VRKMXFERR_INVALID_INDEX;
  if (psz == nullptr) return 0;
  try {
    m_SessionKeywords[static_cast<size_t>(i)] = psz;
  } catch (const std::bad_alloc&) {
    // A failed assignment would leave the old keyword in place; clearing it gives the same outcome
    // as a failure in SetText.
    m_SessionKeywords[static_cast<size_t>(i)].clear();
    return VRKMXFERR_OUT_OF_MEMORY;
  }
  return 0;
}

const char* VrkMXFInfo::GetSessionKeyword(int i) const {
  if (i < 0 || i >= GetSessionKeywordCount()) return nullptr;
  return m_SessionKeywords[static_cast<size_t>(i)].c_str();
}

uint32_t VrkMXFInfo::SetSessionKeywordCount(int n) {
  if (n < 0 || n > kMaxSessionKeywords) return VRKMXFERR_INVALID_PARAMETER;
  if (n < GetSessionKeywordCount()) m_SessionKeywords.resize(static_cast<size_t>(n));
  // Growing from 2 to 5 appends three empty keywords. If memory runs out on the way, those already
  // appended stay.
  while (GetSessionKeywordCount() < n)
    if (uint32_t rc = AddSessionKeyword("")) return rc;
  return 0;
}

// Stores a copy, so the caller keeps its own record.
uint32_t VrkMXFInfo::AddClipInfo(const VrkMXFClipInfo& clip) {
  auto* p = new (std::nothrow) VrkMXFClipInfo();
  if (p == nullptr) return VRKMXFERR_OUT_OF_MEMORY;
  p->Assign(clip);
  p->m_pNext = nullptr;
  if (m_pClipTail != nullptr)
    m_pClipTail->m_pNext = p;
  else
    m_pClipHead = p;
  m_pClipTail = p;
  ++m_nClipCount;
  return 0;
}

// An empty list gives null in both the result and *ppOut. The records stay owned by this object
// and must not be deleted by the caller.
VrkMXFClipInfo* VrkMXFInfo::GetClipInfo(VrkMXFClipInfo** ppOut) const {
  if (ppOut != nullptr) *ppOut = m_pClipHead;
  return m_pClipHead;
}

// At the end the result is null but *ppInOut stays on the last record, so a loop must test the
// result, not the pointer it passed in.
VrkMXFClipInfo* VrkMXFInfo::GetNextClipInfo(VrkMXFClipInfo** ppInOut) const {
  if (ppInOut == nullptr || *ppInOut == nullptr || (*ppInOut)->m_pNext == nullptr) return nullptr;
  *ppInOut = (*ppInOut)->m_pNext;
  return *ppInOut;
}

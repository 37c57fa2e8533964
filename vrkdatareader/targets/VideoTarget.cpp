/*
 * Keeps one decoded picture together with its frame record, timecodes and attachments, and governs
 * how they are copied, reset and destroyed. The picture and record are created for or handed to
 * the target and die with it; an attachment does so just when its own flag is set. CopyFrom goes
 * through the timecodes, then the record, then the picture, and the overrides of the view
 * interface reach the same private helpers after a cast to this class. Reset gives up the picture
 * through Free, while ResetForReuse leaves it in place.
 */
#include "vrkdatareader/targets/VideoTarget.h"

#include <cstring>
#include <typeinfo>

// Assigning a new object keeps the defaults in one place, the member initialisers: the matrix
// returns to 5, the structure to 3 and spare to -1, not to zero.
void CVideoFrameInfos::Reset() { *this = CVideoFrameInfos(); }

// A derived record has to override this, or its clone is cut down to the base class and CopyInfos
// loses the derived fields.
CVideoFrameInfos* CVideoFrameInfos::Clone() const { return new CVideoFrameInfos(*this); }

// CopyInfos calls this when both records have the same dynamic class, so an override reached from
// there may cast other to its own class.
int CVideoFrameInfos::CopyFrom(const CVideoFrameInfos& other) {
  chromaFormat = other.chromaFormat;
  aspectCode = other.aspectCode;
  frameRateCode = other.frameRateCode;
  matrixCoefficients = other.matrixCoefficients;
  time = other.time;
  pictureStructure = other.pictureStructure;
  spare = other.spare;
  return 0;
}

CVideoTarget::CVideoTarget(CVideoFrameInfos* infos) : m_pFrame(new CYUVFrame()), m_pInfos(infos) {}

CVideoTarget::~CVideoTarget() {
  if (m_bOwnAttach1) delete m_pAttach1;
  if (m_bOwnAttach2) delete m_pAttach2;
  delete m_pFrame;
  delete m_pInfos;
}

void CVideoTarget::ResetTimeCodes() {
  timeCode = CTimeCode();
  secondTimeCode = CTimeCode();
  thirdTimeCode = CTimeCode();
  // The extension also holds the data range, so GetDataRange gives 0 and 0 after this.
  std::memset(timeCodeExtension, 0, sizeof(timeCodeExtension));
  modeValue2 = 3;
}

void CVideoTarget::Reset() {
  ResetTimeCodes();
  if (m_pFrame != nullptr) m_pFrame->Free();
  if (m_pInfos != nullptr) m_pInfos->Reset();
  if (m_pAttach1 != nullptr) m_pAttach1->Reset();
}

void CVideoTarget::ResetForReuse() {
  ResetTimeCodes();
  if (m_pInfos != nullptr) m_pInfos->Reset();
  if (m_pAttach1 != nullptr) m_pAttach1->Reset();
  modeValue1 = 3;
  spareFlag = 0;
  useCount = 0;
  for (int32_t& g : geometry) g = 0;
  reductionShift = 0;
}

void CVideoTarget::SetDataRange(int64_t first, int64_t last) {
  static_assert(kTimeCodeExtensionSize >= 2 * sizeof(int64_t));
  // The extension is a plain byte array without 8-byte alignment, hence memcpy: first fills bytes
  // 0 to 7, last bytes 8 to 15.
  std::memcpy(timeCodeExtension, &first, sizeof(first));
  std::memcpy(timeCodeExtension + sizeof(first), &last, sizeof(last));
}

void CVideoTarget::GetDataRange(int64_t& first, int64_t& last) const {
  std::memcpy(&first, timeCodeExtension, sizeof(first));
  std::memcpy(&last, timeCodeExtension + sizeof(first), sizeof(last));
}

void CVideoTarget::CopyTimeCodes(const CVideoTarget& other) {
  timeCode = other.timeCode;
  std::memcpy(timeCodeExtension, other.timeCodeExtension, sizeof(timeCodeExtension));
  secondTimeCode = other.secondTimeCode;
  thirdTimeCode = other.thirdTimeCode;
  modeValue2 = other.modeValue2;
}

void CVideoTarget::CopyInfos(const CVideoFrameInfos* other) {
  if (other == nullptr || other == m_pInfos) return;
  // Copying in place keeps the record's address, so pointers from GetInfos stay valid; a different
  // class needs a new object.
  if (m_pInfos != nullptr && typeid(*m_pInfos) == typeid(*other)) {
    m_pInfos->CopyFrom(*other);
    return;
  }
  // Cloned before the delete, so that a throwing allocation leaves the old record in place.
  CVideoFrameInfos* clone = other->Clone();
  delete m_pInfos;
  m_pInfos = clone;
}

int32_t CVideoTarget::CopyFrom(const CVideoTarget& other) {
  if (&other == this) return m_pFrame != nullptr ? 0 : -1;
  CopyTimeCodes(other);
  CopyInfos(other.m_pInfos);
  if (m_pFrame == nullptr) return -1;
  return m_pFrame->CopyFrom(other.m_pFrame);
}

int32_t CVideoTarget::SetFrame(const CYUVFrame* frame, const CVideoFrameInfos* infos, bool reset) {
  if (reset) ResetTimeCodes();
  if (infos != nullptr) CopyInfos(infos);
  if (frame != nullptr && m_pFrame != nullptr && frame != m_pFrame) return m_pFrame->CopyFrom(frame);
  return 0;
}

CYUVFrame* CVideoTarget::SetAspectRatioCode(uint8_t code) {
  if (m_pFrame != nullptr) m_pFrame->aspectCode = code;
  if (m_pInfos != nullptr) m_pInfos->aspectCode = code;
  return m_pFrame;
}

namespace {

IVideoTargetAttachment* Attach(CVideoTarget* target, IVideoTargetAttachment*& slot, uint8_t& own,
                               IVideoTargetAttachment* p, bool owned) {
  // Attaching the object already held changes just its ownership; deleting it here would leave the
  // slot dangling.
  if (own && slot != p) delete slot;
  slot = p;
  own = owned ? 1 : 0;
  if (p != nullptr) p->SetTarget(target);
  return p;
}

}  // namespace

IVideoTargetAttachment* CVideoTarget::AttachFirst(IVideoTargetAttachment* p, bool owned) {
  return Attach(this, m_pAttach1, m_bOwnAttach1, p, owned);
}

IVideoTargetAttachment* CVideoTarget::AttachSecond(IVideoTargetAttachment* p, bool owned) {
  return Attach(this, m_pAttach2, m_bOwnAttach2, p, owned);
}

void CVideoTarget::GetDisplaySize(int* width, int* height) const {
  if (m_pFrame == nullptr) return;
  const int h = m_pFrame->height;
  // The stored width plays no part: 576 lines give 1024 with code 3 and 768 otherwise, and a shift
  // of 1 makes the former 512x288.
  const int w = m_pFrame->aspectCode == 3 ? (h * 16) / 9 : (h * 4) / 3;
  if (width != nullptr) *width = w >> reductionShift;
  if (height != nullptr) *height = h >> reductionShift;
}

uint8_t CVideoTarget::GetAspectRatio() const {
  if (m_pFrame != nullptr && m_pFrame->aspectCode != 0) return m_pFrame->aspectCode;
  if (m_pInfos != nullptr) return m_pInfos->aspectCode;
  return 0;
}

void CVideoTarget::ResetFrameInfos() {
  if (m_pInfos == nullptr) return;
  delete m_pInfos;
  // The new record is of the base class whatever the old one was, and pointers to the old one end
  // here.
  m_pInfos = new CVideoFrameInfos();
}

void CVideoTarget::CopyFrameInfosFrom(IVideoTargetView& src) {
  // Only our own targets carry a full record to copy.
  if (auto* other = dynamic_cast<CVideoTarget*>(&src)) CopyInfos(other->m_pInfos);
}

void CVideoTarget::CopyTimeCodesFrom(IVideoTargetView& src) {
  if (auto* other = dynamic_cast<CVideoTarget*>(&src)) {
    if (other != this) CopyTimeCodes(*other);
  } else {
    // A foreign view offers one timecode, so the second, the third, the extension and the field
    // mask keep their values.
    timeCode = src.GetTimeCode();
  }
}

/*
 * Prepares a title from its XML text, keys the prepared layers over each field, and keeps a
 * process-wide register of the configured effects. Config stores the parameters, has the container
 * build the layers, then hands the effect to the register, which owns it from then on. Process
 * asks the register whether the object is disabled, works out the fade opacity and keys picture,
 * background and text in that order. The register can also put one object into editing, which
 * rebuilds its layers, and it gathers timing totals that are written to the registry when it is
 * destroyed. Where both locks are held, the manager's is taken before the effect's.
 */
#include "plugins/effects/CG/CG.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <new>
#include <stdexcept>

#include "imaging/frame/AlphaKeyPlane.h"
#include "imaging/frame/FourCC.h"
#include "imaging/frame/VideoDatas.h"
#include "platform/mfc/CString.h"
#include "platform/registry/registry.h"
#include "plugins/effects/CG/model/CGLog.h"
#include "plugins/effects/Keyblend/KMData.h"
#include "plugins/effects/fxframe/FxContract.h"
#include "plugins/effects/fxframe/FxPictures.h"
#include "toolbox/file/TBXPerfCounter.h"
#include "toolbox/timecode/TimeCode.h"
#include "toolbox/timecode/VideoSystemTable.h"

namespace {

constexpr const char* kFxSource = "CG_586";
constexpr const char* kMgrSource = "AllCGMgr";
constexpr const char* kStatisticsKey = "Software\\Vrk Systems\\Velmacut Suite\\CG";

using cglog::Format;

// Lets a caller skip formatting a log text that nobody would see, which matters in Process as it
// runs for each field.
bool DebugOn() { return cglog::Logger()->isDebugEnabled(); }

CGSYSTEMTIME SystemTimeNow() {
  using namespace std::chrono;
  // One reading of the clock feeds both the calendar fields and the milliseconds, so they cannot
  // fall on different sides of a second.
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  CGSYSTEMTIME st;
  // The C library counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  st.wYear = static_cast<uint16_t>(tm.tm_year + 1900);
  st.wMonth = static_cast<uint16_t>(tm.tm_mon + 1);
  st.wDayOfWeek = static_cast<uint16_t>(tm.tm_wday);
  st.wDay = static_cast<uint16_t>(tm.tm_mday);
  st.wHour = static_cast<uint16_t>(tm.tm_hour);
  st.wMinute = static_cast<uint16_t>(tm.tm_min);
  st.wSecond = static_cast<uint16_t>(tm.tm_sec);
  st.wMilliseconds =
      static_cast<uint16_t>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  return st;
}

std::string TimeText(const CGSYSTEMTIME& t) {
  return Format("%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
}

// Reads the steady clock, not the wall clock: a duration stays right when the system time is
// changed between its start and its end.
int64_t TickCountMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool HasFields(const KMDatas* set) { return set != nullptr && set->GetNbFields() > 0; }

}  // namespace

// ---- effect -------------------------------------------------------------------

CCG_586::CCG_586() { cglog::Debug(kFxSource, "CCG_586::CCG_586", "CCG_586::CCG_586"); }

CCG_586::~CCG_586() { cglog::Debug(kFxSource, "CCG_586::~CCG_586", "CCG_586::~CCG_586"); }

// Ends the effect's life whether or not the register owns it. When RemoveCGObject finds the effect
// it has already deleted it, so after a non-zero result no member may be touched; the closing log
// call uses constants only.
void CCG_586::SelfDelete() {
  cglog::Debug(kFxSource, "CCG_586::SelfDelete", "CCG_586::SelfDelete IN");
  // An effect never configured is not registered: it is deleted here.
  if (CAllCGMgr::GetAllCGMgrPtr()->RemoveCGObject(this) == 0) {
    cglog::Debug(kFxSource, "CCG_586::SelfDelete", "CCG_586::SelfDelete OUT");
    delete this;
    return;
  }
  cglog::Debug(kFxSource, "CCG_586::SelfDelete", "CCG_586::SelfDelete OUT");
}

// Takes only plain digits, with blanks allowed on either side, up to the next tag. "<Id> 42 </Id>"
// gives 42, while "<Id>42x</Id>" and "<Id>-5</Id>" give 0. A number beyond 32 bits wraps.
uint32_t CCG_586::ParseObjectId(const char* text) {
  if (text == nullptr) return 0;
  const char* p = std::strstr(text, "<Id>");
  if (p == nullptr) return 0;
  p += 4;
  // Zero is not a blank here, so the skipping loops stop at the end of the text.
  const auto blank = [](char c) { return static_cast<unsigned char>(c) >= 1 && static_cast<unsigned char>(c) <= 32; };
  while (blank(*p)) ++p;
  if (*p < '0' || *p > '9') return 0;
  uint32_t value = 0;
  while (*p >= '0' && *p <= '9') value = value * 10u + static_cast<uint32_t>(*p++ - '0');
  while (blank(*p)) ++p;
  return *p == '<' ? value : 0;
}

void CCG_586::Config(double fxDurationMs, const char* configXml, int width, int height,
                     VrkTbx::VideoSystem videoSystem) {
  static constexpr const char* op = "CCG_586::Config";
  cglog::Debug(kFxSource, op, "CCG_586::Config IN");
  cglog::Info(kFxSource, op,
              Format("fx_duration_ms=%lf field_height=%d field_width=%d system=%u", fxDurationMs, height, width,
                     static_cast<unsigned>(videoSystem)));
  cglog::Info(kFxSource, op, configXml != nullptr ? configXml : "");
  const int64_t start = TickCountMs();
  {
    // This block ends before the manager is called. SetStoredEditedId holds the manager's lock
    // while it takes an effect's, so calling the manager with this lock held could deadlock.
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    m_dDurationMs = m_dFadeDurationMs = fxDurationMs;
    m_Config = configXml != nullptr ? configXml : "";
    m_nWidth = width;
    m_nFieldHeight = height;
    m_nFrameHeight = 0;
    m_VideoSystem = videoSystem;
    m_nObjectId = ParseObjectId(configXml);
    m_bConfigured = true;
    PrepareLocked();
  }
  CAllCGMgr* mgr = CAllCGMgr::GetAllCGMgrPtr();
  // Registration hands ownership to the manager. Configuring again is harmless, as AddCGObject
  // ignores an effect it already has.
  mgr->AddCGObject(this);
  mgr->AddStatistic(4, start, TickCountMs());
  cglog::Debug(kFxSource, op, "CCG_586::Config OUT");
}

void CCG_586::PrepareForPlay() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  PrepareLocked();
}

// Rebuilds the layers from the stored members; the caller must hold m_Lock. Without a video system
// or a known resolution for the frame height, the layers are released and Process finds nothing to
// key.
void CCG_586::PrepareLocked() {
  // The defaults are written back to the members, so Width and FieldHeight report them afterwards.
  if (m_nWidth == 0) m_nWidth = 720;
  if (m_nFieldHeight == 0) m_nFieldHeight = 288;
  // The container works in whole frames: a field height of 540 with two fields per frame gives
  // 1080.
  m_nFrameHeight = TcGetFieldsPerFrame(m_VideoSystem) * m_nFieldHeight;
  const int resolution = fxframe::VideoResolutionFromHeight(m_nFrameHeight);
  if (m_VideoSystem != VrkTbx::VS_NONE && resolution != 0) {
    m_Container.PreparePlay(m_nFrameHeight, m_nWidth, m_VideoSystem, resolution, m_Config.c_str(), 1, m_bEdit,
                            m_nEditedId);
  } else {
    m_Container.ReleaseKMDatas();
  }
}

int CCG_586::SetEditState(int bEdit, int64_t nEditedId) {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  m_bEdit = bEdit;
  m_nEditedId = nEditedId;
  return 1;
}

// Combines fade-in and fade-out into one opacity, 255 when the container reports neither. Bit 1
// marks a fade-in and bit 2 a fade-out. With a fade-in of 500 ms, position 250 gives 250 * 255 /
// 500 = 127.
int CCG_586::FadeLevel(double p) {
  double in = 0.0;
  double out = 0.0;
  const int bits = m_Container.GetFades(&in, &out);
  if (bits == 0) return 255;
  // Tolerates rounding in the position, so that one a hair before the start still counts as inside
  // the fade.
  constexpr double kEps = 0.00001;
  uint32_t level = 255;
  // A fade of no length has no effect.
  if ((bits & 1) != 0 && in > 0.0 && p >= -kEps && p <= in) level = static_cast<uint32_t>(p * 255.0 / in);
  if ((bits & 2) != 0 && out > 0.0) {
    // Time since the fade-out began. For 2000 ms with a fade-out of 500, position 1750 gives t =
    // 250 and a factor of 127; from a level of 255 that makes (255 * 127) >> 8 = 126. Multiplying
    // lets overlapping fades combine.
    const double t = p - (m_dFadeDurationMs - out);
    if (t >= -kEps && t <= out + kEps) {
      const double m = 255.0 - t * 255.0 / out;
      const uint32_t factor = m <= 0.0 ? 0u : static_cast<uint32_t>(m);
      level = ((level * factor) >> 8) & 0xFFu;
    }
  }
  return static_cast<int>(std::min<uint32_t>(level, 255u));
}

void CCG_586::Process(CVideoTarget* target, double positionMs) {
  static constexpr const char* op = "CCG_586::Process";
  cglog::Debug(kFxSource, op, "CCG_586::Process");
  // Taken before the effect's lock: a host re-preparing this effect holds
  // the manager's lock and then takes the effect's.
  if (CAllCGMgr::GetAllCGMgrPtr()->IsDisabled(m_nObjectId)) {
    cglog::Debug(kFxSource, op, "CCG_586::Process - disabled");
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  CYUVFrame* picture = target != nullptr ? target->GetFrame() : nullptr;
  // A missing target or frame takes the same path as a wrong pixel format: it throws rather than
  // leaving the field unkeyed without notice.
  if (picture == nullptr || picture->fourCC != fourcc::YYUV) {
    cglog::Debug(kFxSource, op, "CCG_586::Process bad format");
    throw std::runtime_error("CKeyblend_586::Process : unsupported input format");
  }
  const uint8_t opacity = static_cast<uint8_t>(FadeLevel(positionMs));
  const CTimeCode tc = TcFromMilliseconds(positionMs, m_VideoSystem, false);
  const uint32_t count = tc.GetFieldCount();
  const CCGContainer& c = m_Container;
  if (DebugOn()) {
    cglog::Debug(kFxSource, op,
                 Format("CCG_586::Process - TC=%s (%u) m_pKMDatas=%p m_bPicture=%d m_pKMPictureDatas=%p "
                        "m_bBackground=%d m_pKMDatasBack=%p",
                        tc.ToString(4098), count, static_cast<void*>(c.m_pKMDatas), c.m_bPicture,
                        static_cast<void*>(c.m_pKMPictureDatas), c.m_bBackground,
                        static_cast<void*>(c.m_pKMDatasBack)));
  }
  // The first layer that has fields, looked for in the order text, picture, background, sets the
  // length of the cycle for all layers.
  const KMDatas* reference = nullptr;
  if (HasFields(c.m_pKMDatas))
    reference = c.m_pKMDatas;
  else if (c.m_bPicture != 0 && HasFields(c.m_pKMPictureDatas))
    reference = c.m_pKMPictureDatas;
  else if (c.m_bBackground != 0 && HasFields(c.m_pKMDatasBack))
    reference = c.m_pKMDatasBack;
  if (reference == nullptr) {
    cglog::Debug(kFxSource, op, "CCG_586::Process nothing to do");
    return;
  }
  // The prepared fields repeat through the whole effect: with 2 fields, field count 51 uses index
  // 1. The divisor cannot be zero, because HasFields accepted the reference.
  const unsigned index = count % reference->GetNbFields();
  cglog::Debug(kFxSource, op, Format("CCG_586::Process - counter=%u", index));
  // Keys one layer into the picture in place. The layer is skipped when it has fewer fields than
  // the index needs, or when its fill or alpha is missing.
  const auto key = [&](const KMDatas* set, const char* what, const char* statistic) {
    if (set == nullptr || index >= set->GetNbFields()) return;
    const CYUVFrame* fill = set->GetBitmap(index);
    const VrkEdit::CVideoAlphaKeyDatas* alpha = set->GetAlpha(index);
    if (fill == nullptr || fill->buffer == nullptr || alpha == nullptr || alpha->GetBuffer() == nullptr) return;
    cglog::Debug(kFxSource, op, what);
    CTBXPerfCounter counter;
    counter.Stamp(0);
    const CAlphaKeyPlaneView plane(alpha->GetBuffer(), alpha->GetSize(), alpha->GetLineLength(),
                                   alpha->GetLineCount());
    m_Processor.ApplyKey(picture, fill, &plane, opacity, 0);
    counter.Stamp(1);
    if (DebugOn()) cglog::Debug(kFxSource, op, Format(statistic, counter.GetElapsed(0, 1)));
  };
  // The order decides what covers what: each layer is keyed over the result of the one before, so
  // the text ends up on top.
  if (c.m_bPicture != 0)
    key(c.m_pKMPictureDatas, "about to process a bitmap image", "CCG_586::Process picture statistic = %f");
  if (c.m_bBackground != 0)
    key(c.m_pKMDatasBack, "about to process the background", "CCG_586::Process background statistic = %f");
  key(c.m_pKMDatas, "about to process the text", "CCG_586::Process foreground statistic = %f");
  cglog::Debug(kFxSource, op, "CCG_586::Process OUT");
}

// ---- manager ------------------------------------------------------------------

CAllCGMgr::CAllCGMgr() : CAllCGMgr(SystemTimeNow, {}) {}

// The clock must be callable, because it is read here for the start time and again in
// StoreStatistics.
CAllCGMgr::CAllCGMgr(Clock clock, std::filesystem::path registryFolder)
    : m_Clock(std::move(clock)), m_RegistryFolder(std::move(registryFolder)) {
  cglog::Debug(kMgrSource, "CAllCGMgr::CAllCGMgr", "Constructor");
  Reset();
  m_Begin = m_Clock();
}

CAllCGMgr::~CAllCGMgr() {
  cglog::Debug(kMgrSource, "CAllCGMgr::~CAllCGMgr", "Destructor IN");
  // The statistics are stored before the remaining effects are deleted; the end time is taken at
  // this point.
  StoreStatistics();
  Reset();
  cglog::Debug(kMgrSource, "CAllCGMgr::~CAllCGMgr", "Destructor OUT");
}

CAllCGMgr* CAllCGMgr::GetAllCGMgrPtr() {
  // Built on the first call, which C++ makes thread-safe, and destroyed at program exit, when the
  // statistics are written and any effects left over are deleted.
  static CAllCGMgr instance;
  return &instance;
}

// Takes ownership of the effect. Null and an effect already present are ignored, since a second
// entry would lead to a second delete; the result is 1 in each case.
int CAllCGMgr::AddCGObject(CCG_586* pFx) {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  cglog::Debug(kMgrSource, "CAllCGMgr::AddCGObject", "CAllCGMgr::AddCGObject");
  if (pFx != nullptr && std::find(m_Objects.begin(), m_Objects.end(), pFx) == m_Objects.end())
    m_Objects.push_back(pFx);
  return 1;
}

// Deletes the effect if it is registered and returns 1. Returns 0 for an unknown one, which stays
// the caller's to delete; SelfDelete relies on this. Null removes all effects.
int CAllCGMgr::RemoveCGObject(CCG_586* pFx) {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (pFx == nullptr) {
    RemoveAllCG586();
    return 1;
  }
  const auto it = std::find(m_Objects.begin(), m_Objects.end(), pFx);
  if (it == m_Objects.end()) return 0;
  m_Objects.erase(it);
  delete pFx;
  return 1;
}

void CAllCGMgr::RemoveAllCG586() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  while (!m_Objects.empty()) {
    CCG_586* fx = m_Objects.back();
    // Taken out before the delete, so the list never holds a pointer to a destroyed effect.
    m_Objects.pop_back();
    delete fx;
  }
}

void CAllCGMgr::Reset() {
  // RemoveAllCG586 locks again on the same thread, which works because the mutex is recursive.
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  m_Disabled.clear();
  RemoveAllCG586();
}

bool CAllCGMgr::IsDisabled(unsigned long nObjectId) {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  // unsigned long can have 64 bits. Without the range check, 0x100000005 would be cut to 5 and
  // match a different object.
  return nObjectId <= UINT32_MAX && m_Disabled.count(static_cast<uint32_t>(nObjectId)) != 0;
}

// Replaces the whole set rather than adding to it; null enables all objects again.
void CAllCGMgr::SetDisabled(const std::vector<uint32_t>* pIds) {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  m_Disabled.clear();
  if (pIds != nullptr) m_Disabled.insert(pIds->begin(), pIds->end());
}

// Moves editing to one text area of one object, and a negative object id only ends editing. The
// object that loses editing is rebuilt before the new one is looked up, so it has already left
// editing when the result is -1 for an object not found. If several effects share the id, the
// first registered is taken.
int CAllCGMgr::SetStoredEditedId(int nObjectId, int64_t nTextAreaId) {
  static constexpr const char* op = "CAllCGMgr::SetStoredEditedId";
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  cglog::Debug(kMgrSource, op,
               Format("CAllCGMgr::SetStoredEditedId(nObjectId=%d,nTextAreaId=%" PRId64 ")", nObjectId, nTextAreaId));
  const uint32_t wanted = static_cast<uint32_t>(nObjectId);
  const auto edited =
      std::find_if(m_Objects.begin(), m_Objects.end(), [](CCG_586* fx) { return fx->EditFlag() != 0; });
  if (edited != m_Objects.end()) {
    CCG_586* fx = *edited;
    if (fx->ObjectId() == wanted && nObjectId >= 0) {
      if (fx->EditedId() == nTextAreaId) {
        cglog::Debug(kMgrSource, op, "CAllCGMgr::SetStoredEditedId no change");
        return 1;
      }
      // SetEditState only stores the values; the layers show the change once PrepareForPlay has
      // rebuilt them.
      fx->SetEditState(1, nTextAreaId);
      fx->PrepareForPlay();
      cglog::Debug(kMgrSource, op, "same object now edited in another text area");
      return 1;
    }
    if (fx->ObjectId() != wanted) {
      fx->SetEditState(0, 0);
      fx->PrepareForPlay();
    }
  }
  if (nObjectId < 0) {
    cglog::Debug(kMgrSource, op, "no object to put into editing");
    return 1;
  }
  const auto found =
      std::find_if(m_Objects.begin(), m_Objects.end(), [&](CCG_586* fx) { return fx->ObjectId() == wanted; });
  if (found == m_Objects.end()) {
    cglog::Debug(kMgrSource, op, "object to put into editing not found");
    return -1;
  }
  (*found)->SetEditState(1, nTextAreaId);
  (*found)->PrepareForPlay();
  cglog::Debug(kMgrSource, op, "object found and put into editing");
  return 1;
}

void CAllCGMgr::AddStatistic(int nKind, int64_t nStart, int64_t nEnd) {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  Statistic* s = nKind == 1 ? &m_Picture : nKind == 2 ? &m_Background : nKind == 3 ? &m_Foreground
                 : nKind == 4 ? &m_Config : nullptr;
  // An unknown kind is dropped without an error.
  if (s == nullptr) return;
  s->total += nEnd - nStart;
  s->count += 1;
}

// Each pair is total/count, so three configurations that took 120 ms together read "Configs=120/3"
// and the reader can work out the mean.
std::string CAllCGMgr::StatisticsText(const CGSYSTEMTIME& end) {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return Format("Begin=%s End=%s Foregrounds=%" PRId64 "/%u BackGrounds=%" PRId64 "/%u Pictures=%" PRId64
                "/%u Configs=%" PRId64 "/%u",
                TimeText(m_Begin).c_str(), TimeText(end).c_str(), m_Foreground.total, m_Foreground.count,
                m_Background.total, m_Background.count, m_Picture.total, m_Picture.count, m_Config.total,
                m_Config.count);
}

void CAllCGMgr::StoreStatistics() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  m_End = m_Clock();
  const std::string text = StatisticsText(m_End);
  try {
    const qvn::platform::Registry registry = m_RegistryFolder.empty() ? qvn::platform::Registry()
                                                                      : qvn::platform::Registry(m_RegistryFolder);
    auto key = registry.CreateKey(qvn::platform::RegHive::LocalMachine, kStatisticsKey);
    // A key that cannot be created is passed over quietly, so a lack of rights does not disturb
    // the shutdown.
    if (key.ok()) key->SetString("Statistics", text);
  } catch (const std::exception&) {
    // A registry that cannot be written keeps the statistics in memory only.
  }
}

size_t CAllCGMgr::Count() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return m_Objects.size();
}

bool CAllCGMgr::IsRegistered(const CCG_586* pFx) {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  // Compares addresses only and does not read the effect behind the pointer.
  return std::find(m_Objects.begin(), m_Objects.end(), pFx) != m_Objects.end();
}

// ---- entry point --------------------------------------------------------------

QVN_FX_EXPORT IMMEVideoFx* CreateVideoFx(void* /*unused*/) {
  cglog::Debug(kFxSource, "CCG_586::Create", "CCG_586::Create");
  // Gives null instead of throwing when there is no memory for the object. Until Config registers
  // it, the new effect belongs to the caller, who ends it with SelfDelete.
  auto* fx = new (std::nothrow) CCG_586();
  cglog::Debug(kFxSource, "CCG_586::Create", Format("new = %p", static_cast<void*>(fx)));
  return fx;
}

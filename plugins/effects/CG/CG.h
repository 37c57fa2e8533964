#pragma once

// The title effect: one title object prepared into key-mix fields when it is
// configured and keyed over each field; and the process-wide register of
// those effects, through which a host disables objects or edits one.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "CG_export.h"
#include "imaging/processors/ImageProcessor.h"
#include "plugins/effects/CG/model/CCGContainer.h"
#include "vrkdatareader/targets/EffectInterfaces.h"

// A UTC time as the registry text shows it.
struct CGSYSTEMTIME {
  uint16_t wYear = 0, wMonth = 0, wDayOfWeek = 0, wDay = 0;
  uint16_t wHour = 0, wMinute = 0, wSecond = 0, wMilliseconds = 0;
};

class CCG_586 : public IMMEVideoFx {
 public:
  CCG_586();
  virtual ~CCG_586();
  CCG_586(const CCG_586&) = delete;
  CCG_586& operator=(const CCG_586&) = delete;

  void SelfDelete() override;
  void Config(double fxDurationMs, const char* configXml, int width, int height,
              VrkTbx::VideoSystem videoSystem) override;
  void Process(CVideoTarget* target, double positionMs) override;
  // Stores the edit state; prepares nothing.
  virtual int SetEditState(int bEdit, int64_t nEditedId);

  // Rebuilds the fields from the stored parameters (under the effect's lock).
  void PrepareForPlay();
  // Opacity 0..255 at a position in the effect.
  int FadeLevel(double positionMs);

  uint32_t ObjectId() const { return m_nObjectId; }
  int EditFlag() const { return m_bEdit; }
  int64_t EditedId() const { return m_nEditedId; }
  int Width() const { return m_nWidth; }
  int FieldHeight() const { return m_nFieldHeight; }
  int FrameHeight() const { return m_nFrameHeight; }
  const CCGContainer& Container() const { return m_Container; }

  // The object identifier of a parameter text: the digits of its first
  // "<Id>" element, 0 when there are none.
  static uint32_t ParseObjectId(const char* text);

 private:
  void PrepareLocked();

  uint32_t m_nObjectId = 0;
  int m_bEdit = 0;
  int64_t m_nEditedId = 0;
  double m_dDurationMs = 0;
  int m_nWidth = 0;
  int m_nFieldHeight = 0;
  int m_nFrameHeight = 0;
  std::string m_Config;
  bool m_bConfigured = false;
  VrkTbx::VideoSystem m_VideoSystem = VrkTbx::VS_NONE;
  CCGContainer m_Container;
  CImageProcessor m_Processor;
  double m_dFadeDurationMs = 0;
  std::recursive_mutex m_Lock;
};

class CG_API CAllCGMgr {
 public:
  using Clock = std::function<CGSYSTEMTIME()>;

  CAllCGMgr();
  // With its own clock and registry folder (empty: the system's).
  CAllCGMgr(Clock clock, std::filesystem::path registryFolder);
  virtual ~CAllCGMgr();
  // The register owns the effects: copies would delete them twice.
  CAllCGMgr(const CAllCGMgr&) = delete;
  CAllCGMgr& operator=(const CAllCGMgr&) = delete;

  static CAllCGMgr* GetAllCGMgrPtr();

  int AddCGObject(CCG_586* pFx);
  int RemoveCGObject(CCG_586* pFx);
  int SetStoredEditedId(int nObjectId, int64_t nTextAreaId);
  bool IsDisabled(unsigned long nObjectId);
  void SetDisabled(const std::vector<uint32_t>* pIds);
  // Kinds: 1 picture, 2 background, 3 foreground, 4 configuration.
  void AddStatistic(int nKind, int64_t nStart, int64_t nEnd);
  void StoreStatistics();
  void Reset();

  // The text StoreStatistics writes, with that end time.
  std::string StatisticsText(const CGSYSTEMTIME& end);
  size_t Count();
  bool IsRegistered(const CCG_586* pFx);

 private:
  void RemoveAllCG586();

  struct Statistic {
    int64_t total = 0;
    uint32_t count = 0;
  };
  std::vector<CCG_586*> m_Objects;
  std::set<uint32_t> m_Disabled;
  Statistic m_Config, m_Picture, m_Background, m_Foreground;
  CGSYSTEMTIME m_Begin;
  CGSYSTEMTIME m_End;
  Clock m_Clock;
  std::filesystem::path m_RegistryFolder;
  std::recursive_mutex m_Lock;
};

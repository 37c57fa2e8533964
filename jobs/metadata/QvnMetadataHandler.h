#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "mediavocab/clipinfo/MetadataFileOpener.h"
#include "mediavocab/clipinfo/VrkMXFInfoEx.h"

struct QUORVANE_JOB;
struct QUORVANE_DESTINATION;
class IQvnOvxFtpClient;
class TcDate;
class XStatusHolder;
namespace xmlpp {
class Element;
}

// The job's clip metadata: the source's clip information with the job's four
// computed limits (field numbers of the source media, -1 unset) and the
// growing state the destinations take. Processors fill it before reading the
// source.
class CQvnMetadataHandler {
 public:
  static constexpr uint32_t kUnset = 0xFFFFFFFFu;

  // Makes one id: a result code of the id generator and the id (empty when
  // none was made).
  using IdSource = std::function<uint32_t(std::string& id)>;
  using Sleeper = std::function<void(std::chrono::milliseconds)>;
  // Where ids come from and how retries wait; empty: the machine's id
  // generator and the real wait. The job handler gives each job its own.
  struct Options {
    IdSource ids;
    Sleeper sleeper;
    // How the job's processors read clip metadata side files.
    qvn::clipinfo::SideFileReadOptions sideFiles;
    // The program's log folder (Windows text), read at each use; an
    // unreadable clip description is dumped into its "XmlDump". Empty: no dump.
    std::function<std::string()> logsFolder;
  };
  void SetOptions(Options options) { m_options = std::move(options); }
  const Options& GetOptions() const { return m_options; }

  virtual ~CQvnMetadataHandler() = default;
  // A new 8-character id, or "" after five empty answers.
  virtual std::string Generate_Ovx_ID();
  // Fails the job with 5507 ("" from Generate_Ovx_ID), its text naming the
  // machine's setting that made the generator fail, when it named one.
  static void FailForNoId(QUORVANE_JOB* job);

  // The clip information of every destination from the source's, the job's
  // requested values and the destination's own; then its identifiers. Once
  // per job.
  bool InitDestsClipInfo(QUORVANE_JOB* job);
  void InsureFirstClip(QUORVANE_JOB* job);
  static void InitClipNameFromSource(VrkMXFInfoEx& info, QUORVANE_JOB* job);
  static void FillEmptyIds(VrkMXFInfoEx& info, const std::string& id, VrkMXFClipInfo& clip);
  bool InitDestMaterialId(const std::string& sourceMaterialId, QUORVANE_DESTINATION& dest, VrkMXFInfoEx& info,
                          QUORVANE_JOB* job, const VrkMXFInfoEx* firstDest);
  bool InitDestIds(const VrkMXFInfoEx* firstDest, QUORVANE_DESTINATION& dest, VrkMXFInfoEx& info, QUORVANE_JOB* job,
                   const std::string& jobGuid);
  bool UpdateAssetGUIDInVrkMetadatas(const std::string& guid, xmlpp::Element* root);
  // Each destination's clip name with its naming macros expanded (values
  // inserted as they are); a name that cannot be formatted becomes empty.
  static void FormatDestinationPaths(QUORVANE_JOB* job);
  // Keeps an unparsable metadata text in the log folder's "XmlDump"; sets
  // 5810 and answers false.
  bool InstanciateCXml(const std::string& xml, XStatusHolder& status);

  void SetJobId(uint32_t id) { m_jobId = id; }
  uint32_t GetJobId() const { return m_jobId; }

  // The source clip information; HasClipInfo tells whether it was set.
  void SetClipInfo(const VrkMXFInfoEx& info) {
    m_clipInfo = info;
    m_hasClipInfo = true;
  }
  bool HasClipInfo() const { return m_hasClipInfo; }
  const VrkMXFInfoEx& GetClipInfo() const { return m_clipInfo; }
  VrkMXFInfoEx& GetClipInfo() { return m_clipInfo; }

  // The four limits of the job from its boundaries, checked against the
  // media and written into the job's and the destinations' clip
  // information. The outcome is the job status. The client is the source
  // server's connection, or null.
  void SetupDestsClipLimits(QUORVANE_JOB* job, IQvnOvxFtpClient* client);
  // Boundaries as date-timecodes; as time-of-day field counts (true when the
  // IN or the OUT pair was given).
  void SetupClipLimitsDTC(QUORVANE_JOB* job);
  bool SetupClipLimitsLegacy(QUORVANE_JOB* job, uint32_t fieldsPerDay);
  // Frame alignment, media check and short-point fixes of the computed
  // limits, then the clip information and the destinations follow them.
  void UpdateMetadatasWithNewLimits(QUORVANE_JOB* job, IQvnOvxFtpClient* client);
  void PropagateLimitsToDestinations(QUORVANE_JOB* job);
  // A train still recorded: the limits from the server's conversions
  // between timecodes and fields of the train.
  void SetupTrainLimitsDTC(QUORVANE_JOB* job, IQvnOvxFtpClient* client);
  void SetupTrainLimitsLegacy(QUORVANE_JOB* job, uint32_t fieldsPerDay, IQvnOvxFtpClient* client);
  // Sets the short IN from the job's ShortIn time of day and the head's
  // date-timecode; answers the offset from time of day to media field.
  int32_t OffsetTCFromFieldOut(QUORVANE_JOB* job, const TcDate& head);

  uint32_t _OvxFldIn = kUnset;
  uint32_t _OvxFldOut = kUnset;
  uint32_t _OvxShortIn = kUnset;
  uint32_t _OvxShortOut = kUnset;
  int32_t m_nGrowing = -1;

 private:
  // The train's own clip information from the server; false when its short
  // IN cannot be read (8410) and the destinations keep theirs.
  bool UpdateTrainClipInfo(QUORVANE_JOB* job, IQvnOvxFtpClient* client);
  // Waits through the options' sleeper.
  void WaitFor(std::chrono::milliseconds wait) const;

  Options m_options;
  bool m_destsInitialised = false;
  uint32_t m_jobId = 0;
  VrkMXFInfoEx m_clipInfo;
  bool m_hasClipInfo = false;
};

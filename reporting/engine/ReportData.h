#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

// The job and destination reports: flat tables of named text values that
// drive the post, the cached XML, the merge log line and the merge itself.
namespace reporting {

enum NotificationState : int32_t {
  kStateNotSet = 0,
  kStateScheduled = 1,
  kStateStarted = 2,
  kStateProcessing = 3,
  kStateFinished = 4,
};

using Visitor = std::function<void(const std::string& name, std::string& value)>;
using Validator = std::function<bool(const std::string& value)>;

namespace validators {
bool Default(const std::string& v);
bool ExtraInfo(const std::string& v);
bool TimecodeNumber(const std::string& v);
bool TimecodeText(const std::string& v);
bool Date(const std::string& v);
bool Number(const std::string& v);
bool NonZeroNumber(const std::string& v);
bool Camera(const std::string& v);
bool ClipId(const std::string& v);
bool Xml(const std::string& v);
}  // namespace validators

class Serializable {
 public:
  virtual ~Serializable() = default;
  // Walks the key table in key order; with `validate`, values refused by
  // their validator or not XML-safe are skipped.
  virtual void Serialize(const Visitor& visitor, bool validate, const std::string& prefix);
  virtual void RegisterFields() = 0;

  // Empty, or UTF-8 whose every UTF-16 unit is allowed in XML 1.0 (so no
  // character outside the Basic Multilingual Plane).
  static bool IsXmlSafe(const std::string& text);

 protected:
  Serializable() = default;
  // The table points into this object: copies build their own.
  Serializable(const Serializable&) {}
  Serializable& operator=(const Serializable&) { return *this; }

  void Register(const std::string& key, std::string* member, Validator validator = validators::Default);
  void ClearFields() { m_fields.clear(); }

 private:
  struct Field {
    std::string* member;
    Validator validator;
  };
  std::map<std::string, Field> m_fields;
};

class TargetData : public Serializable {
 public:
  TargetData();
  TargetData(const TargetData& other);
  TargetData& operator=(const TargetData& other);
  void RegisterFields() override;
  void MergeInto(TargetData& older) const;

  std::string format, destination, metadatas_fullfilename, transcoded, transcoderprofile_displaycodec, state,
      xstatus_statuscode, xstatus_extrainfo, tc_system, current_tc, current_tc_str, current_date, start_tc,
      start_tc_str, start_date, gop_start_tc_str, gop_start_date, stop_tc, stop_tc_str, stop_date, metadatas_umid,
      metadatas_varid, metadatas_materialid, metadatas_assetguid, metadatas_user_number, metadatas_numclip,
      metadatas_camera, metadatas_clipname, nles_referencing, video_bitrate, status_percentcompleted;

 private:
  void CopyValues(const TargetData& other);
};

class ReportData : public Serializable {
 public:
  // Targets a record may name: one per destination of its job.
  static constexpr int32_t kMaxTargets = 1024;
  ReportData();
  ReportData(const ReportData& other);
  ReportData& operator=(const ReportData& other);
  void RegisterFields() override;
  void Serialize(const Visitor& visitor, bool validate, const std::string& prefix) override;

  void CopyFrom(const ReportData& other);
  void PrepareForOutput();
  // Merges this newer report into `older`; lines worth logging go to
  // `messages`. Throws std::exception when the job ids differ.
  void MergeInto(ReportData& older, std::vector<std::string>& messages);
  void ToLogLine(std::ostream& out);

  static std::string StateName(int32_t state);
  static int32_t StateFromName(const std::string& name);

  int32_t type = 3;
  std::string notification_type;
  int32_t state = kStateNotSet;
  std::string state_text;
  std::string jobid_morvic, source_type, source_clipname, source_name, source_format, source_codec,
      source_metadatas_umid, source_metadatas_varid, source_metadatas_numclip, source_metadatas_camera,
      source_metadatas_user_number, source_current_tc, source_current_date, source_start_tc, source_start_date,
      source_stop_tc, source_stop_date, source_video_bitrate, source_tc_type, targets_number = "0";
  std::vector<TargetData> targets;
  std::string xstatus_statuscode, xstatus_extrainfo, status_start_datetime, status_end_datetime, mean_rate,
      instant_rate, status_meanbyterate, status_instantbyterate, status_percentcompleted;

 private:
  void CopyValues(const ReportData& other);
};

}  // namespace reporting

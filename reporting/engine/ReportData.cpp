#include "reporting/engine/ReportData.h"

#include "toolbox/xmlpp/xmlwrapper.h"

#include <charconv>
#include <exception>
#include <sstream>
#include <stdexcept>
#include <typeinfo>

namespace reporting {

namespace {

bool ParseInt32(const std::string& v, int32_t& out) {
  if (v.empty()) return false;
  const char* first = v.data();
  const char* last = v.data() + v.size();
  if (*first == '+') {
    ++first;
    if (first == last || *first == '-') return false;
  }
  auto [ptr, ec] = std::from_chars(first, last, out);
  return ec == std::errc() && ptr == last;
}

// The integer reads of the cached form: anything else is a conversion error.
int32_t ReadInt32(const std::string& v) {
  int32_t n = 0;
  if (!ParseInt32(v, n)) throw std::bad_cast();
  return n;
}

// One code point from UTF-8, strict: no overlong forms, no surrogates.
bool NextCodePoint(const std::string& s, std::size_t& i, uint32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  int extra = 0;
  uint32_t min = 0;
  if (b0 < 0x80) {
    cp = b0;
    ++i;
    return true;
  }
  if ((b0 & 0xE0) == 0xC0) {
    cp = b0 & 0x1F;
    extra = 1;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    cp = b0 & 0x0F;
    extra = 2;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    cp = b0 & 0x07;
    extra = 3;
    min = 0x10000;
  } else {
    return false;
  }
  if (s.size() - i - 1 < static_cast<std::size_t>(extra)) return false;
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  i += extra + 1;
  return true;
}

}  // namespace

namespace validators {
bool Default(const std::string& v) { return !v.empty(); }
bool ExtraInfo(const std::string& v) { return !v.empty() && v.size() <= 512; }
bool TimecodeNumber(const std::string& v) {
  int32_t n = 0;
  return v != "4294967295" && ParseInt32(v, n);
}
bool TimecodeText(const std::string& v) { return !v.empty() && v != "invalid"; }
bool Date(const std::string& v) { return !v.empty() && v != "1970-01-01"; }
bool Number(const std::string& v) {
  int32_t n = 0;
  return ParseInt32(v, n);
}
bool NonZeroNumber(const std::string& v) { return v != "0" && Number(v); }
bool Camera(const std::string& v) { return v.size() == 1 && v[0] >= 'A' && v[0] <= 'F'; }
bool ClipId(const std::string& v) { return v.size() == 8 && v != "--UmID--"; }
bool Xml(const std::string& v) {
  if (v.empty()) return false;
  MSXMLWrapper2::CXml xml;
  return xml.LoadXml(v.c_str());
}
}  // namespace validators

// ---- Serializable

void Serializable::Register(const std::string& key, std::string* member, Validator validator) {
  m_fields.emplace(key, Field{member, std::move(validator)});
}

void Serializable::Serialize(const Visitor& visitor, bool validate, const std::string& prefix) {
  for (auto& [key, field] : m_fields) {
    if (validate && !(field.validator(*field.member) && IsXmlSafe(*field.member))) continue;
    visitor(prefix + key, *field.member);
  }
}

bool Serializable::IsXmlSafe(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    uint32_t cp = 0;
    if (!NextCodePoint(text, i, cp)) return false;
    const bool ok = cp == 9 || cp == 10 || cp == 13 || (cp >= 32 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD);
    if (!ok) return false;
  }
  return true;
}

// ---- TargetData

TargetData::TargetData() { RegisterFields(); }

TargetData::TargetData(const TargetData& other) : Serializable(other) {
  CopyValues(other);
  RegisterFields();
}

TargetData& TargetData::operator=(const TargetData& other) {
  if (this != &other) CopyValues(other);
  return *this;
}

void TargetData::CopyValues(const TargetData& o) {
  format = o.format;
  destination = o.destination;
  metadatas_fullfilename = o.metadatas_fullfilename;
  transcoded = o.transcoded;
  transcoderprofile_displaycodec = o.transcoderprofile_displaycodec;
  state = o.state;
  xstatus_statuscode = o.xstatus_statuscode;
  xstatus_extrainfo = o.xstatus_extrainfo;
  tc_system = o.tc_system;
  current_tc = o.current_tc;
  current_tc_str = o.current_tc_str;
  current_date = o.current_date;
  start_tc = o.start_tc;
  start_tc_str = o.start_tc_str;
  start_date = o.start_date;
  gop_start_tc_str = o.gop_start_tc_str;
  gop_start_date = o.gop_start_date;
  stop_tc = o.stop_tc;
  stop_tc_str = o.stop_tc_str;
  stop_date = o.stop_date;
  metadatas_umid = o.metadatas_umid;
  metadatas_varid = o.metadatas_varid;
  metadatas_materialid = o.metadatas_materialid;
  metadatas_assetguid = o.metadatas_assetguid;
  metadatas_user_number = o.metadatas_user_number;
  metadatas_numclip = o.metadatas_numclip;
  metadatas_camera = o.metadatas_camera;
  metadatas_clipname = o.metadatas_clipname;
  nles_referencing = o.nles_referencing;
  video_bitrate = o.video_bitrate;
  status_percentcompleted = o.status_percentcompleted;
}

void TargetData::RegisterFields() {
  namespace v = validators;
  Register("format", &format);
  Register("destination", &destination);
  Register("metadatas_fullfilename", &metadatas_fullfilename);
  Register("transcoded", &transcoded);
  Register("transcoderprofile_displaycodec", &transcoderprofile_displaycodec);
  Register("state", &state);
  Register("xstatus_statuscode", &xstatus_statuscode);
  Register("xstatus_extrainfo", &xstatus_extrainfo, v::ExtraInfo);
  Register("tc_system", &tc_system);
  Register("current_tc", &current_tc, v::TimecodeNumber);
  Register("current_tc_str", &current_tc_str, v::TimecodeText);
  Register("current_date", &current_date, v::Date);
  Register("start_tc", &start_tc, v::TimecodeNumber);
  Register("start_tc_str", &start_tc_str, v::TimecodeText);
  Register("start_date", &start_date, v::Date);
  Register("gop_start_tc_str", &gop_start_tc_str, v::TimecodeText);
  Register("gop_start_date", &gop_start_date, v::Date);
  Register("stop_tc", &stop_tc, v::TimecodeNumber);
  Register("stop_tc_str", &stop_tc_str, v::TimecodeText);
  Register("stop_date", &stop_date, v::Date);
  Register("metadatas_umid", &metadatas_umid);
  Register("metadatas_varid", &metadatas_varid);
  Register("metadatas_materialid", &metadatas_materialid);
  Register("metadatas_assetguid", &metadatas_assetguid);
  Register("metadatas_user_number", &metadatas_user_number, v::Number);
  Register("metadatas_numclip", &metadatas_numclip);
  Register("metadatas_camera", &metadatas_camera, v::Camera);
  Register("metadatas_clipname", &metadatas_clipname);
  Register("nles_referencing", &nles_referencing, v::Xml);
  Register("video_bitrate", &video_bitrate);
  Register("status_percentcompleted", &status_percentcompleted);
}

void TargetData::MergeInto(TargetData& older) const {
  auto copyIfSet = [](const std::string& from, std::string& to) {
    if (!from.empty()) to = from;
  };
  older.current_tc = current_tc;
  older.current_tc_str = current_tc_str;
  older.current_date = current_date;
  copyIfSet(format, older.format);
  copyIfSet(destination, older.destination);
  copyIfSet(metadatas_fullfilename, older.metadatas_fullfilename);
  copyIfSet(transcoded, older.transcoded);
  copyIfSet(transcoderprofile_displaycodec, older.transcoderprofile_displaycodec);
  copyIfSet(state, older.state);
  copyIfSet(xstatus_statuscode, older.xstatus_statuscode);
  copyIfSet(xstatus_extrainfo, older.xstatus_extrainfo);
  copyIfSet(tc_system, older.tc_system);
  copyIfSet(start_tc, older.start_tc);
  copyIfSet(start_tc_str, older.start_tc_str);
  copyIfSet(start_date, older.start_date);
  copyIfSet(gop_start_tc_str, older.gop_start_tc_str);
  copyIfSet(gop_start_date, older.gop_start_date);
  copyIfSet(stop_tc, older.stop_tc);
  copyIfSet(stop_tc_str, older.stop_tc_str);
  copyIfSet(stop_date, older.stop_date);
  copyIfSet(metadatas_umid, older.metadatas_umid);
  copyIfSet(metadatas_varid, older.metadatas_varid);
  copyIfSet(metadatas_materialid, older.metadatas_materialid);
  copyIfSet(metadatas_assetguid, older.metadatas_assetguid);
  copyIfSet(metadatas_user_number, older.metadatas_user_number);
  copyIfSet(metadatas_numclip, older.metadatas_numclip);
  copyIfSet(metadatas_camera, older.metadatas_camera);
  copyIfSet(metadatas_clipname, older.metadatas_clipname);
  copyIfSet(nles_referencing, older.nles_referencing);
  copyIfSet(video_bitrate, older.video_bitrate);
  copyIfSet(status_percentcompleted, older.status_percentcompleted);
}

// ---- ReportData

ReportData::ReportData() { RegisterFields(); }

ReportData::ReportData(const ReportData& other) : Serializable(other) {
  CopyValues(other);
  notification_type = other.notification_type;
  state_text = other.state_text;
  RegisterFields();
}

ReportData& ReportData::operator=(const ReportData& other) {
  if (this != &other) {
    CopyValues(other);
    notification_type = other.notification_type;
    state_text = other.state_text;
  }
  return *this;
}

void ReportData::CopyValues(const ReportData& o) {
  type = o.type;
  state = o.state;
  jobid_morvic = o.jobid_morvic;
  source_type = o.source_type;
  source_clipname = o.source_clipname;
  source_name = o.source_name;
  source_format = o.source_format;
  source_codec = o.source_codec;
  source_metadatas_umid = o.source_metadatas_umid;
  source_metadatas_varid = o.source_metadatas_varid;
  source_metadatas_numclip = o.source_metadatas_numclip;
  source_metadatas_camera = o.source_metadatas_camera;
  source_metadatas_user_number = o.source_metadatas_user_number;
  source_current_tc = o.source_current_tc;
  source_current_date = o.source_current_date;
  source_start_tc = o.source_start_tc;
  source_start_date = o.source_start_date;
  source_stop_tc = o.source_stop_tc;
  source_stop_date = o.source_stop_date;
  source_video_bitrate = o.source_video_bitrate;
  source_tc_type = o.source_tc_type;
  targets_number = o.targets_number;
  targets = o.targets;
  xstatus_statuscode = o.xstatus_statuscode;
  xstatus_extrainfo = o.xstatus_extrainfo;
  status_start_datetime = o.status_start_datetime;
  status_end_datetime = o.status_end_datetime;
  mean_rate = o.mean_rate;
  instant_rate = o.instant_rate;
  status_meanbyterate = o.status_meanbyterate;
  status_instantbyterate = o.status_instantbyterate;
  status_percentcompleted = o.status_percentcompleted;
}

void ReportData::CopyFrom(const ReportData& other) {
  if (this != &other) CopyValues(other);
}

void ReportData::RegisterFields() {
  namespace v = validators;
  ClearFields();
  Register("notification_type", &notification_type);
  Register("state", &state_text);
  Register("jobid_morvic", &jobid_morvic);
  Register("source_type", &source_type);
  Register("source_clipname", &source_clipname);
  Register("source_name", &source_name);
  Register("source_format", &source_format);
  Register("source_codec", &source_codec);
  Register("source_metadatas_umid", &source_metadatas_umid, v::ClipId);
  Register("source_metadatas_varid", &source_metadatas_varid);
  Register("source_metadatas_numclip", &source_metadatas_numclip);
  Register("source_metadatas_camera", &source_metadatas_camera, v::Camera);
  Register("source_metadatas_user_number", &source_metadatas_user_number, v::Number);
  Register("source_current_tc", &source_current_tc, v::TimecodeText);
  Register("source_current_date", &source_current_date, v::Date);
  Register("source_start_tc", &source_start_tc, v::TimecodeText);
  Register("source_start_date", &source_start_date, v::Date);
  Register("source_stop_tc", &source_stop_tc, v::TimecodeText);
  Register("source_stop_date", &source_stop_date, v::Date);
  Register("source_video_bitrate", &source_video_bitrate);
  Register("source_tc_type", &source_tc_type);
  Register("targets_number", &targets_number, v::NonZeroNumber);
  Register("xstatus_statuscode", &xstatus_statuscode);
  Register("xstatus_extrainfo", &xstatus_extrainfo, v::ExtraInfo);
  Register("status_start_datetime", &status_start_datetime, v::NonZeroNumber);
  Register("status_end_datetime", &status_end_datetime, v::NonZeroNumber);
  Register("status_meanframerate", &mean_rate);
  Register("status_meanrate", &mean_rate);
  Register("status_instantframerate", &instant_rate);
  Register("status_instantrate", &instant_rate);
  Register("status_meanbyterate", &status_meanbyterate);
  Register("status_instantbyterate", &status_instantbyterate);
  Register("status_percentcompleted", &status_percentcompleted);
}

std::string ReportData::StateName(int32_t s) {
  switch (s) {
    case kStateScheduled: return "Scheduled";
    case kStateStarted: return "Started";
    case kStateProcessing: return "Processing";
    case kStateFinished: return "Finished";
    default: return {};
  }
}

int32_t ReportData::StateFromName(const std::string& name) {
  for (int32_t s = kStateScheduled; s <= kStateFinished; ++s)
    if (name == StateName(s)) return s;
  return kStateNotSet;
}

void ReportData::PrepareForOutput() {
  state_text = StateName(state);
  notification_type = std::to_string(type);
  if (state_text == "Finished")
    for (auto& t : targets) t.state = "Finished";
  targets_number = std::to_string(targets.size());
}

void ReportData::Serialize(const Visitor& visitor, bool validate, const std::string& prefix) {
  if (validate) PrepareForOutput();
  Serializable::Serialize(visitor, validate, prefix);
  if (validate) {
    for (std::size_t i = 0; i < targets.size(); ++i)
      targets[i].Serialize(visitor, true, prefix + "targets_target" + std::to_string(i) + "_");
    return;
  }
  state = StateFromName(state_text);
  type = ReadInt32(notification_type);
  targets.clear();
  // The count comes from the cached or received form and sizes the list: one
  // beyond what a job's destinations make is a damaged record.
  const int32_t n = ReadInt32(targets_number);
  if (n > kMaxTargets)
    throw std::length_error("targets_number " + targets_number + " is more than " + std::to_string(kMaxTargets));
  for (int32_t i = 0; i < n; ++i) {
    TargetData target;
    target.Serialize(visitor, false, "targets_target" + std::to_string(i) + "_");
    targets.push_back(std::move(target));
  }
}

void ReportData::ToLogLine(std::ostream& out) {
  Serialize([&out](const std::string& name, std::string& value) { out << name << ":" << value << " / "; }, true,
            std::string());
}

void ReportData::MergeInto(ReportData& older, std::vector<std::string>& messages) {
  ReportData& o = older;
  if (jobid_morvic != o.jobid_morvic) throw std::exception();

  const std::size_t oc = o.targets.size();
  const std::size_t nc = targets.size();
  const bool countsDiffer =
      (state == kStateStarted && oc > nc) ||
      (o.state == kStateStarted && (state == kStateProcessing || state == kStateFinished) && oc != nc && oc != 0);
  if (countsDiffer) {
    messages.emplace_back("Merged notifications have different number of targets:");
    messages.emplace_back("Old notification: ");
    std::ostringstream oldLine;
    o.ToLogLine(oldLine);
    messages.push_back(oldLine.str());
    messages.emplace_back("New notification: ");
    std::ostringstream newLine;
    ToLogLine(newLine);
    messages.push_back(newLine.str());
    messages.emplace_back("Recovering by replacing old targets.");
  }

  auto copyIfSet = [](const std::string& from, std::string& to) {
    if (!from.empty()) to = from;
  };
  switch (state) {
    case kStateScheduled:
      if (o.state == kStateScheduled)
        o.CopyFrom(*this);
      else
        messages.emplace_back("Going from an advanced state to scheduled !");
      break;
    case kStateStarted:
    case kStateProcessing:
    case kStateFinished:
      copyIfSet(source_clipname, o.source_clipname);
      copyIfSet(source_name, o.source_name);
      copyIfSet(source_format, o.source_format);
      copyIfSet(source_codec, o.source_codec);
      copyIfSet(source_video_bitrate, o.source_video_bitrate);
      copyIfSet(source_metadatas_umid, o.source_metadatas_umid);
      copyIfSet(source_metadatas_varid, o.source_metadatas_varid);
      copyIfSet(source_metadatas_numclip, o.source_metadatas_numclip);
      copyIfSet(source_metadatas_camera, o.source_metadatas_camera);
      copyIfSet(source_metadatas_user_number, o.source_metadatas_user_number);
      copyIfSet(source_start_tc, o.source_start_tc);
      copyIfSet(source_start_date, o.source_start_date);
      copyIfSet(source_stop_tc, o.source_stop_tc);
      copyIfSet(source_stop_date, o.source_stop_date);
      copyIfSet(source_tc_type, o.source_tc_type);
      o.source_current_tc = source_current_tc;
      o.source_current_date = source_current_date;
      if (oc == nc) {
        for (std::size_t i = 0; i < nc; ++i) targets[i].MergeInto(o.targets[i]);
      } else {
        o.targets = targets;
      }
      copyIfSet(status_start_datetime, o.status_start_datetime);
      copyIfSet(mean_rate, o.mean_rate);
      copyIfSet(status_meanbyterate, o.status_meanbyterate);
      copyIfSet(status_percentcompleted, o.status_percentcompleted);
      o.instant_rate = instant_rate;
      o.status_instantbyterate = status_instantbyterate;
      copyIfSet(xstatus_statuscode, o.xstatus_statuscode);
      copyIfSet(xstatus_extrainfo, o.xstatus_extrainfo);
      copyIfSet(status_end_datetime, o.status_end_datetime);
      copyIfSet(source_type, o.source_type);
      break;
    default:
      messages.emplace_back("New State is Not set !");
      o.type = type;
      o.status_start_datetime = status_start_datetime;
      o.status_end_datetime = status_end_datetime;
      break;
  }
  o.state = state;
}

}  // namespace reporting

/*
 * Provides in-memory versions of the job interfaces and a collector for log lines, for use in
 * tests. A test fills the public fields, the getters hand them out, and the setters write to
 * fields that the test can check afterwards. The job refers to its destinations and source clip by
 * raw pointer, and a destination refers to its clip information and NLE processor the same way.
 * The test owns those objects and has to keep them alive while the code under test runs.
 */
#pragma once

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ftp/jobio/JobRecords.h"
#include "mediavocab/clipmeta/info/VrkMXFInfo.h"

namespace qvn::jobio::testing {

// Any SetCode call turns the status into an error, even with code 0, because the list of codes is
// tested and not their values. Messages and system errors alone leave it ok.
class FakeStatus : public IStatusHolder {
 public:
  void SetCode(int nCode) override { codes.push_back(nCode); }
  // Messages are joined without a separator, so a test compares the whole run of text.
  void AppendMessage(const std::string& s) override { message += s; }
  bool IsOk() const override { return codes.empty(); }
  bool IsError() const override { return !codes.empty(); }
  void AppendLastWin32Error(int nError) override { systemErrors.push_back(nError); }
  // The latest code wins; 0 stands for no code at all. The codes field keeps the full sequence.
  int Code() const { return codes.empty() ? 0 : codes.back(); }
  std::vector<int> codes;
  std::vector<int> systemErrors;
  std::string message;
};

class FakeClipInfo : public IClipInformation {
 public:
  FakeClipInfo() { info.SetMaterialId("        "); }
  const VrkMXFInfo& GetInfo() const override { return info; }
  std::string GetLongClipName() const override { return longName; }
  qvn::media::OvxVideoCodec GetVideoCodec() const override { return codec; }
  std::string GetVideoCodecName() const override { return codecName; }
  // The name is only recorded here; info stays as it was, so a test can tell the two apart.
  void SetTargetName(const std::string& s) override { targetName = s; }
  // Adds one clip record and returns it for filling.
  VrkMXFClipInfo& AddClip() {
    VrkMXFClipInfo clip;
    info.AddClipInfo(clip);
    // The reference has to come from info, as the local record ends with this call and edits to it
    // would not show in GetInfo().
    return *info.GetClipInfo();
  }
  VrkMXFInfo info;
  std::string longName;
  qvn::media::OvxVideoCodec codec = qvn::media::OvxVideoCodec::kNotSet;
  std::string codecName;
  std::string targetName;
};

class FakeNLE : public INLEProcessor {
 public:
  std::string GetEDLTargetPath() const override { return target; }
  void SetEDLTargetPath(const std::string& s) override { target = s; }
  bool GetEDLFileNameOverwrite() const override { return overwrite; }
  // A configured extension replaces the caller's. Without one, a caller's ".xyz" is kept and an
  // empty text becomes ".edl".
  void GetNLEFileExtension(std::string& ext) const override {
    if (!configured.empty()) ext = configured;
    else if (ext.empty()) ext = ".edl";
  }
  NleKind GetNLEType() const override { return kind; }
  std::string target;
  std::string configured;
  NleKind kind = NleKind::kVrkEdl;
  bool overwrite = false;
};

// The pointers to clip information and NLE processor are null until a test sets them, which is how
// a destination without either is modelled.
class FakeDestination : public IQvnDestination {
 public:
  bool IsServerClip() const override { return serverClip; }
  std::string GetPath() const override { return path; }
  void SetPath(const std::string& s) override { path = s; }
  std::string GetFileNameFormat() const override { return nameFormat; }
  std::string GetExtension() const override { return extension; }
  void SetExtension(const std::string& s) override { extension = s; }
  bool IsRendering() const override { return rendering; }
  qvn::media::WrapperType GetWrapperType() const override { return wrapper; }
  qvn::media::VideoDataType GetProfileVideoCodec() const override { return profileVideoCodec; }
  int32_t GetCollisionPolicy() const override { return policy; }
  // Overwrites the field the test has set, so a policy changed by the code under test shows up in
  // policy.
  void SetCollisionPolicy(int32_t p) override { policy = p; }
  std::string GetQzlId() const override { return qzlId; }
  CJobPath GetFullTargetPath() const override { return full; }
  // Both parts of the path get the same text. A test that needs them to differ assigns full
  // directly.
  void SetFullTargetPath(const std::string& s) override { full = {s, s}; }
  IStatusHolder& GetStatus() override { return status; }
  IClipInformation* GetClipInfo() override { return clipInfo; }
  const IClipInformation* GetClipInfo() const override { return clipInfo; }
  INLEProcessor* GetNLEProcessor() override { return nle; }

  bool serverClip = false;
  std::string path;
  std::string nameFormat;
  std::string extension;
  bool rendering = false;
  qvn::media::WrapperType wrapper = qvn::media::WrapperType::kUnset;
  qvn::media::VideoDataType profileVideoCodec = qvn::media::VideoDataType::kUnknown;
  int32_t policy = kPolicyIncrement;
  std::string qzlId;
  CJobPath full;
  FakeStatus status;
  IClipInformation* clipInfo = nullptr;
  INLEProcessor* nle = nullptr;
};

// Unchanged, it is a backup job "J1" without source clip or destinations; a test sets just the
// fields its case depends on.
class FakeJob : public IQvnJob {
 public:
  std::string GetJobId() const override { return id; }
  QvnJobType GetJobType() const override { return type; }
  bool IsTrain() const override { return train; }
  int64_t GetCreationTime() const override { return created; }
  QvnJobTimecode GetGrabImageTimecode() const override { return grab; }
  QvnJobTimecode GetShortIn() const override { return shortIn; }
  int32_t GetVideoSystem() const override { return videoSystem; }
  int32_t GetTcType() const override { return tcType; }
  std::string GetSrcOvxIP() const override { return srcIp; }
  CJobPath GetSrcPath() const override { return srcPath; }
  const IClipInformation* GetSourceClipInfo() const override { return source; }
  IStatusHolder& GetStatus() override { return status; }
  // The list is copied but its pointers are not followed, so callers work on the test's own
  // destinations.
  std::vector<IQvnDestination*> GetDestinations() const override { return dests; }
  std::string GetSourceEdlXml() const override { return edlXml; }
  std::string GetEdlExtension() const override { return edlExtension; }

  std::string id = "J1";
  QvnJobType type = QvnJobType::kBackup;
  bool train = false;
  int64_t created = 0;
  QvnJobTimecode grab;
  QvnJobTimecode shortIn;
  int32_t videoSystem = 3;
  int32_t tcType = 0;
  std::string srcIp;
  CJobPath srcPath;
  const IClipInformation* source = nullptr;
  FakeStatus status;
  std::vector<IQvnDestination*> dests;
  std::string edlXml;
  std::string edlExtension = "edl";
};

// Collects the lines of the job file loggers while alive.
class LogLines {
 public:
  struct Line {
    std::string logger, level, operation, message;
  };
  // Sets both loggers to Debug, so a test that wants trace lines has to lower the level after
  // creating this object.
  LogLines() : m_appender(std::make_shared<Appender>()) {
    for (const char* name : {"quorvane.core", "quorvane.jobs"}) {
      auto l = log4cxx::Logger::getLogger(name);
      l->setLevel(log4cxx::Level::getDebug());
      l->addAppender(m_appender);
    }
  }
  // The loggers live as long as the process and hold the appender too; left attached, it would go
  // on collecting lines from later tests.
  ~LogLines() {
    for (const char* name : {"quorvane.core", "quorvane.jobs"}) log4cxx::Logger::getLogger(name)->removeAppender(m_appender);
  }
  std::vector<Line> Lines() const {
    // Worker threads may log while a test looks, so the list is copied under the lock and examined
    // outside it.
    std::lock_guard<std::mutex> g(m_appender->mutex);
    return m_appender->lines;
  }
  // Takes the level "ERROR" exactly; a fatal line is not included.
  std::vector<Line> Errors() const {
    std::vector<Line> out;
    for (const Line& l : Lines())
      if (l.level == "ERROR") out.push_back(l);
    return out;
  }
  // Searches for a part of the message text only, not in logger, level or operation. Each call
  // works on a fresh copy, so it can be repeated while threads are logging.
  bool Contains(const std::string& text) const {
    for (const Line& l : Lines())
      if (l.message.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  struct Appender : log4cxx::AppenderSkeleton {
    void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool&) override {
      // The same mutex guards Lines(), which reads the list from the test's thread.
      std::lock_guard<std::mutex> g(mutex);
      const auto& where = e->getLocationInformation();
      const std::string cls = where.getClassName();
      lines.push_back({e->getLoggerName(), e->getLevel()->toString(),
                       cls.empty() ? where.getMethodName() : cls + "::" + where.getMethodName(), e->getMessage()});
    }
    void close() override {}
    // The event's fields are stored as they are, so no layout is needed to format them.
    bool requiresLayout() const override { return false; }
    mutable std::mutex mutex;
    std::vector<Line> lines;
  };
  // Shared because the loggers keep a reference of their own while it is attached.
  std::shared_ptr<Appender> m_appender;
};

}  // namespace qvn::jobio::testing

#pragma once

// amthost's toolkit sessions: CAMTInProcess calls the toolkit directly;
// CAMTInProcesWithFilenameOverride wraps it and gives the toolkit's media
// files names derived from the Vrk file path (the rename rules), by hooking
// the toolkit's file opens on the constructing thread.

#include <exception>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/amt/amt.h"
#include "writers/avid/isolation/AmtForwarder.h"
#include "writers/avid/isolation/IAMT.h"

class IAMTException : public std::exception {};

class CAMTException : public IAMTException {
 public:
  explicit CAMTException(std::string text) : m_text(std::move(text)) {}
  const char* what() const noexcept override { return m_text.c_str(); }

 private:
  std::string m_text;
};

// Nothing for 0; else "The Avid Roruv Adedkit returned with error <code>
// (<explanation>)".
void CheckAmtResult(amt::Result code);

class CAMTInProcess final : public IAMT {
 public:
  CAMTInProcess();
  ~CAMTInProcess() override;
  CAMTInProcess(const CAMTInProcess&) = delete;
  CAMTInProcess& operator=(const CAMTInProcess&) = delete;

  QVN_IAMT_SESSION_CALLS

 private:
  using Closer = std::function<amt::Result(amt::amtSession_t*)>;
  void ReleaseGuard();

  amt::amtSession_t m_session{};
  amt::amtSession_t* m_open = nullptr;  // the open clip's record
  Closer m_closer;
};

struct RenameRule {
  std::regex pattern;
  std::string format;
};

// The steps of a rule, exposed for tests.
std::string ExtractTapeName(const std::string& mediaProperties);
std::string StripTrailingSeparator(const std::string& folder);
std::string EscapeRegexSpecials(const std::string& text);
void SplitVrkFileStem(const std::string& vrkName, std::string& x, std::string& y);
RenameRule BuildRenameRule(const std::string& vrkName, const std::string& folder, const std::string& localSpec,
                           const std::string& tapeName);
std::string ApplyRenameRules(const std::vector<RenameRule>& rules, const std::string& text);

class CAMTInProcesWithFilenameOverride final : public CAMTForwarder {
 public:
  CAMTInProcesWithFilenameOverride();
  ~CAMTInProcesWithFilenameOverride() override;
  CAMTInProcesWithFilenameOverride(const CAMTInProcesWithFilenameOverride&) = delete;
  CAMTInProcesWithFilenameOverride& operator=(const CAMTInProcesWithFilenameOverride&) = delete;

  // Kept here (the inner session is not told): the rename rules start from it.
  void SetVrkFilePath(const char* vrk_file_path) override;
  void CreateAmtInterplayClip(const char* local_amt_file_specification, const char* media_properties,
                              const char* external_media_properties, const char* masterMobID,
                              const char* sourceMobID, const char* interplay_web_services_endpoint,
                              const char* interplay_uri, const char* interplay_user_name,
                              const char* interplay_password, const char* interplay_shared_storage_folder,
                              const char* update_aaf_after_x_frames_written) override;
  // The inner session's name, renamed by the rules.
  void GetAmtFileSpecification(std::int32_t essence_type, std::int32_t track_n,
                               const char** fileSpecification) override;

  // The file-open hook's replacement name (logged on standard output).
  std::string OnFileOpen(const std::string& name);

 private:
  std::string m_vrkFilePath;
  std::string m_fileSpecification;
  std::vector<RenameRule> m_rules;
};

// Kind 1: the override over an in-process session; any other kind the
// in-process session alone.
std::shared_ptr<IAMT> CreateInProcessAmtSession(int kind);

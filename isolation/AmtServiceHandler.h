#pragma once

// The server end of the isolation service: every call feeds the watchdog,
// goes to the toolkit session and comes back as the service's result; a
// failure becomes the call's error reply and the server keeps serving.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "AMTIsolationService.h"
#include "writers/avid/isolation/IAMT.h"

class AMTIsolationServiceHandler : virtual public AMTIsolationServiceIf {
 public:
  AMTIsolationServiceHandler(std::shared_ptr<IAMT> session, std::function<void()> activity);

  void GetAmtVersion(std::string& _return) override;
  void SetVrkFilePath(const std::string& vrk_file_path) override;
  void CreateAmtInterplayClip(const std::string& local_amt_file_specification, const std::string& media_properties,
                              const std::string& external_media_properties, const std::string& masterMobID,
                              const std::string& sourceMobID, const std::string& interplay_web_services_endpoint,
                              const std::string& interplay_uri, const std::string& interplay_user_name,
                              const std::string& interplay_password,
                              const std::string& interplay_shared_storage_folder,
                              const std::string& update_aaf_after_x_frames_written) override;
  void CreateAmtTrack(int32_t essence_type, int32_t track_n) override;
  void CloseAmtTrack(int32_t track_number) override;
  void WriteAmtTrackSample(int32_t track_number, const std::string& data) override;
  // The same from bytes held elsewhere (DATA null when COUNT is 0).
  void WriteAmtTrackSample(int32_t track_number, const std::uint8_t* data, std::uint32_t count);
  void GetAmtFileSpecification(std::string& _return, int32_t essence_type, int32_t track_n) override;
  void GetMobIDs(MobIDs& _return) override;
  void CreateMobIDs(MobIDs& _return) override;
  void GetUpdatedAaf(std::string& _return, bool finalize_aaf) override;
  void CloseAmtFile() override;

 private:
  // A template, not a std::function: a sample write's step would be a heap
  // allocation per call.
  template <class Step>
  void RunGuarded(Step&& step);
  void Identifiers(void (IAMT::*call)(const char**, const char**), MobIDs& _return);

  std::shared_ptr<IAMT> m_session;
  std::function<void()> m_activity;
};

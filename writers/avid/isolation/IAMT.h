#pragma once

// The toolkit session as the toolkit writer sees it. The writer's sessions
// run in an amthost server of their own (CreateAmtSession); amthost itself
// drives the toolkit in process. Texts are narrow and handed through
// unconverted; texts and bytes handed out belong to the session and stay
// valid until the same operation is called again (GetMobIDs and
// CreateMobIDs count as one). Failures are exceptions, never return codes.

#include <cstdint>

// The longest string a message of the isolation service may carry (a picture
// or the clip's AAF) and the most elements of a list: a length beyond them is
// refused before anything is allocated for it.
inline constexpr std::int32_t kAmtWireStringLimit = 64 << 20;
inline constexpr std::int32_t kAmtWireContainerLimit = 1 << 16;

class IAMT {
 public:
  virtual const char* GetAmtVersion() = 0;
  virtual void SetVrkFilePath(const char* vrk_file_path) = 0;
  virtual void CreateAmtInterplayClip(const char* local_amt_file_specification, const char* media_properties,
                                      const char* external_media_properties, const char* masterMobID,
                                      const char* sourceMobID, const char* interplay_web_services_endpoint,
                                      const char* interplay_uri, const char* interplay_user_name,
                                      const char* interplay_password, const char* interplay_shared_storage_folder,
                                      const char* update_aaf_after_x_frames_written) = 0;
  virtual void CreateAmtTrack(std::int32_t essence_type, std::int32_t track_n) = 0;
  virtual void CloseAmtTrack(std::int32_t track_number) = 0;
  virtual void WriteAmtTrackSample(std::int32_t track_number, const std::uint8_t* data, std::uint32_t count) = 0;
  // A session may answer sample writes late (the remote one answers them in
  // batches): this waits for every answer and raises the first failure. Any
  // other call waits for them too.
  virtual void FlushSamples() {}
  virtual void GetAmtFileSpecification(std::int32_t essence_type, std::int32_t track_n,
                                       const char** fileSpecification) = 0;
  virtual void GetMobIDs(const char** masterMobID, const char** sourceMobID) = 0;
  virtual void CreateMobIDs(const char** masterMobID, const char** sourceMobID) = 0;
  virtual void GetUpdatedAaf(std::uint32_t* buf_size, const std::uint8_t** buf, bool finalize_aaf) = 0;
  virtual void CloseAmtFile() = 0;
  virtual ~IAMT() = default;
};

// The declarations of every call, for a session class that answers them all
// itself (FlushSamples aside, which keeps its default unless declared).
#define QVN_IAMT_SESSION_CALLS                                                                               \
  const char* GetAmtVersion() override;                                                                     \
  void SetVrkFilePath(const char* vrk_file_path) override;                                                  \
  void CreateAmtInterplayClip(const char* local_amt_file_specification, const char* media_properties,       \
                              const char* external_media_properties, const char* masterMobID,               \
                              const char* sourceMobID, const char* interplay_web_services_endpoint,         \
                              const char* interplay_uri, const char* interplay_user_name,                   \
                              const char* interplay_password, const char* interplay_shared_storage_folder,  \
                              const char* update_aaf_after_x_frames_written) override;                      \
  void CreateAmtTrack(std::int32_t essence_type, std::int32_t track_n) override;                            \
  void CloseAmtTrack(std::int32_t track_number) override;                                                   \
  void WriteAmtTrackSample(std::int32_t track_number, const std::uint8_t* data, std::uint32_t count) override; \
  void GetAmtFileSpecification(std::int32_t essence_type, std::int32_t track_n,                             \
                               const char** fileSpecification) override;                                    \
  void GetMobIDs(const char** masterMobID, const char** sourceMobID) override;                              \
  void CreateMobIDs(const char** masterMobID, const char** sourceMobID) override;                           \
  void GetUpdatedAaf(std::uint32_t* buf_size, const std::uint8_t** buf, bool finalize_aaf) override;        \
  void CloseAmtFile() override;

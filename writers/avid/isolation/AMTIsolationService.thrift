// The isolation service between the toolkit writer and its amthost server.
// Field ids and types are the wire contract; change nothing here lightly.

struct MobIDs {
  1: required string masterMobID,
  2: required string sourceMobID
}

service AMTIsolationService {
  string GetAmtVersion(),
  void SetVrkFilePath(1: string vrk_file_path),
  void CreateAmtInterplayClip(1: string local_amt_file_specification,
                              2: string media_properties,
                              3: string external_media_properties,
                              4: string masterMobID,
                              5: string sourceMobID,
                              6: string interplay_web_services_endpoint,
                              7: string interplay_uri,
                              8: string interplay_user_name,
                              9: string interplay_password,
                              10: string interplay_shared_storage_folder,
                              11: string update_aaf_after_x_frames_written),
  void CreateAmtTrack(1: i32 essence_type, 2: i32 track_n),
  void CloseAmtTrack(1: i32 track_number),
  void WriteAmtTrackSample(1: i32 track_number, 2: binary data),
  string GetAmtFileSpecification(1: i32 essence_type, 2: i32 track_n),
  MobIDs GetMobIDs(),
  MobIDs CreateMobIDs(),
  string GetUpdatedAaf(1: bool finalize_aaf),
  void CloseAmtFile()
}

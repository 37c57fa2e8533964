#pragma once

// The editing system's media toolkit stand-in, as amthost drives it: one clip
// per session record, written as OP-Atom files (one per track) through the
// MXF toolkit's Avid clip writer, named
// <tape name, or its first 10 characters><V01|Ann|D01><4 hex digits>.mxf in
// the clip's shared storage folder, plus the clip's AAF composition.
//
// Every result is 0 on success, else a code GetAmtErrorString explains.
// Texts and bytes handed out belong to the stand-in and stay valid until the
// same call is made again on the same session.
//
// Test script: <data root>/amt-standin.conf, read once per process, lines
//   <call name> <n|*> result <code>   the n-th call (1-based) answers CODE
//   <call name> <n|*> crash            the n-th call faults (SIGSEGV)
//   <call name> <n|*> hang             the n-th call never returns
//   <call name> <n|*> delay <ms>       the n-th call goes on after MS milliseconds
// and '#' comments.

#include <cstdint>
#include <functional>
#include <string>

namespace amt {

struct amtSession_t {
  void* clip;
};
static_assert(sizeof(amtSession_t) == 8);

using Result = std::int32_t;

// Result codes of the stand-in itself.
inline constexpr Result kNoSession = -1;
inline constexpr Result kNoClip = -2;
inline constexpr Result kUnknownTrack = -3;
inline constexpr Result kFileFailed = -4;
inline constexpr Result kBadArgument = -5;
inline constexpr Result kUnsupportedCompression = -6;
inline constexpr Result kUnsupportedEssence = -7;
inline constexpr Result kBadMobId = -8;
inline constexpr Result kAafFailed = -9;
inline constexpr Result kTrackClosed = -10;

const char* GetAmtVersion();
const char* GetAmtErrorString(Result code);
Result SetAMTLogParameters(std::uint32_t mask, std::int32_t level, std::int32_t flags);
Result LoadAmtPlugins();
Result UnloadAmtPlugins();
Result CreateAmtInterplayClip(amtSession_t* session, const char* local_amt_file_specification,
                              const char* media_properties, const char* external_media_properties,
                              const char* masterMobID, const char* sourceMobID,
                              const char* interplay_web_services_endpoint, const char* interplay_uri,
                              const char* interplay_user_name, const char* interplay_password,
                              const char* interplay_shared_storage_folder,
                              const char* update_aaf_after_x_frames_written);
// Essence types: 0 picture, 1 sound (track_n 1..), 2 data.
Result CreateAmtTrack(amtSession_t* session, std::int32_t essence_type, std::int32_t track_n);
Result CloseAmtTrack(amtSession_t* session, std::int32_t track_number);
Result WriteAmtTrackSample(amtSession_t* session, std::int32_t track_number, const std::uint8_t* data,
                           std::uint32_t count);
Result GetAmtFileSpecification(amtSession_t* session, std::int32_t essence_type, std::int32_t track_n,
                               const char** fileSpecification);
// MobIDs as 64 hexadecimal digits in groups of 26-6-16-12-4.
Result GetMobIDs(amtSession_t* session, const char** masterMobID, const char** sourceMobID);
Result CreateMobIDs(const char** masterMobID, const char** sourceMobID);
Result GetUpdatedAaf(amtSession_t* session, std::uint32_t* buf_size, const std::uint8_t** buf, bool finalize_aaf);
// A null session closes nothing and answers kNoClip.
Result CloseAmtFile(amtSession_t* session);

// The calling thread's file-open hook: every media file the stand-in opens on
// this thread is opened under the name the hook returns for its own name. An
// empty hook (the default) opens files under their own names.
using FileOpenHook = std::function<std::string(const std::string&)>;
void SetFileOpenHook(FileOpenHook hook);

// Counters for tests: plug-in loads and unloads, clips closed.
struct Counters {
  int loads = 0;
  int unloads = 0;
  int closes = 0;
  int nullCloses = 0;
};
Counters GetCounters();
// Reads the test script again and starts its call counts from zero.
void ReloadScript();

}  // namespace amt

#pragma once

// The backup's hold on its source clip: which essence of the clip the
// server sends, where reading starts, and how the range's fields relate to
// its timecodes.

#include <cstdint>

#include "mediavocab/codec/MediaCodes.h"

class COvxFtpClient;
struct QUORVANE_JOB;

namespace QvnBackup {

class IBackupNavigator;

// Codec modes of a job: the server's essences of a clip.
inline constexpr int32_t kMainCodec = qvn::media::Code(qvn::media::CodecMode::kMain);
inline constexpr int32_t kAuxCodec = qvn::media::Code(qvn::media::CodecMode::kAux);
inline constexpr int32_t kLowResCodec = qvn::media::Code(qvn::media::CodecMode::kLowRes);

// Selects the essence the client reads: 1 the auxiliary long-GOP essence,
// 0 and 2 the main one (low resolution is not backed up). Any other mode
// keeps the client's selection.
void SetOvxCodecMode(COvxFtpClient& client, qvn::media::CodecMode codecMode);

// Opens the clip file for reading and answers how many fields before the
// job's field IN reading starts. Throws CQvnError 5600 when the server
// refuses.
uint32_t OpenSourceClip(COvxFtpClient& client, const QUORVANE_JOB& job);
// A long-GOP essence is opened two frames early so the decoder finds its
// starting picture; at the IN itself when the server refuses that.
uint32_t OpenAuxOvxClip(COvxFtpClient& client, const QUORVANE_JOB& job);
uint32_t OpenMainOvxClip(COvxFtpClient& client, const QUORVANE_JOB& job);

// The offset from media fields to time-of-day fields: the first clip's
// short-IN timecode (user or LTC as the job's timecode mode says) minus the
// field IN, kept so that the IN plus the offset lies within one day.
int32_t ComputeTimecodeOffset(const QUORVANE_JOB& job, uint32_t fieldIn);

// Percent of a backup done after `written` fields from the start field; an
// OUT lying past midnight (short IN at or after it) counts across the day.
int32_t BackupProgressPercent(uint32_t written, uint32_t fieldOut, uint32_t startField, uint32_t shortIn,
                              uint32_t fieldsPerDay);

// The audio codec of each of the 16 source channels as the navigator reads
// it from the blocks (1 and 2 kept, anything else 0), into the job's source
// clip information and into every destination's that has one.
void TakeSourceAudioCodecs(const IBackupNavigator& navigator, QUORVANE_JOB& job);

}  // namespace QvnBackup

/*
 * Gets a backup's source clip flowing from the server and converts between its media fields, times
 * of day and percent done. OpenSourceClip picks one of two openings by codec mode; both go through
 * OpenAt and turn a final refusal into a CQvnError through ThrowOpenFailed. The functions keep no
 * state of their own and work on the client and job passed in; TakeSourceAudioCodecs is the one
 * that writes to the job.
 */
#include "jobs/processors/backup/BackupSource.h"

#include <log4cxx/logger.h>

#include <string>

#include "ftp/VrkFtpClient.h"
#include "ftp/jobio/QvnError.h"
#include "ftp/ovx/OvxFtpClient.h"
#include "jobs/model/QvnJob.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "jobs/processors/backup/BackupNavigator.h"
#include "toolbox/log/Loggers.h"
#include "toolbox/timecode/VideoSystemTable.h"

namespace QvnBackup {
namespace {

using VrkTbx::Log::BackupLog;
using VrkTbx::Log::CoreLog;

int OpenAt(COvxFtpClient& client, int64_t field) {
  return client.OpenClipFile(kFtpTransferRetrieve, field, kFtpSeekSite);
}

[[noreturn]] void ThrowOpenFailed(const QUORVANE_JOB& job, int error) {
  throw CQvnError(XStatus_BackupReadFailed, "[" + std::to_string(job.GetJobId()) +
                                                "] OvxFtpClient::OpenOvxClip() returned " + std::to_string(error));
}

}  // namespace

void SetOvxCodecMode(COvxFtpClient& client, qvn::media::CodecMode codecMode) {
  using qvn::media::CodecMode;
  switch (codecMode) {
    case CodecMode::kAux:
      client.SetEssenceMode(kAuxCodec);
      LOG4CXX_INFO(BackupLog(), "Backup type : Aux codec (XDCamHD)");
      return;
    case CodecMode::kLowRes:
      LOG4CXX_WARN(BackupLog(), "Backup of low res codec not yet allowed, main codec selected");
      [[fallthrough]];
    case CodecMode::kMain:
      client.SetEssenceMode(kMainCodec);
      LOG4CXX_INFO(BackupLog(), "Backup type : Main codec (Intra codec)");
      return;
    default:
      return;
  }
}

uint32_t OpenSourceClip(COvxFtpClient& client, const QUORVANE_JOB& job) {
  // The aux opening may answer a lead of 2 or 4 fields; the main one starts at the IN itself, so
  // its lead is 0.
  if (job.codecMode == qvn::media::CodecMode::kAux) return OpenAuxOvxClip(client, job);
  OpenMainOvxClip(client, job);
  return 0;
}

uint32_t OpenAuxOvxClip(COvxFtpClient& client, const QUORVANE_JOB& job) {
  const uint32_t in = job.metaDataHandler._OvxFldIn;
  // Two frames either way.
  const uint32_t offset = job.metaDataHandler.GetClipInfo().m_nProgressive != 0 ? 2 : 4;
  // The subtraction is done in 64 bits, so an IN of 1 with a lead of 4 asks for field -3 and not
  // for a huge unsigned one. A refusal here is not yet an error, because the IN itself is tried
  // next.
  if (OpenAt(client, static_cast<int64_t>(in) - offset) == 0) return offset;
  LOG4CXX_INFO(CoreLog(), "FIRST OpenAuxOvxClip Failed, trying without offset ...");
  if (int error = OpenAt(client, in); error != 0) ThrowOpenFailed(job, error);
  return 0;
}

uint32_t OpenMainOvxClip(COvxFtpClient& client, const QUORVANE_JOB& job) {
  if (int error = OpenAt(client, job.metaDataHandler._OvxFldIn); error != 0) ThrowOpenFailed(job, error);
  return 0;
}

int32_t ComputeTimecodeOffset(const QUORVANE_JOB& job, uint32_t fieldIn) {
  const VrkMXFInfoEx& info = job.metaDataHandler.GetClipInfo();
  const VrkMXFClipInfo* clip = info.GetClipInfo();
  int64_t shortInTc = -1;
  if (clip != nullptr) {
    // Mode 3 asks for the user timecode outright, mode 1 leaves the choice to the clip's primary
    // timecode, and otherwise the LTC is read. ProtectInFromClip chooses the same way.
    const bool user = job.destTCMode == 3 || (job.destTCMode == 1 && clip->m_byPrimaryTc == 1);
    shortInTc = user ? clip->GetShortInUserTc(nullptr, nullptr, nullptr) : clip->GetShortInLtc(nullptr, nullptr);
  }
  const int64_t perDay = TcGetFieldsPerDay(static_cast<VrkTbx::VideoSystem>(info.m_nVideoSystem));
  int64_t offset = shortInTc - static_cast<int64_t>(fieldIn);
  // Without a day length there is nothing to wrap by, and the modulo below would divide by zero.
  if (perDay <= 0) return static_cast<int32_t>(offset);
  // The sum is the short-IN timecode again, now brought into one day. With 4,320,000 fields a day,
  // a timecode of 4,320,050 and a field IN of 1000, it wraps to 50 and the offset becomes -950.
  int64_t sum = static_cast<int64_t>(fieldIn) + offset;
  while (sum < 0) sum += perDay;
  if (sum >= perDay) return static_cast<int32_t>(sum % perDay - static_cast<int64_t>(fieldIn));
  return static_cast<int32_t>(sum - static_cast<int64_t>(fieldIn));
}

int32_t BackupProgressPercent(uint32_t written, uint32_t fieldOut, uint32_t startField, uint32_t shortIn,
                              uint32_t fieldsPerDay) {
  if (fieldOut == startField) return 100;
  // For an OUT past midnight, a start and short IN of 4,319,000, an OUT of 1000 and a day of
  // 4,320,000 give a span of 2000 fields, so 500 written fields are 25 percent.
  const uint32_t span = shortIn >= fieldOut ? fieldsPerDay + fieldOut - startField : fieldOut - startField;
  if (span == 0) return 100;
  // The product is taken in 64 bits because 32 would overflow above 42,949,672 written fields.
  return static_cast<int32_t>(static_cast<uint64_t>(written) * 100u / span);
}

void TakeSourceAudioCodecs(const IBackupNavigator& navigator, QUORVANE_JOB& job) {
  VrkMXFInfoEx& source = job.metaDataHandler.GetClipInfo();
  for (uint32_t channel = 0; channel < 16; ++channel) {
    const int32_t read = navigator.GetAudioChannelCodec(channel);
    const int32_t codec = read == 1 || read == 2 ? read : 0;
    source.m_AudioSignalTypes[channel] = codec;
    for (QUORVANE_DESTINATION& d : job.Dests) {
      if (VrkMXFInfoEx* info = d.metadataHandler.UnlockedClipInfo()) info->m_AudioSignalTypes[channel] = codec;
    }
  }
}

}  // namespace QvnBackup

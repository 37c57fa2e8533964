#pragma once

// GrabField jobs: one field of a server clip, a recording train or a media
// file taken as a JPEG still for every destination of the job.

#include <cstdint>
#include <functional>
#include <memory>

#include "mediavocab/codec/MediaCodes.h"
#include "ftp/ovx/OvxFtpClientEx.h"
#include "jobs/handler/JobHandler.h"
#include "jobs/handler/JobProcessor.h"
#include "toolbox/timecode/TimeCode.h"
#include "transcoder/base/VideoDecoderEx.h"
#include "transcoder/grabs/BitmapExtractor.h"
#include "transcoder/grabs/FieldGrabber.h"

class CFormatHandler;
class OvxProcessorContext;
class TcDate;

// The remote conversions of a grab on a growing train.
class IGrabRpc {
 public:
  virtual ~IGrabRpc() = default;
  virtual bool HasRpcConnection() = 0;
  // False when the server gives no remote-call connection.
  virtual bool OpenRpc() = 0;
  virtual int16_t Tc2Field(uint8_t mode, char camera, const TcDate& date, uint32_t& field, uint16_t timeoutMs) = 0;
  virtual int16_t Field2Field(uint8_t mode, char camera, int32_t fieldOfDay, uint32_t& field, uint16_t timeoutMs) = 0;
};

// The conversions over a client's remote-call side channel.
std::unique_ptr<IGrabRpc> MakeGrabRpc(COvxFtpClient& client);

struct GrabFieldOptions {
  std::function<OvxJobSettings()> clientSettings;       // empty: the program's settings
  std::function<void(COvxFtpClientEx&)> prepareClient;  // called on the new client
  // A wait on the cancel event (train waits); empty: the event's own wait.
  std::function<qvn::platform::WaitStatus(qvn::platform::Event&, uint32_t)> wait;
  // What the media tool tells of a file no format handler opens; empty:
  // nothing (such files cannot be grabbed).
  BitmapMediaInfoProvider mediaInfo;
  // The source plug-ins that decode such files; null: none (their grabs
  // fail as having no decoder).
  std::shared_ptr<CBitmapExtractor::CCodecLoader> sourceDecoders;
  // The sleep of the wait for a train to record up to the field; empty: an
  // interruptible sleep of the job thread.
  std::function<void(uint32_t)> trainSleep;
  // The grab decoders; empty: none (no grab can be decoded).
  CVideoDecoderEx::Maker makeDecoder;
};

class COvxGbProcGrabField : public COvxGbJobProcessor, public CFieldGrabber {
 public:
  explicit COvxGbProcGrabField(COvxGbJobHandler* handler, GrabFieldOptions options = {});
  ~COvxGbProcGrabField() override;

  void UpdateJob(QUORVANE_JOB*) override {}
  void DoProcessJob(QUORVANE_JOB* job) override;

  void ProcessFtpGrab(QUORVANE_JOB& job);
  // Sets the job's grab position (Job_Src_FieldTC) from the request.
  void InitTcGrabOvx(QUORVANE_JOB& job, IGrabRpc& rpc);
  void ProcessFileGrab(QUORVANE_JOB& job);
  // FILLED: what the handler described of the file.
  void ProcessNativeFileGrab(QUORVANE_JOB& job, CFormatHandler& handler, const VrkMXFInfoEx& filled);
  void GrabFromOvxClip(QUORVANE_JOB& job, const std::shared_ptr<COvxFtpClient>& client, uint32_t field);
  void GrabFromFileReader(QUORVANE_JOB& job, std::unique_ptr<CFormatHandler> handler, int64_t offset, int64_t start);
  // Every destination becomes a ".jpg" file with its full target path.
  void SetJpgTargets(QUORVANE_JOB& job);

  const CTimeCode& GrabTimecode() const { return m_grabTc; }

  // Fields a codec decodes before the grabbed one, never more than the offset.
  static int64_t Preroll(qvn::media::OvxVideoCodec codecType, bool progressive, int64_t offset);

 private:
  void StartNotification(QUORVANE_JOB& job);
  void CheckPicturesWritten(QUORVANE_JOB& job);
  // True when the cancel event was set within the time.
  bool WaitCancel(uint32_t milliseconds);

  GrabFieldOptions m_options;
  CTimeCode m_grabTc;
  QvnJobHelpers::CallOnce m_closing;
  std::unique_ptr<OvxProcessorContext> m_context;
  std::unique_ptr<CFormatHandler> m_fileHandler;
};

// The processor table's row of the GrabField job type.
void AddGrabFieldProcessor(JobProcessorTable& table, GrabFieldOptions options = {});

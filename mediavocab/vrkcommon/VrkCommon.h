#pragma once

// What writers tell their destination: messages, values of the destination's
// clip information, error objects and reportable objects.

#include <cstdint>
#include <memory>
#include <string>

namespace VrkCommon {

// File-format codes a destination reports (GetFileFormat).
enum FileFormat : std::int32_t {
  kFileFormatNone = 0,
  kFileFormatVrkMxf = 1,
  kFileFormatMxfOp1aXdcam = 2,
  kFileFormatQuickTimeMovie = 3,
  kFileFormatQuickTimeReference = 4,
  kFileFormatVrkMxf2MB = 5,
  kFileFormatOvxReference = 6,
  kFileFormatVrkMxf8MBBavd = 7,
  kFileFormatVrkMxf2MBBavd = 8,
  kFileFormatMxfOpAtomAvid = 9,
  kFileFormatAvi = 10,
  kFileFormatMxfOp1aSmpte = 11,
  kFileFormatDvRaw = 12,
  kFileFormatDvDif = 13,
  kFileFormatMxfP2 = 14,
  kFileFormatMpegProgramStream = 15,
  kFileFormatMpegTransportStream = 16,
  kFileFormatMpegElementaryStreams = 17,
  kFileFormatMp4 = 18,
  kFileFormatWave = 50,
  kFileFormatMp3 = 52,
  kFileFormatAac = 53,
  kFileFormatOvxFtp = 100,
  kFileFormatWindowsMedia = 1000,
  kFileFormatPicture = 1001,
  kFileFormatCgTemplate = 1002,
  kFileFormatKm = 1003,
};

// The display name of a file-format code; "Undefined Format" for any other.
const char* FileFormatName(std::int32_t code);

// Keys of SetValue: values of the destination's clip information.
enum ValueKey : std::int32_t {
  kValueAspectRatio = 0,
  kValueAudioChannels = 1,
  kValueServerClipNames = 4,  // text
  kValueVideoSystem = 5,
  kValueWritingEnded = 8,     // 0 at the end of writing
  kValueProgressive = 10,
  kValueFileFormat = 16,
  kValueMasterFile = 17,      // text
  kValue22 = 22,
  kValueVideoType = 23,
  kValueVideoBitRate = 24,    // Mbit/s
  kValueFieldsWritten = 25,
  kValueStartTimecode = 26,   // field count
};

// Report levels.
enum ReportLevel : std::int32_t { kInfo = 0, kWarning = 1, kError = 2 };

// Report codes chosen by the reporters. Where a code is also a job status
// (4010, 4100 and the server's refusals) the job keeps it as its status.
inline constexpr std::int32_t kCodeOpenFailed = 1;        // an output, a part file or a buffer not opened or allocated
inline constexpr std::int32_t kCodeBufferFailed = 2;      // no data, the buffer limit reached; the IMX system file
inline constexpr std::int32_t kCodeDataWriterFailed = 3;  // no data writer for the target
inline constexpr std::int32_t kCodeCorruptedPart = 4;     // a part file of the writer is damaged
inline constexpr std::int32_t kCodeTooLong = 5;           // a reference movie of more than a day
inline constexpr std::int32_t kCodeWriterInfo = 10;       // the writer's description (XML)
inline constexpr std::int32_t kCodeEncoderConfigFailed = 14;
inline constexpr std::int32_t kCodeEncoderLoadFailed = 15;
inline constexpr std::int32_t kCodeBufferUsage = 1000;
inline constexpr std::int32_t kCodeFileOpenFailed = 4010;
// A write of the target failed (a full disk among others): the writer's
// fault, whatever made the data.
inline constexpr std::int32_t kCodeWriteFailed = 4100;

// An error object: a kind text, a code and a text.
class IErrors {
 public:
  virtual ~IErrors() = default;
  virtual const char* GetKind() const = 0;
  virtual std::int32_t GetCode() const = 0;
  virtual std::string GetText() const = 0;
};

class ErrorBase : public IErrors {
 public:
  ErrorBase(std::int32_t code, std::string text) : m_code(code), m_text(std::move(text)) {}
  std::int32_t GetCode() const override { return m_code; }
  std::string GetText() const override { return m_text; }

 private:
  std::int32_t m_code;
  std::string m_text;
};

class FormatWriterError : public ErrorBase {
 public:
  using ErrorBase::ErrorBase;
  const char* GetKind() const override { return "FormatWriter"; }
};

class FrameWriterError : public ErrorBase {
 public:
  using ErrorBase::ErrorBase;
  const char* GetKind() const override { return "FrameWriter"; }
};

// The errors encoders report (conversion, burn-in, codec and writer set-up).
class EncodersError : public ErrorBase {
 public:
  using ErrorBase::ErrorBase;
  const char* GetKind() const override { return "Encoders"; }
};

// An object passed on to the destination as it is (NLE reports).
class IReportable {
 public:
  virtual ~IReportable() = default;
  virtual std::string GetReportName() const = 0;
};

// The report sink of writers; every operation but Report has a default body.
class IReportHandler {
 public:
  virtual ~IReportHandler() = default;
  virtual void Report(std::int32_t level, const std::string& text, std::int32_t code) = 0;
  virtual void ReportObject(const std::shared_ptr<IReportable>& reportable);
  virtual void SetValue(std::int32_t key, std::int64_t value);
  virtual void SetValue(std::int32_t key, const std::string& value);
  // Reports the error's text at error level with its code.
  virtual void ReportError(const IErrors& error);
  // True to go on after a recoverable error (name, attempts left).
  virtual bool HandleManageableError(const std::string& name, std::int32_t attemptsLeft);
  virtual bool Query(std::int32_t first, std::int32_t second);
};

// What writers made for it report to (a job's destination); the writer
// factories ask it when they were given no handler of their own.
class IReportHandlerSource {
 public:
  virtual ~IReportHandlerSource() = default;
  virtual IReportHandler* GetReportHandler() = 0;
};

}  // namespace VrkCommon

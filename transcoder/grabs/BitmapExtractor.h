#pragma once

// The still picture of a grab job from a media file no format handler opens:
// the field to grab resolved from the request and the clip's marks, decoded
// by the video source plug-in the media tool names, scaled to the standard
// picture size and saved as a JPEG at the job's first destination. Every
// failure is thrown as a CQvnError.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "jobs/model/XStatus.h"
#include "platform/plugin/LoadedModule.h"
#include "vrkdatareader/targets/VideoSource.h"
#include "toolbox/datetime/TcDate.h"
#include "toolbox/timecode/VideoSystem.h"
#include "transcoder/grabs/ThumbnailGenerator.h"

// Request values besides field offsets and timecodes.
inline constexpr int64_t kGrabNone = -1;
inline constexpr int64_t kGrabShortIn = -2;
inline constexpr int64_t kGrabShortOut = -3;
inline constexpr int64_t kGrabShortRef = -4;

struct BitmapGrabClip {
  uint32_t shortIn = 0;
  uint32_t shortOut = 0;
  uint32_t shortRef = 0;
  uint32_t offset = 0;   // the clip's timecode offset in fields
  TcDate startDate[2];   // the clip's first and second date sources
};

// What the extractor reads of the grab job (the job's processor fills it).
struct BitmapGrabJob {
  uint32_t jobId = 0;
  std::string sourcePath;
  std::optional<BitmapGrabClip> clip;
  bool clipMarks = false;
  int64_t sourceIn[2] = {-1, 0};
  int64_t request = kGrabNone;
  std::optional<TcDate> requestDate;
  int dateMode = 0;            // 1: the clip's second date source
  uint8_t grabTcSystem = 0;    // 0: the request is a field offset
  int64_t resolvedGrabPosition = -1;
  bool metadataFound = false;  // the source's side file was read
  std::string destinationExtension;
  std::string destinationOutput;  // the first destination's full output path
  XStatusInterface* status = nullptr;
};

// The media tool's description of the source.
struct BitmapMediaInfo {
  std::string videoCodec;  // the source plug-in's bare name
  uint32_t tcIn = 0xFFFFFFFFu;
  uint32_t tcOut = 0xFFFFFFFFu;
  VrkTbx::VideoSystem system = VrkTbx::VS_NONE;
};
using BitmapMediaInfoProvider = std::function<bool(const std::string& path, BitmapMediaInfo& info)>;

class CBitmapExtractor : public CThumbnailGenerator {
 public:
  // The grab decoders: source plug-ins, each loaded once by its bare name
  // from FOLDERS in order (empty: the process's plug-in folders) and kept
  // while the loader lives.
  class CCodecLoader {
   public:
    explicit CCodecLoader(std::vector<std::filesystem::path> folders = {});
    ~CCodecLoader();
    CCodecLoader(const CCodecLoader&) = delete;
    CCodecLoader& operator=(const CCodecLoader&) = delete;
    // Null (logged) when the name is no installed plug-in or has no export.
    IVideoSource* CreateVideoSource(const std::string& name);
    // Modules loaded so far.
    size_t LoadedCount();

   private:
    const std::vector<std::filesystem::path> m_folders;
    std::mutex m_lock;
    std::map<std::string, std::unique_ptr<qvn::platform::plugin::LoadedModule>> m_modules;
  };

  // DECODERS: where the source plug-in comes from; null: none (the grab
  // fails as having no decoder).
  explicit CBitmapExtractor(CCodecLoader* decoders) : m_decoders(decoders) {}

  void ProcessBitmapExtract(BitmapGrabJob& job, const BitmapMediaInfoProvider& getInfos,
                            const std::function<void()>& started);

  // The field to grab (throws CQvnError 8025); stores c + p in the job.
  static uint32_t GetGrabPosition(uint32_t tcIn, uint32_t tcOut, BitmapGrabJob& job, VrkTbx::VideoSystem system,
                                  uint32_t offset);
  // The standard picture size of a decoded picture's width, height and scan
  // flag: SD, 720p or 1080 lines, the CIF size kept for proxies alone.
  static void StandardSize(uint32_t width, uint32_t height, int scanFlag, uint32_t& standardWidth,
                           uint32_t& standardHeight);

 private:
  CCodecLoader* m_decoders;
};

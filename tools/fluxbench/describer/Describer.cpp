/*
 * Works out what media a path holds and fills a MediaDescription with its range, system, picture
 * format, codec and audio tracks. Describe identifies the file, then hands it to
 * DescribeByReaders, which tries a format handler, the data readers, a source plug-in and an audio
 * source in turn, an earlier range winning over a later one. When that path is not taken or fails,
 * DescribeStill decodes the file as a picture and looks for a numbered sequence. Lengths worked
 * out here from seconds, milliseconds or image counts are in fields, two to a frame.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "formathandlers/handlers/FormatHandlerFactory.h"
#include "mediavocab/codec/MediaRegistry.h"
#include "platform/plugin/LoadedModule.h"
#include "vrkdatareader/targets/VideoSource.h"
#include "plugins/sources/vsrc_bitmap/StillLoaders.h"
#include "tools/fluxbench/describer/MediaDescription.h"
#include "tools/fluxbench/sourceplugins/SourcePlugins.h"
#include "vrkdatareader/factory/ReaderFactory.h"
#include "zok/core/media/audio_info.h"
#include "zok/core/media/info_container.h"
#include "zok/core/media/track.h"
#include "zok/core/params/audio_parameters.h"
#include "zokservices/factory/FactoryExports.h"

namespace qvn::fluxbench {
namespace {

using qvn::media::Code;
using qvn::media::MediaFile;
using qvn::media::VideoDataType;

namespace fs = std::filesystem;

// Codes for one kind of still: the plain pair is used without a key and the keyed pair with one,
// so a PNG with a key gives 171 and kPngAlphaPicture.
struct StillRow {
  StillKind kind;
  int32_t plain;
  int32_t keyed;
  VideoDataType plainData;  // the readers' video data type
  VideoDataType keyedData;  // ... of a picture with a key (a BMP or JPEG of four channels: the next code)
};
constexpr StillRow kStillRows[] = {
    {StillKind::kBmp, 71, 71, VideoDataType::kBmpPicture, VideoDataType::kJpegPicture},
    {StillKind::kJpeg, 72, 72, VideoDataType::kJpegPicture, VideoDataType::kTgaPicture},
    {StillKind::kTiff, 74, 76, VideoDataType::kTiffPicture, VideoDataType::kTiffAlphaPicture},
    {StillKind::kTga, 75, 77, VideoDataType::kTgaPicture, VideoDataType::kTgaAlphaPicture},
    {StillKind::kPng, 170, 171, VideoDataType::kPngPicture, VideoDataType::kPngAlphaPicture},
};

// The pointer leads into the constant table and stays valid. Kinds without a row, such as kNone
// and kMovie, give null, which callers must test.
const StillRow* StillRowOf(StillKind kind) {
  for (const StillRow& row : kStillRows)
    if (row.kind == kind) return &row;
  return nullptr;
}

constexpr int32_t kPal = 3;  // a still or an audio file has no system of its own

// System 3 and unlisted values fall to the default of 50, so the result is never zero.
int32_t FieldsPerSecond(int32_t system) {
  switch (system) {
    case 1: case 2: return 48;
    case 4: case 5: return 60;
    case 6: return 50;
    case 7: case 8: return 60;
    default: return 50;
  }
}

// Each bound belongs to the lower class: 1080 lines give 4 and 1081 give 5. A height of zero or
// less gives 0.
int32_t ResolutionOf(int32_t height) {
  if (height <= 0) return 0;
  if (height <= 486) return 1;
  if (height <= 608) return 2;
  if (height <= 720) return 3;
  if (height <= 1080) return 4;
  return 5;
}

bool ReadHead(const std::string& path, std::vector<uint8_t>& bytes, size_t limit) {
  return qvn::stills::ReadWholeFile(path, bytes, limit);
}

// The range and system the file's video source plug-in, found in FOLDERS,
// gives for a file the readers cannot time. Plug-ins stay loaded once used.
bool DescribeByPlugin(const std::string& path, const std::string& plugin, MediaDescription& d,
                      const std::vector<fs::path>& folders) {
  // The key holds the folder list as well as the name, so the same plug-in looked up in other
  // folders is a separate entry. A failed load is not stored, and the next call tries again.
  static std::mutex lock;
  static std::map<std::pair<std::vector<fs::path>, std::string>, std::unique_ptr<qvn::platform::plugin::LoadedModule>>
      modules;
  CreateVideoSourceFn create = nullptr;
  {
    // The lock spans both lookup and load, so two threads cannot load the same entry twice. It is
    // released before the plug-in runs; the entry point stays usable because no module is taken
    // out of the map.
    std::lock_guard<std::mutex> guard(lock);
    auto it = modules.find({folders, plugin});
    if (it == modules.end()) {
      qvn::platform::plugin::LoadError error;
      auto module = qvn::platform::plugin::LoadedModule::Open(
          {plugin, "video source", {}, {kCreateVideoSourceExport}, {}}, folders, error);
      if (module == nullptr) return false;
      it = modules.emplace(std::make_pair(folders, plugin), std::move(module)).first;
    }
    create = it->second->EntryAs<CreateVideoSourceFn>(kCreateVideoSourceExport);
  }
  if (create == nullptr) return false;
  IVideoSource* source = create("fluxbench.log", "fluxbench");
  if (source == nullptr) return false;
  // Gives the source back through its own SelfDelete on each way out, including a failed Open.
  struct Owner {
    IVideoSource* s;
    ~Owner() { s->SelfDelete(); }
  } owner{source};
  if (!source->Open(path.c_str(), nullptr)) return false;
  const int system = source->GetVideoSystem();
  CTimeCode in;
  CTimeCode out;
  bool flag = false;
  const bool known = source->GetTcIn(&in, &out, &flag) == 0 && in.IsValid() && out.IsValid();
  // Closed before the results are judged, so a file without valid timecodes is closed too.
  source->Close();
  // An end before the start is refused, which keeps the length from going below zero. The
  // description is written only after this check, so a failure leaves it as it was.
  if (!known || system <= 0 || out.GetFieldCount() < in.GetFieldCount()) return false;
  d.tcIn = in.GetFieldCount();
  d.tcDuration = out.GetFieldCount() - in.GetFieldCount();
  d.system = system;
  return true;
}

// The audio of a file no data reader reads, as its audio source plug-in
// takes it: one track per channel, numbered by the stream that carries it.
// False when the file holds no audio the source reads. SECONDS, when given,
// gets the length the source gives its stream (0 unknown).
bool DescribeAudioBySource(const std::string& path, MediaFileType mediaType, std::vector<AudioTrackDescription>& tracks,
                           double* seconds = nullptr) {
  const char* plugin = qvn::sourceplugins::AudioSourcePlugin(mediaType);
  if (plugin == nullptr || !qvn::sourceplugins::AudioThroughFileSources(mediaType)) return false;
  // Collected apart from the caller's list, so an exception or an empty result leaves `tracks`
  // untouched.
  std::vector<AudioTrackDescription> found;
  try {
    const std::shared_ptr<zok::IMediaSource> source =
        zok::CreateAudioInput(path, Code(mediaType), nullptr, "", nullptr);
    const std::shared_ptr<zok::IInfoContainer> defaults = source ? source->GetDefaultOutput() : nullptr;
    if (!defaults) return false;
    for (const auto& info : defaults->GetAudioInfoList()) {
      const auto track = info ? info->GetTrack() : nullptr;
      const auto parameters = info ? info->GetParameters() : nullptr;
      if (!track || !parameters) continue;
      AudioTrackDescription t;
      if (parameters->GetAudioSampleRate() > 0) t.sampleRate = static_cast<int32_t>(parameters->GetAudioSampleRate());
      const zok::ACodecFamily family = parameters->GetAudioCodecFamily();
      // PCM becomes 1000, the same code DescribeByReaders gives the PCM formats of the data
      // readers.
      t.codecType = family == zok::ACodecFamily_PCM ? 1000 : static_cast<int32_t>(family);
      t.stream = track->GetTrackId();
      // The transcoders know the plug-in by its library name.
      t.codec = std::string(plugin) + ".dll";
      // The limit of 16 counts across all streams: one of 10 channels followed by one of 8 gives
      // 10 and then 6 entries.
      for (uint32_t c = 0; c < track->GetNumChannels() && found.size() < 16; ++c) found.push_back(t);
    }
    if (seconds != nullptr && !found.empty()) {
      // The duration counts units of the time scale: 96000 units at 1/48000 make 2 seconds.
      const zok::TimeLimits limits = source->GetTimeLimits();
      *seconds = limits.duration > 0 ? double(limits.duration) * limits.timeScale.numerator / limits.timeScale.denominator
                                     : 0.0;
    }
  } catch (const std::exception&) {
    return false;  // no stream the source reads
  }
  if (found.empty()) return false;
  tracks = std::move(found);
  return true;
}

// A video or audio file the format handlers or the data readers open.
bool DescribeByReaders(const std::string& path, MediaFileType mediaType, VideoDataType dataType, MediaDescription& d,
                       const std::vector<fs::path>& pluginFolders) {
  // Expects a fresh description, since a zero field below means "not given yet". Fields may be
  // left filled in when the result is false, so the caller must then discard it.
  d.fileTypeId = mediaType;
  d.dataTypeId = dataType;
  d.type = FileTypeCode(mediaType);
  d.videoCodec = qvn::sourceplugins::ChooseSourcePlugin(mediaType, dataType, path).plugin;
  // "none" also serves as a mark further down: it keeps DescribeByPlugin from being tried.
  if (d.videoCodec.empty()) d.videoCodec = "none";
  bool described = false;
  // Stays -1 until the handler or the audio reader gives a count; the track loop treats that as no
  // tracks.
  int32_t audioChannels = -1;
  // The handler lives only for this statement and is gone before the data readers open the same
  // path.
  if (std::unique_ptr<CFormatHandler> handler(CreateFormatHandler(path.c_str(), 3)); handler) {
    VrkMXFInfoEx info;
    int fieldsPerFrame = 0;
    // A range counts only with a positive system and an end not before the start; otherwise
    // nothing is taken from the handler and the readers get their turn.
    if (handler->InitVrkDataEx(&info, &fieldsPerFrame, 1, 0, nullptr) >= 0 && info.m_nVideoSystem > 0 &&
        info.m_nOut >= info.m_nIn) {
      d.tcIn = static_cast<uint32_t>(info.m_nIn);
      d.tcDuration = static_cast<uint32_t>(info.m_nOut - info.m_nIn);
      d.system = info.m_nVideoSystem;
      d.videoResolution = info.m_nVideoStandard;
      d.aspectRatio = info.m_nAspectRatio;
      d.scanMode = info.m_nProgressive ? 2 : 1;
      d.width = info.m_nStoredWidth;
      d.height = info.m_nStoredHeight;
      audioChannels = std::clamp(info.m_nAudioChannels, 0, 16);
      described = true;
    }
  }
  int32_t error = 0;
  std::shared_ptr<CVrkDataReader> video;
  // A P2 clip's video is read through its clip XML, which gives the clip's timecodes.
  const int32_t videoKind =
      mediaType == MediaFile::kP2 ? VrkDataReader::kDataKindP2ClipVideo : VrkDataReader::kDataKindVideo;
  // Only a wave file with no known video data type goes without a video reader.
  if (dataType != VideoDataType::kUnknown || mediaType != MediaFile::kWave)
    video = VrkDataReader::CreateDataReaderFromPath(path.c_str(), MediaFile::kUnknown, VideoDataType::kUnknown, videoKind,
                                                    "", &error);
  if (video) {
    uint32_t in = 0, out = 0;
    int32_t system = 0;
    // The handler's range has precedence. Both ends are unsigned, so without the order test a
    // reversed range would wrap to a huge length.
    if (!described && video->GetInOut(&in, &out, &system) == 0 && system > 0 && out >= in) {
      d.tcIn = in;
      d.tcDuration = out - in;
      d.system = system;
      described = true;
    }
    VrkDataReader::VideoInfo vi;
    // Done even when the range is already known: it fills just the picture fields that the handler
    // left at zero.
    if (video->GetVideoInfo(&vi) && vi.width > 0) {
      if (d.width == 0) d.width = static_cast<int32_t>(vi.width);
      if (d.height == 0) d.height = static_cast<int32_t>(vi.height);
      if (d.videoResolution == 0) d.videoResolution = qvn::media::Code(vi.resolution);
      if (d.aspectRatio == 0) d.aspectRatio = vi.aspect;
      if (d.scanMode == 0) d.scanMode = vi.progressive ? 2 : 1;
    }
  }
  // Loading a plug-in comes after the handler and the video reader, and only for a range that
  // neither could give.
  if (!described && d.videoCodec != "none") described = DescribeByPlugin(path, d.videoCodec, d, pluginFolders);
  // The audio tracks, and the length of an audio-only file.
  std::shared_ptr<CVrkDataReader> audio =
      VrkDataReader::CreateDataReaderFromPath(path.c_str(), MediaFile::kUnknown, VideoDataType::kUnknown,
                                              VrkDataReader::kDataKindAudio, "", &error);
  std::vector<VrkDataReader::AudioFormat> formats;
  if (audio) {
    int32_t channels[16] = {};
    // The audio reader counts the tracks it reads; the handler's count is a layout.
    audioChannels = std::clamp(audio->GetAudioChannels(channels, 16), 0, 16);
    audio->GetAudioFormats(formats);
    if (!described) {
      uint32_t in = 0, outMs = 0;
      int32_t system = 0;
      // Audio readers give milliseconds without a system of their own.
      if (audio->GetInOut(&in, &outMs, &system) == 0) {
        // The system must be set before the length, which takes its field rate from it.
        d.system = system > 0 ? system : kPal;
        d.tcIn = 0;
        // At 50 fields per second, 120000 ms give 6000 fields. The product is formed in 64 bits
        // because 32 bits would wrap after about 23.8 hours.
        d.tcDuration = static_cast<uint32_t>(static_cast<uint64_t>(outMs) * FieldsPerSecond(d.system) / 1000);
        described = true;
      }
    }
  }
  if (!described && !audio) {
    // An audio-only stream file: its length is the audio source's. (A P2
    // clip whose pictures cannot be read is not described by its sound.)
    double seconds = 0;
    // Written as a negated comparison so that a length that is not a number is refused along with
    // zero.
    if (!qvn::sourceplugins::AudioThroughStreamExtractors(mediaType) ||
        !DescribeAudioBySource(path, mediaType, d.audio, &seconds) || !(seconds > 0))
      return false;
    d.system = kPal;
    d.tcIn = 0;
    // Rounded to the nearest field: 2.5 seconds at 50 fields per second give 125.
    d.tcDuration = static_cast<uint32_t>(std::llround(seconds * FieldsPerSecond(d.system)));
    return true;
  }
  // Reached when an audio reader was opened but gave no range either.
  if (!described) return false;
  // With no audio reader, the tracks of the audio source are preferred to the handler's channel
  // count; if it finds none, the loop below still lists that count.
  if (!audio && DescribeAudioBySource(path, mediaType, d.audio)) return true;
  // Tracks a data reader reads are the audio source plug-in's; the handler's
  // layout alone names none.
  const char* audioSource = audio ? qvn::sourceplugins::AudioSourcePlugin(mediaType) : nullptr;
  for (int32_t i = 0; i < std::max(audioChannels, 0); ++i) {
    AudioTrackDescription track;
    if (!formats.empty()) {
      // A channel beyond the list of formats takes the first one: with two formats and four
      // channels, channels 2 and 3 use format 0.
      const auto& f = formats[static_cast<size_t>(i) < formats.size() ? static_cast<size_t>(i) : 0];
      if (f.sampleRate > 0) track.sampleRate = f.sampleRate;
      // The readers give 0 or 1000 for PCM.
      track.codecType = f.formatCode == 0 ? 1000 : f.formatCode;
    }
    track.stream = 0;
    if (audioSource != nullptr) track.codec = std::string(audioSource) + ".dll";
    d.audio.push_back(track);
  }
  return true;
}

bool DescribeStill(const std::string& path, MediaDescription& d) {
  std::vector<uint8_t> bytes;
  // The decoders take at most 8192 x 8192 pixels of four bytes.
  if (!ReadHead(path, bytes, size_t{1} << 28)) return false;
  StillKind kind = StillKind::kNone;
  bool key = false;
  if (!DescribeStillBytes(bytes, fs::path(path).filename().string(), kind, d.width, d.height, key)) return false;
  const StillRow* row = StillRowOf(kind);
  if (row == nullptr) return false;
  d.type = key ? row->keyed : row->plain;
  d.fileTypeId = MediaFile::kPicture;
  d.dataTypeId = key ? row->keyedData : row->plainData;
  d.videoCodec = qvn::sourceplugins::ChooseSourcePlugin(MediaFile::kUnknown, path).plugin;
  // A picture under another name is still the still source's.
  if (d.videoCodec.empty()) d.videoCodec = "vsrc_bitmap";
  d.system = kPal;
  d.scanMode = 2;
  d.videoResolution = ResolutionOf(d.height);
  // The switch lies at a width of about 1.5 times the height: 1920 x 1080 compares 5760 with 4860
  // and gives 3, while 720 x 576 compares 2160 with 2592 and gives 2.
  d.aspectRatio = d.width * 3 >= d.height * 4 + d.height / 2 ? 3 : 2;
  d.files = SequenceFrom(path);
  // One frame per image.
  d.tcIn = 0;
  // Two fields per image: a sequence of 25 pictures lasts 50 fields, one second at kPal.
  d.tcDuration = static_cast<uint32_t>(d.files.size()) * 2;
  return true;
}

}  // namespace

// A still kind decides alone, and the media type is then ignored. kMovie is answered apart because
// the table has no row for it.
int32_t FileTypeCode(MediaFileType mediaFileType, StillKind still, bool hasKey) {
  if (still != StillKind::kNone) {
    if (still == StillKind::kMovie) return 78;
    const StillRow* row = StillRowOf(still);
    return row == nullptr ? 0 : (hasKey ? row->keyed : row->plain);
  }
  // The registry's groups; every other video file is 1.
  const qvn::media::MediaFileRow* row = qvn::media::FindMediaFile(mediaFileType);
  if (row != nullptr && row->toolFileType != 0) return row->toolFileType;
  return mediaFileType == MediaFile::kUnknown ? 0 : 1;
}

bool DescribeStillBytes(std::span<const uint8_t> bytes, const std::string& name, StillKind& kind, int32_t& width,
                        int32_t& height, bool& hasKey) {
  using namespace qvn::stills;
  // The content goes before the name, so a PNG called "a.jpg" is decoded as a PNG; the name counts
  // only when the signature is not recognised.
  StillType type = StillTypeBySignature(bytes);
  if (type == kStillUnknown && !name.empty()) type = StillTypeByName(name);
  switch (type) {
    case kStillBmp: kind = StillKind::kBmp; break;
    case kStillJpeg: kind = StillKind::kJpeg; break;
    case kStillTiff: kind = StillKind::kTiff; break;
    case kStillTga: kind = StillKind::kTga; break;
    case kStillPng: kind = StillKind::kPng; break;
    default: return false;
  }
  StillPicture picture;
  // The picture is really decoded, so a good signature on broken data still fails. Size and key
  // are written only after that, but `kind` may already be set when the result is false.
  if (DecodeStill(type, bytes, picture) != 0 || picture.width <= 0 || picture.height <= 0) return false;
  width = picture.width;
  height = picture.height;
  hasKey = picture.fourChannels;
  return true;
}

std::vector<std::string> SequenceFrom(const std::string& path) {
  const fs::path p(path);
  const std::string base = p.stem().string();
  const std::string extension = p.extension().string();
  // Counts at most six digits from the end, which keeps std::stoul in range: "shot0012" splits
  // into "shot" and 12, and "1234567" into "1" and 234567.
  size_t digits = 0;
  while (digits < base.size() && digits < 6 && std::isdigit(static_cast<unsigned char>(base[base.size() - 1 - digits])))
    ++digits;
  if (digits == 0) return {path};
  const std::string prefix = base.substr(0, base.size() - digits);
  const unsigned long number = std::stoul(base.substr(base.size() - digits));
  std::vector<std::pair<unsigned long, std::string>> found;
  // With the error code, a folder that cannot be opened gives an empty listing instead of an
  // exception, and the result is the single path.
  std::error_code ec;
  // A bare file name has no parent path and is looked up in the current folder.
  const fs::path folder = p.has_parent_path() ? p.parent_path() : fs::path(".");
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (e.is_directory(ec)) continue;
    const std::string stem = e.path().stem().string();
    // Equal length means an equal count of digits: "shot013" does not join "shot0012". It also
    // keeps the tail from being empty or too long for std::stoul.
    if (e.path().extension().string() != extension || stem.size() != base.size() || stem.compare(0, prefix.size(), prefix) != 0)
      continue;
    const std::string tail = stem.substr(prefix.size());
    if (!std::all_of(tail.begin(), tail.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) continue;
    const unsigned long n = std::stoul(tail);
    // The sequence starts at the given picture and leaves out earlier ones. Gaps are accepted: 12,
    // 14 and 15 form one sequence.
    if (n >= number) found.emplace_back(n, e.path().string());
  }
  std::sort(found.begin(), found.end());
  // Alone in its folder, a numbered name is one picture.
  if (found.size() < 2 || found.front().first != number) return {path};
  std::vector<std::string> files;
  files.reserve(found.size());
  // The first entry keeps the caller's spelling of the path, so the loop skips the front of
  // `found`, which is the same picture.
  files.push_back(path);
  for (size_t i = 1; i < found.size(); ++i) files.push_back(found[i].second);
  return files;
}

int Describe(const std::string& path, MediaDescription& out, const std::vector<std::filesystem::path>& pluginFolders) {
  // Cleared before the first check, so each failure leaves an empty description and no values from
  // an earlier call.
  out = MediaDescription();
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kMediaNotFound;
  MediaDescription d;
  d.files = {path};
  VideoDataType dataType = VideoDataType::kUnknown;
  const MediaFileType mediaType = VrkDataReader::IdentifyMediaFileType(path.c_str(), &dataType);
  const std::string byName = qvn::sourceplugins::ChooseSourcePlugin(MediaFile::kUnknown, path).plugin;
  // An unidentified file still goes to the readers when its name selects a source plug-in. Names
  // that select vsrc_bitmap go straight to DescribeStill.
  const bool named = mediaType == MediaFile::kUnknown && !byName.empty() && byName != "vsrc_bitmap";
  if ((mediaType != MediaFile::kUnknown || named) && DescribeByReaders(path, mediaType, dataType, d, pluginFolders)) {
    out = std::move(d);
    return kDescribed;
  }
  // Drops what a failed DescribeByReaders may have filled in. The file list goes too, and
  // DescribeStill sets its own.
  d = MediaDescription();
  if (DescribeStill(path, d)) {
    out = std::move(d);
    return kDescribed;
  }
  return kNotMedia;
}

}  // namespace qvn::fluxbench

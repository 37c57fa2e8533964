/*
 * Opens an MXF file through the toolkit and serves edit units of its tracks from a movable
 * position. Initialize must succeed before any read: it opens the file, joins its OP-Atom siblings
 * if it has any, and takes timecode, origin, rate and track lists from the packages. The seek and
 * skip methods then only move m_nPosition, and the read methods fetch the unit there through
 * GetTrackDataAtEU without advancing it. While the file grows, the duration is re-read at most
 * about every eight seconds on the ordinary path, and a margin at its end is held back from
 * callers.
 */
#include "vrkdatareader/toolkit/VrkTrimlockReader.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>
#include <thread>

#include "mediavocab/codec/CodecHelpers.h"
#include "mediavocab/paths/ServerList.h"
#include "mediavocab/settings/MachineSettings.h"
#include "platform/sizes/PictureAspect.h"
#include "vrkdatareader/base/ReaderLog.h"
#include "vrkdatareader/opatom/OPAtomFiles.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/video_sample.h"
#include "zok/core/params/video_parameters.h"

using namespace qvn::platform::mxftk;
using qvn::media::MediaFile;
using qvn::media::VideoDataType;
using VrkTrimlock::Track;

namespace VrkTrimlock {

namespace {

class SteadyClock : public IClock {
 public:
  // The count is cut to 32 bits and wraps after about 49.7 days. Callers subtract two readings as
  // unsigned numbers, so an interval across the wrap still comes out right.
  uint32_t NowMs() override {
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  }
  void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

// Walks chunks from AT; the "data" chunk's payload offset, or END when the
// walk ends without one.
uint64_t WalkChunks(const uint8_t* b, uint64_t length, uint64_t at, bool& found) {
  found = false;
  // The strict test means that a "data" header is accepted only if at least one payload byte lies
  // inside the buffer. The sum is 64-bit, so a huge stated size ends the loop instead of wrapping
  // around.
  while (at + 8 < length) {
    if (std::memcmp(b + at, "data", 4) == 0) {
      found = true;
      return at + 8;
    }
    at += 8 + uint64_t(Le32(b + at + 4));
  }
  return at;
}

}  // namespace

std::shared_ptr<IClock> SystemClock() { return std::make_shared<SteadyClock>(); }

// The first chunk's size is read at byte 16, hence the minimum of 20 bytes. For a RIFF header with
// a 16-byte first chunk the walk starts at 20 + 16 = 36; if "data" stands there, the result is 44.
uint64_t FindWaveDataOffset(const uint8_t* bytes, uint64_t length) {
  if (!bytes || length < 20) return 0;
  bool found = false;
  if (std::memcmp(bytes, "RIFF", 4) == 0) {
    const uint64_t at = WalkChunks(bytes, length, 20 + uint64_t(Le32(bytes + 16)), found);
    return found ? at : 0;
  }
  if (std::memcmp(bytes, "RF64", 4) == 0) {
    // The first chunk after the header (ds64) and the one after it are skipped.
    uint64_t at = 20 + uint64_t(Le32(bytes + 16));
    // The size field is read only if the whole chunk header lies in the buffer. With a 28-byte
    // first chunk and a 16-byte second one, the walk starts at 48 + 8 + 16 = 72.
    if (at + 8 <= length) at += 8 + uint64_t(Le32(bytes + at + 4));
    return WalkChunks(bytes, length, at, found);
  }
  return 0;
}

}  // namespace VrkTrimlock

// ------------------------------------------------------------ media informer

namespace {

// Unit counts and positions a file may state: beyond this they are damage.
constexpr int64_t kMaxUnits = int64_t(1) << 40;

// Replaces an implausible value before it enters position arithmetic, so sums of units, origins
// and field factors stay far from the 64-bit limits.
int64_t Sane(int64_t v, int64_t fallback) { return (v < -kMaxUnits || v > kMaxUnits) ? fallback : v; }

bool IsOpAtomPattern(const std::string& name) { return name.rfind("OPAtom", 0) == 0; }

// Each UTF-16 unit outside ASCII becomes one '?', so a surrogate pair yields two. The result is
// only searched for ASCII text.
std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

}  // namespace

// Each name is taken from the last identification that fills it in, so application name and
// supplier may come from different entries.
CMPEG2MediaInformer::CMPEG2MediaInformer(const PictureInfo& picture, const std::string& sOperationalPattern,
                                         const std::vector<Identification>& identifications) {
  m_nVideoDataType = picture.width < 721 ? VideoDataType::kMpeg2 : VideoDataType::kHdv;
  std::string name, supplier, platform;
  for (const Identification& id : identifications) {
    if (!id.applicationName.empty()) name = Narrow(id.applicationName);
    if (!id.applicationSupplierName.empty()) supplier = Narrow(id.applicationSupplierName);
    if (!id.applicationPlatform.empty()) platform = Narrow(id.applicationPlatform);
  }
  // The order decides: the application name outranks the supplier, and both outrank the
  // operational pattern. Only then does the width count: 720 gives kMxfMpegEs, 1440 gives
  // kHdXdcam.
  if (name.find("Mem ") != std::string::npos)
    m_nMediaFileType = MediaFile::kXdcamSxs;
  else if (supplier.find("Omneon Inc.") != std::string::npos)
    m_nMediaFileType = MediaFile::kLowLatency;
  else if (IsOpAtomPattern(sOperationalPattern))
    m_nMediaFileType = MediaFile::kOpAtom;
  else
    m_nMediaFileType = picture.width < 721 ? MediaFile::kMxfMpegEs : MediaFile::kHdXdcam;
}

// A null result is not a soft failure: IdentifyMediaType turns it into code 102 and Initialize
// refuses the file.
std::unique_ptr<CMediaInformer> CreateMediaInformer(const PictureInfo& picture, const std::string& sOperationalPattern,
                                                    const std::vector<Identification>& ids) {
  if (picture.essenceKind != kEssenceMpeg2Video) return nullptr;
  if (picture.intraOnly && picture.width <= 720) return nullptr;
  return std::make_unique<CMPEG2MediaInformer>(picture, sOperationalPattern, ids);
}

// ---------------------------------------------------------------- the reader

CVrkTrimlockReader::CVrkTrimlockReader(int32_t nOpenMode, std::shared_ptr<IMxfToolkit> toolkit,
                                       std::shared_ptr<VrkTrimlock::IClock> clock)
    : m_toolkit(toolkit ? std::move(toolkit) : CreateMxfToolkit()),
      m_clock(clock ? std::move(clock) : VrkTrimlock::SystemClock()),
      m_nOpenMode(nOpenMode) {
  // Uses both the clock and the toolkit, so it may run only after the initializer list has
  // replaced null arguments with the defaults.
  InitMembers();
}

CVrkTrimlockReader::~CVrkTrimlockReader() {
  if (m_toolkit->IsError()) {
    LOG4CXX_ERROR(VrkReaderLogger(), "Un-catched error(s) detected in MXFTK!");
    m_toolkit->TakeErrors();
  }
  LOG4CXX_INFO(VrkReaderLogger(), "MXF Datareader properly destructed");
  // The set was given raw pointers to the members and to m_file, so it goes before them. Left to
  // the implicit destruction, the members would go first, being declared after the set.
  m_opAtomSet.reset();
  m_opAtomMembers.clear();
  m_file.reset();
}

void CVrkTrimlockReader::InitMembers() {
  m_bOpAtom = false;
  m_bGrowing = true;
  m_nMediaFileType = MediaFile::kUnknown;
  m_nVideoDataType = VideoDataType::kUnknown;
  m_nDuration = -1;
  m_dEditRate = 1.0;
  m_nFieldsPerEditUnit = 2;
  // Backdated by 8001 ms so that RefreshWhenDue, which waits for more than 8000, finds a refresh
  // due at once.
  m_nLastDurationCheck = m_clock->NowMs() - 8001;
  if (!m_toolkit->SetBufferSize(qvn::settings::TrimlockBuffersSize()))
    LOG4CXX_ERROR(VrkReaderLogger(), "MXF Tk fails to set buffers size");
}

bool CVrkTrimlockReader::ToolkitError() const { return m_toolkit->IsError() || m_toolkit->StartupState() != 0; }

// Used after steps that have a fallback or can go on regardless: the errors are logged as warnings
// and do not change the caller's result.
void CVrkTrimlockReader::DrainToolkitErrors(const char* pszWhere) {
  if (!m_toolkit->IsError()) return;
  for (const std::string& e : m_toolkit->TakeErrors())
    LOG4CXX_WARN(VrkReaderLogger(), pszWhere << ": Ignoring error detected by MXFTk: " << e);
}

// The rate is matched by its first two decimals, cut off and not rounded: 30000/1001 gives 2997
// and 23.976 gives 2397. Rates of 50 and above count one field per edit unit, the lower ones two,
// so 25 and 50 units a second both make 50 fields.
void CVrkTrimlockReader::SetEditRate(double rate) {
  struct Row {
    int key;
    int32_t system;
    uint32_t fields;
    double rate;
  };
  static const Row rows[] = {{2397, 1, 2, 23.97}, {2400, 2, 2, 24.0}, {2500, 3, 2, 25.0}, {2997, 4, 2, 29.97},
                             {3000, 5, 2, 30.0},  {5000, 6, 1, 50.0}, {5994, 7, 1, 59.94}, {6000, 8, 1, 60.0}};
  // A rate from a damaged file may be anything: only rates of the table match.
  const int key = rate > 0 && rate < 1000 ? static_cast<int>(rate * 100) : 0;
  for (const Row& r : rows) {
    if (r.key == key) {
      m_nVideoSystem = r.system;
      m_nFieldsPerEditUnit = r.fields;
      m_dEditRate = r.rate;
      return;
    }
  }
  // m_dEditRate is left as it was, which is 1.0 after construction, so it stays a nonzero divisor
  // for the times in GetTrackDataAtEU.
  m_nVideoSystem = 0;
  m_nFieldsPerEditUnit = 2;
}

void CVrkTrimlockReader::CreateMxfInterfaces() {
  // An error left from earlier would otherwise be taken for a failure of the Open below.
  if (m_toolkit->IsError()) throw CError{"MxfTk in error state, abort creating mxf interfaces", 1};
  const size_t dot = m_sPath.rfind('.');
  if (dot != std::string::npos) {
    std::string ext = m_sPath.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A P2 clip XML opens no toolkit file; Initialize then fails.
    if (ext == "xml") throw CError{"A clip XML is not an MXF file: " + m_sPath, 1};
  }
  m_file.reset();
  bool logs = false;
  const std::vector<qvn::settings::TrimlockParameter> named = qvn::settings::TrimlockParameters(m_nOpenMode, &logs);
  OpenParameters params;
  // The path may be an address with a password: the toolkit's errors and log
  // show it masked.
  params.shownPath = VrkTbx::MaskSecrets(m_sPath);
  if (logs) {
    params.logPath = TrimlockLogPath();
    // With the error code a failed directory creation is ignored. The throwing form would raise an
    // exception that Initialize does not catch, as it handles CError only.
    std::error_code ec;
    std::filesystem::create_directories(params.logPath.parent_path(), ec);
  }
  for (const qvn::settings::TrimlockParameter& p : named) {
    LOG4CXX_INFO(VrkReaderLogger(), "Trimlock reader parameters: " << p.name << "=" << p.value
                                                                  << (p.isDefault ? " (default)" : ""));
    params.values[p.name] = p.value;
  }
  m_file = m_toolkit->Open(m_sPath, params);
  if (!m_file || m_toolkit->IsError()) {
    for (const std::string& e : m_toolkit->TakeErrors()) LOG4CXX_ERROR(VrkReaderLogger(), "MXFTk: " << e);
    m_file.reset();
    throw CError{"Failed to create MxfFileInterface", 1};
  }
  const std::string op = m_file->OperationalPatternName();
  if (op.empty()) throw CError{"Could not retrieve operational pattern", 1};
  m_bOpAtom = IsOpAtomPattern(op);
  // Only OP-Atom files have siblings to join. Whatever code the synchronization returns, the
  // caller sees -1.
  if (m_toolkit->IsError() || (m_bOpAtom && SynchronizeOpAtomFiles() != 0))
    throw CError{"Could not synchronize opAtom files properly", -1};
}

// Builds the set from the opened file and the others found for its path. Ownership stays with
// m_file and m_opAtomMembers; the set receives raw pointers. A sibling that cannot be opened is an
// error, but a set that does not synchronise is not.
int32_t CVrkTrimlockReader::SynchronizeOpAtomFiles() {
  try {
    std::vector<std::string> files;
    VrkDataReader::FindMediaFiles(m_sPath, files);
    m_opAtomSet.reset();
    m_opAtomMembers.clear();
    m_opAtomSet = m_toolkit->CreateOpAtomSet();
    if (!m_opAtomSet) throw CError{"Could not create the opAtom structure", 1};
    LOG4CXX_INFO(VrkReaderLogger(), "Adding member of opAtom structure: " << m_sPath);
    m_opAtomSet->Add(m_file.get());
    for (const std::string& f : files) {
      // The search result may include the opened file itself, which has already been added.
      if (f == m_sPath) continue;
      auto member = m_toolkit->Open(f, {});
      if (!member) throw CError{"Could not open opAtom member " + f, 1};
      LOG4CXX_INFO(VrkReaderLogger(), "Adding member of opAtom structure: " << f);
      m_opAtomSet->Add(member.get());
      m_opAtomMembers.push_back(std::move(member));
    }
    if (!m_opAtomSet->Synchronise()) {
      // Falls back to a set of the opened file alone and still reports success. The old set is
      // replaced before the members it was given are released.
      m_opAtomSet = m_toolkit->CreateOpAtomSet();
      m_opAtomSet->Add(m_file.get());
      m_opAtomMembers.clear();
    }
    return 0;
  } catch (const CError& e) {
    if (!e.message.empty()) LOG4CXX_ERROR(VrkReaderLogger(), "CVrkTrimlockReader::synchronizeOpAtomFiles: " << e.message);
    return e.code;
  }
}

bool CVrkTrimlockReader::Initialize(const std::string& sPath) {
  try {
    m_sPath = sPath;
    LOG4CXX_INFO(VrkReaderLogger(), "Initializing Trimlock MXFtk");
    const uint32_t started = m_clock->NowMs();
    if (ToolkitError()) throw CError{"MXFTK doesn't seem to be initialized, exiting...", 1};
    CreateMxfInterfaces();
    const PackageInfo& pkg = m_file->MaterialPackage();
    if (pkg.tracks.empty() || m_toolkit->IsError()) throw CError{"The file has no package", 1};

    m_nStartTimecode = 0;
    m_nDuration = -1;
    std::vector<const TrackInfo*> timecodes;
    for (const TrackInfo& t : pkg.tracks)
      if (t.kind == TrackKind::Timecode) timecodes.push_back(&t);
    if (timecodes.size() >= 2) throw CError{"Discontinuous timecode track", -1};
    if (timecodes.empty()) throw CError{"Could not retrieve start timecode", -1};
    // The stand-in gives the start as stored (a count from midnight).
    if (timecodes.front()->start > 0) m_nStartTimecode = Sane(timecodes.front()->start, 0);
    m_nDuration = std::max<int64_t>(-1, Sane(timecodes.front()->duration, -1));
    DrainToolkitErrors("CVrkTrimlockReader::Initialize");

    const int64_t origin = m_file->SourceOrigin();
    // Sane returns kMaxUnits + 1 for a value out of range on either side, so this one comparison
    // catches both large negative and large positive origins.
    if (origin == std::numeric_limits<int64_t>::max() || Sane(origin, kMaxUnits + 1) > kMaxUnits) {
      // Opening goes on from the first stored unit.
      LOG4CXX_ERROR(VrkReaderLogger(), "Could not retrieve origin from source package");
      m_nOrigin = 0;
    } else {
      m_nOrigin = origin;
    }
    // A unit number plus m_nOrigin is the stored index. With an origin of 12, unit -12 is stored
    // unit 0 and unit 0 is stored unit 12.
    m_nPosition = -m_nOrigin;
    DrainToolkitErrors("CVrkTrimlockReader::Initialize");

    // The timecode track's rate is only the default; a picture track that states a positive rate
    // overrides it.
    double rate = timecodes.front()->editRate;
    for (const TrackInfo& t : pkg.tracks)
      if (t.kind == TrackKind::Picture && t.editRate > 0) rate = t.editRate;
    SetEditRate(rate);
    if (m_toolkit->IsError()) throw CError{"Could not read the package", 1};

    // Tracks of the material package; each kind's n-th track is carried by
    // the source package's n-th track of that kind.
    size_t nVideo = 0, nAudio = 0, nData = 0;
    int64_t sourceStart = 0;
    for (const TrackInfo& t : m_file->SourcePackage().tracks)
      if (t.kind == TrackKind::Timecode && sourceStart == 0) sourceStart = t.start;
    // If the material package starts at zero, the first nonzero timecode start of the source
    // package is used instead.
    if (m_nStartTimecode == 0 && sourceStart > 0) m_nStartTimecode = Sane(sourceStart, 0);
    const auto& sounds = m_file->Sounds();
    for (const TrackInfo& t : pkg.tracks) {
      switch (t.kind) {
        case TrackKind::Picture: m_videoTracks.push_back({VrkTrimlock::kTrackVideo, nVideo++}); break;
        case TrackKind::Sound:
          // A sound track without a descriptor still gets an empty entry, so that
          // m_audioDescriptors and m_audioTracks share one index.
          if (nAudio < sounds.size())
            m_audioDescriptors.emplace_back(sounds[nAudio]);
          else
            m_audioDescriptors.emplace_back(std::nullopt);
          m_audioTracks.push_back({VrkTrimlock::kTrackAudio, nAudio++});
          break;
        case TrackKind::Data: m_dataTracks.push_back({VrkTrimlock::kTrackData, nData++}); break;
        default: break;
      }
    }
    m_bGrowing = m_file->IsGrowing();
    // Must follow the track loop: the update leaves the duration alone when m_videoTracks is
    // empty, and its refresh may replace the package data the loop reads. For a finished file it
    // returns early and the timecode track's duration stands.
    UpdateDurationFromTk();
    LOG4CXX_INFO(VrkReaderLogger(), "Timecode starts at -" << m_nOrigin << " and lasts " << GetDuration(0) << " eu @ "
                                                           << m_dEditRate << " [eu/sec]");
    m_nPictureDescriptorCode = GetPictureDescriptorCode();
    IdentifyMediaType();
    const uint32_t took = m_clock->NowMs() - started;
    if (took > 20)
      LOG4CXX_TRACE(VrkReaderLogger(), "Perfcounter - Trimlock DataReader Initialize took " << took / 1000.0 << " seconds");
    return true;
  } catch (const CError& e) {
    if (!e.message.empty()) LOG4CXX_ERROR(VrkReaderLogger(), "CVrkTrimlockReader::Initialize: " << e.message);
    // A refused file is not kept open.
    m_videoTracks.clear();
    m_audioTracks.clear();
    m_audioDescriptors.clear();
    m_dataTracks.clear();
    m_opAtomSet.reset();
    m_opAtomMembers.clear();
    m_file.reset();
    return false;
  }
}

// Null unless there is an open file, a picture track and a descriptor. The pointer leads into
// m_file's data, which a refresh may replace, so fetch it anew for each use instead of storing it.
const PictureInfo* CVrkTrimlockReader::VideoDescriptor() const {
  if (!m_file || m_videoTracks.empty() || !m_file->Picture().present) return nullptr;
  return &m_file->Picture();
}

// A file without picture is accepted and keeps both types at kUnknown; a picture of an unsupported
// kind fails the whole Initialize.
void CVrkTrimlockReader::IdentifyMediaType() {
  const PictureInfo* pic = VideoDescriptor();
  if (!pic) return;
  auto informer = CreateMediaInformer(*pic, m_file->OperationalPatternName(), m_file->Identifications());
  if (!informer) throw CError{"Unsupported essence type", 102};
  m_nVideoDataType = informer->GetVideoDataType();
  m_nMediaFileType = informer->GetMediaFileType();
}

bool CVrkTrimlockReader::IsSdIntraOnly() const {
  const PictureInfo* pic = VideoDescriptor();
  return pic && pic->intraOnly && pic->width <= 720;
}

// While the file grows, the last 300 units are held back, 12 seconds at 25 units a second: a
// duration of 1000 gives 700. A duration under 300 gives 1. Once growth ends, the full duration
// counts.
int64_t CVrkTrimlockReader::UsableLength() const {
  if (!m_bGrowing) return m_nDuration;
  return m_nDuration < 300 ? 1 : m_nDuration - 300;
}

void CVrkTrimlockReader::RefreshWhenDue() {
  if (m_clock->NowMs() - m_nLastDurationCheck > 8000) UpdateDurationFromTk();
}

// Refreshes the file and takes the duration from an estimate while it grows, or from the header
// once it is complete. A value out of range, or an estimate of -1, leaves the old duration in
// place.
void CVrkTrimlockReader::UpdateDurationFromTk() {
  // Stamped before the early returns, so a finished file also waits out the interval instead of
  // coming here on every call.
  m_nLastDurationCheck = m_clock->NowMs();
  if (!m_bGrowing || !m_file) return;
  m_file->Refresh();
  // If growth has just ended, this same call must read the final duration below, because later
  // calls return at the m_bGrowing test above.
  m_bGrowing = m_file->IsGrowing();
  if (m_videoTracks.empty()) return;
  const uint32_t started = m_clock->NowMs();
  if (m_bGrowing) {
    const int64_t estimate = m_file->EstimatedDuration();
    if (estimate != -1) {
      m_nDuration = Sane(estimate, m_nDuration);
      LOG4CXX_INFO(VrkReaderLogger(), "new duration estimated : " << estimate);
    }
  } else {
    for (const TrackInfo& t : m_file->MaterialPackage().tracks)
      if (t.kind == TrackKind::Picture)
        m_nDuration = Sane(t.duration >= 0 ? t.duration : m_file->EditUnitCount(), m_nDuration);
    LOG4CXX_INFO(VrkReaderLogger(), "new duration from mxf header : " << m_nDuration);
  }
  const uint32_t took = m_clock->NowMs() - started;
  if (took > 20)
    LOG4CXX_TRACE(VrkReaderLogger(), "Perfcounter - Trimlock DataReader get duration took " << took / 1000.0 << " seconds");
}

// Makes 62 passes of 500 ms. Most passes only compare again, since the duration itself is
// refreshed every eight seconds or so. A result of 0 because growth ended does not promise data at
// the position; the read reports that.
int32_t CVrkTrimlockReader::WaitForGrowingStream() {
  for (int pass = 0; pass < 62; ++pass) {
    if (!m_bGrowing) return 0;
    RefreshWhenDue();
    if (m_nPosition <= UsableLength()) return 0;
    m_clock->SleepMs(500);
  }
  LOG4CXX_INFO(VrkReaderLogger(), "Timeout on growing");
  return 2;
}

int32_t CVrkTrimlockReader::GoToDataStart() {
  LOG4CXX_TRACE(VrkReaderLogger(), "GOTO START");
  m_nPosition = -m_nOrigin;
  DrainToolkitErrors("CVrkTrimlockReader::GoToDataStart");
  return 0;
}

// Refreshes first so that the end is measured on a recent duration. In a growing file this is the
// end of the usable part, not the newest unit.
int32_t CVrkTrimlockReader::GoToDataEnd() {
  LOG4CXX_TRACE(VrkReaderLogger(), "GOTO END");
  RefreshWhenDue();
  m_nPosition = UsableLength() - 1;
  return 0;
}

// The position moves even when 100 is returned, so a caller that steps past the end has to step
// back. SkipPrevData does the same before the first stored unit.
int32_t CVrkTrimlockReader::SkipNextData() {
  ++m_nPosition;
  RefreshWhenDue();
  return m_nPosition < UsableLength() ? 0 : 100;
}

int32_t CVrkTrimlockReader::SkipPrevData() {
  --m_nPosition;
  DrainToolkitErrors("CVrkTrimlockReader::SkipPrevData");
  return m_nPosition >= -m_nOrigin ? 0 : 100;
}

// Only the value 1 asks for the shortened length, and only a growing file has one.
int64_t CVrkTrimlockReader::GetDuration(int32_t nUsable) {
  RefreshWhenDue();
  return (nUsable == 1 && m_bGrowing) ? UsableLength() : m_nDuration;
}

// The out point is one past the last usable field. A finished file of 1000 units starting at
// 90000, with two fields each, gives 180000 and 182000. The product wraps at 32 bits.
int32_t CVrkTrimlockReader::GetInOut(VrkTrimlock::InOut& io) {
  RefreshWhenDue();
  // 32-bit field counts, as the callers take them.
  io.in = static_cast<uint32_t>(m_nStartTimecode) * m_nFieldsPerEditUnit;
  io.out = static_cast<uint32_t>(UsableLength() + m_nStartTimecode) * m_nFieldsPerEditUnit;
  io.videoSystem = m_nVideoSystem;
  return 0;
}

int32_t CVrkTrimlockReader::GoToTimeOffset(double* pSeconds) {
  const double seconds = pSeconds ? *pSeconds : 0.0;
  const double fields = m_dEditRate * seconds * m_nFieldsPerEditUnit;
  // The limits are applied before the conversion, since casting a double too large for the integer
  // is undefined. Two seconds at 25 units and two fields make 100 fields, which is unit 50.
  int64_t field = fields > double(kMaxUnits) ? kMaxUnits : fields < -double(kMaxUnits) ? -kMaxUnits : int64_t(fields);
  LOG4CXX_TRACE(VrkReaderLogger(), "GOTO " << seconds << " ---> ");
  return GoToFieldOffset(&field, true, 1);
}

// An exact seek divides and leaves the caller's field as given. Otherwise the target moves to the
// unit where decoding has to start, and the field written back may differ from the one requested.
int32_t CVrkTrimlockReader::GoToFieldOffset(int64_t* pnField, bool bExact, int32_t nMode) {
  int64_t field = pnField ? *pnField : 0;
  const int64_t fpe = m_nFieldsPerEditUnit;
  if (bExact || m_videoTracks.empty() || !m_file) {
    m_nPosition = field / fpe;
  } else {
    const int64_t unit = field / fpe;
    // DecodeStartOf works on stored indexes, hence the origin added and then taken off. With
    // origin 0 and two fields, field 31 is unit 15; a decode start at 12 gives position 12 and
    // field 24.
    const int64_t start = m_file->DecodeStartOf(unit + m_nOrigin);
    const int64_t snapped = start >= 0 ? (start - m_nOrigin) * fpe : field;
    m_nPosition = snapped / fpe;
    if (nMode == 1) {
      const bool found = m_file->DecodeStartOf(m_nPosition + m_nOrigin) >= 0;
      // Mode 1 reports field 0 at the beginning although the position goes to the first stored
      // unit. With origin 12 and two fields the position is -12; the other modes would report
      // field -24 for it.
      if (field < 2) {
        field = 0;
        m_nPosition = -m_nOrigin;
      } else if (found) {
        field = m_nPosition * fpe;
      }
    } else {
      if (m_nPosition <= 0) m_nPosition = -m_nOrigin;
      field = m_nPosition * fpe;
    }
  }
  LOG4CXX_TRACE(VrkReaderLogger(), "GOTO: frame " << field / fpe << "(field " << field << ")");
  if (pnField) *pnField = field;
  return 0;
}

// The index counts from the first stored unit, so callers add the origin. Whether the unit exists
// is told by the flag, apart from the read's own code. Only the first video stream is served, and
// kinds other than video and audio leave the flag false.
int CVrkTrimlockReader::ReadTrackUnit(const Track& track, int64_t nIndex, std::vector<uint8_t>& bytes, bool& found) {
  found = false;
  if (track.kind == VrkTrimlock::kTrackVideo) {
    EditUnit u;
    if (track.stream != 0 || !m_file->GetEditUnit(nIndex, u)) return -1;
    found = true;
    return m_file->ReadEditUnit(nIndex, bytes);
  }
  if (track.kind == VrkTrimlock::kTrackAudio) {
    if (nIndex < 0 || nIndex >= m_file->SoundUnitCount(track.stream)) return -1;
    found = true;
    return m_file->ReadSoundUnit(track.stream, nIndex, bytes);
  }
  return -1;
}

// Returns 100 for no such unit, 101 for a buffer too small, 1 for a missing track or a short read
// and -1 for an empty unit. The time is written only on success, the size in all cases.
int32_t CVrkTrimlockReader::GetTrackDataAtEU(const Track* pTrack, int64_t nUnit, uint8_t* pBuffer, uint32_t nSize,
                                             uint32_t* pnOutSize, double* pTime) {
  const uint32_t started = m_clock->NowMs();
  uint32_t outSize = 0;
  int32_t result = 0;
  try {
    if (!pTrack || !m_file) throw CError{"track is null", 1};
    bool inside = nUnit >= -m_nOrigin;
    // A unit at or past the known end forces a refresh without waiting for the interval. Four
    // units beyond the duration are still let through, and ReadTrackUnit then decides whether they
    // exist.
    if (inside && nUnit >= m_nDuration) UpdateDurationFromTk();
    inside = inside && nUnit < m_nDuration + 4;
    if (!inside) {
      LOG4CXX_INFO(VrkReaderLogger(), "GET_EU: " << nUnit << " | OUT OF BOUNDS!");
      throw CError{"", 100};
    }
    bool found = false;
    const int read = ReadTrackUnit(*pTrack, nUnit + m_nOrigin, m_unit, found);
    if (!found) throw CError{"", 100};
    // The unit's size as stored; a short read keeps what was there.
    const uint32_t euSize = read == 1 ? 0xFFFFFFFFu : static_cast<uint32_t>(m_unit.size());
    if (read == 0 && euSize == 0) throw CError{"End of videostream? (euSize == 0)", -1};
    if (read == 1) {
      outSize = static_cast<uint32_t>(m_unit.size());
      throw CError{"Could not read the whole EU: readBytes < readSize", 1};
    }
    // Set before the size check, so that 101 comes with the size needed. Calling with a size of
    // zero therefore asks for the unit's length.
    outSize = euSize;
    if (nSize < euSize) throw CError{"", 101};
    if (pBuffer && nSize) {
      std::memcpy(pBuffer, m_unit.data(), euSize);
    } else {
      outSize = 0;
    }
    int64_t presentation = nUnit;
    // Units are stored in decoding order, so the display time must come from the picture header.
    // SD intra-only material skips this and uses the unit number.
    if (pTrack->kind == VrkTrimlock::kTrackVideo && !IsSdIntraOnly() && pBuffer && nSize) {
      auto buffer = zok::CreateBuffer();
      buffer->Attach(pBuffer, euSize, euSize);
      auto params = std::make_shared<zok::Mpeg2VideoParameters>();
      auto sample = zok::CreateVideoSample(params, nullptr, buffer, zok::TimeLimits());
      try {
        CompleteFrameParameters(sample);
        if (params->GetVideoFrameType() == zok::video_frame_type_I) m_nLastIFrameUnit = nUnit;
        if (params->GetTemporalReference() >= 0) presentation = m_nLastIFrameUnit + params->GetTemporalReference();
      } catch (const std::exception& e) {
        // A picture that cannot be parsed is still delivered, with its unit number as the time.
        LOG4CXX_WARN(VrkReaderLogger(), "CVrkTrimlockReader::GetTrackDataAtEU: " << e.what());
      }
    }
    if (pTime) *pTime = static_cast<double>(presentation) / m_dEditRate;
  } catch (const CError& e) {
    if (!e.message.empty()) LOG4CXX_ERROR(VrkReaderLogger(), "CVrkTrimlockReader::GetTrackDataAtEU: " << e.message);
    result = e.code;
  }
  if (pnOutSize) *pnOutSize = outSize;
  const uint32_t took = m_clock->NowMs() - started;
  if (took > 20)
    LOG4CXX_WARN(VrkReaderLogger(), "Perfcounter - Trimlock DataReader get track data took " << took / 1000.0 << " seconds");
  return result;
}

// Without a video track the null pointer makes the call return 1, whereas the data and audio
// readers answer 103 when they have none.
int32_t CVrkTrimlockReader::ReadVideoData(uint8_t* pBuffer, uint32_t nSize, uint32_t* pnOutSize, double* pTime) {
  return GetTrackDataAtEU(m_videoTracks.empty() ? nullptr : &m_videoTracks.front(), m_nPosition, pBuffer, nSize,
                          pnOutSize, pTime);
}

int32_t CVrkTrimlockReader::ReadDataTrackData(uint8_t* pBuffer, uint32_t nSize, uint32_t* pnOutSize, double* pTime) {
  if (m_dataTracks.empty()) return 103;
  return GetTrackDataAtEU(&m_dataTracks.front(), m_nPosition, pBuffer, nSize, pnOutSize, pTime);
}

// Puts the sound of the chosen tracks one after another into the buffer, not interleaved, with
// wave headers removed. The running count is both the write offset and the reported size. A pair
// beyond the last track returns 0 with no bytes.
int32_t CVrkTrimlockReader::GetAudioSamples(uint8_t* pBuffer, uint32_t nSize, uint32_t* pnOutSize, double* pTime,
                                            int32_t nPair) {
  uint32_t out = 0;
  auto finish = [&](int32_t code) {
    if (pnOutSize) *pnOutSize = out;
    return code;
  };
  if (m_audioDescriptors.empty() || !m_audioDescriptors.front()) return finish(103);
  const uint64_t tracks = m_audioTracks.size();
  // Counted over all tracks even when one pair is requested, at the first track's sample size. Two
  // 16-bit tracks need 2 * (3840 + 718) = 9116 bytes.
  const uint64_t need = tracks * (m_audioDescriptors.front()->bitsPerSample / 8 * 1920ull + 718);
  if (nSize < need) {
    out = static_cast<uint32_t>(std::min<uint64_t>(need, 0xFFFFFFFFu));
    return finish(101);
  }
  if (nPair == -1)
    LOG4CXX_TRACE(VrkReaderLogger(), "CVrkTrimlockReader::GetAudioSamples reading all audio tracks");
  else
    LOG4CXX_TRACE(VrkReaderLogger(), "CVrkTrimlockReader::GetAudioSamples reading only audio tracks "
                                         << 2 * nPair << " and " << 2 * nPair + 1);
  const uint64_t factor = nPair == -1 ? tracks : 2;
  bool first = true;
  uint64_t firstLen = 0;
  for (size_t i = 0; i < m_audioTracks.size(); ++i) {
    if (nPair != -1 && static_cast<int64_t>(i) != 2 * nPair && static_cast<int64_t>(i) != 2 * nPair + 1) continue;
    uint32_t got = 0;
    const int32_t r = GetTrackDataAtEU(&m_audioTracks[i], m_nPosition, pBuffer + out, nSize - out, &got, pTime);
    if (r != 0) {
      // Scales the failed track's size to all requested tracks, so that after 101 the caller
      // learns roughly what to allocate for the whole call.
      out = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(got) * factor, 0xFFFFFFFFu));
      return finish(r);
    }
    const uint64_t skip = VrkTrimlock::FindWaveDataOffset(pBuffer + out, got);
    // A data offset past the bytes read is a broken header, not a payload.
    if (skip > got) return finish(-1);
    const uint64_t len = got - skip;
    if (first) {
      // The last track is read with its header before that is removed, so the peak is one header
      // plus all payloads. A 44-byte header and two payloads of 3840 need 7724 bytes.
      if (nSize < skip + factor * len) {
        out = static_cast<uint32_t>(std::min<uint64_t>(skip + factor * len, 0xFFFFFFFFu));
        return finish(101);
      }
      firstLen = len;
      first = false;
    } else if (len != firstLen) {
      // The room was checked on the assumption of equal payloads, so a differing length ends the
      // call.
      return finish(-1);
    }
    // Moves the payload down over its header so that the next track follows without a gap. The
    // ranges may overlap, which rules out memcpy.
    if (skip) std::memmove(pBuffer + out, pBuffer + out + skip, static_cast<size_t>(len));
    out += static_cast<uint32_t>(len);
  }
  return finish(0);
}

// Returns the sum of channels. Sample size and rate come from one reference descriptor for all
// tracks, while channels are each track's own. A track without a descriptor keeps zeros.
int32_t CVrkTrimlockReader::GetAudioTrackInfos(std::vector<VrkTrimlock::AudioTrackInfo>& infos) {
  infos.assign(m_audioTracks.size(), {});
  if (m_audioTracks.empty() || m_audioDescriptors.size() != m_audioTracks.size()) return 0;
  const SoundInfo* ref = m_audioDescriptors.front() ? &*m_audioDescriptors.front() : nullptr;
  // In an OP-Atom file the first track may lack a descriptor; the last one present then serves as
  // the reference.
  if (!ref && m_bOpAtom)
    for (const auto& d : m_audioDescriptors)
      if (d) ref = &*d;
  int32_t total = 0;
  for (size_t i = 0; i < m_audioTracks.size(); ++i) {
    const auto& d = m_audioDescriptors[i];
    if (!d) continue;
    infos[i].channels = static_cast<int32_t>(d->channels);
    infos[i].reserved = 0;
    if (ref) {
      infos[i].bitsPerSample = static_cast<int32_t>(ref->bitsPerSample);
      infos[i].sampleRate = static_cast<int32_t>(ref->sampleRate);
    }
    total += infos[i].channels;
  }
  return total;
}

bool CVrkTrimlockReader::GetVideoInfo(VrkDataReader::VideoInfo* pInfo) {
  const PictureInfo* pic = VideoDescriptor();
  if (!pic || !pInfo) return false;
  pInfo->videoDataType = m_nVideoDataType;
  const bool singleField = pic->fieldStructure == 0;
  pInfo->progressive = singleField ? 1 : 0;
  pInfo->width = pic->displayWidth ? pic->displayWidth : pic->width;
  uint32_t h = pic->displayHeight ? pic->displayHeight : pic->height;
  // With separate fields the descriptor's height is that of one field: 540 becomes 1080. The
  // resolution below is chosen from the doubled value.
  if (!singleField) h *= 2;
  pInfo->height = h;
  using qvn::media::ResolutionCode;
  // The limits lie between the nominal heights, so padded pictures still match: 512 lines count as
  // kSd480, 608 as kSd576 and 1088 as kHd1080.
  pInfo->resolution = h == 0     ? ResolutionCode::kUnknown
                      : h <= 240 ? ResolutionCode::kLow525
                      : h <= 288 ? ResolutionCode::kLow625
                      : h < 528  ? ResolutionCode::kSd480
                      : h < 720  ? ResolutionCode::kSd576
                      : h < 1080 ? ResolutionCode::kHd720
                                 : ResolutionCode::kHd1080;
  pInfo->aspect = qvn::platform::AspectCodeOfDisplayRatio(pic->aspectRatio) == qvn::platform::kAspect4x3 ? 2 : 3;
  pInfo->fieldLayout = pic->frameLayout == 2 ? 1 : pic->frameLayout == 3 ? 2 : 0;
  return true;
}

int32_t CVrkTrimlockReader::GetPictureDescriptorCode() {
  const PictureInfo* pic = VideoDescriptor();
  return pic ? pic->videoDataType : 0;
}

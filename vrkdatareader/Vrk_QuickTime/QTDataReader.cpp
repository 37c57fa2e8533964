/*
 * Reads QuickTime and MP4 files, with their samples in the file itself or in a referenced one.
 * Initialize walks the atoms up to the movie, parses its tracks, scans fragments, takes the start
 * timecode and then activates a track of the wanted kind. After that m_nChunk and m_nSample are
 * the position shared by the reading, skipping and seeking methods, and GetSyncData turns the
 * samples there into one unit. Files still being written are followed by resuming the fragment
 * scan or by counting the chunks a reference already holds. CQTIMXDataReader at the end replaces
 * the unit reading for samples wrapped in KLV.
 */
#include "vrkdatareader/Vrk_QuickTime/QTDataReader.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <log4cxx/logger.h>

#include "platform/mxf/MxfDictionary.h"
#include "toolbox/timecode/VideoSystemTable.h"
#include "vrkdatareader/Vrk_QuickTime/QTReference.h"
#include "vrkdatareader/base/ReaderLog.h"

using qvn::media::VideoDataType;

namespace {

// An atom larger than this is not taken into the read window.
constexpr uint32_t kMaxBufferedAtom = 256u << 20;

// Takes both kinds of separator, so "C:\clips\a.mp4" and "/clips/a.mp4" both give "a.mp4"; a path
// without one comes back whole.
std::string FileNamePart(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The sample rate of the first sound sample entry of "stsd"; 48000 when the
// description does not say.
int32_t SoundSampleRate(const CQTMediaTrack& t) {
  const void* data = nullptr;
  uint32_t n = 0;
  // Offsets count from the start of the atom: the first entry begins at 16, its version is at 32
  // and its 16.16 sample rate at 48, so 52 bytes are the least that hold a rate.
  if (!t.GetSampleDescriptionData(&data, &n) || n < 52) return 48000;
  const auto* s = static_cast<const uint8_t*>(data);
  // A version 2 entry keeps its rate as a 64-bit float at 56. The range test below also turns away
  // a NaN before the conversion to an integer.
  if (s[33] == 2 && n >= 64) {
    const uint64_t bits = ReadUInt64BE(s + 56);
    double rate = 0;
    std::memcpy(&rate, &bits, sizeof rate);
    if (rate >= 1 && rate < 1e7) return static_cast<int32_t>(rate + 0.5);
    return 48000;
  }
  // The upper half of the 16.16 value is the rate in whole hertz.
  const uint32_t rate = ReadUInt16BE(s + 48);
  return rate ? static_cast<int32_t>(rate) : 48000;
}

// SECONDS as a count of fields, rounded; false when it would pass the signed
// field counts of clip points (or is no number).
bool SecondsToFields(double seconds, double fieldDuration, uint32_t* pFields) {
  // Written as negated comparisons so that a NaN fails them as well.
  if (!(fieldDuration > 0) || !(seconds >= 0)) return false;
  // At 0.02 s a field, 10 s give 500 + 0.5, cut to 500. The bound is tested before the cast, as
  // converting a value that does not fit is undefined.
  const double fields = seconds / fieldDuration + 0.5;
  if (!(fields < 2147483647.0)) return false;
  *pFields = static_cast<uint32_t>(fields);
  return true;
}

bool IsAacTrack(const std::shared_ptr<CQTMediaTrack>& t) {
  uint32_t channels = 0;
  int32_t format = 0;
  return t && t->GetSoundInfo(&channels, &format) && format == 3;
}

}  // namespace

// Kind 1 looks for video tracks and kind 3 for sound; other kinds get a handler code of their own.
// The read window starts at 4096 bytes and is resized once a track is active.
CQTDataReader::CQTDataReader(int32_t nDataKind, std::string sName)
    : CVrkDataReader(nDataKind, 4096, std::move(sName)),
      m_nWantedHandler(nDataKind == 1 ? QTFourCC("vide") : nDataKind == 3 ? QTFourCC("soun") : QTFourCC("unkn")),
      m_clock([] { return std::chrono::steady_clock::now(); }) {
  // Counting from construction means that RefreshFragments does nothing during the first second.
  m_lastRefresh = m_clock();
}

CQTDataReader::~CQTDataReader() = default;

// Makes N bytes readable in one piece at the read position. The buffer may be resized here, so
// ReadPointer has to be taken after this call and not before.
bool CQTDataReader::MakeAvailable(uint32_t n) {
  if (n > kMaxBufferedAtom) return false;
  if (n > m_nBufferCapacity && ResizeBuffer(n) != 0) return false;
  return EnsureBuffered(n);
}

// Passes over an atom without reading it: inside the window the bytes are consumed, otherwise the
// file position moves. A size that would overflow the offset fails.
bool CQTDataReader::StepOver(uint64_t nSize) {
  if (nSize <= m_nBytesLeft) {
    Consume(static_cast<uint32_t>(nSize));
    return true;
  }
  uint64_t to = 0;
  return qvn::platform::AddOffset(ReadPosition(), nSize, to) && Seek(to) == 0;
}

// The walk's share of steps: top-level atoms take 8 bytes at least.
qvn::platform::WalkBudget CQTDataReader::TopLevelBudget() const {
  // With 8 bytes as the least size, a file of 800 bytes has room for 100 atoms at most; an unknown
  // file size puts no real limit on the walk.
  const int64_t size = m_pFileReader ? m_pFileReader->GetFileSize() : -1;
  return qvn::platform::WalkBudget(size >= 0 ? static_cast<uint64_t>(size) : UINT64_MAX, 8);
}

// Leaves the read position on the size field of the movie atom, which is where ParseMovie expects
// it.
bool CQTDataReader::FindMovieAtom() {
  auto budget = TopLevelBudget();
  while (EnsureBuffered(8) && budget.Step()) {
    const uint8_t* p = ReadPointer();
    if (ReadUInt32BE(p + 4) == QTFourCC("moov")) return true;
    uint64_t size = ReadUInt32BE(p);
    // A size of 1 announces a 64-bit size behind the type, which counts its own 16-byte header. A
    // size of 0 or 2 to 7 ends the search.
    if (size < 8) {
      if (size != 1 || !EnsureBuffered(16)) return false;
      size = ReadUInt64BE(ReadPointer() + 8);
      if (size < 16) return false;
    }
    if (!StepOver(size)) return false;
  }
  return false;
}

void CQTDataReader::ClearTrackExtends() {
  for (auto& t : m_tracks) t->SetTrackExtends({});
}

std::shared_ptr<CQTMediaTrack> CQTDataReader::FindTrackById(uint32_t nId) const {
  for (const auto& t : m_tracks)
    if (t->GetTrackId() == nId) return t;
  return nullptr;
}

// Also called again by ScanFragments when a later movie atom turns up, so it updates known tracks
// and keeps the active one by its id, not by its pointer.
bool CQTDataReader::ParseMovie() {
  if (!EnsureBuffered(8)) return false;
  const uint32_t movieSize = ReadUInt32BE(ReadPointer());
  if (movieSize < 8) return false;
  uint32_t activeId = 0;
  const bool hadActive = m_pActiveTrack != nullptr;
  if (hadActive) {
    activeId = m_pActiveTrack->GetTrackId();
    m_pActiveTrack.reset();
  }
  // The defaults are set anew from the "mvex" atom of this movie; old ones must not survive a
  // second parse.
  ClearTrackExtends();
  Consume(8);
  // Counts from the start of the movie atom, whose 8-byte header has just been consumed.
  uint64_t pos = 8;
  bool ok = true;
  try {
    while (pos + 8 <= movieSize) {
      if (!EnsureBuffered(8)) {
        ok = false;
        break;
      }
      const uint32_t size = ReadUInt32BE(ReadPointer());
      const uint32_t type = ReadUInt32BE(ReadPointer() + 4);
      if (size < 8) {
        ok = false;
        break;
      }
      // A child that claims to run past the movie ends the walk without an error, so the tracks
      // found before it are kept; a size below 8 is a failure.
      if (pos + size > movieSize) break;
      if (type == QTFourCC("mvhd")) {
        if (!MakeAvailable(size)) {
          ok = false;
          break;
        }
        const uint8_t* a = ReadPointer();
        // Version 0 holds 32-bit times, with the timescale at 20 and the duration at 24; version 1
        // has 64-bit times, which moves them to 28 and 32. Other versions leave the values as they
        // were.
        if (size >= 28 && a[8] == 0) {
          m_nCreationTime = ReadUInt32BE(a + 12);
          m_nMovieTimescale = ReadUInt32BE(a + 20);
          m_nMovieDuration = ReadUInt32BE(a + 24);
        } else if (size >= 40 && a[8] == 1) {
          m_nCreationTime = ReadUInt64BE(a + 12);
          m_nMovieTimescale = ReadUInt32BE(a + 28);
          m_nMovieDuration = static_cast<int64_t>(ReadUInt64BE(a + 32));
        }
        StepOver(size);
      } else if (type == QTFourCC("trak")) {
        if (ParseTrack(size) != 0) {
          ok = false;
          break;
        }
      } else if (type == QTFourCC("mvex")) {
        if (!ParseMovieExtends(size)) {
          ok = false;
          break;
        }
      } else if (!StepOver(size)) {
        ok = false;
        break;
      }
      pos += size;
    }
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(VrkReaderLogger(), "CQTDataReader::ParseMovie QTDatareader " << e.what());
    ok = false;
  }
  // Done after a failure too, so that a broken second movie atom does not leave the reader without
  // its track.
  if (hadActive) m_pActiveTrack = FindTrackById(activeId);
  return ok;
}

// Returns 0 when the atom was taken, 2 when it cannot be buffered, -1 when a known track rejects
// it and 1 when it cannot be stepped over.
int32_t CQTDataReader::ParseTrack(uint32_t nSize) {
  if (!MakeAvailable(nSize)) return 2;
  const uint8_t* trak = ReadPointer();
  const uint32_t id = ReadTrackIdFromTrackAtom(trak, nSize);
  std::shared_ptr<CQTMediaTrack> track = FindTrackById(id);
  // An id of 0 cannot identify a track, so such an atom makes a new one. A known id is parsed into
  // the existing object, which other holders of the pointer then see updated.
  if (!track || id == 0) {
    track = CQTMediaTrack::CreateFromTrackAtom(trak, nSize);
    if (track) m_tracks.push_back(track);
  } else if (!track->ParseTrackAtom(trak, nSize)) {
    return -1;
  }
  // The timescale comes from "mvhd", so that atom has to precede the tracks for them to get the
  // right one.
  if (track) track->SetMovieTimescale(m_nMovieTimescale);
  if (track && track->IsHandler("vide")) {
    const int64_t trackDuration = track->GetDuration();
    // The movie is cut to its video: durations of 1000 and 900 give 900, while a movie duration of
    // 0 stays 0.
    if ((m_nMovieDuration >> 32) >= 0 && (m_nMovieDuration > 0 || trackDuration < m_nMovieDuration))
      m_nMovieDuration = std::min<int64_t>(m_nMovieDuration, trackDuration);
    track->GetVideoSystem(&m_nVideoSystem, &m_dFieldDuration);
  }
  return StepOver(nSize) ? 0 : 1;
}

// The atom is buffered whole, and nothing in the loop reads further, so the pointer into the
// window stays valid throughout.
bool CQTDataReader::ParseMovieExtends(uint32_t nSize) {
  if (!MakeAvailable(nSize)) return false;
  const uint8_t* p = ReadPointer();
  uint64_t pos = 8;
  bool ok = true;
  while (pos + 8 <= nSize) {
    const uint32_t size = ReadUInt32BE(p + pos);
    const uint32_t type = ReadUInt32BE(p + pos + 4);
    if (size < 8 || pos + size > nSize) {
      ok = false;
      break;
    }
    if (type == QTFourCC("trex")) {
      // Caught in ParseMovie, where it makes the whole parse fail.
      if (size < 32) throw std::runtime_error("[buffer to small to read trex atom] [ Condition is not true ]\n");
      const uint8_t* a = p + pos;
      QTTrackExtends rec;
      rec.valid = true;
      rec.trackId = ReadUInt32BE(a + 12);
      rec.defaultSampleDuration = ReadUInt32BE(a + 20);
      rec.defaultSampleSize = ReadUInt32BE(a + 24);
      rec.defaultSampleFlags = ReadUInt32BE(a + 28);
      // The defaults are attached by id, so they reach tracks parsed earlier in the movie; a
      // record for an unknown id is dropped.
      if (auto t = FindTrackById(rec.trackId)) t->SetTrackExtends(rec);
    }
    pos += size;
  }
  // Stepping over the atom even after a bad child keeps the read position in line with the
  // caller's count.
  StepOver(nSize);
  return ok;
}

bool CQTDataReader::IsFragmented() const {
  return std::any_of(m_tracks.begin(), m_tracks.end(), [](const auto& t) { return t->IsFragmented(); });
}

// Takes up the top-level atoms that have appeared since the last scan. m_nResumePosition is the
// end of the last atom fully handled; stopping early still returns true, as the rest is left for
// the next scan. False means that the structure cannot be used.
bool CQTDataReader::ScanFragments() {
  if (!IsFragmented()) return true;
  // The first scan has no resume position and goes on from where ParseMovie stopped.
  if (m_bResumeSet && Seek(m_nResumePosition) != 0) return false;
  const int64_t fileSize = m_pFileReader ? m_pFileReader->GetFileSize() : -1;
  auto budget = TopLevelBudget();
  while (EnsureBuffered(8)) {
    if (!budget.Step()) return false;
    const uint64_t start = ReadPosition();
    uint64_t size = ReadUInt32BE(ReadPointer());
    const uint32_t type = ReadUInt32BE(ReadPointer() + 4);
    if (size == 1) {
      if (!EnsureBuffered(16)) break;
      size = ReadUInt64BE(ReadPointer() + 8);
      if (size < 16) size = 0;
    } else if (size < 8) {
      size = 0;
    }
    // A size that cannot be right is perhaps not written yet, so the next scan looks at the same
    // place again.
    if (size == 0) {
      m_nResumePosition = start;
      m_bResumeSet = true;
      break;
    }
    // An atom still being written is taken up by a later scan.
    uint64_t end = start;
    if (!qvn::platform::AddOffset(start, size, end)) return false;
    // Leaves the resume position untouched, which makes the next scan start with this atom.
    if (fileSize >= 0 && end > uint64_t(fileSize)) break;
    if (type == QTFourCC("moof")) {
      if (size > kMaxBufferedAtom) return false;
      // A fragment counts once the file also holds the data that follows it.
      if (fileSize >= 0 && start + size + 8 <= uint64_t(fileSize) && MakeAvailable(static_cast<uint32_t>(size) + 8)) {
        const uint64_t next = ReadUInt32BE(ReadPointer() + size);
        if (next >= 8 && start + size + next > uint64_t(fileSize)) break;
      } else if (fileSize >= 0 && start + size == uint64_t(fileSize)) {
        break;
      }
      if (!ParseMovieFragment(start, static_cast<uint32_t>(size))) return false;
    } else if (type == QTFourCC("moov")) {
      if (!ParseMovie()) return false;
      // ParseMovie may stop before the end of its atom, so the position is set explicitly.
      if (Seek(start + size) != 0) return false;
    } else if (!StepOver(size)) {
      return false;
    }
    m_nResumePosition = start + size;
    m_bResumeSet = true;
  }
  return true;
}

// Expects the read position at the start of the fragment and leaves it behind. The fragment's own
// file offset goes to the track together with the data.
bool CQTDataReader::ParseMovieFragment(uint64_t nOffset, uint32_t nSize) {
  if (!MakeAvailable(nSize)) return false;
  const uint8_t* p = ReadPointer();
  uint64_t pos = 8;
  while (pos + 8 <= nSize) {
    const uint32_t size = ReadUInt32BE(p + pos);
    const uint32_t type = ReadUInt32BE(p + pos + 4);
    if (size < 8 || pos + size > nSize) return false;
    // Eight bytes of header and the 16 bytes of "tfhd" up to and including the track id; "tfhd" is
    // looked for as the first child.
    if (type == QTFourCC("traf") && size >= 8 + 16) {
      const uint8_t* tfhd = p + pos + 8;
      if (ReadUInt32BE(tfhd + 4) == QTFourCC("tfhd")) {
        const uint32_t id = ReadUInt32BE(tfhd + 12);
        auto track = FindTrackById(id);
        // The track gets the content of the "traf" atom without its 8-byte header.
        if (track && track->IsFragmented()) track->AddFragment(nOffset, p + pos + 8, size - 8);
      }
    }
    pos += size;
  }
  return StepOver(nSize);
}

// Each track has its own try block, so one with broken tables does not keep the others from being
// parsed.
void CQTDataReader::ParseAllSampleTables() {
  for (auto& t : m_tracks) {
    try {
      t->ParseSampleTable();
      t->ParseNewFragments();
    } catch (const std::exception& e) {
      LOG4CXX_ERROR(VrkReaderLogger(), "CQTDataReader::ParseAllSampleTables QTDatareader " << e.what());
    }
  }
}

// Called from the reading and seeking methods, so it limits itself to one scan in more than a
// second, and parses the new tables of the active track alone. RefreshAllFragments has neither
// limit.
void CQTDataReader::RefreshFragments() {
  if (!IsFragmented()) return;
  const auto now = m_clock();
  if (now - m_lastRefresh <= std::chrono::seconds(1)) return;
  // The scan moves the read position, which is put back afterwards so that a read in progress goes
  // on where it was.
  const uint64_t keep = ReadPosition();
  ScanFragments();
  m_lastRefresh = now;
  Seek(keep);
  if (m_pActiveTrack) {
    try {
      m_pActiveTrack->ParseSampleTable();
      m_pActiveTrack->ParseNewFragments();
    } catch (const std::exception& e) {
      LOG4CXX_ERROR(VrkReaderLogger(), "CQTDataReader::RefreshFragments QTDatareader " << e.what());
    }
  }
}

void CQTDataReader::RefreshAllFragments() {
  if (!IsFragmented()) return;
  const uint64_t keep = ReadPosition();
  ScanFragments();
  m_lastRefresh = m_clock();
  Seek(keep);
  ParseAllSampleTables();
}

// An empty result means that the reference cannot be used; the reason is then in
// m_sReferenceError.
std::string CQTDataReader::ReferencedPath(const std::string& sMoviePath, const std::string& sName) {
  QTReferencedFile file = ResolveQTReference(sMoviePath, sName);
  if (file.path.empty()) {
    m_sReferenceError = file.error;
    LOG4CXX_ERROR(VrkReaderLogger(), "CQTDataReader::ReferencedPath QTDatareader data " << file.error
                                                                                       << "; the track is unreadable");
  }
  return file.path;
}

// Turns m_pFileReader itself from the movie to the referenced file. Callers reset the buffer
// afterwards, since the window still holds bytes of the file open before.
bool CQTDataReader::OpenActiveReference() {
  m_sReferenceError.clear();
  const std::string name = m_pActiveTrack->GetDataReferenceName();
  // m_sFileName keeps the path of the movie, so a name is still resolved against the movie when
  // the reader has already moved to a media file.
  const std::string path = ReferencedPath(m_sFileName.empty() ? m_pFileReader->GetFileName() : m_sFileName, name);
  if (path.empty()) return false;
  if (m_pFileReader->OpenFile(path.c_str(), 0) == 0) return true;
  m_sReferenceError = "reference \"" + name + "\" cannot be opened (" + path + ")";
  return false;
}

// Returns 0 on success. Failures are -1 without a file reader, 2 without a movie atom, 3 and 5
// when the movie or its fragments cannot be parsed, -4 without tracks, -5 without a usable track
// of the wanted kind, and 1 when the referenced file does not open.
int32_t CQTDataReader::Initialize(int32_t nMode) {
  m_nLowerChunk = m_nLowerSample = 0;
  m_bLongGop = false;
  if (!m_pFileReader) return -1;
  if (m_nBytesLeft == 0) FillBuffer();
  // Defaults for a file without a video track; ParseTrack replaces them when it meets one.
  m_nVideoSystem = VrkTbx::VS_PAL;
  m_dFieldDuration = TcGetFieldDuration(VrkTbx::VS_PAL);
  m_sFileName = m_pFileReader->GetFileName();
  if (!FindMovieAtom()) return 2;
  if (!ParseMovie()) return 3;
  if (!ScanFragments()) return 5;
  if (m_tracks.empty()) return -4;
  const auto type = GetVideoDataType();
  m_bLongGop = !VrkDataReader::IsIntraVideoDataType(type) && type != VideoDataType::kHdv;
  // SelectMediaTrack does nothing while a track is active, so a second Initialize has to clear it
  // first.
  m_pActiveTrack.reset();
  // Has to come after the movie, which gives the video system, and before a reference is opened,
  // because the timecode sample is read from the movie file.
  ReadTCTrack();
  if (!SelectMediaTrack(m_nWantedHandler)) return -5;
  m_nChunk = m_nSample = 0;
  m_bHeaderPending = true;
  m_dLastTime = 0;
  m_bGrowing = false;
  m_bUnreadable = false;
  int32_t r = 0;
  if (m_pActiveTrack->IsExternalData()) {
    if (nMode) {
      r = OpenActiveReference() ? 0 : 1;
      ResetBuffer();
      if (r != 0) {
        // The track stays selected, so its description can still be asked for, but GetSyncData
        // answers 100 from now on.
        m_nCompleteChunks = 0;
        m_bUnreadable = true;
      } else {
        SetReferenceFileSize(static_cast<uint64_t>(std::max<int64_t>(m_pFileReader->GetFileSize(), 0)));
      }
    } else {
      CheckGrowingReference();
    }
  }
  return r;
}

// While the reference is growing, m_nCompleteChunks and not the chunk count of the tables is the
// end of the readable data.
bool CQTDataReader::SetReferenceFileSize(uint64_t nSize) {
  m_bGrowing = m_pActiveTrack && m_pActiveTrack->UpdateReferenceDuration(nSize, &m_nCompleteChunks);
  return m_bGrowing;
}

bool CQTDataReader::CheckGrowingReference() {
  if (!m_pActiveTrack || !m_pFileReader) return false;
  const std::string path = m_pFileReader->GetFileName();
  uint64_t size = 0;
  // If the reader already stands on the referenced file its size is at hand; otherwise a second
  // reader is opened just to ask for the size, and closed again on return.
  if (FileNamePart(path) == m_pActiveTrack->GetDataReferenceName()) {
    size = static_cast<uint64_t>(std::max<int64_t>(m_pFileReader->GetFileSize(), 0));
  } else {
    const std::string other = ReferencedPath(m_sFileName, m_pActiveTrack->GetDataReferenceName());
    std::unique_ptr<CVrkFileReader> reader(other.empty() ? nullptr
                                                         : VrkAccessHandler::CreateFileReaderWithSettings(other.c_str(), 0, ""));
    if (!reader) {
      m_nCompleteChunks = 0;
      return false;
    }
    // A negative size, meaning that it is not known, counts as 0.
    size = static_cast<uint64_t>(std::max<int64_t>(reader->GetFileSize(), 0));
  }
  m_bGrowing = m_pActiveTrack->UpdateReferenceDuration(size, &m_nCompleteChunks);
  return m_bGrowing;
}

bool CQTDataReader::ReadTCTrack() {
  std::shared_ptr<CQTMediaTrack> tc;
  for (const auto& t : m_tracks)
    if (t->IsHandler("tmcd")) {
      tc = t;
      break;
    }
  if (!tc) return false;
  try {
    tc->ParseSampleTable();
    if (!tc->IsExternalData()) {
      // The first timecode sample is a 32-bit big-endian count.
      if (Seek(tc->GetSampleOffset(0, 0)) == 0 && EnsureBuffered(4)) m_nStartTimecode = ReadUInt32BE(ReadPointer());
    } else if (tc->GetDataReferenceName().empty()) {
      m_nStartTimecode = static_cast<uint32_t>(tc->GetPresentationOffset());
    }
    // The start timecode is kept in fields, as GetInOut adds a field count to it; for these
    // systems the value read is doubled, 90000 becoming 180000.
    if (m_nVideoSystem <= 5) m_nStartTimecode *= 2;
    // A timecode track without the drop-frame flag keeps its displayed digits
    // in a drop-frame system: its count is of the non-drop system one above.
    const void* sd = nullptr;
    uint32_t sdSize = 0;
    if ((m_nVideoSystem == VrkTbx::VS_NTSC_DROP || m_nVideoSystem == VrkTbx::VS_FIELD_NTSC_DROP) &&
        tc->GetSampleDescriptionData(&sd, &sdSize) && sdSize >= 50 && !(static_cast<const uint8_t*>(sd)[39] & 1)) {
      // Reading the digits in one system and setting them in the other keeps what is displayed. At
      // 01:00:00:00 the count is 108000 frames without drop-frame and 107892 with it, so the count
      // has to change for the digits to stay.
      CTimeCode t(m_nStartTimecode, static_cast<VrkTbx::VideoSystem>(m_nVideoSystem + 1));
      int h = 0, m = 0, s = 0, f = 0;
      if (t.GetHMSF(h, m, s, f)) {
        t.SetVideoSystem(m_nVideoSystem);
        t.SetHMSF(h, m, s, f);
        m_nStartTimecode = t.GetFieldCount();
      }
    }
    return true;
  } catch (const std::exception& e) {
    LOG4CXX_WARN(VrkReaderLogger(), "CQTDataReader::ReadTCTrack QTDatareader ReadTCTrack Exception: " << e.what());
    return false;
  }
}

bool CQTDataReader::SetActiveTrack(const std::shared_ptr<CQTMediaTrack>& track) {
  if (track == m_pActiveTrack) return true;
  try {
    // Parsed before anything is changed: if the tables throw, the former track stays active.
    track->ParseSampleTable();
    if (track->IsFragmented() && m_nMovieDuration < int64_t(track->GetDuration()))
      m_nMovieDuration = track->GetDuration();
    // The former track gives up its chunk list; ParseSampleTable is called again if it is selected
    // later.
    if (m_pActiveTrack) m_pActiveTrack->ReleaseChunks();
    m_pActiveTrack = track;
    // The window reads units piecewise, so it need not exceed the file (a
    // table may claim samples larger than the file).
    uint64_t window = std::max<uint32_t>(track->GetReadBufferSize(), 4096);
    const int64_t fileSize = m_pFileReader ? m_pFileReader->GetFileSize() : -1;
    // A track that asks for 1 GiB in a file of 10 MB gets a window of 10 MB; 4096 bytes are the
    // least, kMaxBufferedAtom the most.
    if (fileSize >= 0) window = std::min<uint64_t>(window, std::max<uint64_t>(uint64_t(fileSize), 4096));
    window = std::min<uint64_t>(window, kMaxBufferedAtom);
    if (ResizeBuffer(static_cast<uint32_t>(window)) != 0)
      throw std::runtime_error("read buffer cannot be allocated");
    return true;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(VrkReaderLogger(), "CQTDataReader::SetActiveTrack QTDatareader SetActiveTrack Exception: " << e.what());
    return false;
  }
}

// Tries the first track with this handler and returns its result; a later one is not tried if that
// fails. With a track already active nothing changes.
bool CQTDataReader::SelectMediaTrack(uint32_t handler) {
  for (const auto& t : m_tracks) {
    if (m_pActiveTrack) break;
    if (t->GetHandler() != handler) continue;
    try {
      return SetActiveTrack(t);
    } catch (const std::exception& e) {
      LOG4CXX_ERROR(VrkReaderLogger(), "CQTDataReader::SelectMediaTrack QTDatareader SetActiveTrack exception - " << e.what());
      return false;
    }
  }
  return m_pActiveTrack != nullptr;
}

// Switches to another track and starts it at time 0. The position reached there becomes the lower
// bound, before which the backward methods do not go.
bool CQTDataReader::SelectTrack(const std::shared_ptr<CQTMediaTrack>& track) {
  if (!SetActiveTrack(track)) return false;
  m_bUnreadable = false;
  if (m_pActiveTrack->IsExternalData()) {
    // A reference that does not open still counts as selected; it is reading that then reports no
    // data.
    if (!OpenActiveReference()) m_bUnreadable = true;
    ResetBuffer();
  }
  double t = 0;
  GoToTimeOffset(&t);
  m_nLowerChunk = m_nChunk;
  m_nLowerSample = m_nSample;
  m_bHeaderPending = true;
  m_dLastTime = 0;
  return true;
}

int32_t CQTDataReader::SelectDataStream(int32_t nIndex) {
  std::shared_ptr<CQTMediaTrack> chosen;
  for (const auto& t : m_tracks) {
    // The index counts tracks of the wanted kind: in a movie with one video and two sound tracks,
    // index 1 of a sound reader is the third track.
    if (t->GetHandler() != m_nWantedHandler) continue;
    if (nIndex == 0) {
      chosen = t;
      break;
    }
    --nIndex;
  }
  if (!chosen) return nIndex == 0 ? 0 : 1;
  if (chosen == m_pActiveTrack) return 0;
  try {
    SelectTrack(chosen);
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(VrkReaderLogger(), "CQTDataReader::SelectDataStream QTDatareader SetActiveTrack exception - " << e.what());
  }
  return 0;
}

// The header is a copy made with new[], which the caller owns and has to release with delete[].
// Without a description the result is 0 and a null pointer.
int32_t CQTDataReader::GetEssenceHeader(void** ppHeader) {
  const void* data = nullptr;
  uint32_t n = 0;
  if (!m_pActiveTrack || !m_pActiveTrack->GetSampleDescriptionData(&data, &n)) {
    if (ppHeader) *ppHeader = nullptr;
    return 0;
  }
  auto* copy = new uint8_t[n];
  std::memcpy(copy, data, n);
  *ppHeader = copy;
  return static_cast<int32_t>(n);
}

bool CQTDataReader::GetVideoInfo(VrkDataReader::VideoInfo* pInfo) {
  if (m_nWantedHandler != QTFourCC("vide") || !m_pActiveTrack || !pInfo) return false;
  pInfo->progressive = IsProgressive() ? 1 : 0;
  return m_pActiveTrack->GetVideoInfo(pInfo);
}

int32_t CQTDataReader::GetAudioChannels(int32_t* pChannels, int32_t nCapacity) {
  if (m_nWantedHandler != QTFourCC("soun")) return 1;
  uint32_t ch = 0;
  int32_t fmt = 0;
  // A null array asks something else: the channel count of the active track. With an array the
  // result is the number of entries filled, one for each track with sound information.
  if (!pChannels) return (m_pActiveTrack && m_pActiveTrack->GetSoundInfo(&ch, &fmt)) ? static_cast<int32_t>(ch) : 0;
  int32_t n = 0;
  for (const auto& t : m_tracks) {
    if (n >= nCapacity) break;
    if (t->GetSoundInfo(&ch, &fmt)) pChannels[n++] = static_cast<int32_t>(ch);
  }
  return n;
}

// Sound tracks are packed at the front while the list has room for every track: video and two mono
// tracks give three entries, the first two filled, and the returned channel sum 2.
int32_t CQTDataReader::GetAudioFormats(std::vector<VrkDataReader::AudioFormat>& formats) {
  if (m_nWantedHandler != QTFourCC("soun")) return 0;
  formats.resize(m_tracks.size());
  int32_t sum = 0;
  size_t i = 0;
  for (const auto& t : m_tracks) {
    uint32_t ch = 0;
    int32_t fmt = 0;
    if (!t->IsHandler("soun") || !t->GetSoundInfo(&ch, &fmt)) continue;
    formats[i].sampleRate = SoundSampleRate(*t);
    formats[i].bitsPerSample = 0;
    formats[i].channels = static_cast<int32_t>(ch);
    formats[i].formatCode = fmt;
    ++i;
    sum += static_cast<int32_t>(ch);
  }
  return sum;
}

VrkDataReader::RationalTime CQTDataReader::GetStartOffset() {
  // 2112 samples of encoder delay, in units of one sample: at 48000 Hz that is 0.044 s.
  if (IsAacTrack(m_pActiveTrack)) return {2112, Rational{1, static_cast<uint32_t>(SoundSampleRate(*m_pActiveTrack))}};
  return {};
}

int32_t CQTDataReader::GetPictureFormat(int32_t*, int32_t* pUnitSize, uint8_t* pAspect) {
  if (pAspect) *pAspect = 0;
  if (pUnitSize) *pUnitSize = m_pActiveTrack ? static_cast<int32_t>(m_pActiveTrack->GetSampleSize(0, 0)) : 0;
  return 0;
}

VrkDataReader::_VideoDataType CQTDataReader::GetVideoDataType() const {
  for (const auto& t : m_tracks)
    if (t->IsHandler("vide")) return t->GetVideoDataType();
  return VideoDataType::kUnknown;
}

int32_t CQTDataReader::GetStreamCount(int32_t nDataKind) const {
  if (nDataKind == 1) return 1;
  return static_cast<int32_t>(std::count_if(m_tracks.begin(), m_tracks.end(), [](const auto& t) { return t->IsHandler("soun"); }));
}

// The result says whether the track's data is external, so false can also mean that there is no
// such track; the name is filled in for both kinds of track. Kinds 1 and 5 take the first match
// and ignore the index.
bool CQTDataReader::GetTrackDataReference(int32_t nDataKind, int32_t nIndex, std::string* pName) const {
  const char* handler = nDataKind == 1 ? "vide" : nDataKind == 5 ? "clcp" : "soun";
  int32_t want = (nDataKind == 1 || nDataKind == 5) ? 0 : nIndex;
  for (const auto& t : m_tracks) {
    if (!t->IsHandler(handler)) continue;
    if (want-- == 0) {
      if (pName) *pName = t->GetDataReferenceName();
      return t->IsExternalData();
    }
  }
  return false;
}

// Appends COUNT bytes from OFFSET behind what is already written, in pieces as large as the window
// holds, so a unit may be bigger than the buffer.
int32_t CQTDataReader::ReadBytesAt(uint8_t* pDest, uint32_t nCapacity, uint64_t nOffset, uint32_t nCount,
                                   uint32_t* pnWritten) {
  if (Seek(nOffset) != 0) return kVrkReadFailed;
  // Too much for the buffer: nothing is copied, but the count still grows, so the caller learns
  // the full size. With 1000 written, 500 to come and a capacity of 1200, the result is 1500.
  if (uint64_t(*pnWritten) + nCount > nCapacity) {
    *pnWritten += nCount;
    return 0;
  }
  uint32_t left = nCount;
  while (left) {
    if (m_nBytesLeft == 0) FillBuffer();
    if (m_nBytesLeft == 0) {
      // Sound that breaks off is filled up with zeros once something has been written; otherwise
      // the end of the data is reported.
      if (m_nWantedHandler == QTFourCC("soun") && *pnWritten > 0) {
        if (pDest) std::memset(pDest + *pnWritten, 0, left);
        *pnWritten += left;
        return 0;
      }
      return 100;
    }
    const uint32_t n = std::min(left, m_nBytesLeft);
    if (pDest) std::memcpy(pDest + *pnWritten, ReadPointer(), n);
    Consume(n);
    *pnWritten += n;
    left -= n;
  }
  return 0;
}

// A chunk of a file that is not growing ends at the file's end at the latest:
// what a track's tables claim beyond is never read, nor sized into a buffer.
// A sound chunk is cut there (the zero fill is for a reference still being
// written); any other chunk running past the end is refused, as its unit
// would be a part of a picture, and fails the read. False when the chunk is
// refused.
bool CQTDataReader::CutToFileEnd(uint64_t nOffset, uint64_t* pnCount) const {
  // A growing reference, or a file whose size is not known, passes unchecked.
  if (m_bGrowing || !m_pFileReader || *pnCount == 0) return true;
  const int64_t size = m_pFileReader->GetFileSize();
  if (size < 0) return true;
  const bool sound = m_nWantedHandler == QTFourCC("soun");
  // Has to be tested first: the subtraction below would wrap around for an offset past the end.
  if (nOffset >= uint64_t(size)) {
    LOG4CXX_ERROR(VrkReaderLogger(), "CQTDataReader::GetSyncData QTDatareader " << (sound ? "sound" : "video")
                                         << " chunk at " << nOffset << " starts past the end of the file (" << size
                                         << " bytes)");
    return false;
  }
  // In a file of 10000 bytes, a sound chunk of 2000 bytes at 9000 is cut to 1000.
  if (*pnCount > uint64_t(size) - nOffset) {
    if (!sound) {
      LOG4CXX_ERROR(VrkReaderLogger(), "CQTDataReader::GetSyncData QTDatareader video chunk at "
                                           << nOffset << " of " << *pnCount << " bytes runs past the end of the file ("
                                           << size << " bytes)");
      return false;
    }
    LOG4CXX_WARN(VrkReaderLogger(), "CQTDataReader::GetSyncData QTDatareader sound chunk at "
                                        << nOffset << " of " << *pnCount << " bytes cut at the end of the file ("
                                        << size << " bytes)");
    *pnCount = uint64_t(size) - nOffset;
  }
  return true;
}

// Behind the last sample the position becomes the chunk count with sample 0, which the other
// methods take as the end.
void CQTDataReader::AdvancePosition() {
  ++m_nSample;
  if (m_nSample >= m_pActiveTrack->GetRecordCount(m_nChunk)) {
    m_nSample = 0;
    ++m_nChunk;
  }
}

// Reads one unit at the position and moves past it. For long-GOP video with a sync table that is a
// sync sample and the samples up to the next one, otherwise a single sample. Samples within a
// chunk lie side by side, so their sizes are summed in pending and read in one go when the chunk
// or the unit ends.
int32_t CQTDataReader::GetSyncData(uint8_t* pDest, uint32_t nCapacity, uint32_t* pnSize) {
  if (!m_pActiveTrack) {
    LOG4CXX_ERROR(VrkReaderLogger(), "CQTDataReader::GetSyncData QTDatareader NULL Active Track !!");
    return 104;
  }
  const uint32_t count = m_pActiveTrack->GetChunkCount();
  if (m_nChunk >= count) {
    LOG4CXX_ERROR(VrkReaderLogger(), "CQTDataReader::GetSyncData QTDatareader Bad Chunk / Data Index !! ");
    return -1;
  }
  // Steps over empty chunks and carries a sample index beyond the end of its chunk into the
  // following ones.
  while (m_nSample >= m_pActiveTrack->GetRecordCount(m_nChunk)) {
    m_nSample -= m_pActiveTrack->GetRecordCount(m_nChunk);
    if (++m_nChunk >= count) {
      LOG4CXX_ERROR(VrkReaderLogger(), "CQTDataReader::GetSyncData QTDatareader Bad Chunk / Data Index !! ");
      return -1;
    }
  }
  if (m_bUnreadable) return 100;
  // The header counts in the capacity: a unit that does not fit with it is
  // not written, and the header stays pending for the next try.
  uint32_t written = 0;
  const bool withHeader = m_bHeaderPending;
  if (withHeader) {
    // The first call asks for the size alone; the header is written when it fits, and counts in
    // the returned size in either case.
    written = static_cast<uint32_t>(std::max(GetFrameHeader(nullptr), 0));
    if (written <= nCapacity) GetFrameHeader(pDest);
  }
  uint64_t start = m_pActiveTrack->GetSampleOffset(m_nChunk, m_nSample);
  uint64_t pending = 0;
  for (;;) {
    pending += m_pActiveTrack->GetSampleSize(m_nChunk, m_nSample);
    if (pending > 0xFFFFFFFF) return -1;
    // Compared after the step: a new chunk may lie elsewhere in the file, so what is pending has
    // to be read from the old one first.
    const uint32_t before = m_nChunk;
    AdvancePosition();
    if (m_nChunk != before) {
      if (!CutToFileEnd(start, &pending)) return m_nWantedHandler == QTFourCC("soun") ? kVrkNoMoreData : kVrkReadFailed;
      const int32_t r = ReadBytesAt(pDest, nCapacity, start, static_cast<uint32_t>(pending), &written);
      if (r != 0) {
        LOG4CXX_ERROR(VrkReaderLogger(), "CQTDataReader::GetSyncData QTDatareader Can not read chunk data !! ");
        return r;
      }
      pending = 0;
      if (m_nChunk >= count) break;
      start = m_pActiveTrack->GetSampleOffset(m_nChunk, m_nSample);
    }
    // With sync samples at 0 and 12 a long-GOP read from 0 stops here after sample 11. Without a
    // sync table every sample ends its unit.
    if (!m_pActiveTrack->HasSyncTable() || m_pActiveTrack->IsSyncSample(m_nChunk, m_nSample) || !m_bLongGop) break;
  }
  if (pending > 0) {
    if (!CutToFileEnd(start, &pending)) return m_nWantedHandler == QTFourCC("soun") ? kVrkNoMoreData : kVrkReadFailed;
    const int32_t r = ReadBytesAt(pDest, nCapacity, start, static_cast<uint32_t>(pending), &written);
    if (r != 0) {
      LOG4CXX_ERROR(VrkReaderLogger(), "CQTDataReader::GetSyncData QTDatareader Can not read chunk data !! ");
      return r;
    }
  }
  // Set before the capacity is judged, so a caller refused with 101 knows the size it needs.
  if (pnSize) *pnSize = written;
  if (written > nCapacity) return 101;
  if (withHeader) m_bHeaderPending = false;
  return 0;
}

// Stays where it is if the current sample is a sync sample or the track has no sync table; returns
// 2 when the end is reached without finding one.
int32_t CQTDataReader::GoToNextSyncData() {
  if (!m_pActiveTrack) {
    LOG4CXX_ERROR(VrkReaderLogger(), "CQTDataReader::GoToNextSyncData QTDatareader NULL Active Track !!");
    return 104;
  }
  if (!m_pActiveTrack->HasSyncTable() || m_pActiveTrack->IsSyncSample(m_nChunk, m_nSample)) return 0;
  while (m_nChunk < m_pActiveTrack->GetChunkCount()) {
    AdvancePosition();
    if (m_nChunk >= m_pActiveTrack->GetChunkCount()) return 2;
    if (m_pActiveTrack->IsSyncSample(m_nChunk, m_nSample)) return 0;
  }
  return 2;
}

int32_t CQTDataReader::GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  RefreshFragments();
  if (!m_pActiveTrack) {
    LOG4CXX_ERROR(VrkReaderLogger(), "CQTDataReader::GetNextData QTDatareader NULL Active Track !!");
    return 104;
  }
  // In a growing reference the chunks not yet complete count as the end for now, and a later call
  // can get further.
  const uint32_t end = m_bGrowing ? m_nCompleteChunks : m_pActiveTrack->GetChunkCount();
  if (m_nChunk >= end) return 100;
  if (!ppData || !*ppData) return 102;
  // A long-GOP unit has to begin with a sync sample, so after a seek into the middle the rest of
  // that group is passed over.
  if (m_bLongGop && m_pActiveTrack->HasSyncTable() && !m_pActiveTrack->IsSyncSample(m_nChunk, m_nSample) &&
      GoToNextSyncData() != 0)
    return 100;
  // Taken before the read, which moves the position on to the next unit.
  m_dLastTime = m_pActiveTrack->GetSampleTime(m_nChunk, m_nSample);
  const int32_t r = GetSyncData(*ppData, nCapacity, pnSize);
  if (r != 0) return r;
  // The delay is taken off the returned time alone, not m_dLastTime: an AAC sample at time 0 and
  // 48000 Hz is reported at -0.044 s.
  if (pTime) {
    *pTime = m_dLastTime;
    // The AAC encoder delay, at the track's own rate.
    if (IsAacTrack(m_pActiveTrack)) *pTime -= 2112.0 / SoundSampleRate(*m_pActiveTrack);
  }
  return 0;
}

// Compares chunk first and then sample; the bound itself is still allowed.
bool CQTDataReader::BeforeLowerBound(uint32_t chunk, uint32_t sample) const {
  return chunk < m_nLowerChunk || (chunk == m_nLowerChunk && sample < m_nLowerSample);
}

// Goes one sample back, over empty chunks. The arguments may already have changed when false is
// returned for the lower bound, so callers pass copies of the position.
bool CQTDataReader::StepBack(uint32_t* chunk, uint32_t* sample) const {
  if (*sample > 0) {
    --*sample;
  } else {
    uint32_t k = *chunk;
    do {
      if (k == 0) return false;
      --k;
    } while (m_pActiveTrack->GetRecordCount(k) == 0);
    *chunk = k;
    *sample = m_pActiveTrack->GetRecordCount(k) - 1;
  }
  return !BeforeLowerBound(*chunk, *sample);
}

// Reads the unit in front of the position and leaves the position at its start, so repeated calls
// walk backwards unit by unit.
int32_t CQTDataReader::GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (!m_pActiveTrack) {
    LOG4CXX_ERROR(VrkReaderLogger(), "CQTDataReader::GetPrevData QTDatareader NULL Active Track !!");
    return 104;
  }
  if (m_nChunk < m_nLowerChunk || (m_nChunk == m_nLowerChunk && m_nSample <= m_nLowerSample)) return 100;
  if (!ppData || !*ppData) return 102;
  // A position behind the last chunk is treated as the start of the chunk after it.
  uint32_t c = std::min(m_nChunk, m_pActiveTrack->GetChunkCount());
  uint32_t s = c == m_nChunk ? m_nSample : 0;
  uint64_t sum = 0;
  do {
    if (!StepBack(&c, &s)) return 100;
    // From sample 24 with sync samples at 0 and 12 the loop stops at 12, and the sum covers
    // samples 12 to 23, the amount the backward seek is told to expect.
    sum += m_pActiveTrack->GetSampleSize(c, s);
  } while (m_pActiveTrack->HasSyncTable() && !m_pActiveTrack->IsSyncSample(c, s));
  const uint64_t offset = m_pActiveTrack->GetSampleOffset(c, s);
  m_dLastTime = m_pActiveTrack->GetSampleTime(c, s);
  if (SeekForBackwardRead(offset, static_cast<uint32_t>(std::min<uint64_t>(sum, 0xFFFFFFFF))) != 0) return 1;
  m_nChunk = c;
  m_nSample = s;
  const int32_t r = GetSyncData(*ppData, nCapacity, pnSize);
  // GetSyncData has moved on; the position is put back even when the read failed.
  m_nChunk = c;
  m_nSample = s;
  if (r != 0) return r;
  if (pTime) *pTime = m_dLastTime;
  return 0;
}

int32_t CQTDataReader::SkipNextData() {
  if (!m_pActiveTrack) {
    LOG4CXX_ERROR(VrkReaderLogger(), "CQTDataReader::SkipNextData QTDatareader NULL Active Track !!");
    return 104;
  }
  if (m_nChunk >= m_pActiveTrack->GetChunkCount()) return 100;
  // Moves by one sample, whereas SkipPrevData goes back to a sync sample. Arriving at the end by
  // this step already gives 100.
  AdvancePosition();
  return m_nChunk < m_pActiveTrack->GetChunkCount() ? 0 : 100;
}

int32_t CQTDataReader::SkipPrevData() {
  if (!m_pActiveTrack) {
    LOG4CXX_ERROR(VrkReaderLogger(), "CQTDataReader::SkipPrevData QTDatareader NULL Active Track !!");
    return 104;
  }
  if (BeforeLowerBound(m_nChunk, m_nSample)) return 100;
  uint32_t c = std::min(m_nChunk, m_pActiveTrack->GetChunkCount());
  uint32_t s = c == m_nChunk ? m_nSample : 0;
  do {
    if (!StepBack(&c, &s)) return 100;
  } while (m_pActiveTrack->HasSyncTable() && !m_pActiveTrack->IsSyncSample(c, s));
  // Written when the target is found, so a call that returns 100 leaves the position unchanged.
  m_nChunk = c;
  m_nSample = s;
  return 0;
}

// The argument works both ways: it takes the time wanted and returns the time reached. Times at or
// past the duration go to the end, negative ones to 0.
int32_t CQTDataReader::GoToTimeOffset(double* pSeconds) {
  const double d = m_pActiveTrack ? m_pActiveTrack->GetTotalDuration() : 0.0;
  if (*pSeconds >= d) {
    GoToDataEnd();
    *pSeconds = d;
    return 0;
  }
  if (*pSeconds < 0) *pSeconds = 0;
  uint32_t c = 0, s = 0;
  if (!m_pActiveTrack->FindSampleAtTime(*pSeconds, &c, &s)) return 100;
  // Refused before the position is touched.
  if (BeforeLowerBound(c, s)) return 100;
  m_nChunk = c;
  m_nSample = s;
  *pSeconds = m_dLastTime = m_pActiveTrack->GetSampleSeekTime(c, s);
  return 0;
}

int32_t CQTDataReader::GoToFieldOffset(int32_t nField, int32_t* pnReached) {
  RefreshFragments();
  double t = double(static_cast<uint32_t>(nField)) * m_dFieldDuration;
  const int32_t r = GoToTimeOffset(&t);
  // Truncation alone would turn a quotient of 99.9999 into 99; the added 0.01 gives 100. Below
  // zero it is subtracted instead.
  if (pnReached && m_dFieldDuration != 0)
    *pnReached = static_cast<int32_t>(t >= 0 ? t / m_dFieldDuration + 0.01 : t / m_dFieldDuration - 0.01);
  return r;
}

int32_t CQTDataReader::GoToDataStart() {
  const auto so = GetStartOffset();
  // For AAC at 48000 Hz this is -0.044, which GoToTimeOffset raises to 0.
  double t = -(double(so.count) * so.rate.numerator / so.rate.denominator);
  return GoToTimeOffset(&t);
}

int32_t CQTDataReader::GoToDataEnd() {
  RefreshFragments();
  // The file may have grown since the last look, so its size is asked again, and the end is the
  // last complete chunk.
  if (m_bGrowing && m_pActiveTrack) {
    m_bGrowing = m_pActiveTrack->UpdateReferenceDuration(
        static_cast<uint64_t>(std::max<int64_t>(m_pFileReader->GetFileSize(), 0)), &m_nCompleteChunks);
    m_nChunk = m_nCompleteChunks;
  } else {
    m_nChunk = m_pActiveTrack ? m_pActiveTrack->GetChunkCount() : 0;
  }
  m_nSample = 0;
  return 0;
}

bool CQTDataReader::GetDurationFields(uint32_t* pFields) const {
  *pFields = 0;
  if (!m_pActiveTrack) return true;
  const uint32_t duration = m_pActiveTrack->GetDuration();
  // All bits set means that the duration is not known; then, or when the conversion fails, the sum
  // of the samples is used. A duration of 6000 at a timescale of 600 is 10 s, or 500 fields of
  // 0.02 s.
  if (duration != 0xFFFFFFFF && m_nMovieTimescale != 0 &&
      SecondsToFields(double(duration) / m_nMovieTimescale, m_dFieldDuration, pFields))
    return true;
  return SecondsToFields(m_pActiveTrack->GetTotalDuration(), m_dFieldDuration, pFields);
}

int32_t CQTDataReader::GetInOut(uint32_t* pIn, uint32_t* pOut, int32_t* pVideoSystem) {
  if (pIn) *pIn = m_nStartTimecode;
  if (pVideoSystem) *pVideoSystem = m_nVideoSystem;
  if (pOut) {
    if (m_bGrowing) CheckGrowingReference();
    RefreshFragments();
    uint32_t fields = 0;
    bool known = false;
    // The time of the first incomplete chunk is the end of what can be read so far.
    if (m_bGrowing && m_pActiveTrack && m_nCompleteChunks < m_pActiveTrack->GetChunkCount()) {
      known = SecondsToFields(std::max(m_pActiveTrack->GetSampleTime(m_nCompleteChunks, 0), 0.0), m_dFieldDuration, &fields);
    } else {
      known = GetDurationFields(&fields);
    }
    // The sum is formed in 64 bits; if it does not fit into 32, the out point falls back to the in
    // point and 1 is returned.
    if (!known || uint64_t(fields) + m_nStartTimecode > 0xFFFFFFFF) {
      LOG4CXX_ERROR(VrkReaderLogger(), "CQTDataReader::GetInOut QTDatareader the movie's duration is beyond a field count");
      *pOut = m_nStartTimecode;
      return 1;
    }
    uint32_t out = fields + m_nStartTimecode;
    // Interlaced material ends on a whole frame of two fields: an out point of 501 becomes 500.
    if (!IsProgressive()) out &= ~1u;
    *pOut = out;
  }
  return 0;
}

// Reads one sample as one unit and takes off a KLV wrapping, so the caller gets the bare value. It
// puts no frame header in front.
int32_t CQTIMXDataReader::GetSyncData(uint8_t* pDest, uint32_t nCapacity, uint32_t* pnSize) {
  if (!m_pActiveTrack) {
    LOG4CXX_ERROR(VrkReaderLogger(), "CQTIMXDataReader::GetSyncData QTDatareader NULL Active Track !!");
    return 104;
  }
  if (m_nChunk >= m_pActiveTrack->GetChunkCount()) return 100;
  if (m_bUnreadable) return 100;
  const uint32_t sample = m_pActiveTrack->GetSampleSize(m_nChunk, m_nSample);
  const uint64_t offset = m_pActiveTrack->GetSampleOffset(m_nChunk, m_nSample);
  // The sample's size and offset are already taken, so the step can come before the read; a read
  // that fails afterwards leaves the position on the next sample.
  AdvancePosition();
  if (Seek(offset) != 0) return 1;
  uint32_t n = sample;
  uint32_t skip = 0;
  // A sample below 20 bytes cannot hold the key and length; if it does not fit either, nothing
  // needs to be read to refuse it.
  if (n <= nCapacity || n >= 20) {
    if (!EnsureBuffered(std::min<uint32_t>(n, 4))) return 100;
    if (n >= 20 && Vrk_Mxf::Dictionary::HasSmptePrefix(ReadPointer())) {
      if (!EnsureBuffered(20)) return 100;
      const uint8_t* p = ReadPointer();
      // The length is in bytes 17 to 19, behind the 16-byte key: 03 D0 90 is 250000. In a sample
      // of 250880 bytes that leaves 250880 - 20 - 250000 = 860 bytes behind the value.
      const uint32_t value = (uint32_t(p[17]) << 16) | (uint32_t(p[18]) << 8) | p[19];
      if (value > sample - 20) {
        LOG4CXX_ERROR(VrkReaderLogger(), "CQTIMXDataReader::GetSyncData QTDatareader KLV value of "
                                             << value << " bytes runs past its sample of " << sample << " bytes");
        return -1;
      }
      Consume(20);
      n = value;
      skip = sample - 20 - value;
    }
  }
  // Reports the size of the value without its wrapping, also when the buffer is too small.
  if (pnSize) *pnSize = n;
  if (n > nCapacity) return 101;
  uint32_t done = 0;
  while (done < n) {
    if (m_nBytesLeft == 0) FillBuffer();
    if (m_nBytesLeft == 0) return 100;
    const uint32_t k = std::min(n - done, m_nBytesLeft);
    std::memcpy(pDest + done, ReadPointer(), k);
    Consume(k);
    done += k;
  }
  // Steps over the bytes behind the value, so the read position ends where the sample does.
  if (skip) SkipBytes(skip);
  return 0;
}

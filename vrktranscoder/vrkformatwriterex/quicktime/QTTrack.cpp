/*
 * Turns a track's written samples and its record into a "trak" atom. Samples pass through a writer
 * that is handed the track's index, while the track counts them and asks the index for chunk
 * breaks. When the movie atom is built, Setup fills the record from the movie's values; the shared
 * builders then read that record and call back into the kind of track for its media header,
 * description and tables. A writer must be set before samples are written.
 */
#include "vrktranscoder/vrkformatwriterex/quicktime/QTTrack.h"

#include <algorithm>
#include <cstring>

using namespace qtbytes;

// Dividing the first value by the second gives the frame rate: 30000 / 1001 is about 29.97, while
// timecode counts a nominal 30. Unlisted systems are treated as 25 frames a second.
QTTimeBase QTTimeBaseOf(std::int32_t vs) {
  switch (vs) {
    case 1: return {24000, 1001, 24};
    case 2: return {2400, 100, 24};
    case 4: return {2997, 100, 30};
    case 5: return {30000, 1001, 30};
    case 6: return {5000, 100, 50};
    case 7: return {5994, 100, 60};
    case 8: return {60000, 1001, 60};
    default: return {2500, 100, 25};
  }
}

namespace {

void SetFourcc(char (&dst)[4], const char* src) { std::memcpy(dst, src, 4); }

// Converts to 48 kHz units, dropping any fraction: 1250 at a time scale of 2500 is half a second,
// or 24000.
std::uint32_t Scaled48k(std::int64_t value, std::uint32_t timeScale) {
  if (timeScale == 0) return 0;
  return static_cast<std::uint32_t>(static_cast<double>(value) / timeScale * 48000.0);
}

// The identity matrix as nine 32-bit values: 0x00010000 is 1.0 in 16.16 fixed point, and the last
// value is 1.0 in 2.30.
void PutMatrix(std::string& p) {
  Put32(p, 0x00010000);
  PutZeros(p, 12);
  Put32(p, 0x00010000);
  PutZeros(p, 12);
  Put32(p, 0x40000000);
}

}  // namespace

CQTTrack::CQTTrack(std::shared_ptr<IQTTrackIndex> index, std::uint32_t id) : m_index(std::move(index)) {
  m_record.trackId = id;
}

// Marking the record external makes AddDataReference point at path through an alias instead of at
// the movie itself. A null writer is accepted, and then no block size is set.
void CQTTrack::SetExternalWriter(std::shared_ptr<IQTDataWriter> writer, const std::string& path, std::uint32_t count,
                                 std::uint32_t place) {
  m_writer = std::move(writer);
  if (m_writer) m_writer->SetBlockSize(1);
  m_record.external = true;
  m_record.externalPath = path;
  m_record.interleaveCount = count;
  m_record.interleaveIndex = place;
}

// The size covers all count samples together. Counting comes before IsChunkComplete because that
// may read samplesWritten: with a video chunk size of 4, the fourth sample requests a break. After
// a failed write the track changes neither.
bool CQTTrack::WriteSamples(const void* data, std::uint32_t size, std::uint32_t count) {
  if (!m_writer || !m_writer->WriteSamples(m_index, data, size, count)) return false;
  m_record.samplesWritten += count;
  m_index->SetChunkBreakRequested(IsChunkComplete());
  return true;
}

// A sample handed over in pieces counts once, at its last piece. Until then the break request is
// cleared, as a chunk must not end inside a sample.
bool CQTTrack::WriteSamplePiece(const void* data, std::uint32_t size, bool last) {
  if (!m_writer || !m_writer->WriteSamplePiece(m_index, data, size, last)) return false;
  if (last) {
    m_record.samplesWritten += 1;
    m_index->SetChunkBreakRequested(IsChunkComplete());
  } else {
    m_index->SetChunkBreakRequested(false);
  }
  return true;
}

void CQTTrack::AddTrackHeader(CQTAtom* trak, const QTMovieInfo& i) {
  std::string p;
  Put32(p, 0x0000000F);
  Put32(p, 0);
  Put32(p, 0);
  Put32(p, m_record.trackId);
  Put32(p, 0);
  // The movie's duration is used even for sound, whose own record counts in 48 kHz units.
  Put32(p, static_cast<std::uint32_t>(i.duration));
  PutZeros(p, 8);
  Put16(p, 0);
  Put16(p, 0);
  Put16(p, m_record.volume);
  Put16(p, 0);
  PutMatrix(p);
  Put16(p, m_record.width);
  Put16(p, 0);
  Put16(p, m_record.height);
  Put16(p, 0);
  trak->AddChild("tkhd", std::move(p));
}

// A single edit at normal speed. Its length is the movie's duration, but mediaStart is in the
// track's own time scale, so Setup must have filled the record first.
void CQTTrack::AddEditList(CQTAtom* trak, const QTMovieInfo& i) {
  CQTAtom* edts = trak->AddChild("edts", std::string());
  std::string p;
  Put32(p, 0);
  Put32(p, 1);
  Put32(p, static_cast<std::uint32_t>(i.duration));
  Put32(p, m_record.mediaStart);
  Put32(p, 0x00010000);
  edts->AddChild("elst", std::move(p));
}

void CQTTrack::AddMediaHeader(CQTAtom* mdia) {
  std::string p;
  Put32(p, 0);
  Put32(p, 0);
  Put32(p, 0);
  Put32(p, m_record.timeScale);
  // The edit starts at mediaStart, so the media has to reach that far plus the duration: 500 and
  // 1000 give 1500.
  Put32(p, m_record.mediaStart + m_record.duration);
  Put32(p, 0);
  mdia->AddChild("mdhd", std::move(p));
}

void CQTTrack::AddMediaHandler(CQTAtom* mdia) {
  std::string p;
  Put16(p, m_record.handlerWord0);
  Put16(p, m_record.handlerWord1);
  p.append(m_record.componentType, 4);
  p.append(m_record.componentSubtype, 4);
  p.append(m_record.componentManufacturer, 4);
  Put32(p, m_record.componentFlags);
  Put32(p, m_record.componentFlagsMask);
  PutCounted(p, m_record.componentName.substr(0, 255));
  mdia->AddChild("hdlr", std::move(p));
}

void CQTTrack::AddDataReference(CQTAtom* minf) {
  if (m_record.external)
    AddAliasDataReference(minf);
  else
    AddSelfDataReference(minf);
}

// Writes "dref" by hand inside "dinf": 0x1C covers its 8-byte header, version, count and the
// 12-byte "url " entry. Flag 1 on that entry says the media is in this same file, so no address
// follows.
void CQTTrack::AddSelfDataReference(CQTAtom* minf) {
  std::string p;
  Put32(p, 0x1C);
  PutType(p, "dref");
  Put32(p, 0);
  Put32(p, 1);
  Put32(p, 0x0C);
  PutType(p, "url ");
  Put32(p, 1);
  minf->AddChild("dinf", std::move(p));
}

// Builds a Mac alias record, with colons as separators and a fixed volume name.
// D:\media\clips\a.mov gives folder media:clips, name a.mov and full path DATA:media:clips:a.mov.
// A bare file name gets the folder "data".
std::string CQTTrack::AliasPayload(const std::string& path) {
  std::string file, folder;
  const auto sep = path.find_last_of("\\/");
  if (sep == std::string::npos) {
    file = path;
    folder = "data";
  } else {
    file = path.substr(sep + 1);
    folder = path.substr(0, sep);
    // The search starts at 2 to pass a drive letter and colon, or the two leading slashes of a
    // network path: \\server\share\clips is reduced to share\clips.
    const auto drive = folder.find_first_of("\\/", 2);
    if (drive != std::string::npos) folder = folder.substr(drive + 1);
  }
  std::replace(folder.begin(), folder.end(), '\\', ':');
  std::replace(folder.begin(), folder.end(), '/', ':');
  // 63 characters and their length byte exactly fill the 64-byte field below; longer names are
  // cut.
  const std::string name = file.substr(0, 63);

  std::string p;
  Put32(p, 0);
  Put32(p, 0);
  Put16(p, 0);  // record size, patched below
  Put16(p, 2);
  Put16(p, 0);
  std::string volume;
  PutCounted(volume, "DATA");
  volume.resize(28, '\0');
  p += volume;
  Put32(p, 0);
  Put16(p, 0);
  Put16(p, 0xFFFF);
  Put32(p, 0);
  std::string fileField;
  PutCounted(fileField, name);
  fileField.resize(64, '\0');
  p += fileField;
  PutZeros(p, 16);
  Put16(p, 1);
  Put16(p, 1);
  PutZeros(p, 16);
  // An odd-length value gets a pad byte that its length field does not count, keeping the next tag
  // on an even offset.
  const auto tag = [&p](std::uint32_t code, const std::string& value) {
    Put16(p, code);
    Put16(p, static_cast<std::uint32_t>(value.size()));
    p += value;
    if (value.size() % 2) Put8(p, 0);
  };
  tag(0, folder);
  tag(2, "DATA:" + folder + ":" + name);
  Put16(p, 0x0B);
  Put16(p, 6);
  const std::uint8_t kTail[6] = {0x3C, 0xC1, 0x07, 0xBB, 0x67, 0x00};
  p.append(reinterpret_cast<const char*>(kTail), 6);
  Put32(p, 0xFFFF0000);
  PutZeros(p, 66);
  // The size leaves out the leading version word and goes high byte first into bytes 8 and 9,
  // where the placeholder was written.
  const auto record = static_cast<std::uint32_t>(p.size() - 4);
  p[8] = static_cast<char>(record >> 8);
  p[9] = static_cast<char>(record);
  return p;
}

// The alias payload begins with zero flags, unlike the self reference's 1, so the media is looked
// for outside the movie file.
void CQTTrack::AddAliasDataReference(CQTAtom* minf) {
  std::string h;
  Put32(h, 0);
  PutType(h, "dhlr");
  PutType(h, "alis");
  PutType(h, "appl");
  Put32(h, 1);
  Put32(h, 0x0001002A);
  PutCounted(h, "Apple Alias Data Handler");
  minf->AddChild("hdlr", std::move(h));
  CQTAtom* dinf = minf->AddChild("dinf", std::string());
  std::string d;
  Put32(d, 0);
  Put32(d, 1);
  CQTAtom* dref = dinf->AddChild("dref", std::move(d));
  dref->AddChild("alis", AliasPayload(m_record.externalPath));
}

// Setup has to run before the first atom, since the header, edit list and media atoms read the
// sizes, times and handler type it stores. The description waits in a member until
// AddSampleDescription moves it into "stbl", so a further build needs a new one.
bool CQTTrack::BuildTrak(CQTAtom* moov, const QTMovieInfo& i, std::unique_ptr<CQTAtom> stsd) {
  m_sampleDescription = std::move(stsd);
  Setup(i);
  CQTAtom* trak = moov->AddChild("trak", std::string());
  AddTrackHeader(trak, i);
  AddEditList(trak, i);
  AddTrackReferences(trak, i);
  CQTAtom* mdia = trak->AddChild("mdia", std::string());
  AddMediaHeader(mdia);
  AddMediaHandler(mdia);
  BuildMinf(mdia, i);
  return true;
}

void CQTTrack::BuildMinf(CQTAtom* mdia, const QTMovieInfo& i) {
  CQTAtom* minf = mdia->AddChild("minf", std::string());
  AddMediaInformationHeader(minf);
  AddMinfDataReference(minf);
  CQTAtom* stbl = minf->AddChild("stbl", std::string());
  AddSampleDescription(stbl, i);
  AddSampleTables(stbl, i);
}

void CQTTrack::AddMinfDataReference(CQTAtom* minf) { AddDataReference(minf); }

void CQTTrack::AddSampleDescription(CQTAtom* stbl, const QTMovieInfo&) {
  if (m_sampleDescription) stbl->AddChild(std::move(m_sampleDescription));
}

void CQTTrack::AddSampleTableAtoms(CQTAtom* stbl, const QTMovieInfo& i, std::uint32_t partialCount,
                                   std::uint32_t writtenCount, std::uint32_t sampleDuration) {
  if (i.partial)
    m_index->WriteSynthesisedSampleTables(stbl, partialCount, sampleDuration, &m_record);
  else
    m_index->WriteSampleTables(stbl, writtenCount, sampleDuration);
}

void CQTTrack::AddFrameSampleTables(CQTAtom* stbl, const QTMovieInfo& i) {
  const std::uint32_t d = GetSampleDuration();
  // A partial movie of duration 1000 with 100 units a frame gets 10 samples. SetFrameDuration
  // never stores 0, which keeps this division valid.
  AddSampleTableAtoms(stbl, i, static_cast<std::uint32_t>(i.duration) / d, m_record.samplesWritten, d);
}

CQTAtom* CQTTrack::AddSingleSampleDescription(CQTAtom* stbl, const char* type, std::string entry) {
  std::string p;
  Put32(p, 0);
  Put32(p, 1);
  CQTAtom* stsd = stbl->AddChild("stsd", std::move(p));
  return stsd->AddChild(type, std::move(entry));
}

CQTAtom* CQTTrack::AddGenericMediaHeader(CQTAtom* minf, std::uint16_t opColor) {
  CQTAtom* gmhd = minf->AddChild("gmhd", std::string());
  std::string g;
  Put32(g, 0);
  Put16(g, 0x40);
  Put16(g, opColor);
  Put16(g, opColor);
  Put16(g, opColor);
  Put16(g, 0);
  Put16(g, 0);
  gmhd->AddChild("gmin", std::move(g));
  return gmhd;
}

// ---------------------------------------------------------------------------

CQTVideoTrack::CQTVideoTrack(std::uint32_t id) : CQTTrack(std::make_shared<CQTVideoTrackIndex>(), id) {}

// A display size of 0xFFFF means none was given and falls back to the picture size, while 0 is
// taken as it is. A picture 1440 wide with display width 1920 gets 1920.
void CQTVideoTrack::Setup(const QTMovieInfo& i) {
  SetFourcc(m_record.componentSubtype, "vide");
  m_record.timeScale = i.timeScale;
  m_record.duration = static_cast<std::uint32_t>(i.duration);
  m_record.mediaStart = static_cast<std::uint32_t>(i.mediaStart);
  m_record.width = i.displayWidth != 0xFFFF ? i.displayWidth : i.width;
  m_record.height = i.displayHeight != 0xFFFF ? i.displayHeight : i.height;
}

void CQTVideoTrack::AddTrackReferences(CQTAtom* trak, const QTMovieInfo& i) {
  if (i.timecodeTrackId != 0) {
    std::string ref;
    Put32(ref, 0x0C);
    PutType(ref, "tmcd");
    Put32(ref, static_cast<std::uint32_t>(i.timecodeTrackId));
    trak->AddChild("tref", std::move(ref));
  }
  std::string load;
  PutZeros(load, 14);
  Put16(load, 0x0100);
  trak->AddChild("load", std::move(load));
}

void CQTVideoTrack::AddMediaInformationHeader(CQTAtom* minf) {
  std::string v;
  Put32(v, 1);
  Put16(v, 0x40);
  Put16(v, 0x8000);
  Put16(v, 0x8000);
  Put16(v, 0x8000);
  minf->AddChild("vmhd", std::move(v));
}

void CQTVideoTrack::AddSampleTables(CQTAtom* stbl, const QTMovieInfo& i) { AddFrameSampleTables(stbl, i); }

// ---------------------------------------------------------------------------

CQTAudioTrack::CQTAudioTrack(std::uint32_t id) : CQTTrack(std::make_shared<CQTAudioTrackIndex>(), id) {}

// Times move to a 48 kHz scale so that one sample lasts one unit, matching GetSampleDuration. The
// chunk size of 96000 samples, or two seconds, replaces any earlier SetChunkSize and reaches the
// synthesised tables through the record.
void CQTAudioTrack::Setup(const QTMovieInfo& i) {
  SetFourcc(m_record.componentSubtype, "soun");
  m_record.timeScale = 48000;
  m_record.duration = Scaled48k(i.duration, i.timeScale);
  m_record.mediaStart = Scaled48k(i.mediaStart, i.timeScale);
  m_record.width = m_record.height = 0;
  m_record.volume = 0x0100;
  m_record.chunkSize = 96000;
}

void CQTAudioTrack::AddMediaInformationHeader(CQTAtom* minf) {
  std::string s;
  Put32(s, 0);
  Put16(s, 0);
  Put16(s, 0);
  minf->AddChild("smhd", std::move(s));
}

void CQTAudioTrack::AddSampleTables(CQTAtom* stbl, const QTMovieInfo& i) {
  AddSampleTableAtoms(stbl, i, Scaled48k(i.duration, i.timeScale), m_record.samplesWritten, 1);
}

// ---------------------------------------------------------------------------

CQTCCTrack::CQTCCTrack(std::uint32_t id) : CQTTrack(std::make_shared<CQTCCTrackIndex>(), id) {}

bool CQTCCTrack::BuildTrak(CQTAtom* moov, const QTMovieInfo& i, std::unique_ptr<CQTAtom>) {
  // A partial movie has no caption track.
  if (i.partial) return true;
  // A description passed in is dropped, since captions write their own.
  return CQTTrack::BuildTrak(moov, i, nullptr);
}

void CQTCCTrack::Setup(const QTMovieInfo& i) {
  SetFourcc(m_record.componentSubtype, "clcp");
  m_record.timeScale = i.timeScale;
  m_record.duration = static_cast<std::uint32_t>(i.duration);
  m_record.mediaStart = i.timeScale ? static_cast<std::uint32_t>(static_cast<double>(i.mediaStart) / i.timeScale *
                                                                 i.timeScale)
                                    : 0;
  m_record.width = i.displayWidth != 0xFFFF ? i.displayWidth : i.width;
  m_record.height = i.displayHeight != 0xFFFF ? i.displayHeight : i.height;
}

void CQTCCTrack::AddMediaInformationHeader(CQTAtom* minf) { AddGenericMediaHeader(minf, 0x0080); }

void CQTCCTrack::AddSampleDescription(CQTAtom* stbl, const QTMovieInfo&) {
  std::string e;
  PutZeros(e, 6);
  // The 1 is the data reference index, pointing at the only entry in "dref".
  Put16(e, 1);
  AddSingleSampleDescription(stbl, "c708", std::move(e));
}

void CQTCCTrack::AddSampleTables(CQTAtom* stbl, const QTMovieInfo& i) {
  // The partial count can be 0 because BuildTrak returns before this for partial movies.
  AddSampleTableAtoms(stbl, i, 0, m_record.samplesWritten, GetSampleDuration());
}

// ---------------------------------------------------------------------------

bool CQTBaseTimeCodeTrack::WriteSamples(const void* data, std::uint32_t size, std::uint32_t count) {
  if (!m_writer) return false;
  // The block size drops to 1 for this write and is put back even when the write fails, so other
  // users of the same writer keep their setting. The null check comes first because the writer is
  // used here before the base class tests it.
  const std::uint32_t block = m_writer->GetBlockSize();
  m_writer->SetBlockSize(1);
  const bool ok = CQTTrack::WriteSamples(data, size, count);
  m_writer->SetBlockSize(block);
  return ok;
}

void CQTBaseTimeCodeTrack::Setup(const QTMovieInfo& i) {
  SetFourcc(m_record.componentSubtype, "tmcd");
  SetFourcc(m_record.componentManufacturer, "appl");
  m_record.componentFlags = 1;
  m_record.componentName = "Core Media Time Code";
  m_record.timeScale = i.timeScale;
  m_record.duration = static_cast<std::uint32_t>(i.duration);
  // Integer division rounds the start down to a whole second: 6000 at a scale of 2500 becomes
  // 5000. A zero time scale gives 0 instead of dividing by it.
  m_record.mediaStart = i.timeScale ? i.timeScale * (static_cast<std::uint32_t>(i.mediaStart) / i.timeScale) : 0;
  m_record.width = m_record.height = 0;
}

void CQTBaseTimeCodeTrack::AddMediaInformationHeader(CQTAtom* minf) {
  CQTAtom* gmhd = AddGenericMediaHeader(minf, 0x8000);
  CQTAtom* tmcd = gmhd->AddChild("tmcd", std::string());
  // Text settings for showing the timecode: plain style, 12 point, black on white.
  std::string t;
  Put32(t, 1);
  Put16(t, 0);
  Put16(t, 0);
  Put16(t, 0x0C);
  Put16(t, 0);
  PutZeros(t, 6);
  Put16(t, 0xFFFF);
  Put16(t, 0xFFFF);
  Put16(t, 0xFFFF);
  PutCounted(t, "System");
  tmcd->AddChild("tcmi", std::move(t));
}

// Goes straight to the self reference, so even a record marked external gets no alias here.
void CQTBaseTimeCodeTrack::AddMinfDataReference(CQTAtom* minf) {
  std::string h;
  Put32(h, 0);
  PutType(h, "dhlr");
  PutType(h, "alis");
  PutType(h, "appl");
  Put32(h, 0);
  Put32(h, 0);
  PutCounted(h, "Core Media Data Handler");
  minf->AddChild("hdlr", std::move(h));
  AddSelfDataReference(minf);
}

void CQTBaseTimeCodeTrack::AddSampleDescription(CQTAtom* stbl, const QTMovieInfo& i) {
  const QTTimeBase base = QTTimeBaseOf(i.videoSystem);
  std::string e;
  PutZeros(e, 6);
  Put16(e, 1);
  Put32(e, 0);
  // Flag 2 lets the timecode wrap at 24 hours and flag 1 marks drop-frame counting, set for
  // systems 4 and 7 with their 2997 and 5994 scales.
  Put32(e, i.videoSystem == 4 || i.videoSystem == 7 ? 3 : 2);
  Put32(e, i.timeScale);
  Put32(e, i.frameDuration);
  Put8(e, base.timecodeFrames);
  PutZeros(e, 3);
  AddSingleSampleDescription(stbl, "tmcd", std::move(e));
}

CQTFullTimeCodeTrack::CQTFullTimeCodeTrack(std::uint32_t id)
    : CQTBaseTimeCodeTrack(std::make_shared<CQTFullTimeCodeTrackIndex>(), id) {}

void CQTFullTimeCodeTrack::AddSampleTables(CQTAtom* stbl, const QTMovieInfo& i) { AddFrameSampleTables(stbl, i); }

CQTSingleTimeCodeTrack::CQTSingleTimeCodeTrack(std::uint32_t id)
    : CQTBaseTimeCodeTrack(std::make_shared<CQTSingleTimeCodeTrackIndex>(), id) {}

bool CQTSingleTimeCodeTrack::WriteSamples(const void* data, std::uint32_t size, std::uint32_t count) {
  // Once the index holds a sample, later calls report success without writing. A first call with
  // ten samples in 40 bytes passes on just the first 4 bytes; a count of 0 passes the whole size
  // as one sample.
  if (!m_index->IsEmpty()) return true;
  return CQTBaseTimeCodeTrack::WriteSamples(data, count ? size / count : size, 1);
}

void CQTSingleTimeCodeTrack::AddSampleTables(CQTAtom* stbl, const QTMovieInfo& i) {
  // One sample lasting the whole movie, written or not.
  AddSampleTableAtoms(stbl, i, 1, 1, static_cast<std::uint32_t>(i.duration));
}

// ---------------------------------------------------------------------------

std::shared_ptr<CQTVideoTrack> CreateVideoTrack(std::uint32_t id) { return std::make_shared<CQTVideoTrack>(id); }
std::shared_ptr<CQTAudioTrack> CreateSoundTrack(std::uint32_t id) { return std::make_shared<CQTAudioTrack>(id); }
std::shared_ptr<CQTCCTrack> CreateCaptionTrack(std::uint32_t id) { return std::make_shared<CQTCCTrack>(id); }
std::shared_ptr<CQTSingleTimeCodeTrack> CreateSingleTimecodeTrack(std::uint32_t id) {
  return std::make_shared<CQTSingleTimeCodeTrack>(id);
}
std::shared_ptr<CQTFullTimeCodeTrack> CreateFullTimecodeTrack(std::uint32_t id) {
  return std::make_shared<CQTFullTimeCodeTrack>(id);
}

// The new track gets its own index, built from the old one, and a copy of the record, so later
// changes to one record do not reach the other. The writer is shared. No track gives a null
// result.
std::shared_ptr<CQTSingleTimeCodeTrack> CreateSingleTimecodeTrackFrom(const std::shared_ptr<CQTTrack>& track) {
  if (!track) return nullptr;
  auto index = std::make_shared<CQTSingleTimeCodeTrackIndex>(*track->GetIndex());
  auto single = std::make_shared<CQTSingleTimeCodeTrack>(index, track->TrackId());
  single->GetRecord() = track->GetRecord();
  single->SetWriter(track->GetWriter());
  single->SetFrameDuration(track->GetSampleDuration());
  return single;
}

// Without a track the numbers stay pending for a later call. They are copied to bytes and counted
// before the list is cleared, as the write needs both.
void FlushPendingTimecodes(std::vector<std::int32_t>& pending, const std::shared_ptr<CQTTrack>& track) {
  if (!track || pending.empty()) return;
  std::string bytes;
  for (auto v : pending) Put32(bytes, static_cast<std::uint32_t>(v));
  const auto n = static_cast<std::uint32_t>(pending.size());
  pending.clear();
  track->WriteSamples(bytes.data(), 4 * n, n);
}

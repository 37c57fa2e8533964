/*
 * Builds QuickTime atoms in memory and writes sample data and the mdat header to a file. Byte
 * helpers append big-endian values to strings, which become atom payloads; an atom tree is then
 * serialized in one pass, parents before children. The file writer tracks its own position,
 * reports where each sample landed to the track's index, and starts a new padded chunk when the
 * track changes. The mdat part writes a placeholder header first and overwrites it once the size
 * is known, so Begin has to run before the samples and Finish after them.
 */
#include "vrktranscoder/vrkformatwriterex/quicktime/QTAtom.h"

#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"
#include "vrktranscoder/vrkformatwriterex/quicktime/QTTrackIndex.h"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace qtbytes {
// Keeps only the low byte, which lets the wider helpers pass shifted values unmasked: Put16 of
// 0x1234 appends 0x12, then 0x34.
void Put8(std::string& s, std::uint32_t v) { s.push_back(static_cast<char>(v & 0xFF)); }
void Put16(std::string& s, std::uint32_t v) {
  Put8(s, v >> 8);
  Put8(s, v);
}
void Put24(std::string& s, std::uint32_t v) {
  Put8(s, v >> 16);
  Put16(s, v);
}
void Put32(std::string& s, std::uint32_t v) {
  Put16(s, v >> 16);
  Put16(s, v);
}
void Put64(std::string& s, std::uint64_t v) {
  Put32(s, static_cast<std::uint32_t>(v >> 32));
  Put32(s, static_cast<std::uint32_t>(v));
}
void PutZeros(std::string& s, std::size_t n) { s.append(n, '\0'); }
// Reads exactly four characters and needs no terminator, so the code must not be shorter.
void PutType(std::string& s, const char* fourcc) {
  for (int i = 0; i < 4; ++i) s.push_back(fourcc[i]);
}
// The length goes into a single byte ahead of the text, so the text may have at most 255 bytes.
void PutCounted(std::string& s, const std::string& text) {
  Put8(s, static_cast<std::uint32_t>(text.size()));
  s += text;
}
}  // namespace qtbytes

namespace {
void StoreBE32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}
}  // namespace

CQTAtom::CQTAtom(const char* type) { std::memcpy(m_type, type, 4); }

CQTAtom::CQTAtom(const void* data, std::uint32_t length, const char* type) {
  std::memcpy(m_type, type, 4);
  // Null data or a zero length gives an atom without payload, whose size is just the 8-byte
  // header.
  if (data && length) m_payload.assign(static_cast<const char*>(data), length);
  m_size = 8 + static_cast<std::uint32_t>(m_payload.size());
}

CQTAtom::CQTAtom(const char* type, std::string payload) : m_payload(std::move(payload)) {
  std::memcpy(m_type, type, 4);
  m_size = 8 + static_cast<std::uint32_t>(m_payload.size());
}

// The children change hands, while the payload is copied, so the source stays behind as an atom
// without children. Five bytes of the type are copied to include the one after the four
// characters.
CQTAtom::CQTAtom(CQTAtom&& other) noexcept
    : m_size(other.m_size), m_payload(other.m_payload), m_children(std::move(other.m_children)) {
  std::memcpy(m_type, other.m_type, 5);
  other.m_children.clear();
}

// Adds up the tree afresh on each call and does not use m_size, so children added later are
// counted. The sum is 32 bits wide, like the size field in the atom.
std::uint32_t CQTAtom::GetTotalSize() const {
  std::uint32_t total = 8 + static_cast<std::uint32_t>(m_payload.size());
  for (const auto& c : m_children) total += c->GetTotalSize();
  return total;
}

// The buffer must hold GetTotalSize bytes. The atom's own size is stored last, since it is known
// only after the children are written: 4 payload bytes and one empty child give 8 + 4 + 8 = 20.
std::uint32_t CQTAtom::Serialize(std::uint8_t* buffer) const {
  std::memcpy(buffer + 4, m_type, 4);
  if (!m_payload.empty()) std::memcpy(buffer + 8, m_payload.data(), m_payload.size());
  std::uint32_t at = 8 + static_cast<std::uint32_t>(m_payload.size());
  for (const auto& c : m_children) at += c->Serialize(buffer + at);
  StoreBE32(buffer, at);
  return at;
}

std::string CQTAtom::Serialize() const {
  std::string out(GetTotalSize(), '\0');
  Serialize(reinterpret_cast<std::uint8_t*>(out.data()));
  return out;
}

// The returned pointer is borrowed from this atom. It stays valid when more children are added,
// because the vector holds shared pointers and growth does not move the atoms.
CQTAtom* CQTAtom::AddChild(const char* type, const void* data, std::uint32_t length) {
  m_children.push_back(std::make_shared<CQTAtom>(data, length, type));
  return m_children.back().get();
}

CQTAtom* CQTAtom::AddChild(const char* type, std::string payload) {
  m_children.push_back(std::make_shared<CQTAtom>(type, std::move(payload)));
  return m_children.back().get();
}

CQTAtom* CQTAtom::AddChild(std::unique_ptr<CQTAtom> atom) {
  m_children.push_back(std::shared_ptr<CQTAtom>(std::move(atom)));
  return m_children.back().get();
}

CQTAtom* CQTAtom::AddChild(CQTAtom&& atom) {
  m_children.push_back(std::make_shared<CQTAtom>(std::move(atom)));
  return m_children.back().get();
}

// ---------------------------------------------------------------------------

CQTFileDataWriter::CQTFileDataWriter(std::unique_ptr<IVrkDataWriter> output) : m_output(std::move(output)) {}

// A failure to close goes unnoticed here; a caller that needs the result must call Close first.
CQTFileDataWriter::~CQTFileDataWriter() {
  if (m_output) m_output->Close();
  m_lastIndex.reset();
}

std::shared_ptr<CQTFileDataWriter> CQTFileDataWriter::Create(const std::string& path, std::uint32_t bufferSize,
                                                             bool asynchronous, VrkCommon::IReportHandler* handler) {
  VrkFormatDataWriterFactoryImpl factory(asynchronous);
  auto output = factory.CreateDataWriter(path, bufferSize, bufferSize, handler);
  if (!output) throw std::runtime_error("Failed to CreateDataWriter");
  return std::make_shared<CQTFileDataWriter>(std::move(output));
}

std::shared_ptr<CQTFileDataWriter> CQTFileDataWriter::CreateWithFactory(
    const std::string& path, const std::shared_ptr<IVrkFormatDataWriterFactory>& factory,
    VrkCommon::IReportHandler* handler) {
  // A missing factory is treated like a failed creation and ends in the same exception.
  auto output = factory ? factory->CreateDataWriter(path, 0x80000, 0x80000, handler) : nullptr;
  if (!output) throw std::runtime_error("Failed to CreateDataWriter");
  return std::make_shared<CQTFileDataWriter>(std::move(output));
}

// The position advances only after a successful write, by the count the output reports back in
// taken.
bool CQTFileDataWriter::WriteRaw(const void* data, std::uint32_t size) {
  if (!m_output) return false;
  std::uint32_t taken = size;
  if (m_output->WriteData(data, size, taken) != 0) return false;
  m_position += taken;
  return true;
}

bool CQTFileDataWriter::Close() { return !m_output || m_output->Close() == 0; }

bool CQTFileDataWriter::IsClosed() { return !m_output || !m_output->IsOpen(); }

bool CQTFileDataWriter::Seek(std::uint64_t pos) {
  // The largest 64-bit value means no seek, and a seek to the current position succeeds without
  // touching the output.
  if (pos == std::numeric_limits<std::uint64_t>::max() || pos == m_position) return true;
  if (!m_output) return false;
  // A closed output is opened again under its own name. For a position other than 0 the content is
  // kept, so bytes already written survive a later patch.
  if (!m_output->IsOpen() && m_output->Open(m_output->GetFileName(), pos != 0 ? kDataWriterKeepContent : 0) != 0)
    return false;
  if (m_output->SeekPos(pos) != 0) return false;
  m_position = pos;
  return true;
}

void CQTFileDataWriter::PadToBlock() {
  // With a block of 4096 and a position of 5000, r is 904 and 3192 zeros follow, up to 8192. The
  // block size must not be 0.
  const std::uint64_t r = m_position % m_blockSize;
  if (r == 0) return;
  static const std::uint8_t kZeros[4096] = {};
  std::uint64_t left = m_blockSize - r;
  while (left) {
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, sizeof kZeros));
    if (!WriteRaw(kZeros, n)) return;
    left -= n;
  }
}

// Called before each write of samples. The first write only aligns the position, as there is no
// earlier chunk to close.
bool CQTFileDataWriter::SwitchIndex(const std::shared_ptr<IQTTrackIndex>& index) {
  if (!m_lastIndex) {
    PadToBlock();
    return true;
  }
  if (m_chunkEnded || m_lastIndex != index || m_lastIndex->IsChunkBreakRequested()) {
    // The chunk belongs to the track written last, so that index is told, not the new one. If it
    // refuses, the flag stays set and nothing is padded.
    if (!m_lastIndex->NewChunk()) return false;
    m_chunkEnded = false;
    PadToBlock();
  }
  return true;
}

bool CQTFileDataWriter::WriteSamples(const std::shared_ptr<IQTTrackIndex>& index, const void* data, std::uint32_t size,
                                     std::uint32_t count) {
  if (!index || count == 0) return false;
  if (!SwitchIndex(index)) return false;
  // Taken after SwitchIndex, which may have added padding; an earlier value would point the index
  // at the zeros. The index learns of the samples only once their bytes are written.
  const std::uint64_t p = m_position;
  if (!WriteRaw(data, size)) return false;
  index->AddSamples(size, p, count);
  m_lastIndex = index;
  return true;
}

// Writes one sample in several calls and enters it in the index with the last. Pieces of 100 and
// 50 bytes from position 4096 become AddSamples(150, 4096, 1). Writing another track in between
// would put padding inside the sample.
bool CQTFileDataWriter::WriteSamplePiece(const std::shared_ptr<IQTTrackIndex>& index, const void* data,
                                         std::uint32_t size, bool last) {
  if (!index) return false;
  if (!SwitchIndex(index)) return false;
  // A pending size of 0 means that no sample is open, so this piece sets the start.
  if (m_pendingSize == 0) m_pendingStart = m_position;
  if (!WriteRaw(data, size)) return false;
  m_pendingSize += size;
  if (last) {
    index->AddSamples(m_pendingSize, m_pendingStart, 1);
    m_pendingSize = 0;
  }
  m_lastIndex = index;
  return true;
}

// ---------------------------------------------------------------------------

bool CQTMdat::Begin() {
  m_start = m_writer->GetPosition();
  const std::string placeholder = HeaderBytes(0);
  return m_writer->WriteRaw(placeholder.data(), static_cast<std::uint32_t>(placeholder.size()));
}

bool CQTMdat::Finish() {
  // An end that is already set is kept; otherwise the current position counts as the end.
  if (m_end == 0) m_end = m_writer->GetPosition();
  return WriteHeader(m_end - m_start, m_start, m_writer);
}

// Both forms take 16 bytes, so either fits over the placeholder. Below 4 GiB an empty "wide" atom
// precedes a normal header, and the mdat size leaves out its 8 bytes: 1000 is stored as 992. From
// 4 GiB on, size 1 announces a 64-bit size that covers all 16 bytes.
std::string CQTMdat::HeaderBytes(std::uint64_t size) {
  std::string h;
  if ((size >> 32) == 0) {
    qtbytes::Put32(h, 8);
    qtbytes::PutType(h, "wide");
    // Sizes up to 8, such as the placeholder's 0, are stored as they are, since the subtraction
    // would wrap around.
    qtbytes::Put32(h, size > 8 ? static_cast<std::uint32_t>(size - 8) : static_cast<std::uint32_t>(size));
    qtbytes::PutType(h, "mdat");
  } else {
    qtbytes::Put32(h, 1);
    qtbytes::PutType(h, "mdat");
    qtbytes::Put64(h, size);
  }
  return h;
}

bool CQTMdat::WriteHeader(std::uint64_t size, std::uint64_t pos, const std::shared_ptr<CQTFileDataWriter>& writer) {
  // The first header byte is 0 in both forms, as the leading value is 8 or 1, so it can stay as
  // Begin wrote it. Starting at pos + 1 also means that a header at position 0 is patched with a
  // non-zero seek, which keeps the content of a reopened file.
  return WriteAt(pos + 1, HeaderBytes(size).substr(1), writer);
}

bool CQTMdat::WriteAt(std::uint64_t pos, const std::string& bytes, const std::shared_ptr<CQTFileDataWriter>& writer) {
  if (!writer) return false;
  // The position is remembered and restored after the patch, so later samples continue where they
  // left off. If the writer already stands at pos, it stays behind the new bytes.
  const std::uint64_t c = writer->GetPosition();
  if (c != pos && !writer->Seek(pos)) return false;
  if (!writer->WriteRaw(bytes.data(), static_cast<std::uint32_t>(bytes.size()))) return false;
  if (c != pos && !writer->Seek(c)) return false;
  return true;
}

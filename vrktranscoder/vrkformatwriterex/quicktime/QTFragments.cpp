/*
 * Serialises a track's sample tables into the atoms of a movie fragment. CreateTrafAtom checks the
 * index, takes the offset of its first chunk as the base and adds one run for each chunk from
 * there to the last one in the index. CreateTrunAtom writes its data offset relative to that base
 * and leaves out constant sample sizes, for which readers fall back on the default in
 * CreateTrexAtom.
 */
#include "vrktranscoder/vrkformatwriterex/quicktime/QTFragments.h"

using namespace qtbytes;

std::unique_ptr<CQTAtom> CreateMfhdAtom(std::uint32_t sequence) {
  std::string p;
  Put32(p, 0);
  Put32(p, sequence);
  return std::make_unique<CQTAtom>("mfhd", std::move(p));
}

std::unique_ptr<CQTAtom> CreateTfhdAtom(IQTTrack& track, std::uint64_t base) {
  std::string p;
  // Flag 1 announces the 64-bit base data offset behind the track ID.
  Put32(p, 0x000001);
  Put32(p, track.TrackId());
  Put64(p, base);
  return std::make_unique<CQTAtom>("tfhd", std::move(p));
}

// A sample that depends on others and is not depended on gives 0x00010000 (not a sync sample) +
// 0x01000000 + 0x00800000 = 0x01810000.
std::uint32_t FragmentSampleFlags(const QtSampleDependency* r) {
  if (!r) return 0;
  std::uint32_t f = r->dependsOnNothing ? 0x02000000u : 0x00010000u;
  if (r->dependsOnOthers) f |= 0x01000000u;
  if (r->isNotDependedOn) f |= 0x00800000u;
  if (r->isDependedOn) f |= 0x00400000u;
  return f;
}

// The index is used unchecked here, so callers must rule out null first, as CreateTrafAtom does.
std::unique_ptr<CQTAtom> CreateTrunAtom(IQTTrack& track, std::uint32_t k, std::uint32_t baseLow) {
  auto index = track.GetIndex();
  const QtSamplesSize& sizes = index->GetSampleSizes();
  const QtSampleToChunk& stc = index->GetSampleToChunk();
  const QtChunkOffset& offsets = index->GetChunkOffsets();
  const auto& records = index->GetDependencies().records;
  const auto& composition = index->GetCompositionOffsets().offsets;
  const bool perSize = sizes.constantSize == 0;
  std::uint32_t flags = 0x000001;
  if (perSize) flags |= 0x000200;
  if (!records.empty()) flags |= 0x000400;
  if (!composition.empty()) flags |= 0x000800;

  // The last entry that starts at or before k wins, so the entries must be in ascending order.
  std::uint32_t c = 0;
  for (const auto& e : stc.entries)
    if (e.firstChunk <= k) c = e.samplesPerChunk;
  std::string p;
  Put32(p, flags);
  Put32(p, c);
  const std::uint64_t at = k < offsets.offsets.size() ? offsets.offsets[k] : 0;
  // Subtracting the low halves modulo 2^32 survives a carry: base 0xFFFFFF00 and chunk 0x100000100
  // give 0x200. The field is signed, so a chunk must lie within 2 GiB of the base.
  Put32(p, static_cast<std::uint32_t>(at) - baseLow);
  const std::uint32_t first = stc.FirstSampleOfChunk(k);
  const std::uint32_t d = track.GetSampleDuration();
  for (std::uint32_t j = 0; j < c; ++j) {
    const std::size_t s = static_cast<std::size_t>(first) + j;
    // Tables that do not cover a sample describe it as empty rather than
    // reading past their end.
    if (perSize) Put32(p, s < sizes.sizes.size() ? sizes.sizes[s] : 0);
    if (!records.empty()) Put32(p, FragmentSampleFlags(s < records.size() ? &records[s] : nullptr));
    if (!composition.empty())
      Put32(p, static_cast<std::uint32_t>(s < composition.size() ? composition[s] * static_cast<std::int64_t>(d) : 0));
  }
  return std::make_unique<CQTAtom>("trun", std::move(p));
}

std::unique_ptr<CQTAtom> CreateTrafAtom(IQTTrack& track, std::uint32_t f) {
  auto index = track.GetIndex();
  if (!index) return nullptr;
  const auto n = static_cast<std::uint32_t>(index->GetChunkOffsets().offsets.size());
  if (f >= n) return nullptr;
  const std::uint64_t base = index->GetChunkOffsets().offsets[f];
  auto traf = std::make_unique<CQTAtom>("traf");
  traf->AddChild(CreateTfhdAtom(track, base));
  for (std::uint32_t k = f; k < n; ++k) traf->AddChild(CreateTrunAtom(track, k, static_cast<std::uint32_t>(base)));
  return traf;
}

std::unique_ptr<CQTAtom> CreateTrexAtom(IQTTrack& track) {
  std::string p;
  Put32(p, 0);
  Put32(p, track.TrackId());
  Put32(p, 1);
  Put32(p, track.GetSampleDuration());
  Put32(p, track.GetIndex() ? track.GetIndex()->GetSampleSizes().constantSize : 0);
  Put32(p, 0);
  return std::make_unique<CQTAtom>("trex", std::move(p));
}

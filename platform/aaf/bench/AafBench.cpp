// Open a 10 MB AAF image, add 100 marker objects to its mob and save it,
// against copying the image's storages and streams with libgsf alone. The
// target: the first at most three times the second.
//
// Either side's time hangs on whether its 10 MB arrays are memory already
// mapped or fresh pages to fault in, which the allocator decides by its own
// history. The run takes glibc's rule as it is, unless QVN_AAF_BENCH_MEMORY
// names another for both sides alike (shown in the context):
//   glibc (the default)  glibc's own rule;
//   fresh                every array of 1 MB or more is mapped anew: what
//                        a single save in a process costs;
//   reuse                freed memory stays mapped: the work alone.
#include <benchmark/benchmark.h>
#include <gsf/gsf.h>
#include <malloc.h>

#include <cstdlib>
#include <string>

#include "platform/aaf/File.h"

namespace {

const std::string kMemory = [] {
  const char* mode = std::getenv("QVN_AAF_BENCH_MEMORY");
  std::string m = mode && *mode ? mode : "glibc";
  if (m == "reuse") {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the most glibc takes; the arrays come from the heap
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
  } else if (m == "fresh") {
    mallopt(M_MMAP_THRESHOLD, 1 << 20);  // fixed: no longer raised by what is freed
  } else if (m != "glibc") {
    m += " (unknown: glibc's rule)";
  }
  benchmark::AddCustomContext("memory", m);
  return m;
}();

std::vector<uint8_t> MakeImage() {
  aaf::ProductIdentification who;
  who.companyName = u"Vrk Systems";
  who.productName = u"Vrk Media Device";
  aaf::Ptr<aaf::File> f;
  aaf::File::CreateNew(who, f);
  f->Open();
  auto mob = aaf::Ptr<aaf::Object>(std::make_shared<aaf::Object>());
  mob->classId = aaf::cls::MasterMob();
  mob->At(aaf::pid::kMobId, aaf::sf::kData).data.assign(32, 3);
  f->AddMob(mob);
  // The essence: a 10 MB data stream on the mob.
  aaf::Property& essence = mob->At(0x2702, aaf::sf::kDataStream);
  essence.name = u"Data-2702";
  essence.data = {0x4C};
  essence.stream.resize(10u << 20);
  for (size_t i = 0; i < essence.stream.size(); ++i) essence.stream[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
  f->Save();
  f->Close();
  uint64_t size = 0;
  f->GetSize(size);
  std::vector<uint8_t> image(size);
  f->ReadAt(image.data(), size, 0);
  return image;
}

const std::vector<uint8_t>& Image() {
  static const std::vector<uint8_t> image = MakeImage();
  return image;
}

// The writer's road: a file over the image, opened, marked, saved, closed,
// and its bytes handed to the caller: with the argument 1 as the save to a
// buffer does (the saved array handed over), with 2 read out into the
// caller's own new array.
void BM_OpenMarkSave(benchmark::State& state) {
  const auto& image = Image();
  const int64_t readOut = state.range(0);
  aaf::ProductIdentification who;
  for (auto _ : state) {
    aaf::Ptr<aaf::File> f;
    if (aaf::File::CreateOnImage(image.data(), image.size(), who, f) || f->Open()) state.SkipWithError("open");
    std::vector<aaf::Ptr<aaf::Object>> mobs;
    f->GetMobs(aaf::MobKind::Master, mobs);
    aaf::Property& slots = mobs.at(0)->At(aaf::pid::kSlots, aaf::sf::kStrongRefVector);
    slots.name = u"Slots-4403";
    for (int i = 0; i < 100; ++i) {
      auto marker = aaf::Ptr<aaf::Object>(std::make_shared<aaf::Object>());
      marker->classId = aaf::cls::TimelineMobSlot();
      marker->At(aaf::pid::kSlotId, aaf::sf::kData).data = {static_cast<uint8_t>(i), 0, 0, 0};
      slots.elements.push_back(marker);
      slots.localKeys.push_back(slots.highWaterMark++);
    }
    uint64_t size = 0;
    if (f->Save() || f->Close() || f->GetSize(size)) state.SkipWithError("save");
    std::unique_ptr<uint8_t[]> out;
    if (readOut == 1) {
      uint64_t taken = 0;
      if (f->TakeImage(out, taken) || taken != size) state.SkipWithError("hand over");
    } else if (readOut == 2) {
      out.reset(new uint8_t[size]);
      if (f->ReadAt(out.get(), size, 0)) state.SkipWithError("read out");
    }
    benchmark::DoNotOptimize(out.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
}

void BM_ReadOnly(benchmark::State& state) {
  const auto& image = Image();
  for (auto _ : state) {
    aaf::Ptr<aaf::Object> root;
    if (aaf::ReadImage(image.data(), image.size(), root)) state.SkipWithError("read");
  }
}

void BM_WriteOnly(benchmark::State& state) {
  const auto& image = Image();
  aaf::Ptr<aaf::Object> root;
  aaf::ReadImage(image.data(), image.size(), root);
  for (auto _ : state) {
    aaf::SavedImage out;
    if (aaf::WriteImage(*root, out)) state.SkipWithError("write");
    state.counters["out_bytes"] = static_cast<double>(out.size());
  }
}

void Copy(GsfInfile* in, GsfOutfile* out) {
  for (int i = 0; i < gsf_infile_num_children(in); ++i) {
    GsfInput* child = gsf_infile_child_by_index(in, i);
    const bool dir = gsf_infile_num_children(GSF_INFILE(child)) >= 0;
    GsfOutput* o = gsf_outfile_new_child(out, gsf_infile_name_by_index(in, i), dir);
    if (dir) {
      Copy(GSF_INFILE(child), GSF_OUTFILE(o));
    } else {
      gsf_input_copy(child, o);
    }
    gsf_output_close(o);
    g_object_unref(o);
    g_object_unref(child);
  }
}

void BM_GsfCopy(benchmark::State& state) {
  const auto& image = Image();
  for (auto _ : state) {
    GsfInput* in = gsf_input_memory_new(image.data(), static_cast<gsf_off_t>(image.size()), FALSE);
    GsfInfile* ole = gsf_infile_msole_new(in, nullptr);
    GsfOutput* mem = gsf_output_memory_new();
    GsfOutfile* out = gsf_outfile_msole_new_full(mem, 512, 64);
    Copy(ole, out);
    gsf_output_close(GSF_OUTPUT(out));
    benchmark::DoNotOptimize(gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(mem)));
    state.counters["out_bytes"] = static_cast<double>(gsf_output_size(mem));
    g_object_unref(out);
    g_object_unref(mem);
    g_object_unref(ole);
    g_object_unref(in);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
}

BENCHMARK(BM_OpenMarkSave)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GsfCopy)->Unit(benchmark::kMillisecond);

}  // namespace

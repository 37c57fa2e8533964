// The MP4 audio import on a file held in memory: open the first audio
// track, read it in runs, seek to a few samples and read again.

#include "platform/codec/kit/Mp4AudioImport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

namespace kit = qvn::platform::codec::kit;

// A file position over borrowed bytes. Read and Seek both keep at <= size, so size - at cannot
// wrap below zero.
struct Memory {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
};

intptr_t Open(void*, const char*) { return 1; }
// Copies what is left when fewer bytes remain than asked for. At the end it returns 0 and leaves
// the buffer alone.
uint32_t Read(void* self, intptr_t, uint8_t* buffer, uint32_t size) {
    auto* m = static_cast<Memory*>(self);
    const std::size_t n = std::min<std::size_t>(size, m->size - m->at);
    if (n) std::memcpy(buffer, m->data + m->at, n);
    m->at += n;
    return static_cast<uint32_t>(n);
}
int32_t Seek(void* self, intptr_t, uint32_t low, uint32_t high) {
    auto* m = static_cast<Memory*>(self);
    // The two halves form one 64-bit offset: high 1 and low 0 give 4294967296, which is past the
    // end and refused. An offset equal to the size is accepted, and the next read returns 0.
    const std::uint64_t to = std::uint64_t{high} << 32 | low;
    if (to > m->size) return 1;
    m->at = static_cast<std::size_t>(to);
    return 0;
}
void Close(void*, intptr_t) {}
int64_t Size(void* self, intptr_t) { return static_cast<int64_t>(static_cast<Memory*>(self)->size); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Inputs above 1 MiB are skipped, which bounds the time of one run.
    if (size > (1u << 20)) return 0;
    Memory memory{data, size};
    kit::Mp4FileCallbacks callbacks;
    callbacks.context = &memory;
    callbacks.open = Open;
    callbacks.read = Read;
    callbacks.seek = Seek;
    callbacks.close = Close;
    callbacks.size = Size;
    kit::Mp4AudioImport* import = kit::Mp4AudioImportNew(&kit::KitResources);
    if (kit::Mp4AudioImportOpen(import, "memory.mp4", 1, callbacks) == 0) {
        const kit::Mp4AudioInfo* info = kit::Mp4AudioImportInfo(import);
        // Room for 1024 frames, the count that every read below asks for.
        std::vector<std::uint8_t> buffer(std::size_t{1024} * info->bytesPerFrame);
        int runs = 0;
        // At most 200 reads, so a track that claims a huge length still ends.
        while (runs++ < 200 && kit::Mp4AudioImportRead(import, buffer.data(), 1024) > 0) {
        }
        // The middle, back to the start, then the position just past the last sample.
        for (const std::uint64_t at : {info->samples / 2, std::uint64_t{0}, info->samples}) {
            if (kit::Mp4AudioImportSeekSample(import, static_cast<std::int64_t>(at)) == 0)
                kit::Mp4AudioImportRead(import, buffer.data(), 1024);
        }
    }
    kit::Mp4AudioImportFree(import);
    return 0;
}

// Multistream descriptors: any bytes as the ".xml" file read for its start
// timecode and stream files. A refused StreamFile is an error, never a path
// outside the data root or the descriptor's folder.

#include "testsupport/fuzz_scratch.h"
#include "zokreaders/SourceVrkMultiStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string folder = qvn::testsupport::FuzzScratchFolder("qvn-fuzz-multistream");
    static const bool rooted = ::setenv("QUORVANE_ROOT", (folder + "/root").c_str(), 1) == 0;
    (void)rooted;
    const std::string path = folder + "/d.xml";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        const auto d = zok::ReadMultiStreamDescriptor(path);
        if (!(d.startOffset >= 0)) __builtin_trap();
        for (const auto& f : d.files)
            if (f.rfind(folder + "/", 0) != 0) __builtin_trap();
    } catch (const std::runtime_error&) {
    }
    return 0;
}

#pragma once

#include <mutex>

namespace qvn::platform::codec {

// The one process-wide lock under which decoders of the codec layer are
// opened and closed (the decoder wrappers take it through their own guard).
std::mutex& ProcessCodecLock();

// Codecs the layer can stand in for; each can be switched off (tests make a
// library "missing" this way, also inside shared libraries that link the
// layer privately).
enum class CodecFamily { Mpeg2, H264, Dv, ProRes, Vc3, Jpeg, Count };

bool IsCodecAvailable(CodecFamily family);
void SetCodecAvailable(CodecFamily family, bool available);

}  // namespace qvn::platform::codec

/*
 * Implements copying, text dumps, creation and matching for the audio parameter classes. A factory
 * turns a codec family into an object of the matching class, and the copying overload then passes
 * the source to that object's DeepCopyFrom. The copy methods check the source before they change a
 * field, so a rejected source leaves the target as it was. Dumps start from a shared head and
 * append one indented line per field. IsCompatible treats unset values in the wanted parameters as
 * wildcards.
 */
#include "zok/core/params/audio_parameters.h"

#include "zok/core/media/check.h"
#include "zok/core/media/types.h"

#include <iterator>
#include <stdexcept>

namespace zok {

namespace {

// The reference is borrowed from the caller's shared_ptr, so it is valid only while that pointer
// keeps the object alive.
const IAudioParameters& Source(const std::shared_ptr<const IAudioParameters>& source) {
    CheckNotNull(source, "source audio parameters are null");
    return *source;
}

// N is deduced from the array, so the bound follows the table when names are added. With the three
// endianness names, 2 gives "Big Endian" and 3 gives "Unknown (3)".
template <std::size_t N>
std::string NameOf(const char* const (&names)[N], std::int32_t value) {
    if (value >= 0 && static_cast<std::size_t>(value) < N) return names[value];
    return "Unknown (" + std::to_string(value) + ")";
}

// The newline comes first, so a dump grows by appending lines and ends without a trailing newline.
// The 64-bit parameter takes 8-bit and 32-bit fields alike; a bit depth of 24 prints as "24".
std::string Line(std::uint32_t indent, const char* label, std::uint64_t value) {
    return "\n" + PrintNumberOfSpaces(indent) + label + std::to_string(value);
}
std::string Line(std::uint32_t indent, const char* label, const std::string& value) {
    return "\n" + PrintNumberOfSpaces(indent) + label + value;
}

}  // namespace

const char* GetAudioCodecFamilyName(ACodecFamily family) {
    static const char* const kNames[] = {"Undefined", "OVX", "PCM", "Dolby_E", "Mpeg", "MP3", "AAC", "A_LAW"};
    // Values outside the table fall back to "Undefined", so 8 and -1 read the same as 0. The table
    // is indexed by the enum value and must keep its order.
    if (family < 0 || family >= static_cast<std::int32_t>(std::size(kNames))) return kNames[0];
    return kNames[family];
}

std::string GetEndiannessName(endianness value) {
    static const char* const kNames[] = {"Undefined", "Little Endian", "Big Endian"};
    return NameOf(kNames, value);
}

std::string GetPcmTypeName(pcm_type value) {
    static const char* const kNames[] = {"undefined", "integer", "float"};
    return NameOf(kNames, value);
}

std::string GetAudioMuxTypeName(audio_mux_type value) {
    static const char* const kNames[] = {"Undefined", "None", "Multi", "Stereo"};
    return NameOf(kNames, value);
}

// ---- CAudioParameters

bool CAudioParameters::IsEqual(const std::shared_ptr<const IAudioParameters>&) const {
    throw std::runtime_error("not implemented");
}

// Takes the sample rate only and accepts a source of any family. Classes without their own
// override, such as MP3 and A-law, copy through this method too.
void CAudioParameters::DeepCopyFrom(const std::shared_ptr<const IAudioParameters>& source) {
    SetAudioSampleRate(Source(source).GetAudioSampleRate());
}

// The family comes from a virtual call, so the head names the concrete class even when called from
// a derived dump. With n = 2 the family line is indented by 2 and the rate line by 5.
std::string CAudioParameters::PrettyPrintHead(std::uint32_t n) const {
    return PrintNumberOfSpaces(n) + "Audio " + GetAudioCodecFamilyName(GetAudioCodecFamily()) +
           Line(n + 3, "Sample rate : ", GetAudioSampleRate());
}

std::string CAudioParameters::GetPrettyPrint(std::uint32_t n) const { return PrettyPrintHead(n); }

// ---- Ovx

OvxAudioParameters::OvxAudioCodec OvxAudioParameters::GetOvxAudioCodec(std::uint32_t channel) const {
    // find is used instead of operator[], which would insert an entry for an unknown channel and
    // can't be called on a const map.
    const auto it = m_codecs.find(channel);
    return it == m_codecs.end() ? OvxAudioCodec_NotSet : it->second;
}

void OvxAudioParameters::DeepCopyFrom(const std::shared_ptr<const IAudioParameters>& source) {
    const IAudioParameters& src = Source(source);
    const OvxAudioParameters* other = nullptr;
    // The reported family decides how much is copied. A source of another family is no error: it
    // supplies its sample rate and the remaining fields here stay unchanged.
    if (src.GetAudioCodecFamily() == ACodecFamily_Ovx) {
        other = dynamic_cast<const OvxAudioParameters*>(&src);
        // Reached when an object reports the Ovx family but is of another class. Throwing here,
        // before the first setter, keeps the target untouched.
        if (other == nullptr)
            throw std::runtime_error("ovx audio codec family retrieved from non ovx audio parameters !!!");
    }
    SetAudioSampleRate(src.GetAudioSampleRate());
    if (other == nullptr) return;
    // These setters are virtual, so a derived class that overrides them also sees values that
    // arrive by copying.
    SetBitsDepth(other->GetBitsDepth());
    SetEndianness(other->GetEndianness());
    // Entries of channels the source lacks stay.
    const auto codecs = other->m_codecs;  // the source may be this object
    // Merges by channel: with entries for 0 and 1 here and 1 and 2 in the source, the result has
    // 0, 1 and 2, with 1 taken from the source.
    for (const auto& [channel, codec] : codecs) SetOvxAudioCodec(channel, codec);
}

// ---- PCM

void PCMAudioParameters::DeepCopyFrom(const std::shared_ptr<const IAudioParameters>& source) {
    const IAudioParameters& src = Source(source);
    const PCMAudioParameters* other = nullptr;
    // Same scheme as the Ovx copy: a PCM source is copied in full, another family gives only its
    // sample rate.
    if (src.GetAudioCodecFamily() == ACodecFamily_PCM) {
        other = dynamic_cast<const PCMAudioParameters*>(&src);
        if (other == nullptr)
            throw std::runtime_error("pcm audio codec family retrieved from non pcm audio parameters !!!");
    }
    SetAudioSampleRate(src.GetAudioSampleRate());
    if (other == nullptr) return;
    // Fields are taken over even when the source has them undefined or zero, so a value set here
    // earlier does not survive a PCM copy.
    m_bitsDepth = other->m_bitsDepth;
    m_endianness = other->m_endianness;
    m_pcmType = other->m_pcmType;
    m_sampleSize = other->m_sampleSize;
    m_muxType = other->m_muxType;
}

std::string PCMAudioParameters::GetPrettyPrint(std::uint32_t n) const {
    return PrettyPrintHead(n) + Line(n + 3, "BitsDepth : ", m_bitsDepth) +
           Line(n + 3, "Endianness : ", GetEndiannessName(m_endianness)) +
           Line(n + 3, "PCMType : ", GetPcmTypeName(m_pcmType)) + Line(n + 3, "SampleSize : ", m_sampleSize) +
           Line(n + 3, "AudioMuxType : ", GetAudioMuxTypeName(m_muxType));
}

// ---- MPEG

void MpegAudioParameters::DeepCopyFrom(const std::shared_ptr<const IAudioParameters>& source) {
    const IAudioParameters& src = Source(source);
    // Stricter than the PCM and Ovx copies: the class itself is tested, and a source of another
    // class is rejected instead of giving its sample rate. MP3 parameters fail too, since their
    // class does not derive from this one.
    const auto* other = dynamic_cast<const MpegAudioParameters*>(&src);
    CheckNotNull(other, "can not copy mpeg parameters (not mpeg input)");
    SetAudioSampleRate(src.GetAudioSampleRate());
    m_channelsPerPacket = other->m_channelsPerPacket;
    m_samplesPerPacket = other->m_samplesPerPacket;
    m_bitRate = other->m_bitRate;
    m_bitRatePerChannel = other->m_bitRatePerChannel;
    m_bytesPerPacket = other->m_bytesPerPacket;
}

std::string MpegAudioParameters::GetPrettyPrint(std::uint32_t n) const {
    return PrettyPrintHead(n) + Line(n + 3, "NumberOfChannelsPerPacket : ", m_channelsPerPacket) +
           Line(n + 3, "NumberOfSamplesPerPacket : ", m_samplesPerPacket) + Line(n + 3, "BitRate : ", m_bitRate) +
           Line(n + 3, "BitRatePerChannel : ", m_bitRatePerChannel) +
           Line(n + 3, "NumberOfBytesPerPacket : ", m_bytesPerPacket);
}

// ---- AAC

void AACAudioParameters::DeepCopyFrom(const std::shared_ptr<const IAudioParameters>& source) {
    const IAudioParameters& src = Source(source);
    // As with MPEG, only a source of this class or one derived from it is accepted.
    const auto* other = dynamic_cast<const AACAudioParameters*>(&src);
    CheckNotNull(other, "can not copy aac parameters (not aac input)");
    SetAudioSampleRate(src.GetAudioSampleRate());
    m_channelsPerPacket = other->m_channelsPerPacket;
    m_samplesPerPacket = other->m_samplesPerPacket;
    m_bitsPerSample = other->m_bitsPerSample;
    m_bitRate = other->m_bitRate;
}

std::string AACAudioParameters::GetPrettyPrint(std::uint32_t n) const {
    return PrettyPrintHead(n) + Line(n + 3, "NumberOfChannelsPerPacket : ", m_channelsPerPacket) +
           Line(n + 3, "NumberOfSamplesPerPacket : ", m_samplesPerPacket);
}

// ---- free functions

std::shared_ptr<IAudioParameters> CreateAudioParameters(ACodecFamily family) {
    // Each case must create the class whose GetAudioCodecFamily returns that same value, because
    // the copying overload picks the target class by it. There is no default label; a value cast
    // from outside the enum falls through to the throw.
    switch (family) {
    case ACodecFamily_Undefined: return std::make_shared<CAudioParameters>();
    case ACodecFamily_Ovx: return std::make_shared<OvxAudioParameters>();
    case ACodecFamily_PCM: return std::make_shared<PCMAudioParameters>();
    case ACodecFamily_DolbyE: return std::make_shared<DolbyEAudioParameters>();
    case ACodecFamily_Mpeg: return std::make_shared<MpegAudioParameters>();
    case ACodecFamily_MP3: return std::make_shared<MP3AudioParameters>();
    case ACodecFamily_AAC: return std::make_shared<AACAudioParameters>();
    case ACodecFamily_ALaw: return std::make_shared<ALawAudioParameters>();
    }
    throw std::runtime_error("Unknown codec family");
}

std::shared_ptr<IAudioParameters> CreateAudioParameters(const std::shared_ptr<const IAudioParameters>& source) {
    // Source rejects a null pointer before the family is read. The new object has the class that
    // matches the family, which the strict MPEG and AAC copies depend on.
    auto copy = CreateAudioParameters(Source(source).GetAudioCodecFamily());
    copy->DeepCopyFrom(source);
    return copy;
}

bool IsCompatible(const std::shared_ptr<const IAudioParameters>& wanted,
                  const std::shared_ptr<const IAudioParameters>& candidate) {
    CheckNotNull(wanted, "wanted audio parameters are null");
    CheckNotNull(candidate, "candidate audio parameters are null");
    // A wanted rate of 0 accepts any candidate. The reverse does not hold: wanted 48000 against a
    // candidate with 0 is a mismatch.
    if (wanted->GetAudioSampleRate() != 0 && wanted->GetAudioSampleRate() != candidate->GetAudioSampleRate())
        return false;
    const ACodecFamily family = wanted->GetAudioCodecFamily();
    if (family != ACodecFamily_Undefined && family != candidate->GetAudioCodecFamily()) return false;
    // The families are known to be equal at this point, so both objects must be PCM and a failed
    // cast means an object misreports its family.
    if (family == ACodecFamily_PCM) {
        const auto* w = dynamic_cast<const PCMAudioParameters*>(wanted.get());
        const auto* c = dynamic_cast<const PCMAudioParameters*>(candidate.get());
        if (w == nullptr || c == nullptr)
            throw std::runtime_error("pcm audio codec family retrieved from non pcm audio parameters !!!");
        // The PCM types conflict only when both are defined: integer against float fails, integer
        // against undefined passes. Bit depth, endianness, sample size and mux type are not
        // compared.
        if (w->GetPCMType() != c->GetPCMType() && w->GetPCMType() != pcm_type_Undefined &&
            c->GetPCMType() != pcm_type_Undefined)
            return false;
    }
    return true;
}

}  // namespace zok

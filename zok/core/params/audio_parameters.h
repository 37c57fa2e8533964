/*
 * Declares the audio parameter model: an interface, a generic base that holds the sample rate, and
 * one derived class per codec family with that family's extra fields. The family reported by an
 * object ties the parts together, since copying, creation and matching choose their path by it and
 * then cast to the concrete class. Callers create objects through CreateAudioParameters, fill them
 * with setters and pass them on as shared pointers to the interface. Setters store values without
 * validation, and zero or an Undefined enumerator generally stands for a value not set.
 */
#pragma once

#include "zokCore_export.h"

// Description of an audio essence: one parameter class per codec family,
// all derived from the generic CAudioParameters.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace zok {

// The numbers index the name table in GetAudioCodecFamilyName and select the class in
// CreateAudioParameters. A new family needs an entry in both, at the matching position in the
// table.
enum ACodecFamily : std::int32_t {
    ACodecFamily_Undefined = 0,
    ACodecFamily_Ovx = 1,
    ACodecFamily_PCM = 2,
    ACodecFamily_DolbyE = 3,
    ACodecFamily_Mpeg = 4,
    ACodecFamily_MP3 = 5,
    ACodecFamily_AAC = 6,
    ACodecFamily_ALaw = 7,
};
// "Undefined", "OVX", "PCM", "Dolby_E", "Mpeg", "MP3", "AAC", "A_LAW".
ZOKCORE_API const char* GetAudioCodecFamilyName(ACodecFamily family);

// The values of this enum and the two below index the name tables of the dumps, so they must stay
// contiguous from 0.
enum endianness : std::int32_t { endianness_Undefined = 0, endianness_Little = 1, endianness_Big = 2 };
enum pcm_type : std::int32_t { pcm_type_Undefined = 0, pcm_type_Integer = 1, pcm_type_Float = 2 };
enum audio_mux_type : std::int32_t {
    audio_mux_type_Undefined = 0,
    audio_mux_type_None = 1,
    audio_mux_type_Multi = 2,
    audio_mux_type_Stereo = 3,
};
// Name tables of the text dumps. A value outside its table prints as
// "Unknown (<value>)".
ZOKCORE_API std::string GetEndiannessName(endianness value);
ZOKCORE_API std::string GetPcmTypeName(pcm_type value);
ZOKCORE_API std::string GetAudioMuxTypeName(audio_mux_type value);

// Copying and matching work on this interface and use dynamic_cast to reach the fields of a
// concrete class.
class ZOKCORE_API IAudioParameters {
public:
    virtual ~IAudioParameters() = default;
    virtual void SetAudioSampleRate(std::uint32_t rate) = 0;
    virtual bool IsEqual(const std::shared_ptr<const IAudioParameters>& other) const = 0;
    // Must agree with the concrete class. An object that reports PCM without being a
    // PCMAudioParameters makes the PCM copy and IsCompatible throw.
    virtual ACodecFamily GetAudioCodecFamily() const = 0;
    virtual std::uint32_t GetAudioSampleRate() const = 0;
    // How a source of another family is treated depends on the class: the generic, Ovx and PCM
    // versions take its sample rate, while the MPEG and AAC versions reject it.
    virtual void DeepCopyFrom(const std::shared_ptr<const IAudioParameters>& source) = 0;
    // The argument indents the first line; the field lines are indented by three more. The text
    // has no newline at the end.
    virtual std::string GetPrettyPrint(std::uint32_t numberOfSpaces) const = 0;
};

// Serves both as the base of the family classes and as a usable object of its own, created for the
// Undefined family.
class ZOKCORE_API CAudioParameters : public IAudioParameters {
public:
    CAudioParameters() = default;
    CAudioParameters(const CAudioParameters&) = default;
    // Plain assignment works between objects of the same class and copies the members directly;
    // DeepCopyFrom is the route when only the interface type is known.
    CAudioParameters& operator=(const CAudioParameters&) = default;

    void SetAudioSampleRate(std::uint32_t rate) override { m_sampleRate = rate; }
    bool IsEqual(const std::shared_ptr<const IAudioParameters>& other) const override;
    // As the wanted side of IsCompatible, this family matches candidates of every family, so a
    // plain CAudioParameters can ask for a sample rate alone.
    ACodecFamily GetAudioCodecFamily() const override { return ACodecFamily_Undefined; }
    std::uint32_t GetAudioSampleRate() const override { return m_sampleRate; }
    void DeepCopyFrom(const std::shared_ptr<const IAudioParameters>& source) override;
    std::string GetPrettyPrint(std::uint32_t numberOfSpaces) const override;

protected:
    // The family line and the sample-rate line shared by every dump.
    std::string PrettyPrintHead(std::uint32_t numberOfSpaces) const;

private:
    // 0 means no rate chosen, which IsCompatible reads as "any rate" on the wanted side.
    std::uint32_t m_sampleRate = 0;
};

// Keeps a codec value per channel besides one bit depth and one endianness for the whole object.
// It has no dump of its own, so GetPrettyPrint shows only the family and sample rate.
class ZOKCORE_API OvxAudioParameters : public CAudioParameters {
public:
    // Only the "not set" value is named. The fixed 32-bit underlying type lets other codec numbers
    // be stored by a cast.
    enum OvxAudioCodec : std::int32_t { OvxAudioCodec_NotSet = 0 };

    ACodecFamily GetAudioCodecFamily() const override { return ACodecFamily_Ovx; }
    void DeepCopyFrom(const std::shared_ptr<const IAudioParameters>& source) override;
    // DeepCopyFrom writes through this setter and the next one, so an override takes part in
    // copying as well.
    virtual void SetEndianness(endianness value) { m_endianness = value; }
    virtual void SetBitsDepth(unsigned char value) { m_bitsDepth = value; }

    // Inserts or replaces the channel's entry.
    void SetOvxAudioCodec(std::uint32_t channel, OvxAudioCodec codec) { m_codecs[channel] = codec; }
    // 0 for a channel without an entry.
    OvxAudioCodec GetOvxAudioCodec(std::uint32_t channel) const;
    endianness GetEndianness() const { return m_endianness; }
    unsigned char GetBitsDepth() const { return m_bitsDepth; }

private:
    // Channel numbers are keys and need not be contiguous. An absent channel and one stored as
    // OvxAudioCodec_NotSet look the same through GetOvxAudioCodec.
    std::map<std::uint32_t, OvxAudioCodec> m_codecs;
    endianness m_endianness = endianness_Undefined;
    unsigned char m_bitsDepth = 0;
};

// The one family for which IsCompatible looks past rate and family, at the PCM type.
class ZOKCORE_API PCMAudioParameters : public CAudioParameters {
public:
    ACodecFamily GetAudioCodecFamily() const override { return ACodecFamily_PCM; }
    void DeepCopyFrom(const std::shared_ptr<const IAudioParameters>& source) override;

    pcm_type GetPCMType() const { return m_pcmType; }
    void SetPCMType(pcm_type value) { m_pcmType = value; }
    audio_mux_type GetAudioMuxType() const { return m_muxType; }
    void SetAudioMuxType(audio_mux_type value) { m_muxType = value; }
    std::uint8_t GetSampleSize() const { return m_sampleSize; }
    void SetSampleSize(std::uint8_t value) { m_sampleSize = value; }
    endianness GetEndianness() const { return m_endianness; }
    void SetEndianness(endianness value) { m_endianness = value; }
    std::uint8_t GetBitsDepth() const { return m_bitsDepth; }
    void SetBitsDepth(std::uint8_t value) { m_bitsDepth = value; }

    std::string GetPrettyPrint(std::uint32_t numberOfSpaces) const override;

private:
    // Undefined is compatible with both integer and float, whichever side it is on.
    pcm_type m_pcmType = pcm_type_Undefined;
    audio_mux_type m_muxType = audio_mux_type_Undefined;
    // Eight bits wide, as is the bit depth below: a larger argument to the setter is reduced
    // modulo 256, so 256 becomes 0.
    std::uint8_t m_sampleSize = 0;
    endianness m_endianness = endianness_Undefined;
    std::uint8_t m_bitsDepth = 0;
};

// Adds nothing but its family value; copying and the dump are inherited and cover the sample rate
// only. The MP3 and A-law classes are built the same way.
class ZOKCORE_API DolbyEAudioParameters : public CAudioParameters {
public:
    ACodecFamily GetAudioCodecFamily() const override { return ACodecFamily_DolbyE; }
};

// Describes packets and bit rates. The fields are independent: setting the bit rate or the channel
// count does not update the rate per channel.
class ZOKCORE_API MpegAudioParameters : public CAudioParameters {
public:
    ACodecFamily GetAudioCodecFamily() const override { return ACodecFamily_Mpeg; }
    void DeepCopyFrom(const std::shared_ptr<const IAudioParameters>& source) override;

    std::uint32_t GetNumberOfChannelsPerPacket() const { return m_channelsPerPacket; }
    void SetNumberOfChannelsPerPacket(std::uint32_t value) { m_channelsPerPacket = value; }
    std::uint32_t GetNumberOfSamplesPerPacket() const { return m_samplesPerPacket; }
    void SetNumberOfSamplesPerPacket(std::uint32_t value) { m_samplesPerPacket = value; }
    std::uint32_t GetBitRate() const { return m_bitRate; }
    void SetBitRate(std::uint32_t value) { m_bitRate = value; }
    std::uint32_t GetBitRatePerChannel() const { return m_bitRatePerChannel; }
    void SetBitRatePerChannel(std::uint32_t value) { m_bitRatePerChannel = value; }
    std::uint32_t GetNumberOfBytesPerPacket() const { return m_bytesPerPacket; }
    void SetNumberOfBytesPerPacket(std::uint32_t value) { m_bytesPerPacket = value; }

    std::string GetPrettyPrint(std::uint32_t numberOfSpaces) const override;

private:
    std::uint32_t m_channelsPerPacket = 0;
    std::uint32_t m_samplesPerPacket = 0;
    std::uint32_t m_bitRate = 0;
    std::uint32_t m_bitRatePerChannel = 0;
    std::uint32_t m_bytesPerPacket = 0;
};

class ZOKCORE_API MP3AudioParameters : public CAudioParameters {
public:
    ACodecFamily GetAudioCodecFamily() const override { return ACodecFamily_MP3; }
};

// Has no inheritance link to MpegAudioParameters despite the similar packet fields, so neither
// class can be copied into the other.
class ZOKCORE_API AACAudioParameters : public CAudioParameters {
public:
    ACodecFamily GetAudioCodecFamily() const override { return ACodecFamily_AAC; }
    void DeepCopyFrom(const std::shared_ptr<const IAudioParameters>& source) override;

    std::uint32_t GetNumberOfChannelsPerPacket() const { return m_channelsPerPacket; }
    void SetNumberOfChannelsPerPacket(std::uint32_t value) { m_channelsPerPacket = value; }
    std::uint32_t GetNumberOfSamplesPerPacket() const { return m_samplesPerPacket; }
    void SetNumberOfSamplesPerPacket(std::uint32_t value) { m_samplesPerPacket = value; }
    std::uint32_t GetBitsPerSample() const { return m_bitsPerSample; }
    void SetBitsPerSample(std::uint32_t value) { m_bitsPerSample = value; }
    std::uint32_t GetBitRate() const { return m_bitRate; }
    void SetBitRate(std::uint32_t value) { m_bitRate = value; }

    std::string GetPrettyPrint(std::uint32_t numberOfSpaces) const override;

private:
    std::uint32_t m_channelsPerPacket = 0;
    std::uint32_t m_samplesPerPacket = 0;
    // Unlike the other fields, bits per sample and bit rate start with real values, so a fresh
    // object can't be told from one set to 24 and 128000. DeepCopyFrom overwrites them with the
    // source's values.
    std::uint32_t m_bitsPerSample = 24;
    std::uint32_t m_bitRate = 128000;
};

class ZOKCORE_API ALawAudioParameters : public CAudioParameters {
public:
    ACodecFamily GetAudioCodecFamily() const override { return ACodecFamily_ALaw; }
};

// A new default object of the family's class; throws "Unknown codec family"
// for a value outside the table.
ZOKCORE_API std::shared_ptr<IAudioParameters> CreateAudioParameters(ACodecFamily family);
// A new object of the source's family holding a deep copy of the source.
ZOKCORE_API std::shared_ptr<IAudioParameters> CreateAudioParameters(const std::shared_ptr<const IAudioParameters>& source);

// True when candidate matches the pattern wanted (not symmetric).
ZOKCORE_API bool IsCompatible(const std::shared_ptr<const IAudioParameters>& wanted,
                  const std::shared_ptr<const IAudioParameters>& candidate);

}  // namespace zok

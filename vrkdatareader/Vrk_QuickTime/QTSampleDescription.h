/*
 * Parsed sample entries form a small class tree: common fields in the base, then video, MPEG-4
 * visual and sound fields in the derived classes. A SampleDescriptionList owns its entries through
 * pointers to the base, so a caller reaches the fields of one format with a dynamic_cast. Video
 * entries keep their extension atoms in a map of shared pointers. All parse functions but
 * ParseSampleDescriptionList take the cursor by reference, which lets them move it on for their
 * caller.
 */
#pragma once

// The sample descriptions of a track's "stsd" atom: the video and sound
// fields, the video extensions, the "avcC" parameter sets and the MPEG-4
// "esds" decoder configuration. Every read is bounds checked and throws
// QTUtils::unsuported_or_invalid past its buffer.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "toolbox/timecode/VideoSystem.h"
#include "vrkdatareader/base/MediaFileTypes.h"
#include "vrkdatareader/Vrk_QuickTime/QTMediaTrack.h"
#include "zok/core/media/buffer.h"

namespace QTReader {

// The virtual destructor matters: SampleDescriptionList deletes derived entries through this base,
// and dynamic_cast needs a polymorphic type.
class CSampleDescription {
 public:
  virtual ~CSampleDescription() = default;
  uint32_t size = 0;
  uint32_t format = 0;
  uint32_t reserved32 = 0;
  uint16_t reserved16 = 0;
  uint16_t dataReferenceIndex = 0;
};

class IVideoSampleDescriptionExtension {
 public:
  virtual ~IVideoSampleDescriptionExtension() = default;
  virtual uint32_t type() const = 0;
  virtual uint32_t size() const = 0;
};

// Records just the type and size of an extension; nothing of its payload is kept.
class VideoSampleDescriptionExtension : public IVideoSampleDescriptionExtension {
 public:
  VideoSampleDescriptionExtension(uint32_t t, uint32_t s) : m_type(t), m_size(s) {}
  uint32_t type() const override { return m_type; }
  uint32_t size() const override { return m_size; }

 private:
  uint32_t m_type;
  uint32_t m_size;
};

using ParameterSetList = std::list<std::shared_ptr<zok::IBuffer>>;

class VideoSampleDescriptionExtensionAvcc : public IVideoSampleDescriptionExtension {
 public:
  // Parses the atom at CURSOR (advanced past what was read); END bounds it.
  VideoSampleDescriptionExtensionAvcc(const uint8_t*& cursor, const uint8_t* end);
  uint32_t type() const override { return QTFourCC("avcC"); }
  uint32_t size() const override { return m_size; }
  // The stored byte is one less than the length size, so 3 means 4-byte NAL lengths. It is widened
  // before the addition, so 255 gives 256 and not 0.
  uint32_t GetNalLengthSize() const { return uint32_t(m_nalLengthSizeMinusOne) + 1; }
  // Returns a copy of the list, but its buffers are shared with this object: adding or removing
  // elements has no effect here, writing into a buffer does.
  ParameterSetList GetSequenceParameterSets() const { return m_sps; }
  ParameterSetList GetPictureParameterSets() const { return m_pps; }
  // Replaces the list alone; m_size stays as it was.
  void SetSequenceParameterSets(ParameterSetList l) { m_sps = std::move(l); }
  void SetPictureParameterSets(ParameterSetList l) { m_pps = std::move(l); }

 private:
  uint32_t m_size = 0;
  uint8_t m_nalLengthSizeMinusOne = 0;
  ParameterSetList m_sps;
  ParameterSetList m_pps;
};

class CVideoSampleDescription : public CSampleDescription {
 public:
  uint16_t version = 0, revisionLevel = 0;
  uint32_t vendor = 0, temporalQuality = 0, spatialQuality = 0;
  uint16_t width = 0, height = 0;
  uint32_t horizontalResolution = 0, verticalResolution = 0, dataSize = 0;
  uint16_t frameCount = 0;
  uint8_t compressorName[32] = {};
  uint16_t depth = 0;
  int16_t colorTableId = 0;
  // One extension per key: two with the same key cannot both be kept.
  std::map<uint32_t, std::shared_ptr<IVideoSampleDescriptionExtension>> extensions;
  // Where the extension atoms begin (from the entry's start).
  uint32_t extensionsOffset = 0;
};

class CMP4VSampleDescription : public CVideoSampleDescription {
 public:
  uint32_t esdsSize = 0, esdsType = 0, esdsVersionFlags = 0;
  uint8_t esTag = 0;
  uint32_t esLength = 0;
  uint16_t esId = 0;
  uint8_t esFlags = 0;
  uint8_t decoderConfigTag = 0;
  uint32_t decoderConfigLength = 0;
  uint8_t objectType = 0, streamType = 0;
  // The 24-bit buffer size in two parts, the upper 16 bits here and the lower 8 in bufferSizeLow:
  // 0x0102 and 0x03 make 0x010203.
  uint16_t bufferSizeHigh = 0;
  uint8_t bufferSizeLow = 0;
  uint32_t maxBitrate = 0, avgBitrate = 0;
  uint8_t decoderSpecificTag = 0;
  uint32_t decoderSpecificLength = 0;
  // The vector holds its own bytes, so they outlast the buffer that was parsed.
  std::vector<uint8_t> decoderSpecificInfo;
};

class CAudioSampleDescription : public CSampleDescription {
 public:
  uint16_t version = 0, revisionLevel = 0;
  uint32_t vendor = 0;
  // Sixteen bits hold values up to 65535: a sampleRate of 48000 fits, 96000 would not.
  uint16_t channelCount = 0, sampleSize = 0, compressionId = 0, packetSize = 0, sampleRate = 0;
};

using SampleDescriptionList = std::vector<std::unique_ptr<CSampleDescription>>;

// The cursor is passed by value here, so the caller's pointer stays at the start of the data.
void ParseSampleDescriptionList(const uint8_t* cursor, uint32_t length, SampleDescriptionList& out);
std::unique_ptr<CSampleDescription> CreateSampleDescription(const uint8_t*& cursor, uint32_t left);
// entryStart is needed besides the cursor because extensionsOffset counts from the start of the
// entry.
void ParseVideoSampleFields(const uint8_t*& cursor, const uint8_t* entryStart, const uint8_t* end,
                            CVideoSampleDescription& d);
void ParseAudioSampleFields(const uint8_t*& cursor, const uint8_t* end, CAudioSampleDescription& d);
void ParseEsds(const uint8_t*& cursor, const uint8_t* end, CMP4VSampleDescription& d);
std::shared_ptr<IVideoSampleDescriptionExtension> CreateVideoSampleDescriptionExtension(const uint8_t*& cursor,
                                                                                      const uint8_t* end);

}  // namespace QTReader


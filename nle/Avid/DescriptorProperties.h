#pragma once

// Avid's own descriptor properties and dictionary extensions, registered in
// a file the first time a value needs them: the integer properties of image
// and sound descriptors, the two "MXF" container definitions and the MPEG
// audio descriptor class with its codec definition.

#include <cstdint>
#include <vector>

#include "mediavocab/codec/MediaCodes.h"
#include "nle/Avid/AvidGeneratorImpl.h"

namespace nle::avid {

// Property and class identifiers of the extensions.
aaf::Auid ResolutionIdProperty();
aaf::Auid FrameSampleSizeProperty();
aaf::Auid OffsetToFrameIndexesProperty();
aaf::Auid OffsetToFrameIndexes64Property();
aaf::Auid BitRateProperty();
aaf::Auid Mpeg2SoundDescriptorClass();
aaf::Auid Mpeg2SoundDescriptorCodec();
aaf::Auid TypeIdInt64();

// Writes one integer property on the descriptor, registering it as an
// optional property of the class when the class lacks it. The value is 4
// bytes for Int32, 8 for Int64. Failures: the CheckAAFResult error.
void SetAvidIntegerProperty(aaf::Dictionary& dict, const aaf::Ptr<aaf::Object>& classDef, aaf::Object& descriptor,
                            const aaf::Auid& property, std::u16string_view name, const aaf::Auid& type,
                            const void* value);
void SetOffsetToFrameIndexes(aaf::Dictionary& dict, const aaf::Ptr<aaf::Object>& cdciClass, aaf::Object& descriptor,
                             const aaf::Auid& property, const int32_t* value);
void SetOffsetToFrameIndexes64(aaf::Dictionary& dict, const aaf::Ptr<aaf::Object>& cdciClass, aaf::Object& descriptor,
                               const aaf::Auid& property, const int64_t* value);

// Both "MXF" container definitions in the generator's dictionary. A failed
// registration is not checked: the later look-up of the container fails.
void EnsureMxfContainerDefs(CVrkNLEAvidGeneratorImpl& generator);
// The MPEG audio descriptor class and its codec definition, registered when
// missing; hands back the class definition.
void EnsureMpeg2SoundDescriptor(CVrkNLEAvidGeneratorImpl& generator, aaf::Ptr<aaf::Object>& classDef);

// The frame-index offsets of the video track with index n: only for the long
// GOP codecs (XDCAM HD, H.264) and only when the list holds more than n offsets,
// both properties with the same offset (the 32-bit one truncated).
void SetFrameIndexOffsets(CVrkNLEAvidGeneratorImpl& generator, aaf::Object& descriptor, qvn::media::OvxVideoCodec codec,
                          const std::vector<int64_t>& offsets, size_t n);

}  // namespace nle::avid

/*
 * Converts between ancillary samples and the big-endian data blocks stored in front of a
 * compressed picture, and writes the blocks that wrap an XDCAM HD GOP. Reading narrows from a run
 * of blocks to one block to one packet, and a block's size is checked before the walk steps over
 * it. Building goes the other way: the picture's scan mode and structure select one or two
 * wrappings, and each gets its own block. Both directions share the line offset table and the
 * odd-start test, so a change to one side must be matched on the other. Nothing is kept between
 * calls.
 */
#include "zok/core/anc/private_anc.h"

#include "zok/core/media/check.h"
#include "zok/core/media/types.h"
#include "zok/core/parsers/byte_order.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace zok {

namespace {

constexpr std::uint8_t kMagic[4] = {0xFF, 0xFE, 0xFD, 0xFC};
constexpr std::uint16_t kServiceInformation = 1;
constexpr std::uint16_t kServiceAncillary = 2;
constexpr std::uint16_t kServiceGopMap = 3;
constexpr std::uint16_t kServiceXdcamHdEssence = 4;
// These values go in the header's properties field when one picture yields two blocks. A block
// with properties 0 leaves the field to be found from the parity of the picture's start time.
constexpr std::uint16_t kPropertiesField1 = 1;
constexpr std::uint16_t kPropertiesField2 = 3;
constexpr std::uint8_t kFiller = 0x80;
// Ancillary blocks grow in steps of 512 bytes, which is four of the 128-byte units counted by the
// size field.
constexpr std::uint32_t kAncillaryBlockUnit = 512;
constexpr std::uint32_t kGopMapSize = 512;
constexpr std::uint32_t kEssenceOffset = 256;
constexpr std::uint32_t kMaxGopMapPictures = 15;
constexpr std::uint32_t kMaxUserData = 255;
// A packet from the data flag to the checksum, data count aside.
constexpr std::uint32_t kPacketOverhead = 7;

// Reads four bytes, so callers test the bytes left first.
bool HasMagic(const std::uint8_t* p) { return std::memcmp(p, kMagic, 4) == 0; }

bool HasDataFlag(const std::uint8_t* p) { return p[0] == 0x00 && p[1] == 0xFF && p[2] == 0xFF; }

// Fills the 16 header bytes. The size is cut to 16 bits here, so callers must first check that it
// is at most 0xFFFF units.
void WriteBlockHeader(std::uint8_t* p, std::uint16_t version, std::uint32_t sizeInUnits, std::uint16_t serviceId,
                      std::uint16_t serviceVersion, std::uint16_t properties) {
    std::memcpy(p, kMagic, 4);
    WriteMSBi16(version, p + 4);
    WriteMSBi16(static_cast<std::uint16_t>(sizeInUnits), p + 6);
    WriteMSBi16(serviceId, p + 8);
    WriteMSBi16(serviceVersion, p + 10);
    WriteMSBi16(properties, p + 12);
    WriteMSBi16(0, p + 14);
}

// The size of the block at p, which must neither be 0 (a walk over blocks
// would never move) nor run past the bytes left.
std::uint64_t CheckedBlockSize(const std::uint8_t* p, std::uint64_t left) {
    // Reads bytes 6 and 7, so at least 8 bytes must be present. A field of 4 means 4 * 128 = 512
    // bytes.
    const std::uint64_t block = std::uint64_t{ReadMSBi16(p + 6)} * kVrkPrivateDataSizeUnit;
    if (block == 0) ThrowError("private data block of size 0");
    if (block > left) {
        ThrowError("private data block of " + std::to_string(block) + " bytes runs past the " +
                   std::to_string(left) + " bytes left");
    }
    return block;
}

// Offset between the server's line byte and the video line, by picture
// height and field.
std::uint16_t LineOffset(std::uint32_t height, bool secondField) {
    if (height <= 525) return secondField ? 273 : 10;
    if (height <= 625) return secondField ? 319 : 6;
    return secondField ? 569 : 7;
}

// The properties of a picture that decide field, line offset and timing. The limits pointer owns
// nothing, so the picture must outlive this object.
struct PictureFacts {
    scan_mode scan;
    picture_structure structure;
    std::uint32_t height;
    const TimeLimits* limits;
    bool oddStart;
};

PictureFacts FactsOf(const std::shared_ptr<const IVideoSample>& picture) {
    CheckNotNull("picture of the ancillary data is null", picture);
    const std::shared_ptr<const IVideoParameters> parameters = picture->GetParameters();
    CheckNotNull("picture of the ancillary data has no parameters", parameters);
    const TimeLimits& limits = picture->GetTimeLimits();
    // Comparing with 0 rather than 1 also catches negative odd starts, since -3 % 2 is -1 in C++.
    return {parameters->GetScanMode(), parameters->GetPictureStructure(), parameters->GetVideoHeight(), &limits,
            limits.start % 2 != 0};
}

// Holds shared ownership of what passed the filter, so the second pass writes the same objects
// that the first pass measured.
struct KeptSample {
    std::shared_ptr<const IAncillaryParameters> parameters;
    std::shared_ptr<const IBuffer> payload;
};

// One ancillary block holding the samples for wrapping w (2 field 1, 3
// field 2, 4 progressive frame).
std::shared_ptr<IBuffer> BuildBlock(const std::vector<std::shared_ptr<IAncillarySample>>& samples,
                                    MediaTypes::ancillaryWrappingType w, std::uint32_t height,
                                    std::uint16_t properties) {
    // The first pass filters and measures, the second writes. The buffer is allocated once from
    // the measured size, so whatever the write loop emits must also be counted in the sum below.
    std::vector<KeptSample> kept;
    std::vector<std::uint16_t> lines;
    std::uint64_t payloadBytes = 0;
    for (const auto& sample : samples) {
        CheckNotNull("ancillary sample to mux is null", sample);
        const std::shared_ptr<const IAncillarySample> constSample = sample;
        std::shared_ptr<const IAncillaryParameters> parameters = constSample->GetParameters();
        CheckNotNull("ancillary sample to mux has no parameters", parameters);
        const MediaTypes::ancillaryWrappingType wrapping = parameters->GetWrappingType();
        const std::uint16_t line = parameters->GetLineNumber();
        const bool frameWrapped = wrapping == MediaTypes::VANC_Frame &&
                                  ((w == MediaTypes::VANC_Field1 && line < 23) ||
                                   (w == MediaTypes::VANC_Field2 && line > 273) ||
                                   w == MediaTypes::VANC_ProgressiveFrame);
        // Samples meant for another wrapping are passed over without an error, which lets the
        // caller hand the same list to both field blocks.
        if (wrapping != w && !frameWrapped) continue;
        std::shared_ptr<const IBuffer> payload = constSample->GetData();
        CheckNotNull("ancillary sample to mux has no payload", payload);
        CheckLessOrEqual(payload->GetDataSize(), kMaxUserData,
                         "ancillary user data longer than one data count (255 bytes)");
        payloadBytes += payload->GetDataSize();
        lines.push_back(line);
        kept.push_back({std::move(parameters), std::move(payload)});
    }
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());

    // One packet with 10 user bytes needs 16 + 1 + 7 + 10 = 34 bytes and gets a block of 512. A
    // need of exactly 512 gives 1024. With no samples kept, the result is still a 512-byte block
    // of header and filler.
    const std::uint64_t needed =
        kVrkPrivateDataHeaderSize + lines.size() + kPacketOverhead * kept.size() + payloadBytes;
    // Always at least one filler byte: a full last unit gets one more unit.
    const std::uint64_t blockSize = (needed / kAncillaryBlockUnit + 1) * kAncillaryBlockUnit;
    // Sizes here are multiples of four units, so the largest block that passes is 65532 units, or
    // 8388096 bytes. That also keeps the later casts to 32 bits exact.
    CheckLessOrEqual(blockSize / kVrkPrivateDataSizeUnit, 0xFFFFu, "ancillary block too large for its size field");

    auto buffer = CreateBuffer();
    buffer->Allocate(static_cast<std::uint32_t>(blockSize));
    std::uint8_t* const begin = buffer->GetInnerBuffer();
    // Only the tail is filled, because the header and the packet loop overwrite every byte before
    // it.
    std::memset(begin + needed, kFiller, blockSize - needed);
    WriteBlockHeader(begin, 1, static_cast<std::uint32_t>(blockSize / kVrkPrivateDataSizeUnit), kServiceAncillary,
                     1, properties);

    std::uint8_t* p = begin + kVrkPrivateDataHeaderSize;
    // Walks all kept samples once per line, which groups packets by line while those on the same
    // line stay in the order the caller gave.
    for (const std::uint16_t line : lines) {
        bool lineWritten = false;
        for (const KeptSample& k : kept) {
            if (k.parameters->GetLineNumber() != line) continue;
            if (!lineWritten) {
                const MediaTypes::ancillaryWrappingType wrapping = k.parameters->GetWrappingType();
                const bool secondField =
                    (wrapping == MediaTypes::VANC_Frame || wrapping == MediaTypes::VANC_Field2) && line > 272;
                *p++ = static_cast<std::uint8_t>(line - LineOffset(height, secondField));
                // Further packets on this line start directly with their data flag, and the reader
                // then reuses the last line byte it saw.
                lineWritten = true;
            }
            const std::uint32_t n = k.payload->GetDataSize();
            const std::uint8_t did = k.parameters->GetDataId();
            const std::uint8_t sdid = k.parameters->GetSecondDataId();
            *p++ = 0x00;
            *p++ = 0xFF;
            *p++ = 0xFF;
            *p++ = did;
            *p++ = sdid;
            *p++ = static_cast<std::uint8_t>(n);
            // The sum covers DID, SDID, data count and user bytes but not the data flag, and only
            // its low 8 bits are stored. DID 0x61, SDID 0x01, count 2 and bytes 0xFC 0x10 add up
            // to 0x170, stored as 0x70.
            unsigned checksum = did + sdid + n;
            const std::uint8_t* user = k.payload->GetInnerBuffer();
            for (std::uint32_t i = 0; i < n; ++i) {
                checksum += user[i];
                *p++ = user[i];
            }
            *p++ = static_cast<std::uint8_t>(checksum);
        }
    }
    buffer->SetDataSize(static_cast<std::uint32_t>(blockSize));
    return buffer;
}

// Walks on local copies and assigns the caller's pointer and size only at the end, so an error
// thrown by the size check leaves both unchanged. Null data returns 0 and does not touch size.
template <class Byte, class Size>
std::uint32_t SkipBlocks(Byte*& data, Size& size) {
    if (data == nullptr) return 0;
    const std::uint8_t* p = data;
    std::uint64_t left = size;
    std::uint64_t skipped = 0;
    while (left >= 8 && HasMagic(p)) {
        const std::uint64_t block = CheckedBlockSize(p, left);
        // A block is at least 128 bytes here, so its first 64 bytes are in.
        const bool information =
            ReadMSBi16(p + 8) == kServiceInformation && ReadMSBi16(p + 10) == 2;
        // An essence size of 0 sets no limit.
        const std::uint32_t essenceSize = information ? ReadMSBi32(p + 60) : 0;
        p += block;
        left -= block;
        skipped += block;
        // The limit applies to what follows this block. With 1000 bytes and a 128-byte information
        // block giving 500, left goes from 872 to 500, and any later block must fit in those 500.
        if (essenceSize != 0) left = std::min<std::uint64_t>(essenceSize, left);
    }
    data += skipped;
    size = static_cast<Size>(left);
    return static_cast<std::uint32_t>(skipped);
}

}  // namespace

// The target keeps its own service id.
void VrkAncillaryPacketHeader::DeepCopyFrom(const IVrkAncillaryPacketHeader& other) {
    SetReserved(other.GetReserved());
    SetProperties(other.GetProperties());
    SetPrivateDataVersion(other.GetPrivateDataVersion());
    SetServiceVersion(other.GetServiceVersion());
}

std::string VrkAncillaryPacketHeader::GetPrettyPrint(std::uint32_t numberOfSpaces) const {
    return PrintNumberOfSpaces(numberOfSpaces) + "[Ancillary Packet Header]";
}

MediaTypes::ancillaryFamily SmpteVrk334mHeader::GetAncillaryFamily() const {
    return AncillaryIdHelper::GetAncillaryFamily(m_did, m_sdid);
}

// Does not test the magic or the block size. The walk over a run tests the magic before it calls
// this.
VrkAncillaryPacketHeader ReadVrkAncillaryPacketHeader(const std::uint8_t* data, std::uint32_t size) {
    if (data == nullptr || size < kVrkPrivateDataHeaderSize)
        throw std::runtime_error("buffer size is too small to read ancillary packetheader");
    VrkAncillaryPacketHeader header;
    header.SetPrivateDataVersion(ReadMSBi16(data + 4));
    header.SetServiceId(ReadMSBi16(data + 8));
    header.SetServiceVersion(ReadMSBi16(data + 10));
    header.SetProperties(ReadMSBi16(data + 12));
    header.SetReserved(ReadMSBi16(data + 14));
    return header;
}

std::uint32_t ReadVrkAncillaryPacketHeaderSize(const std::uint8_t* data, std::uint32_t size) {
    if (data == nullptr || size < 8)
        throw std::runtime_error("buffer size is too small to read ancillary PacketHeaderSize");
    // The largest result is 65535 * 128 = 8388480, so 32 bits suffice. A size field of 0 is
    // returned as 0, not rejected as in the block walks.
    return std::uint32_t{ReadMSBi16(data + 6)} * kVrkPrivateDataSizeUnit;
}

SmpteVrk334mHeader ReadVrk334mHeader(const std::uint8_t* data, std::uint32_t size, std::uint16_t line) {
    if (data != nullptr) {
        if (size >= 3 && HasDataFlag(data)) {
            if (size >= 6) {
                return SmpteVrk334mHeader(data[3], data[4], static_cast<std::uint16_t>(data[5] + kPacketOverhead),
                                          line);
            }
        } else if (size >= 4 && HasDataFlag(data + 1)) {
            if (size >= 7) {
                return SmpteVrk334mHeader(data[4], data[5], static_cast<std::uint16_t>(data[6] + kPacketOverhead),
                                          data[0]);
            }
        }
    }
    throw std::runtime_error("Failed to read smpte 334m infos");
}

std::vector<std::shared_ptr<IAncillarySample>> ExtractVrkAncillarySmpte334mFromOneVrkAncillaryPacket(
    const std::uint8_t* data, std::uint32_t size, const std::shared_ptr<const ITrack>& track,
    const std::shared_ptr<const IVideoSample>& picture) {
    // Must come before the block size check, since it guarantees the 16 header bytes that the
    // check reads from.
    const VrkAncillaryPacketHeader header = ReadVrkAncillaryPacketHeader(data, size);
    const std::uint64_t block = CheckedBlockSize(data, size);
    CheckNotNull("ancillary track is null", track);
    const PictureFacts facts = FactsOf(picture);
    const std::shared_ptr<const IChannelInfo> pictureChannels = picture->GetChannelInfo();
    CheckNotNull("picture of the ancillary data has no channel info", pictureChannels);

    // A progressive picture overrides the header. Otherwise properties 3 means field 2, properties
    // 0 means field 2 only if the picture starts at an odd time, and everything else is field 1.
    MediaTypes::ancillaryWrappingType wrapping = MediaTypes::VANC_Field1;
    if (facts.scan == scan_mode_Progressive) {
        wrapping = MediaTypes::VANC_ProgressiveFrame;
    } else if (header.GetProperties() == kPropertiesField2 || (header.GetProperties() == 0 && facts.oddStart)) {
        wrapping = MediaTypes::VANC_Field2;
    }
    const std::uint16_t offset = LineOffset(facts.height, wrapping == MediaTypes::VANC_Field2);
    TimeLimits limits = *facts.limits;
    // The second field of a frame is timed one unit after the picture: a start of 10 becomes 11.
    // With properties 0 the picture's own start is kept.
    if (header.GetProperties() == kPropertiesField2) limits.start += 1;

    std::vector<std::shared_ptr<IAncillarySample>> samples;
    const std::uint8_t* p = data + kVrkPrivateDataHeaderSize;
    // Cannot wrap below zero, because a checked block has at least 128 bytes.
    std::uint64_t left = block - kVrkPrivateDataHeaderSize;
    std::uint16_t line = 0;
    // The 0x80 filler, or anything else that is not a packet, ends the walk.
    while (left >= 4 && (HasDataFlag(p) || HasDataFlag(p + 1))) {
        const SmpteVrk334mHeader packet = ReadVrk334mHeader(p, static_cast<std::uint32_t>(left), line);
        const std::uint32_t lineByte = HasDataFlag(p) ? 0 : 1;
        const std::uint64_t length = lineByte + std::uint64_t{packet.GetSize()};
        if (length > left) {
            ThrowError("ancillary packet of " + std::to_string(length) + " bytes runs past the " +
                       std::to_string(left) + " bytes left in its block");
        }
        // Carried into the next round, because a packet without a line byte belongs to the line of
        // the packet before it.
        line = packet.GetOvxLineNumber();
        const std::uint32_t n = packet.GetSize() - kPacketOverhead;
        auto parameters = CreateAncillaryParameters(packet.GetDid(), packet.GetSdid(), wrapping,
                                                    static_cast<std::uint16_t>(line + offset));
        // The user bytes start after the three flag bytes, DID, SDID and data count, hence the 6.
        auto buffer = CreateBuffer(p + lineByte + 6, n);
        auto channelInfo = CreateChannelInfo(track, pictureChannels->GetChannels());
        samples.push_back(CreateAncillarySample(parameters, channelInfo, buffer, limits));
        p += length;
        left -= length;
    }
    return samples;
}

std::vector<std::shared_ptr<IAncillarySample>> ExtractVrkAncillarySampleFromBuffer(
    const std::uint8_t* data, std::uint32_t size, const std::shared_ptr<const ITrack>& track,
    const std::shared_ptr<const IVideoSample>& picture) {
    std::vector<std::shared_ptr<IAncillarySample>> samples;
    if (data == nullptr) return samples;
    const std::uint8_t* p = data;
    std::uint32_t left = size;
    // The run ends without an error at the first bytes that lack the magic, or when less than a
    // header is left. Blocks of other services are stepped over by their size.
    while (left >= kVrkPrivateDataHeaderSize && HasMagic(p)) {
        const VrkAncillaryPacketHeader header = ReadVrkAncillaryPacketHeader(p, left);
        const auto block = static_cast<std::uint32_t>(CheckedBlockSize(p, left));
        if (header.GetServiceId() == kServiceAncillary) {
            auto more = ExtractVrkAncillarySmpte334mFromOneVrkAncillaryPacket(p, block, track, picture);
            samples.insert(samples.end(), more.begin(), more.end());
        }
        p += block;
        left -= block;
    }
    return samples;
}

int ExtractVrkPrivateData(const std::uint8_t* data, std::uint32_t size,
                          std::vector<std::shared_ptr<IAncillarySample>>& samples,
                          const std::shared_ptr<const ITrack>& track,
                          const std::shared_ptr<const IVideoSample>& picture) {
    // Collected apart first, so an error during extraction leaves the caller's samples as they
    // were.
    auto found = ExtractVrkAncillarySampleFromBuffer(data, size, track, picture);
    samples.insert(samples.end(), found.begin(), found.end());
    return 0;
}

std::shared_ptr<IBuffer> BuildVrkSmpte334mPacketsFromAncillarySamples(
    std::vector<std::shared_ptr<IAncillarySample>> samples, const std::shared_ptr<const IVideoSample>& picture) {
    const PictureFacts facts = FactsOf(picture);
    // An interlaced frame always gives two blocks, field 1 first, even when one or both hold no
    // packets. The properties tell the reader which field each block carries.
    if (facts.scan == scan_mode_Interlaced && facts.structure == picture_structure_Frame) {
        const auto first = BuildBlock(samples, MediaTypes::VANC_Field1, facts.height, kPropertiesField1);
        const auto second = BuildBlock(samples, MediaTypes::VANC_Field2, facts.height, kPropertiesField2);
        auto both = CreateBuffer();
        both->Allocate(first->GetDataSize() + second->GetDataSize());
        both->Append(first);
        both->Append(second);
        return both;
    }
    // A single field gets properties 0, and its field follows from the parity of the start time,
    // the same rule the reader applies. Samples wrapped for the other field are left out.
    if (facts.scan == scan_mode_Interlaced) {
        return BuildBlock(samples, facts.oddStart ? MediaTypes::VANC_Field2 : MediaTypes::VANC_Field1, facts.height,
                          0);
    }
    return BuildBlock(samples, MediaTypes::VANC_ProgressiveFrame, facts.height, 0);
}

std::shared_ptr<IBuffer> MuxAncillarySamplesTo334mVrk(const std::vector<std::shared_ptr<IAncillarySample>>& samples,
                                                      const std::shared_ptr<const IVideoSample>& picture) {
    return BuildVrkSmpte334mPacketsFromAncillarySamples(samples, picture);
}

// A non-const reference binds only to a variable of its own type, so each pair of pointer and size
// types needs an overload.
std::uint32_t SkipVrkPrivateData(std::uint8_t*& data, std::uint32_t& size) { return SkipBlocks(data, size); }
std::uint32_t SkipVrkPrivateData(std::uint8_t*& data, unsigned long& size) { return SkipBlocks(data, size); }
std::uint32_t SkipVrkPrivateData(const std::uint8_t*& data, std::uint32_t& size) { return SkipBlocks(data, size); }
std::uint32_t SkipVrkPrivateData(const std::uint8_t*& data, unsigned long& size) { return SkipBlocks(data, size); }

void XDCamHDFillVrkPrivateDataBlock(const std::shared_ptr<const IGOPSample>& gop,
                                    const std::vector<std::shared_ptr<const IBuffer>>& pictures, scan_mode scan,
                                    std::uint8_t* out, std::uint32_t& size) {
    CheckNotNull("XDCAM HD GOP is null", gop);
    CheckNotNull("XDCAM HD output is null", out);
    // Everything is checked before the first byte is written, so a GOP that
    // cannot be mapped leaves the output as it was.
    const std::uint32_t count = gop->GetNumberOfPictures();
    const std::vector<video_frame_type> types = gop->GetPictureTypes();
    const std::vector<std::uint32_t>& sizes = gop->GetPictureSizes();
    // Guards the two fixed arrays below, which have 15 entries each.
    CheckLessOrEqual(count, kMaxGopMapPictures, "XDCAM HD GOP map holds at most 15 pictures");
    CheckLessOrEqual(count, types.size(), "XDCAM HD GOP has fewer picture types than pictures");
    CheckLessOrEqual(count, sizes.size(), "XDCAM HD GOP has fewer picture sizes than pictures");
    std::uint16_t codes[kMaxGopMapPictures] = {};
    std::uint16_t ends[kMaxGopMapPictures] = {};
    std::uint64_t end = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        switch (types[i]) {
            case video_frame_type_I: codes[i] = 0x40; break;
            case video_frame_type_P: codes[i] = 0x22; break;
            case video_frame_type_B: codes[i] = 0x33; break;
            default:
                ThrowError("XDCAM HD GOP map: picture " + std::to_string(i) + " is not an I, P or B picture");
        }
        // Each entry is the running end of its picture in whole 512-byte steps, rounded down.
        // Sizes 1000 and 600 give 1000 / 512 = 1 and 1600 / 512 = 3.
        end += sizes[i];
        CheckLessOrEqual(end / 512, 0xFFFFu, "XDCAM HD GOP too large for its map");
        ends[i] = static_cast<std::uint16_t>(end / 512);
    }
    std::uint64_t essence = 0;
    for (const auto& picture : pictures) {
        CheckNotNull("XDCAM HD picture buffer is null", picture);
        essence += picture->GetDataSize();
    }
    // Rounds up to whole units: 1000 essence bytes give (256 + 1000 + 127) / 128 = 10.
    const std::uint64_t units = (kEssenceOffset + essence + kVrkPrivateDataSizeUnit - 1) / kVrkPrivateDataSizeUnit;
    CheckLessOrEqual(units, 0xFFFFu, "XDCAM HD essence too large for its block size field");
    // An interlaced picture counts as two fields, so 15 pictures give 30.
    const std::uint64_t fields = pictures.size() * (scan == scan_mode_Interlaced ? 2u : 1u);
    CheckLessOrEqual(fields, 0xFFFFu, "XDCAM HD GOP holds too many fields");

    WriteBlockHeader(out, 1, static_cast<std::uint32_t>(units), kServiceXdcamHdEssence, 1, 0);
    WriteMSBi16(static_cast<std::uint16_t>(fields), out + 16);
    // Clears the rest of the 256-byte area after the 16 header bytes and the 2-byte field count.
    std::memset(out + 18, 0, kEssenceOffset - 18);
    std::uint8_t* p = out + kEssenceOffset;
    for (const auto& picture : pictures) {
        const std::uint32_t n = picture->GetDataSize();
        // An empty buffer may have no memory behind it, and memcpy must not be given a null
        // pointer even for 0 bytes.
        if (n > 0) std::memcpy(p, picture->GetInnerBuffer(), n);
        p += n;
    }

    std::uint8_t* map = p;
    std::memset(map, 0, kGopMapSize);
    WriteBlockHeader(map, 1, kGopMapSize / kVrkPrivateDataSizeUnit, kServiceGopMap, 1, 0);
    WriteMSBi32(0, map + 16);
    WriteMSBi16(static_cast<std::uint16_t>(count), map + 20);
    WriteMSBi16(0xB007, map + 22);
    // Entries are 4 bytes each, end then code, starting at byte 24. Fifteen of them end at byte
    // 84, well inside the 512-byte map.
    for (std::uint32_t i = 0; i < count; ++i) {
        WriteMSBi16(ends[i], map + 24 + 4 * i);
        WriteMSBi16(codes[i], map + 26 + 4 * i);
    }
    size = static_cast<std::uint32_t>(kEssenceOffset + essence + kGopMapSize);
}

}  // namespace zok

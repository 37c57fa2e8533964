#pragma once

#include "zokCore_export.h"

// The video servers' private data blocks in front of each compressed frame:
// self-describing records with a 4-byte magic and their own length. They
// carry ancillary packets in an 8-bit SMPTE 334M form (service 2), the map
// of an MPEG-2 GOP (service 3), the essence of an XDCAM HD GOP (service 4)
// or information about the essence that follows (service 1). All fields are
// big-endian.

#include "zok/core/anc/ancillary_sample.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/track.h"
#include "zok/core/media/video_sample.h"
#include "zok/core/params/video_parameters.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zok {

inline constexpr std::uint32_t kVrkPrivateDataHeaderSize = 16;
inline constexpr std::uint32_t kVrkPrivateDataSizeUnit = 128;

class ZOKCORE_API IVrkAncillaryPacketHeader {
public:
    virtual ~IVrkAncillaryPacketHeader() = default;
    virtual void SetPrivateDataVersion(std::uint16_t value) = 0;
    virtual void SetServiceVersion(std::uint16_t value) = 0;
    virtual void SetServiceId(std::uint16_t value) = 0;
    virtual void SetProperties(std::uint16_t value) = 0;
    virtual void SetReserved(std::uint16_t value) = 0;
    virtual std::uint16_t GetPrivateDataVersion() const = 0;
    virtual std::uint16_t GetServiceId() const = 0;
    virtual std::uint16_t GetServiceVersion() const = 0;
    virtual std::uint16_t GetProperties() const = 0;
    virtual std::uint16_t GetReserved() const = 0;
    // Everything but the service id.
    virtual void DeepCopyFrom(const IVrkAncillaryPacketHeader& other) = 0;
    virtual std::string GetPrettyPrint(std::uint32_t numberOfSpaces) const = 0;
};

class ZOKCORE_API VrkAncillaryPacketHeader : public IVrkAncillaryPacketHeader {
public:
    void SetPrivateDataVersion(std::uint16_t value) override { m_privateDataVersion = value; }
    void SetServiceVersion(std::uint16_t value) override { m_serviceVersion = value; }
    void SetServiceId(std::uint16_t value) override { m_serviceId = value; }
    void SetProperties(std::uint16_t value) override { m_properties = value; }
    void SetReserved(std::uint16_t value) override { m_reserved = value; }
    std::uint16_t GetPrivateDataVersion() const override { return m_privateDataVersion; }
    std::uint16_t GetServiceId() const override { return m_serviceId; }
    std::uint16_t GetServiceVersion() const override { return m_serviceVersion; }
    std::uint16_t GetProperties() const override { return m_properties; }
    std::uint16_t GetReserved() const override { return m_reserved; }
    void DeepCopyFrom(const IVrkAncillaryPacketHeader& other) override;
    std::string GetPrettyPrint(std::uint32_t numberOfSpaces) const override;

private:
    std::uint16_t m_reserved = 0;
    std::uint16_t m_properties = 0;
    std::uint16_t m_privateDataVersion = 0;
    std::uint16_t m_serviceVersion = 0;
    std::uint16_t m_serviceId = 0;
};

// One 8-bit ancillary packet: size counts from the data flag to the
// checksum (data count + 7); the line is the server's line byte.
class ZOKCORE_API SmpteVrk334mHeader {
public:
    SmpteVrk334mHeader(std::uint8_t did, std::uint8_t sdid, std::uint16_t size, std::uint16_t ovxLineNumber)
        : m_did(did), m_sdid(sdid), m_size(size), m_ovxLineNumber(ovxLineNumber) {}
    std::uint8_t GetDid() const { return m_did; }
    std::uint8_t GetSdid() const { return m_sdid; }
    std::uint16_t GetSize() const { return m_size; }
    std::uint16_t GetOvxLineNumber() const { return m_ovxLineNumber; }
    MediaTypes::ancillaryFamily GetAncillaryFamily() const;

private:
    std::uint8_t m_did;
    std::uint8_t m_sdid;
    std::uint16_t m_size;
    std::uint16_t m_ovxLineNumber;
};

// Header fields of the block at data. Fewer than 16 bytes: std::runtime_error
// "buffer size is too small to read ancillary packetheader".
ZOKCORE_API VrkAncillaryPacketHeader ReadVrkAncillaryPacketHeader(const std::uint8_t* data, std::uint32_t size);
// Block size in bytes. Fewer than 8 bytes: std::runtime_error
// "buffer size is too small to read ancillary PacketHeaderSize".
ZOKCORE_API std::uint32_t ReadVrkAncillaryPacketHeaderSize(const std::uint8_t* data, std::uint32_t size);
// The packet at data, with or without a leading line byte (without one the
// given line is kept). Anything else, or a packet cut short before its data
// count: std::runtime_error "Failed to read smpte 334m infos".
ZOKCORE_API SmpteVrk334mHeader ReadVrk334mHeader(const std::uint8_t* data, std::uint32_t size, std::uint16_t line);

// The samples of the ancillary block at data, on track, timed and placed by
// the picture they belong to.
ZOKCORE_API std::vector<std::shared_ptr<IAncillarySample>> ExtractVrkAncillarySmpte334mFromOneVrkAncillaryPacket(
    const std::uint8_t* data, std::uint32_t size, const std::shared_ptr<const ITrack>& track,
    const std::shared_ptr<const IVideoSample>& picture);
// The samples of every ancillary block of a run of blocks. A block of size 0,
// or one that runs past the data, is an error.
ZOKCORE_API std::vector<std::shared_ptr<IAncillarySample>> ExtractVrkAncillarySampleFromBuffer(
    const std::uint8_t* data, std::uint32_t size, const std::shared_ptr<const ITrack>& track,
    const std::shared_ptr<const IVideoSample>& picture);
// Appends ExtractVrkAncillarySampleFromBuffer to samples; returns 0.
ZOKCORE_API int ExtractVrkPrivateData(const std::uint8_t* data, std::uint32_t size,
                          std::vector<std::shared_ptr<IAncillarySample>>& samples,
                          const std::shared_ptr<const ITrack>& track,
                          const std::shared_ptr<const IVideoSample>& picture);

// The ancillary block or blocks of a picture (two for an interlaced frame of
// two fields). Every sample needs parameters and a payload of at most 255
// bytes.
ZOKCORE_API std::shared_ptr<IBuffer> BuildVrkSmpte334mPacketsFromAncillarySamples(
    std::vector<std::shared_ptr<IAncillarySample>> samples, const std::shared_ptr<const IVideoSample>& picture);
ZOKCORE_API std::shared_ptr<IBuffer> MuxAncillarySamplesTo334mVrk(const std::vector<std::shared_ptr<IAncillarySample>>& samples,
                                                      const std::shared_ptr<const IVideoSample>& picture);

// Moves data past the private data blocks at the start of a frame and
// returns the bytes skipped; size becomes what is left (limited to the
// essence size an information block gives). A block of size 0, or one that
// runs past the data, is an error and moves nothing.
ZOKCORE_API std::uint32_t SkipVrkPrivateData(std::uint8_t*& data, std::uint32_t& size);
ZOKCORE_API std::uint32_t SkipVrkPrivateData(std::uint8_t*& data, unsigned long& size);
ZOKCORE_API std::uint32_t SkipVrkPrivateData(const std::uint8_t*& data, std::uint32_t& size);
ZOKCORE_API std::uint32_t SkipVrkPrivateData(const std::uint8_t*& data, unsigned long& size);

// Writes the XDCAM HD essence block and the GOP map block of one GOP at out
// and sets size to the bytes written. out must hold 256 bytes, the pictures'
// bytes and 512 more. A GOP of 16 pictures or more, or a picture that is not
// I, P or B, cannot be mapped: an error, and nothing is written.
ZOKCORE_API void XDCamHDFillVrkPrivateDataBlock(const std::shared_ptr<const IGOPSample>& gop,
                                    const std::vector<std::shared_ptr<const IBuffer>>& pictures, scan_mode scan,
                                    std::uint8_t* out, std::uint32_t& size);

}  // namespace zok

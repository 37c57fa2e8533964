#pragma once

#include "zokCore_export.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace MediaTypes {

// How a packet was or is to be carried: the SMPTE 436M wrapping-type byte,
// kept unchanged by the packet formats.
enum ancillaryWrappingType : int32_t {
    VANC_Frame = 1,
    VANC_Field1 = 2,
    VANC_Field2 = 3,
    VANC_ProgressiveFrame = 4,
};

enum ancillaryFamily : int32_t {
    Undefined = 0,
    closed_caption_cea608 = 1,
    closed_caption_cea708 = 2,
    World_System_Teletex = 3,
    MultiPacket = 4,
    Wide_Screen_Signaling = 5,
    video_payload_identification_smpte_352m = 6,
    AFD_SMPTE_2016 = 7,
    audio_metadata_smpte_2020 = 8,
};

}  // namespace MediaTypes

namespace zok {

// Describes an ancillary stream: DID, SDID, wrapping type and video line.
class ZOKCORE_API IAncillaryParameters {
public:
    // Always throws "not implemented".
    virtual bool IsEqual(const std::shared_ptr<const IAncillaryParameters>& other) const = 0;
    virtual ~IAncillaryParameters() = default;
    virtual MediaTypes::ancillaryFamily GetAncillaryFamily() const = 0;
    virtual uint8_t GetDataId() const = 0;
    virtual uint8_t GetSecondDataId() const = 0;
    virtual uint16_t GetLineNumber() const = 0;
    virtual MediaTypes::ancillaryWrappingType GetWrappingType() const = 0;
    virtual void DeepCopyFrom(const std::shared_ptr<const IAncillaryParameters>& other) = 0;
    // The indentation, "Ancillary ", then the family's name.
    virtual std::string GetPrettyPrint(uint32_t numberOfSpaces) const = 0;
};

class ZOKCORE_API AncillaryParameters : public IAncillaryParameters {
public:
    AncillaryParameters(uint8_t dataId, uint8_t secondDataId, MediaTypes::ancillaryWrappingType wrappingType,
                        uint16_t lineNumber);

    bool IsEqual(const std::shared_ptr<const IAncillaryParameters>& other) const override;
    MediaTypes::ancillaryFamily GetAncillaryFamily() const override;
    uint8_t GetDataId() const override;
    uint8_t GetSecondDataId() const override;
    uint16_t GetLineNumber() const override;
    MediaTypes::ancillaryWrappingType GetWrappingType() const override;
    void DeepCopyFrom(const std::shared_ptr<const IAncillaryParameters>& other) override;
    std::string GetPrettyPrint(uint32_t numberOfSpaces) const override;
    // Neither is implemented; both throw "The method or operation is not implemented.".
    virtual uint8_t GetCheckSum() const;
    virtual std::string GetPrettyPrint(uint32_t numberOfSpaces);

private:
    uint8_t m_dataId;
    uint8_t m_secondDataId;
    uint16_t m_lineNumber;
    MediaTypes::ancillaryWrappingType m_wrappingType;
};

// The fixed table from (DID, SDID) to ancillary family.
class ZOKCORE_API AncillaryIdHelper {
public:
    using IdToTypeArray = std::vector<std::pair<MediaTypes::ancillaryFamily, std::pair<uint8_t, uint8_t>>>;

    static const IdToTypeArray& GetIdToTypeArray();
    // Family of the first row matching both identifiers; 0 when none does.
    static MediaTypes::ancillaryFamily GetAncillaryFamily(uint8_t dataId, uint8_t secondDataId);
    // Identifiers of the family's first row; 0 for families outside the table.
    static uint8_t GetDataId(MediaTypes::ancillaryFamily family);
    static uint8_t GetSecondDataId(MediaTypes::ancillaryFamily family);

private:
    static IdToTypeArray BuildIdToTypeArray();
};

// Name the text dumps print for a family ("Undefined" outside the table).
ZOKCORE_API const char* GetAncillaryFamilyName(MediaTypes::ancillaryFamily family);

ZOKCORE_API std::shared_ptr<IAncillaryParameters> CreateAncillaryParameters(uint8_t dataId, uint8_t secondDataId,
                                                                MediaTypes::ancillaryWrappingType wrappingType,
                                                                uint16_t lineNumber);
ZOKCORE_API std::shared_ptr<IAncillaryParameters> CreateAncillaryParameters(
    const std::shared_ptr<const IAncillaryParameters>& other);

// Same family. Identifiers outside the table are family 0, so two unknown
// packets are compatible with each other.
ZOKCORE_API bool IsCompatible(const std::shared_ptr<const IAncillaryParameters>& a,
                  const std::shared_ptr<const IAncillaryParameters>& b);

}  // namespace zok

/*
 * Keeps the values that describe an ancillary stream and derives its family from them when asked.
 * The family is not stored: each request looks the two identifiers up in one constant table, so it
 * is right again as soon as DeepCopyFrom has replaced them. Printing and IsCompatible both rest on
 * that lookup, and the same table is read in reverse to find the identifiers of a family.
 */
#include "zok/core/anc/ancillary_parameters.h"

#include "zok/core/media/check.h"
#include "zok/core/media/types.h"

#include <iterator>
#include <stdexcept>

namespace zok {

namespace {
constexpr const char* kNotImplemented = "The method or operation is not implemented.";
}  // namespace

AncillaryParameters::AncillaryParameters(uint8_t dataId, uint8_t secondDataId,
                                         MediaTypes::ancillaryWrappingType wrappingType, uint16_t lineNumber)
    : m_dataId(dataId), m_secondDataId(secondDataId), m_lineNumber(lineNumber), m_wrappingType(wrappingType) {}

bool AncillaryParameters::IsEqual(const std::shared_ptr<const IAncillaryParameters>&) const {
    throw std::runtime_error("not implemented");
}

MediaTypes::ancillaryFamily AncillaryParameters::GetAncillaryFamily() const {
    return AncillaryIdHelper::GetAncillaryFamily(m_dataId, m_secondDataId);
}

uint8_t AncillaryParameters::GetDataId() const { return m_dataId; }
uint8_t AncillaryParameters::GetSecondDataId() const { return m_secondDataId; }
uint16_t AncillaryParameters::GetLineNumber() const { return m_lineNumber; }
MediaTypes::ancillaryWrappingType AncillaryParameters::GetWrappingType() const { return m_wrappingType; }

// The null check comes before the first assignment, so a refused copy leaves this object as it
// was. The source is read through the interface and may be another implementation.
void AncillaryParameters::DeepCopyFrom(const std::shared_ptr<const IAncillaryParameters>& other) {
    CheckNotNull("ancillary parameters to copy from are null", other);
    m_dataId = other->GetDataId();
    m_secondDataId = other->GetSecondDataId();
    m_wrappingType = other->GetWrappingType();
    m_lineNumber = other->GetLineNumber();
}

// Identifiers 0x61 and 0x02 print as "Ancillary closed_caption_cea608" after the indentation. The
// interface declares just this const overload, so calls through it arrive here even for a
// non-const object.
std::string AncillaryParameters::GetPrettyPrint(uint32_t numberOfSpaces) const {
    return PrintNumberOfSpaces(numberOfSpaces) + "Ancillary " + GetAncillaryFamilyName(GetAncillaryFamily());
}

uint8_t AncillaryParameters::GetCheckSum() const { throw std::runtime_error(kNotImplemented); }

std::string AncillaryParameters::GetPrettyPrint(uint32_t) { throw std::runtime_error(kNotImplemented); }

// Lookups take the first match, so a repeated identifier pair or family would hide the later row.
// Families from MultiPacket upwards have no row and are never returned by GetAncillaryFamily.
AncillaryIdHelper::IdToTypeArray AncillaryIdHelper::BuildIdToTypeArray() {
    return {
        {MediaTypes::Undefined, {0x00, 0x00}},
        {MediaTypes::closed_caption_cea608, {0x61, 0x02}},
        {MediaTypes::closed_caption_cea708, {0x61, 0x01}},
        {MediaTypes::World_System_Teletex, {0x43, 0x02}},
    };
}

const AncillaryIdHelper::IdToTypeArray& AncillaryIdHelper::GetIdToTypeArray() {
    // Built once, thread-safely, on first use; lives until exit.
    static const IdToTypeArray table = BuildIdToTypeArray();
    return table;
}

// Both identifiers must match: 0x61 with 0x01 passes over the cea608 row, which differs only in
// the second, and gives cea708.
MediaTypes::ancillaryFamily AncillaryIdHelper::GetAncillaryFamily(uint8_t dataId, uint8_t secondDataId) {
    for (const auto& [family, ids] : GetIdToTypeArray()) {
        if (ids.first == dataId && ids.second == secondDataId) return family;
    }
    return MediaTypes::Undefined;
}

// A result of 0 is ambiguous: Undefined has a row holding 0, and a family without a row, such as
// AFD_SMPTE_2016, gives 0 too.
uint8_t AncillaryIdHelper::GetDataId(MediaTypes::ancillaryFamily family) {
    for (const auto& [rowFamily, ids] : GetIdToTypeArray()) {
        if (rowFamily == family) return ids.first;
    }
    return 0;
}

// Searches in the same order as GetDataId, so the two results belong to one row: 0x61 and 0x01 for
// cea708.
uint8_t AncillaryIdHelper::GetSecondDataId(MediaTypes::ancillaryFamily family) {
    for (const auto& [rowFamily, ids] : GetIdToTypeArray()) {
        if (rowFamily == family) return ids.second;
    }
    return 0;
}

// The family's number is the index, so the names must stay in the order of the enum values.
const char* GetAncillaryFamilyName(MediaTypes::ancillaryFamily family) {
    static const char* const kNames[] = {"Undefined",
                                         "closed_caption_cea608",
                                         "closed_caption_cea708",
                                         "World_System_Teletex",
                                         "MultiPacket",
                                         "Wide_Screen_Signaling",
                                         "video_payload_identification_smpte_352m",
                                         "AFD_SMPTE_2016",
                                         "audio_metadata_smpte_2020"};
    // The enum is signed, so negative values need their own test. With nine names, 8 is the last
    // valid index; 9 and -1 both give "Undefined".
    if (family < 0 || family >= static_cast<int32_t>(std::size(kNames))) return kNames[0];
    return kNames[family];
}

std::shared_ptr<IAncillaryParameters> CreateAncillaryParameters(uint8_t dataId, uint8_t secondDataId,
                                                                MediaTypes::ancillaryWrappingType wrappingType,
                                                                uint16_t lineNumber) {
    return std::make_shared<AncillaryParameters>(dataId, secondDataId, wrappingType, lineNumber);
}

// Makes an independent object: later changes to the copy or the source do not reach the other.
std::shared_ptr<IAncillaryParameters> CreateAncillaryParameters(
    const std::shared_ptr<const IAncillaryParameters>& other) {
    CheckNotNull("ancillary parameters to copy are null", other);
    return std::make_shared<AncillaryParameters>(other->GetDataId(), other->GetSecondDataId(),
                                                 other->GetWrappingType(), other->GetLineNumber());
}

// Line number and wrapping type are ignored. Two cea608 streams on different lines are compatible;
// cea608 and cea708 are not, though they share 0x61.
bool IsCompatible(const std::shared_ptr<const IAncillaryParameters>& a,
                  const std::shared_ptr<const IAncillaryParameters>& b) {
    CheckNotNull("ancillary parameters to compare are null", a);
    CheckNotNull("ancillary parameters to compare are null", b);
    return a->GetAncillaryFamily() == b->GetAncillaryFamily();
}

}  // namespace zok

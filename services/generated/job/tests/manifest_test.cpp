// Names of the job unit that the rest of the program relies on. A generator
// change that renames or reshapes one of them breaks this file's build.
#include <string>
#include <ctime>
#include <tuple>
#include <type_traits>
#include <vector>

#include "services/generated/job/tests/JobFixture.h"

namespace {

// Exact type equality: no conversion counts, so int against long fails, while an alias equals the
// type it stands for. decltype on a class member gives its declared type without an object, which
// lets these checks run entirely at compile time.
template <class A, class B>
constexpr bool kSame = std::is_same_v<A, B>;

// Classes, their members and how each is held.
static_assert(kSame<decltype(job::vrktyp__Dictionary::Item), std::vector<job::_vrktyp__Dictionary_Item>>);
static_assert(kSame<decltype(job::_vrktyp__Dictionary_Item::Key), std::string>);
static_assert(kSame<decltype(job::_vrktyp__Dictionary_Item::Value), std::string>);
static_assert(kSame<decltype(job::vrktyp__FieldsToMap::FieldToMap), std::vector<job::_vrktyp__FieldsToMap_FieldToMap>>);
static_assert(kSame<decltype(job::_vrktyp__FieldsToMap_FieldToMap::__item), std::string>);
static_assert(kSame<decltype(job::_vrktyp__FieldsToMap_FieldToMap::name), std::string>);
// Enums keeps each child as unparsed XML text, so vrktyp__Enum objects are not reached through
// this vector; vrktyp__Enum itself, by contrast, holds its values as parsed strings.
static_assert(kSame<decltype(job::vrktyp__Enums::Enum), std::vector<char*>>);  // literal XML
static_assert(kSame<decltype(job::vrktyp__Enum::Value), std::vector<std::string>>);
static_assert(kSame<decltype(job::vrktyp__Enum::name), std::string>);
// A pointer marks an optional member: null means absent, which a string held by value, such as
// name above, cannot tell from empty.
static_assert(kSame<decltype(job::vrktyp__Enum::className), std::string*>);
static_assert(kSame<decltype(job::vrktyp__DTC::__item), std::string>);
static_assert(kSame<decltype(job::vrktyp__DTC::type), job::vrktyp__PrimaryTC>);
static_assert(kSame<decltype(job::vrktyp__AudioChannelsMap::__item), std::string>);
static_assert(kSame<decltype(job::vrktyp__AudioChannelsMap::BroadcastWave), bool>);
static_assert(kSame<decltype(job::vrktyp__VrkEnum::__item), std::string>);
static_assert(kSame<decltype(job::vrktyp__Dictionary::soap), struct soap*>);

// Referencing kinds: derived classes, optional members through pointers, the
// path mappings held by value.
static_assert(std::is_base_of_v<job::ns2__ReferencingAbstract, job::ns2__FinalCutProReferencing> &&
              std::is_base_of_v<job::ns2__ReferencingAbstract, job::ns2__AdobeReferencing> &&
              std::is_base_of_v<job::ns2__ReferencingAbstract, job::ns2__TolvoReferencing> &&
              std::is_base_of_v<job::ns2__ReferencingAbstract, job::ns2__VrkEDLReferencing> &&
              std::is_base_of_v<job::ns2__ReferencingAbstract, job::ns2__AvidWebServicesReferencing>);
// Pointers to the base let one list hold the different referencing kinds; elements held by value
// would be cut down to ReferencingAbstract and lose their derived members.
static_assert(kSame<decltype(job::ns2__Referencings::Referencing), std::vector<job::ns2__ReferencingAbstract*>>);
static_assert(kSame<decltype(job::ns2__ReferencingAbstract::MasterID), std::string*>);
static_assert(kSame<decltype(job::ns2__ReferencingAbstract::failureMode), job::vrktyp__FailureMode*>);
static_assert(kSame<decltype(job::ns2__ReferencingAbstract::generation), job::vrktyp__ActivationMode*>);
static_assert(kSame<decltype(job::ns2__FinalCutProReferencing::EDLTargetPath), job::ns2__EDLTargetPath*>);
static_assert(kSame<decltype(job::ns2__FinalCutProReferencing::FieldsToMap), job::vrktyp__FieldsToMap*>);
static_assert(kSame<decltype(job::ns2__AvidWebServicesReferencing::masterMobIDGeneration),
                    job::ns2__MasterMobIDGeneration*>);
// The pointer keeps an absent policy apart from a policy that was given, such as Overwrite with
// its code 1, so test for null before reading the value.
static_assert(kSame<decltype(job::ns2__EDLTargetPath::filenameCollisionPolicy), job::vrktyp__FilenameCollisionPolicy*>);
// Mappings are held by value, so no element can be null, but a pointer or reference to one is no
// longer valid after the vector grows and reallocates.
static_assert(kSame<decltype(job::ns2__PathMappingTable::PathMapping),
                    std::vector<job::_ns2__PathMappingTable_PathMapping>>);
static_assert(kSame<decltype(job::_ns2__PathMappingTable_PathMapping::unc), std::string>);
static_assert(kSame<decltype(job::ns2__CheckIn::password), std::string*>);
// Taking an address demands that the function is declared and not overloaded, and that is the
// whole check: the tuple takes a pointer of any signature, so changed parameters would pass here.
// The maybe_unused attribute is there because nothing reads the tuple.
[[maybe_unused]] constexpr auto kPointerForms = std::make_tuple(
    &job::soap_in_PointerTons2__ReferencingAbstract, &job::soap_out_PointerTons2__ReferencingAbstract,
    &job::soap_in_PointerTons2__EDLTargetPath, &job::soap_in_PointerTons2__CheckIn, &job::soap_in_PointerTons2__XMP,
    &job::soap_in_PointerTons2__PathMappingTable, &job::soap_in_PointerTovrktyp__FieldsToMap,
    &job::soap_in_PointerTovrktyp__FailureMode, &job::soap_in_PointerTovrktyp__ReferencingMode,
    &job::soap_in_PointerTovrktyp__ActivationMode, &job::soap_in_PointerTovrktyp__FilenameCollisionPolicy,
    &job::soap_in_PointerTons2__MasterMobIDGeneration, &job::soap_in_std__vectorTemplateOfPointerTons2__ReferencingAbstract,
    &job::soap_in_std__vectorTemplateOf_ns2__PathMappingTable_PathMapping);

// Clip metadata: the root element class, member forms of the document, the
// records, the lists and the mixed content.
static_assert(std::is_base_of_v<job::vrkmeta__Vrk_USCOREMetadatasType, job::_vrkmeta__Vrk_USCOREMetadatas>);
static_assert(kSame<decltype(job::vrkmeta__Vrk_USCOREMetadatasType::Clips_USCOREInfos), job::vrkmeta__Clip_USCOREInfosType*>);
// The format is held by value and can be read at once; File_USCOREGrowing on the next line is a
// pointer and must be tested for null first.
static_assert(kSame<decltype(job::vrkmeta__General_USCOREInfosType::File_USCOREFormat_USCOREHiRes), job::vrktyp__FileFormat>);
static_assert(kSame<decltype(job::vrkmeta__General_USCOREInfosType::File_USCOREGrowing), job::vrktyp__FileGrowing*>);
static_assert(kSame<decltype(job::vrkmeta__Clip_USCOREInfosType::Clip), std::vector<job::vrkmeta__ClipType*>>);
static_assert(kSame<decltype(job::vrkmeta__Other_USCOREClip_USCOREInfosType::__any), std::vector<char*>>);
// vrktyp__UmID is an alias of std::string, so this member would also equal std::string*; kSame
// cannot tell the two spellings apart. The distinction lives in the separate reader functions and
// type numbers checked further down.
static_assert(kSame<decltype(job::vrkmeta__Tarro_USCOREClip_USCOREInfosType::Ovx_USCOREUmID), job::vrktyp__UmID*>);
static_assert(kSame<decltype(job::vrkmeta__Tarro_USCOREClip_USCOREInfosType::Ovx_USCORENumClip), job::vrktyp__ClipNb*>);
static_assert(kSame<decltype(job::vrkmeta__Tarro_USCOREFile_USCOREInfosType::Ovx_USCOREVideo_USCOREAspect_USCORERatio),
                    job::vrkmeta__Ovx_USCOREVideo_USCOREAspect_USCORERatio*>);
static_assert(kSame<decltype(job::_vrkmeta__Ovx_USCOREAudio_USCOREChannels::Ovx_USCOREAudio_USCOREChannel),
                    std::vector<job::vrktyp__AudioCodec>>);
static_assert(kSame<decltype(job::vrkmeta__LogType::TC), std::string>);
static_assert(kSame<decltype(job::vrkmeta__KeywordsType::Keyword), std::vector<job::vrkmeta__KeywordType*>>);
static_assert(kSame<decltype(job::vrkmeta__KeywordType::Type), job::vrktyp__TypeOfKeyword>);
// In gSOAP a member with a leading double underscore has no XML element of its own: each entry is
// one round of a repeated sequence, held by value, and its members appear directly inside the user
// field.
static_assert(kSame<decltype(job::vrkmeta__UserFieldType::__UserFieldType_sequence),
                    std::vector<job::__vrkmeta__UserFieldType_sequence>>);
static_assert(kSame<decltype(job::__vrkmeta__UserFieldType_sequence::Values), job::vrkmeta__UserFieldValuesType*>);
static_assert(kSame<decltype(job::vrkmeta__UserFieldType::__mixed), char*>);
static_assert(kSame<decltype(job::vrkmeta__UserFieldDescriptionType::Default),
                    job::_vrkmeta__UserFieldDescriptionType_Default>);
// This member is spelled Userfield, with a small f, while vrkmeta__UserFieldsType uses UserField.
// Both spellings are fixed here and cannot be exchanged.
static_assert(kSame<decltype(job::vrkmeta__UserFieldsDescriptionType::Userfield),
                    std::vector<job::vrkmeta__UserFieldDescriptionType*>>);
static_assert(kSame<decltype(job::vrkmeta__UserFieldsType::UserField), std::vector<job::vrkmeta__UserFieldType*>>);
[[maybe_unused]] constexpr auto kMetadataForms = std::make_tuple(
    &job::soap_in_PointerTovrktyp__UmID, &job::soap_out_PointerTovrktyp__UmID, &job::soap_in_PointerTovrktyp__ClipName,
    &job::soap_in_PointerTovrktyp__Keyword, &job::soap_in_PointerTovrktyp__MaterialID,
    &job::soap_in_PointerTovrktyp__VarID, &job::soap_in_PointerTovrktyp__TC64, &job::soap_in_PointerTovrktyp__Rating,
    &job::soap_in_PointerTovrktyp__VideoCodec, &job::soap_in_PointerTovrktyp__TC_USCORESystem,
    &job::soap_in_PointerTovrktyp__PrimaryTC, &job::soap_in_PointerTovrktyp__UserTC,
    &job::soap_in_PointerTovrktyp__FillAndKeyType, &job::soap_in_PointerTovrktyp__NbVideos,
    &job::soap_in_PointerTovrkmeta__Clip_USCOREInfosType, &job::soap_in_PointerTo_vrkmeta__Ovx_USCOREAudio_USCOREChannels,
    &job::soap_in__vrkmeta__Vrk_USCOREMetadatas, &job::soap_in___vrkmeta__UserFieldType_sequence);

// Classes have the virtual per-type operations.
static_assert(std::is_polymorphic_v<job::vrktyp__Dictionary>);
// The full member pointer type fixes constness too: soap_in fills the object and is not const,
// while soap_out leaves it unchanged and is. The results differ in kind: soap_in returns a
// pointer, null on failure, and soap_out returns an error code, SOAP_OK on success.
static_assert(kSame<decltype(&job::vrktyp__Dictionary::soap_in),
                    void* (job::vrktyp__Dictionary::*)(struct soap*, const char*, const char*)>);
static_assert(kSame<decltype(&job::vrktyp__Dictionary::soap_out),
                    int (job::vrktyp__Dictionary::*)(struct soap*, const char*, int, const char*) const>);

// Simple types: strings, integers, and enumerations held as 32-bit codes.
static_assert(kSame<job::vrktyp__UmID, std::string> && kSame<job::vrktyp__ClipName, std::string> &&
              kSame<job::vrktyp__LongClipName, std::string> && kSame<job::vrktyp__TimecodeStr, std::string> &&
              kSame<job::vrktyp__QzlID, std::string> && kSame<job::vrktyp__DTCBase, std::string>);
// ClipNb and CameraPref are both plain int, so overloads and templates cannot tell them apart;
// code that needs the difference has to use the type number or the function name.
static_assert(kSame<job::vrktyp__SerialNumber, unsigned int> && kSame<job::vrktyp__ClipNb, int> &&
              kSame<job::vrktyp__CameraPref, int>);
// Asks for int itself: an enumeration based on unsigned int has the same size but fails here, so a
// code can be copied to and from int without a change of sign.
static_assert(kSame<std::underlying_type_t<job::vrktyp__FilenameCollisionPolicy>, int> &&
              kSame<std::underlying_type_t<job::entities__KeepPartial>, int> &&
              kSame<std::underlying_type_t<job::vrktyp__VideoCodec>, int>);
// Names ending in a number carry it as their code, so VideoCodec__200 is 200. KeepPartial__True is
// 2, so casting the bool true, which is 1, gives a different value. EntityType__Job is 0, which is
// what a zero-initialised field of that type holds.
static_assert(job::vrktyp__FilenameCollisionPolicy__Overwrite == 1 && job::entities__KeepPartial__True == 2 &&
              job::vrktyp__FrameAccuracy__Accurate == 1 && job::vrktyp__NbVideos__10 == 10 &&
              job::vrktyp__VideoCodec__200 == 200 && job::vrktyp__JobStatus__5 == 5 &&
              job::vrktyp__TC_USCORESystem__5 == 5 && job::entities__EntityType__Job == 0);

// Free functions of the type families.
[[maybe_unused]] constexpr auto kFunctions = std::make_tuple(
    &job::soap_in_vrktyp__UmID, &job::soap_out_vrktyp__UmID, &job::soap_in_vrktyp__SerialNumber,
    &job::soap_s2vrktyp__FilenameCollisionPolicy, &job::soap_vrktyp__FilenameCollisionPolicy2s,
    &job::soap_in_entities__KeepPartial, &job::soap_out_entities__KeepPartial, &job::soap_s2vrktyp__VideoCodecStr,
    &job::soap_in_vrktyp__Dictionary, &job::soap_out_vrktyp__Dictionary, &job::soap_instantiate_vrktyp__Dictionary,
    &job::soap_in__vrktyp__Dictionary_Item, &job::soap_in__vrktyp__FieldsToMap_FieldToMap,
    &job::soap_in_std__vectorTemplateOf_vrktyp__Dictionary_Item,
    &job::soap_out_std__vectorTemplateOf_vrktyp__Dictionary_Item,
    &job::soap_in_std__vectorTemplateOfstd__string, &job::soap_in_std__vectorTemplateOf_XML,
    &job::soap_in_PointerTostd__string, &job::soap_out_PointerTostd__string, &job::soap_read_vrktyp__Enums,
    &job::soap_write_vrktyp__Enums);

// The registry.
static_assert(kSame<decltype(&job::soap_getelement), void* (*)(struct soap*, const char*, int*)>);
// The object comes in as const void*, so the compiler cannot check it: the last int is the type
// number and has to match the object's real class.
static_assert(kSame<decltype(&job::soap_putelement), int (*)(struct soap*, const void*, const char*, int, int)>);
static_assert(kSame<decltype(&job::soap_ignore_element), int (*)(struct soap*)>);
static_assert(kSame<decltype(&job::soap_getindependent), int (*)(struct soap*)>);
static_assert(kSame<decltype(&job::soap_putindependent), int (*)(struct soap*)>);
static_assert(
    kSame<decltype(&job::soap_instantiate), void* (*)(struct soap*, int, const char*, const char*, size_t*)>);
// The clean-up partner of soap_instantiate: a soap_clist entry records an allocated object and its
// type number, which this function uses to run the right delete.
static_assert(kSame<decltype(&job::soap_fdelete), int (*)(struct soap*, struct soap_clist*)>);

// Type numbers are distinct per type.
static_assert(SOAP_TYPE_job_vrktyp__Dictionary != SOAP_TYPE_job__vrktyp__Dictionary_Item &&
              SOAP_TYPE_job_vrktyp__UmID != SOAP_TYPE_job_std__string &&
              SOAP_TYPE_job_vrktyp__SerialNumber != SOAP_TYPE_job_unsignedInt);

// Job kinds and the entities they hold: the derivation trees, the member
// forms the request parser reads (base pointers for polymorphic members,
// values for required simple members, literal XML as text), the two umId
// strings and the image kind held by value, and the pointer forms that the
// holders outside these schemas use.
template <class Base, class... Derived>
constexpr bool kDerives = (std::is_base_of_v<Base, Derived> && ...);
// The fold joins one is_base_of_v per listed class with &&, so a single class that stops deriving
// fails the whole assertion. Without this derivation an entities__Job pointer could not refer to,
// say, a TransferJob, nor be cast down to it.
static_assert(kDerives<job::entities__Job, job::qvn__TransferJob, job::qvn__GrabJob, job::qvn__UpdateJob,
                       job::qvn__CancelJob, job::qvn__DeleteMediaJob, job::qvn__MoveFileJob,
                       job::qvn__CreateMetadataJob, job::qvn__ReferenceJob>);
// The base is also used as a kind of its own: an agent without xsi:type is read as plain
// entities__Agent, so casts to both derived classes can give null for a valid agent.
static_assert(kDerives<job::entities__Agent, job::entities__JobInitiator, job::entities__JobProcessor>);
static_assert(kDerives<job::entities__SourceAbstract, job::entities__MediaSources, job::entities__SourceAudio,
                       job::entities__SourceEDL, job::entities__SourceGraphicalSequence>);
static_assert(kDerives<job::entities__SourceMediaAbstract, job::entities__SourceMediaClip,
                       job::entities__SourceMediaFile>);
// MetadataNone is a class like the others, so an element of that kind gives a non-null pointer; a
// test for null does not detect it.
static_assert(kDerives<job::entities__MetadataAbstract, job::entities__MetadataNone, job::entities__MetadataSource,
                       job::entities__MetadataSourcePartial, job::entities__MetadataSourcePath,
                       job::entities__MetadataSourceCustom>);
static_assert(kDerives<job::entities__Dest, job::entities__DestAvidTM, job::entities__DestClip, job::entities__DestFile,
                       job::entities__DestReferencing>);
// DestMetadata inherits the generic members, so SerialNumber and Keywords, checked below for
// GenericMetadata, are also reached through Dests::CommonMetadata.
static_assert(kDerives<job::entities__GenericMetadata, job::entities__DestMetadata>);
static_assert(kDerives<job::entities__FormatClip, job::entities__FormatClipEncoderProfile,
                       job::entities__FormatClipEncoderProfileCollection, job::entities__FormatClipSameAsDest,
                       job::entities__FormatClipSameAsSource>);
// Clip and file formats are two separate trees. Their class names run parallel, but a FormatFile
// pointer cannot hold a FormatClip kind, so an encoder profile has one class in each.
static_assert(kDerives<job::entities__FormatFile, job::entities__FormatFileEncoderProfile,
                       job::entities__FormatFileEncoderProfileCollection, job::entities__FormatFileSameAsSource,
                       job::entities__FormatFileWrapperProfile>);
static_assert(kDerives<job::entities__EncoderProfileAbstract, job::entities__EncoderProfile>);
static_assert(kDerives<job::entities__Boundaries, job::entities__BoundariesTC32, job::entities__BoundariesTC64>);
// A timecode is given either as text or by name, and a pointer to the base does not say which;
// code finds out with a cast. TC32 and TC64 have separate classes for this.
static_assert(kDerives<job::entities__TC32, job::entities__TC32Specified, job::entities__TC32ByName>);
static_assert(kDerives<job::entities__TC64, job::entities__TC64Specified, job::entities__TC64ByName>);
static_assert(kDerives<job::entities__Image, job::entities__ImageTC32, job::entities__ImageTC64>);
static_assert(kDerives<job::entities__ComplexMediaDestGrab, job::entities__Media3DDestGrab,
                       job::entities__MultiViewMediaDestGrab>);
static_assert(kDerives<job::entities__GrabInterval, job::entities__IntervalInFields>);

// time_t is a number with no time zone attached: 2026-12-27T10:00:00Z is held as 1798365600, the
// seconds since the epoch.
static_assert(kSame<decltype(job::entities__Job::CreationDateTime), time_t>);
static_assert(kSame<decltype(job::entities__Job::Agents), job::entities__Agents*>);
static_assert(kSame<decltype(job::entities__Agents::Agent), std::vector<job::entities__Agent*>>);
static_assert(kSame<decltype(job::entities__Configurations::Configuration),
                    std::vector<job::entities__ConfigurationAbstract*>>);
// A transfer may take its source from several kinds, so the member is the abstract base and needs
// a cast, whereas a grab's source on the next line is already MediaSources.
static_assert(kSame<decltype(job::qvn__TransferJob::Source), job::entities__SourceAbstract*>);
static_assert(kSame<decltype(job::qvn__GrabJob::Source), job::entities__MediaSources*>);
static_assert(kSame<decltype(job::qvn__UpdateJob::jobId), LONG64>);
static_assert(kSame<decltype(job::qvn__CancelJob::jobId), LONG64>);
static_assert(kSame<decltype(job::qvn__MoveFileJob::Source), job::entities__SourceMediaFile*>);
static_assert(kSame<decltype(job::qvn__MoveFileJob::Dest), job::entities__DestFileSimple*>);
static_assert(kSame<decltype(job::entities__Agent::Name), std::string>);
static_assert(kSame<decltype(job::entities__Agent::Version), std::string*>);
static_assert(kSame<decltype(job::entities__MediaSources::Media), std::vector<job::entities__SourceMediaAbstract*>>);
static_assert(kSame<decltype(job::entities__MediaSources::Boundaries), job::entities__Boundaries*>);
static_assert(kSame<decltype(job::entities__SourceMediaClip::umId), std::string*>);
// A pointer to bool has three states. Testing the pointer answers whether the value was given, and
// it must be dereferenced to learn whether it is true; null is neither true nor false.
static_assert(kSame<decltype(job::entities__SourceMediaClip::isIngest), bool*>);
static_assert(kSame<decltype(job::entities__SourceMediaClip::essence), job::vrktyp__Essence*>);
static_assert(kSame<decltype(job::entities__SourceEDL::vrkedl__edl), job::_vrkedl__edl*>);
// Through the pointer, a given value of 0 stays different from no value: the first is a pointer to
// 0, the second is null.
static_assert(kSame<decltype(job::entities__SourceEDL::GuardbandIn), int*>);
static_assert(kSame<decltype(job::entities__SourceAudio::Picture), job::_entities__SourceAudio_Picture*>);
static_assert(kSame<decltype(job::entities__SourceGraphicalSequence::Audio),
                    job::_entities__SourceGraphicalSequence_Audio*>);
static_assert(kSame<decltype(job::entities__GigE::port), int*>);
static_assert(kSame<decltype(job::entities__GigE::IPAddress1), std::string>);
// By value here and in MetadataSourcePath, but a pointer in SourceMediaClip above, so code shared
// between them has to treat the clip's umId as possibly null.
static_assert(kSame<decltype(job::entities__MetadataSource::umId), std::string>);
static_assert(kSame<decltype(job::entities__MetadataSource::Vrk_USCOREMetadatas),
                    job::vrkmeta__Vrk_USCOREMetadatasType*>);
static_assert(kSame<decltype(job::entities__MetadataSourcePath::umId), std::string>);
static_assert(kSame<decltype(job::entities__MetadataSourcePath::location), std::string>);
static_assert(kSame<decltype(job::entities__MetadataSourcePartial::__any), std::vector<char*>>);
static_assert(kSame<decltype(job::entities__MetadataSourceCustom::MetadataDictionary), job::vrktyp__Dictionary*>);
static_assert(kSame<decltype(job::entities__Dests::Dest), std::vector<job::entities__Dest*>>);
static_assert(kSame<decltype(job::entities__Dests::CommonMetadata), job::entities__DestMetadata*>);
static_assert(kSame<decltype(job::entities__Dest::keepPartial), job::entities__KeepPartial*>);
static_assert(kSame<decltype(job::entities__DestFile::path), std::string>);
static_assert(kSame<decltype(job::entities__DestFile::Format), job::entities__FormatFile*>);
static_assert(kSame<decltype(job::entities__DestFile::Referencings), job::ns2__Referencings*>);
static_assert(kSame<decltype(job::entities__DestClip::Format), job::entities__FormatClip*>);
static_assert(kSame<decltype(job::entities__UmIdExt::mode), job::entities__IdUsageMode>);
static_assert(kSame<decltype(job::entities__UmIdExt::value), std::string*>);
static_assert(kSame<decltype(job::entities__GenericMetadata::SerialNumber), std::string*>);
static_assert(kSame<decltype(job::entities__GenericMetadata::Keywords), job::vrkmeta__KeywordsType*>);
static_assert(kSame<decltype(job::_entities__GenericMetadata_FreeMetadata::__any), std::vector<char*>>);
// One text pointer, unlike the vectors of the free and partial metadata: the profile is a single
// piece of XML handed on as text. gSOAP keeps such text with the context, so copy it if it is
// needed after the context ends.
static_assert(kSame<decltype(job::entities__FormatFileEncoderProfile::__any), char*>);
static_assert(kSame<decltype(job::entities__FormatFileWrapperProfile::__any), char*>);
static_assert(kSame<decltype(job::entities__EncoderProfile::__any), char*>);
static_assert(kSame<decltype(job::entities__CodecMapping::OriginalCodec), job::vrktyp__VideoCodecStr>);
static_assert(kSame<decltype(job::entities__CodecMapping::DestinationEncoderProfile),
                    job::entities__EncoderProfileAbstract*>);
static_assert(kSame<decltype(job::entities__BoundariesTC64::tcType), job::vrktyp__PrimaryTC>);
// Declared as the class with an explicit timecode, so a timecode by name is not possible here,
// while ShortIn is the base and may be either.
static_assert(kSame<decltype(job::entities__BoundariesTC32::ProtectIn), job::entities__TC32Specified*>);
static_assert(kSame<decltype(job::entities__BoundariesTC32::ShortIn), job::entities__TC32*>);
static_assert(kSame<decltype(job::entities__TC64Specified::timecode), std::string>);
static_assert(kSame<decltype(job::entities__TC32ByName::name), job::entities__TimecodeName>);
static_assert(kSame<decltype(job::entities__Image::kind), job::vrktyp__ImageKind>);
static_assert(kSame<decltype(job::entities__ImageTC32::Location), job::entities__TC32*>);
static_assert(kSame<decltype(job::entities__MultipleMediaDestGrab::Media),
                    std::vector<job::entities__ComplexMediaDestGrab*>>);
static_assert(kSame<decltype(job::entities__DestAutoGrab::Interval), job::entities__GrabInterval*>);
// A char pointer compares by address and may be null; make a std::string of it, after a null test,
// to compare its text.
static_assert(kSame<decltype(job::entities__Property::Value), char*>);
// Like the tuples above, this fixes names, not signatures. Readers for a pointer to a base class,
// such as soap_in_PointerToentities__Dest, are the ones that meet xsi:type and may create a
// derived object.
[[maybe_unused]] constexpr auto kEntityPointerForms = std::make_tuple(
    &job::soap_in_PointerToentities__SourceAbstract, &job::soap_in_PointerToentities__Dest,
    &job::soap_in_PointerToentities__Boundaries, &job::soap_in_PointerToentities__TC32,
    &job::soap_in_PointerToentities__TC64, &job::soap_in_PointerToentities__Image,
    &job::soap_in_PointerToentities__MetadataAbstract, &job::soap_in_PointerToentities__FormatFile,
    &job::soap_in_PointerToentities__FormatClip, &job::soap_in_PointerToentities__ComplexMediaDestGrab,
    &job::soap_in_PointerToentities__Property, &job::soap_in_PointerTovrktyp__Action,
    &job::soap_in_PointerTovrktyp__VideoCodecStr, &job::soap_in_PointerTovrktyp__JobID,
    &job::soap_in_PointerTovrktyp__DateTimeStr, &job::soap_in_PointerToentities__EntityType,
    &job::soap_in_PointerTovrkmeta__UserFieldEnumerationType, &job::soap_out_PointerTovrktyp__Percentage);

}  // namespace

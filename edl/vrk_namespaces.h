#pragma once

// Namespace URIs of the maker's XML vocabularies. Every writer of the maker's
// documents (EDL, clip metadata, SOAP schema, editing-system texts) takes its
// URIs from here so that they stay one and the same.
namespace vrk {

inline constexpr const char* kMakerWebHost = "http://www.vrksystems.example";
inline constexpr const char* kEdlNamespace = "http://www.vrksystems.example/Vrk_EDL";
inline constexpr const char* kMetadataNamespace = "http://www.vrksystems.example/XMLSchema/Metadatas/";
inline constexpr const char* kEdlSchemaLocation = "http://www.vrksystems.example/XMLSchema/v2/Vrk_EDL.xsd";
// The custom XMP namespace of the Adobe side files (suggested prefix "VRK")
// and the key prefix of the fcpxml asset metadata.
inline constexpr const char* kXmpNamespace = "http://www.vrksystems.example/XMP/";
inline constexpr const char* kXmpPrefix = "VRK";
inline constexpr const char* kFcpXmlMetadataPrefix = "example.vrksystems.fcpxml.metadata.";
inline constexpr const char* kXmlSchemaInstanceNamespace = "http://www.w3.org/2001/XMLSchema-instance";

}  // namespace vrk

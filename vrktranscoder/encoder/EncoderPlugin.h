/*
 * Exposes a C++ encoder object to a host through plain exported functions. CreateEncoder builds
 * the object and hands out its base-class address as an opaque handle; the later calls turn that
 * handle back with Of and forward to the object until Vrk_Free_Encoder deletes it. The macros
 * expand to function definitions with fixed names, so a library can use them for one encoder class
 * only. Functions that return a status answer a null handle with kNullHandle.
 */
#pragma once

// The flat functions of an encoder plug-in over its encoder class (derived
// from CVrkEncoder). One plug-in source file writes
//   VRK_ENCODER_PLUGIN(CMyEncoder, "enc_my.so")
// and links with the export pattern "^Vrk_". The handle is the object's
// address; no exception leaves the frame entry. A plug-in without the last
// error entry writes VRK_ENCODER_PLUGIN_CORE in its place.

#include <cstdio>
#include <new>
#include <string>

#include "vrktranscoder/encoder/EncoderLog.h"
#include "vrktranscoder/encoder/VrkEncoder.h"
#include "mediavocab/vrkcommon/EncoderExports.h"

// C linkage keeps the names unmangled so a host can look them up by name, and the visibility
// attribute exports them even in a build that hides symbols by default.
#define VRK_ENCODER_EXPORT extern "C" __attribute__((visibility("default")))

namespace VrkEncoder {

inline constexpr const char* kProductVersion = "5.2.7.135";

// Valid only for an address that was a CVrkEncoder* when it became void*, because a cast from
// void* adjusts nothing.
inline CVrkEncoder* Of(void* handle) { return static_cast<CVrkEncoder*>(handle); }

template <typename T>
void* CreateEncoder(const char* library) {
  char line[160];
  // snprintf cuts the line at 159 characters, so a long library name shortens the message and
  // cannot overrun the buffer.
  std::snprintf(line, sizeof line, "%s version %s - Transcoder version %08x", library, kProductVersion,
                VrkEncoderExports::kInterfaceVersion);
  // Logged before construction, so the line appears even when creation then fails.
  LOG4CXX_INFO(EncoderLog(), line);
  try {
    // The cast to the base comes before the conversion to void*. If T held its base at a nonzero
    // offset, a handle made from T* would make Of yield a wrong pointer. The caller gets null both
    // when memory runs out and when the constructor throws a std::exception.
    return static_cast<CVrkEncoder*>(new (std::nothrow) T());
  } catch (const std::exception&) {
    return nullptr;
  }
}

// An encoder class whose plug-in keeps its handler when given a null one
// declares `static constexpr bool kKeepsReportHandlerOnNull = true;`; the
// others store whatever they are given.
template <typename T>
void SetReportHandlerOf(void* handle, VrkCommon::IReportHandler* handler) {
  if (handle == nullptr) return;
  // The requires test lets classes without the member compile. A class that declares it as false
  // still stores a null handler.
  if constexpr (requires { T::kKeepsReportHandlerOnNull; }) {
    if (T::kKeepsReportHandlerOnNull && handler == nullptr) return;
  }
  Of(handle)->SetReportHandler(handler);
}

}  // namespace VrkEncoder

// The object is deleted through CVrkEncoder*, which requires a virtual destructor there; a null
// handle is harmless to delete. ConfigWithMetadata hands over the metadata before calling Config,
// so it is already set while the configuration is applied. PushFrame moves the frame into a local
// before testing the handle, so whatever the reference holds is let go on the null path too.
// Vrk_Create_Encoder ignores its string argument.
#define VRK_ENCODER_PLUGIN_CORE(EncoderClass, libraryName)                                                          \
  VRK_ENCODER_EXPORT int Vrk_Encoder_GetVersion() { return static_cast<int>(VrkEncoderExports::kInterfaceVersion); } \
  VRK_ENCODER_EXPORT void* Vrk_Create_Encoder(const char*) {                                                     \
    return VrkEncoder::CreateEncoder<EncoderClass>(libraryName);                                                 \
  }                                                                                                              \
  VRK_ENCODER_EXPORT void Vrk_Free_Encoder(void* h) { delete VrkEncoder::Of(h); }                                \
  VRK_ENCODER_EXPORT void Vrk_Encoder_SetReportHandler(void* h, VrkCommon::IReportHandler* r) {                  \
    VrkEncoder::SetReportHandlerOf<EncoderClass>(h, r);                                                          \
  }                                                                                                              \
  VRK_ENCODER_EXPORT int Vrk_Encoder_Config(void* h, const char* target, const char* xml) {                      \
    if (!h) return VrkEncoderExports::kNullHandle;                                                               \
    return VrkEncoder::Of(h)->Config(target, xml);                                                               \
  }                                                                                                              \
  VRK_ENCODER_EXPORT int Vrk_Encoder_ConfigWithMetadata(void* h, const char* target, const char* xml,            \
                                                        const char* metadata) {                                  \
    if (!h) return VrkEncoderExports::kNullHandle;                                                               \
    VrkEncoder::Of(h)->SetClipMetadataXml(metadata);                                                             \
    return VrkEncoder::Of(h)->Config(target, xml);                                                               \
  }                                                                                                              \
  VRK_ENCODER_EXPORT int Vrk_Encoder_Init(void* h, int videoSystem, int startFields, int duration, char aspect,  \
                                          int channels) {                                                        \
    if (!h) return VrkEncoderExports::kNullHandle;                                                               \
    return VrkEncoder::Of(h)->Init(videoSystem, startFields, duration, aspect, channels);                        \
  }                                                                                                              \
  VRK_ENCODER_EXPORT int Vrk_Encoder_PushFrame(void* h, VrkEncoderExports::FrameRef frame) {                     \
    VrkEncoderExports::FrameRef own = std::move(frame);                                                          \
    if (!h) return VrkEncoderExports::kNullHandle;                                                               \
    return VrkEncoder::Of(h)->PushFrame(std::move(own));                                                         \
  }                                                                                                              \
  VRK_ENCODER_EXPORT int Vrk_Encoder_Close(void* h, int mode) {                                                  \
    if (!h) return VrkEncoderExports::kNullHandle;                                                               \
    return VrkEncoder::Of(h)->Close(mode);                                                                       \
  }

// Adds the last-error function to the core set. A null message pointer is accepted and still
// returns 0. The text is assigned to the host's own std::string, so host and plug-in must agree on
// that type's layout.
#define VRK_ENCODER_PLUGIN(EncoderClass, libraryName)                                                            \
  VRK_ENCODER_PLUGIN_CORE(EncoderClass, libraryName)                                                             \
  VRK_ENCODER_EXPORT int Vrk_Encoder_GetLastErrorMsg(void* h, std::string* message) {                            \
    if (!h) return VrkEncoderExports::kNullHandle;                                                               \
    if (message) *message = VrkEncoder::Of(h)->GetLastErrorMsg();                                                \
    return 0;                                                                                                    \
  }

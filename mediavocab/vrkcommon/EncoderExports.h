#pragma once

// The flat functions every encoder plug-in exports and its hosts bind by
// name. Hosts and plug-ins both include this header.

#include <cstdint>
#include <memory>
#include <string>

namespace zok {
class ISampleContainer;
}
namespace VrkCommon {
class IReportHandler;
}

namespace VrkEncoderExports {

// The interface version of this header; a host refuses a plug-in whose
// (version & 0xFFFF0000) is not above kMinRefusedVersion.
inline constexpr std::uint32_t kInterfaceVersion = 0x01060000u;
inline constexpr std::uint32_t kMinRefusedVersion = 0x0105FFFFu;

inline bool IsAcceptedVersion(std::uint32_t version) { return (version & 0xFFFF0000u) > kMinRefusedVersion; }

// Result of every int function for a null handle.
inline constexpr int kNullHandle = -100;

using EncoderHandle = void*;
using FrameRef = std::shared_ptr<zok::ISampleContainer>;

using GetVersionFn = int (*)();
// The creation text is an extra argument the plug-ins may ignore.
using CreateEncoderFn = EncoderHandle (*)(const char* creation);
using FreeEncoderFn = void (*)(EncoderHandle);
using SetReportHandlerFn = void (*)(EncoderHandle, VrkCommon::IReportHandler*);
using ConfigFn = int (*)(EncoderHandle, const char* target, const char* xml);
using ConfigWithMetadataFn = int (*)(EncoderHandle, const char* target, const char* xml, const char* metadata);
// The int is pointer-sized: the appended destination's report handler.
using AppendTargetFn = int (*)(EncoderHandle, const char* target, std::intptr_t option);
using InitFn = int (*)(EncoderHandle, int videoSystem, int startFields, int duration, char aspectRatio,
                       int audioChannels);
using PushFrameFn = int (*)(EncoderHandle, FrameRef frame);
using CloseFn = int (*)(EncoderHandle, int mode);
using GetLastErrorMsgFn = int (*)(EncoderHandle, std::string* message);

inline constexpr const char* kGetVersion = "Vrk_Encoder_GetVersion";
inline constexpr const char* kCreateEncoder = "Vrk_Create_Encoder";
inline constexpr const char* kFreeEncoder = "Vrk_Free_Encoder";
inline constexpr const char* kSetReportHandler = "Vrk_Encoder_SetReportHandler";
inline constexpr const char* kConfig = "Vrk_Encoder_Config";
inline constexpr const char* kConfigWithMetadata = "Vrk_Encoder_ConfigWithMetadata";
inline constexpr const char* kAppendTarget = "Vrk_Encoder_AppendTarget";
inline constexpr const char* kInit = "Vrk_Encoder_Init";
inline constexpr const char* kPushFrame = "Vrk_Encoder_PushFrame";
inline constexpr const char* kClose = "Vrk_Encoder_Close";
inline constexpr const char* kGetLastErrorMsg = "Vrk_Encoder_GetLastErrorMsg";

}  // namespace VrkEncoderExports

#pragma once

// Framework access to the system's audio and video source plug-ins: the
// media tool names the plug-in of a file, the wrapper loads it (by bare name
// from the plug-in folders it was made with only), opens the file and
// forwards every call,
// addressing the media with zok::Time values instead of seconds or
// timecodes and turning the plug-in's failures into exceptions. Where the
// plug-in's operation answers nothing, the wrapper's integer result is 0.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/plugin/LoadedModule.h"
#include "zok/core/media/audio_sample.h"
#include "zok/core/media/video_sample.h"
#include "zokservices/factory/TimeValues.h"
#include "zokFactory_export.h"

class IAudioSource;
class IVideoSource;

namespace zok {

// The plug-ins' own values: 0 forward, 1 backward, -1 keeps the current one.
enum SourceDirection : std::int32_t { SourceDirection_Keep = -1, SourceDirection_Forward = 0, SourceDirection_Backward = 1 };

class IAudioSourceLegacyWrapper {
 public:
    virtual void Open(const std::string& path, const std::string& arguments) = 0;
    virtual int Close() = 0;
    virtual bool IsOpen() = 0;
    virtual std::uint32_t GetSampleRate() const = 0;
    virtual Time GotoStart() = 0;
    virtual Time GotoEnd() = 0;
    virtual Time GotoTS(const Time& t) = 0;
    virtual bool IsEof(const Time& t) = 0;
    virtual bool IsBof(const Time& t) = 0;
    virtual void Config(bool flag, const std::string& text) = 0;
    virtual int SetPriority(int priority) = 0;
    virtual std::vector<std::shared_ptr<IAudioSample>> LockAudio(const Time& timeIn, std::uint32_t sampleCountInEachChannel,
                                                                 bool usePreviousRef, int timeoutInMs) = 0;
    virtual int LockAudio() = 0;
    virtual int UnlockAudio(const Time& ts) = 0;
    virtual int UnlockAudio() = 0;
    virtual int UnlockAudioBufferingOnly() = 0;
    virtual TimeLimits LockRange() = 0;
    virtual TimeLimits LockRange(std::string& map) = 0;
    virtual TimeLimits LockRange(std::string& map, const Time& limit) = 0;
    virtual int UnlockRange() = 0;
    virtual Time GetDuration() = 0;
    virtual int SetDirection(SourceDirection direction) = 0;
    virtual SourceDirection GetDirection() = 0;
    virtual Time Preload(const Time& duration) = 0;
    virtual Time Preload(const Time& duration, SourceDirection direction) = 0;
    virtual int SetLimits(const Time& in, const Time& out) = 0;
    virtual Time GetLimitIn() = 0;
    virtual Time GetLimitOut() = 0;
    virtual int Wait4SourceReady(int timeoutMs) = 0;
    virtual int Wait4SourceReady() = 0;
    virtual void SelectAudio(const std::string& selection) = 0;
    virtual ~IAudioSourceLegacyWrapper() = default;
};

class IVideoSourceLegacyWrapper {
 public:
    virtual ~IVideoSourceLegacyWrapper() = default;
    virtual void Open(const std::string& path, const std::string& arguments) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() = 0;
    virtual bool IsEof(const Time& t) = 0;
    virtual bool IsBof(const Time& t) = 0;
    virtual Time GotoStart() = 0;
    virtual Time GotoEnd() = 0;
    virtual Time GotoTC(const Time& t) = 0;
    virtual Time FetchTC(const Time& t) = 0;
    virtual int GetVideoSystem() = 0;
    // Frames per second of the source's video system.
    virtual double GetFrameRate() = 0;
    virtual std::shared_ptr<IVideoSample> LockVideoTarget(const Time& ts, int timeoutMs) = 0;
    virtual std::shared_ptr<IVideoSample> LockVideoTarget(const Time& ts) = 0;
    virtual int LockBuffer() = 0;
    virtual int UnlockVideoTargetsBefore(const Time& t) = 0;
    virtual int UnlockVideoTarget() = 0;
    virtual TimeLimits LockRange() = 0;
    virtual TimeLimits LockRange(std::string& map) = 0;
    virtual TimeLimits LockRange(std::string& map, const Time& limit) = 0;
    virtual int UnlockRange() = 0;
    virtual int SetDirection(SourceDirection direction) = 0;
    virtual SourceDirection GetDirection() = 0;
    virtual int Preload(int size, SourceDirection direction) = 0;
    virtual int Preload(int size) = 0;
    virtual int SetLimits(const TimeLimits& limits) = 0;
    virtual TimeLimits GetLimits() = 0;
    virtual TimeLimits GetTcIn(bool flag) = 0;
    // The plug-in's GetFormatValue, IsProgressiveSource (0 or 1) and
    // GetFramesPerStep.
    virtual int Query1() = 0;
    virtual int Query2() = 0;
    virtual int Query3() = 0;
    virtual int Wait4SourceReady(int timeoutMs) = 0;
    virtual int Wait4SourceReady() = 0;
};

// Directions between the framework (forward 1, none 0, backward -1) and the
// plug-ins (forward 0, backward 1, -1 keeps the current one); anything else
// throws.
int ConvertFromZok(SourceDirection direction);
SourceDirection ConvertToZok(int direction);

// A plug-in library loaded by bare name with its source object; what the two
// wrappers share of loading and releasing.
struct LoadedSourcePlugin {
    // Where NAME is looked for, in order.
    std::vector<std::filesystem::path> folders;
    std::unique_ptr<qvn::platform::plugin::LoadedModule> module;
    // Releases the source through DELETESOURCE (when there is one), then the
    // library.
    template <class Source>
    void Release(Source*& source) {
        if (source != nullptr) {
            Source* s = source;
            source = nullptr;
            s->SelfDelete();
        }
        Unload();
    }
    void Unload();
    // Opens NAME ("<owner> - Failed to Load library ..." on failure) and finds
    // SYMBOL ("<owner> - Failed to Get Proc Address ..."); on failure nothing
    // stays loaded.
    void* Load(const std::string& owner, const std::string& name, const char* symbol);
};

class AudioSourceLegacyWrapper final : public IAudioSourceLegacyWrapper {
 public:
    // PLUGINFOLDERS: where the source plug-ins are looked for, in order.
    explicit AudioSourceLegacyWrapper(std::vector<std::filesystem::path> pluginFolders);
    ~AudioSourceLegacyWrapper() override;
    AudioSourceLegacyWrapper(const AudioSourceLegacyWrapper&) = delete;
    AudioSourceLegacyWrapper& operator=(const AudioSourceLegacyWrapper&) = delete;

    void Open(const std::string& path, const std::string& arguments) override;
    int Close() override;
    bool IsOpen() override;
    std::uint32_t GetSampleRate() const override { return m_sampleRate; }
    Time GotoStart() override;
    Time GotoEnd() override;
    Time GotoTS(const Time& t) override;
    bool IsEof(const Time& t) override;
    bool IsBof(const Time& t) override;
    void Config(bool flag, const std::string& text) override;
    int SetPriority(int priority) override;
    std::vector<std::shared_ptr<IAudioSample>> LockAudio(const Time& timeIn, std::uint32_t sampleCountInEachChannel,
                                                         bool usePreviousRef, int timeoutInMs) override;
    int LockAudio() override;
    int UnlockAudio(const Time& ts) override;
    int UnlockAudio() override;
    int UnlockAudioBufferingOnly() override;
    TimeLimits LockRange() override;
    TimeLimits LockRange(std::string& map) override;
    TimeLimits LockRange(std::string& map, const Time& limit) override;
    int UnlockRange() override;
    Time GetDuration() override;
    int SetDirection(SourceDirection direction) override;
    SourceDirection GetDirection() override;
    Time Preload(const Time& duration) override;
    Time Preload(const Time& duration, SourceDirection direction) override;
    int SetLimits(const Time& in, const Time& out) override;
    Time GetLimitIn() override;
    Time GetLimitOut() override;
    int Wait4SourceReady(int timeoutMs) override;
    int Wait4SourceReady() override;
    void SelectAudio(const std::string& selection) override;

    // A bare plug-in name from the plug-in folders; a name with a folder, ".."
    // or an unknown name fails with the load-failure text.
    void LoadDll(const std::string& library);
    // Asks the media tool for the file's sample rate and audio codec, then
    // loads the plug-in the codec names.
    void QueryMediaInfo(const std::string& path);
    void UnloadDll();

 private:
    IAudioSource& Source();
    Time ToTime(double seconds) const;
    TimeLimits Range(std::string* map, double limit);

    IAudioSource* m_source = nullptr;
    LoadedSourcePlugin _hmod;
    std::uint32_t m_sampleRate = 0;
    std::string m_library;
};

class VideoSourceLegacyWrapper final : public IVideoSourceLegacyWrapper {
 public:
    // PLUGINFOLDERS: where the source plug-ins are looked for, in order.
    explicit VideoSourceLegacyWrapper(std::vector<std::filesystem::path> pluginFolders);
    ~VideoSourceLegacyWrapper() override;
    VideoSourceLegacyWrapper(const VideoSourceLegacyWrapper&) = delete;
    VideoSourceLegacyWrapper& operator=(const VideoSourceLegacyWrapper&) = delete;

    void Open(const std::string& path, const std::string& arguments) override;
    void Close() override;
    bool IsOpen() override;
    bool IsEof(const Time& t) override;
    bool IsBof(const Time& t) override;
    Time GotoStart() override;
    Time GotoEnd() override;
    Time GotoTC(const Time& t) override;
    Time FetchTC(const Time& t) override;
    int GetVideoSystem() override;
    double GetFrameRate() override;
    std::shared_ptr<IVideoSample> LockVideoTarget(const Time& ts, int timeoutMs) override;
    std::shared_ptr<IVideoSample> LockVideoTarget(const Time& ts) override { return LockVideoTarget(ts, -1); }
    int LockBuffer() override;
    int UnlockVideoTargetsBefore(const Time& t) override;
    int UnlockVideoTarget() override;
    TimeLimits LockRange() override;
    TimeLimits LockRange(std::string& map) override;
    TimeLimits LockRange(std::string& map, const Time& limit) override;
    int UnlockRange() override;
    int SetDirection(SourceDirection direction) override;
    SourceDirection GetDirection() override;
    int Preload(int size, SourceDirection direction) override;
    int Preload(int size) override;
    int SetLimits(const TimeLimits& limits) override;
    TimeLimits GetLimits() override;
    TimeLimits GetTcIn(bool flag) override;
    int Query1() override;
    int Query2() override;
    int Query3() override;
    int Wait4SourceReady(int timeoutMs) override;
    int Wait4SourceReady() override { return Wait4SourceReady(-1); }

    void LoadDll(const std::string& library);
    void QueryMediaInfo(const std::string& path);
    void UnloadDll();

 private:
    IVideoSource& Source();
    CTimeCode ToTimeCode(const Time& t);
    TimeLimits Range(std::string* map, const CTimeCode* limit);

    IVideoSource* m_source = nullptr;
    LoadedSourcePlugin _hmod;
};

// Wrappers whose plug-ins are this library's neighbours: the plug-in folders
// of the program tree it is installed in (it is given no list).
ZOKFACTORY_API std::shared_ptr<IAudioSourceLegacyWrapper> CreateAudioSourceLegacyWrapper();
ZOKFACTORY_API std::shared_ptr<IVideoSourceLegacyWrapper> CreateVideoSourceLegacyWrapper();
// The same searching the caller's program's PLUGINFOLDERS, in order.
ZOKFACTORY_API std::shared_ptr<IAudioSourceLegacyWrapper> CreateAudioSourceLegacyWrapper(
    std::vector<std::filesystem::path> pluginFolders);
ZOKFACTORY_API std::shared_ptr<IVideoSourceLegacyWrapper> CreateVideoSourceLegacyWrapper(
    std::vector<std::filesystem::path> pluginFolders);

}  // namespace zok

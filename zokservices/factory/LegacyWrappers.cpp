/*
 * Lets zok code drive the older audio and video source plug-ins, which are loaded by codec name at
 * run time. Open asks the media tool what the file contains, loads the plug-in of that name,
 * creates its source object and opens the file with it. After that each call fetches the object
 * through Source(), converts zok times to seconds for audio or time codes for video, and converts
 * the answer back. Many plug-in failures, given as codes, false or null, become
 * std::runtime_error. The source object runs code from the loaded module, so it must be released
 * before the module goes.
 */
#include "zokservices/factory/LegacyWrappers.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "platform/plugin/LoadedModule.h"
#include "vrkdatareader/targets/AudioSource.h"
#include "vrkdatareader/targets/VideoSource.h"
#include "transcoder/mediatool/VrkFluxbench.h"
#include "toolbox/timecode/VideoSystemTable.h"
#include "vrkdatareader/targets/AudioTarget.h"
#include "vrkdatareader/targets/VideoTargetSample.h"
#include "zok/core/audio/audio_sample_list.h"

namespace zok {

namespace {

namespace plugin = qvn::platform::plugin;

constexpr const char* kNoImplementation = "The underlying implementation is nullptr. ";
// Upper bound on the samples per channel copied out of one LockAudio call.
constexpr std::uint32_t kMaxLockedSamples = 1048576;
constexpr int kFluxbenchTimeoutMs = 15000;
// Size in bytes of the buffer a plug-in writes its range map into.
constexpr std::size_t kMapSize = 1024;

// Marked noreturn so that functions may end with it instead of a return statement, as
// ConvertFromZok does.
[[noreturn]] void Fail(const std::string& text) { throw std::runtime_error(text); }

// The media tool's description of PATH.
VrkFluxbenchInfo DescribeMedia(const std::string& path) {
    VrkFluxbenchIPCClient client(kFluxbenchTimeoutMs);
    if (const int code = client.Open(path.c_str()); code != 0)
        Fail("fluxbench->Open(" + path + ") failed. Code = " + std::to_string(code));
    VrkFluxbenchInfo info;
    if (const int code = client.GetInfo(&info); code != 0)
        Fail("fluxbench->GetInfo() failed. Code = " + std::to_string(code));
    return info;
}

// The text the plug-in wrote into a map buffer, up to its first zero byte.
std::string MapText(const char* buffer) { return std::string(buffer, strnlen(buffer, kMapSize)); }

// Stream formatting gives short text for messages: 1.5 stays "1.5", where std::to_string would
// write "1.500000".
std::string SecondsText(double seconds) {
    std::ostringstream s;
    s << seconds;
    return s.str();
}

}  // namespace

// The plug-ins count 0 forward, 1 backward and -1 for "keep the current one".
int ConvertFromZok(SourceDirection direction) {
    // The cast relies on the enumerators having the plug-ins' numbers. There is no default branch,
    // so a value outside the three falls through to the error.
    switch (direction) {
        case SourceDirection_Keep:
        case SourceDirection_Forward:
        case SourceDirection_Backward:
            return static_cast<int>(direction);
    }
    Fail("Unknown direction in ConvertFromZok(zok::SourceDirection)");
}

// The range is checked before the cast: -1, 0 and 1 pass, and a plug-in answering 2 raises an
// error instead of producing an enum value without a name.
SourceDirection ConvertToZok(int direction) {
    if (direction < -1 || direction > 1) Fail("Unknown direction in ConvertToZok(AVSource::Direction d)");
    return static_cast<SourceDirection>(direction);
}

// May unload the library, so a source object created from it must already be released.
void LoadedSourcePlugin::Unload() { module.reset(); }

// Opens the library, keeps it in module and returns the address of the wanted export, which the
// caller casts to its function type. OWNER is used in the error texts to tell audio from video.
void* LoadedSourcePlugin::Load(const std::string& owner, const std::string& name, const char* symbol) {
    // Plug-ins come from the plug-in folders only: a name with a folder or ".."
    // is never opened.
    plugin::LoadError error;
    // The name can be the codec name reported for the media file, so it is checked before it is
    // used to look for a library.
    if (!plugin::IsBareName(name)) {
        error.text = "not a bare plug-in name";
    } else {
        module = plugin::LoadedModule::Open({name, owner, {symbol}, {}, {}}, folders, error);
    }
    // Asked before the null test, so a library that was found but lacks the export is reported by
    // symbol and not as a failed load.
    if (error.failure == plugin::LoadFailure::kEntryMissing)
        Fail(owner + " - Failed to Get Proc Address (\"" + symbol + "\") [error : no export " + symbol + " ]");
    if (module == nullptr) Fail(owner + " - Failed to Load library " + name + " [error : " + error.text + " ]");
    return module->Entry(symbol);
}

// ---- Audio ---------------------------------------------------------------

AudioSourceLegacyWrapper::AudioSourceLegacyWrapper(std::vector<std::filesystem::path> pluginFolders) {
    // Stores the folders and loads nothing; the plug-in is chosen once a file is known.
    _hmod.folders = std::move(pluginFolders);
}

AudioSourceLegacyWrapper::~AudioSourceLegacyWrapper() { UnloadDll(); }

// The gate for calls to the plug-in: throws while there is no source object. The reference must
// not be kept across UnloadDll.
IAudioSource& AudioSourceLegacyWrapper::Source() {
    if (m_source == nullptr) Fail(kNoImplementation);
    return *m_source;
}

// Uses the sample rate found by QueryMediaInfo, so results depend on the file described last;
// Close sets that rate to 0.
Time AudioSourceLegacyWrapper::ToTime(double seconds) const { return ConvertSecondsToTime(seconds, m_sampleRate); }

// The audio plug-ins take positions as seconds in a double.
static double Secs(const Time& t) { return static_cast<double>(ConvertTimeToSeconds(t)); }

void AudioSourceLegacyWrapper::LoadDll(const std::string& library) {
    // One wrapper holds one plug-in at a time. Loading over it would drop the module under a
    // source object still in use.
    if (_hmod.module != nullptr) Fail("AudioSourceLegacyWrapper - a DLL is already loaded!");
    auto create = reinterpret_cast<CreateAudioSourceFn>(
        _hmod.Load("AudioSourceLegacyWrapper", library, kCreateAudioSourceExport));
    m_source = create(nullptr, "");
    // A plug-in that loads but creates no source is unloaded before the error, so a later attempt
    // isn't refused as already loaded.
    if (m_source == nullptr) {
        UnloadDll();
        Fail("AudioSourceLegacyWrapper - Call to CreateAudioSource failed [error : CreateAudioSource returned null ]");
    }
    m_library = library;
}

// Picks the plug-in and the sample rate from the first audio entry. With no codec name the plug-in
// called "none" is loaded, and without a positive rate 48000 is used. The rate is set before
// LoadDll, whose own work does not touch it.
void AudioSourceLegacyWrapper::QueryMediaInfo(const std::string& path) {
    const VrkFluxbenchInfo info = DescribeMedia(path);
    const VrkFluxbenchAudioEntry& first = info.audio[0];
    // A file the tool found no audio in leaves the first entry unset.
    m_sampleRate = first.sampleRate > 0 ? static_cast<std::uint32_t>(first.sampleRate) : 48000;
    m_library = first.codecName.empty() ? "none" : first.codecName;
    LoadDll(m_library);
}

void AudioSourceLegacyWrapper::UnloadDll() { _hmod.Release(m_source); }

void AudioSourceLegacyWrapper::Open(const std::string& path, const std::string& arguments) {
    // A new file may need another plug-in, and LoadDll refuses to run while a module is loaded, so
    // the old one goes first. If the plug-in then fails to open the file it stays loaded, and the
    // next Open replaces it.
    if (_hmod.module != nullptr) UnloadDll();
    QueryMediaInfo(path);
    if (!Source().Open(path.c_str(), arguments.c_str()))
        Fail("IAudioSource::Open failed for: " + path + " with arg: " + arguments);
}

// Closes the file but keeps the plug-in and its source object loaded, unlike the video wrapper's
// Close. The next Open unloads them.
int AudioSourceLegacyWrapper::Close() {
    Source().Close();
    m_sampleRate = 0;
    return 0;
}

bool AudioSourceLegacyWrapper::IsOpen() { return Source().IsOpen(); }

// A non-zero code from the plug-in is an error; otherwise the seconds it wrote are returned as a
// Time at the file's rate.
Time AudioSourceLegacyWrapper::GotoStart() {
    double seconds = 0.0;
    if (const int code = Source().GotoStart(&seconds); code != 0)
        Fail("GotoStart( ) failed with code: " + std::to_string(code));
    return ToTime(seconds);
}

Time AudioSourceLegacyWrapper::GotoEnd() {
    double seconds = 0.0;
    if (const int code = Source().GotoEnd(&seconds); code != 0)
        Fail("GotoEnd( ) failed with code: " + std::to_string(code));
    return ToTime(seconds);
}

// Returns the position the plug-in reports as reached, which may differ from the one asked for.
// Source() is fetched first, so a missing plug-in is reported before any conversion.
Time AudioSourceLegacyWrapper::GotoTS(const Time& t) {
    IAudioSource& source = Source();
    double reached = 0.0;
    source.GotoTS(Secs(t), &reached);
    return ToTime(reached);
}

bool AudioSourceLegacyWrapper::IsEof(const Time& t) {
    IAudioSource& source = Source();
    return source.IsEof(Secs(t));
}

bool AudioSourceLegacyWrapper::IsBof(const Time& t) {
    IAudioSource& source = Source();
    return source.IsBof(Secs(t));
}

void AudioSourceLegacyWrapper::Config(bool flag, const std::string& text) { Source().Config(flag, text.c_str()); }

int AudioSourceLegacyWrapper::SetPriority(int priority) {
    Source().SetPriority(priority);
    return 0;
}

// Fetches samples from the plug-in into a local target and turns them into a list of zok samples.
// The number delivered is taken from the target and may differ from sampleCountInEachChannel.
std::vector<std::shared_ptr<IAudioSample>> AudioSourceLegacyWrapper::LockAudio(const Time& timeIn,
                                                                               std::uint32_t sampleCountInEachChannel,
                                                                               bool usePreviousRef, int timeoutInMs) {
    IAudioSource& source = Source();
    const double seconds = Secs(timeIn);
    CAudioTarget target;
    if (!source.LockAudio(&target, seconds, sampleCountInEachChannel, usePreviousRef, timeoutInMs)) {
        Fail("LockAudio failed for tsIn = " + SecondsText(seconds) +
             " and sampleCountInEachChannel = " + std::to_string(sampleCountInEachChannel));
    }
    // A channelsInUse of 0 stands for all reserved channels, and a larger number is cut to the
    // reserved ones. With 8 reserved, 2 in use gives 2, 0 gives 8 and 16 gives 8, so Channel(c)
    // below is asked for reserved channels only.
    const std::uint32_t channels = std::min(target.channelsInUse != 0 ? target.channelsInUse : target._nReservedChannels,
                                            target._nReservedChannels);
    std::vector<float*> data(channels);
    for (std::uint32_t c = 0; c < channels; ++c) data[c] = target.Channel(c);
    // The cap also keeps the count well inside std::int32_t for the cast below.
    const std::uint32_t count = std::min(target._nSamples, kMaxLockedSamples);
    const std::uint32_t rate = target.sampleRate != 0 ? target.sampleRate : 48000;
    // The target is destroyed on return, so the samples have to be copied out here.
    return CreateAudioSampleListCopyData(data.data(), static_cast<std::int32_t>(count),
                                         static_cast<std::int32_t>(channels), static_cast<std::int32_t>(rate),
                                         target.position);
}

int AudioSourceLegacyWrapper::LockAudio() {
    Source().LockAudio();
    return 0;
}

int AudioSourceLegacyWrapper::UnlockAudio(const Time& ts) {
    IAudioSource& source = Source();
    source.UnlockAudio(Secs(ts));
    return 0;
}

int AudioSourceLegacyWrapper::UnlockAudio() {
    Source().UnlockAudio();
    return 0;
}

int AudioSourceLegacyWrapper::UnlockAudioBufferingOnly() {
    // -1.0 is a marker and not a position. It goes through the same plug-in call as
    // UnlockAudio(ts), so a ts of minus one second would ask for the same thing.
    Source().UnlockAudio(-1.0);
    return 0;
}

// Shared by the three LockRange forms. A null map means the caller wants no text, and the plug-in
// is then given no buffer; a limit of -1.0 is passed when the caller set none. The map is assigned
// after the plug-in has succeeded, so a failed lock leaves the caller's string as it was.
TimeLimits AudioSourceLegacyWrapper::Range(std::string* map, double limit) {
    IAudioSource& source = Source();
    // Filled with '_' and not zeros: if the plug-in writes nothing, the map comes back as 1024
    // underscores. MapText stops at the buffer's end even without a zero byte.
    std::vector<char> buffer(kMapSize, '_');
    double first = 0.0;
    double last = 0.0;
    if (!source.GetBufferState(&first, &last, map != nullptr ? buffer.data() : nullptr, limit))
        Fail("AudioSourceLegacyWrapper - LockRange error:");
    const TimeLimits limits = ConvertSecondsToTimeLimits(first, last, m_sampleRate);
    if (map != nullptr) *map = MapText(buffer.data());
    return limits;
}

TimeLimits AudioSourceLegacyWrapper::LockRange() { return Range(nullptr, -1.0); }
TimeLimits AudioSourceLegacyWrapper::LockRange(std::string& map) { return Range(&map, -1.0); }
TimeLimits AudioSourceLegacyWrapper::LockRange(std::string& map, const Time& limit) {
    return Range(&map, Secs(limit));
}

int AudioSourceLegacyWrapper::UnlockRange() {
    // The counterpart of LockRange: the plug-in's names for the pair are GetBufferState and
    // ReleaseBufferState.
    Source().ReleaseBufferState();
    return 0;
}

// The plug-in gives milliseconds: 2500 becomes 2.5 seconds before the conversion.
Time AudioSourceLegacyWrapper::GetDuration() { return ToTime(Source().GetDuration() * 0.001); }

int AudioSourceLegacyWrapper::SetDirection(SourceDirection direction) {
    IAudioSource& source = Source();
    source.SetDirection(ConvertFromZok(direction));
    return 0;
}

SourceDirection AudioSourceLegacyWrapper::GetDirection() { return ConvertToZok(Source().GetDirection()); }

// The plug-in's preload counts milliseconds both ways.
Time AudioSourceLegacyWrapper::Preload(const Time& duration) {
    IAudioSource& source = Source();
    // -1 keeps the current direction. A duration of 0.5 seconds is sent as 500, and an answer of
    // 400 comes back as 0.4 seconds.
    return ToTime(source.Preload(Secs(duration) * 1000.0, -1) * 0.001);
}

Time AudioSourceLegacyWrapper::Preload(const Time& duration, SourceDirection direction) {
    IAudioSource& source = Source();
    // Converted before the call, so an unknown direction throws without reaching the plug-in.
    const int d = ConvertFromZok(direction);
    return ToTime(source.Preload(Secs(duration) * 1000.0, d) * 0.001);
}

int AudioSourceLegacyWrapper::SetLimits(const Time& in, const Time& out) {
    IAudioSource& source = Source();
    source.SetLimits(Secs(in), Secs(out));
    return 0;
}

Time AudioSourceLegacyWrapper::GetLimitIn() { return ToTime(Source().GetLimitIn()); }
Time AudioSourceLegacyWrapper::GetLimitOut() { return ToTime(Source().GetLimitOut()); }
int AudioSourceLegacyWrapper::Wait4SourceReady(int timeoutMs) { return Source().Wait4SourceReady(timeoutMs); }
// Passes -1 on as the timeout when the caller gives none.
int AudioSourceLegacyWrapper::Wait4SourceReady() { return Wait4SourceReady(-1); }
void AudioSourceLegacyWrapper::SelectAudio(const std::string& selection) { Source().SelectAudio(selection); }

// ---- Video ---------------------------------------------------------------

VideoSourceLegacyWrapper::VideoSourceLegacyWrapper(std::vector<std::filesystem::path> pluginFolders) {
    _hmod.folders = std::move(pluginFolders);
}

VideoSourceLegacyWrapper::~VideoSourceLegacyWrapper() { UnloadDll(); }

// Same gate as for audio: throws kNoImplementation while no source object exists.
IVideoSource& VideoSourceLegacyWrapper::Source() {
    if (m_source == nullptr) Fail(kNoImplementation);
    return *m_source;
}

// Time codes depend on the video system, which is asked from the plug-in at each conversion.
// Methods that convert a time first therefore fail here when no plug-in is loaded.
CTimeCode VideoSourceLegacyWrapper::ToTimeCode(const Time& t) {
    return ConvertTimeToTimeCode(t, static_cast<VrkTbx::VideoSystem>(Source().GetVideoSystem()));
}

void VideoSourceLegacyWrapper::LoadDll(const std::string& library) {
    if (_hmod.module != nullptr) Fail("VideoSourceLegacyWrapper - _hmod != nullptr in LoadDll");
    auto create = reinterpret_cast<CreateVideoSourceFn>(
        _hmod.Load("VideoSourceLegacyWrapper", library, kCreateVideoSourceExport));
    m_source = create(nullptr, "");
    // As for audio, the module is dropped before the error is raised, so that another load can
    // follow.
    if (m_source == nullptr) {
        UnloadDll();
        Fail("VideoSourceLegacyWrapper - Call to CreateVideoSource failed [error : CreateVideoSource returned null ]");
    }
}

// Only the codec name is needed here: the time grid comes from the plug-in's own video system and
// not from the media tool.
void VideoSourceLegacyWrapper::QueryMediaInfo(const std::string& path) {
    const VrkFluxbenchInfo info = DescribeMedia(path);
    LoadDll(info.videoCodecName.empty() ? "none" : info.videoCodecName);
}

void VideoSourceLegacyWrapper::UnloadDll() { _hmod.Release(m_source); }

void VideoSourceLegacyWrapper::Open(const std::string& path, const std::string& arguments) {
    // The loaded module has to go first, or LoadDll would refuse the new one.
    if (_hmod.module != nullptr) UnloadDll();
    QueryMediaInfo(path);
    if (!Source().Open(path.c_str(), arguments.c_str()))
        Fail("IVideoSource::Open failed for: " + path + " with arg: " + arguments);
}

// Closes the file and unloads the plug-in as well, so Open has to be called before the wrapper is
// used again. With no source object it throws instead of doing nothing.
void VideoSourceLegacyWrapper::Close() {
    Source().Close();
    UnloadDll();
}

// Throws, rather than answering false, while there is no source object.
bool VideoSourceLegacyWrapper::IsOpen() { return Source().IsOpen(); }

bool VideoSourceLegacyWrapper::IsEof(const Time& t) {
    const CTimeCode tc = ToTimeCode(t);
    return Source().IsEof(&tc);
}

bool VideoSourceLegacyWrapper::IsBof(const Time& t) {
    const CTimeCode tc = ToTimeCode(t);
    return Source().IsBof(&tc);
}

// The plug-in writes a time code, which carries its own system, so no rate has to be kept in the
// wrapper for the way back.
Time VideoSourceLegacyWrapper::GotoStart() {
    CTimeCode reached;
    if (const int code = Source().GotoStart(&reached); code != 0)
        Fail("GotoStart( ) failed with code: " + std::to_string(code));
    return ConvertTimeCodeToTime(reached);
}

Time VideoSourceLegacyWrapper::GotoEnd() {
    CTimeCode reached;
    if (const int code = Source().GotoEnd(&reached); code != 0)
        Fail("GotoEnd( ) failed with code: " + std::to_string(code));
    return ConvertTimeCodeToTime(reached);
}

// The requested position on the plug-in's grid; what the plug-in writes back
// is not used.
Time VideoSourceLegacyWrapper::GotoTC(const Time& t) {
    const CTimeCode wanted = ToTimeCode(t);
    CTimeCode reached;
    if (const int code = Source().GotoTC(&wanted, &reached); code != 0)
        Fail("GotoTC( ) failed with code: " + std::to_string(code));
    // Not quite the caller's t: it has been through a time code, so a time between two pictures
    // comes back on the grid.
    return ConvertTimeCodeToTime(wanted);
}

// Follows GotoTC: a non-zero code throws, and the result is the requested position on the grid,
// not what the plug-in wrote to reached.
Time VideoSourceLegacyWrapper::FetchTC(const Time& t) {
    const CTimeCode wanted = ToTimeCode(t);
    CTimeCode reached;
    if (const int code = Source().FetchTC(&wanted, &reached); code != 0)
        Fail("FetchTC( ) failed with code: " + std::to_string(code));
    return ConvertTimeCodeToTime(wanted);
}

int VideoSourceLegacyWrapper::GetVideoSystem() { return Source().GetVideoSystem(); }
double VideoSourceLegacyWrapper::GetFrameRate() {
    // The contract has no frame-rate slot: the frame rate of the source's system.
    return 1.0 / TcGetFrameDuration(static_cast<VrkTbx::VideoSystem>(Source().GetVideoSystem()));
}

// Has the plug-in lock the picture at ts and converts it to a zok sample. Nothing here unlocks the
// target; that is left to the caller through UnlockVideoTarget or UnlockVideoTargetsBefore.
std::shared_ptr<IVideoSample> VideoSourceLegacyWrapper::LockVideoTarget(const Time& ts, int timeoutMs) {
    const CTimeCode tc = ToTimeCode(ts);
    CVideoTarget* target = Source().LockVideoTarget(&tc, timeoutMs);
    // A null target is how the plug-in reports failure here, so it must be tested before the
    // conversion dereferences it.
    if (target == nullptr) Fail("LockVideoTarget( ) failed on timestamp: " + ts.GetPrettyPrint());
    std::shared_ptr<IVideoSample> sample = ConvertVideoTargetToSample(*target);
    // One unit of the target's system long.
    sample->GetTimeLimits().duration = 1;
    return sample;
}

int VideoSourceLegacyWrapper::LockBuffer() {
    Source().LockBuffer();
    return 0;
}

int VideoSourceLegacyWrapper::UnlockVideoTargetsBefore(const Time& t) {
    const CTimeCode tc = ToTimeCode(t);
    Source().UnlockVideoTargetsBefore(&tc);
    return 0;
}

int VideoSourceLegacyWrapper::UnlockVideoTarget() {
    Source().UnlockVideoTarget();
    return 0;
}

// The video form of the audio Range, with time codes for the limits. The map is again assigned
// after success, and is 1024 underscores if the plug-in leaves the buffer alone.
TimeLimits VideoSourceLegacyWrapper::Range(std::string* map, const CTimeCode* limit) {
    IVideoSource& source = Source();
    CTimeCode first;
    CTimeCode last;
    // Stands in when the caller gave no limit, so the plug-in receives a valid pointer and not
    // null.
    const CTimeCode none;
    std::vector<char> buffer(kMapSize, '_');
    if (!source.LockRange(&first, &last, map != nullptr ? buffer.data() : nullptr, limit != nullptr ? limit : &none))
        Fail("VideoSourceLegacyWrapper - LockRange error:");
    const TimeLimits limits = ConvertTcInTcOutToTimeLimits(first, last);
    if (map != nullptr) *map = MapText(buffer.data());
    return limits;
}

TimeLimits VideoSourceLegacyWrapper::LockRange() { return Range(nullptr, nullptr); }
TimeLimits VideoSourceLegacyWrapper::LockRange(std::string& map) { return Range(&map, nullptr); }
TimeLimits VideoSourceLegacyWrapper::LockRange(std::string& map, const Time& limit) {
    const CTimeCode tc = ToTimeCode(limit);
    // tc is a local, so its address is good for the length of this call.
    return Range(&map, &tc);
}

int VideoSourceLegacyWrapper::UnlockRange() {
    Source().UnlockRange();
    return 0;
}

int VideoSourceLegacyWrapper::SetDirection(SourceDirection direction) {
    IVideoSource& source = Source();
    // Goes through the checked conversion to int first, then to the plug-in's own enum type.
    source.SetDirection(static_cast<AVSource::Direction>(ConvertFromZok(direction)));
    return 0;
}

SourceDirection VideoSourceLegacyWrapper::GetDirection() {
    return ConvertToZok(static_cast<int>(Source().GetDirection()));
}

// size is handed on without conversion, unlike the audio preload, which takes a time. The
// plug-in's answer is an error code here and not an amount loaded.
int VideoSourceLegacyWrapper::Preload(int size, SourceDirection direction) {
    IVideoSource& source = Source();
    const int d = ConvertFromZok(direction);
    if (const int code = source.Preload(size, d); code != 0)
        Fail("VideoSourceLegacyWrapper - Preload returned an error. Code = " + std::to_string(code));
    return 0;
}

int VideoSourceLegacyWrapper::Preload(int size) {
    // -1 keeps the direction the source already has.
    if (const int code = Source().Preload(size, -1); code != 0)
        Fail("VideoSourceLegacyWrapper - Preload returned an error. Code = " + std::to_string(code));
    return 0;
}

// The plug-in takes two end points, zok a start and a length: start 100 with duration 50 is sent
// as in 100 and out 150. GetLimits makes the way back from the two time codes.
int VideoSourceLegacyWrapper::SetLimits(const TimeLimits& limits) {
    const CTimeCode in = ToTimeCode(Time(limits.start, limits.timeScale));
    const CTimeCode out = ToTimeCode(Time(limits.start + limits.duration, limits.timeScale));
    Source().SetLimits(&in, &out);
    return 0;
}

TimeLimits VideoSourceLegacyWrapper::GetLimits() {
    IVideoSource& source = Source();
    const CTimeCode* in = source.GetLimitIn();
    const CTimeCode* out = source.GetLimitOut();
    // A limit the plug-in returns as null is replaced by a default time code, so the pointers are
    // not dereferenced blindly.
    return ConvertTcInTcOutToTimeLimits(in != nullptr ? *in : CTimeCode(), out != nullptr ? *out : CTimeCode());
}

// flag is a local copy whose address goes to the plug-in; a value written back through it is not
// passed on to the caller.
TimeLimits VideoSourceLegacyWrapper::GetTcIn(bool flag) {
    CTimeCode in;
    CTimeCode out;
    Source().GetTcIn(&in, &out, &flag);
    return ConvertTcInTcOutToTimeLimits(in, out);
}

int VideoSourceLegacyWrapper::Query1() { return Source().GetFormatValue(); }
// The bool is given as 1 or 0, so the three queries share the int return type.
int VideoSourceLegacyWrapper::Query2() { return Source().IsProgressiveSource() ? 1 : 0; }
int VideoSourceLegacyWrapper::Query3() { return Source().GetFramesPerStep(); }
int VideoSourceLegacyWrapper::Wait4SourceReady(int timeoutMs) { return Source().Wait4SourceReady(timeoutMs); }

}  // namespace zok

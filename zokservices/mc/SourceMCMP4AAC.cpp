/*
 * Reads one AAC track of an MP4 file as PCM chunks through the codec kit's import, which reaches
 * the file by way of the callbacks below. Initialize opens each audio track in turn to describe
 * it; DefineOutput then picks one, opens the import on it and sizes the read buffer, and has to
 * come before any sample is fetched. m_position counts samples from the track's start and has to
 * move together with the import's own read point, so seeks and reads update both.
 */
#include "zokservices/mc/SourceMCMP4AAC.h"

#include <algorithm>
#include <cmath>

#include "platform/codec/kit/Mp4AudioImport.h"
#include "platform/sizes/CheckedSize.h"
#include "vrkdatareader/fileio/VrkFileReader.h"
#include "zok/core/media/audio_info.h"
#include "zok/core/media/audio_sample.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/check.h"
#include "zok/core/media/info_container.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/track.h"

namespace kit = qvn::platform::codec::kit;

namespace zok {

namespace {

// One read's buffer: over five minutes of stereo 48 kHz 16-bit audio.
constexpr std::uint32_t kMaxReadBytes = 64u << 20;

// The import's file callbacks over the program's file readers.
intptr_t OpenFile(void*, const char* name) {
    // The reader's address becomes the handle. Ownership passes to the import, which gives it back
    // through CloseFile.
    CVrkFileReader* reader = VrkAccessHandler::CreateFileReaderWithSettings(name, 0, "");
    return reader ? reinterpret_cast<intptr_t>(reader) : -1;
}

uint32_t ReadFile(void*, intptr_t handle, uint8_t* buffer, uint32_t size) {
    if (handle == 0 || handle == -1) return 0;
    uint32_t got = 0;
    // A failed read reports 0 bytes, the same as a read at the end of the file.
    if (reinterpret_cast<CVrkFileReader*>(handle)->ReadFile(buffer, size, &got) != 0) return 0;
    return got;
}

int32_t SeekFile(void*, intptr_t handle, uint32_t low, uint32_t high) {
    if (handle == 0 || handle == -1) return 1;
    // The position comes in two halves: high = 1 and low = 0 mean byte 4294967296. The result is 0
    // for success and 1 for failure.
    const uint64_t at = uint64_t{high} << 32 | low;
    return reinterpret_cast<CVrkFileReader*>(handle)->SetFilePointer(&at) != 0 ? 1 : 0;
}

int64_t SizeOfFile(void*, intptr_t handle) {
    if (handle == 0 || handle == -1) return -1;
    return reinterpret_cast<CVrkFileReader*>(handle)->GetFileSize();
}

void CloseFile(void*, intptr_t handle) {
    if (handle == 0 || handle == -1) return;
    auto* reader = reinterpret_cast<CVrkFileReader*>(handle);
    // The handle is a dangling pointer after this, so no callback may receive it again.
    reader->Close();
    delete reader;
}

// The reference belongs to the import, so fetch it anew after each OpenImport instead of keeping
// it.
const kit::Mp4AudioInfo& InfoOf(const MpegInInfoWrapper& import) {
    const kit::Mp4AudioInfo* info = kit::Mp4AudioImportInfo(import.Get());
    CheckNotNull(info, "invalid initialization");
    return *info;
}

std::shared_ptr<PCMAudioParameters> PcmOf(const kit::Mp4AudioInfo& info) {
    auto p = std::make_shared<PCMAudioParameters>();
    CheckNotNull(p, "audio source failed");
    p->SetAudioSampleRate(info.sampleRate);
    p->SetPCMType(pcm_type_Integer);
    // Stereo with 4 bytes a frame gives 2 bytes a sample. OpenImport has already refused zero
    // channels, so the division is defined.
    p->SetSampleSize(static_cast<std::uint8_t>(info.bytesPerFrame / info.channels));
    p->SetBitsDepth(16);
    p->SetAudioMuxType(audio_mux_type_Multi);
    p->SetEndianness(endianness_Little);
    return p;
}

}  // namespace

MpegInInfoWrapper::~MpegInInfoWrapper() {
    if (!m_import) return;
    kit::Mp4AudioImportClose(m_import);
    kit::Mp4AudioImportFree(m_import);
}

SourceMCMP4AAC::SourceMCMP4AAC(std::string path, std::string option, std::shared_ptr<IAudioDataAnalyserFactory> analysers)
    : m_path(std::move(path)), m_option(std::move(option)), m_analysers(std::move(analysers)) {}

SourceMCMP4AAC::~SourceMCMP4AAC() {
    m_import.reset();
    if (m_reader) m_reader->Close();
}

// Stream numbers start at 1. m_import is set after the checks have passed, so until then IsOpen
// reports false; m_sampleRate and m_limits change along with it.
void SourceMCMP4AAC::OpenImport(std::uint32_t stream) {
    // The previous import goes first: one open file a source.
    m_import.reset();
    kit::Mp4AudioImport* import = kit::Mp4AudioImportNew(&kit::KitResources);
    CheckNotNull(import, "mpeg open failed");
    // The holder owns the import before it is opened, so leaving through a failed check still
    // closes and frees it.
    auto holder = std::make_shared<MpegInInfoWrapper>(import);
    kit::Mp4FileCallbacks files;
    files.open = &OpenFile;
    files.read = &ReadFile;
    files.seek = &SeekFile;
    files.close = &CloseFile;
    files.size = &SizeOfFile;
    CheckEqual(kit::Mp4AudioImportOpen(import, m_path.c_str(), stream, files), 0, "mpeg open failed");
    const kit::Mp4AudioInfo& info = InfoOf(*holder);
    // Only 48 kHz 16-bit AAC opens.
    const bool ok = info.samples != 0 && info.channels != 0 && info.audioKind == kit::kMp4AudioKindAac &&
                    info.bytesPerFrame / info.channels == 2 && info.sampleRate == 48000;
    CheckCondition("mpeg open configuration failed", ok);
    m_import = holder;
    m_sampleRate = info.sampleRate;
    m_limits = TimeLimits(0, TimeScale(1, info.sampleRate), static_cast<std::int64_t>(info.samples));
}

void SourceMCMP4AAC::Initialize() {
    m_reader.reset(VrkAccessHandler::CreateFileReaderWithSettings(m_path.c_str(), 0, ""));
    CheckNotNull(m_reader, "can not open file");
    m_buffer = CreateBuffer();
    m_generic = CreateGenericParameters();
    auto infos = CreateInfoContainer();
    CheckNotNull(infos, "SourceReader initialize failed");
    const std::unique_ptr<CVrkFileReader> sizer(VrkAccessHandler::CreateFileReaderWithSettings(m_path.c_str(), 0, ""));
    CheckNotNull(sizer, "can not open file");
    const int64_t size = sizer->GetFileSize();
    // A negative size becomes 0 rather than a huge unsigned number.
    m_fileSize = size > 0 ? static_cast<std::uint64_t>(size) : 0;
    OpenImport(1);
    // The loop below overwrites m_limits with each track's length. The first track's limits are
    // kept here and put back afterwards, as the default until DefineOutput chooses a track.
    const TimeLimits first = m_limits;
    const std::uint32_t tracks = InfoOf(*m_import).audioTracks;
    const auto creator = CreateTrackCreatorIdentifier("");
    for (std::uint32_t i = 0; i < tracks; ++i) {
        // Each track has to pass OpenImport's format checks, so a single one that is not 48 kHz
        // 16-bit AAC makes the whole initialisation fail.
        OpenImport(i + 1);
        const kit::Mp4AudioInfo& info = InfoOf(*m_import);
        const auto track = CreateTrack("aac audio track (mc)", static_cast<int32_t>(i), kContentAudio, info.channels, creator);
        std::vector<int32_t> channels(info.channels);
        for (std::uint32_t c = 0; c < info.channels; ++c) channels[c] = static_cast<int32_t>(c);
        infos->AddInfo(CreateAudioInfo(PcmOf(info), CreateChannelInfo(track, channels)));
    }
    m_limits = first;
    m_defaultOutput = infos;
    CheckNotNull(m_defaultOutput, "SourceReader initialize failed");
}

void SourceMCMP4AAC::DefineOutput(std::shared_ptr<const IInfoContainer> output) {
    CheckNotNull(output, "can not select multiple track");
    auto defined = CreateInfoContainer();
    const auto audio = output->GetAudioInfoList();
    CheckEqual(audio.size(), std::size_t{1}, "can not select multiple track");
    const auto& info = audio.front();
    defined->AddInfo(info);
    const auto channels = info->GetChannelInfo();
    CheckNotNull(channels, "audio source failed");
    const auto track = channels->GetTrack();
    CheckNotNull(track, "audio source failed");
    // Track ids were given out from 0 in Initialize, so id 0 is stream 1.
    OpenImport(static_cast<std::uint32_t>(track->GetTrackId() + 1));
    const auto pcm = std::dynamic_pointer_cast<const PCMAudioParameters>(info->GetParameters());
    CheckNotNull(pcm, "audio source failed");
    const kit::Mp4AudioInfo& mp4 = InfoOf(*m_import);
    // One video frame of audio a read: the file's picture rate, else 25 Hz.
    double frame = 0.04;
    // At 25 Hz a read is 0.04 * 48000 = 1920 samples. At 30000/1001 it is 1601.6, which has to
    // become a whole number. A missing or zero rate must not reach the division.
    if (mp4.frameRateNumerator > 0 && mp4.frameRateDenominator > 0)
        frame = double(mp4.frameRateDenominator) / double(mp4.frameRateNumerator);
    // The rate comes from the file: a picture of hours would ask for gigabytes a
    // read, one of a nanosecond for none.
    const auto samples = qvn::platform::RoundedWithin(m_sampleRate * frame, kMaxReadBytes);
    // The import writes its track's frames; the sample handed out has the output's.
    const std::uint64_t perFrame =
        std::max<std::uint64_t>(std::uint64_t{track->GetNumChannels()} * pcm->GetSampleSize(), mp4.bytesPerFrame);
    // 1920 stereo frames of 4 bytes need 7680 bytes. The larger of the two frame sizes is used so
    // that both the import's writing and the data size set in GetNextSample fit.
    const auto bytes =
        samples ? qvn::platform::ProductWithinAs<std::uint32_t>(kMaxReadBytes, perFrame, *samples) : std::nullopt;
    CheckCondition("picture duration out of range for one read", samples && *samples != 0 && bytes);
    m_buffer->Allocate(*bytes);
    m_samplesPerRead = static_cast<std::uint32_t>(*samples);
    m_readBytes = *bytes;
    // Copied, so later changes to the caller's parameters do not alter the samples handed out.
    m_outputParameters = std::make_shared<PCMAudioParameters>(*pcm);
    m_outputChannels = CreateChannelInfo(channels);
    m_definedOutput = defined;
    m_position = 0;
}

// Each sample handed out shares m_buffer, so the next read overwrites its data; a caller who needs
// it longer has to copy it.
std::shared_ptr<const ISampleContainer> SourceMCMP4AAC::GetNextSample() {
    CheckNotNull(m_import, "invalid initialization");
    CheckNotNull(m_outputParameters, "invalid initialization");
    // Holders of earlier samples can reach this buffer too, so its capacity is tested again before
    // the import writes to it.
    if (m_buffer->GetCapacity() < m_readBytes) m_buffer->Allocate(m_readBytes);
    const std::uint32_t count = kit::Mp4AudioImportRead(m_import->Get(), m_buffer->GetInnerBuffer(), m_samplesPerRead);
    // What was read, not what was asked: a short last read carries no stale bytes.
    m_buffer->SetDataSize(count * m_outputChannels->GetTrack()->GetNumChannels() * m_outputParameters->GetSampleSize());
    // The end of the track arrives as this failed check, not as an empty container, and leaves
    // m_position unchanged.
    CheckGreater(count, 0u, "no samples read");
    const TimeLimits limits(m_position, TimeScale(1, m_sampleRate), 0);
    m_position += count;
    auto container = CreateSampleContainer();
    container->AddSample(CreateAudioSample(m_outputParameters, m_outputChannels, m_buffer, limits));
    return container;
}

// From position 4800 with 1920 samples a read, this returns 2880 to 4799 and stays at 2880. From
// position 1000 the target is cut to 0 and a full chunk from the start is returned, reaching
// beyond the old position.
std::shared_ptr<const ISampleContainer> SourceMCMP4AAC::GetPrevSample() {
    const std::int64_t target = std::max<std::int64_t>(m_position - m_samplesPerRead, 0);
    CheckNotNull(m_import, "invalid initialization");
    CheckEqual(kit::Mp4AudioImportSeekSample(m_import->Get(), target), 0, "mpegInSeekSample64 failed");
    m_position = target;
    auto result = GetNextSample();
    // Stepping back: the next read starts at the chunk just handed out.
    CheckEqual(kit::Mp4AudioImportSeekSample(m_import->Get(), target), 0, "mpegInSeekSample64 failed");
    m_position = target;
    return result;
}

void SourceMCMP4AAC::GotoStart() {
    double zero = 0;
    GotoTimeOffset(zero);
}

// The end is converted to seconds and back to a sample number; the rounding in GotoTimeOffset
// absorbs the small floating-point error. GetPrevSample then yields the last chunk.
void SourceMCMP4AAC::GotoEnd() {
    double end = double(m_limits.duration) * m_limits.timeScale.numerator / m_limits.timeScale.denominator;
    GotoTimeOffset(end);
}

MediaTime SourceMCMP4AAC::GotoTime(const MediaTime&) { ThrowMethodNotImplemented(); }

void SourceMCMP4AAC::GotoTimeOffset(double& seconds) {
    CheckNotNull(m_import, "invalid initialization");
    // Adding 0.5 picks the nearest sample: 0.00003 s is 1.44 samples and gives 1. The argument is
    // not changed to the time actually reached.
    const auto target = static_cast<std::int64_t>(m_sampleRate * seconds + 0.5);
    CheckEqual(kit::Mp4AudioImportSeekSample(m_import->Get(), target), 0, "mpegInSeekSample64 failed");
    // Set after the seek has succeeded, so a failed one leaves the old position in place.
    m_position = target;
}

}  // namespace zok

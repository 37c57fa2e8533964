/* Drives zokFactory's flat interface from plain C: the exported names, the
   failure records of bad times, empty and null wrappers, the audio wrapper
   on the tone plug-in and the video wrapper on the colour source that the
   media tool names, and a file read through CreateAudioInput. argv[1] is a
   scratch folder. Exits 0 when every check holds. */

#include "zok/core/capi/ctest/flat_c_checks.h"
#include "zokservices/factory/capi/flat_factory.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* True for a failure whose text holds part; frees the message. */
static bool fails_with(_zokResult result, const char* part, int line) {
    const bool good = !result.success && result.message != NULL && strstr(result.message, part) != NULL;
    if (!good)
        fprintf(stderr, "line %d: expected failure with \"%s\", got %s \"%s\"\n", line, part,
                result.success ? "success" : "failure", result.message ? result.message : "(null)");
    zokResult_Delete(result);
    return good;
}
#define FAILS_WITH(call, part) CHECK(fails_with((call), (part), __LINE__))

static const char* const kNoImpl = "The underlying implementation is nullptr. ";
static char g_scratch[512];

/* A "media" file holding the XML the stand-in media tool answers with. */
static const char* media(const char* name, const char* xml) {
    static char path[1024];
    snprintf(path, sizeof path, "%s/%s", g_scratch, name);
    FILE* f = fopen(path, "wb");
    CHECK(f != NULL);
    if (f != NULL) {
        fputs(xml, f);
        fclose(f);
    }
    return path;
}

typedef void (*AnyFunction)(void);
#define F(name) (AnyFunction) & name

/* Every flat export, taken by address: the program links only when each is
   exported by libzokFactory.so. */
static const AnyFunction kExports[] = {
    F(zokFactory_Factories_Mutable_CreateAudioInput),
    F(zokFactory_Factories_Mutable_CreateVideoInput),
    F(zokFactory_Factories_Mutable_CreateAudioSourceLegacyWrapper),
    F(zokFactory_Factories_Mutable_CreateVideoSourceLegacyWrapper),
    F(zokFactory_IAudioSourceLegacyWrapper_Mutable_Open),
    F(zokFactory_IAudioSourceLegacyWrapper_Mutable_Close),
    F(zokFactory_IAudioSourceLegacyWrapper_Mutable_IsOpen),
    F(zokFactory_IAudioSourceLegacyWrapper_Const_GetSampleRate),
    F(zokFactory_IAudioSourceLegacyWrapper_Mutable_GetSampleRate),
    F(zokFactory_IAudioSourceLegacyWrapper_Mutable_GotoStart),
    F(zokFactory_IAudioSourceLegacyWrapper_Mutable_GotoEnd),
    F(zokFactory_IAudioSourceLegacyWrapper_Mutable_GotoTS),
    F(zokFactory_IAudioSourceLegacyWrapper_Mutable_IsEof),
    F(zokFactory_IAudioSourceLegacyWrapper_Mutable_IsBof),
    F(zokFactory_IAudioSourceLegacyWrapper_Mutable_Config),
    F(zokFactory_IAudioSourceLegacyWrapper_Mutable_SetPriority),
    F(zokFactory_IAudioSourceLegacyWrapper_Mutable_LockAudio),
    F(zokFactory_IAudioSourceLegacyWrapper_Mutable_LockAudio_timeIn_sampleCountInEachChannel_usePreviousRef_timeoutInMs),
    F(zokFactory_IAudioSourceLegacyWrapper_Mutable_UnlockAudio),
    F(zokFactory_IAudioSourceLegacyWrapper_Mutable_UnlockAudio_ts),
    F(zokFactory_IAudioSourceLegacyWrapper_Mutable_UnlockAudioBufferingOnly),
    F(zokFactory_IAudioSourceLegacyWrapper_Mutable_SetDirection),
    F(zokFactory_IAudioSourceLegacyWrapper_Mutable_GetDirection),
    F(zokFactory_IAudioSourceLegacyWrapper_Mutable_Preload_preloadDuration),
    F(zokFactory_IAudioSourceLegacyWrapper_Mutable_Preload_preloadDuration_direction),
    F(zokFactory_IAudioSourceLegacyWrapper_Const_SharedPtrDeleter),
    F(zokFactory_IAudioSourceLegacyWrapper_Mutable_SharedPtrDeleter),
    F(zokFactory_IVideoSourceLegacyWrapper_Mutable_Open),
    F(zokFactory_IVideoSourceLegacyWrapper_Mutable_Close),
    F(zokFactory_IVideoSourceLegacyWrapper_Mutable_IsOpen),
    F(zokFactory_IVideoSourceLegacyWrapper_Mutable_IsEof),
    F(zokFactory_IVideoSourceLegacyWrapper_Mutable_IsBof),
    F(zokFactory_IVideoSourceLegacyWrapper_Mutable_GotoStart),
    F(zokFactory_IVideoSourceLegacyWrapper_Mutable_GotoEnd),
    F(zokFactory_IVideoSourceLegacyWrapper_Mutable_GotoTC),
    F(zokFactory_IVideoSourceLegacyWrapper_Mutable_SetDirection),
    F(zokFactory_IVideoSourceLegacyWrapper_Mutable_GetDirection),
    F(zokFactory_IVideoSourceLegacyWrapper_Mutable_Preload_preloadSize),
    F(zokFactory_IVideoSourceLegacyWrapper_Mutable_Preload_preloadSize_direction),
    F(zokFactory_IVideoSourceLegacyWrapper_Mutable_LockVideoTarget_ts),
    F(zokFactory_IVideoSourceLegacyWrapper_Mutable_LockVideoTarget_ts_timeout),
    F(zokFactory_IVideoSourceLegacyWrapper_Mutable_Wait4SourceReady),
    F(zokFactory_IVideoSourceLegacyWrapper_Mutable_Wait4SourceReady_timeout),
    F(zokFactory_IVideoSourceLegacyWrapper_Const_SharedPtrDeleter),
    F(zokFactory_IVideoSourceLegacyWrapper_Mutable_SharedPtrDeleter),
    F(zokFactory_zok_IAudioSourceLegacyWrapper_ConvertMutableToConst),
    F(zokFactory_zok_IVideoSourceLegacyWrapper_ConvertMutableToConst),
};

static void exports(void) {
    const size_t count = sizeof kExports / sizeof kExports[0];
    CHECK(count == 47);
    for (size_t i = 0; i < count; ++i) CHECK(kExports[i] != NULL);
    fprintf(stderr, "%u flat exports linked\n", (unsigned)count);
}

static void failure_records(void) {
    zokIAudioSourceLegacyWrapperHandle audio = NULL;
    OK(zokFactory_Factories_Mutable_CreateAudioSourceLegacyWrapper(&audio));
    CHECK(audio != NULL);

    /* The scale is checked before the (empty) wrapper is reached. */
    zokTime reached = {7, 7, 7};
    FAILS_WITH(zokFactory_IAudioSourceLegacyWrapper_Mutable_GotoTS(audio, &reached, 1, 0, 10),
               "[denominator is 0] [ value1 (0) is not != value2 (0) ]\n");
    FAILS_WITH(zokFactory_IAudioSourceLegacyWrapper_Mutable_UnlockAudio_ts(audio, 0, 48000, 10), "[numerator is 0]");
    CHECK(reached.timeScaleNumerator == 7 && reached.number == 7);

    /* Never opened: a failure, not 0. */
    int32_t open = 5;
    _zokResult r = zokFactory_IAudioSourceLegacyWrapper_Mutable_IsOpen(audio, &open);
    CHECK(!r.success && r.message != NULL && strcmp(r.message, kNoImpl) == 0);
    zokResult_Delete(r);
    CHECK(open == 5);
    uint32_t rate = 9;
    OK(zokFactory_IAudioSourceLegacyWrapper_Const_GetSampleRate(audio, &rate));
    CHECK(rate == 0);

    /* The tool reports no audio codec: the library "none" cannot be loaded. */
    FAILS_WITH(zokFactory_IAudioSourceLegacyWrapper_Mutable_Open(
                   audio, media("silent.mxf", "<infos><videocodec>none</videocodec></infos>\n"), ""),
               "AudioSourceLegacyWrapper - Failed to Load library none [error : ");

    /* A null wrapper handle. */
    FAILS_WITH(zokFactory_IAudioSourceLegacyWrapper_Mutable_IsOpen(NULL, &open), kNoImpl);
    FAILS_WITH(zokFactory_IVideoSourceLegacyWrapper_Mutable_GotoStart(NULL, &reached), kNoImpl);

    OK(zokFactory_IAudioSourceLegacyWrapper_Mutable_SharedPtrDeleter(audio));
    OK(zokFactory_IAudioSourceLegacyWrapper_Mutable_SharedPtrDeleter(NULL));
    OK(zokFactory_IAudioSourceLegacyWrapper_Const_SharedPtrDeleter(NULL));
    OK(zokFactory_IVideoSourceLegacyWrapper_Mutable_SharedPtrDeleter(NULL));
    CHECK(zokFactory_zok_IAudioSourceLegacyWrapper_ConvertMutableToConst(NULL) == NULL);
}

static void audio_wrapper(void) {
    zokIAudioSourceLegacyWrapperHandle audio = NULL;
    OK(zokFactory_Factories_Mutable_CreateAudioSourceLegacyWrapper(&audio));
    OK(zokFactory_IAudioSourceLegacyWrapper_Mutable_Open(
        audio,
        media("tone.wav", "<infos><nbaudio>1</nbaudio><audiocodec>asrc_tone</audiocodec>"
                          "<AudioSampleRate>48000</AudioSampleRate></infos>\n"),
        "--seconds=4"));
    int32_t open = 0;
    OK(zokFactory_IAudioSourceLegacyWrapper_Mutable_IsOpen(audio, &open));
    CHECK(open == 1);

    zokTime reached = {0, 0, 0};
    OK(zokFactory_IAudioSourceLegacyWrapper_Mutable_GotoTS(audio, &reached, 1, 1000, 1500));
    CHECK(reached.timeScaleNumerator == 1 && reached.timeScaleDenominator == 48000 && reached.number == 72000);
    int32_t eof = 1;
    OK(zokFactory_IAudioSourceLegacyWrapper_Mutable_IsEof(audio, &eof, 1, 1, 1));
    CHECK(eof == 0);
    OK(zokFactory_IAudioSourceLegacyWrapper_Mutable_IsEof(audio, &eof, 1, 1, 4));
    CHECK(eof == 1);

    zokVoidPtrVector samples = {NULL, 0};
    OK(zokFactory_IAudioSourceLegacyWrapper_Mutable_LockAudio_timeIn_sampleCountInEachChannel_usePreviousRef_timeoutInMs(
        audio, &samples, 1, 48000, 48000, 1920, 0, -1));
    OK(zokFactory_IAudioSourceLegacyWrapper_Mutable_UnlockAudio_ts(audio, 1, 48000, 48000));
    CHECK(samples.size == 2);
    for (uint32_t i = 0; i < samples.size; ++i) {
        zokIBufferHandle buffer = NULL;
        OK(zokCore_IAudioSample_Const_GetData((zokIAudioSampleHandle)samples.data[i], &buffer));
        uint32_t size = 0;
        OK(zokCore_IBuffer_Const_GetDataSize(buffer, &size));
        CHECK(size == 1920 * sizeof(float));
        OK(zokCore_IBuffer_Const_SharedPtrDeleter(buffer));
        OK(zokCore_IAudioSample_Mutable_SharedPtrDeleter((zokIAudioSampleHandle)samples.data[i]));
    }
    zokVoidPtrVector_Delete(samples);

    FAILS_WITH(zokFactory_IAudioSourceLegacyWrapper_Mutable_SetDirection(audio, 2),
               "Unknown direction in ConvertFromZok(zok::SourceDirection)");
    OK(zokFactory_IAudioSourceLegacyWrapper_Mutable_SetDirection(audio, 1));
    int32_t direction = 7;
    OK(zokFactory_IAudioSourceLegacyWrapper_Mutable_GetDirection(audio, &direction));
    CHECK(direction == 1);

    /* A constant view shares the wrapper and outlives the first handle. */
    zokIAudioSourceLegacyWrapperHandle view = zokFactory_zok_IAudioSourceLegacyWrapper_ConvertMutableToConst(audio);
    CHECK(view != NULL && view != audio);
    OK(zokFactory_IAudioSourceLegacyWrapper_Mutable_SharedPtrDeleter(audio));
    uint32_t rate = 0;
    OK(zokFactory_IAudioSourceLegacyWrapper_Const_GetSampleRate(view, &rate));
    CHECK(rate == 48000);
    OK(zokFactory_IAudioSourceLegacyWrapper_Mutable_Close(view));
    FAILS_WITH(zokFactory_IAudioSourceLegacyWrapper_Mutable_Preload_preloadDuration(view, 1, 1, 1),
               "[denominator is 0]");
    OK(zokFactory_IAudioSourceLegacyWrapper_Const_SharedPtrDeleter(view));
}

static void video_wrapper(void) {
    zokIVideoSourceLegacyWrapperHandle video = NULL;
    OK(zokFactory_Factories_Mutable_CreateVideoSourceLegacyWrapper(&video));
    OK(zokFactory_IVideoSourceLegacyWrapper_Mutable_Open(
        video, media("YUV_235_128_128", "<infos><videocodec>vsrc_color</videocodec></infos>\n"),
        "--videosys 3 --progressive"));
    zokTime reached = {0, 0, 0};
    OK(zokFactory_IVideoSourceLegacyWrapper_Mutable_GotoTC(video, &reached, 1, 50, 20));
    CHECK(reached.timeScaleNumerator == 1 && reached.timeScaleDenominator == 50 && reached.number == 20);
    int32_t ready = 7;
    OK(zokFactory_IVideoSourceLegacyWrapper_Mutable_Wait4SourceReady_timeout(video, &ready, 10));
    CHECK(ready == 0);

    zokIVideoSampleHandle sample = NULL;
    OK(zokFactory_IVideoSourceLegacyWrapper_Mutable_LockVideoTarget_ts(video, &sample, 1, 50, 20));
    CHECK(sample != NULL);
    if (sample != NULL) {
        zokIBufferHandle buffer = NULL;
        OK(zokCore_IVideoSample_Const_GetData(sample, &buffer));
        uint32_t size = 0;
        OK(zokCore_IBuffer_Const_GetDataSize(buffer, &size));
        CHECK(size == 720 * 576 * 2);
        uint8_t* bytes = NULL;
        OK(zokCore_IBuffer_Const_GetInnerBuffer(buffer, &bytes));
        CHECK(bytes != NULL && bytes[0] == 235);
        OK(zokCore_IBuffer_Const_SharedPtrDeleter(buffer));
        OK(zokCore_IVideoSample_Mutable_SharedPtrDeleter(sample));
    }
    FAILS_WITH(zokFactory_IVideoSourceLegacyWrapper_Mutable_Preload_preloadSize_direction(video, 4, 3),
               "Unknown direction in ConvertFromZok(zok::SourceDirection)");

    OK(zokFactory_IVideoSourceLegacyWrapper_Mutable_Close(video));
    int32_t open = 0;
    FAILS_WITH(zokFactory_IVideoSourceLegacyWrapper_Mutable_IsOpen(video, &open), kNoImpl);
    OK(zokFactory_IVideoSourceLegacyWrapper_Mutable_SharedPtrDeleter(video));
}

/* A 16-bit stereo WAV of 12000 frames through CreateAudioInput. */
static void audio_input(void) {
    char path[1024];
    snprintf(path, sizeof path, "%s/input.wav", g_scratch);
    FILE* f = fopen(path, "wb");
    CHECK(f != NULL);
    if (f == NULL) return;
    const uint32_t frames = 12000, rate = 48000, data = frames * 4;
    uint8_t header[44];
    memcpy(header, "RIFF", 4);
    const uint32_t riff = 36 + data, fmtSize = 16, byteRate = rate * 4;
    const uint16_t pcm = 1, channels = 2, align = 4, bits = 16;
    memcpy(header + 4, &riff, 4);
    memcpy(header + 8, "WAVEfmt ", 8);
    memcpy(header + 16, &fmtSize, 4);
    memcpy(header + 20, &pcm, 2);
    memcpy(header + 22, &channels, 2);
    memcpy(header + 24, &rate, 4);
    memcpy(header + 28, &byteRate, 4);
    memcpy(header + 32, &align, 2);
    memcpy(header + 34, &bits, 2);
    memcpy(header + 36, "data", 4);
    memcpy(header + 40, &data, 4);
    fwrite(header, 1, sizeof header, f);
    for (uint32_t i = 0; i < frames; ++i) {
        const int16_t lr[2] = {(int16_t)(i % 200 * 100), (int16_t)-(int16_t)(i % 200 * 100)};
        fwrite(lr, sizeof lr[0], 2, f);
    }
    fclose(f);

    zokIMediaSourceHandle source = NULL;
    FAILS_WITH(zokFactory_Factories_Mutable_CreateAudioInput(NULL, path, 0, NULL, "", NULL), "The output address is null. ");
    OK(zokFactory_Factories_Mutable_CreateAudioInput(&source, path, 0, NULL, "", NULL));
    CHECK(source != NULL);
    if (source == NULL) return;
    zokIInfoContainerHandle defaults = NULL;
    OK(zokCore_IMediaSource_Mutable_GetDefaultOutput(source, &defaults));
    zokIInfoContainerHandle output = NULL;
    OK(zokCore_Factories_Mutable_CreatePCM48KSingleChannelInfoContainer(&output, defaults));
    OK(zokCore_IMediaSource_Mutable_DefineOutput(source, output));
    OK(zokCore_IInfoContainer_Mutable_SharedPtrDeleter(output));
    OK(zokCore_IInfoContainer_Mutable_SharedPtrDeleter(defaults));
    uint64_t bytes = 0;
    for (int guard = 0; guard < 100000; ++guard) {
        zokISampleContainerHandle container = NULL;
        if (!ok(zokCore_IMediaSource_Mutable_GetNextSample(source, &container), __LINE__)) {
            ++g_failures;
            break;
        }
        if (container == NULL) break;
        zokVoidPtrVector list = {NULL, 0};
        OK(zokCore_ISampleContainer_Const_GetAudioSampleList(container, &list));
        for (uint32_t i = 0; i < list.size; ++i) {
            zokIBufferHandle buffer = NULL;
            OK(zokCore_IAudioSample_Const_GetData((zokIAudioSampleHandle)list.data[i], &buffer));
            uint32_t size = 0;
            OK(zokCore_IBuffer_Const_GetDataSize(buffer, &size));
            bytes += size;
            OK(zokCore_IBuffer_Const_SharedPtrDeleter(buffer));
            OK(zokCore_IAudioSample_Const_SharedPtrDeleter((zokIAudioSampleHandle)list.data[i]));
        }
        zokVoidPtrVector_Delete(list);
        OK(zokCore_ISampleContainer_Const_SharedPtrDeleter(container));
    }
    /* Every frame of both channels, as 32-bit float samples. */
    CHECK(bytes == (uint64_t)frames * 2 * sizeof(float));
    OK(zokCore_IMediaSource_Mutable_SharedPtrDeleter(source));
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s scratch-folder\n", argv[0]);
        return 2;
    }
    snprintf(g_scratch, sizeof g_scratch, "%s", argv[1]);
    exports();
    failure_records();
    audio_wrapper();
    video_wrapper();
    audio_input();
    if (g_failures != 0) fprintf(stderr, "%d check(s) failed\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}

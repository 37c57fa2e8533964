/* Drives zokCore's flat interface from plain C: records, handles and their
   lifetime, vectors, texts, failure texts, and a real media source read to
   its end. Exits 0 when every check holds. */

#include "zok/core/capi/ctest/flat_c_checks.h"
#include "zok/core/capi/ctest/flat_test_peer.h"
#include "zok/core/capi/flat_interface.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* True for a failure whose text begins with prefix; frees the message. */
static bool fails_with(_zokResult result, const char* prefix, int line) {
    const bool good = !result.success && result.message != NULL && strncmp(result.message, prefix, strlen(prefix)) == 0;
    if (!good)
        fprintf(stderr, "line %d: expected failure \"%s\", got %s \"%s\"\n", line, prefix,
                result.success ? "success" : "failure", result.message ? result.message : "(null)");
    /* The message belongs to the result and is printed above, so it is freed last. */
    zokResult_Delete(result);
    return good;
}
#define FAILS_WITH(call, prefix) CHECK(fails_with((call), (prefix), __LINE__))

static void records(void) {
    zokIntVector none = zokIntVector_Create(0);
    /* An empty vector still has an address, which tells it from a refused one: both have size 0,
       but the refused one has NULL data. */
    CHECK(none.data != NULL && none.size == 0);
    zokIntVector_Delete(none);

    zokInt32Vector three = zokInt32Vector_Create(3);
    CHECK(three.data != NULL && three.size == 3);
    /* CHECK counts a failure and carries on, so the pointer is tested again before it is used. */
    if (three.data != NULL) {
        three.data[0] = -1;
        three.data[2] = 2147483647;
        CHECK(sizeof three.data[0] == 4);
    }
    zokInt32Vector_Delete(three);

    zokVoidPtrVector pointers = zokVoidPtrVector_Create(2);
    CHECK(pointers.data != NULL && pointers.size == 2);
    CHECK(sizeof pointers.data[0] == sizeof(void*));
#if defined(__x86_64__)
    CHECK(sizeof pointers.data[0] == 8);
    CHECK(sizeof(zokIMediaSourceHandle) == 8);
#endif
    /* New pointer vectors start out zeroed, so an entry not yet filled reads as a null handle. */
    if (pointers.data != NULL) CHECK(pointers.data[0] == NULL && pointers.data[1] == NULL);
    zokVoidPtrVector_Delete(pointers);

    /* With 8-byte pointers this asks for almost 32 GiB. The refusal is an empty record, which
       needs no delete. */
    const zokVoidPtrVector refused = zokVoidPtrVector_Create(0xFFFFFFFFu);
    CHECK(refused.data == NULL && refused.size == 0);

    char* empty = zokString_Create("");
    CHECK(empty != NULL && empty[0] == '\0');
    zokString_Delete(empty);
    char* text = zokString_Create("flat");
    CHECK(text != NULL && strcmp(text, "flat") == 0);
    zokString_Delete(text);
    zokString_Delete(NULL);
}

static void failures(void) {
    /* This track fails in two ways: one getter ends in the generic text for something that is not
       a C++ exception, the other passes on the text of its exception. Its name can still be read,
       so a failed call does not spoil the handle. */
    zokITrackHandle thrower = zokCapiTestPeer_NewThrowingTrack();
    int32_t value = 11;
    FAILS_WITH(zokCore_ITrack_Mutable_GetTrackId(thrower, &value), "Generic non C++ exception");
    FAILS_WITH(zokCore_ITrack_Mutable_GetTrackType(thrower, &value), "broken track type");
    /* Neither failure wrote to the output. */
    CHECK(value == 11);
    char* name = NULL;
    OK(zokCore_ITrack_Mutable_GetTrackName(thrower, &name));
    CHECK(name != NULL && strcmp(name, "throwing") == 0);
    zokString_Delete(name);
    OK(zokCore_ITrack_Mutable_SharedPtrDeleter(thrower));

    FAILS_WITH(zokCore_ITrack_Const_GetTrackId(NULL, &value), "[zokCore_ITrack_Const_GetTrackId: handle is null]");
    /* Releasing a null handle succeeds, unlike any other call on one here, so cleanup code needs
       no test for null. */
    OK(zokCore_ITrack_Const_SharedPtrDeleter(NULL));
    CHECK(zokCore_zok_ITrack_ConvertMutableToConst(NULL) == NULL);

    zokIChannelInfoHandle channels = zokCapiTestPeer_NewChannelInfo("Audio 1", 4, 2);
    const zokInt32Vector nothing = {NULL, 0};
    FAILS_WITH(zokCore_IChannelInfo_Mutable_SetChannels(channels, nothing), "Inconsistent channels provided to frame");
    FAILS_WITH(zokCore_IChannelInfo_Mutable_GetNumberChannels(channels, NULL), "[zokCore_IChannelInfo_Mutable_GetNumberChannels: output address is null]");
    /* The array is the caller's own, so the vector around it is not passed to
       zokInt32Vector_Delete; the one received in got is. */
    int32_t wanted[] = {1};
    const zokInt32Vector one = {wanted, 1};
    OK(zokCore_IChannelInfo_Mutable_SetChannels(channels, one));
    zokInt32Vector got = {NULL, 0};
    /* The Const functions accept the handle the Mutable ones used; no conversion is needed to
       read. */
    OK(zokCore_IChannelInfo_Const_GetChannels(channels, &got));
    CHECK(got.size == 1 && got.data != NULL && got.data[0] == 1);
    zokInt32Vector_Delete(got);

    zokITrackHandle track = NULL;
    /* The track arrives as a handle of its own and is released separately from the channel info. */
    OK(zokCore_IChannelInfo_Const_GetTrack(channels, &track));
    CHECK(track != NULL);
    OK(zokCore_ITrack_Const_GetTrackName(track, &name));
    CHECK(name != NULL && strcmp(name, "Audio 1") == 0);
    zokString_Delete(name);
    int32_t id = 0;
    /* 4 is the id given when the channel info was made. */
    OK(zokCore_ITrack_Const_GetTrackId(track, &id));
    CHECK(id == 4);
    OK(zokCore_ITrack_Const_SharedPtrDeleter(track));
    OK(zokCore_IChannelInfo_Mutable_SharedPtrDeleter(channels));
}

static void selection(void) {
    zokIAudioSelectionHandle h = zokCapiTestPeer_NewAudioSelection();
    int32_t accepted = -1;
    OK(zokCore_IAudioSelection_Mutable_SetFromString(h, &accepted, "--audio_select=2_0_m"));
    CHECK(accepted == 1);
    /* Starts at a value the check rejects, so a call that succeeds without writing is noticed. */
    uint64_t count = UINT64_MAX;
    OK(zokCore_IAudioSelection_Mutable_GetNbSelectedCh(h, &count));
    CHECK(count == 3);
    zokInt32Vector list = {NULL, 0};
    OK(zokCore_IAudioSelection_Mutable_GetCanalList(h, &list));
    /* The order of the text is kept, and m becomes the entry -1, which also counts towards the 3
       above. */
    CHECK(list.size == 3 && list.data != NULL && list.data[0] == 2 && list.data[1] == 0 && list.data[2] == -1);
    zokInt32Vector_Delete(list);

    zokIAudioSelectionHandle sorted = NULL;
    /* The result is a new object: sorting 2, 0, -1 and dropping the -1 leaves 0_2, while h keeps
       its list, hence the two are unequal below. */
    OK(zokCore_IAudioSelection_Mutable_GetSortedAndFilteredCanalList(h, &sorted));
    CHECK(sorted != NULL && sorted != h);
    char* text = NULL;
    OK(zokCore_IAudioSelection_Mutable_GetString(sorted, &text));
    CHECK(text != NULL && strcmp(text, "--audio_select=0_2") == 0);
    zokString_Delete(text);
    int32_t equal = -1;
    OK(zokCore_IAudioSelection_Mutable_IsEqual(h, &equal, sorted));
    CHECK(equal == 0);
    OK(zokCore_IAudioSelection_Mutable_SharedPtrDeleter(sorted));
    OK(zokCore_IAudioSelection_Mutable_SharedPtrDeleter(h));
}

/* Reads the oscillator to its end through the flat functions alone. */
static void source(void) {
    zokIMediaSourceHandle oscillator = zokCapiTestPeer_NewOscillator();

    /* The starting values would fail the check, so the call has to fill the record. A time scale
       of 1/48000 makes one unit one sample. */
    zokTimeLimits limits = {0, 0, -1, -1};
    OK(zokCore_IMediaSource_Mutable_GetTimeLimits(oscillator, &limits));
    CHECK(limits.timeScaleNumerator == 1 && limits.timeScaleDenominator == 48000 && limits.start == 0);

    zokIInfoContainerHandle defaults = NULL;
    OK(zokCore_IMediaSource_Mutable_GetDefaultOutput(oscillator, &defaults));
    zokIInfoContainerHandle wanted = NULL;
    OK(zokCore_Factories_Mutable_CreatePCM48KSingleChannelInfoContainer(&wanted, defaults));
    zokVoidPtrVector infos = {NULL, 0};
    OK(zokCore_IInfoContainer_Mutable_GetAudioInfoList(wanted, &infos));
    CHECK(infos.size == 1);

    /* A list made by the caller goes in by value. */
    zokVoidPtrVector added = zokVoidPtrVector_Create(infos.size);
    CHECK(added.data != NULL && added.size == infos.size);
    /* Only the handle values are copied. Deleting added frees its array and leaves the handles to
       infos, which still uses and releases them further down. */
    for (uint32_t i = 0; i < added.size && added.data != NULL; ++i) added.data[i] = infos.data[i];
    OK(zokCore_IInfoContainer_Mutable_AddInfoList_audioContent(defaults, added));
    zokVoidPtrVector_Delete(added);
    zokVoidPtrVector both = {NULL, 0};
    OK(zokCore_IInfoContainer_Mutable_GetAudioInfoList(defaults, &both));
    /* The default output's own audio entry plus the one just added. */
    CHECK(both.size == 2);
    /* Each entry of a received list is a handle to release, and this has to happen before the
       vector's array goes. */
    for (uint32_t i = 0; i < both.size; ++i) OK(zokCore_IAudioInfo_Const_SharedPtrDeleter(both.data[i]));
    zokVoidPtrVector_Delete(both);

    for (uint32_t i = 0; i < infos.size; ++i) {
        zokIAudioInfoHandle info = infos.data[i];
        int32_t type = 0;
        OK(zokCore_IAudioInfo_Const_GetContentType(info, &type));
        CHECK(type == 1);
        OK(zokCore_IAudioInfo_Const_SharedPtrDeleter(info));
    }
    zokVoidPtrVector_Delete(infos);
    /* The wanted output is set before the first sample is read. The handle is released a few lines
       on, and reading still works without it. */
    OK(zokCore_IMediaSource_Mutable_DefineOutput(oscillator, wanted));

    /* A Const copy outlives the Mutable handle it came from. */
    zokIInfoContainerHandle constDefaults = zokCore_zok_IInfoContainer_ConvertMutableToConst(defaults);
    OK(zokCore_IInfoContainer_Mutable_SharedPtrDeleter(defaults));
    char* dump = NULL;
    OK(zokCore_IInfoContainer_Const_GetPrettyPrint(constDefaults, &dump, 0));
    CHECK(dump != NULL && strstr(dump, "Media :") != NULL);
    zokString_Delete(dump);
    OK(zokCore_IInfoContainer_Const_SharedPtrDeleter(constDefaults));
    OK(zokCore_IInfoContainer_Mutable_SharedPtrDeleter(wanted));

    uint64_t bytes = 0;
    uint32_t containers = 0;
    bool silentStart = false;
    bool withinGain = true;
    for (;;) {
        zokISampleContainerHandle samples = NULL;
        /* Calls ok directly because a failure has to end the loop; with OK it would be counted but
           the loop would go on to treat the NULL handle as the end of the tone. */
        if (!ok(zokCore_IMediaSource_Mutable_GetNextSample(oscillator, &samples), __LINE__)) {
            ++g_failures;
            break;
        }
        /* The end is a successful call that yields no container, not a failure. */
        if (samples == NULL) break; /* end of the tone */
        ++containers;
        zokVoidPtrVector list = {NULL, 0};
        OK(zokCore_ISampleContainer_Const_GetAudioSampleList(samples, &list));
        CHECK(list.size == 1);
        for (uint32_t i = 0; i < list.size; ++i) {
            zokIAudioSampleHandle sample = list.data[i];
            zokIAudioParametersHandle parameters = NULL;
            OK(zokCore_IAudioSample_Const_GetParameters(sample, &parameters));
            int32_t family = 0;
            uint32_t rate = 0;
            OK(zokCore_IAudioParameters_Const_GetAudioCodecFamily(parameters, &family));
            OK(zokCore_IAudioParameters_Const_GetAudioSampleRate(parameters, &rate));
            CHECK(family == 2 && rate == 48000);
            OK(zokCore_IAudioParameters_Const_SharedPtrDeleter(parameters));

            zokIBufferHandle buffer = NULL;
            OK(zokCore_IAudioSample_Const_GetData(sample, &buffer));
            uint8_t* data = NULL;
            uint32_t size = 0;
            OK(zokCore_IBuffer_Const_GetInnerBuffer(buffer, &data));
            OK(zokCore_IBuffer_Const_GetDataSize(buffer, &size));
            /* A buffer holds whole 4-byte floats, at most 2048 of them. */
            CHECK(data != NULL && size % 4 == 0 && size <= 2048 * 4);
            if (data != NULL) {
                for (uint32_t k = 0; k + 4 <= size; k += 4) {
                    float v;
                    /* Copying the bytes avoids reading a float through a byte pointer, which C's
                       aliasing and alignment rules do not allow in general. */
                    memcpy(&v, data + k, sizeof v);
                    /* The limit is 0.9 with a little room for rounding. */
                    if (v > 0.9001f || v < -0.9001f) withinGain = false;
                    /* bytes grows only after this loop, so the condition holds just for the first
                       sample of the whole stream. */
                    if (bytes == 0 && k == 0) silentStart = v == 0.0f;
                }
            }
            bytes += size;
            OK(zokCore_IBuffer_Const_SharedPtrDeleter(buffer));
            OK(zokCore_IAudioSample_Const_SharedPtrDeleter(sample));
        }
        zokVoidPtrVector_Delete(list);
        OK(zokCore_ISampleContainer_Const_SharedPtrDeleter(samples));
    }
    /* 480000 samples at 48000 per second are 10 seconds. In blocks of 2048 that makes 234 full
       containers, or 479232 samples, and a last one with the remaining 768, so 235 in all. */
    CHECK(bytes == 480000u * 4u);
    CHECK(containers == 235);
    CHECK(silentStart);
    CHECK(withinGain);
    OK(zokCore_IMediaSource_Mutable_SharedPtrDeleter(oscillator));
}

static void settings_and_factories(void) {
    OK(zokCore_Settings_Mutable_DisableLogging());
    /* Logging is switched back on so that the calls after it run with it enabled. */
    OK(zokCore_Settings_Mutable_EnableLogging());
    zokIGenericParametersHandle parameters = NULL;
    OK(zokCore_Factories_Mutable_CreateGenericParameters(&parameters));
    CHECK(parameters != NULL);
    OK(zokCore_IGenericParameters_Mutable_SharedPtrDeleter(parameters));
    zokIInfoContainerHandle container = NULL;
    FAILS_WITH(zokCore_Factories_Mutable_CreatePCM48KSingleChannelInfoContainer(&container, NULL), "[pointer is null]");
    /* The failed call left the output NULL, so there is no handle to release. */
    CHECK(container == NULL);
}

int main(void) {
    records();
    failures();
    selection();
    source();
    settings_and_factories();
    if (g_failures != 0) {
        fprintf(stderr, "%d check(s) failed\n", g_failures);
        return 1;
    }
    printf("flat interface C program: all checks passed\n");
    return 0;
}

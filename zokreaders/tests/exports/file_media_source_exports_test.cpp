/*
 * Calls the exported functions with plain integer file types and checks what gets back to the
 * caller: an error text, a file type or an open source. The first test needs no media, as its
 * paths name files that are not in the temporary directory. The second makes a short WAV with
 * ffmpeg, identifies it and opens it.
 */
#include "zokreaders/FileMediaSourceExports.h"

#include <gtest/gtest.h>

#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "zok/core/media/tests/media_test_support.h"
#include "zokreaders/tests/reader_test_support.h"

namespace {

using zok::test::ErrorText;

// Each row of the MPEG stream, P2, proxy and multistream sources reaches its
// source through the export: a missing file fails with that source's error.
TEST(FileMediaSourceDispatch, StreamClipAndProxyRowsReachTheirSources) {
    qvn::testsupport::TempDir dir;
    const std::string noExtractor = "[audio source could not be opened] [ Pointer is null ]\n";
    const std::string noClip = "[(CAudioP2Navigator::Open)Unable to open xml file] \n";
    // Type 19 is the row where the name matters: "clip.Xml" gives the same error as type 13, so
    // the extension is matched without regard to case. Type 49 reports zero tracks instead of a
    // file that could not be opened.
    const struct {
        int type;
        const char* name;
        std::string error;
    } rows[] = {
        {2, "x.ts", noExtractor},
        {6, "x.m2v", noExtractor},
        {10, "x.pes", noExtractor},
        {13, "x.xml", noClip},
        {19, "clip.Xml", noClip},
        {18, "x.mxf", "[invalid file type] \n"},
        {67, "x.mxf", "[invalid file type] \n"},
        {49, "x.xml", "[*** NO Audio Tracks Available, closing SRC !!] [ value1 (0) is not > value2 (0) ]\n"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ErrorText([&] { zok::CreateFileMediaSource(dir.FileString(row.name), 1, row.type, 0, "", nullptr, nullptr); }),
                  row.error)
            << row.type;
    }
}

TEST(FileMediaSourceDispatch, FileTypesAndMissingFiles) {
    qvn::testsupport::TempDir dir;
    const std::string wav = dir.FileString("a.wav");
    qvn::testsupport::Ffmpeg("-f lavfi -i sine=r=48000 -t 0.2 -c:a pcm_s24le '" + wav + "'");
    EXPECT_EQ(zok::GetFileType(wav, 0), 1);
    // A missing file answers 0 and does not throw.
    EXPECT_EQ(zok::GetFileType(dir.FileString("missing.wav"), 0), 0);
    const auto analysers = std::make_shared<readerstest::Analysers>();
    EXPECT_EQ(ErrorText([&] { zok::CreateFileMediaSource(dir.FileString("missing.wav"), 1, 1, 0, "", analysers, nullptr); }),
              "[audio source not correctly initialized] [ Pointer is null ]\n");
    auto source = zok::CreateFileMediaSource(wav, 1, 1, 0, "", analysers, nullptr);
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(source->IsOpen());
    try {
        // The exception is the expected outcome; the failure below is reached only if the call
        // returns.
        source->GotoTime(zok::MediaTime(0, zok::TimeScale(1, 48000)));
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "The method or operation is not implemented.");
    }
}

}  // namespace

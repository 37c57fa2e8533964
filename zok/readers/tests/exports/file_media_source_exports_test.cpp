/*
 * Checks what GetFileType and CreateFileMediaSource answer for type numbers without a source, for
 * a missing file and for a short WAV made by ffmpeg. Errors are compared by their exact text, so
 * rewording a message breaks these tests.
 */
#include "zok/readers/FileMediaSourceExports.h"

#include <gtest/gtest.h>

#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "zok/core/media/tests/media_test_support.h"
#include "zok/readers/tests/reader_test_support.h"

namespace {

using zok::test::ErrorText;

TEST(FileMediaSourceDispatch, LaterSourcesAreNotImplementedYet) {
    for (int type : {2, 6, 10, 13, 18, 49, 67}) {
        try {
            // No x.xml is created and the analysers are null, so the throw is expected without
            // either.
            zok::CreateFileMediaSource("x.xml", 1, type, 0, "", nullptr, nullptr);
            ADD_FAILURE() << type;
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "The method or operation is not implemented.") << type;
        }
    }
    try {
        zok::CreateFileMediaSource("clip.Xml", 1, 19, 0, "", nullptr, nullptr);
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "The method or operation is not implemented.");
    }
}

TEST(FileMediaSourceDispatch, FileTypesAndMissingFiles) {
    qvn::testsupport::TempDir dir;
    const std::string wav = dir.FileString("a.wav");
    qvn::testsupport::Ffmpeg("-f lavfi -i sine=r=48000 -t 0.2 -c:a pcm_s24le '" + wav + "'");
    EXPECT_EQ(zok::GetFileType(wav, 0), 1);
    EXPECT_EQ(zok::GetFileType(dir.FileString("missing.wav"), 0), 0);
    // Detection gives 0 for the missing file, so type 1 is passed by hand to reach the audio
    // source's own error.
    const auto analysers = std::make_shared<readerstest::Analysers>();
    EXPECT_EQ(ErrorText([&] { zok::CreateFileMediaSource(dir.FileString("missing.wav"), 1, 1, 0, "", analysers, nullptr); }),
              "[audio source not correctly initialized] [ Pointer is null ]\n");
    auto source = zok::CreateFileMediaSource(wav, 1, 1, 0, "", analysers, nullptr);
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(source->IsOpen());
    try {
        // Even a move to time zero, on a source that is open, is expected to throw.
        source->GotoTime(zok::MediaTime(0, zok::TimeScale(1, 48000)));
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "The method or operation is not implemented.");
    }
}

}  // namespace

/*
 * Checks which creator the dispatch picks from file type, path and content, without opening a
 * file. A Recorder supplies creators that note their name and return null, and the dispatch turns
 * that null into an error text. Name and text together show the branch taken.
 */
#include "zokreaders/FileMediaSource.h"

#include <gtest/gtest.h>

#include "zok/core/media/tests/media_test_support.h"

namespace {

using zok::test::ErrorText;

// Creators that record which one was called and return nothing, so that the
// dispatch's own emptiness message shows.
struct Recorder {
    // Stays empty until a creator runs, which is how the last test sees that none was called.
    std::string called;
    zok::SourceCreators creators;
    Recorder() {
        // The lambdas hold this, so a copied Recorder would still write into the first one. The
        // parameter pack lets one form fit creators with different arguments.
        creators.extractor = [this](auto...) { return Called("extractor"); };
        creators.p2 = [this](auto...) { return Called("p2"); };
        creators.xdOrMog = [this](auto...) { return Called("xdOrMog"); };
        creators.multiStream = [this](auto...) { return Called("multiStream"); };
        creators.audio = [this](auto...) { return Called("audio"); };
        creators.video = [this](auto...) { return Called("video"); };
    }
    std::shared_ptr<zok::IMediaSource> Called(const char* name) {
        called = name;
        return nullptr;
    }
};

TEST(FileMediaSourceDispatch, EachTypeGoesToItsCreatorWithItsMessage) {
    const std::string audioInit = "[audio source not correctly initialized] [ Pointer is null ]\n";
    const std::string mediaInit = "[Media source initialization error] [ Pointer is null ]\n";
    struct Row {
        int type;
        const char* path;
        int content;
        const char* creator;
        // Refers to one of the two strings above, which must outlive the rows.
        const std::string& message;
    } rows[] = {
        {2, "a.ts", 1, "extractor", audioInit},      {7, "a.mpa", 2, "extractor", audioInit},
        {10, "a.pes", 3, "extractor", audioInit},    {13, "clip.xml", 1, "p2", audioInit},
        {18, "a.mxf", 1, "xdOrMog", mediaInit},      {67, "a.mxf", 2, "xdOrMog", mediaInit},
        {19, "CLIP.XML", 1, "p2", audioInit},        {19, "clip.xml", 1, "p2", audioInit},
        {19, "clip.xml.bak", 1, "audio", audioInit}, {19, "clip", 2, "video", audioInit},
        {19, "", 1, "audio", audioInit},             {49, "a.vms", 1, "multiStream", audioInit},
        {11, "a.avi", 1, "audio", mediaInit},        {11, "a.avi", 2, "video", mediaInit},
        {0, "a", 1, "audio", mediaInit},             {1, "a.wav", 1, "audio", mediaInit},
        {68, "a.mxf", 2, "video", mediaInit},        {-1, "a", 1, "audio", mediaInit},
        {76, "a.mp4", 2, "video", mediaInit},
    };
    // For type 19 an .xml ending selects "p2"; "clip.xml.bak" does not end so, and content 1 leads
    // to "audio" instead, still with the audio message. A new Recorder per row keeps an earlier
    // call from counting.
    for (const Row& r : rows) {
        Recorder rec;
        EXPECT_EQ(ErrorText([&] {
                      zok::CreateFileMediaSourceWith(rec.creators, r.path, r.content, qvn::media::MediaFileOf(r.type), qvn::media::VideoDataType::kUnknown, "", nullptr, nullptr);
                  }),
                  r.message)
            << r.type << " " << r.path;
        EXPECT_EQ(rec.called, r.creator) << r.type << " " << r.path;
    }
}

TEST(FileMediaSourceDispatch, FallBackRefusesOtherContent) {
    Recorder rec;
    // Content 3 reaches the extractor for type 10, but the fall-back for type 11 takes just 1 and
    // 2.
    EXPECT_EQ(ErrorText([&] { zok::CreateFileMediaSourceWith(rec.creators, "a.avi", 3, qvn::media::MediaFileOf(11), qvn::media::VideoDataType::kUnknown, "", nullptr, nullptr); }),
              "[reader : unsupported content type ] \n");
    EXPECT_EQ(rec.called, "");
}

}  // namespace

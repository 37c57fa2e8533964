// The backup plumbing's asynchronous block writer reading a server clip
// through the navigator adapter.

#include <gtest/gtest.h>

#include <mutex>

#include "ftp/jobio/AsyncBlockWriter.h"
#include "transcoder/editblockreader/jobio/BlockNavigatorAdapter.h"
#include "transcoder/editblockreader/tests/BlockClip.h"

namespace {

using namespace blockclip;

// Keeps what the writer delivers for checking afterwards. WriteFrame takes the lock, but the tests
// read frames without it, so they may look only once WaitWriteDone has returned.
class RecordingTarget : public qvn::jobio::CFrameTarget {
 public:
  int32_t WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& container) override {
    std::lock_guard<std::mutex> lock(m_lock);
    Written w;
    // The bytes are copied because a sample's buffer may point straight into a block, which need
    // not outlast the frame.
    for (const auto& v : container->GetVideoSampleList(nullptr, nullptr))
      w.pictures.emplace_back(v->GetData()->GetInnerBuffer(), v->GetData()->GetInnerBuffer() + v->GetData()->GetDataSize());
    w.audio = container->GetAllAudioSamples().size();
    frames.push_back(w);
    return 0;
  }
  void AddAsyncWriter(std::unique_ptr<qvn::jobio::IFrameWriter>) override {}
  std::size_t GetWriterCount() const override { return 0; }

  struct Written {
    std::vector<Bytes> pictures;
    std::size_t audio = 0;
  };
  std::vector<Written> frames;

 private:
  std::mutex m_lock;
};

TEST(BlockNavigatorAdapter, AsyncBlockWriterMovesEveryFrameOfTheClip) {
  IntraClip clip(8, 200000);
  auto navigator = VrkEditBlockReader::CreateBlockNavigator(qvn::media::OvxVideoCodec::kMjpeg, 0);
  // release() gives up the wrapper, since an accepted block belongs to the navigator; the pool
  // blocks in clip keep the bytes.
  for (std::size_t i = 0; i < clip.blocks.Count(); ++i) ASSERT_EQ(navigator->PushBlock(clip.blocks.Wrap(i).release()), 0);
  VrkEditBlockReader::BlockNavigatorAdapter adapter(*navigator);
  EXPECT_EQ(adapter.GetBlockVideoCodec(), qvn::media::OvxVideoCodec::kMjpeg);
  EXPECT_EQ(adapter.GetPictureCountPerSample(), 1u);
  EXPECT_FALSE(adapter.IsProgressive());
  ASSERT_TRUE(adapter.GetAudioParameters());

  // The writer takes the address of an interface pointer, so the adapter needs a named one that
  // stays in scope with it.
  qvn::jobio::IBlockNavigator* holder = &adapter;
  auto target = std::make_shared<RecordingTarget>();
  qvn::jobio::AsyncBlockWriter writer(&holder, target);
  writer.Start();
  // The request counts fields, not frames: 4 fields make the two frames expected below.
  writer.RequestWrite(4);
  ASSERT_TRUE(writer.WaitWriteDone());
  EXPECT_EQ(target->frames.size(), 2u) << "two frames of two fields";
  // Only 4 of the 8 fields are left, so this runs into the end of the blocks and brings the total
  // to four frames.
  writer.RequestWrite(100);
  ASSERT_TRUE(writer.WaitWriteDone()) << "the end of the blocks is no failure";
  writer.Stop();
  ASSERT_EQ(target->frames.size(), 4u);
  for (std::size_t f = 0; f < 4; ++f) {
    ASSERT_EQ(target->frames[f].pictures.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
      // Frame f holds pictures 2f and 2f + 1, so the last check, f = 3 and k = 1, reaches picture
      // 7, the final one.
      const Bytes& expected = clip.pictures[2 * f + k];
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), target->frames[f].pictures[k].begin())) << f << " " << k;
    }
    EXPECT_EQ(target->frames[f].audio, 2u);
  }
}

TEST(BlockNavigatorAdapter, ReadFailuresLeaveTheContainerAlone) {
  // Two one-field pictures make exactly one frame: the first read uses them up, and the second has
  // to fail.
  IntraClip clip(2);
  auto navigator = VrkEditBlockReader::CreateBlockNavigator(qvn::media::OvxVideoCodec::kMjpeg, 0);
  ASSERT_EQ(navigator->PushBlock(clip.blocks.Wrap(0).release()), 0);
  VrkEditBlockReader::BlockNavigatorAdapter adapter(*navigator);
  auto container = zok::CreateSampleContainer();
  ASSERT_EQ(adapter.ReadNextSample(*container, {1, 2}, 2), 0);
  EXPECT_EQ(container->GetVideoSampleList(nullptr, nullptr).size(), 2u);
  auto next = zok::CreateSampleContainer();
  // The navigator's own code comes back through the adapter unchanged.
  EXPECT_EQ(adapter.ReadNextSample(*next, {1, 2}, 2), 4);
  EXPECT_TRUE(next->IsEmpty());
}

}  // namespace

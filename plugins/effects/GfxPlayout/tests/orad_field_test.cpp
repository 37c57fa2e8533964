/*
 * Drives a playout field object over a fake NLE client and checks how a position in milliseconds
 * becomes a field count, a frame number, a render request and a call on the picture. A test builds
 * the object with Make, calls Configure and then GetField, and reads back what the fake client and
 * the recording image noted. Both recorders live as long as the fixture, so their calls add up
 * when Make runs more than once in a test.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/effects/GfxPlayout/OradField.h"
#include "plugins/effects/GfxPlayout/core/GfxLog.h"
#include "plugins/effects/GfxPlayout/core/tests/GfxTestSupport.h"
#include "plugins/effects/GfxPlayout/tests/FakeNle.h"

namespace {

using namespace mmeVideoFx::Orad;
using Mme::Internal::CGfxPlayoutConfig;
using Mme::Internal::COradField;
using Strings = std::vector<std::string>;

// A key-frame image that records what it is asked.
class CImage : public Imager::IYUVFrameImage {
 public:
  void CreateFrame(int fields, int width, int height) override {
    calls.push_back("create " + std::to_string(fields) + " " + std::to_string(width) + "x" + std::to_string(height));
  }
  void ApplyFrame(CYUVFrame*) override { calls.push_back("frame"); }
  void ApplyField(CYUVFrame*, bool top) override { calls.push_back(top ? "top" : "bottom"); }
  Strings calls;
};

class OradFieldTest : public ::testing::Test {
 protected:
  void Make(int system, int width = 720, int height = 288, const std::string& page = "1234") {
    config->SetVideoSystem(VrkTbx::VideoSystem(system));
    config->SetVideoWidth(width);
    config->SetVideoHeight(height);
    // Fixed at 5000 ms, so the expected frame counts follow from the rate alone: 125 at 25 frames
    // per second, 300 at 60.
    config->SetDuration(5000);
    config->SetPageId(page);
    client = NleClient::Factory::CMaestroNleClientFactory::Create(EffectLogger(), gfxtest::CreatorOf(fake));
    field = std::make_unique<COradField>(config, client, image, EffectLogger());
  }
  Strings Renders() const {
    Strings out;
    // rfind with position 0 is a prefix test, so the settings and other recorded calls are left
    // out.
    for (const auto& c : fake->calls)
      if (c.rfind("render", 0) == 0) out.push_back(c);
    return out;
  }

  gfxtest::CLogLines log;
  std::shared_ptr<CGfxPlayoutConfig> config = std::make_shared<CGfxPlayoutConfig>();
  std::shared_ptr<gfxtest::CFakeNle> fake = std::make_shared<gfxtest::CFakeNle>();
  std::shared_ptr<NleClient::IMaestroNLEClient> client;
  std::shared_ptr<CImage> image = std::make_shared<CImage>();
  std::unique_ptr<COradField> field;
};

// In system 3 a field lasts 20 ms: 40 ms is field 2, frame 2 / 2 = 1, and an even count is the top
// field. System 1 has reached field 47 after 1000 ms, hence frame 23 and the bottom field. System
// 8 counts whole frames, so count and frame agree and the picture is applied in one piece.
TEST_F(OradFieldTest, PositionsToFramesAndFields) {
  struct CCase {
    int system;
    double ms;
    uint32_t count, frame;
    bool first;
    const char* applied;
  };
  const CCase cases[] = {
      {3, 0, 0, 0, true, "top"},       {3, 20, 1, 0, false, "bottom"}, {3, 40, 2, 1, true, "top"},
      {8, 1000, 59, 59, true, "frame"}, {1, 1000, 47, 23, false, "bottom"},
  };
  for (const auto& c : cases) {
    Make(c.system);
    field->Configure(2);
    field->GetField(c.ms);
    field->ApplyField(nullptr);
    EXPECT_EQ(field->GetFieldCount(), c.count) << c.system << " at " << c.ms;
    EXPECT_EQ(field->GetCurrentFrame(), c.frame) << c.system << " at " << c.ms;
    EXPECT_EQ(field->IsFirstField(), c.first) << c.system << " at " << c.ms;
    // The last call is the one to look at, because GetField records a frame creation ahead of it.
    EXPECT_EQ(image->calls.back(), c.applied) << c.system << " at " << c.ms;
    image->calls.clear();
  }
}

TEST_F(OradFieldTest, OneRequestPerFrameOfAnInterlacedSystem) {
  Make(3);
  field->Configure(2);
  for (double ms : {0.0, 20.0, 40.0, 60.0}) field->GetField(ms);
  // Positions 0 and 20 ms share frame 0, 40 and 60 ms share frame 1, so four positions cost two
  // requests.
  EXPECT_EQ(Renders(), (Strings{"render 0 1", "render 1 1"}));
  EXPECT_EQ(image->calls, (Strings{"create 2 720x576", "create 2 720x576"}));
  // A new configuration keeps the frame last asked for.
  field->Configure(2);
  field->GetField(60.0);
  EXPECT_EQ(Renders().size(), 2u);
}

TEST_F(OradFieldTest, RenderingContextAndItsLine) {
  Make(3, 960, 540);
  field->Configure(3);
  EXPECT_EQ(fake->width, 0);  // sent with the first request
  field->GetField(0);
  EXPECT_EQ(fake->width, 960);
  // The configured 540 lines are one field; the frame asked for holds both, 2 x 540 = 1080.
  EXPECT_EQ(fake->height, 1080);
  EXPECT_EQ(image->calls, Strings{"create 2 960x1080"});
  EXPECT_EQ(fake->Settings(),
            (Strings{"address", "page 1234", "width 960", "height 1080", "aspect 6", "samples 25", "autoscale 1",
                     "duration 125"}));
  EXPECT_TRUE(log.Contains(
      "duration: 125 width: 960 height: 540 framesPerSecond: 25.000000 Frame Number: 0 Top field 16/9"));
  Make(7, 1280, 720);
  field->Configure(2);
  EXPECT_TRUE(log.Contains(
      "duration: 300 width: 1280 height: 720 framesPerSecond: 60.000000 Frame Number: 0 Top field Not 16/9"));
}

TEST_F(OradFieldTest, NoPageAsksForNothing) {
  Make(3, 720, 288, "");
  field->Configure(2);
  field->GetField(40);
  EXPECT_TRUE(Renders().empty());
  EXPECT_TRUE(image->calls.empty());
  // With a page, 40 ms in system 3 would be frame 1; without one the position is not taken over.
  EXPECT_EQ(field->GetCurrentFrame(), 0u);
}

TEST_F(OradFieldTest, RequestFailuresPassToTheCaller) {
  Make(3);
  field->Configure(2);
  fake->answer = gfxtest::CFakeNle::EAnswer::Throw;
  EXPECT_THROW(field->GetField(0), std::exception);
}

}  // namespace

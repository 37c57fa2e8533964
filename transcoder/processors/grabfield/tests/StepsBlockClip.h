#pragma once

// Server blocks of flat IMX 50 pictures, one grey level per frame, served by
// the Ovx server simulator with a clip table the test writes.

#include <cmath>
#include <stdexcept>
#include <string>

#include "formathandlers/helpers/tests/ServerFrames.h"
#include "transcoder/processors/backup/blocknav/tests/ImxClip.h"
#include "testsupport/testsupport.h"
#include "toolbox/datetime/TcDate.h"

namespace grabtest {

constexpr int kLumaStep = 9;

// The frame of the blocks' grey steps a grab shows (a JPEG: the studio steps
// stretched to full range).
inline int FrameOfStepLuma(double luma) {
  return static_cast<int>(std::lround(luma * 219.0 / 255.0 / kLumaStep));
}

struct StepsBlockClip {
  // The blocks' fields run from backuptest::kFirstField on, two a frame.
  explicit StepsBlockClip(int frames) : imx(1) {
    const std::string m2v = imx.dir.FileString("steps.m2v");
    const auto r = qvn::testsupport::RunCommand(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
         "color=c=black:s=720x608:r=25,geq=lum='16+" + std::to_string(kLumaStep) + "*N':cb=128:cr=128,format=yuv422p",
         "-frames:v", std::to_string(frames), "-c:v", "mpeg2video", "-threads", qvn::testsupport::kMpeg2CbrThreads,
         "-g", "1", "-pix_fmt", "yuv422p", "-b:v", "50M",
         "-minrate", "50M", "-maxrate", "50M", "-bufsize", "2000000", "-flags", "+ildct+ilme", "-f", "mpeg2video", m2v});
    if (!r.Ok()) throw std::runtime_error("ffmpeg failed: " + r.err);
    // The one-frame clip's blocks are replaced by the steps'.
    imx.WriteBlocks(serverframes::SplitPictures(serverframes::ReadBytes(m2v)));
    fields = static_cast<uint32_t>(frames) * 2;
  }

  struct Table {
    uint32_t in = backuptest::kFirstField, out = 0, shortIn = backuptest::kFirstField, shortOut = 0;
    uint32_t offsetRef = 0;  // the REF point after the short IN
    int64_t offsetTc = 0;
    TcDate shortInLtc{0, 2026, 12, 27, 10, 0, 0, 0, 0};
    int clipNumber = 12;  // 0: a train
  };
  // Writes the clip table NAME and answers its path.
  std::string WriteTable(const std::string& name, const Table& t) const {
    std::string x = "<?xml version=\"1.0\"?>\n<DADEVIVAVOD Version=\"12\"><VIDEOFORMAT>1</VIDEOFORMAT><OFFSETTC>" +
                    std::to_string(t.offsetTc) + "</OFFSETTC><TC_TOD_CURRENT>" + backuptest::PackedHex(t.shortInLtc) +
                    "</TC_TOD_CURRENT><IN>" + std::to_string(t.in) + "</IN><OUT>" + std::to_string(t.out) +
                    "</OUT><SHORTIN>" + std::to_string(t.shortIn) + "</SHORTIN><SHORTOUT>" +
                    std::to_string(t.shortOut) + "</SHORTOUT><OFFSETREF>" + std::to_string(t.offsetRef) +
                    "</OFFSETREF><AUDIOMODE>0</AUDIOMODE><VIDEOCOMPRESSIONTYPE>3</VIDEOCOMPRESSIONTYPE>"
                    "<VIDEOCOMPRESSIONRATE>50</VIDEOCOMPRESSIONRATE><ASPECTRATIO>2</ASPECTRATIO><SEQ>5</SEQ>"
                    "<NUMCLIPQZL>" +
                    std::to_string(t.clipNumber) + "</NUMCLIPQZL><CAMERA>B</CAMERA></DADEVIVAVOD>\n";
    return imx.dir.WriteFile(name, x).string();
  }

  std::string Blocks() const { return imx.dir.FileString("blocks"); }
  size_t BlockCount() const { return imx.blockCount; }

  backuptest::ServedImxClip imx;
  uint32_t fields = 0;
};

}  // namespace grabtest

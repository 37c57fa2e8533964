/*
 * The constructor does all the work: it encodes test pictures, packs them with generated tones
 * into block files, writes the side XML and then starts the simulator on those files. Everything
 * is kept in one temporary folder that lives as long as the clip. Failures are thrown as
 * exceptions, so both the benchmark and the job tests can use it.
 */
#pragma once

// A server clip of ffmpeg-made IMX 50 pictures with PCM audio in 2 MB
// blocks, served by the Ovx server simulator.

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "formathandlers/audio/AudioHelpers.h"
#include "formathandlers/helpers/tests/ServerFrames.h"
#include "ftp/tests/OvxSimPeer.h"
#include "mxfmeta/block/VrkMXFBlockWriter.h"
#include "mediavocab/clipmeta/common/VrkMXFErrors.h"
#include "mxfmeta/tests/BlockWriterFixture.h"
#include "testsupport/testsupport.h"
#include "toolbox/datetime/TcDate.h"

namespace backuptest {

using Bytes = std::vector<std::uint8_t>;
using qvn::testsupport::TempDir;

// Field numbers start here, not at 0: a clip of 60 frames has 120 fields and runs from 1000 up to
// an OUT of 1120.
constexpr uint32_t kFirstField = 1000;

inline void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("clip building failed: ") + what);
}

// The packed form of a date-timecode as the clip table writes it.
inline std::string PackedHex(const TcDate& date) {
  // Eight bytes give 16 upper-case digits, high half first, so 0x5A becomes "5A".
  uint8_t bytes[8] = {};
  date.Encode8(false, bytes);
  static const char* const kDigits = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// The clip: its pictures in an elementary stream (the reference for the
// frame MD5s), its blocks, side file and simulator.
struct ServedImxClip {
  // The time of day the clip's first field was recorded, and the clip
  // table's offset from its fields to the fields of the day.
  struct Recorded {
    uint8_t hours = 10, minutes = 0, seconds = 0, frames = 0;
    int64_t offsetTc = 0;
  };
  // `extra` holds further command-line arguments for the simulator.
  explicit ServedImxClip(int frames, std::vector<std::string> extra = {}) : ServedImxClip(frames, Recorded{}, std::move(extra)) {}
  ServedImxClip(int frames, const Recorded& at, std::vector<std::string> extra = {}) {
    const std::string m2v = dir.FileString("imx.m2v");
    const auto r = qvn::testsupport::RunCommand(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=720x608:rate=25", "-frames:v",
         std::to_string(frames), "-c:v", "mpeg2video", "-threads", qvn::testsupport::kMpeg2CbrThreads,
         "-g", "1", "-pix_fmt", "yuv422p", "-b:v", "50M", "-minrate",
         "50M", "-maxrate", "50M", "-bufsize", "2000000", "-flags", "+ildct+ilme", "-f", "mpeg2video", m2v});
    if (!r.Ok()) throw std::runtime_error("ffmpeg failed: " + r.err);
    // Kept as the undamaged source to compare with: the blocks below are cut from this same
    // stream.
    reference = m2v;
    WriteBlocks(serverframes::SplitPictures(serverframes::ReadBytes(m2v)));
    fields = static_cast<uint32_t>(frames) * 2;
    std::string side = "<?xml version=\"1.0\"?>\n<DADEVIVAVOD Version=\"12\"><VIDEOFORMAT>1</VIDEOFORMAT><OFFSETTC>" +
                       std::to_string(at.offsetTc) + "</OFFSETTC>";
    // The short IN (the first field) was recorded on 2026-12-27.
    side += "<TC_TOD_CURRENT>" + PackedHex(TcDate(0, 2026, 12, 27, at.hours, at.minutes, at.seconds, at.frames, 0)) +
            "</TC_TOD_CURRENT>";
    side += "<IN>" + std::to_string(kFirstField) + "</IN><OUT>" + std::to_string(kFirstField + fields) + "</OUT>";
    side += "<SHORTIN>" + std::to_string(kFirstField) + "</SHORTIN><SHORTOUT>" + std::to_string(kFirstField + fields) +
            "</SHORTOUT><AUDIOMODE>0</AUDIOMODE><VIDEOCOMPRESSIONTYPE>3</VIDEOCOMPRESSIONTYPE><VIDEOCOMPRESSIONRATE>50</VIDEOCOMPRESSIONRATE>"
            "<ASPECTRATIO>2</ASPECTRATIO><SEQ>5</SEQ><NUMCLIPQZL>12</NUMCLIPQZL><CAMERA>B</CAMERA></DADEVIVAVOD>\n";
    dir.WriteFile("side.xml", side);
    // The --seq entry repeats the SEQ number 5 and the field range of the side file, so a change
    // to one belongs in the other.
    std::vector<std::string> args{"--welcome", "220 Vrk FTP Server B: 2 (v) 7.07 (tv) 12", "--block-clip",
                                  "/clips/110A_NEWS.MXF=" + dir.FileString("blocks"), "--put",
                                  "/clips/110A_NEWS.XML=" + dir.FileString("side.xml"), "--seq",
                                  "5=" + std::to_string(kFirstField) + "," + std::to_string(kFirstField + fields) +
                                      ",0,0,0"};
    args.insert(args.end(), extra.begin(), extra.end());
    sim = std::make_unique<ovxtest::OvxSim>(args);
  }

  void WriteBlocks(const std::vector<Bytes>& pictures) {
    dir.MakeDir("blocks");
    auto pcm = AudioPCMConverter::Create(4, 3);
    VrkMXFBlockWriter w;
    Check(w.SetBlockType(2) == 0, "block type");
    blocktest::Configure(w, 2, 3, 4, 1);
    // The writer is given pointers into these buffers. Growing the outer vector moves the inner
    // ones without moving their bytes, so earlier blocks stay in place.
    std::vector<Bytes> blocks(1, Bytes(w.GetBlockSize(), 0));
    Check(w.SetBlockBuffer(blocks.back().data(), blocks.back().size(), 0) == 0, "block buffer");
    Check(w.SetFirstField(kFirstField) == 0, "first field");
    const int pcmFormats[16] = {1, 1, 1, 1};
    uint64_t clock = 0;
    for (const Bytes& picture : pictures) {
      // Each picture is preceded by 512 filler bytes.
      Bytes server(512, 0x5A);
      server.insert(server.end(), picture.begin(), picture.end());
      // 1920 samples are one frame at 48 kHz and 25 frames a second. `clock` carries the phase
      // from picture to picture so that the tone has no jumps, and each channel has its own pitch.
      std::vector<std::vector<float>> tone(4, std::vector<float>(1920));
      for (int ch = 0; ch < 4; ++ch)
        for (size_t i = 0; i < 1920; ++i)
          tone[ch][i] = 0.5f * static_cast<float>(std::sin(0.01 * (ch + 1) * double(clock + i)));
      clock += 1920;
      const float* ptrs[4] = {tone[0].data(), tone[1].data(), tone[2].data(), tone[3].data()};
      Check(pcm->AddSamples(ptrs, 4, 1920) == 0, "audio samples");
      Check(pcm->BuildFields(2, 0) == 0, "audio fields");
      blocktest::Call call;
      call.AddPicture(4, server, 720, 608);
      // One call holds a picture and the audio of its two fields; field f takes bytes f * 0x2E00
      // up to (f + 1) * 0x2E00 of the converter's output.
      for (int f = 0; f < 2; ++f)
        call.AddAudio(pcmFormats, Bytes(pcm->outputBuffer.begin() + f * 0x2E00, pcm->outputBuffer.begin() + (f + 1) * 0x2E00), 4);
      uint32_t rc = call.Run(w);
      // A full block is no error: a new one is attached and the whole call is run again. This
      // happens once per picture, so one that does not fit an empty block either fails the check
      // below.
      if (rc == VRKMXFERR_INSUFFICIENT_BUFFER || rc == VRKMXFERR_EXT_BLOCK_NEEDED) {
        blocks.emplace_back(w.GetBlockSize(), 0);
        Check(w.SetBlockBuffer(blocks.back().data(), blocks.back().size(), 0) == 0, "block buffer");
        rc = call.Run(w);
      }
      Check(rc == 0, "picture");
    }
    for (size_t b = 0; b < blocks.size(); ++b) {
      // Zero-padded numbers make the order of names the order of blocks: b0002 comes before b0010.
      char name[64];
      std::snprintf(name, sizeof name, "blocks/b%04u.blk", static_cast<unsigned>(b % 10000));
      dir.WriteFile(name, std::string(blocks[b].begin(), blocks[b].end()));
    }
    blockCount = blocks.size();
  }

  std::string Url() const { return "ftp://" + sim->Server() + "/clips/110A_NEWS.MXF"; }

  TempDir dir;
  std::string reference;
  uint32_t fields = 0;
  size_t blockCount = 0;
  // Declared last so that it is destroyed first, before the folder with the files it serves.
  std::unique_ptr<ovxtest::OvxSim> sim;
};

}  // namespace backuptest

#pragma once

// Media fixtures made with Debian's ffmpeg, and the checks of what the program
// wrote through independent readers: ffprobe, mediainfo and the MD5 of each
// picture ffmpeg decodes.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace qvn::e2e {

// What ffprobe reads of a file.
struct MediaFacts {
  std::string container;   // format_name ("mxf", "mov,mp4,...", "avi", "dv", "wav")
  std::string videoCodec;  // codec_name of the first video stream ("" without one)
  int frames = 0;          // pictures decoded of the first video stream
  double duration = 0;     // seconds, of the container
  int audioStreams = 0;
  int audioChannels = 0;   // over all audio streams
  std::string timecode;    // the container's or first stream's timecode tag
};
MediaFacts Probe(const std::filesystem::path& file);

// Every file below FOLDER, sorted (none when it cannot be read).
std::vector<std::filesystem::path> FilesBelow(const std::filesystem::path& folder);

// mediainfo --Inform=INFORM (e.g. "General;%Format%"), trimmed.
std::string MediaInfo(const std::filesystem::path& file, const std::string& inform);

// The MD5 of every picture of the first video stream, decoded by ffmpeg to
// PIXFMT (the same for both sides of a comparison).
std::vector<std::string> FrameMd5s(const std::filesystem::path& file, const std::string& pixfmt = "yuv422p");

// What our archive reader (tarrodump) reads of a Vrk MXF file: the blocks
// it indexes and the fields they hold; ok is false when it is no such file.
struct VrkMxfFacts {
  bool ok = false;
  long long indexedBlocks = 0;
  long long fields = 0;
};
VrkMxfFacts ReadVrkMxf(const std::filesystem::path& file);

// How close PICTURE (a still) is to frame FRAME of VIDEO, passed through
// the filter FILTER (e.g. "crop=720:576:0:32": D-10's picture without its
// VBI lines) and scaled to the still's size: ffmpeg's PSNR over all planes,
// in dB (0 when it cannot tell).
double PictureFrameDb(const std::filesystem::path& picture, const std::filesystem::path& video, int frame,
                      const std::string& filter = "null");

// The lines of a D-10 picture without its 32 VBI lines.
inline constexpr const char* kD10Picture = "crop=720:576:0:32";

// ffmpeg's output options of IMX 50 (D-10) video for an "mxf_d10" file, for
// fixtures of their own (the sound's and the format's follow); they hold on
// any count of processors.
std::string D10Video();

// Fixtures of FRAMES frames of PAL test pattern with a tone and a timecode
// starting at TIMECODE ("": none). Each fails the test when ffmpeg cannot make it.
// IMX 50 (D-10) in MXF, four channels of 16-bit sound.
void MakeD10(const std::filesystem::path& file, int frames, const std::string& timecode = "10:00:00:00");
// DV 25 in a DV stream file, two channels.
void MakeDv(const std::filesystem::path& file, int frames, const std::string& timecode = "10:00:00:00");
// MPEG-2 4:2:2 intra in MXF OP1a, two mono channels of 24-bit sound.
void MakeOp1a(const std::filesystem::path& file, int frames, const std::string& timecode = "10:00:00:00");
// XDCAM HD 50 Mbit/s 1080i with two 24-bit channels, OP1a (the toolkit
// writer's essence); the timecode is ffmpeg's default.
void MakeXdcamHd(const std::filesystem::path& file, int frames, const std::string& timecode = "");
// XDCAM HD 50 Mbit/s 1080i without sound starting at TIMECODE, every frame
// asked for in the file (the sound of the one above ends it a GOP early).
void MakeTimedXdcamHd(const std::filesystem::path& file, int frames, const std::string& timecode);

// DVCPRO HD 1080i in MXF (white 16:9 pictures) with four channels of 16-bit sound.
void MakeDvcproHdMxf(const std::filesystem::path& file, int frames, const std::string& timecode = "10:00:00:00");

// Channel CHANNEL of FILE's audio streams taken together, decoded by ffmpeg
// to 32-bit samples (the same scale for 16- and 24-bit sources).
std::string ChannelSamples(const std::filesystem::path& file, int channel);

// MOVIE (the bytes of a QuickTime movie) with the data reference of each
// track whose handler ("vide", "soun") NAMES holds replaced by one external
// "url " to the name given: a reference movie whose samples lie at the
// same offsets of that file.
std::string WithDataReferences(const std::string& movie, const std::map<std::string, std::string>& names);

// ffprobe's ENTRIES (e.g. "stream=codec_name,width") of the streams STREAM
// ("v:0", "a") as CSV lines, trailing separators trimmed; fails the test
// when ffprobe does.
std::string ProbeCsv(const std::filesystem::path& file, const std::string& stream, const std::string& entries);

// xmllint's answer on FILE with ARGS ("--xpath", "string(//name)" or
// "--noout", "--relaxng", SCHEMA): the value, or the schema's verdict.
std::string XmlLint(const std::vector<std::string>& args, const std::filesystem::path& file);
// What TOOL with ARGS says of FILE (its output and errors), trailing line
// ends and blanks trimmed.
std::string ToolOn(const char* tool, const std::vector<std::string>& args, const std::filesystem::path& file);

// The lines of a text file (the raw test encoder's call log) that start
// with PREFIX, in order.
std::vector<std::string> Lines(const std::filesystem::path& file, const std::string& prefix);

// Every entry below FOLDER, one a line: its path relative to FOLDER, and a
// file's size ("" for a folder that is not there).
std::string EntriesBelow(const std::filesystem::path& folder);

}  // namespace qvn::e2e

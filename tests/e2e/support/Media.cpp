/*
 * Makes test clips with ffmpeg and reads facts back from files by running command-line tools and
 * parsing what they print. The makers put together one ffmpeg command from shared pieces for
 * sources, timecode and codec settings. Where a reader expects a tool's exit status, a bad one is
 * recorded as a non-fatal test failure and the function still returns what it could parse. The
 * last part works without tools: it rewrites the data references of a QuickTime movie held in
 * memory and lists the files of a folder.
 */
#include "tests/e2e/support/Media.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <cstdio>
#include <regex>
#include <sstream>

#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace qvn::e2e {
namespace {

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// Ffmpeg takes its arguments as one string, so a path is quoted to stay one argument; RunCommand
// takes a list and needs no quotes.
std::string Quote(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// The length of FRAMES PAL frames, given to the sources themselves: a
// duration or frame limit on the output lets ffmpeg's MPEG-2 rate control
// drop the last pictures.
std::string Seconds(int frames) {
  char text[32];
  // A PAL frame lasts 40 ms, so three decimals are exact: 30 frames give 1.200 and 6 give 0.240.
  std::snprintf(text, sizeof text, "%d.%03d", frames / 25, frames % 25 * 40);
  return text;
}

// Ends in a space in both cases, so that callers can append their codec options directly. An empty
// timecode leaves the option out altogether.
std::string Sources(int frames, const std::string& timecode, const std::string& size = "720x576") {
  return "-f lavfi -i testsrc=size=" + size + ":rate=25:d=" + Seconds(frames) +
         " -f lavfi -i sine=r=48000:f=440:d=" + Seconds(frames) + " -t " + Seconds(frames) +
         (timecode.empty() ? std::string(" ") : " -timecode " + timecode + " ");
}

}  // namespace

// At 25 frames a second 50 Mbit/s is 2,000,000 bits a frame, the same as the buffer size; with -g
// 1 each picture is intra coded and has that budget to itself.
std::string D10Video() {
  return testsupport::Mpeg2CbrVideo() +
         "-pix_fmt yuv422p -g 1 -b:v 50M -minrate 50M -maxrate 50M -bufsize 2000000 -rc_init_occupancy 2000000 "
         "-intra_vlc 1 -non_linear_quant 1 -q:v 1 -qmin 1 -qmax 12 -dc 10 -ps 1 -flags +ildct+ilme ";
}

// Needs -count_frames: it makes ffprobe read the whole stream and fill nb_read_frames, from which
// the frame count is taken.
MediaFacts Probe(const std::filesystem::path& file) {
  MediaFacts facts;
  const auto r = testsupport::RunCommand({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                                          "format=format_name,duration:format_tags=timecode:stream=codec_type,codec_name,"
                                          "channels,nb_read_frames:stream_tags=timecode",
                                          "-of", "flat", file.string()});
  EXPECT_EQ(r.status, 0) << "ffprobe " << file << ": " << r.err;
  std::istringstream in(r.out);
  // Properties are gathered by stream index first, since a stream can be judged only once its
  // codec_type is known.
  std::map<std::string, std::map<std::string, std::string>> streams;
  // The line streams.stream.0.codec_name="dvvideo" yields index 0, key codec_name and value
  // dvvideo; the optional "tags." is skipped, so a timecode tag has the key timecode.
  static const std::regex line(R"re(^(streams\.stream\.(\d+)|format)\.(?:tags\.)?(\w+)="?([^"]*)"?$)re");
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (!std::regex_match(l, m, line)) continue;
    if (m[1] == "format") {
      if (m[3] == "format_name") facts.container = m[4];
      if (m[3] == "duration") facts.duration = std::atof(m[4].str().c_str());
      if (m[3] == "timecode") facts.timecode = m[4];
    } else {
      streams[m[2]][m[3]] = m[4];
    }
  }
  // Runs after all lines are read, so a timecode of the container wins over one of a stream. Only
  // the first video stream sets codec and frame count, while audio channels add up over the
  // streams.
  for (auto& [index, s] : streams) {
    if (s["codec_type"] == "video" && facts.videoCodec.empty()) {
      facts.videoCodec = s["codec_name"];
      facts.frames = std::atoi(s["nb_read_frames"].c_str());
      if (facts.timecode.empty()) facts.timecode = s["timecode"];
    } else if (s["codec_type"] == "audio") {
      ++facts.audioStreams;
      facts.audioChannels += std::atoi(s["channels"].c_str());
    } else if (facts.timecode.empty() && !s["timecode"].empty()) {
      facts.timecode = s["timecode"];  // a data (tmcd) track
    }
  }
  return facts;
}

std::string MediaInfo(const std::filesystem::path& file, const std::string& inform) {
  const auto r = testsupport::RunCommand({"mediainfo", "--Inform=" + inform, file.string()});
  EXPECT_EQ(r.status, 0) << "mediainfo " << file << ": " << r.err;
  return Trimmed(r.out);
}

// Hashes are taken after conversion to PIXFMT, so two files compare only when both are read with
// the same one.
std::vector<std::string> FrameMd5s(const std::filesystem::path& file, const std::string& pixfmt) {
  const auto r = testsupport::RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-map", "0:v:0",
                                          "-pix_fmt", pixfmt, "-f", "framemd5", "-"});
  EXPECT_EQ(r.status, 0) << "ffmpeg framemd5 " << file << ": " << r.err;
  std::vector<std::string> md5s;
  std::istringstream in(r.out);
  for (std::string l; std::getline(in, l);) {
    if (l.empty() || l[0] == '#') continue;
    // The hash is the last comma-separated column of a framemd5 line.
    md5s.push_back(Trimmed(l.substr(l.find_last_of(',') + 1)));
  }
  return md5s;
}

VrkMxfFacts ReadVrkMxf(const std::filesystem::path& file) {
  VrkMxfFacts facts;
  const auto r = testsupport::RunCommand({QVN_TARRODUMP, file.string()});
  EXPECT_TRUE(r.started) << "tarrodump is missing";
  static const std::regex blocks(R"(indexed blocks: (\d+))"), fields(R"(fields: (\d+) to (\d+))");
  std::smatch m;
  if (std::regex_search(r.out, m, blocks)) facts.indexedBlocks = std::stoll(m[1]);
  // "fields: 10 to 70" gives 60, so the second number counts as exclusive.
  if (std::regex_search(r.out, m, fields)) facts.fields = std::stoll(m[2]) - std::stoll(m[1]);
  // A non-zero exit status shows up only here, not as a test failure of its own; an index without
  // blocks is not ok either.
  facts.ok = r.status == 0 && facts.indexedBlocks > 0;
  return facts;
}

// Picks frame FRAME, counted from 0, out of the video, applies FILTER, scales it to the picture's
// size and measures the PSNR between the two.
double PictureFrameDb(const std::filesystem::path& picture, const std::filesystem::path& video, int frame,
                      const std::string& filter) {
  // The comma in eq() is escaped because a bare one would end the filter. The setpts=N restamps
  // the chosen frame to 0, so that it pairs with the still picture.
  const auto r = testsupport::RunCommand(
      {"ffmpeg", "-nostdin", "-v", "info", "-i", picture.string(), "-i", video.string(), "-filter_complex",
       "[1:v]select=eq(n\\," + std::to_string(frame) + ")," + filter + ",setpts=N[f];[f][0:v]scale2ref[s][p];[p][s]psnr", "-frames:v",
       "1", "-f", "null", "-"});
  EXPECT_EQ(r.status, 0) << r.err;
  static const std::regex average(R"(PSNR .* average:([0-9.]+|inf))");
  std::smatch m;
  // Without a PSNR line the result is 0, which fails a minimum; identical pictures print "inf" and
  // count as 100.
  if (!std::regex_search(r.err, m, average)) return 0;
  return m[1] == "inf" ? 100.0 : std::atof(m[1].str().c_str());
}

// Asks for 608 lines instead of the default 576, as D10 pictures in PAL carry 32 extra lines above
// the visible ones.
void MakeD10(const std::filesystem::path& file, int frames, const std::string& timecode) {
  testsupport::Ffmpeg(Sources(frames, timecode, "720x608") + D10Video() + "-ac 4 -c:a pcm_s16le -f mxf_d10 " +
                      Quote(file));
}

// The timecode is accepted but not used, which keeps the parameters the same as those of the other
// makers. The mono tone is merged with itself into one two-channel stream.
void MakeXdcamHd(const std::filesystem::path& file, int frames, const std::string&) {
  testsupport::Ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25 -f lavfi -i sine=r=48000:f=440 -frames:v " +
                      std::to_string(frames) + " -t " + std::to_string(frames / 25.0) +
                      " -filter_complex '[1:a][1:a]amerge=inputs=2[a]' -map 0:v -map '[a]' -vf setfield=tff "
                      "-flags +ilme+ildct -top 1 -c:v mpeg2video -pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M "
                      "-bufsize 17825792 -g 12 -bf 2 -c:a pcm_s24le -f mxf " + Quote(file));
}

// Writes pictures only, with no sound, and puts the given timecode in the file.
void MakeTimedXdcamHd(const std::filesystem::path& file, int frames, const std::string& timecode) {
  testsupport::Ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " + std::to_string(frames) +
                      " -timecode " + timecode + " -vf setfield=tff -flags +ilme+ildct -top 1 -c:v mpeg2video "
                      "-pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M -bufsize 17825792 -g 12 -bf 2 -f mxf " +
                      Quote(file));
}

void MakeDv(const std::filesystem::path& file, int frames, const std::string& timecode) {
  testsupport::Ffmpeg(Sources(frames, timecode) + "-c:v dvvideo -pix_fmt yuv420p -ac 2 -c:a pcm_s16le -f dv " + Quote(file));
}

// The tone is split so that the file gets two separate mono streams, unlike MakeD10, which writes
// four channels in one stream.
void MakeOp1a(const std::filesystem::path& file, int frames, const std::string& timecode) {
  testsupport::Ffmpeg(Sources(frames, timecode) +
                      "-filter_complex '[1:a]asplit=2[a][b]' -map 0:v -map '[a]' -map '[b]' " +
                      testsupport::Mpeg2CbrVideo() +
                      "-pix_fmt yuv422p -g 1 -b:v 50M -minrate 50M -maxrate 50M -bufsize 2000000 -flags +ildct+ilme "
                      "-c:a pcm_s24le -ac 1 -f mxf " + Quote(file));
}

void MakeDvcproHdMxf(const std::filesystem::path& file, int frames, const std::string& timecode) {
  const std::string d = std::to_string(frames / 25.0);
  testsupport::Ffmpeg("-f lavfi -i color=c=white:size=1440x1080:rate=25:d=" + d + " -f lavfi -i sine=r=48000:f=440:d=" +
                      d + " -t " + d + " -timecode " + timecode + " -filter_complex '[1:a][1:a][1:a][1:a]amerge=inputs=4[a]' "
                      "-map 0:v -map '[a]' -c:v dvvideo -pix_fmt yuv422p -flags +ildct -top 1 -c:a pcm_s16le -f mxf " +
                      Quote(file));
}

std::string XmlLint(const std::vector<std::string>& args, const std::filesystem::path& file) {
  return ToolOn("xmllint", args, file);
}

// Standard output and error output are returned together and the exit status is not tested, so a
// tool's complaint becomes part of the text a caller compares.
std::string ToolOn(const char* tool, const std::vector<std::string>& args, const std::filesystem::path& file) {
  std::vector<std::string> argv{tool};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(file.string());
  const auto result = testsupport::RunCommand(argv);
  std::string out = result.out + result.err;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The option p=0 drops the section name, leaving bare values such as "1920,1080". Trailing commas
// are cut as well as line ends, since ffprobe may leave one after the last value.
std::string ProbeCsv(const std::filesystem::path& file, const std::string& stream, const std::string& entries) {
  const auto r = testsupport::RunCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", stream,
                                          "-show_entries", entries, "-of", "csv=p=0", file.string()});
  EXPECT_TRUE(r.Ok()) << r.err;
  std::string out = r.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
  return out;
}

std::vector<std::string> Lines(const std::filesystem::path& file, const std::string& prefix) {
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string l; std::getline(in, l);)
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

// CHANNEL counts from 0 across all audio streams of the file: with two mono streams, channel 1 is
// the second stream. Samples come back as raw 32-bit little-endian, four bytes each, which holds
// 24-bit sound without loss.
std::string ChannelSamples(const std::filesystem::path& file, int channel) {
  const int streams = Probe(file).audioStreams;
  std::string graph;
  for (int i = 0; i < streams; ++i) graph += "[0:a:" + std::to_string(i) + "]";
  graph += streams > 1 ? "amerge=inputs=" + std::to_string(streams) + "," : "anull,";
  graph += "pan=mono|c0=c" + std::to_string(channel);
  const auto r = qvn::testsupport::RunCommand({"ffmpeg", "-v", "error", "-i", file.string(), "-filter_complex", graph,
                                               "-c:a", "pcm_s32le", "-f", "s32le", "-"});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

namespace {

// The casts to uint8_t matter where char is signed: a byte of 0x80 or more would otherwise extend
// its sign into the higher bits. The caller must make sure that four bytes follow AT.
uint32_t Be32(const std::string& s, size_t at) {
  return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) | (uint32_t(uint8_t(s[at + 2])) << 8) |
         uint8_t(s[at + 3]);
}
std::string Put32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

}  // namespace

// NAMES maps a track's handler type to the location written into its data reference. Tracks whose
// handler is not in the map keep theirs.
std::string WithDataReferences(const std::string& movie, const std::map<std::string, std::string>& names) {
  // Rebuilds an atom from its children upwards. The handler is passed by value, so what one track
  // sets reaches the atoms inside it but not the next track.
  std::function<std::string(const std::string&, const std::string&)> rewrite = [&](const std::string& atom,
                                                                                    std::string handler) {
    const std::string type = atom.substr(4, 4);
    if (type == "trak") {
      const size_t h = atom.find("hdlr");
      // Past the letters "hdlr" come four bytes of version and flags and four of component type;
      // the handler type is the four after those.
      if (h != std::string::npos && h + 16 <= atom.size()) handler = atom.substr(h + 12, 4);
    }
    std::string body;
    if (type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "dinf") {
      for (size_t p = 8; p + 8 <= atom.size();) {
        const uint32_t n = Be32(atom, p);
        body += rewrite(atom.substr(p, n), handler);
        p += n;
      }
    } else if (type == "dref" && names.count(handler)) {
      // The four zero bytes are version and flags; a flag of 1 would say that the media lie in the
      // movie file itself.
      const std::string entry = "url " + std::string(4, '\0') + names.at(handler) + '\0';
      // The length field counts itself: a name of 10 characters makes an entry of 19 bytes and a
      // length of 23. The body is then 31 bytes and the whole atom 39.
      body = std::string(4, '\0') + Put32(1) + Put32(uint32_t(entry.size() + 4)) + entry;
    } else {
      return atom;
    }
    // The size is computed anew from the rebuilt body, as a longer name below makes each enclosing
    // atom grow too.
    return Put32(uint32_t(body.size() + 8)) + type + body;
  };
  std::string out;
  for (size_t p = 0; p + 8 <= movie.size();) {
    const uint32_t n = Be32(movie, p);
    // A size of 0 or 1 has a special meaning in QuickTime and is not a length to step by, so the
    // walk ends there and the result holds only the atoms before it.
    if (n < 8) break;
    out += rewrite(movie.substr(p, n), "");
    p += n;
  }
  return out;
}

// Gives one line per entry, files with their size and folders by name alone, so two calls can be
// compared to see whether anything changed. A folder that cannot be opened gives an empty string.
std::string EntriesBelow(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::string out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    out += fs::relative(it->path(), folder).string();
    if (it->is_regular_file()) out += " " + std::to_string(it->file_size());
    out += "\n";
  }
  return out;
}

std::vector<std::filesystem::path> FilesBelow(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file()) files.push_back(it->path());
  // Directory iteration has no defined order; sorting makes the result repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace qvn::e2e

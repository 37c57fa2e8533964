#pragma once

// Hand-written Vrk EDL documents for the reader's tests, fuzz seeds and
// benchmark. PAL unless said: one field = 20 ms, 50 fields = 1000 ms.

#include <string>

namespace edlfixture {

inline std::string Doc(const std::string& editAttributes, const std::string& editInfo, const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<edl xmlns=\"http://www.vrksystems.example/Vrk_EDL\" "
         "xmlns:vrkmd=\"http://www.vrksystems.example/XMLSchema/Metadatas/\">"
         "<edit " +
         editAttributes + "><editinfo>" + editInfo + "</editinfo><reftimecode>00:00:00:00</reftimecode>" + body +
         "</edit></edl>";
}

inline std::string Pal() { return "<videosystem>pal</videosystem>"; }
inline std::string Timeline(const std::string& body, const std::string& info = Pal()) {
  return Doc("type=\"timeline\"", info, body);
}
inline std::string Playlist(const std::string& body, const std::string& info = Pal()) {
  return Doc("type=\"playlist\"", info, body);
}

inline std::string Track(const std::string& type, const std::string& content) {
  return "<track type=\"" + type + "\">" + content + "</track>";
}

inline std::string Insertion(int fields) {
  return fields < 0 ? std::string() : "<insertion>" + std::to_string(fields) + "</insertion>";
}

// A colour element: "blackclip" or "whiteclip".
inline std::string Colour(const std::string& type, int insertion, int duration, const std::string& extra = "",
                          const std::string& color = "") {
  return "<element><media><virtualmediaitem type=\"" + type + "\"" +
         (color.empty() ? std::string() : " color=\"" + color + "\"") + "/></media>" + Insertion(insertion) +
         "<duration>" + std::to_string(duration) + "</duration>" + extra + "</element>";
}

// Clip metadata of a file: codec, video system, file format (1 has audio),
// clip start 0, marked in at field 10, marked out at field 500.
inline std::string Metadata(int codec, int videoSystem = 3, int format = 1) {
  return "<Vrk_Metadatas><General_Infos><File_Format_HiRes>" + std::to_string(format) +
         "</File_Format_HiRes><Tarro_File_Infos><Ovx_IN>0</Ovx_IN><Ovx_OUT>1000</Ovx_OUT><Ovx_Video_System>" +
         std::to_string(videoSystem) + "</Ovx_Video_System><Ovx_Video_Codec>" + std::to_string(codec) +
         "</Ovx_Video_Codec></Tarro_File_Infos></General_Infos><Clips_Infos><Clip><Tarro_Clip_Infos>"
         "<Ovx_UmID>0123456789AB</Ovx_UmID><Ovx_NumClip>12</Ovx_NumClip><Ovx_Camera>B</Ovx_Camera>"
         "<Ovx_Limit_IN>0</Ovx_Limit_IN><Ovx_Short_IN>10</Ovx_Short_IN><Ovx_Short_OUT>500</Ovx_Short_OUT>"
         "</Tarro_Clip_Infos></Clip></Clips_Infos></Vrk_Metadatas>";
}

inline std::string File(const std::string& path, int insertion, int duration, const std::string& extra = "",
                        const std::string& metadata = Metadata(20)) {
  return "<element><media><mediaitem><file>" + path + "</file>" + metadata + "</mediaitem></media>" +
         Insertion(insertion) + "<duration>" + std::to_string(duration) + "</duration>" + extra + "</element>";
}

inline std::string ServerClip(const std::string& address, int insertion, int duration,
                              const std::string& metadata = Metadata(51)) {
  return "<element><media><mediaitem><clip>" + address + "</clip>" + metadata + "</mediaitem></media>" +
         Insertion(insertion) + "<duration>" + std::to_string(duration) + "</duration></element>";
}

inline std::string Speed(int numerator, int denominator) {
  return "<speed><numerator>" + std::to_string(numerator) + "</numerator><denominator>" +
         std::to_string(denominator) + "</denominator></speed>";
}

inline std::string Params(const std::string& entries) { return "<parameters>" + entries + "</parameters>"; }
inline std::string Int(const std::string& key, long long v) {
  return "<key>" + key + "</key><integer>" + std::to_string(v) + "</integer>";
}
inline std::string Str(const std::string& key, const std::string& v) {
  return "<key>" + key + "</key><string>" + v + "</string>";
}

inline std::string Transition(const std::string& type, const std::string& binding, const std::string& params) {
  return "<transitioneffect type=\"" + type + "\" binding=\"" + binding + "\">" +
         (params.empty() ? std::string() : Params(params)) + "</transitioneffect>";
}

inline std::string Effect(const std::string& type, const std::string& params = "", int start = -1) {
  return "<effect type=\"" + type + "\">" + (start < 0 ? std::string() : "<start>" + std::to_string(start) + "</start>") +
         (params.empty() ? std::string() : Params(params)) + "</effect>";
}

inline std::string TrackEffect(const std::string& type, const std::string& params = "") {
  return "<trackeffect type=\"" + type + "\">" + (params.empty() ? std::string() : Params(params)) + "</trackeffect>";
}

// A timeline of `count` colour elements, each 1 s, joined by dissolves.
inline std::string LongTimeline(int count) {
  std::string items;
  for (int i = 0; i < count; ++i) {
    items += Colour(i % 2 ? "blackclip" : "whiteclip", i * 50, 50, "", i % 2 ? "" : "#FFFFFF");
    if (i + 1 < count) items += Transition("video_mix", "closing", Int("duration", 10));
  }
  return Timeline(Track("video", items));
}

}  // namespace edlfixture

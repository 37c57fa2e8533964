#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "edl/metadata/clip_metadata.h"
#include "edl/tests/exception_message.h"

namespace mdtest {

inline std::string TestDir() { return QVN_CLIPMD_TEST_DIR; }

inline std::unique_ptr<VrkMetaData> Parse(const std::string& text, bool strict) {
  return VrkMetaData::parse(text.c_str(), text.size(), strict);
}

inline std::string Print(const VrkMetaData& document, int level = 0) {
  std::ostringstream out;
  document.Write(out, level);
  return out.str();
}

inline std::string Wrap(const std::string& content) {
  return "<Vrk_Metadatas xmlns='urn:x'>" + content + "</Vrk_Metadatas>";
}

// A document with one clip around `content`, placed in the block `block`.
inline std::string InClip(const std::string& block, const std::string& content) {
  return Wrap("<Clips_Infos><Clip><" + block + ">" + content + "</" + block + "></Clip></Clips_Infos>");
}

// A document whose file infos hold `content`.
inline std::string InFileInfos(const std::string& content) {
  return Wrap("<General_Infos><Tarro_File_Infos>" + content + "</Tarro_File_Infos></General_Infos>");
}

using vrkmdtest::MessageOf;

}  // namespace mdtest

/*
 * Adapts the framework's M3U8 playlist elements to the interface the media readers expect. The
 * returned function parses the file anew on each call and wraps the elements in playlist order.
 */
#include "qvn_lib/app/PlaylistReader.h"

#include "zok/core/muxerutils/M3u8PlayList.h"

namespace quorvane_app {
namespace {

class PlaylistElement final : public VrkDataReader::IPlaylistElement {
 public:
  explicit PlaylistElement(zok::M3u8PlayListElementPtr element) : m_element(std::move(element)) {}
  double GetDuration() const override { return m_element->GetDuration(); }
  std::string GetUri() const override { return m_element->GetUri(); }

 private:
  const zok::M3u8PlayListElementPtr m_element;
};

}  // namespace

VrkDataReader::PlaylistReader MakePlaylistReader() {
  return [](const std::string& path) {
    std::list<std::shared_ptr<VrkDataReader::IPlaylistElement>> out;
    // Null elements are left out, because PlaylistElement calls through its pointer without
    // testing it.
    for (auto& element : zok::GetM3u8ElementsFromPlayListFile(path))
      if (element) out.push_back(std::make_shared<PlaylistElement>(std::move(element)));
    return out;
  };
}

}  // namespace quorvane_app

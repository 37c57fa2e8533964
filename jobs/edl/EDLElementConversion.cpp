/*
 * Turns elements of a parsed VRKEDL timeline into clips and later writes the assigned media ids
 * back into those elements. The conversion tells generated clips, whose media has no items, from
 * clips that get a source record for each item they use. It collects path, name, points and format
 * of each record from the item's location and metadata, and derives track counts and lengths from
 * the records. The write-back finds items by the names the conversion gave the records, so it must
 * run afterwards, once internalId is set. Both calls can change the element they are given.
 */
#include <algorithm>
#include <cctype>
#include <sstream>

#include "edl/track_item.h"
#include "edl/track_items.h"
#include "edl/values.h"
#include "jobs/edl/EDLHandler.h"
#include "jobs/edl/EDLParserInternal.h"
#include "jobs/edl/EDLParserVrkEdl.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "mediavocab/paths/QvnJobHelpers.h"
#include "toolbox/xmlpp/xmlwrapper.h"
#include "vrkdatareader/ovx/OvxClipLink.h"
#include "mediavocab/codec/MediaCodes.h"

using qvn::jobedl::CEDLElement;
using qvn::jobedl::EdlLog;
using qvn::jobedl::SourceMedia;
using namespace qvn::jobedl::parser;

namespace {

constexpr const char* kConvPrefix = "*** COvxGbMetaProcEDLParser_VRKEDL::VRKEDLElementToCEDLElement() :";
constexpr const char* kIdPrefix = "*** COvxGbMetaProcEDLParser_VRKEDL::UpdatedVRKEDLElementInternalID() :";
// Marks an in or out point that is not set; pointOf below turns it into -1.
constexpr uint32_t kNoPoint = 0xFFFFFFFF;

// Seven digits at most keep the later std::stoi within the range of int.
bool IsShortNumber(const std::string& text) {
  return !text.empty() && text.size() <= 7 &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// The item keeps ownership. The pointer is not const because both conversion and write-back store
// values through it.
vrkmd::ClipInfos* FirstClipInfos(const vrkedl::MediaItem& item) {
  if (!item.clipMetadata || item.clipMetadata->clips.empty()) return nullptr;
  return item.clipMetadata->clips.front()->clipInfos.get();
}

const vrkmd::FileInfos* FileInfosOf(const vrkedl::MediaItem& item) {
  if (!item.clipMetadata || !item.clipMetadata->generalInfos) return nullptr;
  return item.clipMetadata->generalInfos->fileInfos.get();
}

// A zero address becomes an empty text, which later also leaves the port of that host empty.
std::string IpText(const vrkmd::IPAddress& a) {
  if (a.address == 0) return std::string();
  std::ostringstream out;
  out << a;
  return out.str();
}

// The metadata XML of an item without namespace declarations on its root.
std::string MetadataXml(const VrkMetaData& metadata) {
  std::ostringstream out;
  metadata.Write(out, 0, false);
  return out.str();
}

// Returns the block with its closing tag, whose length is the 19 added below. A missing or
// self-closed block gives an empty text, for which the caller puts in an empty pair of tags.
std::string OtherClipInfosPart(const std::string& xml) {
  const auto begin = xml.find("<Other_Clip_Infos");
  const auto end = xml.find("</Other_Clip_Infos>");
  if (begin == std::string::npos || end == std::string::npos || end < begin) return std::string();
  return xml.substr(begin, end + 19 - begin);
}

// Adds the item's text entries as child elements just before the closing tag. That tag must be
// present in other, since insert throws when rfind finds nothing. Values that are not strings are
// left out.
void AddStringMetadata(std::string& other, const vrkedl::Dictionary* metadata) {
  if (metadata == nullptr) return;
  std::string block = "<EDLMetadata>";
  for (const auto& [key, value] : metadata->entries) {
    const auto* text = dynamic_cast<const vrkedl::String*>(value.get());
    if (text == nullptr) continue;
    // The key becomes an element name, so it must start with a letter or underscore: "_2nd" is
    // taken, "2nd" is skipped.
    bool nameOk = !key.empty() && (std::isalpha(static_cast<unsigned char>(key[0])) != 0 || key[0] == '_');
    for (const char c : key) nameOk = nameOk && (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-');
    if (!nameOk) continue;  // not an element name
    std::string escaped;
    // Each source character is replaced once, so the ampersands of the inserted entities are not
    // escaped again.
    for (const char c : text->text) {
      switch (c) {
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '&': escaped += "&amp;"; break;
        default: escaped += c;
      }
    }
    block += "<" + key + ">" + escaped + "</" + key + ">";
  }
  block += "</EDLMetadata>";
  other.insert(other.rfind("</Other_Clip_Infos>"), block);
}

}  // namespace

// The source is asked on the first need and its answer is kept, even an empty one, so later items
// get the same login.
COvxGbMetaProcEDLParser_VRKEDL::ServerLogin COvxGbMetaProcEDLParser_VRKEDL::LoginForLocations() {
  if (!serverLogin) serverLogin = loginSource ? loginSource() : ServerLogin{};
  return *serverLogin;
}

// Fills the clip from one element. An element without media still passes on speed, name, insertion
// and locators, but sets no lengths or track counts. On an error return, records already added
// stay in the clip.
int COvxGbMetaProcEDLParser_VRKEDL::VRKEDLElementToCEDLElement(vrkedl::Element* element,
                                                              COvxGbMetaProcEDLHandler* handler, CEDLElement& clip) {
  if (element == nullptr || handler == nullptr)
    return SetError(kConvPrefix, XStatus_EdlConversionError, -1, "%s", kNullElement);
  const int32_t duration = element->duration == vrkedl::kDurationNotSet ? 0 : static_cast<int32_t>(element->duration);
  const int32_t elementIn = element->in == vrkedl::kNotSet || element->in < 0 ? 0 : element->in;
  bool frameCounted = false;
  vrkedl::Media* media = element->GetMedia();
  if (media != nullptr && media->mediaItems.empty()) {
    clip.isGenerated = 1;
    const auto& v = media->virtualItem;
    if (v.HasColor()) {
      clip.colourMode = 1;
      // Red goes into the lowest byte: red 255, green 128 and blue 0 give 0x0080FF.
      clip.colour = uint32_t{v.red} | uint32_t{v.green} << 8 | uint32_t{v.blue} << 16;
    } else if (v.type == vrkedl::kBlackClip) {
      clip.colourMode = 1;
      clip.colour = 0;
    } else if (v.type == vrkedl::kWhiteClip) {
      clip.colourMode = 1;
      clip.colour = 0xFFFFFF;
    }
    // A clip without source media counts as interlaced, so a duration of 25 is stored as 26.
    clip.SetVideoLength(duration);
    clip.SetAudioLength(duration);
    clip.audioTrackCount = timeLineInfo.audioChannelCount;
    clip.videoTrackCount = 1;
  } else if (media != nullptr) {
    // As soon as one item has a camera id, the items without one are skipped.
    const bool anySelected = std::any_of(media->mediaItems.begin(), media->mediaItems.end(),
                                         [](const auto& item) { return !item->cameraId.empty(); });
    int32_t audioChannels = -1;
    bool anyVideo = false;
    bool firstItem = true;
    for (auto& itemPtr : media->mediaItems) {
      vrkedl::MediaItem& item = *itemPtr;
      if (anySelected && item.cameraId.empty()) continue;
      SourceMedia record;
      // -1 lets the length setters at the end fill in the full duration instead of adding a
      // difference.
      record.usedVideoLength = -1;
      record.usedAudioLength = -1;
      if (item.metadata) {
        if (const auto* names = dynamic_cast<const vrkedl::Array*>(item.metadata->Find("tracknames"))) {
          for (const auto& n : names->values) {
            if (const auto* s = dynamic_cast<const vrkedl::String*>(n.get())) record.trackNames.push_back(s->text);
          }
        }
      }
      vrkmd::ClipInfos* clipInfos = FirstClipInfos(item);
      const vrkmd::FileInfos* fileInfos = FileInfosOf(item);
      if (clipInfos != nullptr) {
        record.name = clipInfos->umid;
        record.varId = clipInfos->varId;
        record.materialId = clipInfos->clipMaterialId;
        // A short number as name is looked up as a source id. The path found is also written to
        // umid, because the write-back compares umid with the record's name. If the lookup fails,
        // the number stays as the name.
        if (IsShortNumber(record.name)) {
          std::string path;
          if (handler->GetSourcePath(std::stoi(record.name), path) == 0) {
            record.name = path;
            clipInfos->umid = path;
          }
        }
      }
      // The clip's own information comes before the file's, here and for the in and out points.
      const int32_t offset = clipInfos != nullptr ? clipInfos->offset : fileInfos != nullptr ? fileInfos->offset : 0;
      auto pointOf = [&](uint32_t fromClip, uint32_t fromFile) -> int32_t {
        if (fromClip != kNoPoint) return static_cast<int32_t>(fromClip);
        if (fromFile != kNoPoint) return static_cast<int32_t>(fromFile);
        return -1;
      };
      const int32_t inPoint = pointOf(clipInfos != nullptr ? clipInfos->shortIn : kNoPoint,
                                      fileInfos != nullptr ? fileInfos->in : kNoPoint);
      const int32_t outPoint = pointOf(clipInfos != nullptr ? clipInfos->shortOut : kNoPoint,
                                       fileInfos != nullptr ? fileInfos->out : kNoPoint);
      // Unset parts count as 0. An element in of 50, an offset of 1000 and an in point of 200 give
      // a start of 1250.
      const int32_t start = elementIn + (offset == -1 ? 0 : offset) + (inPoint == -1 ? 0 : inPoint);
      if (const auto* file = dynamic_cast<const vrkedl::FileLocation*>(item.location.get())) {
        record.path = file->path;
        record.clipInfo.m_nIn = inPoint;
        record.clipInfo.m_nOut = outPoint;
        VrkMXFClipInfo c;
        c.m_nOffsetTc = offset;
        record.clipInfo.AddClipInfo(c);
      } else if (const auto* server = dynamic_cast<const vrkedl::ClipLocation*>(item.location.get())) {
        record.isOvxClip = true;
        record.serverAddress1 = IpText(server->address1);
        record.serverAddress2 = IpText(server->address2);
        record.user = server->user;
        record.password = server->password;
        if (record.password.empty()) {
          // The EDL never carries a password: the configured login stands in.
          const ServerLogin login = LoginForLocations();
          if (record.user.empty()) record.user = login.user;
          record.password = login.password;
        }
        // Shorter tails end the whole conversion, not just this item.
        if (server->tail.size() <= 2) return SetError(kConvPrefix, XStatus_EdlConversionError, -1, "Invalid EDL");
        record.isTrain = server->tail.size() >= 3 && server->tail.compare(server->tail.size() - 3, 3, "TRN") == 0;
        record.serverClipKind = server->essences.empty() ? 0 : server->essences.front();
        record.clipId = server->umid;
        QvnJobHelpers::OvxClipRequest request;
        request.sPrimaryHost = record.serverAddress1;
        request.sSecondaryHost = record.serverAddress2;
        request.sLouthId = server->umid;
        request.bTrn = record.isTrain;
        // Without a umid the last part of the tail identifies the clip: "a/b/c" gives "c".
        if (request.sLouthId.empty()) {
          const auto slash = server->tail.find_last_of('/');
          request.sLouthId = slash == std::string::npos ? server->tail : server->tail.substr(slash + 1);
        }
        // The servers' FTP port, as the data readers' clip addresses take it.
        const std::string port = std::to_string(OvxServerFtpPort());
        const QvnJobHelpers::OvxClipPorts ports{request.sPrimaryHost.empty() ? "" : port,
                                                request.sSecondaryHost.empty() ? "" : port};
        QvnJobHelpers::FormatOvxClipPath(request, ports, {record.user, record.password}, record.path);
        // The name must be settled before the record is stored, since both the camera selection
        // and the write-back use it.
        if (record.name.empty()) record.name = record.clipId;
      } else {
        return SetError(kConvPrefix, XStatus_EdlConversionError, -1, "MediaItem is not file, clip or black clip !");
      }
      if (item.clipMetadata) {
        std::string xml = MetadataXml(*item.clipMetadata);
        VrkMXFInfoEx loaded;
        if (loaded.LoadFromVrkMetadatasXMLString(xml)) {
          // Assigning the loaded information replaces the whole clipInfo, so the points found so
          // far are saved and put back where the metadata has none.
          const int32_t in = record.clipInfo.m_nIn;
          const int32_t out = record.clipInfo.m_nOut;
          record.clipInfo = loaded;
          if (record.clipInfo.m_nIn == -1 || static_cast<uint32_t>(record.clipInfo.m_nIn) == kNoPoint) record.clipInfo.m_nIn = in;
          if (record.clipInfo.m_nOut == -1 || static_cast<uint32_t>(record.clipInfo.m_nOut) == kNoPoint) record.clipInfo.m_nOut = out;
        }
        // The file's count replaces the one loaded from the metadata; 0xFFFF or missing file
        // information counts as no video.
        const int videoCount = fileInfos != nullptr && fileInfos->videoCount != 0xFFFF ? fileInfos->videoCount : 0;
        record.clipInfo.m_byNumberOfVideos = static_cast<uint8_t>(videoCount);
        // Noted for the locator conversion at the end, which is told when an item is not
        // interlaced.
        if (fileInfos != nullptr && !fileInfos->interlaced) {
          record.interlaced = false;
          frameCounted = true;
        }
        std::string other = OtherClipInfosPart(xml);
        if (other.empty()) other = "<Other_Clip_Infos></Other_Clip_Infos>";
        AddStringMetadata(other, item.metadata.get());
        record.clipInfo.m_szOtherClipInfosXml = other;
        // The file's codec only fills a gap and never replaces one loaded from the metadata.
        if (record.clipInfo.m_nVideoCodec == qvn::media::OvxVideoCodec::kNotSet && fileInfos != nullptr &&
            fileInfos->videoCodec > 0)
          record.clipInfo.m_nVideoCodec = qvn::media::OvxVideoCodecOf(fileInfos->videoCodec);
        if (record.clipInfo.m_nVideoSystem == 0 && videoCount == 0) record.clipInfo.m_nVideoSystem = 3;
        if (VrkMXFClipInfo* c = record.clipInfo.GetClipInfo(); c != nullptr && clipInfos != nullptr &&
                                                               clipInfos->shortIn != kNoPoint) {
          // The clip's timecode is where the element's in point falls.
          const int32_t shift = static_cast<int32_t>(clipInfos->shortIn) - start;
          c->m_nOffsetTc = shift;
          clipInfos->offset = shift;
          c->m_nShortIn = record.clipInfo.m_nIn;
          c->m_nShortOut = record.clipInfo.m_nOut;
        }
      }
      record.usedIn = start;
      // The first item used sets the clip's in point; the others keep theirs in usedIn only.
      if (firstItem) clip.in = start;
      int32_t channels = -1;
      if (fileInfos != nullptr) {
        // The mono count is used when it is set, otherwise the number of listed channels. Without
        // file information channels stays -1 and has no say in the clip's count.
        channels = fileInfos->monoAudioCount != 0xFFFF ? fileInfos->monoAudioCount
                                                       : static_cast<int32_t>(fileInfos->audioChannels.size());
        if (record.clipInfo.m_byNumberOfVideos > 1 && handler->FirstDestinationDropsMultiViewAudio()) channels = 0;
      }
      if (channels >= 0) {
        if (audioChannels >= 0 && channels != audioChannels)
          LOG4CXX_WARN(EdlLog(), "WARNING : Group clip is having different audio channels count !!");
        // A group takes the largest count: items with 2 and 8 channels give 8 audio tracks.
        audioChannels = std::max(audioChannels, channels);
      }
      // An item without file information is taken to have video.
      if (record.clipInfo.m_byNumberOfVideos > 0 || fileInfos == nullptr) anyVideo = true;
      // BuildTracks later looks for this name among the medias to choose the id for a grouped
      // clip.
      if (anySelected && item.cameraId == element->selectedCamera) clip.selectedMediaName = record.name;
      clip.sourceMedias.push_back(record);
      firstItem = false;
    }
    clip.audioTrackCount = std::max(0, audioChannels);
    clip.videoTrackCount = anyVideo ? 1 : 0;
    // The lengths come after all records are in place, because rounding depends on the first
    // record and each record's used lengths are set here too.
    clip.SetVideoLength(duration);
    clip.SetAudioLength(duration);
  }
  clip.speedNumerator = element->speed.numerator;
  clip.speedDenominator = element->speed.denominator;
  clip.name = element->elementInfo ? element->elementInfo->name : std::string();
  clip.insertion = element->insertion == vrkedl::kNotSet ? -1 : element->insertion;
  clip.elementIn = elementIn;
  return GetEDLLocatorsFromVRKEDLElement(element, clip, frameCounted);
}

// Replaces the umid of each matched item with the record's internalId. Generated clips have no
// items and return 0 unchanged.
int COvxGbMetaProcEDLParser_VRKEDL::UpdatedVRKEDLElementInternalID(vrkedl::Element* element, const CEDLElement& clip) {
  if (element == nullptr) return SetError(kIdPrefix, XStatus_EdlIdUpdateError, -1, "%s", kNullElement);
  vrkedl::Media* media = element->GetMedia();
  if (media == nullptr || media->mediaItems.empty()) return 0;
  for (const SourceMedia& source : clip.sourceMedias) {
    for (auto& item : media->mediaItems) {
      vrkmd::ClipInfos* infos = FirstClipInfos(*item);
      // Either name may match, since the record's name can come from umid, a looked-up path or the
      // clip id.
      if (infos == nullptr || (infos->name != source.name && infos->umid != source.name)) continue;
      const std::string id = std::to_string(source.internalId);
      infos->umid = id;
      if (!element->elementInfo) element->elementInfo = std::make_unique<vrkedl::ElementInfo>();
      if (!element->elementInfo->metadata) element->elementInfo->metadata = vrkedl::CreateDictionary(vrkedl::kMetadataDictionary);
      // An id already stored is kept, so in a group the element's metadata holds that of the first
      // record matched.
      if (element->elementInfo->metadata->Find(kInternalIdKey) == nullptr) {
        auto value = std::make_unique<vrkedl::String>();
        value->text = id;
        element->elementInfo->metadata->Set(kInternalIdKey, std::move(value));
      }
      // One record updates one item at most; the search then moves on to the next record.
      break;
    }
  }
  return 0;
}

/*
 * Points the elements of the EDL held in m_edl at newly made media and writes that EDL to disk.
 * UpdateSourceEDL finds an element's internal id, gives the element a renamed media filled from
 * the handler's target information, recomputes its in point and applies the transition offsets. It
 * works in place, so an error return leaves the elements handled so far already changed. Save
 * streams the same object, so the update has to come first if the file is to show the new media.
 */
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "edl/track_item.h"
#include "edl/track_items.h"
#include "edl/values.h"
#include "edl/xml_conventions.h"
#include "jobs/edl/EDLHandler.h"
#include "jobs/edl/EDLParserInternal.h"
#include "jobs/edl/EDLParserVrkEdl.h"
#include "mediavocab/clipinfo/VrkXmlSerializer.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "platform/paths/below_root.h"
#include "toolbox/xmlpp/textreader.h"
#include "toolbox/xmlpp/xmlwrapper.h"

using qvn::jobedl::EdlLog;
using namespace qvn::jobedl::parser;

namespace {

constexpr const char* kSavePrefix = "*** COvxGbMetaProcEDLParser_VRKEDL::Save() :";
constexpr const char* kUpdatePrefix = "*** COvxGbMetaProcEDLParser_VRKEDL::UpdateSourceEDL() :";
constexpr uint32_t kNoPoint = 0xFFFFFFFF;

// At most nine digits keep the value within 32 bits, so atoi cannot overflow. A sign or a space
// fails the test, which leaves -1 free to mean no id.
bool AllDigits(const std::string& text) {
  return !text.empty() && text.size() <= 9 &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// A copy of the media through its XML form, as a media of `edit`.
std::unique_ptr<vrkedl::Media> CopyMedia(const vrkedl::Media& media, vrkedl::Edit& edit) {
  // The flag is cleared for this one write and put back afterwards, so making a copy does not
  // change how the source media looks to a later save.
  const bool wasWritten = media.written;
  media.written = false;
  std::ostringstream out;
  media.Write(out, 0, nullptr);
  media.written = wasWritten;
  const std::string text = out.str();
  xmlpp::TextReader reader(text, text.size());
  // Moves the reader to the first element node, type 1, which is where Read has to start.
  while (reader.read() && reader.get_node_type() != 1) {
  }
  auto copy = std::make_unique<vrkedl::Media>(&edit);
  // The last argument is true for an edit without editInfo as well as for one that is not NTSC.
  copy->Read(reader, false, !(edit.editInfo && edit.editInfo->IsNtsc()));
  return copy;
}

}  // namespace

int COvxGbMetaProcEDLParser_VRKEDL::Save(const char* path) {
  if (path == nullptr) return SetError(kSavePrefix, XStatus_EdlSaveError, -1, "NULL EDL target path provided !");
  if (!m_edl) return SetError(kSavePrefix, XStatus_EdlSaveError, -1, "Invalid internal EDL, cancel save");
  try {
    const std::string target(path);
    // Either kind of slash ends the folder part. A bare file name has none and skips the folder
    // step.
    const auto slash = target.find_last_of("\\/");
    if (slash != std::string::npos) {
      std::error_code ec;
      // A folder that cannot be made shows at the open below.
      qvn::platform::MakeFoldersBelowRoot(std::filesystem::absolute(target.substr(0, slash + 1), ec), ec);
    }
    qvn::platform::OutFileBelowRoot out(target, std::ios::out | std::ios::trunc);
    if (!out.is_open())
      return SetError(kSavePrefix, XStatus_EdlSaveError, -1,
                      "Error while saving the target EDL [Invalid target path !].");
    out << *m_edl;
    out.flush();
    const bool written = static_cast<bool>(out);
    out.close();
    // A full disk or a lost share shows at the flush or the close: the EDL
    // is not saved then.
    if (!written || out.fail())
      return SetError(kSavePrefix, XStatus_EdlSaveError, -1, "Error while saving the target EDL [Write failed !].");
  } catch (const std::exception& e) {
    return SetError(kSavePrefix, XStatus_EdlSaveError, -1, "Exception while saving the target EDL [%s].", e.what());
  }
  return 0;
}

int COvxGbMetaProcEDLParser_VRKEDL::UpdateSourceEDL(COvxGbMetaProcEDLHandler* handler) {
  if (handler == nullptr) return SetError(kUpdatePrefix, XStatus_EdlUpdateError, -1, "NULL EDL Handler provided !");
  if (!m_edl) return SetError(kUpdatePrefix, XStatus_EdlUpdateError, -1, "Invalid internal EDL.");
  std::map<int32_t, std::string> newMedia;  // internal id -> id of its new media
  // No fixed-size buffer: the names stay unique for any count.
  uint64_t counter = 1;
  const std::string device = handler->settings.versionString;
  for (auto& edit : m_edl->edits) {
    const bool timeline = edit->GetType() == vrkedl::kTimeline;
    std::vector<vrkedl::Element*> elements;
    if (edit->auxiliaryElement) elements.push_back(edit->auxiliaryElement.get());
    for (auto& track : edit->tracks) {
      for (auto it = track->Begin(0); it != track->End(); ++it) {
        // Transitions and other kinds of track item are left out. The auxiliary element joins the
        // same list, so it goes through the same steps.
        if ((*it)->GetKind() == vrkedl::kElementItem) elements.push_back(static_cast<vrkedl::Element*>(*it));
      }
    }
    for (vrkedl::Element* element : elements) {
      vrkedl::Media* media = element->GetMedia();
      vrkmd::ClipInfos* infos = nullptr;
      if (media != nullptr && !media->mediaItems.empty() && media->mediaItems.front()->clipMetadata &&
          !media->mediaItems.front()->clipMetadata->clips.empty())
        infos = media->mediaItems.front()->clipMetadata->clips.front()->clipInfos.get();
      int32_t id = -1;
      // Without clip infos the id stays -1 and the media is left alone, but the transition offsets
      // at the end of the loop still apply.
      if (infos != nullptr) {
        if (element->elementInfo && element->elementInfo->metadata) {
          auto& entries = element->elementInfo->metadata->entries;
          if (auto key = entries.find(kInternalIdKey); key != entries.end()) {
            if (const auto* text = dynamic_cast<const vrkedl::String*>(key->second.get()); text && AllDigits(text->text))
              id = std::atoi(text->text.c_str());
            // The entry goes even when its text was no valid id, so the internal key does not
            // reach the saved EDL.
            entries.erase(key);
          }
        }
        // The umid serves as the id only when the metadata gave none and it is purely digits.
        if (id == -1 && AllDigits(infos->umid)) id = std::atoi(infos->umid.c_str());
      }
      if (id >= 0) {
        // The id is mapped before newMedia is searched, so two ids that map to the same target
        // share one new media.
        if (auto mapped = handler->internalIdMap.find(id); mapped != handler->internalIdMap.end()) id = mapped->second;
        int64_t in = element->in == vrkedl::kNotSet ? 0 : element->in;
        // Outside a timeline the in point is relative to the clip, so the time code offset and the
        // clip's own in are added: 10 + 90000 + 50 gives 90060. The clip's values come first, the
        // file's are the fallback, and -1 means neither has one. infos and item point into the
        // media replaced below, so they are read before that.
        if (!timeline) {
          const vrkedl::MediaItem& item = *media->mediaItems.front();
          const vrkmd::FileInfos* file =
              item.clipMetadata->generalInfos ? item.clipMetadata->generalInfos->fileInfos.get() : nullptr;
          int64_t offset = infos->offset;
          int64_t clipIn = infos->shortIn == kNoPoint ? int64_t{-1} : int64_t{infos->shortIn};
          if (offset == -1) offset = file != nullptr ? file->offset : -1;
          if (clipIn == -1 && file != nullptr && file->in != kNoPoint) clipIn = file->in;
          if (offset == -1) return SetError(kUpdatePrefix, XStatus_EdlUpdateError, -1, "Invalid data offsettc = -1");
          if (clipIn == -1) return SetError(kUpdatePrefix, XStatus_EdlUpdateError, -1, "Invalid data m_in = -1");
          in += offset + clipIn;
        }
        auto known = newMedia.find(id);
        // The first element with an id gets the full copy, for example "A_1" made from "A". Later
        // ones get a media holding just that id.
        if (known == newMedia.end()) {
          try {
            std::unique_ptr<vrkedl::Media> copy = CopyMedia(*media, *edit);
            copy->id = media->id + "_" + std::to_string(counter++);
            copy->fromReference = false;
            known = newMedia.emplace(id, copy->id).first;
            element->SetMedia(std::move(copy));
          } catch (const std::exception& e) {
            LOG4CXX_ERROR(EdlLog(), "Failed to copy Media tag while updating source EDL " << e.what());
          }
        } else {
          auto same = std::make_unique<vrkedl::Media>(edit.get());
          same->id = known->second;
          element->SetMedia(std::move(same));
        }
        VrkMXFInfoEx info;
        if (handler->GetTargetMediaInfo(id, info) != 0)
          return SetError(kUpdatePrefix, XStatus_EdlUpdateError, -1,
                          "Could not find internal ID info for an element [%d].", id);
        info.m_szProcessingDevice = device;
        VrkMXFInfoEx::ProcessOther_Clip_Infos(info);
        vrkedl::Media* target = element->GetMedia();
        // The refresh is for the full copy only. A media holding just an id has no items, and
        // after a failed copy the element still has its old media.
        if (target != nullptr && target != media && !target->mediaItems.empty()) {
          // One item is kept, and its location and metadata are then replaced by those of the
          // target file. The list is not empty here, so the resize cannot add an empty entry.
          target->mediaItems.resize(1);
          vrkedl::MediaItem& item = *target->mediaItems.front();
          auto file = std::make_unique<vrkedl::FileLocation>();
          file->path = info.m_szTargetName;
          item.location = std::move(file);
          try {
            const std::unique_ptr<xmlpp::Document> doc = CVrkXmlSerializer::Serialize(info, device, 0);
            if (!VrkMXFInfoEx::AddGeneralInfoTags(info, *doc))
              return SetError(kUpdatePrefix, XStatus_EdlUpdateError, -1, "Failed to add File_Format_HiRes tag.");
            const std::string text = CVrkXmlSerializer::ToText(*doc);
            item.clipMetadata = VrkMetaData::parse(text.c_str(), text.size(), false);
          } catch (const std::exception& e) {
            return SetError(kUpdatePrefix, XStatus_EdlUpdateError, -1, "Failed to update the source EDL metadata. [%s]",
                            e.what());
          }
        }
        const VrkMXFClipInfo* clip = info.GetClipInfo();
        // Makes the in point relative to the start of the new media: 90060 with a target in of 0
        // and an offset of 90000 gives 60.
        const int64_t start = int64_t{info.m_nIn} + (clip != nullptr ? clip->m_nOffsetTc : 0);
        element->in = static_cast<int32_t>(in > start ? in - start : start - in);
      }
      if (auto extra = transitionOffsets.find(element); extra != transitionOffsets.end()) {
        const auto [before, after] = extra->second;
        // Moves the in point by the first offset and shortens the duration by both. With offsets
        // 10 and 5, an in of 60 becomes 70 and a duration of 100 becomes 85. The sum is done in 64
        // bits so that a result below 0 is caught before it is stored.
        if (before != 0) {
          const int64_t moved = int64_t{element->in} + before;
          if (moved < 0) {
            return SetError(
                kUpdatePrefix, XStatus_EdlUpdateError, -1,
                "Failed to update the source EDL. The updated in point with additional in offset is below 0 !");
          }
          element->in = static_cast<int32_t>(moved);
        }
        // An unset duration is a marker, not a length, so it must not be reduced.
        if (element->duration != vrkedl::kDurationNotSet)
          element->duration -= static_cast<uint32_t>(after + before);
      }
    }
  }
  return 0;
}

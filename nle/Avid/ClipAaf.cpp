/*
 * Parses a finished AAF image into a holder, changes its first master mob in place and writes the
 * holder to a new image, leaving the input bytes as they were.
 */
#include "nle/Avid/ClipAaf.h"

#include <string>
#include <utility>
#include <vector>

#include "nle/Avid/AafFiles.h"
#include "nle/Avid/AvidGenerator.h"
#include "nle/Avid/AvidGeneratorImpl.h"
#include "nle/Avid/ComponentsAppender.h"
#include "platform/aaf/Dictionary.h"

namespace nle::avid {
namespace {

std::u16string Wide16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

}  // namespace

void AmendClipAaf(const uint8_t* data, uint32_t size, const AvidNLEInfos& clip, std::unique_ptr<uint8_t[]>& out,
                  uint32_t& outSize, bool& marksAdded) {
  // Taken directly, as no facade object is involved. The mutex is not recursive, so a caller
  // already holding it must not come here.
  std::lock_guard lock(GeneratorMutex());
  AAFFileHolder holder = OpenAAFFromBuffer(data, size);
  aaf::Ptr<aaf::Object> mob;
  GetFirstMasterMob(holder, mob);
  aaf::Ptr<aaf::Dictionary> dictionary;
  CheckAAFResult(holder.file->GetDictionary(dictionary), "ClipAaf", __LINE__);
  std::vector<std::pair<std::u16string, std::u16string>> comments;
  for (const auto& [name, value] : clip.comments.comments) comments.emplace_back(Wide16(name), Wide16(value));
  AppendMobComments(*mob, comments);
  if (clip.locators.CountLocators() > 0)
    AddLocatorsToMob(*dictionary, mob.get(), clip.locators, clip.videoSystem, 1, 1, GeneratorNow());
  bool registered = false;
  // Marks that cannot be added do not stop the save; only the flag tells. It is set before saving,
  // so it may be true although the save then throws.
  marksAdded = AddInOutAttributes(*dictionary, *mob, clip, registered) == 0;
  SaveAAFToBuffer(holder, out, outSize);
}

}  // namespace nle::avid

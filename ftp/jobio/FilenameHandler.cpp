/*
 * Builds the target paths of a job's destinations and of its edit list, and makes sure that no two
 * jobs write to the same name. A name mask is formatted, given its extension, joined to the
 * folder, then numbered until it is free. Names in use are held in one mutex-guarded list for the
 * whole process, and each job's own list records which of them it must give back through
 * ReleaseNames. Failures end up in the status of the destination or the job, so callers have to
 * look there after a call.
 */
#include "ftp/jobio/FilenameHandler.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "ftp/jobio/FileNameProber.h"
#include "ftp/jobio/FileNameText.h"
#include "ftp/jobio/FileSearch.h"
#include "ftp/jobio/JobIoLog.h"
#include "ftp/jobio/JobRecords.h"
#include "ftp/jobio/PathFormater.h"
#include "mediavocab/codec/MediaRegistry.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "mediavocab/paths/QvnJobHelpers.h"
#include "mediavocab/paths/ServerList.h"
#include "toolbox/text/NoCase.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace qvn::jobio {
namespace {

constexpr const char* kSource = "FilenameHandler";

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Largest length not above n that does not split a UTF-8 sequence.
size_t Utf8Cut(const std::string& s, size_t n) {
  // Bytes of the form 10xxxxxx continue a character, so the cut moves back to the byte that starts
  // it: "aé" has 3 bytes, and a cut at 2 becomes 1.
  if (n >= s.size()) return s.size();
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

// The separator is counted, so substr(0, n) is the folder with its separator and substr(n) the
// bare name; a path without a folder gives 0.
size_t FolderLength(const std::string& sPath) {
  const size_t n = sPath.find_last_of("/\\");
  return n == std::string::npos ? 0 : n + 1;
}

std::string CutAtLastDot(const std::string& s) {
  const size_t n = s.rfind('.');
  return n == std::string::npos ? s : s.substr(0, n);
}

// Reads the full target path back from the destination, so that path has to be set before this is
// called. A destination without clip information is left alone.
void SetTargetName(IQvnDestination& destination) {
  if (IClipInformation* ci = destination.GetClipInfo())
    ci->SetTargetName(Utf8ToAnsiPath(destination.GetFullTargetPath().sConverted));
}

// The unique name chosen and reserved, in UTF-8; the number used in nNumber.
// A path in the ANSI code page's bytes is searched, reserved and returned in
// UTF-8, the name the file system gives the file.
std::string ChooseUniqueName(const std::string& sJobId, const std::string& sAskedPath, JobReservedNames& jobNames,
                             const std::string& sExpectedExtension, bool bOverwrite, int32_t& nNumber,
                             const UniqueNameOptions& options) {
  const std::string sPath = AnsiPathToUtf8(sAskedPath);
  const std::vector<std::string>& patterns = options.extensionsToCheck;
  if (!patterns.empty() && !StartsWithNoCase(sPath, "http://")) {
    std::string sExtension = sExpectedExtension;
    // sExtension goes in as the expected extension and comes back as the one found in the path,
    // which the numbered names below then end with.
    std::string sStem = SplitPathAndExtension(sPath, sExtension);
    const size_t nFolder = FolderLength(sStem);
    // Only the name part counts, not the folder: a stem name of 236 bytes gives 236 + 25 = 261 and
    // is cut to 235, one of 235 bytes stays whole.
    if (sStem.size() - nFolder + 25 > 260) {
      QVN_JOBIO_LOG(JobsLog(), log4cxx::Level::getWarn(), kSource, "FilenameHandler::InsureUniqueFileName",
                    "[" << sJobId << "] File name too long --> truncated !");
      sStem = sStem.substr(0, nFolder + Utf8Cut(sStem.substr(nFolder), FileNameProber::kMaxFileNameLength));
    }
    std::string sName;
    // When overwriting, files on disk do not matter and only names already reserved raise the
    // number: with "a.mxf" reserved, the result is "a (1).mxf".
    if (bOverwrite) {
      sName = FilenameHandler::BuildNumberedName(sStem, nNumber, sExtension);
      while (!FilenameHandler::ReserveName(jobNames, sName))
        sName = FilenameHandler::BuildNumberedName(sStem, ++nNumber, sExtension);
    } else {
      // The disk is checked again after every refused reservation, because the next number may
      // belong to an existing file. With "a.mxf" on disk and "a (1).mxf" reserved, the number goes
      // from 0 to 1, is refused, and ends at 2.
      while (true) {
        FilenameHandler::SkipExistingNames(nNumber, patterns, sStem);
        sName = FilenameHandler::BuildNumberedName(sStem, nNumber, sExtension);
        if (FilenameHandler::ReserveName(jobNames, sName)) break;
        ++nNumber;
      }
    }
    return sName;
  }
  // The prober counts in unsigned numbers, so a negative start becomes 0 here instead of a huge
  // value.
  uint32_t n = static_cast<uint32_t>(std::max(nNumber, 0));
  std::string sName = FileNameProber::InsureUniqueFileName(n, sPath, sExpectedExtension, bOverwrite);
  while (!FilenameHandler::ReserveName(jobNames, sName)) sName = FileNameProber::NextCandidate(sName, n, sPath);
  nNumber = static_cast<int32_t>(n);
  return sName;
}

// Undoes ReserveName for a single name. Both lists have to lose it: left in the job's list, it
// would be released again at the end, when another job might already hold it.
void ForgetName(JobReservedNames& jobNames, const std::string& sName) {
  ReservedFileNames::Instance().Release(sName);
  jobNames.erase(std::remove(jobNames.begin(), jobNames.end(), sName), jobNames.end());
}

}  // namespace

ReservedFileNames& ReservedFileNames::Instance() {
  // The object is created on first use and never deleted, so code that runs while the program
  // shuts down can still release names.
  static ReservedFileNames* names = [] {
    auto* p = new ReservedFileNames();
    p->Clear();
    return p;
  }();
  return *names;
}

std::string ReservedFileNames::MakeKey(const std::string& sName) {
  // A name with ".key." is cut there, so "clip.key.1.mxf" has the key "clip"; any other name is
  // reduced to folder and stem. Files that differ only in their extension therefore share one
  // reservation.
  if (const size_t n = sName.find(".key."); n != std::string::npos) return sName.substr(0, n);
  std::string sExtension;
  return SplitPathAndExtension(sName, sExtension);
}

bool ReservedFileNames::TryReserve(const std::string& sName) {
  const std::string sKey = MakeKey(sName);
  // Search and insertion happen under the same lock; with a gap between them two threads could
  // both find the name free and both take it.
  std::lock_guard<std::mutex> lock(m_mutex);
  // Same base only: "clip1" must not refuse "clip10.mxf" or the reverse.
  for (const std::string& s : m_names)
    if (MakeKey(s) == sKey) return false;
  m_names.push_back(sName);
  return true;
}

void ReservedFileNames::Release(const std::string& sName) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Compares the full name, not the key, so the exact text given to TryReserve is needed. A name
  // that is not listed changes nothing.
  m_names.erase(std::remove(m_names.begin(), m_names.end(), sName), m_names.end());
}

void ReservedFileNames::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_names.clear();
}

std::vector<std::string> ReservedFileNames::Snapshot() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The copy is made while the lock is held, so the caller can walk it while other threads reserve
  // and release.
  return m_names;
}

bool FilenameHandler::ReserveName(JobReservedNames& jobNames, const std::string& sName) {
  // The job's list grows only after the shared list has accepted the name, so a job never gives
  // back a name that it was refused.
  if (!ReservedFileNames::Instance().TryReserve(sName)) return false;
  jobNames.push_back(sName);
  return true;
}

void FilenameHandler::ReleaseNames(JobReservedNames& jobNames) {
  for (const std::string& s : jobNames) ReservedFileNames::Instance().Release(s);
  // Emptying the list makes a second call harmless: it has nothing left to release.
  jobNames.clear();
}

std::string FilenameHandler::BuildNumberedName(const std::string& sStem, int32_t nNumber,
                                               const std::string& sExtension) {
  std::string s = sStem;
  // Number 0 stands for the plain name: "D:\a" with ".mxf" gives "D:\a.mxf" for 0 and "D:\a
  // (2).mxf" for 2.
  if (nNumber > 0) s += " (" + std::to_string(nNumber) + ")";
  return s + sExtension;
}

bool FilenameHandler::HasMediaExtension(const std::string& sExtension) {
  static const char* const kMedia[] = {".mxf", ".MXF", ".mov", ".MOV", ".jpg", ".JPG", ".avi", ".AVI",
                                       ".wav", ".WAV", ".dv",  ".DV",  ".dif", ".DIF", ".png", ".PNG"};
  // The comparison is exact, so of each extension only the two listed spellings count, and the dot
  // must be included.
  return std::any_of(std::begin(kMedia), std::end(kMedia), [&](const char* p) { return sExtension == p; });
}

void FilenameHandler::SkipExistingNames(int32_t& nNumber, const std::vector<std::string>& patterns,
                                        const std::string& sStem) {
  // One number has to be free for all patterns, so any hit raises it and starts again with the
  // first pattern. With ".mxf" and ".wav" as patterns and the files "a.mxf" and "a (1).wav", 0
  // fails on the first, 1 on the second, and 2 is kept.
  bool bAgain = true;
  while (bAgain) {
    bAgain = false;
    for (const std::string& pattern : patterns) {
      const std::string sWanted = BuildNumberedName(sStem, nNumber, pattern);
      const size_t nFolder = FolderLength(sWanted);
      const std::string sNamePattern = sWanted.substr(nFolder);
      bool bExists = false;
      // The visitor returns false at the first match, which ends the scan early. A folder that
      // does not exist has no entries to visit, so the number counts as free.
      ScanFolder(sWanted.substr(0, nFolder), [&](const std::string& sName) {
        bExists = MatchesWildcard(sName, sNamePattern);
        return !bExists;
      });
      if (bExists) {
        ++nNumber;
        bAgain = true;
        break;
      }
    }
  }
}

UniqueNameOptions UniqueNameOptions::FromSnapshot(const qvn::SettingsSnapshot& settings) {
  return {settings.extensionsToCheck, settings.filenameEncodingMode};
}

int32_t FilenameHandler::InsureUniqueFileName(const std::string& sJobId, const std::string& sPath,
                                              JobReservedNames& jobNames, std::string& sOutput,
                                              const std::string& sExpectedExtension, bool bOverwrite,
                                              int32_t nStart, const UniqueNameOptions& options) {
  int32_t n = nStart;
  // An exception from the search passes through to the caller; sOutput then still holds its old
  // value.
  sOutput = ChooseUniqueName(sJobId, sPath, jobNames, sExpectedExtension, bOverwrite, n, options);
  return n;
}

std::string FilenameHandler::AddExtension(IQvnDestination& destination, const std::string& sName) {
  std::string name = sName;
  const size_t nDot = name.rfind('.');
  // A dot alone is not enough: "clip.v2" still gets an extension, since ".v2" is no media
  // extension, while "clip.mov" counts as complete.
  const bool bNeedsExtension = nDot == std::string::npos || !HasMediaExtension(name.substr(nDot));
  auto appendOwn = [&] {
    std::string sExtension = destination.GetExtension();
    // front() needs a text that is not empty; both places that call this lambda test for that
    // first.
    if (sExtension.front() != '.') {
      sExtension.insert(sExtension.begin(), '.');
      // The dotted form is stored in the destination as well, because the callers later pass
      // GetExtension() on as the expected extension of the unique name.
      destination.SetExtension(sExtension);
    }
    name += sExtension;
  };
  if (bNeedsExtension) {
    if (!destination.GetExtension().empty()) {
      appendOwn();
    } else {
      // Without an extension of its own the destination takes that of its wrapper type; if the
      // table has none, the name stays without one.
      const qvn::media::WrapperTypeRow* wrapper = qvn::media::FindWrapperType(destination.GetWrapperType());
      if (wrapper != nullptr && wrapper->extension != nullptr) name += wrapper->extension;
    }
  } else if (destination.IsRendering() && !destination.GetExtension().empty()) {
    // A rendered file takes the destination's extension even if the name brings a media extension:
    // "clip.mov" with ".mxf" becomes "clip.mxf".
    name.erase(nDot);
    appendOwn();
  }
  const qvn::media::WrapperType nWrapper = destination.GetWrapperType();
  if (nWrapper == qvn::media::WrapperType::kAvidOpAtom) {
    // The track mark goes before the extension, "clip.mxf" becoming "clip_V01.mxf"; a rendering
    // whose profile has no known video codec gets "_A01".
    const bool bVideo = !destination.IsRendering() || destination.GetProfileVideoCodec() != qvn::media::VideoDataType::kUnknown;
    const size_t n = name.rfind('.');
    name.insert(n == std::string::npos ? name.size() : n, bVideo ? "_V01" : "_A01");
  } else if (nWrapper == qvn::media::WrapperType::kP2) {
    const std::string sFolder = destination.GetPath();
    const std::string sLower = Lower(sFolder);
    // A folder that already holds the two levels, in any case and with either separator, is left
    // alone, so a second call does not add them twice.
    if (sLower.find("contents\\clip") == std::string::npos && sLower.find("contents/clip") == std::string::npos) {
      const size_t nSep = sFolder.find_last_of("/\\");
      // The added levels use the separator the folder already has: "/out" becomes
      // "/out/CONTENTS/CLIP/". This changes the destination's path, not the returned name.
      const char sep = nSep == std::string::npos ? '\\' : sFolder[nSep];
      std::string sAppended = sFolder;
      if (!sAppended.empty() && sAppended.back() != '/' && sAppended.back() != '\\') sAppended += sep;
      sAppended += std::string("CONTENTS") + sep + "CLIP" + sep;
      destination.SetPath(sAppended);
    }
  } else if (nWrapper == qvn::media::WrapperType::kQuickTimeReference) {
    std::vector<std::string> chars = SplitUtf8Characters(name);
    if (chars.size() >= 52) {
      // The surplus is taken from just before the last dot so that the extension survives: of 60
      // characters ending in ".mov", n is 8, the dot is at 56, and 48 to 55 go, which leaves 52.
      // If there is no dot, or too little stands before it, the end is cut off instead.
      const size_t n = chars.size() - 52;
      size_t nLastDot = std::string::npos;
      for (size_t i = 0; i < chars.size(); ++i)
        if (chars[i] == ".") nLastDot = i;
      if (nLastDot != std::string::npos && nLastDot > n)
        chars.erase(chars.begin() + static_cast<std::ptrdiff_t>(nLastDot - n),
                    chars.begin() + static_cast<std::ptrdiff_t>(nLastDot));
      else
        chars.resize(52);
      name.clear();
      for (const std::string& c : chars) name += c;
    }
  }
  return name;
}

void FilenameHandler::BuildFullDestPath(IQvnJob& job, int nContext, JobReservedNames& jobNames,
                                        IQvnDestination& destination, const UniqueNameOptions& options) {
  static const char* const kOperation = "FilenameHandler::BuildFullDestPath";
  CPathFormater formatter(nContext, options.filenameEncodingMode);
  const std::string name = formatter.Format_Filename(&job, destination.GetClipInfo(), destination.GetFileNameFormat());
  // AddExtension may extend the folder format (P2) before it is formatted.
  const std::string nameExt = name.empty() ? std::string() : AddExtension(destination, name);
  const std::string folder = formatter.Format_Path(&job, destination.GetPath());
  if (name.empty() || folder.empty()) {
    QVN_JOBIO_LOG(JobsLog(), log4cxx::Level::getError(), kSource, kOperation,
                  "FormatString can't be processed : " << Utf8ToAnsiPath(destination.GetFileNameFormat()) << " "
                                                       << Utf8ToAnsiPath(destination.GetPath()));
    destination.GetStatus().SetCode(XStatus_InvalidPath);
    return;
  }
  // From here on the destination holds the formatted folder in place of the mask.
  destination.SetPath(folder);
  if (!QvnJobHelpers::CreateDirectoryA(Utf8ToAnsiPath(folder))) {
    destination.SetFullTargetPath(folder);
    destination.GetStatus().SetCode(XStatus_WriteFailed);
    return;
  }
  // Nothing is put between the two parts, so the formatted folder has to end with its separator.
  const std::string full = folder + nameExt;
  // Source and target are compared without their extensions, so "D:\a.mov" counts as a clash with
  // "D:\a.mxf". The switch to incrementing takes effect further down, where the policy is read
  // again and the target gets a number if its name is in use.
  if (destination.GetCollisionPolicy() == kPolicyOverwrite &&
      CutAtLastDot(full) == CutAtLastDot(job.GetSrcPath().sConverted)) {
    job.GetStatus().SetCode(XStatus_PartialMediaKept);
    QVN_JOBIO_LOG(JobsLog(), log4cxx::Level::getError(), kSource, kOperation,
                  "Target == Source in overwritefile configuration !");
    destination.SetCollisionPolicy(kPolicyIncrement);
    destination.SetFullTargetPath(full);
  }
  // A destination that already carries an error gets no name and reserves nothing.
  if (destination.GetStatus().IsOk()) {
    try {
      std::string output;
      InsureUniqueFileName(job.GetJobId(), Utf8ToAnsiPath(full), jobNames, output, destination.GetExtension(),
                           destination.GetCollisionPolicy() == kPolicyOverwrite, 0, options);
      destination.SetFullTargetPath(output);
    } catch (const std::exception& e) {
      // The path without a number is still recorded, so the failed destination shows which file
      // was meant.
      destination.SetFullTargetPath(full);
      QVN_JOBIO_LOG(CoreLog(), log4cxx::Level::getError(), kSource, kOperation,
                    "Exception while trying to insure unique filename : " << e.what());
      destination.GetStatus().SetCode(XStatus_WriteFailed);
    }
  }
  SetTargetName(destination);
}

void FilenameHandler::GetCommonFilename(CPathFormater& formatter, IQvnJob& job, std::string& sOutput) {
  // The first destination that is no server clip decides the name for all; the loop returns after
  // it, whether or not the mask gave a result.
  for (IQvnDestination* d : job.GetDestinations()) {
    if (d->IsServerClip()) continue;
    sOutput = formatter.Format_Filename(&job, d->GetClipInfo(), d->GetFileNameFormat());
    if (sOutput.empty()) {
      QVN_JOBIO_LOG(JobsLog(), log4cxx::Level::getError(), kSource, "FilenameHandler::GetCommonFilename",
                    "FormatString can't be processed : " << Utf8ToAnsiPath(d->GetFileNameFormat()));
      job.GetStatus().SetCode(XStatus_InvalidPath);
    }
    return;
  }
}

void FilenameHandler::BuildFullDestsPathsWithSameFilename(IQvnJob& job, JobReservedNames& jobNames,
                                                          const UniqueNameOptions& options) {
  static const char* const kOperation = "FilenameHandler::BuildFullDestsPathsWithSameFilename";
  CPathFormater formatter(kContextFileName, options.filenameEncodingMode);
  std::string common;
  GetCommonFilename(formatter, job, common);
  // Without a common name every destination would be named by its extension
  // alone; the job's status already tells why nothing was prepared.
  if (common.empty()) return;

  std::vector<IQvnDestination*> dests;
  for (IQvnDestination* d : job.GetDestinations())
    if (!d->IsServerClip()) dests.push_back(d);
  // paths[i] belongs to dests[i] throughout; server clips are left out of both.
  std::vector<std::string> paths(dests.size());
  for (size_t i = 0; i < dests.size(); ++i) {
    IQvnDestination& d = *dests[i];
    const std::string folder = formatter.Format_Path(&job, d.GetPath());
    if (folder.empty()) {
      QVN_JOBIO_LOG(JobsLog(), log4cxx::Level::getError(), kSource, kOperation,
                    "FormatString can't be processed : " << Utf8ToAnsiPath(d.GetPath()));
      // Only this destination fails; the others are still prepared and named.
      d.GetStatus().SetCode(XStatus_WriteFailed);
    } else {
      d.SetPath(folder);
    }
    const std::string nameExt = AddExtension(d, common);
    // The path is read back after AddExtension, which may have added the P2 levels to it; the
    // local folder text would lack them.
    paths[i] = folder.empty() ? std::string() : d.GetPath();
    if (!paths[i].empty()) {
      if (!QvnJobHelpers::CreateDirectoryA(Utf8ToAnsiPath(paths[i]))) {
        d.SetFullTargetPath(paths[i]);
        d.GetStatus().SetCode(XStatus_WriteFailed);
      }
    } else {
      QVN_JOBIO_LOG(JobsLog(), log4cxx::Level::getWarn(), kSource, kOperation, "Path is EMPTY !");
    }
    paths[i] += nameExt;
  }

  int32_t n = 0;
  while (true) {
    // Every destination of a pass starts from the same number, as all files are to share one name
    // including " (n)".
    const int32_t start = n;
    std::vector<std::string> passNames;
    bool bRaised = false;
    for (size_t i = 0; i < dests.size() && !bRaised; ++i) {
      IQvnDestination& d = *dests[i];
      if (!d.GetStatus().IsOk()) {
        // A failed destination has no say in the number and keeps its path without one.
        d.SetFullTargetPath(paths[i]);
        continue;
      }
      try {
        int32_t m = start;
        const std::string name =
            ChooseUniqueName(job.GetJobId(), Utf8ToAnsiPath(paths[i]), jobNames, d.GetExtension(), false, m, options);
        if (m > n) {
          // A higher number for one destination makes the names of this pass useless for all. If
          // the first got "clip" and the second "clip (1)", both are given up and the next pass
          // starts at 1. Names left reserved would block the job's own next pass.
          ForgetName(jobNames, name);
          for (const std::string& s : passNames) ForgetName(jobNames, s);
          n = m;
          bRaised = true;
          break;
        }
        passNames.push_back(name);
        d.SetFullTargetPath(name);
        SetTargetName(d);
      } catch (const std::exception& e) {
        // The error status set below makes later passes skip this destination, so it cannot hold
        // up the others.
        d.SetFullTargetPath(paths[i]);
        QVN_JOBIO_LOG(CoreLog(), log4cxx::Level::getError(), kSource, kOperation,
                      "Exception while trying to insure unique filename : " << e.what());
        d.GetStatus().SetCode(XStatus_WriteFailed);
      }
    }
    if (!bRaised) break;
  }
}

std::string FilenameHandler::GetPlaylistName(const IQvnJob& job) {
  const std::string sXml = job.GetSourceEdlXml();
  // A missing or unreadable XML text and a missing node all give an empty name, for which
  // InsureUniqueEDLFileName uses "edl".
  if (sXml.empty()) return {};
  MSXMLWrapper2::CXml xml;
  if (!xml.LoadXml(sXml.c_str())) return {};
  MSXMLWrapper2::CXmlNodePtr node = xml.SelectSingleNode("//VRKEDL/Playlist");
  if (!node || node->IsNull()) return {};
  return node->GetAttribute("Name", "");
}

void FilenameHandler::InsureUniqueEDLFileName(const std::optional<std::string>& playlistName,
                                              JobReservedNames& jobNames, IQvnJob& job, bool bOverwrite,
                                              const UniqueNameOptions& options) {
  static const char* const kOperation = "FilenameHandler::InsureUniqueEDLFileName";
  const std::vector<IQvnDestination*> dests = job.GetDestinations();
  if (dests.empty()) return;
  // Only the first destination is asked for the edit-list path; without a processor or a path
  // there, nothing is done.
  IQvnDestination& first = *dests.front();
  INLEProcessor* nle = first.GetNLEProcessor();
  if (nle == nullptr) return;
  std::string target = nle->GetEDLTargetPath();
  if (target.empty()) return;

  std::string sTrailing;
  // A closing separator means that only a folder was given and the file name has to be made here.
  if (target.back() == '\\' || target.back() == '/') {
    // A name passed in wins even if it is empty; the job's XML is read only when none was passed.
    std::string name = playlistName ? *playlistName : GetPlaylistName(job);
    for (char& c : name) {
      if (c != '\0' && std::strchr("\\/:*?\"<>|", c) != nullptr) {
        const char bad = c;
        // Each forbidden character is replaced by one underscore: "A/B: cut" becomes "A_B_ cut".
        c = '_';
        QVN_JOBIO_LOG(CoreLog(), log4cxx::Level::getDebug(), kSource, kOperation,
                      "Invalid character '" << bad << "' found ---> replaced by '_' ---> EDLFileName=[" << name
                                            << "]");
      }
    }
    std::string ext = job.GetEdlExtension();
    nle->GetNLEFileExtension(ext);
    if (ext.empty() || ext.front() != '.') ext.insert(ext.begin(), '.');
    // Only the first part of a two-part extension takes part in the numbering: ".vrk.xml" is split
    // into ".vrk" and ".xml", and the second part is put back at the very end, giving "Cut
    // (1).vrk.xml".
    if (const size_t second = ext.find('.', 1); second != std::string::npos) {
      sTrailing = ext.substr(second);
      ext.erase(second);
    }
    if (name.empty()) {
      QVN_JOBIO_LOG(JobsLog(), log4cxx::Level::getInfo(), kSource, kOperation,
                    "[" << job.GetJobId() << "]" << " No playlist name provided, using default [edl" << ext << "]");
      target += "edl" + ext;
    } else {
      QVN_JOBIO_LOG(JobsLog(), log4cxx::Level::getInfo(), kSource, kOperation,
                    "[" << job.GetJobId() << "]" << " Found szPlaylistName = [" << name << "]");
      target += name + ext;
    }
    nle->SetEDLTargetPath(target);
  } else if (nle->GetNLEType() == NleKind::kAvid) {
    // The editing system imports AAF files: a file named without the
    // extension gets it.
    std::string ext;
    nle->GetNLEFileExtension(ext);
    // Case is ignored, so "CUT.AAF" is not given a second ".aaf".
    if (!ext.empty() && !VrkTbx::Text::EndsWithNoCase(target, ext)) {
      target += ext;
      nle->SetEDLTargetPath(target);
    }
  }
  try {
    QvnJobHelpers::CreateDirectoryA(PathGetFolder(AnsiPathToUtf8(target)));
    std::string output;
    // No expected extension is passed, as the target already carries its own and the split finds
    // it there.
    InsureUniqueFileName(job.GetJobId(), target, jobNames, output, "", bOverwrite, 0, options);
    nle->SetEDLTargetPath(Utf8ToAnsiPath(output));
    SetTargetName(first);
  } catch (const std::exception& e) {
    QVN_JOBIO_LOG(CoreLog(), log4cxx::Level::getError(), kSource, kOperation,
                  "Exception while trying to insure unique filename : " << e.what());
    // The error goes to the job, not to the destination, and the edit list keeps the path set
    // before the attempt.
    job.GetStatus().SetCode(XStatus_WriteFailed);
    job.GetStatus().AppendMessage("Can't insure unique filename for EDLTargetPath");
  }
  // This has to come after the unique name is stored, which would otherwise overwrite it; it runs
  // after a failure too.
  if (!sTrailing.empty()) nle->SetEDLTargetPath(nle->GetEDLTargetPath() + sTrailing);
}

}  // namespace qvn::jobio

/*
 * Reads and writes the General_Infos element with its file and session parts. Each Read dispatches
 * on the hash of the child's name, and each Write puts the elements out in a fixed order, leaving
 * out many that hold their "not set" value. A time may arrive as seconds or as text, and the first
 * form that sets it wins. FileInfos::Read finishes the creation time and the audio fields only
 * after the last child, because they depend on several children that may come in any order.
 */
#include <algorithm>
#include <climits>
#include <sstream>

#include "edl/metadata/clip_metadata.h"
#include "edl/metadata/md_io.h"

namespace vrkmd {

namespace {

// Writes one time in forms 0, 1 and 2, under the three element names in that order. The readers
// take whichever form comes first and sets the time, so all three must describe the same moment.
void WriteDateTimeForms(std::ostream& out, int level, const DateTime& time, const char* seconds, const char* slash,
                        const char* monthName) {
  std::ostringstream s0, s1, s2;
  time.WriteDateTime(s0, 0);
  time.WriteDateTime(s1, 1);
  time.WriteDateTime(s2, 2);
  Raw(out, level, seconds, s0.str());
  Raw(out, level, slash, s1.str());
  Raw(out, level, monthName, s2.str());
}

DateTime FromSecondsValue(int64_t seconds) {
  DateTime t;
  t.FromSeconds(seconds);
  return t;
}

DateTime FromText(const std::string& text) {
  DateTime t;
  t.ParseDateTime(text);
  return t;
}

}  // namespace

// ---- session ---------------------------------------------------------------

bool SessionInfos::IsEmpty() const {
  // GeneralInfos::Write drops the whole session element when this is true. A new field has to be
  // tested here too, or a session holding nothing else would be lost on writing.
  return !time.IsSet() && date.empty() && name.empty() && sport.empty() && competition.empty() &&
         competitionLevel.empty() && location.empty() && teamA.empty() && teamB.empty();
}

void SessionInfos::Read(xmlpp::TextReader& reader, bool strict) {
  if (reader.is_empty_element()) return;
  vrkedl::ReadChildren(reader, "Tarro_Session_Infos", strict, [&](uint32_t id, const std::string&) {
    switch (id) {
      case NodeNameHash("Session_Time"): {
        // The value is read before the test so that the reader consumes the content even when an
        // earlier form has already set the time.
        const int64_t seconds = Integer(reader, 0);
        if (!time.IsSet()) time = FromSecondsValue(seconds);
        return true;
      }
      case NodeNameHash("Session_Time_str"):
      case NodeNameHash("Session_Time_str_Vrk"): {
        const std::string text = Text(reader);
        if (!time.IsSet()) time = FromText(text);
        return true;
      }
      // For the plain texts the last element wins, unlike the time above, where the first one
      // does.
      case NodeNameHash("Session_Date"): date = Text(reader); return true;
      case NodeNameHash("Session_Name"): name = Text(reader); return true;
      case NodeNameHash("Session_Sport"): sport = Text(reader); return true;
      case NodeNameHash("Session_Competition"): competition = Text(reader); return true;
      case NodeNameHash("Session_Competition_Level"): competitionLevel = Text(reader); return true;
      case NodeNameHash("Session_Location"): location = Text(reader); return true;
      case NodeNameHash("Session_Team_A"): teamA = Text(reader); return true;
      case NodeNameHash("Session_Team_B"): teamB = Text(reader); return true;
      default: return false;
    }
  });
}

void SessionInfos::Write(std::ostream& out, int level) const {
  Start(out, level, "Tarro_Session_Infos");
  const int l = level + 1;
  if (time.IsSet()) WriteDateTimeForms(out, l, time, "Session_Time", "Session_Time_str", "Session_Time_str_Vrk");
  // The order of this table is the order in the output; it holds pointers, so no string is copied.
  const std::pair<const char*, const std::string*> texts[] = {
      {"Session_Date", &date},         {"Session_Name", &name},
      {"Session_Sport", &sport},       {"Session_Competition", &competition},
      {"Session_Competition_Level", &competitionLevel},
      {"Session_Location", &location}, {"Session_Team_A", &teamA},
      {"Session_Team_B", &teamB},
  };
  for (const auto& [element, text] : texts)
    if (!text->empty()) TextElement(out, l, element, *text);
  End(out, level, "Tarro_Session_Infos");
}

// ---- file information ------------------------------------------------------

DateTime FileInfos::LocalCreationTime() const {
  // The zone is in minutes and the time in seconds. With -300, 18000 seconds are taken off, so
  // 12:00 GMT becomes 07:00 local.
  return FromSecondsValue(creationTime.ToSeconds() + int64_t{timeZone} * 60);
}

void FileInfos::ReadAudioChannels(xmlpp::TextReader& reader, bool strict) {
  if (reader.is_empty_element()) {
    // When lenient, the list stays empty and CompleteAudioChannels may still fill it from the
    // channel count.
    if (strict) throw Exception("Ovx_Audio_Channels can't be empty");
    return;
  }
  const bool content = vrkedl::ReadChildren(reader, "Ovx_Audio_Channels", strict, [&](uint32_t id, const std::string&) {
    if (id != NodeNameHash("Ovx_Audio_Channel")) return false;
    // Every channel element adds an entry, even one whose codec is not set, because the length of
    // the list is later compared with the channel count.
    audioChannels.push_back(Ranged(reader, kAudioCodecNotSet, 0, 6, kAudioCodecNotSet));
    return true;
  });
  // The reader may report <Ovx_Audio_Channels></Ovx_Audio_Channels> as two tags.
  if (!content && strict) throw Exception("Ovx_Audio_Channels can't be empty");
}

// Fills in whichever of the channel list, the codec and the channel count is missing, using the
// others. A count of 4 with codec 0 and no list gives four PCM entries. With neither a list nor a
// count, nothing changes.
void FileInfos::CompleteAudioChannels(bool strict) {
  if (audioChannels.empty() && monoAudioCount != 0xFFFF) {
    audioChannels.assign(monoAudioCount, audioCodec);
  } else if (audioCodec == kAudioCodecNotSet) {
    // The codec for the whole file is derived from the channels. Leading unset entries are
    // skipped, a PCM result gives way to the next entry that differs, and Dolby E anywhere ends
    // the search. So {0, 0, 3} gives 3, {3, 0} stays 3 and {3, 1} gives 1.
    int32_t result = kAudioCodecNotSet;
    for (int32_t entry : audioChannels) {
      if (result == kAudioCodecNotSet) result = entry;
      if (entry == kAudioCodecDolbyE) {
        result = kAudioCodecDolbyE;
        break;
      }
      if (result == kAudioCodecPcm && entry != kAudioCodecPcm) result = entry;
    }
    audioCodec = result;
  }
  // Only a missing count is taken from the list; one read from the document is kept so that the
  // check below has something to compare.
  if (monoAudioCount == 0xFFFF && !audioChannels.empty())
    monoAudioCount = static_cast<uint16_t>(audioChannels.size());
  // A count without a list was expanded above and matches by now. A count of 8 beside two channel
  // nodes throws here, while lenient reading keeps both as they are.
  if (strict && monoAudioCount != 0xFFFF && monoAudioCount != audioChannels.size()) {
    throw Exception("Tarro_File_Infos: the number of audio channels (" + std::to_string(monoAudioCount) +
                    ") is not the same as the number of Ovx_Audio_Channel nodes (" +
                    std::to_string(audioChannels.size()) + ")");
  }
}

void FileInfos::Read(xmlpp::TextReader& reader, bool strict) {
  if (reader.is_empty_element()) return;
  // Held apart from creationTime because the zone needed to convert it may come later, and because
  // a GMT time anywhere in the element takes precedence.
  DateTime localTime;
  vrkedl::ReadChildren(reader, "Tarro_File_Infos", strict, [&](uint32_t id, const std::string&) {
    switch (id) {
      case NodeNameHash("Ovx_Device_Src"): deviceSource = Text(reader); return true;
      case NodeNameHash("Ovx_Processing_Device"): processingDevice = Text(reader); return true;
      case NodeNameHash("Ovx_Material_ID"): materialId = Text(reader); return true;
      case NodeNameHash("Ovx_Offset_TC"): offset = static_cast<int32_t>(Integer(reader, 0)); return true;
      // The cast wraps, so -1 becomes 0xFFFFFFFF, the "not set" value that Write skips. The same
      // holds for Ovx_OUT.
      case NodeNameHash("Ovx_IN"): in = static_cast<uint32_t>(Integer(reader, 0xFFFFFFFF)); return true;
      case NodeNameHash("Ovx_OUT"): out = static_cast<uint32_t>(Integer(reader, 0xFFFFFFFF)); return true;
      case NodeNameHash("Ovx_TC_System"): timecodeSystem = Ranged(reader, 0, 0, 8, 0); return true;
      case NodeNameHash("Ovx_Video_System"): videoSystem = Ranged(reader, 0, 0, 8, 0); return true;
      case NodeNameHash("Ovx_Video_Codec"): {
        // Kept in 64 bits until IsValidVideoCodec has checked the range, so that a huge number
        // cannot narrow into a valid code.
        const int64_t v = Integer(reader, kVideoCodecNotSet);
        videoCodec = IsValidVideoCodec(v) ? static_cast<int32_t>(v) : kVideoCodecNotSet;
        return true;
      }
      case NodeNameHash("Ovx_Video_Std"): videoStandard = Ranged(reader, 5, 0, 5, 5); return true;
      case NodeNameHash("Ovx_Video_Interlaced"): interlaced = Integer(reader, 1) != 0; return true;
      case NodeNameHash("Ovx_Video_Aspect_Ratio"): aspectRatio = Ranged(reader, 0, 0, 4, 0); return true;
      case NodeNameHash("Ovx_Video_Bitrate"): videoBitrate = static_cast<float>(vrkedl::ReadReal(reader, -1)); return true;
      case NodeNameHash("Ovx_Video_Encoding_Depth"): {
        const int64_t v = Integer(reader, 0);
        // Only depths of 8 and 10 are kept; any other becomes 0, which Write leaves out.
        encodingDepth = v == 8 || v == 10 ? static_cast<int32_t>(v) : 0;
        return true;
      }
      case NodeNameHash("Ovx_Audio_Codec"): audioCodec = Ranged(reader, 6, 0, 6, 6); return true;
      case NodeNameHash("Ovx_Nb_Audio_Monos"): monoAudioCount = static_cast<uint16_t>(Integer(reader, 0xFFFF)); return true;
      case NodeNameHash("Ovx_Nb_Videos"): videoCount = static_cast<uint16_t>(Integer(reader, 0xFFFF)); return true;
      case NodeNameHash("Ovx_Audio_Channels"): ReadAudioChannels(reader, strict); return true;
      case NodeNameHash("Ovx_Video_Type"): videoType = Ranged(reader, 3, 0, 3, 3); return true;
      case NodeNameHash("Ovx_Creation_Time"): {
        const int64_t seconds = Integer(reader, 0);
        // The first local form wins, and none is needed once a GMT time is known.
        if (!creationTime.IsSet() && !localTime.IsSet()) localTime = FromSecondsValue(seconds);
        return true;
      }
      case NodeNameHash("Ovx_Creation_Time_str"):
      case NodeNameHash("Ovx_Creation_Time_str_Vrk"): {
        const std::string text = Text(reader);
        if (!creationTime.IsSet() && !localTime.IsSet()) localTime = FromText(text);
        return true;
      }
      case NodeNameHash("Ovx_Creation_Time_GMT"): {
        const int64_t seconds = Integer(reader, 0);
        // Tests creationTime alone, so a GMT time is taken even after a local one.
        if (!creationTime.IsSet()) creationTime = FromSecondsValue(seconds);
        return true;
      }
      case NodeNameHash("Ovx_Creation_Time_GMT_str"):
      case NodeNameHash("Ovx_Creation_Time_GMT_str_Vrk"): {
        const std::string text = Text(reader);
        if (!creationTime.IsSet()) creationTime = FromText(text);
        return true;
      }
      case NodeNameHash("Ovx_Creation_TimeZone"):
        // Hours become minutes: -5 gives -300. The product is unsigned because signed overflow on
        // an extreme value would be undefined behaviour.
        timeZone = static_cast<int16_t>(static_cast<uint64_t>(Integer(reader, -5)) * 60u);
        return true;
      case NodeNameHash("Tarro_Backup_Time"): {
        const int64_t seconds = Integer(reader, 0);
        // The backup time is kept as it is read; the zone is not applied to it.
        if (!backupTime.IsSet()) backupTime = FromSecondsValue(seconds);
        return true;
      }
      case NodeNameHash("Tarro_Backup_Time_str"):
      case NodeNameHash("Tarro_Backup_Time_str_Vrk"): {
        const std::string text = Text(reader);
        if (!backupTime.IsSet()) backupTime = FromText(text);
        return true;
      }
      // These are consumed and dropped, the duration included: Write works them out again from the
      // codes and the IN and OUT points.
      case NodeNameHash("Ovx_IN_TC_str"):
      case NodeNameHash("Ovx_OUT_TC_str"):
      case NodeNameHash("Ovx_Duration"):
      case NodeNameHash("Ovx_Duration_str"):
      case NodeNameHash("Ovx_TC_System_str"):
      case NodeNameHash("Ovx_Video_Codec_str"):
      case NodeNameHash("Ovx_Video_Std_str"):
      case NodeNameHash("Ovx_Video_System_str"):
      case NodeNameHash("Ovx_Video_Aspect_Ratio_str"):
      case NodeNameHash("Ovx_Audio_Codec_str"):
        Text(reader);  // readable forms of numbers read elsewhere
        return true;
      default: return false;
    }
  });
  // The reverse of LocalCreationTime: 07:00 local with a zone of -300 becomes 12:00 GMT. This has
  // to wait until all children are read; without a zone element the default of -300 applies.
  if (!creationTime.IsSet() && localTime.IsSet())
    creationTime = FromSecondsValue(localTime.ToSeconds() - int64_t{timeZone} * 60);
  CompleteAudioChannels(strict);
}

void FileInfos::Write(std::ostream& o, int level) const {
  const int l = level + 1;
  Start(o, level, "Tarro_File_Infos");
  if (!deviceSource.empty()) TextElement(o, l, "Ovx_Device_Src", deviceSource);
  if (!processingDevice.empty()) TextElement(o, l, "Ovx_Processing_Device", processingDevice);
  if (!materialId.empty()) TextElement(o, l, "Ovx_Material_ID", materialId);
  Number(o, l, "Ovx_Offset_TC", offset);
  // IN and OUT count from the offset, so the printed timecodes add it. Unsigned addition wraps,
  // which makes a negative offset work: -25 with an IN of 100 prints as frame 75.
  const auto base = static_cast<uint32_t>(offset);
  if (in != 0xFFFFFFFF) {
    Number(o, l, "Ovx_IN", in);
    TextElement(o, l, "Ovx_IN_TC_str", FormatTimecode(base + in, timecodeSystem));
  }
  if (out != 0xFFFFFFFF) {
    Number(o, l, "Ovx_OUT", out);
    TextElement(o, l, "Ovx_OUT_TC_str", FormatTimecode(base + out, timecodeSystem));
  }
  // Requiring out > in keeps the unsigned difference from wrapping. An IN of 100 and an OUT of 350
  // give 250; equal points write no duration.
  if (in != 0xFFFFFFFF && out != 0xFFFFFFFF && out > in) {
    Number(o, l, "Ovx_Duration", out - in);
    TextElement(o, l, "Ovx_Duration_str", FormatTimecode(out - in, timecodeSystem));
  }
  if (timecodeSystem != 0) {
    Number(o, l, "Ovx_TC_System", timecodeSystem);
    Raw(o, l, "Ovx_TC_System_str", TimecodeSystemName(timecodeSystem));
  }
  // Written even when not set, unlike the standard and the system below; 200 reads back as 200
  // whether or not the registry knows it.
  Number(o, l, "Ovx_Video_Codec", videoCodec);
  Raw(o, l, "Ovx_Video_Codec_str", VideoCodecName(videoCodec));
  if (videoStandard != kVideoStandardNotSet) {
    Number(o, l, "Ovx_Video_Std", videoStandard);
    Raw(o, l, "Ovx_Video_Std_str", VideoStandardName(videoStandard));
  }
  if (videoSystem != 0) {
    Number(o, l, "Ovx_Video_System", videoSystem);
    Raw(o, l, "Ovx_Video_System_str", VideoSystemName(videoSystem));
  }
  Number(o, l, "Ovx_Video_Interlaced", interlaced ? 1 : 0);
  if (aspectRatio != 0) {
    Number(o, l, "Ovx_Video_Aspect_Ratio", aspectRatio);
    Raw(o, l, "Ovx_Video_Aspect_Ratio_str", AspectRatioText(aspectRatio));
  }
  // The exact comparison works because -1 has an exact float value and is the default both here
  // and in Read.
  if (videoBitrate != -1.0f) {
    std::ostringstream s;
    s << videoBitrate;
    Raw(o, l, "Ovx_Video_Bitrate", s.str());
  }
  if (encodingDepth != 0) Number(o, l, "Ovx_Video_Encoding_Depth", encodingDepth);
  if (audioCodec != kAudioCodecNotSet) {
    Number(o, l, "Ovx_Audio_Codec", audioCodec);
    Raw(o, l, "Ovx_Audio_Codec_str", AudioCodecName(audioCodec));
  }
  if (monoAudioCount != 0xFFFF) Number(o, l, "Ovx_Nb_Audio_Monos", monoAudioCount);
  // A strict reader refuses an empty list element and a list that differs from Ovx_Nb_Audio_Monos,
  // so code that sets audioChannels itself must keep monoAudioCount in step.
  if (!audioChannels.empty()) {
    Start(o, l, "Ovx_Audio_Channels");
    for (int32_t c : audioChannels) Number(o, l + 1, "Ovx_Audio_Channel", c);
    End(o, l, "Ovx_Audio_Channels");
  }
  // A video count of 0 is left out and reads back as not set, whereas an audio count of 0 is
  // written.
  if (videoCount != 0xFFFF && videoCount != 0) Number(o, l, "Ovx_Nb_Videos", videoCount);
  if (videoType != 3) Number(o, l, "Ovx_Video_Type", videoType);
  if (creationTime.IsSet()) {
    // Both the local and the GMT time go out. Read prefers the GMT one, so the zone is not applied
    // a second time on the way back.
    WriteDateTimeForms(o, l, LocalCreationTime(), "Ovx_Creation_Time", "Ovx_Creation_Time_str",
                       "Ovx_Creation_Time_str_Vrk");
    WriteDateTimeForms(o, l, creationTime, "Ovx_Creation_Time_GMT", "Ovx_Creation_Time_GMT_str",
                       "Ovx_Creation_Time_GMT_str_Vrk");
    std::ostringstream zone;
    if (timeZone % 60 == 0)
      zone << timeZone / 60;
    else
      zone << static_cast<double>(timeZone) / 60.0;
    Raw(o, l, "Ovx_Creation_TimeZone", zone.str());
  }
  if (backupTime.IsSet())
    WriteDateTimeForms(o, l, backupTime, "Tarro_Backup_Time", "Tarro_Backup_Time_str", "Tarro_Backup_Time_str_Vrk");
  End(o, level, "Tarro_File_Infos");
}

// ---- general information ---------------------------------------------------

void GeneralInfos::Read(xmlpp::TextReader& reader, bool strict) {
  if (reader.is_empty_element()) return;
  vrkedl::ReadChildren(reader, "General_Infos", strict, [&](uint32_t id, const std::string&) {
    switch (id) {
      case NodeNameHash("File_Format_HiRes"): {
        // The number and the name can each supply the format, and the first known one wins. An
        // unknown number such as 42 leaves it at 99, so a following File_Format_HiRes_str can
        // still set it.
        if (format != kFileFormatNotSet) {
          Text(reader);
          return true;
        }
        const int64_t v = Integer(reader, kFileFormatNotSet);
        format = IsKeptFileFormat(v) ? static_cast<int32_t>(v) : kFileFormatNotSet;
        return true;
      }
      case NodeNameHash("File_Format_HiRes_str"): {
        const std::string text = Text(reader);
        if (format == kFileFormatNotSet) format = FileFormatFromName(text);
        return true;
      }
      case NodeNameHash("File_Path_HiRes"): path = Text(reader); return true;
      case NodeNameHash("File_Growing"): {
        const int64_t v = Integer(reader, 3);
        // Anything from 3 up means not set, so 7 becomes 3. Very low values are raised to
        // INT32_MIN first so that the cast stays in range; -1 is kept.
        growing = v >= 3 ? 3 : static_cast<int32_t>(std::max<int64_t>(v, INT32_MIN));
        return true;
      }
      case NodeNameHash("Tarro_File_Infos"):
        if (fileInfos) {
          if (strict) vrkedl::ThrowMoreThanOne("General_Infos", "Tarro_File_Infos");
          return true;
        }
        fileInfos = std::make_unique<FileInfos>();
        fileInfos->Read(reader, strict);
        return true;
      // A repeated session is read into the same object, even when strict: its texts replace the
      // earlier ones, but a time already set stays.
      case NodeNameHash("Tarro_Session_Infos"): sessionInfos.Read(reader, strict); return true;
      default: return false;
    }
  });
}

void GeneralInfos::Write(std::ostream& out, int level) const {
  const int l = level + 1;
  Start(out, level, "General_Infos");
  if (growing != 3) Number(out, l, "File_Growing", growing);
  // Always written: a format that is not set goes out as 99 and "Unknown", and both read back as
  // not set.
  Number(out, l, "File_Format_HiRes", format);
  Raw(out, l, "File_Format_HiRes_str", FileFormatName(format));
  if (!path.empty()) TextElement(out, l, "File_Path_HiRes", path);
  // Written whenever the object exists, even if all its fields hold defaults, while the session
  // has to contain something.
  if (fileInfos) fileInfos->Write(out, l);
  if (!sessionInfos.IsEmpty()) sessionInfos.Write(out, l);
  End(out, level, "General_Infos");
}

}  // namespace vrkmd

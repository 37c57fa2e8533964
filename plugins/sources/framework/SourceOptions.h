#pragma once

// The option text of a source and the output options a host asks for.

#include <cstdint>
#include <map>
#include <string>

#include "toolbox/datetime/TcDate.h"
#include "toolbox/timecode/TimeCode.h"
#include "vrkdatareader/targets/AVSourceHelper.h"

using SourceOptionTable = std::map<std::string, std::string>;

// Tokens separated by blanks or tabs: a name beginning with "-" (at least two
// characters, not exactly "--"), optionally "=" and a value up to the next
// blank. A single leading dash is doubled, names are lower-cased, the first
// value of a repeated name stays, existing entries stay. -1 when text or
// table is null or a token was invalid (it is skipped), else 0.
int ParseOptionText(const char* text, SourceOptionTable* table);

// The output options of the table into the record (-9999 not set; resizing 2
// by default). -1 when any value was unusable, else 0.
int ReadOutputOptions(const SourceOptionTable& table, CAVSourceHelper::OutputOptions& options);

// The helper's timecode conversion; with interlaced output (scan type 0) of a
// field-rate timecode, a result on a second field moves one field forward or
// back so that a picture pair is entered on its first field.
CTimeCode ConvertTimeCodeForward(const CAVSourceHelper& helper, const CTimeCode& tc, bool progressive);
CTimeCode ConvertTimeCodeBackward(const CAVSourceHelper& helper, const CTimeCode& tc, bool progressive);
// The same for a date on the field time line: an odd field moves one field.
TcDate ConvertTcDateForward(const CAVSourceHelper& helper, const TcDate& date, VrkTbx::VideoSystem vs);
TcDate ConvertTcDateBackward(const CAVSourceHelper& helper, const TcDate& date, VrkTbx::VideoSystem vs);

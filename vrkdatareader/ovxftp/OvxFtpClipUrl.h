#pragma once

// Whether a path names a clip on an Ovx server over FTP: "ftp://", then a
// sequence clip ("/Seq" and a name of six digits and a letter A to H) or a
// clip of the automation folder ("/Id/Louth"), ending ".CLP", ".TRN" or ".DAT".

namespace VrkDataReader {

bool IsOvxFtpClipUrl(const char* pszPath);

}  // namespace VrkDataReader

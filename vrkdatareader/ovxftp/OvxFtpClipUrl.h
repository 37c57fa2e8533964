#pragma once

// Whether a path is the FTP URL of an Ovx server clip: "ftp://" then a host
// part and "/Seq/" with a six-digit location and camera letter A to H, or
// "/Id/Louth/", naming a ".CLP", ".TRN" or ".DAT" part. Beside the FTP clip
// reader so that the source plug-ins can tell such clips without the reader
// factory (which also carries the gateway readers).

namespace VrkDataReader {

bool IsOvxFtpClipUrl(const char* pszPath);

}  // namespace VrkDataReader

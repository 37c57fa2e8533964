#pragma once

// Installs, once per process, the opener through which clip metadata side
// files on FTP servers ("ftp:" paths) are read: the readers' FTP file reader.
void InstallMetadataFtpOpener();

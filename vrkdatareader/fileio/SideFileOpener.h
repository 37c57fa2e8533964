#pragma once

#include <memory>

#include "mediavocab/clipinfo/MetadataFileOpener.h"

// The opener through which clip metadata side files on FTP servers ("ftp:"
// paths) are read: the readers' FTP file reader (whose maker the program
// installs), each file opened with the settings of the reader "side-file".
std::shared_ptr<qvn::clipinfo::IMetadataFileOpener> MakeMetadataFtpOpener();

#pragma once

#include <memory>

#include "mediavocab/clipinfo/MetadataFileOpener.h"

// The opener through which clip metadata side files on FTP servers ("ftp:"
// paths) are read: the readers' FTP file reader (whose maker the program
// installs).
std::shared_ptr<qvn::clipinfo::IMetadataFileOpener> MakeMetadataFtpOpener();

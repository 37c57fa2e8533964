#pragma once

// The file a QuickTime track's data reference names.

#include <string>

// Where a data reference leads when the movie is read.
struct QTReferencedFile {
  std::string path;   // the file's real place, links followed: what to open
  std::string error;  // why there is none ("reference \"NAME\" ...")
};

// NAME (the track's reference) is taken below the folder of MOVIEPATH, "\"
// read as "/". It is read where it really is when that is a file of the
// movie's folder or lies inside the drive folders and shares a request may
// name (links followed); an empty, absolute or drive name, or one whose real
// place is outside every root, gives no path.
QTReferencedFile ResolveQTReference(const std::string& moviePath, const std::string& name);

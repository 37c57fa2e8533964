#pragma once

#include "zokCore_export.h"

#include <string>

namespace zok {

// Owned by the caller of WalkFolder.
class ZOKCORE_API IWalkFolderVisitor {
public:
    virtual ~IWalkFolderVisitor() = default;
    virtual void Visit(std::string path) = 0;
};

// Reports every entry below folder to the visitor, depth first, each folder
// before its content, in the order the directory listing yields them.
// Directory links are reported but not followed, so a link cannot lead the
// walk outside the tree or round in a loop. A folder that does not exist (or
// cannot be examined) throws std::runtime_error "Folder does not exist";
// listing errors and the visitor's exceptions pass through and end the walk.
ZOKCORE_API void WalkFolder(std::string folder, IWalkFolderVisitor* visitor);

}  // namespace zok

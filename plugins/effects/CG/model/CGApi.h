#pragma once

// CG_API marks the object model's classes, which CG.so builds in and
// exports; every build of them gives them default visibility (the
// plug-in's own export header defines the same).
#ifndef CG_API
#define CG_API __attribute__((visibility("default")))
#endif

/*
 * Moves one file into errors, which must exist, and another over its final name.
 */
#include <cstdio>
void Move() { std::rename("a", "errors/a"); }
void AndAReplace() { std::rename("a.tmp", "a"); }

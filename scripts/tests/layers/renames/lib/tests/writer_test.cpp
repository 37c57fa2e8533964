/*
 * Renames x to y and ignores the result, so a missing x passes unnoticed.
 */
#include <cstdio>
void Test() { std::rename("x", "y"); }

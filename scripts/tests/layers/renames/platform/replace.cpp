/*
 * Renames t to p and returns the result, nonzero on failure.
 */
#include <cstdio>
int Replace(const char* t, const char* p) { return ::rename(t, p); }

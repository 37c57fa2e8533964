/*
 * Opens a path read-only; the caller closes the descriptor, and -1 means failure.
 */
#include <fcntl.h>
int Open(const char* p) { return ::open(p, O_RDONLY); }

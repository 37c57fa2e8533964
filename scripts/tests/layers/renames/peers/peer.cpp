/*
 * Puts p.tmp in the place of p, ignoring a failure.
 */
#include <cstdio>
void Peer() { std::rename("p.tmp", "p"); }

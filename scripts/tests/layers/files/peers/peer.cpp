/*
 * Deletes peer.log and ignores the result, so an absent file passes unnoticed.
 */
#include <cstdio>
void Peer() { std::remove("peer.log"); }

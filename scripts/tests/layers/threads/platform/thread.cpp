/*
 * Starts a thread and detaches it, so nothing waits for its end.
 */
#include <thread>
void Start() { std::thread([] {}).detach(); }

/*
 * Starts threads in several ways, and asks for the core count, which starts none.
 */
#include <thread>
// std::thread( in a comment starts nothing
unsigned Cores() { return std::thread::hardware_concurrency(); }
void Start() { std::thread([] {}).detach(); }
void Spaced() { std :: thread t([] {}); t.join(); }
auto Later() { return std::async(std::launch::async, [] { return 1; }); }
// No thread starts here: the lambda runs in whichever thread first calls get() or wait().
auto Deferred() { return std::async(std::launch::deferred, [] { return 1; }); }
void Raw(pthread_t* t) { pthread_create(t, nullptr, nullptr, nullptr); }
unsigned SpacedCores() { return std :: thread :: hardware_concurrency(); }

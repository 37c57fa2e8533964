#include <thread>
// std::thread( in a comment starts nothing
unsigned Cores() { return std::thread::hardware_concurrency(); }
void Start() { std::thread([] {}).detach(); }

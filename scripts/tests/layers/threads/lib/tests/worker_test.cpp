/*
 * Joins its thread before the end, since destroying a joinable std::thread terminates the program.
 */
#include <thread>
void Run() { std::thread t([] {}); t.join(); }

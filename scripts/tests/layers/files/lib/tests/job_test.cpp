/*
 * Creates the directory first, because the stream cannot create t/x without it.
 */
#include <filesystem>
#include <fstream>
void Fixture() { std::filesystem::create_directories("t"); std::ofstream("t/x"); }

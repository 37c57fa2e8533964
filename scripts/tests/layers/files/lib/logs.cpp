/*
 * Appends a line to log.txt, creating the file if it is absent.
 */
#include <fstream>
void Log() { std::ofstream("log.txt", std::ios::app) << "line\n"; }

// Stands in for the media tool. Appends its arguments, one per line, to the
// file named by $QVN_FLUXBENCH_RECORD, then follows the first line of the
// media file given by "/PATH=":
//   exit <n>        exits with n, writing nothing
//   begin-exit <n>  writes the start of an output, then exits with n
//   hang            starts a child in its group, then both sleep for ever
//   xml             writes the rest of the media file as the output XML
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  std::string media, output;
  if (const char* record = std::getenv("QVN_FLUXBENCH_RECORD")) {
    std::ofstream out(record, std::ios::app);
    out << "pid " << getpid() << '\n';
    for (int i = 1; i < argc; ++i) out << "arg " << argv[i] << '\n';
  }
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("/PATH=", 0) == 0) media = a.substr(6);
    if (a.rfind("/OUTPUTPATH=", 0) == 0) output = a.substr(12);
  }
  std::ifstream in(media);
  std::string command;
  std::getline(in, command);
  if (command.rfind("exit ", 0) == 0) return std::atoi(command.c_str() + 5);
  if (command.rfind("begin-exit ", 0) == 0) {
    std::ofstream(output) << "<infos>";
    return std::atoi(command.c_str() + 11);
  }
  if (command == "hang") {
    const pid_t child = fork();
    if (const char* record = std::getenv("QVN_FLUXBENCH_RECORD"); record && child > 0) {
      std::ofstream out(record, std::ios::app);
      out << "child " << child << '\n';
    }
    for (;;) pause();
  }
  if (command == "xml") {
    std::stringstream rest;
    rest << in.rdbuf();
    std::ofstream(output) << rest.str();
    return 0;
  }
  return 2;
}

// qvn_symbolizer: names the frames of a crash report. Started by a crashing
// process of ours, which cannot safely read debugging information itself.
//
// Standard input: the crashed process's module map (the text of
// /proc/<pid>/maps), a line "--", then one address a line in hexadecimal,
// prefixed "r" when it is a return address (the call before it is looked
// up). Standard output: one line per address, in order:
//   module!function+0xoffset [source file @ Line n]
// with the part in brackets only when the line is known, and
// "module!0x<address>" when no function is known.
#include <dwarf.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>
#include <signal.h>
#include <unistd.h>

#include <cxxabi.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

std::string BaseName(const char* path) {
  if (path == nullptr) return {};
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

std::string Demangle(const char* name) {
  int status = 0;
  char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string out = status == 0 && text ? text : name;
  std::free(text);
  if (out.size() > 1024) out.resize(1024);
  return out;
}

std::string Hex(uint64_t v, int digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*" PRIx64, digits, v);
  return buf;
}

std::string Describe(Dwfl* dwfl, uint64_t pc, bool isReturn) {
  const Dwarf_Addr lookup = isReturn && pc > 0 ? pc - 1 : pc;
  Dwfl_Module* mod = dwfl ? dwfl_addrmodule(dwfl, lookup) : nullptr;
  std::string module;
  std::string where;
  std::string source;
  if (mod != nullptr) {
    const char* mainfile = nullptr;
    const char* name = dwfl_module_info(mod, nullptr, nullptr, nullptr, nullptr, nullptr, &mainfile, nullptr);
    module = BaseName(mainfile ? mainfile : name);
    GElf_Off offset = 0;
    GElf_Sym sym;
    const char* symbol = dwfl_module_addrinfo(mod, lookup, &offset, &sym, nullptr, nullptr, nullptr);
    if (symbol != nullptr && *symbol != '\0') where = Demangle(symbol) + "+0x" + Hex(offset + (pc - lookup), 1);
    int lineNo = 0;
    const char* file = nullptr;
    const char* dir = nullptr;
    if (Dwfl_Line* line = dwfl_module_getsrc(mod, lookup)) {
      file = dwfl_lineinfo(line, nullptr, &lineNo, nullptr, nullptr, nullptr);
      dir = dwfl_line_comp_dir(line);
    } else {
      // Without an address ranges table (clang writes none by default) the
      // lookup above finds no unit: each unit is asked whether it holds the
      // address.
      Dwarf_Addr bias = 0;
      for (Dwarf_Die* cu = dwfl_module_nextcu(mod, nullptr, &bias); cu != nullptr;
           cu = dwfl_module_nextcu(mod, cu, &bias)) {
        if (dwarf_haspc(cu, lookup - bias) != 1) continue;
        if (Dwarf_Line* l = dwarf_getsrc_die(cu, lookup - bias)) {
          file = dwarf_linesrc(l, nullptr, nullptr);
          dwarf_lineno(l, &lineNo);
          Dwarf_Attribute attr;
          dir = dwarf_formstring(dwarf_attr(cu, DW_AT_comp_dir, &attr));
        }
        break;
      }
    }
    if (file != nullptr && lineNo > 0) {
      // A name relative to the compiler's folder becomes a whole path.
      std::filesystem::path path(file);
      if (path.is_relative() && dir != nullptr && *dir == '/') path = std::filesystem::path(dir) / path;
      source = " [" + path.lexically_normal().string() + " @ Line " + std::to_string(lineNo) + "]";
    }
  }
  if (where.empty()) where = "0x" + Hex(pc, 8);
  return module + "!" + where + source;
}

}  // namespace

int main() {
  // The crashing process starts us with every signal blocked.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  std::stringstream all;
  all << std::cin.rdbuf();
  const std::string input = all.str();
  const size_t split = input.find("\n--\n");
  std::string maps = split == std::string::npos ? std::string() : input.substr(0, split + 1);
  const std::string addresses = split == std::string::npos ? input : input.substr(split + 4);

  static const Dwfl_Callbacks kCallbacks = {
      .find_elf = dwfl_linux_proc_find_elf,
      .find_debuginfo = dwfl_standard_find_debuginfo,
      .section_address = nullptr,
      .debuginfo_path = nullptr,
  };
  Dwfl* dwfl = dwfl_begin(&kCallbacks);
  if (dwfl != nullptr) {
    dwfl_report_begin(dwfl);
    if (FILE* f = fmemopen(maps.data(), maps.size(), "r")) {
      if (!maps.empty()) dwfl_linux_proc_maps_report(dwfl, f);
      std::fclose(f);
    }
    dwfl_report_end(dwfl, nullptr, nullptr);
  }

  std::istringstream lines(addresses);
  std::string line;
  std::string out;
  while (std::getline(lines, line)) {
    bool isReturn = false;
    size_t at = 0;
    if (!line.empty() && line[0] == 'r') isReturn = true, at = 1;
    const uint64_t pc = std::strtoull(line.c_str() + at, nullptr, 16);
    out += Describe(dwfl, pc, isReturn);
    out += '\n';
  }
  if (dwfl != nullptr) dwfl_end(dwfl);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

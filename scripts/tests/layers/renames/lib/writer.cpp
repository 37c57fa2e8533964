/*
 * Renames files through several interfaces; the function called Rename moves nothing.
 */
#include <filesystem>
// rename( in a comment moves nothing
const char* kText = "rename(";
void Rename(const char* a) { (void)a; }
// Without an error_code argument a failed rename throws.
void Save() { std::filesystem::rename("a.tmp", "a"); }
void Spaced() { std :: rename ("a.tmp", "a"); }
int At() { return renameat2(0, "a", 0, "b", 0); }
int Below() { return qvn::platform::RenameBelowRoot("a.tmp", "a"); }
int RenameBelowRoot(const char* from, const char* to);

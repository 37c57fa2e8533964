// A plug-in whose one entry point fills a std::map: hidden visibility alone
// lets the map's tree members out of the module.
#include <map>

extern "C" __attribute__((visibility("default"))) int LeakyEntry(int key) {
  std::map<int, int> counts;
  for (int i = 0; i < key; ++i) counts.emplace_hint(counts.end(), i, i * 2);
  return counts.empty() ? 0 : counts.rbegin()->second;
}

// A test double: a loadable library that exports nothing.
namespace {
[[maybe_unused]] int g_unused = 0;
}  // namespace

#pragma once

// Shared by the parameter tests.

#include <stdexcept>
#include <string>

namespace zok::params_test {

// The text of the std::runtime_error f throws; empty when it throws none.
template <class F>
std::string ErrorText(F f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

}  // namespace zok::params_test

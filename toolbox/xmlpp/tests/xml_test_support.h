#pragma once

// Shared by the XML tests.

#include "toolbox/xmlpp/exception.h"

#include <functional>
#include <string>

// The text of the xmlpp::Exception f throws; "(nothing thrown)" without one.
inline std::string thrown_by(const std::function<void()>& f) {
    try {
        f();
    } catch (const xmlpp::Exception& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

// A table row's description as a test name: gtest takes letters, digits
// and '_' only.
#pragma once

#include <cctype>
#include <string>

inline std::string case_name(const std::string& what) {
    std::string name;
    for (const char c : what) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// For INSTANTIATE_TEST_SUITE_P: rows with a `what` member name themselves.
struct NameByWhat {
    template <typename Info>
    std::string operator()(const Info& info) const {
        return case_name(info.param.what);
    }
};

#pragma once
// The name of a row of a table test (INSTANTIATE_TEST_SUITE_P) from its
// description: letters, digits and underscores, the only ones gtest and ctest
// carry.
#include <cctype>
#include <string>

namespace quillon::test {

inline std::string testNameOf(std::string text) {
    for (char& c : text)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return text;
}

}  // namespace quillon::test

// SPDX-License-Identifier: Apache-2.0
// A parameterized test named by its case: the case's `name` member, for the
// last argument of INSTANTIATE_TEST_SUITE_P. A name gtest cannot take (not
// letters, digits and _) fails the instantiation, as a lambda's would.
#ifndef TESTS_SUPPORT_PARAM_NAME_H
#define TESTS_SUPPORT_PARAM_NAME_H

#include <gtest/gtest.h>

#include <string>

struct ParamName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return std::string(info.param.name);
    }
};

inline constexpr ParamName param_name{};

#endif  // TESTS_SUPPORT_PARAM_NAME_H

// Library calls return a status; a test asserting success shows its message when it fails.
#ifndef ARCVANE_TESTS_STATUS_ASSERT_H
#define ARCVANE_TESTS_STATUS_ASSERT_H

#include <gtest/gtest.h>

#include "arcvane/status.hpp"

inline ::testing::AssertionResult Succeeded(const arcvane::Status &status)
{
    if (status)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << status.message;
}

#endif

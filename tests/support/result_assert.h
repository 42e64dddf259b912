#pragma once
// succeeded(result): a gtest assertion result that carries a failure's message, so that
// ASSERT_TRUE(testing::succeeded(game->click(button))) says why the click failed.

#include "protocol/result.h"

#include <gtest/gtest.h>

namespace lumbrik::testing {

template <class T>::testing::AssertionResult succeeded(const Result<T>& result) {
    if (result)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << result.error();
}

} // namespace lumbrik::testing

#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace testsupport {

// Whether `actual` holds exactly the bytes of `expected`. A failure tells both
// sizes and the first offset where they differ, with a short excerpt of each
// side around it (escaped), never the whole of a large or binary content:
//   EXPECT_TRUE(SameBytes(ReadFileBytes(file), before)) << what;
testing::AssertionResult SameBytes(std::string_view actual, std::string_view expected);
// The same for images and other byte vectors.
testing::AssertionResult SameBytes(std::span<const std::uint8_t> actual, std::span<const std::uint8_t> expected);

}  // namespace testsupport

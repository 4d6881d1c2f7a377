/*
 * Checks that LoginName gives the password-database name for the effective user id, even after
 * USER and LOGNAME both name someone else.
 */
#include "platform/user_name.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace {

TEST(LoginName, IsTheNameOfTheUserTheProcessRunsAsWhateverTheEnvironmentSays) {
  const passwd* entry = ::getpwuid(::geteuid());
  ASSERT_NE(entry, nullptr);
  const std::string expected = entry->pw_name;
  ::setenv("USER", "someone-else", 1);
  ::setenv("LOGNAME", "someone-else", 1);
  EXPECT_EQ(platform::LoginName(), expected);
}

}  // namespace

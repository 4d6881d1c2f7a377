// The USB link without its library, and with a library that lacks an entry
// point. QUILL_D2XX_LIBRARY says which of the two this run has.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "links/usb_link.h"
#include "support/d2xx_standin.h"

namespace {

using links::TUSBPortDriver;

std::string Mode() {
  const char* mode = std::getenv("QUILL_D2XX_LIBRARY");
  return mode != nullptr ? mode : "";
}

TEST(UsbLinkWithoutLibrary, EveryOperationFailsCleanly) {
  if (Mode() != "absent") GTEST_SKIP() << "runs where no D2XX library can be found";
  if (testsupport::D2xxStandin probe; probe.IsStandin()) GTEST_SKIP() << "a D2XX library is installed";

  TUSBPortDriver link;
  link.SerialNumber = "TRIVOK01";
  link.Description = "USB <-> Serial";
  EXPECT_FALSE(link.Open());
  EXPECT_FALSE(link.IsOpen());
  EXPECT_FALSE(link.IsPolling());
  EXPECT_EQ(link.GetKind(), links::TLinkKind::lkUSB);
  EXPECT_FALSE(link.TakeError()) << "a failed open is reported by its result only";

  std::vector<std::uint8_t> buffer(64, 0);
  EXPECT_EQ(link.Read(buffer), 0u);
  EXPECT_TRUE(link.TakeError());
  EXPECT_EQ(link.Write(buffer), 0u);
  EXPECT_TRUE(link.TakeError());
  std::uint32_t status = 0xFFFFFFFF;
  link.GetModemStatus(status);
  EXPECT_EQ(status, 0u);
  EXPECT_TRUE(link.TakeError());

  link.Purge(true, true);
  link.SetDTR(true);
  link.SetRTS(false);
  link.Close();
  EXPECT_FALSE(link.TakeError()) << "results of these are not used";
}

TEST(UsbLinkWithoutAnEntryPoint, TheMissingEntryFailsLikeAStub) {
  if (Mode() != "without-FT_SetDtr") GTEST_SKIP() << "runs with the stand-in built without FT_SetDtr";
  testsupport::D2xxStandin standin;
  ASSERT_TRUE(standin.IsStandin());
  standin.Reset();
  standin.AddDevice("TRIVOK01", "");

  TUSBPortDriver link;
  link.SerialNumber = "TRIVOK01";
  ASSERT_TRUE(link.Open());
  link.SetDTR(true);
  link.SetDTR(false);
  const auto calls = standin.Calls();
  EXPECT_EQ(calls.back(), "FT_ClrDtr(h1) = 0") << "only the entry that exists reached the library";
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "FT_SetDtr(h1) = 0"), 0);
  EXPECT_FALSE(link.TakeError());
  EXPECT_TRUE(link.IsOpen());
}

}  // namespace

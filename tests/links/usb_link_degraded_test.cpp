// The USB link without its library, and with a library that lacks an entry
// point. QUILL_D2XX_LIBRARY says which of the two this run has.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "links/d2xx_entry_points.h"
#include "links/usb_link.h"
#include "platform/dynamic_library.h"
#include "support/d2xx_standin.h"

namespace {

using links::TUSBPortDriver;

// Empty when the variable is unset, so every test below is skipped unless the run names its case.
std::string Mode() {
  const char* mode = std::getenv("QUILL_D2XX_LIBRARY");
  return mode != nullptr ? mode : "";
}

TEST(UsbLinkWithoutLibrary, EveryOperationFailsCleanly) {
  if (Mode() != "absent") GTEST_SKIP() << "runs where no D2XX library can be found";
  // If D2xxStandin answers, a D2XX library was found after all, and the absent case cannot be
  // checked in this run.
  if (testsupport::D2xxStandin probe; probe.IsStandin()) GTEST_SKIP() << "a D2XX library is installed";

  TUSBPortDriver link;
  link.SerialNumber = "TRIVOK01";
  link.Description = "USB <-> Serial";
  EXPECT_FALSE(link.Open());
  EXPECT_FALSE(link.IsOpen());
  EXPECT_FALSE(link.IsPolling());
  EXPECT_EQ(link.GetKind(), links::TLinkKind::lkUSB);
  // Open without a library returns false but leaves the error flag clear, unlike Read, Write and
  // GetModemStatus below.
  EXPECT_FALSE(link.TakeError()) << "a failed open is reported by its result only";

  std::vector<std::uint8_t> buffer(64, 0);
  EXPECT_EQ(link.Read(buffer), 0u);
  EXPECT_TRUE(link.TakeError());
  EXPECT_EQ(link.Write(buffer), 0u);
  EXPECT_TRUE(link.TakeError());
  // All bits are set first, so a zero afterwards shows that GetModemStatus wrote its output even
  // though it failed.
  std::uint32_t status = 0xFFFFFFFF;
  link.GetModemStatus(status);
  EXPECT_EQ(status, 0u);
  EXPECT_TRUE(link.TakeError());

  // Purge, the two lines and Close keep no result, so none of them raises the error flag.
  link.Purge(true, true);
  link.SetDTR(true);
  link.SetRTS(false);
  link.Close();
  EXPECT_FALSE(link.TakeError()) << "results of these are not used";
}

TEST(UsbLinkWithoutAnEntryPoint, OnlyTheMissingEntryKeepsItsStub) {
  if (Mode() != "without-FT_SetDtr") GTEST_SKIP() << "runs with the stand-in built without FT_SetDtr";
  platform::DynamicLibrary library;
  ASSERT_TRUE(library.Load(TUSBPortDriver::LibraryName));
  links::FTEntryPoints table;
  // Each entry point the library exports replaces its stub in the table, and one it lacks keeps
  // pointing at the d2xx stub of that name.
  links::LoadFTEntryPoints(table, library);
// Expanded once for each entry in the QUILL_D2XX_ENTRY_POINTS list: the pointer must equal the
// stub exactly when the name is FT_SetDtr.
#define QUILL_EXPECT_STUB_ONLY_FOR_FT_SetDtr(name, parameters) \
  EXPECT_EQ(table.name == &links::d2xx::Stub##name, std::string(#name) == "FT_SetDtr") << #name;
  QUILL_D2XX_ENTRY_POINTS(QUILL_EXPECT_STUB_ONLY_FOR_FT_SetDtr)
#undef QUILL_EXPECT_STUB_ONLY_FOR_FT_SetDtr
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
  // D2xxStandin logs every call it receives, so an unchanged log shows that the stub answered
  // instead.
  const auto before = standin.Calls();
  link.SetDTR(true);
  EXPECT_EQ(standin.Calls(), before) << "raising DTR reached no entry of the library";
  link.SetDTR(false);
  const auto after = standin.Calls();
  EXPECT_EQ(std::vector<std::string>(after.begin() + static_cast<std::ptrdiff_t>(before.size()), after.end()),
            std::vector<std::string>{"FT_ClrDtr(h1) = 0"})
      << "the entry that exists did";
  // The stub's failure neither raises the error flag nor closes the link.
  EXPECT_FALSE(link.TakeError());
  EXPECT_TRUE(link.IsOpen());
}

}  // namespace

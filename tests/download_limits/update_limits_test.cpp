// The real "Quillet.exe /update" over a channel list in which one address
// sends its feed without end, or drips it a few bytes at a time for ever:
// the run ends, that channel gets its error item and keeps what an earlier
// run stored, nothing of the failed body is left, and the next channel of
// the list is stored as ever.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "update_task_fixture.h"

namespace {

using ltest::UpdateLimitsTest;

TEST_F(UpdateLimitsTest, AnEndlessFeedFailsItsChannelAndTheRunGoesOnWithTheNext) {
  std::string storedFeed;
  FirstRunStoresTheFeeds(&storedFeed);
  if (HasFatalFailure()) return;
  ASSERT_EQ(Records("Ch002.bin").size(), 2u);

  // The first address now sends without end; the second has a new item.
  endless_.SetFeedMode(ltest::EndlessServer::FeedMode::kEndless);
  Serve("two.xml", ltest::RssFeed("two", 3));
  const int ended = endless_.Ended();
  ASSERT_EQ(RunUpdateTask(120000), 0u);

  ExpectTheFirstFailedAndTheNextStored(storedFeed, ended);
  if (HasFatalFailure()) return;
  // The error item is of the error type.
  for (const CItemRecord& r : Records("Ch001.bin")) {
    if (r.link == CString(ERROR_ITEM_LINK)) {
      EXPECT_EQ(r.type, DWORD(ITEM_TYPE_ERROR));
    }
  }
  EXPECT_GE(endless_.BodyBytesSent(), uint64_t(URL_DOWNLOAD_MAX_BYTES));
}

// The drip is fast enough for every wait on a read (50 seconds): only the
// program's bound on a whole transfer ends it, made two seconds through the
// environment the program is started with.
TEST_F(UpdateLimitsTest, ADrippingFeedEndsAtTheWholeBoundAndTheUpdateTaskGoesOnAndEnds) {
  std::string storedFeed;
  FirstRunStoresTheFeeds(&storedFeed);
  if (HasFatalFailure()) return;

  endless_.SetFeedMode(ltest::EndlessServer::FeedMode::kDrip);
  Serve("two.xml", ltest::RssFeed("two", 3));
  const int ended = endless_.Ended();
  setenv(URL_DOWNLOAD_MAX_MS_VARIABLE, "2000", 1);
  const auto start = std::chrono::steady_clock::now();
  const DWORD code = RunUpdateTask(40000);
  const auto spent = std::chrono::steady_clock::now() - start;
  unsetenv(URL_DOWNLOAD_MAX_MS_VARIABLE);
  ASSERT_EQ(code, 0u) << "the update task did not end";
  EXPECT_GE(spent, std::chrono::milliseconds(2000));
  ExpectTheFirstFailedAndTheNextStored(storedFeed, ended);
  for (const CItemRecord& r : Records("Ch001.bin"))
    if (r.link == CString(ERROR_ITEM_LINK)) {
      EXPECT_NE(qk::ToUtf8(r.content.str()).find("The operation timed out."), std::string::npos);
    }
}

}  // namespace

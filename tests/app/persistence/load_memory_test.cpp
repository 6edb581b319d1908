// What loading a job file takes in memory at its peak, for files built to make it take
// more: never over four times the file's size, plus the pictures the job holds.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>

#include "app/actions/jobs.h"
#include "app/persistence/job_file.h"
#include "snapshot_fixtures.h"
#include "support/alloc_meter.h"
#include "support/test_support.h"
#include "util/env.h"

namespace corvane {
namespace {

std::int64_t picture_bytes(const JobSnapshot& s) {
  std::int64_t bytes = 0;
  const auto add = [&](const std::optional<OptionalBytesList>& list) {
    if (!list) return;
    for (const SharedBytes& p : *list) bytes += p ? static_cast<std::int64_t>(p->size()) : 0;
  };
  add(s.thumb_pngs);
  add(s.thumb_pixels);
  if (s.timeline_slots) {
    for (const TimelineSlotRecord& slot : *s.timeline_slots) {
      add(slot.thumb_pngs);
      add(slot.thumb_pixels);
    }
  }
  return bytes;
}

class JobFileMemory : public ::testing::Test {
 protected:
  void SetUp() override { env_set("APPDATA", dir_.path().string()); }

  // Loads the file into a fresh App and checks the peak against the limit.
  void expect_bounded(const std::filesystem::path& path, std::int64_t pictures, bool loads) {
    const auto file_size = static_cast<std::int64_t>(std::filesystem::file_size(path));
    bool ok = false;
    const std::int64_t peak = alloc_meter::peak_of([&] {
      App app;
      ok = load_job(app, path.string(), {}).ok();
    });
    EXPECT_EQ(ok, loads) << path;
    EXPECT_LT(peak, 4 * file_size + pictures) << path << ": " << peak << " bytes for a file of " << file_size;
    std::cout << path.filename() << ": peak " << peak << " bytes, file " << file_size << " bytes, pictures "
              << pictures << " bytes\n";
  }

  test::TempDir dir_;
};

TEST_F(JobFileMemory, ASixteenMegabyteFileBuiltToInflate) {
  const auto path = dir_.path() / "inflate.corvanevelmora";
  ASSERT_NO_FATAL_FAILURE(test::write_raw_job(path, test::inflating_payload(190, 87381)));
  expect_bounded(path, 0, false);
}

TEST_F(JobFileMemory, EightySevenThousandHashesOnAThreeEventEdl) {
  const auto path = dir_.path() / "hashes.corvanevelmora";
  JobSnapshot s = test::rich_snapshot(3, 3, 0);
  s.hash_pairs.assign(87000, s.hash_pairs.front());
  ASSERT_TRUE(save_project_file(path.string(), s).ok());
  expect_bounded(path, 0, true);
}

TEST_F(JobFileMemory, AHistoryOfTinyRows) {
  const auto path = dir_.path() / "history.corvanevelmora";
  ASSERT_TRUE(save_project_file(path.string(), test::rich_snapshot(4, 3, 0)).ok());
  ASSERT_NO_FATAL_FAILURE(
      test::run_sql(path,
                    "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r LIMIT 400000) "
                    "INSERT INTO idt_switch_history (batch_id, timestamp_ms, new_idt_value, event_index) "
                    "SELECT 1, 1, '', 0 FROM r"));
  expect_bounded(path, 0, true);  // the job loads; the history that cannot be held is empty
}

TEST_F(JobFileMemory, ARealJobWithPictures) {
  const auto path = dir_.path() / "real.corvanevelmora";
  const JobSnapshot s = test::rich_snapshot(5, 400, 30000);
  ASSERT_TRUE(save_project_file(path.string(), s).ok());
  expect_bounded(path, picture_bytes(s), true);
}


}  // namespace
}  // namespace corvane

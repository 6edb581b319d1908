// Loading the record of which Resolve timeline each timeline of a job is: a record that does
// not decode loads the job without it and the status says so; a job of the previous format,
// which has no such record, loads without a word.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/actions/jobs.h"
#include "app/persistence/job_file.h"
#include "snapshot_fixtures.h"
#include "support/test_support.h"
#include "util/env.h"

namespace corvane {
namespace {

class TimelineIdsLoad : public ::testing::Test {
 protected:
  void SetUp() override { env_set("APPDATA", dir_.path().string()); }

  // The job of `payload` loaded into a fresh App.
  App load(const std::vector<std::uint8_t>& payload) {
    const std::filesystem::path path = dir_.path() / "job.corvanevelmora";
    test::write_raw_job(path, payload);
    App app;
    const Result<void> loaded = load_job(app, path.string(), {});
    EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().full());
    return app;
  }

  static std::vector<ResolveTimelineRef> refs(const App& app) {
    std::vector<ResolveTimelineRef> out{app.current_resolve};
    for (const TimelineSlot& slot : app.timeline_slots) out.push_back(slot.resolve);
    return out;
  }

  test::TempDir dir_;
};

TEST_F(TimelineIdsLoad, ARecordThatDoesNotDecodeLoadsTheJobWithoutItAndSaysSo) {
  const JobSnapshot fields = test::rich_snapshot(9);
  JobSnapshot job = fields;
  job.current_resolve = {"tl-work", false};
  (*job.timeline_slots)[0].resolve = {"tl-slot", false};
  (*job.timeline_slots)[1].resolve = {std::nullopt, true};
  std::vector<std::uint8_t> payload = encode_snapshot_payload(job).value();
  const std::size_t record = encode_snapshot_payload(fields).value().size();

  const App whole = load(payload);
  EXPECT_EQ(whole.status, "Job loaded");
  EXPECT_EQ(refs(whole),
            (std::vector<ResolveTimelineRef>{{"tl-work", false}, {"tl-slot", false}, {std::nullopt, true}}));

  payload[record + 8] = 7;  // the working timeline's tag
  const App damaged = load(payload);
  EXPECT_EQ(damaged.status, "Job loaded; its Resolve timeline ids could not be read (Invalid tag encoding: 7)");
  EXPECT_EQ(refs(damaged), std::vector<ResolveTimelineRef>(3));
  EXPECT_EQ(damaged.current_name, fields.current_name);
  EXPECT_EQ(damaged.timeline_slots.size(), 2u);
}

TEST_F(TimelineIdsLoad, AJobOfThePreviousFormatLoadsWithoutAWord) {
  const std::filesystem::path path = dir_.path() / "old.corvanevelmora";
  std::filesystem::copy_file(test::source_dir() / "tests/app/persistence/golden/old_job.corvanevelmora", path);
  App app;
  ASSERT_TRUE(load_job(app, path.string(), {}));
  EXPECT_EQ(app.status, "Job loaded");
  EXPECT_EQ(refs(app), std::vector<ResolveTimelineRef>(1 + app.timeline_slots.size()));
  EXPECT_EQ(app.current_name, test::rich_snapshot(5, 6, 40).current_name);
}

}  // namespace
}  // namespace corvane

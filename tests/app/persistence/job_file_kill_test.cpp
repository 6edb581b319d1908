// A save killed at any moment leaves the job file with the previous or the new job.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/persistence/job_file.h"
#include "snapshot_fixtures.h"
#include "support/test_support.h"
#include "support/waits.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;

// Two large jobs with different contents; version k is one of them named after k, so a file
// that mixed pages of two versions could not pass for either.
struct Versions {
  JobSnapshot even = test::rich_snapshot(100, 600, 24000);
  JobSnapshot odd = test::rich_snapshot(101, 600, 24000);

  JobSnapshot snapshot(std::uint64_t k) const {
    JobSnapshot s = k % 2 == 0 ? even : odd;
    s.current_name = "version " + std::to_string(k);
    return s;
  }
  static std::vector<IdtSwitchEvent> history(std::uint64_t k) {
    std::vector<IdtSwitchEvent> events;
    for (std::uint64_t i = 0; i < 1 + k % 4; ++i) {
      IdtSwitchEvent e;
      e.batch_id = static_cast<std::int64_t>(k);
      e.new_idt_value = "idt " + std::to_string(k);
      e.event_index = static_cast<std::int64_t>(i);
      events.push_back(e);
    }
    return events;
  }
};

// Kills and reaps the saving child when a round ends early, so that none outlives a failed test.
struct KilledAtTheEnd {
  pid_t pid;
  ~KilledAtTheEnd() {
    if (pid > 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
  }
};

std::uint64_t version_of(const JobSnapshot& s) {
  const std::string& name = s.current_name.value_or("");
  EXPECT_TRUE(name.starts_with("version ")) << name;
  return std::stoull(name.substr(8));
}

TEST(JobFileKill, AKilledSaveLeavesThePreviousOrTheNewJob) {
  test::TempDir dir;
  const std::string path = (dir.path() / "job.corvanevelmora").string();
  const std::filesystem::path journal = path + "-journal";
  const Versions versions;
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(save_project_file(path, versions.snapshot(0)).ok());
  ASSERT_TRUE(save_idt_switch_history(path, Versions::history(0)).ok());
  const auto one_save = std::chrono::steady_clock::now() - started;

  std::uint64_t last = 0;
  std::uint64_t history_version = 0;  // the version whose history the file holds
  std::uint64_t versions_seen = 0;
  int killed_inside_a_transaction = 0;
  // Each round kills the saving child at a different moment, in steps of a fraction of one
  // save: odd rounds count from the fork, even rounds from the moment a write transaction
  // started (its journal appeared). However fast the machine runs the child, the first round
  // kills it inside a transaction and the last one after a whole version was saved, so both
  // kinds of kill are always among the rounds.
  const double delays[] = {0.0, 0.3, 0.05, 0.8, 0.2, 1.4, 0.6, 2.2, 1.0, 3.2, 1.6, 4.6, 0.1, 6.2};
  for (std::size_t round = 0; round < std::size(delays); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::uint64_t first = last + 1;
    int saved[2];  // the child writes a byte here after each version it saved whole
    ASSERT_EQ(pipe(saved), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    KilledAtTheEnd reaped{child};
    if (child == 0) {
      ::close(saved[0]);
      for (std::uint64_t k = first;; ++k) {
        if (!save_project_file(path, versions.snapshot(k))) _exit(2);
        if (!save_idt_switch_history(path, Versions::history(k))) _exit(3);
        if (::write(saved[1], "v", 1) != 1) _exit(4);
      }
    }
    ::close(saved[1]);
    // The child is stopped before the journal is looked at, so what it shows is the moment of
    // the kill; the waits for the journal and for a saved version only guard against a hang.
    const auto stop = [&] {
      ASSERT_EQ(kill(child, SIGSTOP), 0);
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
      if (!WIFSTOPPED(status)) reaped.pid = -1;  // it ended, and is reaped
      ASSERT_TRUE(WIFSTOPPED(status)) << "the saving child ended on its own: " << status;
    };
    const auto journal_appears = [&] {
      return test::wait_until(
          "a write transaction of the saving child", [&] { return std::filesystem::exists(journal); }, 50us);
    };
    const bool wait_for_journal = round % 2 == 0;
    if (wait_for_journal) {
      ASSERT_TRUE(journal_appears());
    }
    std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(one_save * delays[round]));
    if (round + 1 == std::size(delays)) {
      pollfd version{saved[0], POLLIN, 0};
      ASSERT_EQ(::poll(&version, 1, static_cast<int>(std::chrono::milliseconds(test::kHangGuard).count())), 1)
          << "the saving child saved no version within " << test::kHangGuard.count() << " s";
    }
    ASSERT_NO_FATAL_FAILURE(stop());
    // The first round goes on until the child is stopped inside a transaction: one that had
    // just ended when the stop came lets it run on to the next.
    while (round == 0 && !std::filesystem::exists(journal)) {
      ASSERT_EQ(kill(child, SIGCONT), 0);
      ASSERT_TRUE(journal_appears());
      ASSERT_NO_FATAL_FAILURE(stop());
    }
    if (wait_for_journal && std::filesystem::exists(journal)) ++killed_inside_a_transaction;
    ::close(saved[0]);
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    reaped.pid = -1;
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped on its own: " << status;

    auto loaded = load_project_file(path);
    ASSERT_TRUE(loaded.ok()) << "round " << round << ": " << loaded.error().full();
    const std::uint64_t k = version_of(*loaded);
    ASSERT_TRUE(k == last || k >= first) << "round " << round << " went back to version " << k;
    ASSERT_EQ(*loaded, versions.snapshot(k)) << "round " << round;
    auto history = load_idt_switch_history(path);
    ASSERT_TRUE(history.ok()) << history.error().full();
    // Snapshot and history are two transactions, each whole: the history is that of the last
    // version whose history save ended. That is this snapshot's or, when the kill came between
    // the two, the version saved before it in this round, or else the history the file held
    // before the round (kills between the two in rounds after one another leave it further back).
    const std::uint64_t earlier = k > first ? k - 1 : history_version;
    if (k >= first && *history == Versions::history(k)) {
      history_version = k;
    } else {
      ASSERT_EQ(*history, Versions::history(earlier))
          << "round " << round << ": snapshot " << k << " with a history of neither version " << k << " nor " << earlier;
      history_version = earlier;
    }
    if (k != last) ++versions_seen;
    last = k;
  }
  EXPECT_GT(killed_inside_a_transaction, 0);
  EXPECT_GT(versions_seen, 0u);  // some rounds got as far as a new version
  // The file is still a working job file after all this.
  ASSERT_TRUE(save_project_file(path, versions.snapshot(last + 1)).ok());
  EXPECT_EQ(*load_project_file(path), versions.snapshot(last + 1));
}

}  // namespace
}  // namespace corvane

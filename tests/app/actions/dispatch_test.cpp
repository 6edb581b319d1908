// The menu commands: job files through the dialogs, recent jobs, and the fixed order of one
// frame's commands.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "action_fixtures.h"
#include "app/actions/dispatch.h"
#include "app/actions/jobs.h"
#include "app/persistence/job_file.h"
#include "support/sql.h"
#include "util/env.h"

namespace corvane {
namespace {

using test::RecordingWindow;
using test::TempDir;
namespace fs = std::filesystem;

// Each test gets a fresh temporary directory and an App holding a two-event EDL named "Work" with
// both shots in set 0, so saved jobs have known contents to compare against.
class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    // Points APPDATA inside the temporary directory, so whatever the app writes under it stays
    // with this test and does not reach another test or the real profile.
    env_set("APPDATA", (dir_.path() / "appdata").string());
    app_.current_edl = test::edl_with_events(2);
    app_.shot_count = 2;
    app_.current_name = "Work";
    // One set id per shot, matching shot_count; the order test below checks these after an undo.
    app_.set_ids = {0, 0};
  }

  // Absolute path of a file in the test's directory; the dialogs are answered with these paths.
  std::string job(const std::string& name) const { return (dir_.path() / name).string(); }

  // Builds a command set with only the flag named by the member pointer turned on, so a dispatch
  // runs exactly one menu command.
  MenuActions only(bool MenuActions::*flag) const {
    MenuActions actions;
    actions.*flag = true;
    return actions;
  }

  TempDir dir_;
  App app_;
  RecordingWindow window_;
};

// With no job path yet, Save behaves like Save As: one save dialog for the job filter with no
// suggested name. After that the remembered path is reused with no dialog.
TEST_F(Dispatch, SaveAsksOnceThenWritesTheSameFileSilently) {
  window_.save_answers = {job("a.corvanevelmora")};
  dispatch_command(app_, window_, only(&MenuActions::save_job));
  ASSERT_EQ(window_.dialogs.size(), 1u);
  EXPECT_TRUE(window_.dialogs[0].save);
  EXPECT_EQ(window_.dialogs[0].filter_name, "Job file");
  EXPECT_EQ(window_.dialogs[0].extensions, std::vector<std::string>{"corvanevelmora"});
  EXPECT_EQ(window_.dialogs[0].default_name, "");
  EXPECT_EQ(app_.status, "Job saved: " + job("a.corvanevelmora"));
  EXPECT_EQ(app_.job_path, job("a.corvanevelmora"));
  ASSERT_FALSE(app_.recent_jobs.empty());
  EXPECT_EQ(app_.recent_jobs.front(), job("a.corvanevelmora"));

  // The changed name is written by the second Save, which shows it wrote to the same file and did
  // not just skip the dialog.
  app_.current_name = "Renamed";
  dispatch_command(app_, window_, only(&MenuActions::save_job));
  // Still one dialog: the second Save asked nothing.
  EXPECT_EQ(window_.dialogs.size(), 1u);
  EXPECT_EQ(load_project_file(job("a.corvanevelmora"))->current_name, "Renamed");
}

TEST_F(Dispatch, SaveAsAlwaysAsksAndAClosedDialogChangesNothing) {
  app_.job_path = job("a.corvanevelmora");
  // Two answers are queued: a new path for the first Save As, then std::nullopt, a dialog closed
  // without a choice.
  window_.save_answers = {job("b.corvanevelmora"), std::nullopt};
  dispatch_command(app_, window_, only(&MenuActions::save_job_as));
  EXPECT_EQ(app_.status, "Job saved: " + job("b.corvanevelmora"));
  EXPECT_EQ(app_.job_path, job("b.corvanevelmora"));
  EXPECT_EQ(app_.recent_jobs.front(), job("b.corvanevelmora"));

  // A marked status: the closed dialog must leave it and the job path untouched.
  app_.status = "before";
  dispatch_command(app_, window_, only(&MenuActions::save_job_as));
  EXPECT_EQ(app_.status, "before");
  EXPECT_EQ(app_.job_path, job("b.corvanevelmora"));
}

// A name typed without an extension gets the job file's, so Load Job's dialog lists the file;
// an existing file of that longer name is replaced only when the user agrees.
TEST_F(Dispatch, SavedJobsGetTheJobExtension) {
  // One save attempt: the command used, the name typed in the dialog, whether a file already sits
  // at the final name, the answers queued for the replace question, the file expected afterwards
  // (relative to the test directory) and whether the question must be asked.
  struct Case {
    const char* name;
    bool MenuActions::*command;
    std::string typed;
    bool exists;
    std::deque<bool> replace;
    std::string written;  // empty: nothing written
    bool asked;
  };
  // "typed whole" shows that an existing file at exactly the typed name is not asked about again,
  // and day4.v2 shows that a typed extension is left alone. Only day5 and day6 gain the extension
  // onto an existing file, so only they ask.
  const Case cases[] = {
      {"Save As", &MenuActions::save_job_as, "day1", false, {}, "day1.corvanevelmora", false},
      {"first Save", &MenuActions::save_job, "day2", false, {}, "day2.corvanevelmora", false},
      {"typed whole", &MenuActions::save_job_as, "day3.corvanevelmora", true, {}, "day3.corvanevelmora", false},
      {"other extension", &MenuActions::save_job_as, "day4.v2", false, {}, "day4.v2", false},
      {"replace refused", &MenuActions::save_job_as, "day5", true, {false}, "", true},
      {"replace agreed", &MenuActions::save_job_as, "day6", true, {true}, "day6.corvanevelmora", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset for each case, so every save starts with no remembered path and an untouched status.
    app_.job_path.reset();
    app_.status = "before";
    window_.clear();
    // Where the question and the kept file are checked. In the refused case, which writes nothing,
    // this is the typed name plus the extension (day5.corvanevelmora); otherwise it is the
    // expected file.
    const std::string full = c.written.empty() ? job(c.typed + ".corvanevelmora") : job(c.written);
    if (c.exists) {
      // An empty snapshot has no current_name, which is how the refused case recognises the old
      // file afterwards.
      ASSERT_TRUE(save_project_file(full, JobSnapshot{}));
    }
    window_.save_answers = {job(c.typed)};
    window_.replace_answers = c.replace;
    dispatch_command(app_, window_, only(c.command));

    // The question names the full extended path, not the name as typed.
    EXPECT_EQ(window_.replace_questions, c.asked ? std::vector<std::string>{full} : std::vector<std::string>{});
    // Refused: the status, the job path and the old file all stay as they were.
    if (c.written.empty()) {
      EXPECT_EQ(app_.status, "before");
      EXPECT_FALSE(app_.job_path);
      const Result<JobSnapshot> kept = load_project_file(full);
      ASSERT_TRUE(kept);
      EXPECT_FALSE(kept->current_name);  // the old file as it was
      continue;
    }
    EXPECT_EQ(app_.status, "Job saved: " + job(c.written));
    EXPECT_EQ(app_.job_path, job(c.written));
    const Result<JobSnapshot> saved = load_project_file(job(c.written));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->current_name, "Work");
    // The bare typed name must not have been created alongside the extended file.
    if (c.typed != c.written) {
      EXPECT_FALSE(fs::exists(job(c.typed)));
    }
  }
}

TEST_F(Dispatch, FailedSaves) {
  // The parent of this path is a regular file, so the save cannot create it.
  const std::string unwritable = (dir_.write("plain.txt", "x") / "job.corvanevelmora").string();
  window_.save_answers = {unwritable};
  dispatch_command(app_, window_, only(&MenuActions::save_job_as));
  EXPECT_TRUE(app_.status.starts_with("Save failed: ")) << app_.status;
  EXPECT_FALSE(app_.job_path);
  // A failed save neither remembers the path nor adds it to the recent jobs.
  EXPECT_TRUE(app_.recent_jobs.empty());

  // The snapshot is written, then the history step fails.
  const std::string path = job("history.corvanevelmora");
  ASSERT_TRUE(save_project_file(path, JobSnapshot{}));
  ASSERT_NO_FATAL_FAILURE(
      test::run_sql(path, "ALTER TABLE idt_switch_history ADD COLUMN x TEXT DEFAULT 'a' CHECK (x <> 'a')"));
  // One history event, so the history step has a row to insert and fails on it.
  app_.idt_history = {IdtSwitchEvent{1, 1000, "Work", {}, {}, {}, {}, {}, {}, "Rec.709", 0}};
  window_.save_answers = {path};
  dispatch_command(app_, window_, only(&MenuActions::save_job_as));
  EXPECT_TRUE(app_.status.starts_with("Save failed: CHECK constraint failed")) << app_.status;
  EXPECT_FALSE(app_.job_path);
  // The snapshot part reached the file, even though the save reports failure and keeps no job
  // path.
  EXPECT_EQ(load_project_file(path)->current_name, "Work");
}

TEST_F(Dispatch, LoadJob) {
  const std::string path = job("saved.corvanevelmora");
  // Writes the fixture's App to disk; the job is then loaded into a separate App.
  save_job_file(app_, path);
  app_.job_path.reset();
  App loaded;
  // Loading stops a running grab first, as the check below shows.
  loaded.grabbing = true;
  window_.open_answers = {path};
  dispatch_command(loaded, window_, only(&MenuActions::open_job));
  EXPECT_EQ(window_.dialogs.back().filter_name, "Job file");
  EXPECT_FALSE(window_.dialogs.back().save);
  EXPECT_EQ(loaded.status, "Job loaded: " + path);
  EXPECT_EQ(loaded.job_path, path);
  EXPECT_EQ(loaded.recent_jobs.front(), path);
  EXPECT_FALSE(loaded.grabbing);
  EXPECT_EQ(loaded.current_name, "Work");
  // The hooks ran: detections and links sized to the shots.
  EXPECT_EQ(loaded.source_inference_cache.size(), 2u);
  EXPECT_EQ(loaded.manual_links.size(), 2u);
}

// One unreadable history row costs only that row, the status says so, and the next save
// leaves it in the file.
TEST_F(Dispatch, AnUnreadableHistoryRowIsSkippedAndKept) {
  const std::string path = job("history.corvanevelmora");
  // Three events; the UPDATE below makes B's row unreadable by giving it a negative event_index.
  app_.idt_history = {IdtSwitchEvent{1, 1000, "Work", {}, {}, {}, {}, {}, {}, "A", 0},
                      IdtSwitchEvent{1, 1000, "Work", {}, {}, {}, {}, {}, {}, "B", 1},
                      IdtSwitchEvent{1, 1000, "Work", {}, {}, {}, {}, {}, {}, "C", 1}};
  save_job_file(app_, path);
  ASSERT_NO_FATAL_FAILURE(
      test::run_sql(path, "UPDATE idt_switch_history SET event_index = -1 WHERE new_idt_value = 'B'"));

  App loaded;
  window_.open_answers = {path};
  dispatch_command(loaded, window_, only(&MenuActions::open_job));
  // The status counts the skipped rows and quotes the read error.
  EXPECT_EQ(loaded.status, "Job loaded: " + path +
                               "; 1 IDT history row could not be read and was skipped (Invalid negative value -1 at "
                               "index: 10, name: event_index)");
  // A and C survive in order, and B is gone from memory.
  ASSERT_EQ(loaded.idt_history.size(), 2u);
  EXPECT_EQ(loaded.idt_history[1].new_idt_value, "C");

  // Saving again must not drop B: the file's readable events match memory, and one row, B, is
  // reported as kept.
  save_job_file(loaded, path);
  EXPECT_EQ(loaded.status, "Job saved: " + path);
  auto history = read_idt_switch_history(path);
  ASSERT_TRUE(history.ok());
  EXPECT_EQ(history->events, loaded.idt_history);
  EXPECT_EQ(history->kept.row_ids.size(), 1u);
}

// A history that does not load at all is named in the status and kept by the next save.
TEST_F(Dispatch, AHistoryThatDoesNotLoadIsKept) {
  const std::string path = job("large.corvanevelmora");
  save_job_file(app_, path);
  // Adds 300000 history rows to the saved file, enough that the load refuses the history as a
  // whole.
  ASSERT_NO_FATAL_FAILURE(
      test::run_sql(path,
                    "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r LIMIT 300000) "
                    "INSERT INTO idt_switch_history (batch_id, timestamp_ms, new_idt_value, event_index) "
                    "SELECT 1, 1, '', 0 FROM r"));

  App loaded;
  window_.open_answers = {path};
  dispatch_command(loaded, window_, only(&MenuActions::open_job));
  EXPECT_TRUE(loaded.status.starts_with("Job loaded: " + path +
                                        "; IDT history not loaded (kept in the file): IDT switch history would take"))
      << loaded.status;
  // None of the history was read, yet the job itself loaded.
  EXPECT_TRUE(loaded.idt_history.empty());
  loaded.idt_history = {IdtSwitchEvent{1, 1000, "Work", {}, {}, {}, {}, {}, {}, "New", 0}};
  // Saving with one new event must keep all the rows that were never read.
  save_job_file(loaded, path);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* count = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM idt_switch_history", -1, &count, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
  // 300000 kept rows plus the one new event; the first save wrote no history, because the fixture
  // sets none.
  EXPECT_EQ(sqlite3_column_int64(count, 0), 300001);
  sqlite3_finalize(count);
  sqlite3_close(db);
}

TEST_F(Dispatch, LoadJobWithTheDialogClosedOnlyStopsTheGrab) {
  app_.grabbing = true;
  // No open answer is queued, so the dialog ends without a file: the grab is stopped and the job
  // stays as it was.
  dispatch_command(app_, window_, only(&MenuActions::open_job));
  EXPECT_EQ(app_.status, "Stopped grabbing to load job");
  EXPECT_FALSE(app_.grabbing);
  EXPECT_EQ(app_.current_name, "Work");
}

TEST_F(Dispatch, FilesThatAreNoJob) {
  struct Case {
    const char* name;
    std::string path;
  };
  // Text, an empty file and a folder are each offered as a job. Every one must fail to load and
  // leave the App's job untouched.
  const Case cases[] = {
      {"text", dir_.write("notes.corvanevelmora", "just text").string()},
      {"empty", dir_.write("empty.corvanevelmora", "").string()},
      {"folder", dir_.path().string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window_.open_answers = {c.path};
    dispatch_command(app_, window_, only(&MenuActions::open_job));
    EXPECT_TRUE(app_.status.starts_with("Load failed: ")) << app_.status;
    // The same App is reused, so each case also shows that the earlier failures changed nothing.
    EXPECT_EQ(app_.current_name, "Work");
    EXPECT_FALSE(app_.job_path);
  }
}

TEST_F(Dispatch, RecentJobs) {
  const std::string kept = job("kept.corvanevelmora");
  // Each save puts its path at the front of the recent list, so the later save comes first.
  save_job_file(app_, kept);
  const std::string gone = job("gone.corvanevelmora");
  save_job_file(app_, gone);
  // Removed after saving, so the path is still in the list but the file no longer exists.
  fs::remove(gone);
  ASSERT_EQ(app_.recent_jobs, (std::vector<std::string>{gone, kept}));

  app_.grabbing = true;
  MenuActions actions;
  actions.recent_job = gone;
  // A missing recent job is reported and dropped from the list, and no grab is stopped.
  dispatch_command(app_, window_, actions);
  EXPECT_EQ(app_.status, "Recent job missing: " + gone);
  EXPECT_EQ(app_.recent_jobs, std::vector<std::string>{kept});
  EXPECT_TRUE(app_.grabbing);  // no grab was stopped

  actions.recent_job = kept;
  // Changed so the load visibly restores the saved name.
  app_.current_name = "Other";
  dispatch_command(app_, window_, actions);
  EXPECT_EQ(app_.status, "Job loaded: " + kept);
  EXPECT_EQ(app_.current_name, "Work");
  EXPECT_FALSE(app_.grabbing);
}

TEST_F(Dispatch, CommandsOfOneFrameRunInTheMenusOrder) {
  app_.job_path = job("order.corvanevelmora");
  app_.set_ids = {1, 1};
  // An undo entry whose application takes set_ids from {1, 1} back to {0, 0}.
  app_.undo_stack.push_back(SetAssignment{{0, 1}, {0, 0}, {1, 1}});
  // Five commands in one frame. The saved file holding {0, 0} shows that the undo ran before the
  // save wrote the job.
  MenuActions actions;
  actions.save_job = true;
  actions.undo = true;
  actions.show_about = true;
  actions.open_settings = true;
  actions.quit = true;
  dispatch_command(app_, window_, actions);
  EXPECT_EQ(app_.status, "Job saved: " + job("order.corvanevelmora"));
  EXPECT_EQ(load_project_file(job("order.corvanevelmora"))->set_ids, (std::vector<std::uint64_t>{0, 0}));
  // About, Settings and the single close request all happen in the same dispatch.
  EXPECT_TRUE(app_.about_state.about_open);
  EXPECT_TRUE(app_.settings_dialog_open);
  EXPECT_EQ(window_.close_requests, 1);
}

TEST_F(Dispatch, NewJobAndImportStopTheGrabFirst) {
  app_.importing = true;
  // Starting a new job stops a running import and drops the EDL.
  dispatch_command(app_, window_, only(&MenuActions::new_job));
  EXPECT_EQ(app_.status, "New job");
  EXPECT_FALSE(app_.current_edl);
  EXPECT_FALSE(app_.importing);

  app_.grabbing = true;
  // A message left from an earlier import must be cleared when the dialog opens again.
  app_.import_dialog_message = "old";
  dispatch_command(app_, window_, only(&MenuActions::import_edl));
  EXPECT_EQ(app_.status, "Stopped grabbing to open import");
  EXPECT_TRUE(app_.import_dialog_open);
  EXPECT_FALSE(app_.import_dialog_message);
  EXPECT_FALSE(app_.grabbing);
}

// Without a working timeline these commands stop before they reach Resolve.
TEST_F(Dispatch, ResolveCommandsWithoutATimeline) {
  // No EDL and no timeline name, so each command stops at its first check.
  app_.current_edl.reset();
  app_.current_name.reset();
  const std::pair<bool MenuActions::*, const char*> cases[] = {
      {&MenuActions::roundtrip_without_tc, "Import EDL first"},
      {&MenuActions::match_resolution, "No active timeline selected"},
      {&MenuActions::inherit_color_settings, "No active timeline selected"},
  };
  for (const auto& [flag, status] : cases) {
    dispatch_command(app_, window_, only(flag));
    EXPECT_EQ(app_.status, status);
  }
  MenuActions workflow;
  // Only Unknown steps, which the workflow counts as having no steps at all.
  workflow.workflow = WorkflowDef{"Prep", {WorkflowStep::Unknown, WorkflowStep::Unknown}};
  dispatch_command(app_, window_, workflow);
  EXPECT_EQ(app_.status, "Workflow 'Prep' has no steps");
}

}  // namespace
}  // namespace corvane

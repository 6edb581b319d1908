// A Window for tests: records every call and answers file dialogs from scripted queues.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/window.h"

namespace corvane::test {

class RecordingWindow : public Window {
 public:
  struct Dialog {
    bool save = false;
    std::string filter_name;
    std::vector<std::string> extensions;
    std::string default_name;
  };

  // Counts of the calls made so far.
  int repaints = 0;
  std::vector<std::chrono::milliseconds> delayed_repaints;
  int close_requests = 0;
  std::vector<Dialog> dialogs;

  // What the next dialogs answer, in order; an empty queue answers "closed without a choice".
  std::deque<std::optional<std::string>> open_answers;
  std::deque<std::optional<std::string>> save_answers;
  // The paths asked about before replacing a file, and the answers; an empty queue says no.
  std::vector<std::string> replace_questions;
  std::deque<bool> replace_answers;

  std::chrono::steady_clock::time_point steady_now{};
  std::int64_t unix_ms = 0;

  void request_repaint() override { ++repaints; }
  void request_repaint_after(std::chrono::milliseconds delay) override { delayed_repaints.push_back(delay); }
  void close_main_window() override { ++close_requests; }

  std::optional<std::string> open_file_dialog(const FileFilter& filter) override {
    dialogs.push_back({false, filter.name, filter.extensions, {}});
    return next(open_answers);
  }
  std::optional<std::string> save_file_dialog(const FileFilter& filter, const std::string& default_name) override {
    dialogs.push_back({true, filter.name, filter.extensions, default_name});
    return next(save_answers);
  }
  bool confirm_replace(const std::string& path) override {
    replace_questions.push_back(path);
    if (replace_answers.empty()) return false;
    const bool answer = replace_answers.front();
    replace_answers.pop_front();
    return answer;
  }

  std::chrono::steady_clock::time_point now() const override { return steady_now; }
  std::int64_t unix_time_ms() const override { return unix_ms; }

  // Forgets the recorded calls (not the scripted answers).
  void clear() {
    repaints = 0;
    delayed_repaints.clear();
    close_requests = 0;
    dialogs.clear();
    replace_questions.clear();
  }

 private:
  static std::optional<std::string> next(std::deque<std::optional<std::string>>& answers) {
    if (answers.empty()) return std::nullopt;
    std::optional<std::string> answer = std::move(answers.front());
    answers.pop_front();
    return answer;
  }
};

}  // namespace corvane::test

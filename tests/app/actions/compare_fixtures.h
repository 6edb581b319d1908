// Fixtures of the link and compare tests: a working timeline paired with a Primary, hash
// pairs whose distances are analytic, and a thread starter that holds the workers until the
// test runs them (the colour-group re-sync body does nothing).
#pragma once

#include <functional>
#include <vector>

#include "action_fixtures.h"
#include "app/app.h"

namespace corvane::test {

// n working shots (slot 1, "S") and p Primary shots (slot 2, "P"), all in set 0, no hashes, no
// aspect (no EDL size, thumbnails 0 x 0).
inline App paired_app(std::size_t n, std::size_t p) {
  App app;
  app.current_edl = edl_with_events(n);
  app.shot_count = n;
  app.current_slot_id = 1;
  app.current_name = "S";
  app.primary_edl = edl_with_events(p);
  app.primary_slot_id = 2;
  app.primary_name = "P";
  app.set_ids.assign(n, 0);
  app.primary_set_ids.assign(p, 0);
  app.hash_pairs.assign(n, std::nullopt);
  app.primary_hash_pairs.assign(p, std::nullopt);
  app.thumb_width = 0;
  app.thumb_height = 0;
  return app;
}

// Zero hashes with the first a gradient bits and the first b double-gradient bits set: their
// distance to the zero pair is 128 x (0.7 b / 144 + 0.3 a / 256).
inline HashPair bits(int a, int b) {
  HashPair pair{std::vector<std::uint8_t>(32, 0), std::vector<std::uint8_t>(18, 0)};
  for (int i = 0; i < a; ++i) pair.gradient_hash[i / 8] |= std::uint8_t(1u << (i % 8));
  for (int i = 0; i < b; ++i) pair.double_gradient_hash[i / 8] |= std::uint8_t(1u << (i % 8));
  return pair;
}

// Workers wait here until the test runs them; the re-sync body returns at once.
class HeldWorkers {
 public:
  HeldWorkers() {
    bodies_.bodies().start_thread = [this](std::function<void()> task) -> Result<void> {
      if (refuse) return Error("Resource temporarily unavailable");
      tasks.push_back(std::move(task));
      return {};
    };
    bodies_.bodies().group_sync = [](Sender<GroupSyncMessage>, std::optional<GroupSyncEdl>, std::uint32_t,
                                     std::uint32_t) {};
  }
  // Runs the held workers, oldest first, and forgets them.
  void run_all() {
    std::vector<std::function<void()>> now = std::move(tasks);
    tasks.clear();
    for (auto& task : now) task();
  }
  // Drops the held workers unrun, so their channels close.
  void drop_all() { tasks.clear(); }

  std::vector<std::function<void()>> tasks;
  bool refuse = false;

 private:
  ScopedWorkerBodies bodies_;
};

}  // namespace corvane::test

#include "app/actions/compare.h"

#include <algorithm>

namespace corvane {

namespace {

bool timeline_pair_set(const App& app) {
  return app.current_slot_id && app.primary_slot_id && *app.current_slot_id != 0 && *app.primary_slot_id != 0;
}

std::size_t secondary_count(const App& app) { return app.current_edl ? app.current_edl->events.size() : 0; }

}  // namespace

void store_links_for_pair(App& app) {
  const std::size_t n = secondary_count(app);
  if (n == 0 || !app.primary_name) return;
  OptionalIndexList links(app.manual_links.begin(),
                          app.manual_links.begin() + static_cast<std::ptrdiff_t>(std::min(n, app.manual_links.size())));
  links.resize(n);
  app.saved_links_by_name.insert_or_assign(*app.primary_name, std::move(links));
}

void restore_saved_links(App& app) {
  const std::size_t n = secondary_count(app);
  if (n == 0) return;
  app.manual_links.assign(n, std::nullopt);
  app.no_link_marks.assign(n, false);
  if (timeline_pair_set(app)) {
    const auto table = app.link_tables.find({*app.current_slot_id, *app.primary_slot_id});
    if (table != app.link_tables.end()) {
      for (std::size_t i = 0; i < n && i < table->second.size(); ++i) {
        app.manual_links[i] = table->second[i].primary;
        app.no_link_marks[i] = table->second[i].no_link;
      }
    } else if (app.primary_name) {
      if (const auto saved = app.saved_links_by_name.find(*app.primary_name); saved != app.saved_links_by_name.end()) {
        for (std::size_t i = 0; i < n && i < saved->second.size(); ++i) app.manual_links[i] = saved->second[i];
      }
    }
    // Without a pair the links were just cleared; saving them would wipe the Primary's copy.
    store_links_for_pair(app);
  }
  app.compare_dirty = true;
}

}  // namespace corvane

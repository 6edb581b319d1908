#include "resolve_control/workers.h"

#include "resolve_control/timelines.h"

namespace corvane {

void timeline_poll_worker(Sender<TimelinePollMessage> result) {
  auto names = list_timeline_names();
  if (!names) {
    result.send(names.error().full());
    return;
  }
  TimelineListing listing{std::move(names).value(), std::nullopt};
  if (auto current = current_timeline_name()) listing.current_name = std::move(current).value();
  result.send(std::move(listing));
}

}  // namespace corvane

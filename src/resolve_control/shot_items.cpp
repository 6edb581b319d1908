#include "resolve_control/shot_items.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "resolve_control/convert.h"
#include "resolve_control/session.h"
#include "resolve_control/timelines.h"

namespace corvane {

namespace {

// The items of one track that can be shots, by the record range an EDL gives their events.
struct TrackCandidates {
  std::vector<std::size_t> items;        // positions in the caller's list
  std::vector<ItemSpan> spans;           // ascending by start
  std::vector<std::size_t> transitions;  // positions in the caller's list
};

std::optional<std::int64_t> item_end(PyObject* item) {
  auto end = py::call_method(item, "GetEnd");
  if (!end) return std::nullopt;
  return py_to_i64_lenient(end->get());
}

bool plays_a_clip(PyObject* item) {
  auto clip = py::call_method(item, "GetMediaPoolItem");
  return clip && !clip->is_none();
}

// How many items on each side of a transition, in record order, may be the clips it lies across.
constexpr std::size_t kNeighbours = 3;

// `track` holds positions into `items` in record order. Clips, titles and generators of one
// track never overlap; a transition overlaps them and lies within one of them (a fade) or
// within two that meet (a dissolve across their edit point). So an item that plays no clip
// is a transition when it overlaps another item and lies so, or when its end cannot be read.
TrackCandidates track_candidates(const std::vector<VideoTrackItem>& items, const std::vector<std::size_t>& track) {
  const std::size_t n = track.size();
  std::vector<std::optional<std::int64_t>> ends(n);
  std::vector<bool> doubtful(n, false);
  std::optional<std::size_t> reaching;  // the earlier item that ends last
  for (std::size_t j = 0; j < n; ++j) {
    ends[j] = item_end(items[track[j]].item.get());
    if (!ends[j]) doubtful[j] = true;
    const std::int64_t start = items[track[j]].start;
    if (reaching && *ends[*reaching] > start) doubtful[*reaching] = doubtful[j] = true;
    if (ends[j] && (!reaching || *ends[j] > *ends[*reaching])) reaching = j;
  }

  const auto start_of = [&](std::size_t j) { return items[track[j]].start; };
  const auto near = [&](std::size_t x, auto&& visit) {
    const std::size_t from = x > kNeighbours ? x - kNeighbours : 0;
    for (std::size_t j = from; j < n && j <= x + kNeighbours; ++j) {
      if (j != x && ends[j] && visit(j)) return true;
    }
    return false;
  };
  const auto across_others = [&](std::size_t x) {
    if (!ends[x]) return true;
    const std::int64_t start = start_of(x);
    const std::int64_t end = *ends[x];
    return near(x, [&](std::size_t p) {
      if (start_of(p) > start) return false;
      if (*ends[p] >= end) return true;
      return near(x, [&](std::size_t q) {
        return q != p && start_of(q) >= start_of(p) && start_of(q) <= *ends[p] && *ends[q] >= end;
      });
    });
  };

  struct Span {
    std::int64_t start;
    std::int64_t end;
  };
  std::vector<Span> transitions;
  std::vector<std::size_t> clips;
  TrackCandidates candidates;
  for (std::size_t j = 0; j < n; ++j) {
    if (doubtful[j] && across_others(j) && !plays_a_clip(items[track[j]].item.get())) {
      if (ends[j]) transitions.push_back({items[track[j]].start, *ends[j]});
      candidates.transitions.push_back(track[j]);
    } else {
      clips.push_back(j);
    }
  }

  // A dissolve's event starts where the dissolve does, before the incoming clip's own start;
  // the outgoing clip's event ends there too, before its own end.
  std::vector<std::pair<ItemSpan, std::size_t>> spans;
  std::size_t t = 0;
  std::size_t u = 0;
  for (std::size_t j : clips) {
    const std::int64_t start = items[track[j]].start;
    while (t < transitions.size() && transitions[t].end < start) ++t;
    ItemSpan span{start, ends[j]};
    if (t < transitions.size() && transitions[t].start <= start) span.start = std::min(start, transitions[t].start);
    if (ends[j]) {
      while (u < transitions.size() && transitions[u].end < *ends[j]) ++u;
      for (std::size_t v = u; v < transitions.size() && transitions[v].start <= *ends[j]; ++v) {
        if (transitions[v].start > start) {
          span.cut_end = transitions[v].start;
          break;
        }
      }
    }
    spans.emplace_back(span, track[j]);
  }
  std::stable_sort(spans.begin(), spans.end(),
                   [](const auto& a, const auto& b) { return a.first.start < b.first.start; });
  for (const auto& [span, position] : spans) {
    candidates.spans.push_back(span);
    candidates.items.push_back(position);
  }
  return candidates;
}

// The name of the clip an item plays, else the item's own.
std::optional<std::string> clip_name_of(PyObject* item) {
  if (auto clip = py::call_method(item, "GetMediaPoolItem"); clip && !clip->is_none()) {
    if (auto name = call_method_nonblank_text(clip->get(), "GetName")) return name;
  }
  return call_method_nonblank_text(item, "GetName");
}

}  // namespace

ShotItemLayout lay_out_shot_items(PyObject* timeline, PyObject* project, const std::vector<RecordSpan>& spans,
                                  const std::vector<VideoTrackItem>& items, std::uint32_t fps_num,
                                  std::uint32_t fps_den, const std::vector<std::optional<std::string>>& clip_names) {
  std::uint32_t num = fps_num;
  std::uint32_t den = fps_den;
  if (auto rate = read_timeline_frame_rate(timeline, project)) std::tie(num, den) = fps_to_rational(rate->fps);
  std::vector<std::pair<std::int64_t, std::int64_t>> records = record_pairs(spans);
  for (auto& [in, out] : records) {
    in = rescale_record_frame(in, fps_num, fps_den, num, den);
    out = rescale_record_frame(out, fps_num, fps_den, num, den);
  }

  MatchEvidence evidence{std::nullopt, clip_names};
  if (auto start = py::call_method(timeline, "GetStartFrame")) evidence.timeline_start = py_to_i64_lenient(start->get());

  std::map<std::int32_t, std::vector<std::size_t>> tracks;
  for (std::size_t i = 0; i < items.size(); ++i) tracks[items[i].track].push_back(i);

  ShotItemLayout layout;
  layout.matched.matches.assign(spans.size(), std::nullopt);
  layout.transition.assign(items.size(), false);
  std::size_t best_count = 0;
  for (const auto& [track, positions] : tracks) {
    const TrackCandidates candidates = track_candidates(items, positions);
    for (std::size_t position : candidates.transitions) layout.transition[position] = true;
    evidence.item_name = [&](std::size_t m) { return clip_name_of(items[candidates.items[m]].item.get()); };
    EventItemMatches matched = align_events_to_items(records, candidates.spans, evidence);
    std::size_t count = 0;
    for (auto& match : matched.matches) {
      if (!match) continue;
      match = candidates.items[*match];
      ++count;
    }
    if (count > best_count) {
      layout.matched = std::move(matched);
      layout.track = track;
      best_count = count;
    }
  }
  return layout;
}

EventItemMatches match_spans_to_items(PyObject* timeline, PyObject* project, const std::vector<RecordSpan>& spans,
                                      const std::vector<VideoTrackItem>& items, std::uint32_t fps_num,
                                      std::uint32_t fps_den,
                                      const std::vector<std::optional<std::string>>& clip_names) {
  return lay_out_shot_items(timeline, project, spans, items, fps_num, fps_den, clip_names).matched;
}

Result<std::size_t> count_events_found(const TimelineIdentity& shown, const std::vector<RecordSpan>& spans,
                                       std::uint32_t fps_num, std::uint32_t fps_den,
                                       const std::vector<std::optional<std::string>>& clip_names) {
  return with_resolve_session(TimelineRefresh::No, [&](ResolveSession& session) -> Result<std::size_t> {
    if (auto checked = expect_working_timeline(session, shown); !checked) return checked.error();
    auto items = list_video_track_items(session.timeline.get());
    if (!items) return items.error();
    if (items->empty()) return Error("No video items found");
    const EventItemMatches matched = match_spans_to_items(session.timeline.get(), session.project.get(), spans,
                                                          *items, fps_num, fps_den, clip_names);
    return static_cast<std::size_t>(
        std::count_if(matched.matches.begin(), matched.matches.end(), [](const auto& m) { return m.has_value(); }));
  });
}

std::optional<std::size_t> shot_item_position(std::uint64_t shot, const EventItemMatches& matched,
                                              std::size_t item_count) {
  if (shot >= matched.matches.size()) return std::nullopt;
  const std::optional<std::size_t>& item = matched.matches[static_cast<std::size_t>(shot)];
  if (!item || *item >= item_count) return std::nullopt;
  return item;
}

}  // namespace corvane

// "Export Perceptual EDL": the working timeline written as an EDL whose source timecodes map
// each shot onto a perceptual timeline, for import into Resolve by hand. With a Primary
// timeline a linked or matched shot takes the source position of its Primary shot (reel
// "CT_{start}"); without one the shots follow each other set after set (reel from the clip
// name, else "R001"...). Frame arithmetic saturates near 2^64.
#pragma once

#include <vector>

#include "app/app.h"
#include "app/ui/window.h"

namespace corvane {

// The events of the Primary form, with the counts the status reports.
struct PrimaryFormEvents {
  std::vector<SyntheticEdlEvent> events;
  std::uint64_t locked = 0;
  std::uint64_t matched = 0;
  std::uint64_t high_dist = 0;
  std::uint64_t unmatched = 0;
};

// Both need a working EDL with one set id per event.
PrimaryFormEvents primary_form_events(const App& app);
std::vector<SyntheticEdlEvent> perceptual_form_events(const App& app);

// Asks for the file (filter "EDL", "{name}{export_suffix}.edl") and writes it: "Synthetic EDL
// written: {path}" with the counts in the Primary form, or "Synthetic EDL error: {e}";
// "Import EDL first", "Cluster shots first". A cancelled dialog says nothing.
void write_synthetic_edl(App& app, Window& window);

}  // namespace corvane

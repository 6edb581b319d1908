// Round-trips into Resolve: a timeline written as an EDL file into the program's private
// temporary folder and imported straight back into the running Resolve as a new timeline,
// which then takes the project's colour settings and the configured video format. The file
// is removed once Resolve has imported it (also when a later step fails) and kept when the
// import itself is refused. Resolve's current timeline before the round-trip is made current
// again after the settings steps; the status says so when it cannot (" (could not put back '{}'
// as Resolve's current timeline: {e})"). UI thread only; every Resolve step blocks the frame.
#pragma once

#include <vector>

#include "app/app.h"
#include "app/ui/window.h"
#include "util/core_types.h"

namespace corvane {

// File > Export > "RoundTrip Without Perceptual Source TC": the working EDL as it is, named
// after the working timeline and the export suffix ("Reel 1_perceptual", then "... 2").
// "Import EDL first" without a working EDL; the file name carries the window clock's ms.
void roundtrip_without_perceptual_tc(App& app, const Window& window);

// Utilities > "Roundtrip current timeline": Resolve's current timeline exported and imported
// back as "{timeline} roundtrip" (then "... 2").
void roundtrip_current_timeline(App& app);

// The writer's events of the working EDL: times unchanged; the reel from the clip name, or
// "R" and the event number of at least three digits (R007, R1000) without one.
std::vector<SyntheticEdlEvent> roundtrip_events(const EdlData& edl);

}  // namespace corvane

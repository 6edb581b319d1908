// The colour scenario's "Edit" timeline as the tests of the selected-shot operations use it:
// ti-1 and ti-2 play A001 (IDT property "Input Color Space" = "Rec.709"), ti-3 plays A002
// ("ARRI LogC3"); they start at 86400, 86448 and 86472.
#pragma once

#include <vector>

#include "fake_resolve.h"
#include "resolve_control/record_span.h"

namespace corvane::test {

inline const std::vector<RecordSpan> kEditEvents = {{86400, 86448}, {86448, 86472}, {86472, 86496}};

// Makes "Edit" the current timeline of the loaded colour scenario.
inline void make_edit_current(FakeResolve& fake) {
  fake.exec("fake.project().current_timeline = fake.timeline('Edit')");
}

}  // namespace corvane::test

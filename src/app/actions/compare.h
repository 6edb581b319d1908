// The links between the working (Secondary) timeline and the Primary timeline as the working
// lists see them: rebuilding `manual_links` and `no_link_marks` from the stored links, and
// keeping the Primary-name copy of the chosen links.
#pragma once

#include "app/app.h"

namespace corvane {

// Rebuilds the working links from the pair's link table, else from the links saved under the
// Primary's name; without a timeline pair every link is cleared. The pair's links are then
// saved under the Primary's name and the comparison is marked for recomputing.
void restore_saved_links(App& app);

// Saves a copy of `manual_links` under the Primary's name.
void store_links_for_pair(App& app);

}  // namespace corvane

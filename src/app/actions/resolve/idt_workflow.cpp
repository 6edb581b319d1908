#include "app/actions/resolve/idt_workflow.h"

namespace corvane {

void reset_shot_detections(App& app, std::uint64_t count) {
  app.source_inference_cache.clear();
  app.source_inference_cache.resize(static_cast<std::size_t>(count));
  app.source_inference_notes.clear();
  app.source_inference_error.reset();
}

}  // namespace corvane

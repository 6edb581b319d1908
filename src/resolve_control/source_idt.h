// Giving selected shots the input transform (IDT) of the camera that shot them, inferred from
// the clip name, the media path and the media file's XMP ingredients; and the same analysis
// without any change in Resolve, for the camera workflow. Each is one Resolve session
// operation; a problem with one shot is counted or described and never fails the call.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "media_source/infer.h"
#include "resolve_control/idt_switch.h"
#include "resolve_control/session.h"
#include "resolve_control/shot_source_info.h"
#include "util/result.h"

namespace corvane {

struct SourceIdtResult {
  std::vector<std::string> messages;
  std::vector<IdtSwitchRecord> records;  // one per swap done, in shot order
  std::uint64_t applied = 0;
  std::uint64_t already_set = 0;
  std::uint64_t no_match = 0;  // also the shots skipped as audio files
  std::uint64_t uncertain = 0;
  std::uint64_t no_timeline_item = 0;
  std::uint64_t no_media_pool_item = 0;
  std::uint64_t missing_file_path = 0;

  friend bool operator==(const SourceIdtResult&, const SourceIdtResult&) = default;
};

struct SourceAnalysisResult {
  std::vector<ShotSourceDetection> rows;  // one per selected shot, by shot index
  std::vector<std::string> messages;
};

// The inference used per identity key and for the fallback; tests replace it to reach
// confidences the rule table never gives.
using SourceInferer = std::function<SourceInference(const std::optional<std::string>& clip_name,
                                                    const std::optional<std::string>& file_path,
                                                    const std::optional<MediaScan>& scan, ColorWorkflow workflow)>;

inline constexpr float kSourceAcceptThreshold = 0.55f;

// The request's `idt` is ignored; `dctl_dirs` are the folders searched for GoPro DCTLs (the
// caller's preference). Whole-call errors: "GetMediaPool failed: {}", a failed item listing,
// "No video items found", "No selected clips".
Result<SourceIdtResult> infer_and_apply_source_idt(ResolveSession& session, const IdtSwapRequest& request,
                                                   const std::vector<std::string>& dctl_dirs,
                                                   const SourceInferer& infer = infer_media_source);
Result<SourceIdtResult> run_source_idt_assignment(const IdtSwapRequest& request,
                                                  const std::vector<std::string>& dctl_dirs);

// Writes nothing to Resolve and logs nothing. Whole-call errors: a failed item listing and
// "No video items found" (an empty selection is an empty result).
Result<SourceAnalysisResult> infer_timeline_sources(ResolveSession& session, const IdtSwapRequest& request,
                                                    const SourceInferer& infer = infer_media_source);
Result<SourceAnalysisResult> run_source_analysis(const IdtSwapRequest& request);

// The camera-group name of a detection: its camera, else the first word of its label, else
// "Unknown".
std::string inference_transform_label(const ShotSourceDetection& detection);

}  // namespace corvane

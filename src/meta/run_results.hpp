#pragma once
// The results screen after a run.

namespace run_results {

// Marks the results screen's portrait image node, which shows the character preview.
struct ResultPortrait {};

}  // namespace run_results

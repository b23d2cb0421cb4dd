#pragma once
// The results screen's portrait marker, which the character previews look for.

namespace run_results {

// Marks the results screen's portrait image node, which shows the character preview.
struct ResultPortrait {};

}  // namespace run_results

#pragma once
// The pause panel's content, which the HUD builds and the results screen hides: a record of its
// own, so that the HUD tags the panel without reading the meta layer.

namespace run_results {

// The pause panel's content, hidden while the results are up.
struct PauseContent {};

}  // namespace run_results

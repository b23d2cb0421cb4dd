#pragma once
// The previews' own 3-D camera marker, which the world's graphics settings look past.

namespace preview {

// The previews' own 3-D camera, drawing into an image; the graphics settings
// leave it alone.
struct PreviewCamera {};

}  // namespace preview

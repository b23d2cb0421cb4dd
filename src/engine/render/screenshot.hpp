#pragma once
// Screenshots: spawn an entity with a Screenshot; the frame drawn after it
// appears is read back, and one frame later the capture is delivered: saved
// as PNG when a path is given, handed to the callback, announced as a
// ScreenshotCaptured message, and the entity despawned.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "engine/assets/handle.hpp"
#include "engine/assets/image.hpp"
#include "engine/entity.hpp"

namespace engine {

class World;

struct ScreenshotCaptured {
    Entity entity;
    Image image;
    std::optional<std::filesystem::path> saved_to;  // set when the PNG was written
    std::optional<std::string> error;               // why it was not
};

struct Screenshot {
    std::optional<Handle<Image>> image;  // empty: the primary window
    std::optional<std::filesystem::path> save_to;
    std::function<void(World&, const ScreenshotCaptured&)> on_captured;

    static Screenshot primary_window() { return {}; }
    static Screenshot of_image(Handle<Image> image) { return Screenshot{image, {}, {}}; }
    Screenshot& save_to_disk(std::filesystem::path path) {
        save_to = std::move(path);
        return *this;
    }
    Screenshot& observe(std::function<void(World&, const ScreenshotCaptured&)> callback) {
        on_captured = std::move(callback);
        return *this;
    }
};

// Put on a screenshot entity by the renderer once its pixels were read.
struct CapturedPixels {
    Image image;
    bool failed = false;
};

}  // namespace engine

/*
 * Bundles what a test needs to draw without an App. The constructor opens the window, builds the
 * renderer on it and points the frame at the stores. Tests then add items, set views and other
 * settings on the frame directly, and draw to get the window's pixels.
 */
#pragma once
// A hidden window with a GL context and the three stores, for tests that draw
// small scenes offscreen and look at pixels.

#include <gtest/gtest.h>

#include <memory>

#include "engine/assets/asset_store.hpp"
#include "engine/render/gl_renderer.hpp"
#include "engine/window/window.hpp"

namespace render_test {

struct Scene {
    // Declared before the renderer, so it is destroyed after it and outlives the callback that
    // reads its size.
    std::unique_ptr<engine::SdlWindow> window;
    std::unique_ptr<engine::GlRenderer> renderer;
    engine::Assets<engine::Mesh> meshes;
    engine::Assets<engine::StandardMaterial> materials;
    engine::Assets<engine::Image> images;
    engine::FrameInput frame;

    explicit Scene(std::uint32_t width = 64, std::uint32_t height = 64, bool visible = false) {
        engine::WindowSettings settings;
        settings.title = "render test";
        settings.resolution.width = static_cast<float>(width);
        settings.resolution.height = static_cast<float>(height);
        settings.visible = visible;
        settings.present_mode = engine::PresentMode::AutoNoVsync;
        auto opened = engine::SdlWindow::open(settings);
        if (!opened) throw std::runtime_error(opened.error());
        window = std::move(*opened);
        engine::SdlWindow* w = window.get();
        // The size is asked of the window itself, whose drawable pixels may differ from the size
        // requested in the settings.
        renderer = std::make_unique<engine::GlRenderer>([w] { return w->drawable_size(); });
        frame.meshes = &meshes;
        frame.materials = &materials;
        frame.images = &images;
    }

    // Keys count up from 1 in the order of adding. The returned reference points into frame.items,
    // so a later add may invalidate it; change the item before adding another.
    engine::DrawItem& add(engine::Mesh mesh, engine::StandardMaterial material, glm::mat4 world = glm::mat4(1.0f)) {
        engine::DrawItem item;
        item.key = frame.items.size() + 1;
        item.mesh = meshes.add(std::move(mesh)).id;
        item.material = materials.add(std::move(material)).id;
        item.world = world;
        frame.items.push_back(item);
        return frame.items.back();
    }

    engine::Image draw() {
        renderer->render(frame);
        return *renderer->read_window();
    }
};

// A camera at `eye` looking at `target`, with +y up, no tonemapping.
engine::ViewSetup camera_looking(glm::vec3 eye, glm::vec3 target, float fov = 0.9f);

}  // namespace render_test

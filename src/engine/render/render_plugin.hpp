#pragma once
// The renderer in the application. RenderPlugin needs the primary window
// (WindowPlugin) for its GL context and AssetPlugin for the stores. Each
// frame in Last (set RenderSystems) it works out visibility, gathers cameras,
// lights and meshes from the world, draws, reads back requested screenshots
// and presents; screenshots are delivered in First of the next frame.
//
//   commands.spawn(Mesh3d{meshes->add(Mesh::cuboid({1, 1, 1}))},
//                  MeshMaterial3d{materials->add(StandardMaterial{...})},
//                  Transform::from_xyz(0, 0.5f, 0));
//   commands.spawn(Camera3d{}, Camera{}, Projection{PerspectiveProjection{}},
//                  Transform::from_xyz(0, 2, 6).looking_at({0, 0, 0}, {0, 1, 0}));

#include <memory>

#include "engine/app.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/components.hpp"
#include "engine/render/gl_renderer.hpp"
#include "engine/render/light.hpp"
#include "engine/render/post_effects.hpp"
#include "engine/render/render_stats.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/render/visibility.hpp"
#include "engine/window/window.hpp"

namespace engine {

struct RenderSystems {};

// The window rectangles the interface paints opaquely this frame, written
// before the frame is drawn (the interface's draw list).
struct WindowOccluders {
    std::vector<WindowRect> rects;
};

// The entities a camera saw in the latest frame, sorted.
struct VisibleEntities {
    std::vector<Entity> entities;
    bool contains(Entity e) const { return std::binary_search(entities.begin(), entities.end(), e); }
};

// The GL renderer, owned by the app. It keeps the window (and so the GL
// context) alive, and makes that context current before the renderer frees
// its GL objects, whatever order the app drops its resources in.
struct RendererHandle {
    std::shared_ptr<SdlWindow> window;
    std::shared_ptr<GlRenderer> renderer;
    // The latest frame is with the software rasteriser and not yet
    // presented: the next frame's game work runs beside it, and its render
    // presents it.
    bool frame_pending = false;

    RendererHandle(std::shared_ptr<SdlWindow> w, std::shared_ptr<GlRenderer> r)
        : window(std::move(w)), renderer(std::move(r)) {}
    RendererHandle(RendererHandle&&) = default;
    RendererHandle& operator=(RendererHandle&&) = default;
    ~RendererHandle() {
        if (renderer && renderer.use_count() == 1 && window) window->make_current();
        renderer.reset();
    }
};

struct RenderPlugin {
    void build(App& app);
};

// The frame's steps, exposed so that tests can drive them one by one.
void compute_visibility(World& world);
void render_frame(World& world);
void deliver_screenshots(World& world);

}  // namespace engine

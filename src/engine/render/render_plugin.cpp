/*
 * Connects the world to the renderer. At the end of a frame visibility is resolved first, then
 * render_frame gathers cameras, drawables, sun and fog into a FrameInput, draws it, and writes
 * back what was seen. Screenshots take two steps: render_frame attaches the pixels to the request,
 * and deliver_screenshots, run at the start of a frame, saves and reports them and removes the
 * request. The frame_pending flag in RendererHandle carries an unpresented frame over to the next
 * render, so buffers are swapped in one of two places depending on the rasteriser.
 */
#include "engine/render/render_plugin.hpp"

#include <SDL.h>
#include <epoxy/gl.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <string_view>

#include "engine/assets/asset_store.hpp"
#include "engine/log.hpp"
#include "engine/transform.hpp"
#include "engine/window/window_plugin.hpp"

namespace engine {

namespace {

// An entity is shown when it and every ancestor allow it.
bool inherited_visible(World& world, Entity entity) {
    // The nearest entity with an explicit setting decides and ends the walk, so a Visible child is
    // shown whatever its ancestors say. Entities without the component count as Inherited.
    for (Entity at = entity; !at.is_placeholder(); at = world.parent_of(at)) {
        const Visibility* v = world.get<Visibility>(at);
        if (v == nullptr || *v == Visibility::Inherited) continue;
        return *v == Visibility::Visible;
    }
    // Nothing up to the root had an explicit setting.
    return true;
}

std::string gl_string(GLenum name) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    // glGetString returns null on an error, and a std::string must not be built from null.
    return text ? text : "";
}

// Undoes Entity::bits(), which supplies the draw keys: 0x0000000200000005 becomes {5, 2}, low half
// first.
Entity entity_of(std::uint64_t key) {
    return Entity{static_cast<std::uint32_t>(key & 0xffffffffu), static_cast<std::uint32_t>(key >> 32)};
}

template <class T>
T or_default(const T* value, T fallback = T{}) {
    return value ? *value : fallback;
}

ViewSetup view_of(World& world, Entity entity, const Camera& camera, const GlobalTransform& placement) {
    ViewSetup view;
    view.world_from_view = placement.matrix;
    view.projection = or_default<Projection>(world.get<Projection>(entity), PerspectiveProjection{});
    view.target = camera.target;
    view.order = camera.order;
    switch (camera.clear_color.kind) {
        case ClearColorKind::Default: view.clear_color = world.resource<ClearColor>().color; break;
        case ClearColorKind::Custom: view.clear_color = camera.clear_color.color; break;
        case ClearColorKind::None: view.clear_color.reset(); break;
    }
    view.msaa = or_default<Msaa>(world.get<Msaa>(entity), Msaa::Sample4);
    view.hdr = world.has<Hdr>(entity);
    // AgX and dithering are what a camera without these components gets; a bare ViewSetup starts
    // with both off.
    view.tonemapping = or_default<Tonemapping>(world.get<Tonemapping>(entity), Tonemapping::AgX);
    view.deband = or_default<DebandDither>(world.get<DebandDither>(entity), DebandDither::Enabled);
    view.grading = or_default<ColorGrading>(world.get<ColorGrading>(entity));
    if (const DistanceFog* fog = world.get<DistanceFog>(entity)) view.fog = *fog;
    view.layers = or_default<RenderLayers>(world.get<RenderLayers>(entity));
    view.shadow_filter =
        or_default<ShadowFilteringMethod>(world.get<ShadowFilteringMethod>(entity), ShadowFilteringMethod::Gaussian);
    if (const Bloom* bloom = world.get<Bloom>(entity)) view.bloom = *bloom;
    if (const VolumetricFog* fog = world.get<VolumetricFog>(entity)) view.volumetric_fog = *fog;
    if (const ScreenSpaceReflections* ssr = world.get<ScreenSpaceReflections>(entity)) view.reflections = *ssr;
    return view;
}

std::optional<SunSetup> sun_of(World& world) {
    // One sun is drawn: the first directional light with the most light.
    std::optional<SunSetup> best;
    for (auto [entity, light, placement] : world.query<Entity, const DirectionalLight&, const GlobalTransform&>()) {
        if (!inherited_visible(world, entity)) continue;
        // A tie keeps the earlier light: of 10000, 20000 and 20000 lux, the second is chosen.
        // Hidden lights have already been passed over.
        if (best && best->light.illuminance >= light.illuminance) continue;
        SunSetup sun;
        sun.light = light;
        sun.direction = placement.forward();
        const CascadeShadowConfig* cascades = world.get<CascadeShadowConfig>(entity);
        sun.cascades = cascades ? *cascades : CascadeShadowConfigBuilder{}.build();
        sun.lights_fog = world.has<VolumetricLight>(entity);
        best = sun;
    }
    return best;
}

}  // namespace

// Results are collected first and written afterwards, so no component is inserted while the query
// is being walked.
void compute_visibility(World& world) {
    std::vector<std::pair<Entity, bool>> results;
    for (Entity entity : world.query<Entity, With<Visibility>>())
        results.emplace_back(entity, inherited_visible(world, entity));
    for (auto [entity, visible] : results) {
        const InheritedVisibility* current = world.get<InheritedVisibility>(entity);
        // Mutable access is taken only if the stored value differs, so an unchanged entity is just
        // read.
        if (current == nullptr) world.insert(entity, InheritedVisibility{visible});
        else if (current->visible != visible) world.get_mut<InheritedVisibility>(entity)->visible = visible;
    }
}

namespace {

bool offscreen_video_driver() {
    // SDL returns null when no video driver has been initialised, which counts as not offscreen.
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::string_view(driver) == "offscreen";
}

// A screenshot of the window, read back at the end of this frame.
bool window_capture_pending(World& world) {
    // A request with an image reads that target instead of the window, and one with CapturedPixels
    // has already been served.
    for (const Screenshot& shot : world.query<const Screenshot&, Without<CapturedPixels>>())
        if (!shot.image) return true;
    return false;
}

}  // namespace

// Does nothing without both a renderer and a window. The context is made current before any
// drawing, reading or swapping below.
void render_frame(World& world) {
    auto* handle = world.get_resource<RendererHandle>();
    auto* window = world.get_resource<PrimaryWindowHandle>();
    if (handle == nullptr || !handle->renderer || window == nullptr || !window->window) return;
    window->window->make_current();

    FrameInput frame;
    // Presenting waits for the rasteriser: last frame's is presented only
    // once this frame's game work is done and its scenes are set up.
    auto present_pending = [&] {
        // The flag makes a second call harmless, which matters because this runs both as the
        // renderer's callback and directly after render().
        if (!handle->frame_pending) return;
        window->window->swap_buffers();
        handle->frame_pending = false;
    };
    frame.before_window_drawn = present_pending;
    frame.meshes = &world.resource<Assets<Mesh>>();
    frame.materials = &world.resource<Assets<StandardMaterial>>();
    frame.images = &world.resource<Assets<Image>>();
    frame.ambient = world.resource<AmbientLight>();
    frame.shadow_map_size = world.resource<DirectionalLightShadowMap>().size;
    if (const auto* sampler = world.get_resource<DefaultImageSampler>()) frame.default_sampler = sampler->descriptor;
    frame.sun = sun_of(world);
    for (auto [entity, volume, placement] : world.query<Entity, const FogVolume&, const GlobalTransform&>()) {
        if (!inherited_visible(world, entity)) continue;
        frame.fog_volumes.push_back({placement.matrix, volume});
    }
    frame.window_clear_color = world.resource<ClearColor>().color;
    // RENDER_TRUE_MSAA=1 keeps true multisampling on a software rasteriser, for comparison.
    const char* true_msaa = std::getenv("RENDER_TRUE_MSAA");
    // Unset, or set to anything but exactly "1", leaves edge smoothing allowed.
    frame.smooth_edges_in_software = !(true_msaa && std::string_view(true_msaa) == "1");
    frame.window_unseen = offscreen_video_driver() && !window_capture_pending(world);
    if (const auto* occluders = world.get_resource<WindowOccluders>()) frame.window_occluders = occluders->rects;

    // Filled in step with frame.views, so the same index later finds a camera's entry in
    // out.per_view. An inactive camera must be skipped in both.
    std::vector<Entity> cameras;
    for (auto [entity, camera, placement] :
         world.query<Entity, const Camera&, const GlobalTransform&, With<Camera3d>>()) {
        if (!camera.is_active) continue;
        cameras.push_back(entity);
        frame.views.push_back(view_of(world, entity, camera, placement));
    }
    for (auto [entity, mesh, material, placement] :
         world.query<Entity, const Mesh3d&, const MeshMaterial3d&, const GlobalTransform&>()) {
        // compute_visibility has stored the answer for entities with a Visibility of their own;
        // others have to walk their ancestors here.
        const InheritedVisibility* inherited = world.get<InheritedVisibility>(entity);
        if (inherited ? !inherited->visible : !inherited_visible(world, entity)) continue;
        DrawItem item;
        item.key = entity.bits();
        item.mesh = mesh.handle.id;
        item.material = material.handle.id;
        item.world = placement.matrix;
        item.casts_shadows = !world.has<NotShadowCaster>(entity);
        item.receives_shadows = !world.has<NotShadowReceiver>(entity);
        item.layers = or_default<RenderLayers>(world.get<RenderLayers>(entity));
        frame.items.push_back(item);
    }

    FrameOutput out = handle->renderer->render(frame);
    // Covers a frame in which the callback was not called, for example with no view of the window.
    // The older image has to go out before frame_pending is set again.
    present_pending();
    world.insert_resource(out.stats);

    std::vector<Entity> seen;
    seen.reserve(out.visible_keys.size());
    for (std::uint64_t key : out.visible_keys) seen.push_back(entity_of(key));
    std::vector<Entity> drawable;
    for (const DrawItem& item : frame.items) drawable.push_back(entity_of(item.key));
    // Entities that were drawable last frame but are not now were seen by nobody.
    for (Entity entity : world.query<Entity, With<ViewVisibility>>()) drawable.push_back(entity);
    // An entity can be listed twice, as drawn now and as marked earlier. The second visit finds
    // the value already right and writes nothing.
    for (Entity entity : drawable) {
        bool visible = std::binary_search(seen.begin(), seen.end(), entity);
        const ViewVisibility* current = world.get<ViewVisibility>(entity);
        if (current == nullptr) world.insert(entity, ViewVisibility{visible});
        else if (current->visible != visible) world.get_mut<ViewVisibility>(entity)->visible = visible;
    }
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        VisibleEntities per_view;
        for (std::uint64_t key : out.per_view[i]) per_view.entities.push_back(entity_of(key));
        world.insert(cameras[i], std::move(per_view));
    }

    // Read back what screenshots asked for, before the frame is presented.
    std::vector<std::pair<Entity, Screenshot>> requests;
    // Requests are copied out so that CapturedPixels is inserted after the query ends. Excluding
    // entities that have it means a request is read once.
    for (auto [entity, shot] : world.query<Entity, const Screenshot&, Without<CapturedPixels>>())
        requests.emplace_back(entity, shot);
    for (auto& [entity, shot] : requests) {
        std::optional<Image> pixels =
            shot.image ? handle->renderer->read_image(shot.image->id) : handle->renderer->read_window();
        // Moving the image out leaves the optional engaged, so has_value() still tells success
        // from failure. A failed read stores an empty image with the flag set.
        world.insert(entity, CapturedPixels{pixels ? std::move(*pixels) : Image{}, !pixels.has_value()});
    }
    // On a software rasteriser later frames are handed to it and presented by
    // the next render (a frame's lag for the next frame's game work beside
    // the rasteriser); the first goes on screen at once. A graphics card's
    // driver queues frames itself.
    if (out.stats.frames <= 1 || !handle->renderer->software()) {
        window->window->swap_buffers();
    } else {
        // Hands the queued commands over without waiting for them to finish; the swap is left to
        // present_pending in the next render.
        glFlush();
        handle->frame_pending = true;
    }
}

// Takes requests whose pixels were attached by an earlier render_frame. They are listed before the
// loop because it despawns entities.
void deliver_screenshots(World& world) {
    std::vector<Entity> ready;
    for (Entity entity : world.query<Entity, With<Screenshot>, With<CapturedPixels>>()) ready.push_back(entity);
    for (Entity entity : ready) {
        // The request is copied and its pixels moved out, so neither depends on the entity while
        // the callback has the world to change.
        Screenshot shot = *world.get<Screenshot>(entity);
        CapturedPixels pixels = std::move(*world.get_mut<CapturedPixels>(entity));
        ScreenshotCaptured captured{entity, std::move(pixels.image), std::nullopt, std::nullopt};
        // A failed read skips saving even if a path was given, so no empty file is written.
        if (pixels.failed) {
            captured.error = "nothing to capture: the image is not a camera's target";
        } else if (shot.save_to) {
            auto saved = save_png(captured.image, *shot.save_to);
            if (saved) captured.saved_to = shot.save_to;
            else captured.error = saved.error();
        }
        if (captured.error) engine::module_log("render")->error("Screenshot failed: {}", *captured.error);
        // The callback runs before the message because the message takes `captured` by move.
        // Despawning last ends the request, whether it succeeded or not.
        if (shot.on_captured) shot.on_captured(world, captured);
        world.write_message(std::move(captured));
        world.despawn(entity);
    }
}

void RenderPlugin::build(App& app) {
    app.init_resource<ClearColor>();
    app.init_resource<AmbientLight>();
    app.init_resource<DirectionalLightShadowMap>();
    app.init_resource<RenderStats>();
    app.add_message<ScreenshotCaptured>();
    // Without a window no RendererHandle is inserted here, yet the systems are still added:
    // visibility is computed and render_frame returns early.
    if (auto* window = app.world().get_resource<PrimaryWindowHandle>(); window && window->window) {
        // Both the GL strings and the GlRenderer constructor need a current context.
        window->window->make_current();
        app.insert_resource(RendererInfo{gl_string(GL_VENDOR), gl_string(GL_RENDERER), gl_string(GL_VERSION)});
        // The lambda asks the window for its size whenever it is called, so a resize needs no new
        // renderer.
        SdlWindow* sdl = window->window.get();
        app.insert_resource(
            RendererHandle{window->window, std::make_shared<GlRenderer>([sdl] { return sdl->drawable_size(); })});
    }
    app.add_systems(First, deliver_screenshots);
    // The chain fixes the order: render_frame reads the InheritedVisibility that
    // compute_visibility has just written.
    app.add_systems(Last,
                    chain(compute_visibility, render_frame) | in_set<RenderSystems>() | after(apply_window_settings));
}

}  // namespace engine

/*
 * Puts the interface into the app's schedule and hands what it draws to the renderer. PreUpdate
 * refreshes the viewport and runs the pointer step, PostUpdate lays the tree out, and Last turns
 * the result into draw lists just before rendering. Those lists travel through one UiOverlay,
 * shared by the system that fills it and the callback that finish gives the renderer. build must
 * run before finish, which reads the overlay resource that build creates.
 */
#include "engine/ui/ui_plugin.hpp"

#include <algorithm>
#include <vector>

#include "engine/assets/asset_plugin.hpp"
#include "engine/input/input_plugin.hpp"
#include "engine/query.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/ui/ui_gl_pass.hpp"
#include "engine/window/window.hpp"

namespace engine {

namespace {

// What the overlay draws; shared between the frame's last system and the
// renderer's overlay call.
struct UiOverlay {
    UiDrawList list;  // the window's
    struct ImageList {
        AssetId image;
        glm::uvec2 size{0};
        UiDrawList list;
    };
    std::vector<ImageList> image_lists;  // trees drawn into cameras' images
    std::shared_ptr<GlyphAtlas> atlas;
    // Refreshed each frame by prepare_ui_draw; while null, the trees for images are not drawn.
    const Assets<Image>* images = nullptr;
    SamplerDescriptor default_sampler = SamplerDescriptor::linear();
    std::unique_ptr<UiGlPass> pass;
};

// Holds a pointer so that the world's resource and the renderer's callback refer to the same
// overlay.
struct UiOverlayState {
    std::shared_ptr<UiOverlay> overlay = std::make_shared<UiOverlay>();
};

// Called from both build and finish, so an AssetServer that appears between the two still gets the
// font loader. Once Assets<Font> exists, a further call does nothing.
void register_fonts(App& app) {
    if (app.world().contains_resource<Assets<Font>>()) return;
    AssetServer* server = app.world().get_resource<AssetServer>();
    if (server == nullptr) return;
    register_asset_type<Font>(app);
    server->register_loader<Font>({"ttf", "otf"}, [](std::span<const std::uint8_t> bytes, std::string_view) {
        return Font::from_bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    });
}

void prepare_ui_draw(World& world) {
    UiOverlay& overlay = *world.resource<UiOverlayState>().overlay;
    overlay.atlas = world.resource<UiGlyphAtlas>().atlas;
    overlay.list = build_ui_draw_list(world, *overlay.atlas);
    // Only the window's list counts here; trees drawn into images cover nothing in the window.
    world.insert_resource(WindowOccluders{opaque_rects(overlay.list)});
    overlay.image_lists.clear();
    std::vector<ComputedUiTarget> targets;
    // Every node of an image tree carries the target, so 40 nodes sharing one image and size must
    // give one list, not 40.
    for (const ComputedUiTarget& target : world.query<const ComputedUiTarget&>())
        if (std::find(targets.begin(), targets.end(), target) == targets.end()) targets.push_back(target);
    for (const ComputedUiTarget& target : targets)
        overlay.image_lists.push_back(UiOverlay::ImageList{target.image, glm::uvec2(target.size),
                                                           build_ui_draw_list(world, *overlay.atlas, target.image)});
    overlay.images = world.get_resource<Assets<Image>>();
    // Without the resource the sampler keeps its last value, linear at first.
    if (const DefaultImageSampler* sampler = world.get_resource<DefaultImageSampler>())
        overlay.default_sampler = sampler->descriptor;
}

}  // namespace

void sync_ui_viewport(World& world) {
    for (const WindowSettings& settings : world.query<const WindowSettings&, With<PrimaryWindow>>()) {
        const UiViewport viewport{{settings.resolution.width, settings.resolution.height},
                                  settings.resolution.scale_factor()};
        // Replaces the resource only when the size or scale differs. With no primary window the
        // loop body never runs, and a viewport set by hand stays.
        const UiViewport* current = world.get_resource<UiViewport>();
        if (current == nullptr || current->logical_size != viewport.logical_size ||
            current->scale_factor != viewport.scale_factor)
            world.insert_resource(viewport);
        return;
    }
}

void ui_layout_system(World& world) {
    // Synced again because systems since PreUpdate may have resized the window; layout then uses
    // the new size in the same frame.
    sync_ui_viewport(world);
    update_ui_layout(world);
}

void UiPlugin::build(App& app) {
    app.init_resource<UiScale>();
    app.init_resource<UiViewport>();
    app.init_resource<UiStack>();
    app.init_resource<UiGlyphAtlas>();
    app.init_resource<UiOverlayState>();
    register_fonts(app);
    app.add_systems(PreUpdate, [](World& world) {
        sync_ui_viewport(world);
        ui_pointer_system(world);
    } | after<InputSystems>() | in_set<UiPointerSystems>());
    app.add_systems(PostUpdate, ui_layout_system | in_set<UiSystems>());
    app.add_systems(Last, prepare_ui_draw | before<RenderSystems>());
}

void UiPlugin::finish(App& app) {
    register_fonts(app);
    // Without an asset server no loader is registered, but code that asks for Assets<Font> still
    // finds the resource.
    if (!app.world().contains_resource<Assets<Font>>()) app.init_resource<Assets<Font>>();
    RendererHandle* handle = app.world().get_resource<RendererHandle>();
    if (handle == nullptr || !handle->renderer) return;
    GlRenderer* renderer = handle->renderer.get();
    std::shared_ptr<UiOverlay> overlay = app.world().resource<UiOverlayState>().overlay;
    // The callback shares ownership of the overlay but holds the renderer as a bare pointer, so it
    // must not be called once the renderer is gone.
    renderer->set_overlay([overlay, renderer](glm::uvec2 window_size) {
        // No atlas means prepare_ui_draw has not run yet, so there is nothing to draw.
        if (!overlay->atlas) return;
        if (!overlay->pass) overlay->pass = std::make_unique<UiGlPass>();
        if (overlay->images != nullptr) {
            for (const UiOverlay::ImageList& target : overlay->image_lists)
                overlay->pass->draw_into_image(target.list, target.image, target.size, *overlay->atlas, *renderer,
                                               *overlay->images, overlay->default_sampler);
        }
        overlay->pass->draw(overlay->list, window_size, *overlay->atlas, *renderer, overlay->images,
                            overlay->default_sampler);
    });
}

}  // namespace engine

#pragma once
// The interface in the application.
//
//   app.add_plugins(WindowPlugin{...}, InputPlugin{}, AssetPlugin{}, RenderPlugin{}, UiPlugin{});
//   Entity panel = commands.spawn(Node{.width = Val::px(300), .flex_direction = FlexDirection::Column},
//                                 BackgroundColor{Color::srgb(0.1f, 0.1f, 0.1f)}).id();
//   commands.spawn(Node{}, Text::plain("Start", TextFont{font, 24.0f})).set_parent(panel);
//   commands.spawn(Node{.width = Val::px(120), .height = Val::px(40)}, Interaction::None,
//                  ImageNode{...}).set_parent(panel);
//
// Each frame: PreUpdate reads the pointer into every node's Interaction and
// scrolls (after the input, against the previous layout); PostUpdate lays
// the tree out (set UiSystems); Last turns it into quads that the renderer
// draws after every camera's scene: into the window, or, for a root with a
// UiTargetCamera whose camera draws into an image, into that image.

#include <memory>

#include "engine/app.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/style.hpp"
#include "engine/ui/text.hpp"
#include "engine/ui/ui_draw.hpp"
#include "engine/ui/ui_layout.hpp"

namespace engine {

struct UiSystems {};
// The pointer step that turns the cursor and buttons into each node's Interaction.
struct UiPointerSystems {};

// The glyph atlas the interface draws text from.
struct UiGlyphAtlas {
    std::shared_ptr<GlyphAtlas> atlas = std::make_shared<GlyphAtlas>();
};

struct UiPlugin {
    void build(App& app);
    void finish(App& app);
};

// Copies the primary window's size and scale factor into UiViewport.
void sync_ui_viewport(World& world);
// PostUpdate: the viewport, then the layout.
void ui_layout_system(World& world);

}  // namespace engine

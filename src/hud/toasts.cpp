/*
 * Holds messages in a bounded queue and shows them one at a time in a single banner that is
 * spawned once and reused. Producers fill the queue through push; update_toasts then runs in
 * Update and makes the banner as soon as the icon cache exists. On later frames it calls advance
 * and copies the current toast into the banner's nodes, which it finds by their marker components.
 * The elapsed time in Toasts decides both how long a toast stays and how far it has slid in.
 */
#include "hud/toasts.hpp"

#include <algorithm>
#include <cmath>

#include "app/phases.hpp"
#include "armory/armory_record.hpp"
#include "engine/app.hpp"
#include "engine/query.hpp"
#include "engine/time.hpp"
#include "engine/ui/text.hpp"
#include "engine/ui/ui_draw.hpp"
#include "engine/world.hpp"
#include "hud/hud.hpp"
#include "world/texture_lookup.hpp"

namespace toasts {

// The banner's frame and the picture of a toast whose icon the cache lacks.
const texture_lookup::Declared toast_textures{"toast", "gold"};

using engine::Val;

void Toasts::push(std::string title, std::string message, std::string icon) {
    // The icon is left out of the comparison, so a repeat that differs in its icon alone is
    // dropped too.
    const auto same = [&](const Toast& t) { return t.title == title && t.message == message; };
    // The toast on screen does not count towards the limit: 16 can wait while one shows.
    if ((current && same(*current)) || std::ranges::any_of(queue, same) || queue.size() >= QUEUE_LIMIT) return;
    queue.push_back(Toast{std::move(title), std::move(message), std::move(icon)});
}

// Makes one change a call: when a toast expires, the next one comes on in the following call, so
// the banner is hidden for a frame between two toasts.
void Toasts::advance(float dt) {
    if (!current) {
        if (!queue.empty()) {
            current = std::move(queue.front());
            queue.pop_front();
        }
        // Also reset on idle frames, so a new toast starts its slide at 0 and the frame that
        // brings it on adds no time.
        elapsed = 0.0f;
        return;
    }
    elapsed += dt;
    if (elapsed > SHOWN_SECONDS) current.reset();
}

// Quartic ease-out. At 0 s it gives 16 - 352 = -336, the banner's full width beyond the edge; at
// 0.11 s, a is 0.5 and the result 16 - 22 = -6; from 0.22 s on it rests at 16.
float slide_right(float elapsed) {
    // Without the upper clamp a would turn negative, its fourth power would grow again and the
    // banner would slide back out.
    const float t = std::min(std::max(elapsed / SLIDE_SECONDS, 0.0f), 1.0f);
    const float a = 1.0f - t;
    return 16.0f - 352.0f * a * a * a * a;
}

namespace {

void spawn_banner(engine::Commands& commands, const hud::IconCache& icons) {
    engine::Node root;
    root.position_type = engine::PositionType::Absolute;
    root.right = Val::px(16);
    root.top = Val::px(16);
    root.width = Val::px(336);
    root.height = Val::px(72);
    root.align_items = engine::AlignItems::Center;
    root.column_gap = Val::px(12);
    // Hidden until update_toasts finds a current toast.
    root.display = engine::Display::None;
    engine::ImageNode frame = engine::ImageNode::of(hud::required_image(icons, "toast"));
    frame.image_mode = engine::NodeImageMode::sliced(engine::TextureSlicer{glm::vec4(4.0f), 2.0f});
    // Above the results screen (121), so an achievement earned as a run ends is not dimmed
    // behind its backdrop; below the options screen (130).
    const engine::Entity banner =
        commands.spawn(root, frame, ToastRoot{}, engine::ZIndex{100}, engine::GlobalZIndex{TOAST_LAYER}).id();

    engine::Node icon;
    icon.width = Val::px(36);
    icon.height = Val::px(36);
    icon.margin.left = Val::px(12);
    engine::ImageNode picture = engine::ImageNode::of(hud::required_image(icons, "gold"));
    picture.image_mode = engine::NodeImageMode::stretch();
    commands.spawn(icon, picture, ToastIcon{}).set_parent(banner);

    engine::Node column;
    column.flex_direction = engine::FlexDirection::Column;
    column.row_gap = Val::px(4);
    const engine::Entity texts = commands.spawn(column).set_parent(banner).id();
    // Both lines start empty; the flag in ToastText tells update_toasts which of the two strings a
    // line receives.
    const auto line = [&](bool title, engine::Color colour) {
        commands
            .spawn(engine::Node{}, engine::Text::plain("", engine::TextFont{icons.font, 16.0f}, colour),
                   engine::TextShadow{glm::vec2(2.0f, 2.0f), engine::Color::srgba(0.0f, 0.0f, 0.0f, 0.85f)},
                   ToastText{title})
            .set_parent(texts);
    };
    line(true, engine::Color::srgb_u8(255, 235, 100));
    line(false, engine::Color::white());
}

}  // namespace

void update_toasts(engine::Commands commands, engine::ResMut<Toasts> toasts, engine::OptionalRes<hud::IconCache> icons,
                   engine::Res<engine::Time<>> time, engine::OptionalRes<armory::Armory> armory,
                   engine::Query<engine::Node&, engine::With<ToastRoot>> roots,
                   engine::Query<engine::Text&, const ToastText&> lines,
                   engine::Query<engine::ImageNode&, engine::With<ToastIcon>> pictures) {
    if (!icons) return;
    // Returns before advance, so no toast uses up its time while there is no banner to show it.
    if (roots.count() == 0) {
        spawn_banner(commands, *icons);
        return;
    }
    toasts->advance(time->delta_secs());

    const bool at_bottom = armory && armory->visible;
    for (engine::Node& node : roots) {
        // The opposite edge goes back to auto in each case, so that no offset from the other
        // placement is left when the armory opens or closes.
        node.top = at_bottom ? Val::auto_() : Val::px(16);
        node.bottom = at_bottom ? Val::px(16) : Val::auto_();
        node.display = toasts->current ? engine::Display::Flex : engine::Display::None;
        node.right = Val::px(slide_right(toasts->elapsed));
    }
    if (!toasts->current) return;
    for (auto [text, flag] : lines)
        engine::set_text(text, flag.title ? toasts->current->title : toasts->current->message);
    // Only a key the cache holds as it is; anything else shows the gold fallback.
    const std::string& key = toasts->current->icon;
    const auto image =
        texture_lookup::has(icons->images, key) ? hud::icon_handle(*icons, key) : hud::required_image(*icons, "gold");
    for (engine::ImageNode& picture : pictures) picture.image = image;
}

void ToastPlugin::build(engine::App& app) {
    app.init_resource<Toasts>();
    app.add_systems(engine::Update, update_toasts | engine::in_set<phases::AfterInterface>());
}

}  // namespace toasts

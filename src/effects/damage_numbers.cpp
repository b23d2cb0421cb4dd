/*
 * Turns queued hits into rising, fading interface texts. push_hit_popup fills the run's queue;
 * update_popups empties it, folds it into groups, and adds each group to a young popup of the same
 * target and style or spawns a new one. It then ages, places and fades the popups that were there
 * before this update. Placement needs a primary window and exactly one 3D camera besides previews,
 * and without them the queue is left waiting. PopupClock remembers the run's epoch, so that a new
 * one starts with no old numbers.
 */
#include "effects/damage_numbers.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <glm/mat4x4.hpp>

#include "app/phases.hpp"
#include "app/settings_state.hpp"
#include "engine/app.hpp"
#include "engine/render/camera.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/style.hpp"
#include "engine/ui/text.hpp"
#include "engine/window/window.hpp"
#include "engine/window/window_plugin.hpp"
#include "engine/world.hpp"
#include "hud/icon_cache.hpp"
#include "preview/preview.hpp"
#include "scene/gameplay_state.hpp"
#include "support/numbers.hpp"

namespace damage_numbers {

namespace {

const engine::Color PLAYER_RED = engine::Color::srgb(255.0f / 255.0f, 95.0f / 255.0f, 85.0f / 255.0f);
const engine::Color CRITICAL_GOLD = engine::Color::srgb(255.0f / 255.0f, 214.0f / 255.0f, 66.0f / 255.0f);

// The player's colour wins over the critical one, so a critical hit on the player is red and told
// apart by its size and mark.
engine::Color popup_colour(std::uint32_t target, bool critical) {
    if (target == PLAYER_TARGET) return PLAYER_RED;
    return critical ? CRITICAL_GOLD : engine::Color::white();
}

engine::Color with_alpha(engine::Color colour, float alpha) {
    colour.alpha = alpha;
    return colour;
}

}  // namespace

std::string popup_text(float amount, bool critical) {
    const double exact = static_cast<double>(amount);
    std::string text;
    // Amounts just below 1 may round up and read "1.0", as 0.97 does. At 0.05 the text is already
    // "0.1", so "0.0" never appears.
    if (amount >= 1.0f) text = fmt::format("{:.0f}", exact);
    else if (amount < 0.05f) text = "<0.1";
    else text = fmt::format("{:.1f}", exact);
    text = numbers::group_digits(text);
    return critical ? fmt::format("{}!", text) : text;
}

void push_hit_popup(std::vector<combat::HitPopup>& queue, std::uint32_t target, glm::vec3 position, float amount,
                    bool critical) {
    // One NaN or infinite amount would spoil the sum of every group and popup it is added to, so
    // it is refused here. A full queue drops the new hit and keeps the old ones.
    if (!std::isfinite(amount) || !(amount > 0.0f) || queue.size() >= combat::MAX_HIT_POPUPS) return;
    position.y += 1.55f;
    queue.push_back(combat::HitPopup{target, position, amount, static_cast<std::uint8_t>(critical ? 1 : 0)});
}

std::vector<HitGroup> fold_hits(const std::vector<combat::HitPopup>& hits) {
    std::vector<HitGroup> groups;
    for (const combat::HitPopup& hit : hits) {
        const bool critical = hit.style == 1;
        auto same = std::ranges::find_if(
            groups, [&](const HitGroup& g) { return g.target == hit.enemy && g.critical == critical; });
        // A known group still grows once the list is full; only hits that need a new group are
        // dropped. The group keeps the position of its first hit. Hits of 3 and 4 and a critical 5
        // on one enemy give two groups, 7 and 5.
        if (same != groups.end()) {
            same->amount += hit.amount;
        } else if (groups.size() < MAX_GROUPS) {
            groups.push_back({hit.enemy, hit.position, hit.amount, critical});
        }
    }
    return groups;
}

// The cycles of five and three only repeat together after 15 popups, so neighbours in time rarely
// overlap. n = 1 gives -0.3 across and 0.24 up. The shift is along the world's x axis, not the
// camera's.
glm::vec3 jitter(std::uint32_t n) {
    return {(static_cast<float>(n % 5) - 2.0f) * 0.3f, static_cast<float>(n % 3) * 0.24f, 0.0f};
}

// Age 0.8 gives 4 * 0.1 = 0.4.
float fade_alpha(float age) { return std::clamp(4.0f * (LIFE_SECONDS - age), 0.0f, 1.0f); }

std::optional<glm::vec2> world_to_viewport(const glm::mat4& world_from_view, const glm::mat4& projection,
                                           glm::vec2 viewport, glm::vec3 point) {
    if (viewport.x <= 0.0f || viewport.y <= 0.0f) return std::nullopt;
    const glm::vec4 clip = projection * glm::inverse(world_from_view) * glm::vec4(point, 1.0f);
    // This must come before the division: a negative w would mirror a point behind the camera onto
    // the screen, and zero has no quotient.
    if (clip.w <= 0.0f) return std::nullopt;
    const glm::vec3 ndc = glm::vec3(clip) / clip.w;
    // Expects a projection with depth from -1 to 1. x and y are not tested, so a point beside the
    // screen still gets coordinates, outside the viewport.
    if (ndc.z < -1.0f || ndc.z > 1.0f) return std::nullopt;
    // y is flipped because it points up in clip space and down on screen. In a 1280 by 720
    // viewport, (0, 0.5) becomes (640, 180).
    return glm::vec2((ndc.x + 1.0f) * 0.5f * viewport.x, (1.0f - ndc.y) * 0.5f * viewport.y);
}

namespace {

struct View {
    glm::mat4 world_from_view{1.0f};
    glm::mat4 projection{1.0f};
    glm::vec2 viewport{0.0f};
    float scale = 1.0f;
};

std::optional<View> main_view(engine::World& world) {
    const auto* window = engine::primary_window(world);
    if (!window) return std::nullopt;
    std::optional<View> view;
    std::size_t cameras = 0;
    for (auto [placement, projection] :
         world.query<const engine::GlobalTransform&, const engine::Projection*, engine::With<engine::Camera3d>,
                     engine::Without<preview::PreviewCamera>>()) {
        ++cameras;
        View found;
        found.world_from_view = placement.matrix;
        found.viewport = glm::vec2(window->resolution.width, window->resolution.height);
        found.projection = engine::projection_matrix(
            projection ? *projection : engine::Projection{engine::PerspectiveProjection{}}, found.viewport);
        found.scale = window->resolution.scale_factor();
        view = found;
    }
    // With several cameras there is no telling which one the numbers belong to, so the caller gets
    // none, as it does without a camera.
    if (cameras != 1) return std::nullopt;
    return view;
}

void despawn_popups(engine::World& world) {
    // The entities are gathered first, because despawning changes the storage the query is
    // walking.
    std::vector<engine::Entity> popups;
    for (engine::Entity e : world.query<engine::Entity, engine::With<Popup>>()) popups.push_back(e);
    for (engine::Entity e : popups) world.despawn(e);
}

void spawn_popup(engine::World& world, const HitGroup& group, glm::vec3 position, engine::Handle<engine::Font> font) {
    engine::Node node;
    // A new popup stays hidden until the next update places it; otherwise it would show for a
    // frame at an unset position.
    node.display = engine::Display::None;
    node.position_type = engine::PositionType::Absolute;
    engine::TextFont text_font{font, group.critical ? 29.0f : 22.0f};
    world.spawn(Popup{0.0f, group.target, position, group.amount, group.critical},
                engine::Text::plain(popup_text(group.amount, group.critical), text_font,
                                    popup_colour(group.target, group.critical)),
                engine::TextShadow{glm::vec2(2.0f, 2.0f), engine::Color::srgba(0.0f, 0.0f, 0.0f, 1.0f)}, node,
                engine::FocusPolicy::Pass, engine::ZIndex{12});
}

bool choice_hides(const combat::RunState& state) { return gameplay::choice_gate_closed(state); }

}  // namespace

void update_popups(engine::World& world) {
    auto* state = world.get_resource<combat::RunState>();
    auto* clock = world.get_resource<PopupClock>();
    const auto* session = world.get_resource<gameplay::Session>();
    const auto* icons = world.get_resource<hud::IconCache>();
    if (!state || !clock || !session || !icons) return;
    const auto view = main_view(world);
    if (!view) return;
    const auto* options = world.get_resource<settings::Settings>();
    // Missing settings count as switched on. Clearing the queue keeps old hits from appearing when
    // the option is turned on again.
    if (options && !options->damage_numbers) {
        state->hit_popups.clear();
        despawn_popups(world);
        return;
    }
    // Both the popups and the hits still queued are dropped, and the count restarts so that the
    // jitter sequence begins anew.
    if (clock->area != state->epoch) {
        despawn_popups(world);
        clock->area = state->epoch;
        clock->count = 0;
        state->hit_popups.clear();
        return;
    }
    const bool frozen = session->paused || choice_hides(*state) || state->dead || state->won;
    std::vector<combat::HitPopup> hits = std::move(state->hit_popups);
    // A moved-from vector is valid but its contents are unspecified, so it is set to empty
    // explicitly.
    state->hit_popups = {};
    const std::vector<HitGroup> groups = fold_hits(hits);

    std::vector<engine::Entity> existing;
    // Taken before any spawn, so popups created below are neither merged into nor aged during this
    // update.
    for (engine::Entity e : world.query<engine::Entity, engine::With<Popup>>()) existing.push_back(e);
    // The comparison guards the unsigned subtraction, which would wrap to a huge budget with more
    // than 96 popups.
    std::size_t budget = existing.size() >= MAX_POPUPS ? 0 : MAX_POPUPS - existing.size();
    for (const HitGroup& group : groups) {
        bool merged = false;
        for (engine::Entity e : existing) {
            // Merging changes the amount and the text but leaves age and position, so steady hits
            // cannot keep one popup alive: after 0.16 seconds the next group needs its own.
            Popup* popup = world.get_mut<Popup>(e);
            if (!popup || popup->age >= MERGE_SECONDS || popup->target != group.target ||
                popup->critical != group.critical)
                continue;
            popup->amount += group.amount;
            if (auto* text = world.get_mut<engine::Text>(e))
                engine::set_text(*text, popup_text(popup->amount, popup->critical));
            merged = true;
            break;
        }
        if (merged || budget == 0) continue;
        ++clock->count;
        spawn_popup(world, group, group.position + jitter(clock->count), icons->font);
        --budget;
    }

    const float dt = world.resource<engine::Time<engine::Virtual>>().delta_secs();
    // An automatic pause leaves the numbers standing still on screen. A manual pause, death or
    // victory hides them, and an open choice hides them in either case.
    const bool hide_all = choice_hides(*state) || (frozen && !session->auto_paused);
    std::vector<engine::Entity> expired;
    for (engine::Entity e : existing) {
        Popup* popup = world.get_mut<Popup>(e);
        engine::Node* node = world.get_mut<engine::Node>(e);
        if (!popup || !node) continue;
        if (!frozen) popup->age += dt;
        if (popup->age >= LIFE_SECONDS) {
            expired.push_back(e);
            continue;
        }
        if (hide_all) {
            node->display = engine::Display::None;
            continue;
        }
        // The height is computed from the age and not added up, so it does not depend on the frame
        // rate; it reaches 0.81 at the end of the life.
        const glm::vec3 point = popup->position + glm::vec3(0.0f, RISE_PER_SECOND * popup->age, 0.0f);
        const auto at = world_to_viewport(view->world_from_view, view->projection, view->viewport, point);
        if (!at) {
            node->display = engine::Display::None;
        } else {
            node->display = engine::Display::Flex;
            // The offset is subtracted after scaling and so does not grow with the scale: x = 100
            // at scale 2 gives 178.
            node->left = engine::Val::px(at->x * view->scale - 22.0f);
            node->top = engine::Val::px(at->y * view->scale - 16.0f);
        }
        const float alpha = fade_alpha(popup->age);
        if (auto* text = world.get_mut<engine::Text>(e))
            for (auto& span : text->spans) span.color = with_alpha(span.color, alpha);
        if (auto* shadow = world.get_mut<engine::TextShadow>(e)) shadow->color = with_alpha(shadow->color, alpha);
    }
    for (engine::Entity e : expired) world.despawn(e);
}

void DamageNumbersPlugin::build(engine::App& app) {
    app.init_resource<PopupClock>();
    app.add_systems(engine::Update, update_popups | engine::in_set<phases::Presentation>());
}

}  // namespace damage_numbers

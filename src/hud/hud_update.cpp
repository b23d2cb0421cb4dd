// The per-frame systems that write the run state into the HUD's nodes.

#include <cmath>

#include <fmt/format.h>

#include "app/menu_scale.hpp"
#include "app/probe_status.hpp"
#include "app/settings_state.hpp"
#include "app/voice_gain.hpp"
#include "armory/armory_record.hpp"
#include "combat/bosses.hpp"
#include "engine/query.hpp"
#include "engine/render/visibility.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/ui_draw.hpp"
#include "engine/ui/ui_layout.hpp"
#include "engine/window/window.hpp"
#include "engine/window/window_plugin.hpp"
#include "engine/world.hpp"
#include "hud/buff_hud.hpp"
#include "hud/hud.hpp"
#include "hud/hud_view.hpp"
#include "hud/toasts.hpp"
#include "meta/profile_records.hpp"
#include "run/loot.hpp"
#include "run/physics.hpp"
#include "scene/gameplay_state.hpp"
#include "support/numbers.hpp"
#include "test_protocol/launch_options.hpp"

namespace hud {

using engine::Color;
using engine::Val;

namespace {

// Like the setters below, it compares first and writes just a real difference, so a steady state
// leaves the component as it is. Showing means Flex: a node that needs another display mode must
// not go through here.
void set_display(engine::Node& node, bool shown) {
    const engine::Display display = shown ? engine::Display::Flex : engine::Display::None;
    if (node.display != display) node.display = display;
}

// Colours the first span alone, and skips a text without spans, for which front() would be
// undefined.
void set_colour(engine::Text& text, Color colour) {
    if (!text.spans.empty() && !(text.spans.front().color == colour)) text.spans.front().color = colour;
}

// The size is snapped before the comparison. Comparing the raw size would rewrite the font each
// frame whenever the two differ.
void set_size(engine::Text& text, float size) {
    const float snapped = snapped_font_size(size);
    if (!text.spans.empty() && text.spans.front().font.font_size != snapped)
        text.spans.front().font.font_size = snapped;
}

// Handles are compared by id, so choosing the same icon again does not replace the handle.
void set_image(engine::ImageNode& image, const engine::Handle<engine::Image>& handle) {
    if (image.image.id != handle.id) image.image = handle;
}

void set_tint(engine::ImageNode& image, Color colour) {
    if (!(image.color == colour)) image.color = colour;
}

// The window's logical interface size by the shared menu scale, and its physical size.
struct Screen {
    float width = 1280.0f;  // physical
    float height = 720.0f;
    float logical_width = 1280.0f;
    float logical_height = 720.0f;
    float menu_scale = 1.0f;
    // The width the play layer is laid out in, in its own pixels: the minimap and the boss
    // bars share it, whatever the menu scale does to the hotbar group.
    float layout_width = 1280.0f;
};

// The layout width comes from the interface viewport and the rest from the window. Without a
// window the 1280 by 720 defaults stay, at menu scale 1, though the layout width may already be
// set.
Screen screen_of(engine::World& world) {
    Screen screen;
    if (const auto* viewport = world.get_resource<engine::UiViewport>())
        screen.layout_width = viewport->physical_size().x / engine::ui_pixel_scale(world);
    auto* window = engine::primary_window(world);
    if (!window) return screen;
    const auto& r = window->resolution;
    screen.width = static_cast<float>(r.physical_width());
    screen.height = static_cast<float>(r.physical_height());
    const float s = menu_layout::menu_scale(screen.width, screen.height, r.scale_factor());
    screen.menu_scale = s;
    // Cut to whole logical pixels: 1000 physical pixels at menu scale 1.5 give 666, not 666.67.
    screen.logical_width = std::trunc(screen.width / s);
    screen.logical_height = std::trunc(screen.height / s);
    return screen;
}

// Everything one frame of the HUD update reads besides the run state.
struct Frame {
    // The run state, interface state and icons are references into the world's resources, while
    // settings, session and options are copies. A Frame is therefore good for one update and must
    // not be kept.
    const combat::RunState& state;
    const UiState& ui;
    const IconCache& icons;
    const settings::Settings settings;
    const gameplay::Session session;
    const run_rules::RunOptions next_options;
    const profile::ProfileStore* profile = nullptr;
    glm::vec3 player{0.0f};
    float max_hp = 1.0f;
    Screen screen;
    bool ready = false;
    bool plays_run_without_menus = false;
    bool options_open = false;
    bool toast_active = false;
    bool ended = false;
    bool armory_shown = false;
    // Borrowed pointers, valid for this frame's update. An enemy's position in the list is the
    // index of its bar.
    std::vector<const combat::Enemy*> bars;
    // One entry per hotbar slot, empty for a slot without an upgrade. The number indexes both the
    // ranks and UPGRADE_ICONS.
    std::array<std::optional<std::uint64_t>, 6> hotbar{};
    std::optional<ClassCharge> charge;
    float boss_bar = BOSS_BAR_WIDTH;  // the width of every boss bar this frame
};

// Chooses the words for one label. What the index means depends on the kind: a card, a hotbar
// slot, a boss bar or an option row. An index with nothing to show gives an empty text.
std::string label_text(const Frame& f, const Label& label) {
    const auto& s = f.state;
    const auto& p = s.progress;
    const std::uint32_t seconds = run_seconds(s.elapsed);
    const std::size_t i = static_cast<std::size_t>(label.index);
    switch (label.kind) {
        case Label::RunTimer: return clock_text(seconds);
        case Label::Kills: return fmt::format("{} defeated", s.kills);
        case Label::NextBoss: return next_boss_text(s);
        case Label::Level: return std::to_string(p.level);
        case Label::Coordinates:
            // Rounded down, not towards zero, so x -0.5 reads as -1 while 0.5 reads as 0.
            return fmt::format("X: {}  Z: {}", static_cast<long long>(std::floor(f.player.x)),
                               static_cast<long long>(std::floor(f.player.z)));
        // Rounded up so that a living player does not read as zero: 0.2 health shows as 1.
        case Label::Health: return fmt::format("{:.0f} / {:.0f}", std::ceil(s.hp), std::ceil(f.max_hp));
        case Label::Shield: return fmt::format("{:.0f}", std::ceil(s.arsenal.shield));
        case Label::Rage: return fmt::format("{:.0f} / 100", std::clamp(s.extras.rage_meter, 0.0f, 100.0f));
        case Label::Gold: return std::to_string(p.gold);
        case Label::ChestPrice: return std::to_string(p.chest_price);
        // Capped to match the five charge pictures, so seven charges still read "5 / 5".
        case Label::ClassCharges: return f.charge ? fmt::format("{} / 5", std::min(f.charge->count, 5u)) : "";
        case Label::Notice: return notice_text(s, f.session.paused);
        case Label::Prompt: return prompt_text(s, f.player);
        case Label::OverlayTitle: return overlay_title(s, f.ui.started);
        case Label::OverlaySubtitle: return overlay_subtitle(s, {f.ready, f.ui.started});
        case Label::OverlayButton: return overlay_button(s, {f.ready, f.ui.started});
        case Label::CardTitle: return card_texts(s, i, f.ui.banish_mode).title;
        case Label::CardDescription: return card_texts(s, i, f.ui.banish_mode).description;
        case Label::ChoiceHeading: return choice_heading(s);
        case Label::CardBadge: return card_texts(s, i, f.ui.banish_mode).badge;
        case Label::CardRarity: {
            const auto rarity = card_texts(s, i, f.ui.banish_mode).rarity;
            return rarity ? std::string(equipment::rarity_name(*rarity)) : "";
        }
        case Label::CardKind: return card_texts(s, i, f.ui.banish_mode).kind;
        case Label::CardStats: return card_texts(s, i, f.ui.banish_mode).stats;
        case Label::CardFooter: return card_texts(s, i, f.ui.banish_mode).footer;
        case Label::SlotCooldown: {
            // Checked before the array is indexed, since operator[] on it has no bounds check of
            // its own.
            if (i > 5) support::stop("hud: a hotbar slot above 5");
            if (!f.hotbar[i]) return {};
            const float left = slot_cooldown(s, *f.hotbar[i]);
            // Below this limit one decimal would print "0.0", as 0.04 would, so the number
            // disappears instead.
            return left > 0.05f ? fmt::format("{:.1f}", left) : "";
        }
        case Label::SlotRank:
            if (i > 5) support::stop("hud: a hotbar slot above 5");
            return f.hotbar[i] ? std::to_string(p.ranks[*f.hotbar[i]]) : "";
        // There can be more bar labels than bosses; the spare ones get an empty text and must not
        // index the list.
        case Label::Boss: return i < f.bars.size() ? boss_label(*f.bars[i]) : "";
        case Label::BossStatus: return i < f.bars.size() ? bosses::bar_label(s, f.bars[i]->id) : "";
        case Label::MapTitle: return "Vovovo Vuzar | Map";
        case Label::OptionValue: return fmt::format("{}%", option_value(f.next_options, i));
        // The selected row is marked by the same test that colours it in `style_label`. `at`
        // throws for a row without a name.
        case Label::OptionName: return (f.ui.option_row == i ? "> " : "  ") + std::string(OPTION_NAMES.at(i));
        case Label::RewardRate:
            return fmt::format("Talent XP reward: {:.0f}%", reward_multiplier(f.next_options) * 100.0f);
        // A started run shows the options it was started with; before that, the ones chosen for
        // the next run are shown.
        case Label::OptionsSummary: return options_summary(f.ui.started ? s.options : f.next_options, f.ui.started);
        case Label::TalentProgress: return talent_progress(s, f.profile);
        case Label::ChoiceHint: return choice_hint(s, f.ui.banish_mode);
        case Label::RerollLabel: return reroll_label(s);
        case Label::BanishLabel: return banish_label(s, f.ui.banish_mode);
        case Label::ChoiceStatus: return choice_status(s);
    }
    // Reached by a kind without a case. Leaving out a default lets the compiler warn when a new
    // kind is not handled.
    return {};
}

// Shown state, colour and size of the labels that have more than a text.
void style_label(const Frame& f, const Label& label, engine::Text& text, engine::Node& node) {
    const auto& s = f.state;
    const std::size_t i = static_cast<std::size_t>(label.index);
    // Measured in logical pixels, so a window 1080 pixels high counts as small at menu scale 1.5,
    // where it is 720.
    const bool small = f.screen.logical_height < 800.0f;
    const Color grey = Color::srgb_u8(150, 150, 150);
    switch (label.kind) {
        case Label::RunTimer:
        case Label::Kills:
        case Label::Coordinates:
        case Label::Prompt:
        case Label::OptionsSummary: set_display(node, !f.ended); break;
        case Label::NextBoss: set_display(node, f.settings.boss_countdown && !f.ended); break;
        case Label::Rage: set_display(node, rage_active(s)); break;
        case Label::ClassCharges: set_display(node, f.charge.has_value()); break;
        case Label::Notice: {
            // The width leaves 560 pixels free within limits: a window 1000 wide gives 440,
            // starting at x 280, while one 1280 wide reaches the maximum of 720.
            const float n = std::clamp(f.screen.width - 560.0f, 280.0f, 720.0f);
            // Keeps the notice below the boss bars. At height 720 it sits at 180 without bars;
            // with two bars the first term, 116 + 136 = 252, wins.
            const float top = std::max(116.0f + 68.0f * static_cast<float>(f.bars.size()), f.screen.height / 4.0f);
            node.top = Val::px(top);
            node.left = Val::px((f.screen.width - n) / 2.0f);
            node.width = Val::px(n);
            node.max_width = Val::px(n);
            set_size(text, small ? 20.0f : 23.0f);
            break;
        }
        case Label::CardTitle: {
            const CardTexts card = card_texts(s, i, f.ui.banish_mode);
            set_colour(text, Color::srgb_u8(card.title_colour));
            set_size(text, 24.0f);
            node.min_height = Val::px(58);
            // With shrinking off, a crowded card cannot squeeze its title below the height it
            // needs.
            node.flex_shrink = 0.0f;
            break;
        }
        case Label::CardDescription:
        case Label::CardStats: set_size(text, 16.0f); break;
        case Label::CardBadge: set_colour(text, Color::srgb_u8(card_texts(s, i, f.ui.banish_mode).badge_colour)); break;
        case Label::CardRarity: {
            const auto rarity = card_texts(s, i, f.ui.banish_mode).rarity;
            // A card without a rarity hides this label, and the colour is then left alone because
            // there is no rarity to read it from.
            set_display(node, rarity.has_value());
            if (rarity) set_colour(text, Color::srgb_u8(rarity_colour(*rarity)));
            break;
        }
        case Label::ChoiceHeading: set_size(text, small ? 32.0f : 40.0f); break;
        // The same test dims the reroll button in `tint_buttons`, so the label and its button
        // change together.
        case Label::RerollLabel: set_colour(text, can_reroll(s) ? Color::white() : grey); break;
        case Label::BanishLabel: set_colour(text, can_banish_any(s) ? Color::white() : grey); break;
        case Label::OptionName:
            set_colour(text, f.ui.option_row == i ? Color::srgb_u8(170, 255, 90) : Color::white());
            break;
        default: break;
    }
}

void write_labels(engine::World& world, const Frame& f) {
    // An entity that has both a Label and an Element is left out, so the two writers do not both
    // set its node.
    for (auto [text, node, label] :
         world.query<engine::Text&, engine::Node&, const Label&, engine::Without<Element>>()) {
        // Digits are grouped in the finished text, so the cases above return plain numbers.
        // Styling comes afterwards because the colour and size setters act on the first span and
        // skip a text that has none.
        engine::set_text(text, numbers::group_digits(label_text(f, label)));
        style_label(f, label, text, node);
    }
}

void tint_buttons(engine::World& world, const Frame& f) {
    const Color dim = Color::srgb(0.45f, 0.45f, 0.45f);
    // Entities with a Picture are left out because `write_pictures` sets the tint of its own
    // images.
    for (auto [action, image] : world.query<const Action&, engine::ImageNode&, engine::Without<Picture>>()) {
        switch (action.kind) {
            case Action::StepRunOption: {
                const std::uint16_t v = option_value(f.next_options, static_cast<std::size_t>(action.index));
                // Options run from 100 to 200 percent. The step-down button dims at 100 and the
                // step-up button at 200; in between both are white.
                const bool stop = (action.step < 0 && v == 100) || (action.step >= 1 && v == 200);
                set_tint(image, stop ? Color::srgb(0.35f, 0.35f, 0.35f) : Color::white());
                break;
            }
            case Action::Reroll: set_tint(image, can_reroll(f.state) ? Color::white() : dim); break;
            case Action::Banish:
                // While banish mode is on the button stays bright whether or not a banish is
                // possible. The || binds tighter than the ?:, so the two conditions choose the
                // colour together.
                set_tint(image, f.ui.banish_mode || can_banish_any(f.state) ? Color::white() : dim);
                break;
            default: break;
        }
    }
}

// Decides by a series of refusals whose order matters: each test assumes that those above it have
// already passed.
bool overlay_shown(const Frame& f) {
    const auto& s = f.state;
    if (!f.ready) return false;
    // The armory owns the screen while it is shown, even over a finished run.
    if (f.armory_shown) return false;
    // Before a run starts there is no overlay, except in a mode that plays without menus. A
    // finished run passes on to the later tests.
    if (!f.ui.started && !f.ended && !f.plays_run_without_menus) return false;
    // A waiting choice has its own panel, which takes the overlay's place. Once the run has ended
    // the choice no longer counts.
    if (!f.ended && choice_waiting(s)) return false;
    // Must come before the test for an ended run, so that the map, the options and the inventory
    // also cover the end screen.
    if (f.ui.large_map || f.ui.run_options_open || f.ui.equipment_open || f.options_open) return false;
    if (f.ended) return true;
    // An automatic pause brings up no overlay; the play layer likewise stays visible then.
    return f.session.paused && !f.session.auto_paused;
}

void write_elements(engine::World& world, const Frame& f) {
    const auto& s = f.state;
    const bool small = f.screen.logical_height < 800.0f;
    const bool choosing = !f.ended && choice_waiting(s);
    // Non-null while loot is offered. Null means the cards show the upgrade offers held in the
    // progress itself, and the cases below tell the two apart by this pointer.
    const auto* choice = s.progress.loot ? &*s.progress.loot : nullptr;
    for (auto [element, node] : world.query<const Element&, engine::Node&>()) {
        const std::size_t i = static_cast<std::size_t>(element.index);
        switch (element.kind) {
            case Element::XpFill: node.width = Val::px(xp_fill_width(s.progress.level, s.progress.xp)); break;
            case Element::ResourcePanel: {
                // Under 1250 logical pixels the panel moves left and down, from 566, 32 to 432,
                // 112.
                const bool narrow = f.screen.logical_width < 1250.0f;
                node.left = Val::px(narrow ? 432.0f : 566.0f);
                node.top = Val::px(narrow ? 112.0f : 32.0f);
                break;
            }
            case Element::ClassCharges: set_display(node, f.charge.has_value()); break;
            case Element::RageBar: set_display(node, rage_active(s)); break;
            case Element::RageFill:
                set_display(node, rage_active(s));
                // The meter is cut to whole steps of a 182-step bar and then enlarged to about 318
                // pixels. A meter of 50.4 gives 91.7, so 91 steps and a width of 159.
                node.width = Val::px(rage_active(s)
                                         ? std::floor(std::clamp(s.extras.rage_meter, 0.0f, 100.0f) / 100.0f * 182.0f) *
                                               1.7472527f
                                         : 0.0f);
                break;
            case Element::SlotHighlight:
                // Slots lie 90 pixels apart and the frame starts 4.5 pixels outside its slot, so
                // slot 2 puts it at 175.5.
                node.left = Val::px(-4.5f + 90.0f * static_cast<float>(starting_slot(s)));
                break;
            case Element::SlotCooldown:
                // The cover is 48 pixels high at a full cooldown and shrinks with the fraction
                // left; an empty slot has none. `at` throws for an index outside the six slots.
                node.height = Val::px(f.hotbar.at(i) ? 48.0f * slot_cooldown_fraction(s, *f.hotbar[i]) : 0.0f);
                break;
            case Element::Overlay:
                node.row_gap = Val::px(f.ended ? 8.0f : 20.0f);
                set_display(node, overlay_shown(f));
                break;
            case Element::ChoicePanel:
                node.row_gap = Val::px(small ? 8.0f : 16.0f);
                node.padding = engine::UiRect::all(Val::px(small ? 12.0f : 16.0f));
                // The inventory can be open while a choice waits. The panel gives way to it and
                // returns when it closes, as the choice itself is untouched.
                set_display(node, choosing && !f.ui.equipment_open);
                break;
            case Element::BossBar:
                set_display(node, i < f.bars.size());
                node.width = Val::px(f.boss_bar);
                break;
            case Element::BossFill:
                // `bar_width` is scaled from BOSS_BAR_WIDTH to this frame's width, so the fill
                // shrinks along with a narrowed bar. The test on max_hp keeps a zero maximum from
                // dividing.
                node.width = Val::px(i < f.bars.size() && f.bars[i]->max_hp > 0.0f
                                         ? bar_width(f.bars[i]->hp / f.bars[i]->max_hp) * f.boss_bar / BOSS_BAR_WIDTH
                                         : 0.0f);
                break;
            case Element::Minimap:
                // An active toast pushes the minimap down by 84 pixels.
                node.top = Val::px(f.toast_active ? 184.0f : 100.0f);
                set_display(node, !f.ui.large_map && f.settings.minimap);
                break;
            case Element::LargeMap: set_display(node, f.ui.large_map); break;
            case Element::RestartButton: set_display(node, f.ui.started && !f.ended); break;
            case Element::RunOptionsOverlay: set_display(node, f.ui.run_options_open); break;
            case Element::RunOptionsButton: set_display(node, !f.ui.started); break;
            case Element::InventoryOverlay: set_display(node, f.ui.equipment_open); break;
            case Element::Card: {
                node.row_gap = Val::px(small ? 4.0f : 10.0f);
                node.padding = engine::UiRect::all(Val::px(small ? 12.0f : 18.0f));
                // Three cards share the logical width less 64, within limits: 900 gives about 279
                // each, 1280 is held at 330 and 700 is raised to 220.
                node.width = Val::px(std::clamp((f.screen.logical_width - 64.0f) / 3.0f, 220.0f, 330.0f));
                // A minimum, not a height: a card whose texts run longer grows to hold them rather
                // than spilling its footer under the reroll row.
                node.min_height = Val::px(std::clamp(f.screen.logical_height - 230.0f, 340.0f, 550.0f));
                node.height = Val::auto_();
                // Loot may hold fewer offers than there are cards, so the spare ones are hidden.
                // With upgrade offers every card stays displayed.
                set_display(node, !choice || i < choice->offers.size());
                break;
            }
            case Element::CardIconFrame:
                node.width = Val::px(small ? 48.0f : 88.0f);
                // The height is copied from the width just set, so the frame stays square and this
                // order matters.
                node.height = node.width;
                break;
            case Element::ChoiceTools: {
                // Loot counts when it holds at least one offer, otherwise a pending level does.
                // The tools also need the Forest mode and a run that has not ended.
                const bool offers = choice ? !choice->offers.empty() : s.progress.pending > 0;
                set_display(node, s.mode == combat::RunMode::Forest && !f.ended && offers);
                break;
            }
            case Element::ReturnMenu: set_display(node, f.ui.started || f.ended); break;
            case Element::MenuButton: set_display(node, !f.ended); break;
            case Element::ControlsHint: {
                // Beside the hotbar group, never under its rage bar: a narrow window wraps it.
                set_display(node, f.settings.hints);
                const Val room = Val::px(controls_hint_width(f.screen.layout_width, f.screen.menu_scale));
                if (!(node.max_width == room)) node.max_width = room;
                break;
            }
        }
    }
}

void write_pictures(engine::World& world, const Frame& f) {
    const auto& s = f.state;
    const auto* choice = s.progress.loot ? &*s.progress.loot : nullptr;
    // One count for the whole row; `step_key` turns it and a picture's index into the name of the
    // image to show.
    const std::uint32_t hearts = half_steps(s.hp, f.max_hp);
    const float shield = s.arsenal.shield;
    // The shield is measured against its peak. Taking the current shield and 1 into the maximum
    // keeps the scale from falling below the value or to zero when there has been no shield.
    const std::uint32_t armour = half_steps(shield, std::max({s.arsenal.shield_peak, shield, 1.0f}));
    const Color clear = Color::linear_rgba(1.0f, 1.0f, 1.0f, 0.0f);
    for (auto [picture, image] : world.query<const Picture&, engine::ImageNode&>()) {
        const std::uint32_t i = static_cast<std::uint32_t>(picture.index);
        switch (picture.kind) {
            case Picture::ChestIcon: set_image(image, icon_handle(f.icons, "chest")); break;
            case Picture::Heart: set_image(image, required_image(f.icons, step_key("heart", hearts, i))); break;
            case Picture::Armor: set_image(image, required_image(f.icons, step_key("armor", armour, i))); break;
            case Picture::SlotIcon: {
                const auto upgrade = f.hotbar.at(i);
                if (upgrade) set_image(image, icon_handle(f.icons, UPGRADE_ICONS[*upgrade]));
                // An empty slot becomes fully transparent instead of losing its image, so the last
                // icon may stay set underneath unseen.
                set_tint(image, upgrade ? Color::white() : clear);
                break;
            }
            case Picture::ClassCharge:
                // Without a charge there is no icon to read, and the pictures keep their last
                // state.
                if (!f.charge) break;
                set_image(image, icon_handle(f.icons, f.charge->icon));
                // The row works as a counter: with three charges pictures 0 to 2 are white, 3 and
                // 4 dark.
                set_tint(image, i < std::min(f.charge->count, 5u) ? Color::white() : Color::srgb(0.25f, 0.25f, 0.25f));
                break;
            case Picture::CardIcon:
                if (choice) {
                    // A card beyond the loot offers keeps its old icon, which does not show
                    // because `write_elements` hides that card.
                    if (i < choice->offers.size())
                        set_image(image, icon_handle(f.icons, equipment::loot_icon(choice->offers[i])));
                } else if (i <= 2 && s.progress.offers[i] < UPGRADE_COUNT) {
                    // Reached for the first three cards and for offers below UPGRADE_COUNT, so no
                    // other value is used to index the icon table.
                    set_image(image, icon_handle(f.icons, UPGRADE_ICONS[s.progress.offers[i]]));
                }
                break;
            case Picture::BossBack:
            case Picture::BossFill: {
                // A bar without an enemy falls back to the plain boss images, so the key is
                // complete even for a hidden bar.
                const bool guardian = i < f.bars.size() && f.bars[i]->kind == combat::KIND_GUARDIAN;
                const char* part = picture.kind == Picture::BossBack ? "_back" : "_fill";
                set_image(image, required_image(f.icons, std::string(guardian ? "guardian" : "boss") + part));
                break;
            }
        }
    }
    // The fill image spans the whole bar inside its clip box, so that its end shows at full health.
    const Val bar = Val::px(f.boss_bar);
    // A second pass, because the width belongs to the Node and the loop above asks just for the
    // image. `write_elements` narrows the clip box; this width does not follow the boss's health.
    for (auto [picture, node] : world.query<const Picture&, engine::Node&>())
        if (picture.kind == Picture::BossFill && !(node.width == bar)) node.width = bar;
}

}  // namespace

// Collects one Frame from the world and then hands it to the four writers. The first four
// resources are required; the others fall back to defaults or null, so a missing one does not stop
// the update.
void update_hud(engine::World& world) {
    const auto* state = world.get_resource<combat::RunState>();
    const auto* ui = world.get_resource<UiState>();
    const auto* icons = world.get_resource<IconCache>();
    const auto* config = world.get_resource<combat::CombatConfig>();
    if (!state || !ui || !icons || !config) return;
    const auto options = world.resource_or_default<launch::LaunchOptions>();
    const auto* motion = world.get_resource<physics::PlayerMotion>();
    const auto* toasts = world.get_resource<toasts::Toasts>();
    const auto* menu = world.get_resource<settings::SettingsMenu>();
    // The reference and const members can be set nowhere but here. The plain ones get placeholders
    // and are filled in below.
    Frame f{.state = *state,
            .ui = *ui,
            .icons = *icons,
            .settings = world.resource_or_default<settings::Settings>(),
            .session = world.resource_or_default<gameplay::Session>(),
            .next_options = world.resource_or_default<run_rules::RunOptions>(),
            .profile = world.get_resource<profile::ProfileStore>(),
            .player = {},
            .max_hp = 1.0f,
            .screen = {},
            .ready = false,
            .plays_run_without_menus = false,
            .options_open = false,
            .toast_active = false,
            .ended = false,
            .armory_shown = false,
            .bars = {},
            .hotbar = {},
            .charge = {}};
    // Without a motion resource the player counts as standing at the origin, which the coordinates
    // and the prompt then use.
    f.player = motion ? motion->position : glm::vec3(0.0f);
    f.max_hp = max_health(*state, *config);
    f.screen = screen_of(world);
    f.ready = world.resource_or_default<launch::ProbeStatus>().ready;
    // Outside the test modes a run starts from the armory, not from the overlay's start form.
    f.plays_run_without_menus = options.plays_run_without_menus();
    f.options_open = menu && menu->open;
    f.toast_active = toasts && toasts->active();
    f.ended = run_ended(*state);
    const auto* armory = world.get_resource<armory::Armory>();
    f.armory_shown = armory && armory->visible;
    f.bars = boss_bar_enemies(*state);
    f.hotbar = hotbar_upgrades(*state);
    f.charge = class_charge(*state);
    // The buff strip is drawn in the hotbar group's canvas, which the adaptive layout scales
    // by the menu scale from the window's top-left corner.
    const std::size_t buffs = buff_hud::collect_buffs(*state, ui->started).size();
    // Needs the screen filled in first and must itself come before the writers, which read this
    // width for the bars and their fills.
    f.boss_bar = boss_bar_width(f.screen.layout_width, buff_hud::shown_right_edge(buffs) * f.screen.menu_scale);

    // All four read the same Frame, so texts, tints, sizes and icons describe the same moment of
    // the run.
    write_labels(world, f);
    tint_buttons(world, f);
    write_elements(world, f);
    write_pictures(world, f);
}

// Works out its own conditions instead of using a Frame, so it does not depend on `update_hud`
// having run.
void play_layer_visibility(engine::World& world) {
    const auto* state = world.get_resource<combat::RunState>();
    const auto* ui = world.get_resource<UiState>();
    if (!state || !ui) return;
    const auto session = world.resource_or_default<gameplay::Session>();
    const auto* menu = world.get_resource<settings::SettingsMenu>();
    const auto* armory = world.get_resource<armory::Armory>();
    // A pause by the player hides the layer, but an automatic pause or an open large map does not.
    // An ended run, a waiting choice, the armory or the options screen hides it in either case.
    const bool shown = ui->started && !run_ended(*state) && !choice_waiting(*state) && !(armory && armory->visible) &&
                       !(menu && menu->open) && (!session.paused || session.auto_paused || ui->large_map);
    // The layout checks count any value but Hidden as shown, so this choice also decides whether
    // they look at the layer.
    const engine::Visibility visibility = shown ? engine::Visibility::Inherited : engine::Visibility::Hidden;
    for (auto& current : world.query<engine::Visibility&, engine::With<PlayingHud>>())
        if (current != visibility) current = visibility;
}

// The Added filter limits the work to new texts, and each of their spans gets the font. A span put
// into an older text later is not revisited and has to bring its own.
void apply_game_font(engine::OptionalRes<IconCache> icons,
                     engine::Query<engine::Text&, engine::Added<engine::Text>> texts) {
    if (!icons) return;
    for (engine::Text& text : texts)
        for (auto& span : text.spans) span.font.font = icons->font;
}

void colour_cards(engine::World& world) {
    const auto* state = world.get_resource<combat::RunState>();
    const auto* ui = world.get_resource<UiState>();
    if (!state || !ui) return;
    for (auto [element, interaction, border, background] :
         world.query<const Element&, const engine::Interaction&, engine::BorderColor&, engine::BackgroundColor&>()) {
        if (element.kind != Element::Card) continue;
        // A pressed card counts as hovered too, since any interaction other than None passes.
        const bool hovered = interaction != engine::Interaction::None;
        const CardColours colours =
            card_colours(*state, static_cast<std::size_t>(element.index), ui->banish_mode, hovered);
        // Written on each run, so leaving a card or ending banish mode restores its colours
        // without a separate reset.
        border = engine::BorderColor::all(Color::srgb_u8(colours.border));
        background.color = Color::srgb_u8(colours.background);
    }
}

// Copies one way, from the interface to the volume. A mute set directly on the volume resource is
// overwritten the next time this runs.
void sync_mute(engine::World& world) {
    const auto* ui = world.get_resource<UiState>();
    auto* mute = world.get_resource<volume::InterfaceMute>();
    if (ui && mute) mute->muted = ui->muted;
}

}  // namespace hud

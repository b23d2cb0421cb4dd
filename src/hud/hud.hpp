#pragma once
// The in-run interface: its state, the tags through which the update systems
// find their nodes, the widget kit every screen builds with, and the systems.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/assets/asset_store.hpp"
#include "engine/assets/image.hpp"
#include "engine/commands.hpp"
#include "engine/query.hpp"
#include "engine/system.hpp"
#include "engine/ui/style.hpp"
#include "engine/ui/text.hpp"
#include "hud/icon_cache.hpp"
#include "hud/ui_state.hpp"

namespace engine {
class App;
class World;
}  // namespace engine

namespace hud {

// Root of the play layer (bars, hearts, hotbar, timer, boss bars, minimap).
struct PlayingHud {};
// The play layer's central column: timer, hotbar frame and boss-bar column.
struct HudAnchor {};

struct Element {
    enum Kind : std::uint8_t {
        XpFill,
        ResourcePanel,
        ClassCharges,
        RageBar,
        RageFill,
        SlotHighlight,
        SlotCooldown,
        Overlay,
        ChoicePanel,
        BossBar,
        BossFill,
        Minimap,
        LargeMap,
        RestartButton,
        RunOptionsOverlay,
        RunOptionsButton,
        InventoryOverlay,
        Card,
        CardIconFrame,
        ChoiceTools,
        ReturnMenu,
        MenuButton,
        ControlsHint,
    };
    Kind kind = XpFill;
    std::uint64_t index = 0;
};

struct Label {
    enum Kind : std::uint8_t {
        RunTimer,
        Kills,
        NextBoss,
        Level,
        Coordinates,
        Health,
        Shield,
        Rage,
        Gold,
        ChestPrice,
        ClassCharges,
        Notice,
        Prompt,
        OverlayTitle,
        OverlaySubtitle,
        OverlayButton,
        CardTitle,
        CardDescription,
        ChoiceHeading,
        CardBadge,
        CardRarity,
        CardKind,
        CardStats,
        CardFooter,
        SlotCooldown,
        SlotRank,
        Boss,
        BossStatus,
        MapTitle,
        OptionValue,
        OptionName,
        RewardRate,
        OptionsSummary,
        TalentProgress,
        ChoiceHint,
        RerollLabel,
        BanishLabel,
        ChoiceStatus,
    };
    Kind kind = RunTimer;
    std::uint64_t index = 0;
};

struct Picture {
    enum Kind : std::uint8_t { ChestIcon, Heart, Armor, SlotIcon, ClassCharge, CardIcon, BossBack, BossFill };
    Kind kind = ChestIcon;
    std::uint64_t index = 0;
};

struct Action {
    enum Kind : std::uint16_t {
        OpenTalents,
        MainMenu,
        ResultsMainMenu,
        TryAgain,
        Resume,
        Restart,
        Quit,
        Options,
        Choose,
        OpenRunOptions,
        StepRunOption,
        ResetRunOptions,
        CloseRunOptions,
        Reroll,
        Banish,
    };
    Kind kind = OpenTalents;
    std::int16_t step = 0;
    std::uint64_t index = 0;
    friend bool operator==(const Action&, const Action&) = default;
};

// The interface font and every texture and composed icon by key.
struct HudPlugin {
    std::string name() const { return "HudPlugin"; }
    void build(engine::App& app);
};

// --- the widget kit ----------------------------------------------------------------------------

// The image of an item or texture key: a composed icon when it exists, else
// the plain texture; nullptr when neither is there.
const engine::Handle<engine::Image>* find_icon(const IconCache& icons, std::string_view key);
// The same; a missing key stops the program.
engine::Handle<engine::Image> icon_handle(const IconCache& icons, std::string_view key);

// max(round(size / 8) x 8, 8), halves away from zero.
float snapped_font_size(float size);

// Spawns `text` (digits grouped) as a child of `parent`: the size snapped to
// the 8-pixel grid, a black shadow offset by (2, 2).
engine::Entity spawn_text(engine::Commands& commands, engine::Entity parent, std::string text, float size,
                          engine::Color colour, engine::Node layout, engine::Handle<engine::Font> font,
                          engine::Justify justify = engine::Justify::Left);
engine::Entity spawn_image(engine::Commands& commands, engine::Entity parent, engine::Handle<engine::Image> image,
                           engine::Node layout);
// A 320 x 48 nine-sliced button with a centred white label, performed by `handle_buttons`.
engine::Entity spawn_button(engine::Commands& commands, engine::Entity parent, const IconCache& icons,
                            std::string label, Action action);

// How one tooltip looks: its panel's width, border and fill, the size of its title (no title
// at 0), the layer it is drawn in, and whether it starts hidden.
struct TooltipStyle {
    float width = 340.0f;
    engine::Color border = engine::Color::white();
    engine::Color fill = engine::Color::black();
    float title_size = 0.0f;
    std::optional<std::int32_t> z_index = std::nullopt;
    bool hidden = true;
};
struct TooltipNodes {
    engine::Entity panel;
    std::optional<engine::Entity> title;
    engine::Entity body;
};
// A tooltip's panel under `parent`, placed by its system: 12 px inside a 2 px border, the empty
// white title over an empty 16-px body that wraps inside the panel, 8 px apart. The pointer
// passes through it to what it covers.
TooltipNodes spawn_tooltip(engine::Commands& commands, engine::Entity parent, const IconCache& icons,
                           const TooltipStyle& style);

// --- the tree and the systems ------------------------------------------------------------------

// Spawns the results screen into the pause overlay, after the pause panel: the meta layer's
// screen, which the start-up hands over, since the HUD stands below the meta layer.
using ResultsPanel = void (*)(engine::Commands& commands, engine::Entity overlay, const IconCache& icons);

// Spawns the whole in-run interface once and inserts the IconCache.
void build_hud(engine::Commands& commands, engine::Assets<engine::Image>& images,
               const texture_lookup::Textures& textures, engine::Handle<engine::Font> font, ResultsPanel results_panel);

void play_layer_visibility(engine::World& world);
// Keeps the engine's interface scale at 1 / the window's scale factor, so that one
// interface pixel is one physical pixel on a scaled display.
void match_interface_scale(engine::World& world);
// Gives every text added since the last run the game font.
void apply_game_font(engine::OptionalRes<IconCache> icons,
                     engine::Query<engine::Text&, engine::Added<engine::Text>> texts);
void handle_buttons(engine::World& world);
void colour_cards(engine::World& world);
void update_hud(engine::World& world);
// The volume rule reads the interface's mute flag.
void sync_mute(engine::World& world);

// --- icons and the map ---------------------------------------------------------------------------

// The ability-style icons: each style's liquid or arrow head dyed by its tint,
// stored under its own key and under "<key>_composed".
void compose_style_icons(texture_lookup::Textures& icons, engine::Assets<engine::Image>& store);
// One pass of the composer: every composed icon whose sources are loaded and
// that the map lacks is made and added; nothing is made twice.
void compose_icons(IconCache& cache, engine::Assets<engine::Image>& store);
void compose_icons_system(engine::World& world);
// Whether an icon key is composed or rendered from a model, so that no texture holds it.
bool made_at_run_time(std::string_view key);
// Every texture key the composer reads and every catalogue icon the interface
// shows that no composition makes.
std::vector<std::string> looked_up_textures();

// Whether this frame redraws the map and which view: advances the timer and
// records the drawn mode.
struct MapViewChoice {
    bool redraw = false;
    bool large = false;
    glm::vec3 centre{0.0f};
    float span = 0.0f;
};
MapViewChoice map_view_choice(UiState& ui, float dt, glm::vec3 player);
void update_map_image(engine::World& world);

}  // namespace hud

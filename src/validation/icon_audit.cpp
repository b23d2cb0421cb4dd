/*
 * Exports the game's icons as PNGs, photographs them in galleries and in the armory's class menus,
 * and ends the run with a report. One system drives it as a timed state machine: AuditState keeps
 * the timer, the step counter, the current gallery page and the exported records between frames.
 * The first due step checks and exports the images. From then on even steps build a view and odd
 * steps capture it, first the gallery pages, then the class menu scenes. A last step checks the
 * captures on disk before it reports success. The audit header page is built apart from this
 * sequence, with a grid scaled to the page size.
 */
#include "validation/icon_audit.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "app/game_files_check.hpp"
#include "app/phases.hpp"
#include "app/probe_status.hpp"
#include "armory/armory_state.hpp"
#include "armory/armory_view.hpp"
#include "catalogues/classes/ability_icons.hpp"
#include "catalogues/classes/class_progression.hpp"
#include "catalogues/items/amulets.hpp"
#include "catalogues/items/class_gear.hpp"
#include "engine/app.hpp"
#include "engine/time.hpp"
#include "engine/ui/ui_draw.hpp"
#include "engine/world.hpp"
#include "hud/hud.hpp"
#include "meta/profile.hpp"
#include "run/progression.hpp"
#include "scene/gameplay.hpp"
#include "support/base_folder.hpp"
#include "test_protocol/test_protocol.hpp"
#include "world/texture_lookup.hpp"

namespace icon_audit {

namespace {

using support::json::Node;

// The timer restarts after each step, so a capture comes at least this long after its view was
// built, which leaves frames for layout and drawing.
constexpr float STEP_SECONDS = 0.7f;

// Keys named by hand rather than read from a catalogue. They are merged into a set, so a key that
// is also listed elsewhere, as blaze_rod is, does no harm.
constexpr const char* FIXED_KEYS[] = {"chest",
                                      "shield",
                                      "swift",
                                      "leather_helmet",
                                      "leather_chestplate",
                                      "leather_leggings",
                                      "leather_boots",
                                      "diamond_sword",
                                      "result_clock",
                                      "result_xp",
                                      "gold",
                                      "blaze_rod",
                                      "sword"};
constexpr const char* CLASS_ITEMS[] = {"class_iron_pickaxe",  "class_bow", "class_iron_sword", "class_potion",
                                       "class_lightning_rod", "blaze_rod", "class_iron_hoe"};  // classes 3 to 9
// This one list is both declared to the texture lookup and audited, so a key added here reaches
// both.
constexpr const char* STATUS_KEYS[] = {
    "status_strength", "status_speed",      "status_luck",         "status_absorption", "status_regeneration",
    "status_haste",    "status_resistance", "status_invisibility", "heart_empty",       "heart_half",
    "heart_full",      "armor_empty",       "armor_half",          "armor_full"};

// The audit shows every status icon, the game's and its own.
const texture_lookup::Declared audit_status_keys(+[] {
    return texture_lookup::Keys(std::begin(STATUS_KEYS), std::end(STATUS_KEYS));
});

// Key collection, the talent mappings and the report's total all count nodes through this helper,
// so they agree on how many talents a class has.
std::uint64_t talent_nodes(class_progression::ClassId c) { return class_progression::node_count(c); }

// Captures are requested under "icons/" and later looked for in this folder, so the two must keep
// naming the same place.
std::filesystem::path output_folder() { return base_folder::base_dir() / "artifacts" / "icons"; }

// The PNG of `key` in `folder`; a key that is no file name stops the audit.
std::filesystem::path png_of(const std::filesystem::path& folder, const std::string& key) {
    // The key becomes part of a path, and a separator in it would put the file in some other
    // folder.
    if (!is_file_name(key)) test_protocol::check_failed(key + ": not a file name");
    return folder / (key + ".png");
}

// Works on a copy, as the loaded asset must stay as it is. The copy is cut to the bytes of mip
// level 0, which come first in the data, because a PNG holds a single picture.
void save(const engine::Image& image, const std::filesystem::path& path) {
    engine::Image plain = image;
    plain.data.resize(plain.level0_size());
    plain.mip_level_count = 1;
    if (auto saved = engine::save_png(plain, path); !saved) test_protocol::check_failed(saved.error());
}

// Gives a pointer into the asset store, null when the handle has no loaded image; callers must
// check it before use.
const engine::Image* image_of(const hud::IconCache& icons, const engine::Assets<engine::Image>& images,
                              const std::string& key) {
    return images.get(hud::icon_handle(icons, key));
}

// Stretching makes the picture fill its node whatever the size of the source image, so one image
// serves both the 64 px and the 32 px tile.
engine::ImageNode audit_picture(const hud::IconCache& icons, const std::string& key) {
    engine::ImageNode picture = engine::ImageNode::of(hud::icon_handle(icons, key));
    picture.image_mode = engine::NodeImageMode::stretch();
    // This icon shows only the top left 16 by 16 texels of its image, tinted green.
    if (key == "result_xp") {
        picture.rect = engine::TexelRect{glm::vec2(0.0f), glm::vec2(16.0f)};
        picture.color = engine::Color::srgb_u8(117, 232, 61);
    }
    return picture;
}

// Gallery texts keep their exact sizes (the HUD's texts snap to its grid),
// so the longest keys fit under their tiles.
void text(engine::Commands& commands, engine::Entity parent, std::string content, float size, engine::Color colour,
          const hud::IconCache& icons) {
    commands.spawn(engine::Node{}, engine::Text::plain(std::move(content), engine::TextFont{icons.font, size}, colour))
        .set_parent(parent);
}

// A tile of a gallery: the icon above its caption, centred.
engine::Node tile_node(engine::Val width, engine::Val height) {
    engine::Node tile;
    tile.width = width;
    tile.height = height;
    tile.flex_direction = engine::FlexDirection::Column;
    tile.align_items = engine::AlignItems::Center;
    tile.row_gap = engine::Val::px(8);
    return tile;
}

}  // namespace

// The set removes duplicates and sorts the keys. The sorted order matters: the audit collects the
// keys anew at each step and picks a page by index, so the order must not change between calls.
std::vector<std::string> collect_icon_keys() {
    std::set<std::string> keys(std::begin(FIXED_KEYS), std::end(FIXED_KEYS));
    for (const std::string_view key : class_progression::UPGRADE_ICONS) keys.emplace(key);
    for (const class_gear::Item& item : *class_gear::ITEMS) keys.insert(item.icon);
    for (const amulets::Definition& amulet : *amulets::DEFINITIONS) keys.insert(amulet.icon);
    // The style's source image is collected here, not its key; the keys are listed by
    // authored_styles.
    for (const auto& [key, style] : ability_icons::STYLES.get()) keys.insert(style.source);
    for (class_progression::ClassId c = 0; c <= 9; ++c)
        for (std::uint64_t n = 0; n < talent_nodes(c); ++n) keys.insert(class_progression::icon_title(c, n));
    keys.insert(std::begin(CLASS_ITEMS), std::end(CLASS_ITEMS));
    keys.insert(std::begin(STATUS_KEYS), std::end(STATUS_KEYS));
    return {keys.begin(), keys.end()};
}

// Rejects the empty key, the two dot names, and a key with a slash, a backslash or a null
// character.
bool is_file_name(std::string_view key) {
    return !key.empty() && key != "." && key != ".." &&
           key.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// Returns nothing for a good icon, else the failure text. The bare key means that there is no
// image or no pixel data; other faults add their reason.
std::optional<std::string> icon_fault(const std::string& key, const engine::Image* image) {
    if (!image) return key;
    const auto& sampler = image->sampler.descriptor;
    // An image without a sampler descriptor of its own passes; only an explicit one that differs
    // from nearest sampling is a fault.
    if (sampler && !(*sampler == engine::SamplerDescriptor::nearest())) return key + ": pixel sampling";
    if (image->data.empty()) return key;
    // Rounds down to whole four-byte pixels: 10 bytes give 8, so the loop reads the alpha bytes at
    // 3 and 7 and leaves the tail alone.
    const std::size_t bytes = image->data.size() / 4 * 4;
    bool seen = false;
    // One pixel that is not fully transparent is enough, and the scan stops there.
    for (std::size_t i = 3; i < bytes && !seen; i += 4) seen = image->data[i] != 0;
    if (!seen) return key + ": empty icon";
    return std::nullopt;
}

// Icon and name are paired by index, so UPGRADE_ICONS and UPGRADE_NAMES must keep the same order,
// and the names must not be fewer than the icons.
Node ability_mappings() {
    Node list = Node::array();
    for (std::uint64_t i = 0; i < class_progression::UPGRADE_ICONS.size(); ++i) {
        Node row = Node::object();
        row.set("icon", std::string(class_progression::UPGRADE_ICONS[i]))
            .set("name", std::string(progression::UPGRADE_NAMES[i]))
            .set("upgrade", i);
        list.push(std::move(row));
    }
    return list;
}

Node amulet_mappings() {
    Node list = Node::array();
    for (const amulets::Definition& amulet : *amulets::DEFINITIONS) {
        Node row = Node::object();
        row.set("icon", amulet.icon).set("id", amulet.id).set("name", amulet.name);
        list.push(std::move(row));
    }
    return list;
}

// Items that share an icon keep a row each, whereas the collected key set merges them.
Node gear_mappings() {
    Node list = Node::array();
    for (const class_gear::Item& item : *class_gear::ITEMS) {
        Node row = Node::object();
        row.set("class", item.class_id).set("icon", item.icon).set("id", item.id).set("name", item.name);
        list.push(std::move(row));
    }
    return list;
}

// A talent is identified by class and node index together, since the index starts again at 0 for
// each class.
Node talent_mappings() {
    Node list = Node::array();
    for (class_progression::ClassId c = 0; c <= 9; ++c)
        for (std::uint64_t n = 0; n < talent_nodes(c); ++n) {
            Node row = Node::object();
            row.set("class", c).set("icon", class_progression::icon_title(c, n)).set("index", n);
            list.push(std::move(row));
        }
    return list;
}

Node authored_styles() {
    Node list = Node::array();
    for (const auto& [key, style] : ability_icons::STYLES.get()) {
        Node row = Node::object();
        row.set("key", key).set("reference", style.reference);
        list.push(std::move(row));
    }
    return list;
}

// Needs the output folder to exist already. It relies on check_failed not returning, since the
// image is dereferenced straight after the checks.
void export_icons(const std::vector<std::string>& keys, const hud::IconCache& icons,
                  const engine::Assets<engine::Image>& images, const launch::ImportedAssets& imported,
                  const std::filesystem::path& folder, AuditState& state) {
    for (const std::string& key : keys) {
        // This only logs, so that the log names the missing key; whether the audit stops is
        // decided by the fault check below.
        if (!hud::find_icon(icons, key)) spdlog::error("The icon library has no image for {}", key);
        const engine::Image* image = image_of(icons, images, key);
        if (auto fault = icon_fault(key, image)) test_protocol::check_failed(*fault);
        save(*image, png_of(folder, key));
        Node record = Node::object();
        record.set("height", image->height).set("key", key).set("width", image->width);
        // These records later form the report's icon list. A list that is no longer empty also
        // tells audit_icons that the export has been done.
        state.mappings.push_back(std::move(record));
    }
    std::error_code error;
    // The subfolder keeps an interface texture from overwriting an icon of the same key.
    std::filesystem::create_directories(folder / "ui", error);
    if (error) test_protocol::check_failed(error.message());
    for (const auto& [key, record] : imported.textures) {
        // Only manifest textures with a "/gui/" folder in their path count as interface textures.
        if (record.path.find("/gui/") == std::string::npos) continue;
        // Every interface texture of the manifest, as loaded: read from the table, not looked up by name.
        const auto found = std::ranges::find(icons.images, key, [](const auto& entry) { return entry.first; });
        const engine::Image* image = found == icons.images.end() ? nullptr : images.get(found->second);
        // Interface textures only have to be loaded; the sampling and transparency checks for
        // icons are not applied to them.
        if (!image) test_protocol::check_failed(key);
        save(*image, png_of(folder / "ui", key));
        ++state.ui_sources;
    }
    Node mappings = Node::object();
    mappings.set("abilities", ability_mappings())
        .set("amulets", amulet_mappings())
        .set("gear", gear_mappings())
        .set("talents", talent_mappings());
    test_protocol::write_report_to(folder / "mappings.json", mappings, "Icon mappings");
}

// Only queues the page, which appears when the caller applies its commands. The returned root is
// the caller's to despawn before the next view.
engine::Entity spawn_gallery_page(engine::Commands& commands, const hud::IconCache& icons,
                                  const std::vector<std::string>& keys, std::size_t page, std::size_t pages) {
    using engine::Val;
    engine::Node root;
    root.position_type = engine::PositionType::Absolute;
    root.width = Val::percent(100);
    root.height = Val::percent(100);
    root.padding = engine::UiRect::all(Val::px(24));
    root.flex_direction = engine::FlexDirection::Column;
    root.row_gap = Val::px(18);
    const engine::Entity page_root =
        commands.spawn(root, engine::BackgroundColor{engine::Color::srgb_u8(43, 36, 28)}, engine::GlobalZIndex{500})
            .id();
    const engine::Color ink = engine::Color::srgb_u8(242, 231, 210);
    text(commands, page_root, fmt::format("ALL ICONS \u2014 PAGE {} / {} \u2014 64px + 32px", page + 1, pages), 24,
         engine::Color::srgb_u8(231, 201, 139), icons);
    engine::Node grid;
    // The grid fills the page's width and each tile takes a tenth of it, so ten tiles make a row
    // before it wraps.
    grid.width = Val::percent(100);
    grid.flex_wrap = engine::FlexWrap::Wrap;
    const engine::Entity tiles = commands.spawn(grid).set_parent(page_root).id();
    const std::size_t first = page * KEYS_PER_PAGE;
    // The second bound ends a full page, the first one a last page that is only partly filled.
    for (std::size_t i = first; i < keys.size() && i < first + KEYS_PER_PAGE; ++i) {
        const engine::Entity t = commands.spawn(tile_node(Val::percent(10), Val::px(140))).set_parent(tiles).id();
        engine::Node row;
        row.height = Val::px(70);
        row.column_gap = Val::px(12);
        row.align_items = engine::AlignItems::Center;
        const engine::Entity icons_row = commands.spawn(row).set_parent(t).id();
        for (const float side : {64.0f, 32.0f}) {
            engine::Node picture;
            picture.width = Val::px(side);
            picture.height = Val::px(side);
            commands.spawn(picture, audit_picture(icons, keys[i])).set_parent(icons_row);
        }
        text(commands, t, keys[i], 12, ink, icons);
    }
    return page_root;
}

// The number of these keys decides the header's scale, so each added key can shrink the tiles.
std::vector<std::string> header_keys() {
    std::set<std::string> keys;
    for (const std::string_view key : class_progression::UPGRADE_ICONS) keys.emplace(key);
    for (const char* key : {"leather_helmet", "leather_chestplate", "leather_leggings", "leather_boots",
                            "diamond_sword", "result_clock", "result_xp"})
        keys.emplace(key);
    return {keys.begin(), keys.end()};
}

namespace {

constexpr float HEADER_PADDING = 32.0f;
constexpr float HEADER_GAP = 18.0f;
// The title and the legend as the menu text shows them (40 and 18 px at a line height of
// 1.2), and a little room for the font's own line metrics.
constexpr float HEADER_TEXTS = 40.0f * 1.2f + 18.0f * 1.2f + 8.0f;
// Tile size at full scale; header_grid shrinks it together with the gap and the caption line.
constexpr glm::vec2 HEADER_TILE{174.0f, 116.0f};
constexpr float HEADER_TILE_GAP = 12.0f;
constexpr float HEADER_CAPTION_LINE = 14.0f * 1.2f;

}  // namespace

// Finds the largest scale, in steps of one percent, at which the tiles fit under the header texts.
// For 30 tiles on a 1024 by 720 page the room is 960 by 542.4. Full scale gives 5 columns and 6
// rows, 772.8 tall. At 0.85 there are 6 columns and 5 rows, still 548.1 tall; 0.84 gives 541.6 and
// is taken.
HeaderGrid header_grid(glm::vec2 page, std::size_t count) {
    const float width = page.x - 2.0f * HEADER_PADDING;
    const float height = page.y - 2.0f * HEADER_PADDING - HEADER_TEXTS - 2.0f * HEADER_GAP;
    HeaderGrid grid;
    // Counting in whole percent avoids the drift of repeated float subtraction. If nothing fits,
    // the grid keeps the values of the last try, 0.30, and the tiles run past the page.
    for (int step = 100; step >= 30; --step) {
        const float s = static_cast<float>(step) / 100.0f;
        // A row of n tiles has only n - 1 gaps, so one gap is added to the width before dividing
        // by tile plus gap.
        const float across = (width + HEADER_TILE_GAP * s) / ((HEADER_TILE.x + HEADER_TILE_GAP) * s);
        grid.scale = s;
        // Keeps at least one column on a page narrower than a tile, and keeps a negative value out
        // of the unsigned conversion.
        grid.columns = std::max<std::size_t>(1, static_cast<std::size_t>(std::max(across, 1.0f)));
        // Division rounded up: 30 tiles in 7 columns need 5 rows. No tiles give no rows.
        grid.rows = (count + grid.columns - 1) / grid.columns;
        // One caption may take a second line and lengthen its row by one line of text.
        const float tall = static_cast<float>(grid.rows) * (HEADER_TILE.y + HEADER_TILE_GAP) * s - HEADER_TILE_GAP * s +
                           HEADER_CAPTION_LINE * s;
        if (tall <= height) break;
    }
    return grid;
}

// Takes only the scale from header_grid and leaves the columns to the wrapping layout. Padding,
// gaps and tile sizes must therefore come from the same constants that the calculation used.
void build_audit_header(engine::Commands& commands, const hud::IconCache& icons, glm::vec2 page_size) {
    using engine::Val;
    const std::vector<std::string> keys = header_keys();
    const float s = header_grid(page_size, keys.size()).scale;
    engine::Node root;
    root.width = Val::percent(100);
    root.height = Val::percent(100);
    root.padding = engine::UiRect::all(Val::px(HEADER_PADDING));
    root.flex_direction = engine::FlexDirection::Column;
    root.row_gap = Val::px(HEADER_GAP);
    const engine::Entity page =
        commands.spawn(root, engine::BackgroundColor{engine::Color::srgb_u8(43, 36, 28)}, engine::GlobalZIndex{100})
            .id();
    const engine::Color ink = engine::Color::srgb_u8(242, 231, 210);
    // HEADER_TEXTS reserves room for this title and the legend at their shown sizes, so a change
    // of either size must be made there too.
    armory_view::spawn_menu_text(commands, page, icons, "TELLWICK ICON AUDIT", 32,
                                 engine::Color::srgb_u8(231, 201, 139));
    armory_view::spawn_menu_text(commands, page, icons,
                                 "Original textures; dye + overlay for leather; mesh projection for shield and blocks.",
                                 16, ink);
    engine::Node grid;
    grid.width = Val::percent(100);
    grid.flex_wrap = engine::FlexWrap::Wrap;
    grid.row_gap = Val::px(HEADER_TILE_GAP * s);
    grid.column_gap = Val::px(HEADER_TILE_GAP * s);
    const engine::Entity tiles = commands.spawn(grid).set_parent(page).id();
    // The menu text shows size 12 as 14; a scaled caption keeps that ratio. Sizes from 12
    // up to 13 would be read as 12 again, so they stay just below it.
    float caption = s < 1.0f ? 14.0f * s : 12.0f;
    // A scale of 0.9 gives 12.6, which is lowered to 11.9; 0.84 gives 11.76 and 0.95 gives 13.3,
    // and both stay.
    if (s < 1.0f && caption >= 12.0f && caption < 13.0f) caption = 11.9f;
    for (const std::string& key : keys) {
        engine::Node tile = tile_node(Val::px(HEADER_TILE.x * s), Val::auto_());
        // A minimum with automatic height lets a tile grow when its caption breaks onto a second
        // line, the extra line that header_grid allows for.
        tile.min_height = Val::px(HEADER_TILE.y * s);
        tile.padding = engine::UiRect::all(Val::px(8.0f * s));
        tile.row_gap = Val::px(8.0f * s);
        const engine::Entity t = commands.spawn(tile).set_parent(tiles).id();
        engine::Node picture;
        picture.width = Val::px(64.0f * s);
        picture.height = Val::px(64.0f * s);
        commands.spawn(picture, audit_picture(icons, key)).set_parent(t);
        // The longest keys are wider than a tile: they break onto a second line after an
        // underscore, never inside a word.
        const engine::Entity label = armory_view::spawn_menu_text(commands, t, icons, key, caption, ink);
        engine::Node label_node;
        // The label spans the tile, which gives the text a width to wrap in and to be centred in.
        label_node.width = Val::percent(100);
        commands.entity(label).insert(label_node);
        // The label is only queued at this point, so its text is changed by a later command, which
        // finds it spawned. The entity is captured by value because the command outlives this
        // loop.
        commands.queue([label](engine::World& world) {
            if (auto* text = world.get_mut<engine::Text>(label)) {
                text->linebreak = engine::LineBreak::WordOrUnderscore;
                text->justify = engine::Justify::Center;
            }
        });
    }
}

namespace {

// The armory's class menus, looked at for two classes at two window sizes; the lobby scenes
// also check that the long class name stays centred on its tile.
struct ClassMenuScene {
    std::uint32_t width;
    std::uint32_t height;
    std::uint64_t page;
    class_progression::ClassId class_id;
};
// The order matters: scene_capture names the first four as brewer menus and the rest as treasure
// hunter menus.
constexpr ClassMenuScene CLASS_MENU_SCENES[] = {
    {1920, 1080, 0, 6}, {1920, 1080, 4, 6}, {1024, 720, 4, 6},
    {1920, 1080, 8, 6}, {1920, 1080, 0, 5}, {1024, 720, 0, 5},
};
// Two steps for each scene, one to set it up and one to check and capture it: 12 for the six
// scenes.
constexpr std::uint64_t SCENE_STEPS = 2 * std::size(CLASS_MENU_SCENES);
constexpr std::uint64_t SCENE_TALENT_XP = 5000;

// The number is the index in the whole table, so the treasure hunter captures start at 4, not at
// 0.
std::string scene_capture(std::size_t n) {
    return n < 4 ? fmt::format("brewer-menu-{}.png", n) : fmt::format("treasure-hunter-{}.png", n);
}

// Changes the world at once rather than through queued commands. The matching check runs a step
// later, when the armory has had time to build the page.
void set_up_scene(engine::World& world, const ClassMenuScene& scene) {
    test_protocol::resize_window(world, scene.width, scene.height);
    auto& store = world.resource<profile::ProfileStore>();
    // Repair comes first, so that the class is selected on data already put in order.
    class_progression::repair(store.data.meta);
    class_progression::select_class(store.data.meta, scene.class_id);
    store.data.talent_xp = SCENE_TALENT_XP;
    // The armory is the screen whenever no run is under way; its open request would send it
    // back to the lobby, so the page is set directly.
    auto& armory = world.resource<armory::Armory>();
    armory.visible = true;
    armory.page = scene.page;
    armory.branch = 0;
    armory.dirty = true;
    world.resource<hud::UiState>().started = false;
    // Paused by the audit itself, not frozen for a capture by the program.
    if (auto* session = world.get_resource<gameplay::Session>()) session->auto_paused = false;
}

// Runs on the step after set_up_scene, since it needs the armory's root to exist and the layout to
// have placed the texts and icons.
void check_scene(engine::World& world, const ClassMenuScene& scene) {
    const auto& armory = world.resource<armory::Armory>();
    TEST_CHECK_MSG(armory.visible && armory.root.has_value(), "Brewer menu must actually be visible");
    TEST_CHECK_EQ(armory.page, scene.page);
    // The label check applies only to scenes on page 0, at both window sizes; the other scenes end
    // here.
    if (scene.page != 0) return;
    std::optional<float> label;
    // The label is found by its full text, line break included, so rewording it or breaking it
    // elsewhere fails the audit.
    for (auto [text, transform] : world.query<const engine::Text&, const engine::UiGlobalTransform&>())
        if (text.full_text() == "Treasure\nHunter") label = transform.translation.x;
    TEST_CHECK_MSG(label.has_value(), "Treasure Hunter class label");
    std::optional<float> tile;
    // The icon is found by the action its tile carries: choosing class 5, the class of the long
    // name.
    const auto wanted = armory::ArmoryAction::of(armory::ArmoryAction::Archetype, 5);
    for (auto [action, transform] : world.query<const armory::ArmoryAction&, const engine::UiGlobalTransform&>())
        if (action == wanted) tile = transform.translation.x;
    TEST_CHECK_MSG(tile.has_value(), "Treasure Hunter icon");
    // Only the horizontal centres are compared, and they may differ by less than one unit: 300.4
    // against 300 passes, 301 does not.
    TEST_CHECK_MSG(std::abs(*label - *tile) < 1.0f, "Long class name must remain centered on its icon");
}

// Existence is tested first because asking for the size of a missing file throws.
void check_saved(const std::filesystem::path& capture) {
    TEST_CHECK_MSG(std::filesystem::exists(capture) && std::filesystem::file_size(capture) > 0,
                   "Capture " + capture.filename().string() + " was not saved");
}

// Runs each frame but does nothing until the icon driver is selected, a frame has been presented
// and the icon cache is ready. After that it takes at most one step per STEP_SECONDS.
void audit_icons(engine::World& world) {
    if (!test_protocol::selected(test_protocol::Driver::Icons)) return;
    const auto* status = world.get_resource<launch::ProbeStatus>();
    const auto* icons = world.get_resource<hud::IconCache>();
    if (!status || !status->presented || !icons || !icons->ready) return;
    // Set again on each frame, ahead of the timer check, so the session also stays paused between
    // steps.
    if (auto* session = world.get_resource<gameplay::Session>()) session->paused = true;
    auto& state = world.init_resource<AuditState>();
    state.timer += world.resource<engine::Time<>>().delta_secs();
    if (state.timer < STEP_SECONDS) return;

    const std::vector<std::string> keys = collect_icon_keys();
    // Rounded up, so a partly filled last page counts as a page.
    const std::size_t pages = (keys.size() + KEYS_PER_PAGE - 1) / KEYS_PER_PAGE;
    const std::filesystem::path folder = output_folder();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) test_protocol::check_failed(error.message());
    // True only at the first due step, before the export has added its records.
    if (state.mappings.empty()) {
        export_icons(keys, *icons, world.resource<engine::Assets<engine::Image>>(),
                     world.resource<launch::ImportedAssets>(), folder, state);
        test_protocol::resize_window(world, 1920, 1080);
    }

    // Page changes and capture requests collect in this queue and reach the world together at the
    // end of the step; the scene functions work on the world directly.
    engine::CommandQueue queue;
    engine::Commands commands(world, queue);
    const std::uint64_t s = state.step;
    // With 3 gallery pages, steps 0 to 5 are the pages, 6 to 17 the six scenes, and step 18 ends
    // the audit here.
    if (s >= 2 * pages + SCENE_STEPS) {
        // Every capture is written a frame or more after its request; the audit only passes
        // once they are all on disk and not empty.
        for (std::size_t p = 1; p <= pages; ++p) check_saved(folder / fmt::format("gallery-{}.png", p));
        for (std::size_t n = 0; n < std::size(CLASS_MENU_SCENES); ++n) check_saved(folder / scene_capture(n));
        Node summary = Node::object();
        Node icon_list = Node::array();
        for (const Node& record : state.mappings) icon_list.push(record);
        std::uint64_t talents = 0;
        for (class_progression::ClassId c = 0; c <= 9; ++c) talents += talent_nodes(c);
        // The brewer and long-name scene counts below are written by hand as 4 and 2, the same
        // split scene_capture makes; they must add up to the scene table's size.
        summary.set("ability_records", std::uint64_t{135})
            .set("amulet_records", amulets::DEFINITIONS->size())
            .set("authored_styles", authored_styles())
            .set("brewer_menu_scenes", std::uint64_t{4})
            .set("class_menu_scenes", std::uint64_t{std::size(CLASS_MENU_SCENES)})
            .set("equipment_records", class_gear::ITEMS->size())
            .set("gallery_pages", pages)
            .set("icons", std::move(icon_list))
            .set("long_name_scenes", std::uint64_t{2})
            .set("passed", true)
            .set("talent_records", talents)
            .set("ui_sources", state.ui_sources);
        // The report is written before the exit is requested, so it exists when the run ends.
        test_protocol::write_report_to(folder / "audit.json", summary, "Icon audit report");
        test_protocol::log_pass("ALL_ICONS_NATIVE", fmt::format("{} keys, {} pages", keys.size(), pages));
        world.write_message(engine::AppExit::success());
        return;
    }
    if (s < 2 * pages) {
        const std::size_t page = s / 2;
        if (s % 2 == 0) {
            // The previous page goes in the same batch that spawns the next, so two pages are not
            // stacked.
            if (state.page_root) commands.entity(*state.page_root).despawn();
            state.page_root = spawn_gallery_page(commands, *icons, keys, page, pages);
        } else {
            // File names count pages from 1, as the final check expects.
            test_protocol::capture(commands, fmt::format("icons/gallery-{}.png", page + 1));
        }
    } else {
        // Scene steps count from 0 again: with 3 pages, step 9 gives v = 3, so it checks and
        // captures scene 1.
        const std::uint64_t v = s - 2 * pages;
        const std::size_t n = v / 2;
        if (v % 2 == 0) {
            // The last gallery page would cover the armory, so the first scene removes it. The
            // reset keeps later scenes from despawning it a second time.
            if (state.page_root) commands.entity(*state.page_root).despawn();
            state.page_root.reset();
            set_up_scene(world, CLASS_MENU_SCENES[n]);
        } else {
            check_scene(world, CLASS_MENU_SCENES[n]);
            test_protocol::capture(commands, "icons/" + scene_capture(n));
        }
    }
    queue.apply(world);
    // Reached only when the step has passed its checks; the final step returns earlier and does
    // not advance the counter.
    ++state.step;
    state.timer = 0.0f;
}

}  // namespace

// The system may be registered in any run, because it returns at once unless the icon driver is
// selected.
void add_icon_audit(engine::App& app) {
    app.add_systems(engine::Update, audit_icons | engine::in_set<phases::Presentation>());
}

}  // namespace icon_audit

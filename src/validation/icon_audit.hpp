#pragma once
// The icon audit (--icons-test): every icon the game can show is checked for
// pixel sampling and blankness, written to PNG with an index of what uses
// it, laid out on gallery pages and captured.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/assets/asset_store.hpp"
#include "engine/assets/image.hpp"
#include "engine/commands.hpp"
#include "support/json_writer.hpp"

namespace engine {
class App;
}
namespace hud {
struct IconCache;
}
namespace launch {
struct ImportedAssets;
}

namespace icon_audit {

inline constexpr std::size_t KEYS_PER_PAGE = 60;

struct AuditState {
    std::vector<support::json::Node> mappings;  // one record per exported icon, in key order
    std::uint64_t step = 0;
    std::optional<engine::Entity> page_root;
    std::uint64_t ui_sources = 0;
    float timer = 0.0f;
};

// Every icon key of the game, byte order, each once.
std::vector<std::string> collect_icon_keys();

// The reason an icon fails the audit: "<key>: pixel sampling", "<key>: empty
// icon", or the key alone for a missing image; none when it passes.
std::optional<std::string> icon_fault(const std::string& key, const engine::Image* image);

support::json::Node ability_mappings();
support::json::Node amulet_mappings();
support::json::Node gear_mappings();
support::json::Node talent_mappings();
support::json::Node authored_styles();

// Whether a key can name its PNG: the keys come from game files, and one holding a folder
// separator or naming a folder would write outside the export folder.
bool is_file_name(std::string_view key);

// Writes every icon and interface texture as PNG into `folder` with
// mappings.json; any failure is a failed check, a key that is no file name included.
void export_icons(const std::vector<std::string>& keys, const hud::IconCache& icons,
                  const engine::Assets<engine::Image>& images, const launch::ImportedAssets& imported,
                  const std::filesystem::path& folder, AuditState& state);

// Gallery page `page` (from 0) of `pages`: a full-window grid of the page's keys.
engine::Entity spawn_gallery_page(engine::Commands& commands, const hud::IconCache& icons,
                                  const std::vector<std::string>& keys, std::size_t page, std::size_t pages);

// The one-page overview of the icons the armory and the results screen use: the keys of the
// upgrade icons and a few further items, byte order, each once.
std::vector<std::string> header_keys();
// How that page's tiles fit a page of `page` interface pixels: the tiles of 174 x 116 and
// their gaps shrink together (to at most 1, in steps of 1/100) until every key fits under
// the title and the legend, so that one capture shows them all.
struct HeaderGrid {
    float scale = 1.0f;
    std::size_t columns = 1;
    std::size_t rows = 0;
};
HeaderGrid header_grid(glm::vec2 page, std::size_t count);
// Spawns that page, titled and with a legend, over the rest of the interface (a page of
// `page` interface pixels); nothing removes it.
void build_audit_header(engine::Commands& commands, const hud::IconCache& icons, glm::vec2 page);

void add_icon_audit(engine::App& app);

}  // namespace icon_audit

// Reads every #include in src/ against the layer table of docs/architecture.md and prints each
// one that runs up the layers. A header with no source file of its own stands at the layer of
// what it includes, so a record that lower layers read may sit beside its module. A row may name
// one module (`src/app/packed_assets`) rather than a folder: that module is a layer of its own,
// below the rest of its folder. A test driver's source file stands above every layer, because a
// driver plays the whole game.
//
//   layer_check <source root> <layer table (markdown)> <allowed upward includes>
//
// Exits 1 on an upward include that the allowed list does not hold, and on an allowed entry
// that no longer happens: the list only shrinks.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Layer {
    std::string name;
    std::string folder;             // below the source root, e.g. "src/run", or one module, "src/app/packed_assets"
    std::set<std::string> reaches;  // every layer it may include, itself too
};

std::vector<std::string> split_names(const std::string& cell) {
    std::vector<std::string> names;
    std::stringstream stream(cell);
    std::string name;
    while (std::getline(stream, name, ',')) {
        name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return c == ' ' || c == '`'; }), name.end());
        if (!name.empty() && name != "-" && name != "—") names.push_back(name);
    }
    return names;
}

// Rows of the form "| layer | `src/folder` | layers it stands on |".
std::vector<Layer> read_layers(const fs::path& table) {
    std::ifstream in(table);
    const std::regex row(R"(^\|\s*`?([a-z_]+)`?\s*\|\s*`(src/[a-z_/]+)/?`\s*\|([^|]*)\|)");
    std::vector<Layer> layers;
    std::map<std::string, std::vector<std::string>> stands_on;
    std::string line;
    while (std::getline(in, line)) {
        std::smatch match;
        if (!std::regex_search(line, match, row)) continue;
        layers.push_back({match[1], match[2], {}});
        stands_on[match[1]] = split_names(match[3]);
    }
    // The table lists a layer after those it stands on, so one pass closes the arrows.
    std::map<std::string, std::set<std::string>> reaches;
    for (auto& layer : layers) {
        auto& mine = reaches[layer.name];
        mine.insert(layer.name);
        for (const auto& lower : stands_on[layer.name]) {
            if (!reaches.contains(lower)) {
                std::cerr << table.string() << ": " << layer.name << " stands on " << lower
                          << ", which is not listed above it\n";
                std::exit(2);
            }
            mine.insert(reaches[lower].begin(), reaches[lower].end());
        }
        layer.reaches = mine;
    }
    return layers;
}

class Checker {
public:
    Checker(fs::path root, std::vector<Layer> layers) : root_(std::move(root)), layers_(std::move(layers)) {}

    std::optional<std::string> layer_of(const std::string& file) const {
        const Layer* best = nullptr;
        for (const auto& layer : layers_) {
            const bool module = file == layer.folder + ".cpp" || file == layer.folder + ".hpp";
            if ((module || file.starts_with(layer.folder + "/")) &&
                (!best || layer.folder.size() > best->folder.size()))
                best = &layer;
        }
        if (!best) return std::nullopt;
        return best->name;
    }

    const Layer& layer(const std::string& name) const {
        return *std::find_if(layers_.begin(), layers_.end(), [&](const Layer& l) { return l.name == name; });
    }

    // The project headers a file includes, as paths below the root, with their line numbers.
    const std::vector<std::pair<int, std::string>>& includes(const std::string& file) {
        auto [place, fresh] = includes_.try_emplace(file);
        if (!fresh) return place->second;
        std::ifstream in(root_ / file);
        const std::regex include(R"(^\s*#\s*include\s*"([^"]+)\")");
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            std::smatch match;
            if (!std::regex_search(line, match, include)) continue;
            const std::string target = "src/" + match[1].str();
            if (fs::exists(root_ / target)) place->second.emplace_back(number, target);
        }
        return place->second;
    }

    bool header_only(const std::string& file) const {
        const fs::path path(file);
        return path.extension() == ".hpp" && !fs::exists(root_ / fs::path(path).replace_extension(".cpp"));
    }

    // Whether a file of the given layer may include the target: a header of its own layer or of
    // one it reaches, or a header with no source whose own includes all pass.
    bool allowed(const std::string& from_layer, const std::string& target) {
        const auto target_layer = layer_of(target);
        if (target_layer && layer(from_layer).reaches.contains(*target_layer)) return true;
        if (!header_only(target)) return false;
        const auto key = from_layer + " " + target;
        if (const auto known = verdicts_.find(key); known != verdicts_.end()) return known->second;
        verdicts_[key] = true;  // an include cycle adds nothing
        bool ok = true;
        for (const auto& [line, next] : includes(target)) ok = ok && allowed(from_layer, next);
        verdicts_[key] = ok;
        return ok;
    }

private:
    fs::path root_;
    std::vector<Layer> layers_;
    std::map<std::string, std::vector<std::pair<int, std::string>>> includes_;
    std::map<std::string, bool> verdicts_;
};

// The source file of a test mode's driver: "*_test.cpp", "*_tests.cpp", "*_playtest.cpp" or
// "*_benchmark.cpp". Its header stays at its module's layer, since the module's plugin registers it.
bool is_driver(const std::string& file) {
    for (const std::string_view ending : {"_test.cpp", "_tests.cpp", "_playtest.cpp", "_benchmark.cpp"})
        if (file.ends_with(ending)) return true;
    return false;
}

// Lines "src/from.cpp -> src/to.hpp: why"; blank lines and lines starting with # are left out.
std::map<std::string, std::string> read_allowed(const fs::path& list) {
    std::map<std::string, std::string> allowed;
    std::ifstream in(list);
    std::string line;
    const std::regex entry(R"(^(\S+)\s*->\s*(\S+?):\s*(.+)$)");
    while (std::getline(in, line)) {
        std::smatch match;
        if (line.empty() || line[0] == '#') continue;
        if (!std::regex_match(line, match, entry)) {
            std::cerr << list.string() << ": not an entry: " << line << '\n';
            std::exit(2);
        }
        allowed[match[1].str() + " -> " + match[2].str()] = match[3];
    }
    return allowed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: layer_check <source root> <layer table> <allowed upward includes>\n";
        return 2;
    }
    const fs::path root = argv[1];
    const auto layers = read_layers(argv[2]);
    if (layers.empty()) {
        std::cerr << argv[2] << ": no layer table\n";
        return 2;
    }
    auto allowed = read_allowed(argv[3]);
    Checker checker(root, layers);

    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root / "src")) {
        const auto extension = entry.path().extension();
        if (entry.is_regular_file() && (extension == ".cpp" || extension == ".hpp"))
            files.push_back(fs::relative(entry.path(), root).generic_string());
    }
    std::sort(files.begin(), files.end());

    int faults = 0;
    std::set<std::string> used;
    for (const auto& file : files) {
        const auto layer = checker.layer_of(file);
        if (!layer) {
            std::cout << file << ": its folder is in no layer\n";
            ++faults;
            continue;
        }
        for (const auto& [line, target] : checker.includes(file)) {
            if (is_driver(file) || checker.allowed(*layer, target)) continue;
            const auto key = file + " -> " + target;
            if (allowed.contains(key)) {
                used.insert(key);
                continue;
            }
            std::cout << file << ':' << line << ": " << *layer << " includes " << target << " ("
                      << checker.layer_of(target).value_or("no layer") << ")\n";
            ++faults;
        }
    }
    for (const auto& [key, reason] : allowed) {
        if (used.contains(key)) continue;
        std::cout << argv[3] << ": " << key << " no longer runs up; take it off the list\n";
        ++faults;
    }
    if (faults) std::cout << faults << " upward include(s)\n";
    return faults ? 1 : 0;
}

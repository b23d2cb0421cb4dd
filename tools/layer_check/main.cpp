// Reads every #include in src/ against the layer table of docs/architecture.md and prints each
// one that runs up the layers. Both forms count, quotes and angle brackets, found as the compiler
// finds them (`../` too); a header found outside src/ is a system or library header and is left
// out. A header with no source file of its own stands at the layer of what it includes, so a
// record that lower layers read may sit beside its module. A row may name one module
// (`src/app/packed_assets`) rather than a folder: that module is a layer of its own.
// A test driver's source file stands above every layer, because a driver plays the whole game;
// which files are drivers, and which of them stand above the layers, is the build's word (the
// list CMake writes), so a driver-named file that the build compiles into a layer's library is
// checked at that layer.
//
//   layer_check [--record-headers] <source root> <layer document> <allowed upward includes> <test drivers>
//   layer_check --table <layer document>
//
// Exits 1 on an upward include that the allowed list does not hold, on an allowed entry that no
// longer happens (the list only shrinks), on a game file that calls a test check, and on a record
// header that the document's list misses or lists in vain. --record-headers prints the record
// headers the tree holds instead, one include path a line. --table prints the table's rows as the
// build reads them, or its fault (exit 2).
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
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Layer {
    std::string name;
    std::string folder;             // below the source root, e.g. "src/run", or one module, "src/app/packed_assets"
    std::set<std::string> reaches;  // every layer it may include, itself too
};

// The layer table, read strictly and by the same rules as the build (cmake/layer_table.cmake):
// it starts at "| Layer | Folder | Stands on |", which "|---|---|---|" follows, and runs to the
// first line that does not start with "|". Every line of it is a row "| layer | `src/place` | — |"
// or "| layer | `src/place` | lower, lower |" (names of lowercase letters and underscores, single
// spaces, no tabs), each layer and place given once, each lower layer listed above. A row-shaped
// line after the table is a fault too. A fault names its line: "<document>:<line>: <what>".
struct Table {
    std::vector<Layer> layers;
    std::map<std::string, std::vector<std::string>> stands_on;
    std::optional<std::string> error;
};

Table read_table(const fs::path& document) {
    const std::string header = "| Layer | Folder | Stands on |";
    const std::string name = "[a-z_]+";
    const std::regex row_form("^\\| (" + name + ") \\| `(src/[a-z_/]*[a-z_])` \\| (—|" + name + "(, " + name +
                              ")*) \\|$");
    const std::regex row_shaped(R"(^\|[^|]*\|[^|]*src/)");
    enum class State { before, separator, rows, after } state = State::before;
    Table table;
    std::set<std::string> places;
    std::ifstream in(document);
    std::string line;
    const auto fault = [&](int number, const std::string& what) {
        table.error = document.string() + ":" + std::to_string(number) + ": " + what;
        return table;
    };
    for (int number = 1; std::getline(in, line); ++number) {
        if (state == State::before || state == State::after) {
            if (line == header) {
                if (state == State::after) return fault(number, "a second layer table");
                state = State::separator;
            } else if (state == State::after && std::regex_search(line, row_shaped)) {
                return fault(number, "a row outside the layer table: " + line);
            }
        } else if (state == State::separator) {
            if (line != "|---|---|---|")
                return fault(number, "the layer table's header is not followed by |---|---|---|");
            state = State::rows;
        } else if (!line.starts_with("|")) {
            state = State::after;
        } else {
            std::smatch match;
            if (!std::regex_match(line, match, row_form)) return fault(number, "not a row of the layer table: " + line);
            const std::string layer = match[1], place = match[2], lowers = match[3];
            if (table.stands_on.contains(layer)) return fault(number, "the layer " + layer + " is given twice");
            if (!places.insert(place).second) return fault(number, "the place " + place + " is given twice");
            std::vector<std::string> stands_on;
            if (lowers != "—") {
                std::stringstream cell(lowers);
                for (std::string lower; std::getline(cell, lower, ',');)
                    stands_on.push_back(lower.substr(lower[0] == ' '));
            }
            for (const auto& lower : stands_on)
                if (!table.stands_on.contains(lower))
                    return fault(number, layer + " stands on " + lower + ", which is not listed above it");
            table.layers.push_back({layer, place, {}});
            table.stands_on[layer] = std::move(stands_on);
        }
    }
    if (state == State::before) {
        table.error = document.string() + ": no layer table";
    } else if (table.layers.empty()) {
        table.error = document.string() + ": the layer table has no rows";
    }
    return table;
}

// The layers of the table, each with every layer it reaches; a fault in the table ends the check.
std::vector<Layer> read_layers(const fs::path& document) {
    Table table = read_table(document);
    if (table.error) {
        std::cerr << *table.error << '\n';
        std::exit(2);
    }
    // The table lists a layer after those it stands on, so one pass closes the arrows.
    std::map<std::string, std::set<std::string>> reaches;
    for (auto& layer : table.layers) {
        auto& mine = reaches[layer.name];
        mine.insert(layer.name);
        for (const auto& lower : table.stands_on[layer.name]) mine.insert(reaches[lower].begin(), reaches[lower].end());
        layer.reaches = mine;
    }
    return table.layers;
}

// The rows as the build reads them, "<layer> <place> <lower,lower>", or the table's fault.
int print_table(const fs::path& document) {
    const Table table = read_table(document);
    if (table.error) {
        std::cout << *table.error << '\n';
        return 2;
    }
    for (const auto& layer : table.layers) {
        std::string lowers;
        for (const auto& lower : table.stands_on.at(layer.name)) lowers += (lowers.empty() ? "" : ",") + lower;
        std::cout << layer.name << ' ' << layer.folder << ' ' << lowers << '\n';
    }
    return 0;
}

// The include path of every layer's library, below the source root (CMakeLists.txt,
// target_include_directories).
const std::vector<std::string> INCLUDE_ROOTS = {"src"};

class Checker {
public:
    Checker(fs::path root, std::vector<Layer> layers) : root_(std::move(root)), layers_(std::move(layers)) {}

    std::optional<std::string> layer_of(const std::string& file) const {
        const Layer* best = nullptr;
        for (const auto& layer : layers_) {
            const bool module = fs::path(file).replace_extension().generic_string() == layer.folder;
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

    // The project headers a file includes, in either form, as paths below the root, with their
    // line numbers.
    const std::vector<std::pair<int, std::string>>& includes(const std::string& file) {
        auto [place, fresh] = includes_.try_emplace(file);
        if (!fresh) return place->second;
        std::ifstream in(root_ / file);
        const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            std::smatch match;
            if (!std::regex_search(line, match, include)) continue;
            if (const auto target = resolve(file, match[1] == "\"", match[2]))
                place->second.emplace_back(number, *target);
        }
        return place->second;
    }

    // The file an include names, found as the compiler finds it: a quoted path in the including
    // file's folder first, then in the include roots; a path in angle brackets in the roots alone.
    // `../` and `./` count as the compiler counts them. The first file found is the one included;
    // one outside src/ (a system or library header) is none of the layers' business.
    std::optional<std::string> resolve(const std::string& file, bool quoted, const std::string& written) const {
        std::vector<fs::path> places;
        if (quoted) places.push_back(fs::path(file).parent_path() / written);
        for (const auto& include_root : INCLUDE_ROOTS) places.push_back(fs::path(include_root) / written);
        for (const auto& place : places) {
            const auto path = place.lexically_normal();
            if (!fs::is_regular_file(root_ / path)) continue;
            if (*path.begin() != "src") return std::nullopt;
            return path.generic_string();
        }
        return std::nullopt;
    }

    // Any included file but a source: a `.hpp`, `.h` or `.inl` with no `.cpp` of its name beside it.
    bool header_only(const std::string& file) const {
        const fs::path path(file);
        return path.extension() != ".cpp" && !fs::exists(root_ / fs::path(path).replace_extension(".cpp"));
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
        if (ok) records_.insert(target);
        return ok;
    }

    // The headers with no source of their own that a lower layer has read so far: the records.
    const std::set<std::string>& records() const { return records_; }

private:
    fs::path root_;
    std::vector<Layer> layers_;
    std::map<std::string, std::vector<std::pair<int, std::string>>> includes_;
    std::map<std::string, bool> verdicts_;
    std::set<std::string> records_;
};

// Hands every line of a list that is neither empty nor a comment to `take`, matched against
// `entry`; a line that does not match ends the check.
template <typename Take>
void for_each_entry(std::istream& in, const fs::path& list, const std::regex& entry, Take take) {
    std::string line;
    while (std::getline(in, line)) {
        std::smatch match;
        if (line.empty() || line[0] == '#') continue;
        if (!std::regex_match(line, match, entry)) {
            std::cerr << list.string() << ": not an entry: " << line << '\n';
            std::exit(2);
        }
        take(match);
    }
}

// The build's test drivers, paths below the source root: "above src/meta/results_test.cpp" for a
// driver that stands above every layer, "within src/world/graphics_test.cpp" for one that the build
// compiles into its layer's library. A driver's header stays at its module's layer, since the
// module's plugin registers it. Lines starting with # are left out.
struct Drivers {
    std::set<std::string> above;
    std::set<std::string> within;
    bool contains(const std::string& file) const { return above.contains(file) || within.contains(file); }
};

Drivers read_drivers(const fs::path& list) {
    std::ifstream in(list);
    if (!in) {
        std::cerr << list.string() << ": no list of test drivers (the build writes it)\n";
        std::exit(2);
    }
    Drivers drivers;
    for_each_entry(in, list, std::regex(R"(^(above|within) (\S+)$)"), [&](const std::smatch& match) {
        (match[1] == "above" ? drivers.above : drivers.within).insert(match[2]);
    });
    return drivers;
}

// The record headers the document lists: "- `hud/ui_state.hpp`" lines under the heading
// "A header with no source file of its own", as include paths.
std::set<std::string> read_listed_records(const fs::path& document) {
    std::ifstream in(document);
    const std::regex item(R"(^-\s+`(?:src/)?([a-z_/]+\.hpp)`)");
    std::set<std::string> listed;
    bool inside = false, found = false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("#")) {
            inside = line.find("A header with no source file of its own") != std::string::npos;
            found = found || inside;
            continue;
        }
        std::smatch match;
        if (inside && std::regex_search(line, match, item)) listed.insert(match[1]);
    }
    if (!found) {
        std::cerr << document.string() << ": no section \"A header with no source file of its own\"\n";
        std::exit(2);
    }
    return listed;
}

// The test protocol's checks, which stop the program with code 101: a game system never calls
// them, since they would stop a player's game.
const std::regex TEST_CHECK_CALL(R"(\b(TEST_CHECK|TEST_CHECK_MSG|TEST_CHECK_EQ|check_failed)\s*\()");
// The layers whose every file serves the test modes: the protocol itself and the test modes.
const std::set<std::string> TEST_LAYERS = {"test_protocol", "validation"};

// The first line that calls a test check, with the check's name; comments are left out.
std::optional<std::pair<int, std::string>> first_test_check(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (const auto comment = line.find("//"); comment != std::string::npos) line.erase(comment);
        std::smatch match;
        if (std::regex_search(line, match, TEST_CHECK_CALL)) return std::pair{number, match[1].str()};
    }
    return std::nullopt;
}

// Lines "src/from.cpp -> src/to.hpp: why"; blank lines and lines starting with # are left out.
std::map<std::string, std::string> read_allowed(const fs::path& list) {
    std::map<std::string, std::string> allowed;
    std::ifstream in(list);
    for_each_entry(in, list, std::regex(R"(^(\S+)\s*->\s*(\S+?):\s*(.+)$)"),
                   [&](const std::smatch& match) { allowed[match[1].str() + " -> " + match[2].str()] = match[3]; });
    return allowed;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "--table") return print_table(args[1]);
    const bool print_records = !args.empty() && args.front() == "--record-headers";
    if (print_records) args.erase(args.begin());
    if (args.size() != 4) {
        std::cerr << "usage: layer_check [--record-headers] <source root> <layer document> <allowed upward includes> "
                     "<test drivers>\n";
        return 2;
    }
    const fs::path root = args[0];
    const fs::path document = args[1];
    const fs::path allowed_list = args[2];
    const auto layers = read_layers(document);
    auto allowed = read_allowed(allowed_list);
    const auto drivers = read_drivers(args[3]);
    Checker checker(root, layers);

    std::vector<std::string> files;
    // Every file, whatever its extension: a `.h` or an `.inl` can be included as well as a `.hpp`.
    for (const auto& entry : fs::recursive_directory_iterator(root / "src"))
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root).generic_string());
    std::sort(files.begin(), files.end());

    // Who includes each header, so that a driver's helper (a module whose header only drivers
    // include) may call the checks the drivers call.
    std::map<std::string, std::set<std::string>> includers;
    for (const auto& file : files)
        for (const auto& [line, target] : checker.includes(file)) includers[target].insert(file);
    const auto driver_helper = [&](const std::string& file) {
        const std::string header = fs::path(file).replace_extension(".hpp").generic_string();
        const std::string source = fs::path(file).replace_extension(".cpp").generic_string();
        const auto& readers = includers[header];
        if (readers.empty()) return false;
        return std::ranges::all_of(readers, [&](const std::string& reader) {
            return drivers.contains(reader) || reader == source || reader == header;
        });
    };

    // Printing the records, the faults go unsaid.
    std::ostringstream unsaid;
    std::ostream& report = print_records ? unsaid : std::cout;
    int faults = 0;
    std::set<std::string> used;
    for (const auto& file : files) {
        const auto layer = checker.layer_of(file);
        if (!layer) {
            report << file << ": its folder is in no layer\n";
            ++faults;
            continue;
        }
        const bool above = drivers.above.contains(file);
        for (const auto& [line, target] : checker.includes(file)) {
            if (above || checker.allowed(*layer, target)) continue;
            const auto key = file + " -> " + target;
            if (allowed.contains(key)) {
                used.insert(key);
                continue;
            }
            report << file << ':' << line << ": " << *layer << " includes " << target << " ("
                   << checker.layer_of(target).value_or("no layer") << ")\n";
            ++faults;
        }
        if (drivers.contains(file) || TEST_LAYERS.contains(*layer) || driver_helper(file)) continue;
        if (const auto check = first_test_check(root / file)) {
            report << file << ':' << check->first << ": a game file calls the test check " << check->second << "\n";
            ++faults;
        }
    }
    for (const auto* listed : {&drivers.above, &drivers.within})
        for (const auto& driver : *listed) {
            if (std::ranges::binary_search(files, driver)) continue;
            report << args[3] << ": " << driver << " is not in the tree\n";
            ++faults;
        }

    std::set<std::string> records;
    for (const auto& record : checker.records()) records.insert(record.substr(std::string("src/").size()));
    if (print_records) {
        for (const auto& record : records) std::cout << record << '\n';
        return 0;
    }
    const auto listed = read_listed_records(document);
    for (const auto& record : records) {
        if (listed.contains(record)) continue;
        std::cout << document.string() << ": the record header " << record << " is not listed\n";
        ++faults;
    }
    for (const auto& record : listed) {
        if (records.contains(record)) continue;
        std::cout << document.string() << ": " << record << " is listed, but no lower layer reads it as a record\n";
        ++faults;
    }

    for (const auto& [key, reason] : allowed) {
        if (used.contains(key)) continue;
        std::cout << allowed_list.string() << ": " << key << " no longer runs up; take it off the list\n";
        ++faults;
    }
    if (faults) std::cout << faults << " fault(s)\n";
    return faults ? 1 : 0;
}

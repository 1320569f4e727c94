/*
 * Turns pasted inventory text, tab-separated or JSON, into a list of items and compares it with a
 * stored inventory. parse_inventory_import leads: the text becomes an array of rows,
 * import_normalise_rows cleans each row, finds its place and matches its name to an exchange item,
 * import_combine merges stacks and gives instance keys, and compute_diff marks what changed. Rows
 * and exchange items are referred to by pointer on the way, so they must stay in place until the
 * work is done. One unreadable row ends the whole import with a message.
 */
#include "core/inventory_import.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>

#include <fmt/format.h>

#include "core/exchange_records.h"
#include "core/inventory_utils.h"
#include "core/logging.h"
#include "core/text_format.h"
#include "core/text_trim.h"
#include "core/utf8_text.h"

namespace quillane {

namespace {

const Logger& import_log() {
    static const Logger& log = get_logger("InventoryImport");
    return log;
}

// A row the import cannot read; its text follows "Error processing items: ".
struct ImportRowError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A JSON input nested deeper than the import reads.
struct ImportTooDeep {};

// Unlike std::isspace this depends on no locale and takes negative chars, which bytes of UTF-8
// text may be.
bool import_is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Changes only A to Z, so the bytes of other UTF-8 letters stay intact.
char import_lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The parts of text between separators, into parts (emptied first, so one buffer serves many).
void import_split_into(std::vector<std::string_view>& parts, std::string_view text, char separator) {
    parts.clear();
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        // Empty parts are kept, so that cells hold their column numbers: "a", two tabs and "b"
        // give three parts. For the last part the length is npos, which substr reads as "to the
        // end".
        parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
}

// The parts are views into text and may not outlive it. Text without a separator, even an empty
// one, gives one part.
std::vector<std::string_view> import_split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return parts;
}

// A whole number in decimal with an optional sign and blanks around it; beyond the range of 64
// bits it is held at the nearest end.
std::optional<std::int64_t> import_whole_text(std::string_view text) {
    text = trim_blanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // After one sign only digits may follow, so "+-7" and "1e3" end here, and an overflow is the
    // one error that from_chars can still meet.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    constexpr std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The magnitude is compared before it is negated. For "-9223372036854775808" it is one above
    // limit, and the nearest end is then the exact value.
    if (error == std::errc::result_out_of_range || magnitude > limit)
        return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
}

// A decimal number (sign, digits, fraction, exponent) with blanks around it; none for anything
// else, and for numbers no double holds.
std::optional<double> import_decimal_text(std::string_view text) {
    text = trim_blanks(text);
    // from_chars reads a leading "-" but no "+", so one "+" is taken off by hand.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must be used up, so "1,5" and "12 PED" are no numbers. isfinite turns away
    // "inf" and "nan", which from_chars would read.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(number)) return std::nullopt;
    return number;
}

// Makes each run of blanks one space and drops those at both ends. A blank is only noted, then
// written when another character follows, so "  Old   Sword " gives "Old Sword".
std::string import_collapse(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool pending_blank = false;
    for (const char c : text) {
        if (import_is_blank(c)) {
            pending_blank = !out.empty();
            continue;
        }
        if (pending_blank) out += ' ';
        pending_blank = false;
        out += c;
    }
    return out;
}

// The first member of keys whose value counts as set.
const Json* import_first_present(const Json& row, std::initializer_list<std::string_view> keys) {
    // The order of keys is the order of preference, whatever order the row has. The pointer
    // returned leads into the row.
    for (const std::string_view key : keys) {
        const auto found = row.find(key);
        if (found != row.end() && json_truthy(*found)) return &*found;
    }
    return nullptr;
}

// A value as text: texts as they are, numbers and the rest as the service's tools print them.
std::string import_text_of(const Json& value) { return value_text(value); }

// A name value collapsed (import_collapse of its text), a text read in place.
std::string import_collapsed_text(const Json& value) {
    if (value.is_string()) return import_collapse(value.get_ref<const std::string&>());
    return import_collapse(import_text_of(value));
}

// The members of an input row that the import reads, found in one pass over the row: each one's
// value, or null when the row lacks it (an object's names differ, so the first is the only one).
struct ImportRowMembers {
    const Json* item_name = nullptr;
    const Json* ItemName = nullptr;
    const Json* Name = nullptr;
    const Json* name = nullptr;
    const Json* quantity = nullptr;
    const Json* Quantity = nullptr;
    const Json* qty = nullptr;
    const Json* Qty = nullptr;
    const Json* value = nullptr;
    const Json* Value = nullptr;
    const Json* instance_key = nullptr;
    const Json* InstanceKey = nullptr;
    const Json* instanceKey = nullptr;
    const Json* details = nullptr;
    const Json* Details = nullptr;
    const Json* containerRefId = nullptr;
    const Json* container_ref_id = nullptr;
    const Json* container = nullptr;
    const Json* Container = nullptr;

    // The row must be an object, since get_ref throws on other types; both places that build this
    // test is_object first. The pointers lead into the row, which must not change while they are
    // in use.
    explicit ImportRowMembers(const Json& row) {
        for (const auto& [key, member] : row.get_ref<const Json::object_t&>()) take(key, &member);
    }

    // The first of the members given whose value counts as set, as import_first_present picks.
    static const Json* first_present(std::initializer_list<const Json*> members) {
        // The caller's list sets the preference, not the order in the row: a "quantity" that does
        // not count as set gives way to a "qty" that does.
        for (const Json* member : members) {
            if (member != nullptr && json_truthy(*member)) return member;
        }
        return nullptr;
    }

private:
    void take(std::string_view key, const Json* member) {
        const Json** slot = nullptr;
        // The length narrows the choice to three names at most, so a key of no interest costs few
        // comparisons. A new member needs a line under the length of its name, or it is not found.
        switch (key.size()) {
            case 3:
                if (key == "qty") slot = &qty;
                else if (key == "Qty") slot = &Qty;
                break;
            case 4:
                if (key == "Name") slot = &Name;
                else if (key == "name") slot = &name;
                break;
            case 5:
                if (key == "value") slot = &value;
                else if (key == "Value") slot = &Value;
                break;
            case 7:
                if (key == "details") slot = &details;
                else if (key == "Details") slot = &Details;
                break;
            case 8:
                if (key == "ItemName") slot = &ItemName;
                else if (key == "quantity") slot = &quantity;
                else if (key == "Quantity") slot = &Quantity;
                break;
            case 9:
                if (key == "item_name") slot = &item_name;
                else if (key == "container") slot = &container;
                else if (key == "Container") slot = &Container;
                break;
            case 11:
                if (key == "InstanceKey") slot = &InstanceKey;
                else if (key == "instanceKey") slot = &instanceKey;
                break;
            case 12:
                if (key == "instance_key") slot = &instance_key;
                break;
            case 14:
                if (key == "containerRefId") slot = &containerRefId;
                break;
            case 16:
                if (key == "container_ref_id") slot = &container_ref_id;
                break;
            default: break;
        }
        if (slot != nullptr && *slot == nullptr) *slot = member;
    }
};

// The container map: each row id to the row's cleaned container text and its container reference.
// Ids compare as JSON values: 5 and 5.0 are one id, the text "5" another.
struct ImportContainerEntry {
    // The row's own container text without quotes; it counts as the storage when the row is at the
    // top of a chain.
    std::optional<std::string> container;
    const Json* reference = nullptr;  // null when the row refers to no container
    const Json* row = nullptr;
    // The walks' results from this entry up, made once: many rows lie in one container.
    mutable std::optional<std::optional<std::string>> storage, path;
};

// Finds where a container lies by following the references from row to row upwards. Entries stand
// in entries_, and two indexes give their positions: by_whole_ for ids that are whole numbers,
// by_value_ for other ids. The entries point into the rows, which must outlive the map. The two
// const lookups store their results in the entries, so one map must not be used by several threads
// at once.
class ImportContainerMap {
public:
    explicit ImportContainerMap(const Json& rows) {
        entries_.reserve(rows.size());
        by_whole_.reserve(rows.size());
        for (const Json& row : rows) {
            // Other rows are passed over here, and import_normalise_rows reports them.
            if (!row.is_object()) continue;
            const auto id = row.find("id");
            // A row without an id cannot be referred to and needs no entry.
            if (id == row.end() || id->is_null()) continue;
            ImportContainerEntry entry;
            const ImportRowMembers members(row);
            if (const Json* container = ImportRowMembers::first_present({members.container, members.Container});
                container && container->is_string())
                entry.container = clean_container(container->get_ref<const std::string&>());
            entry.reference = ImportRowMembers::first_present({members.containerRefId, members.container_ref_id});
            entry.row = &row;
            // A later row of the same id wins.
            std::size_t& slot = slot_of(*id);
            // slot refers into one of the indexes, not into entries_, so the push_back below
            // leaves it valid. NONE marks an id met for the first time.
            if (slot == NONE) {
                slot = entries_.size();
                entries_.push_back(std::move(entry));
            } else {
                entries_[slot] = std::move(entry);
            }
        }
    }

    // Accepts null, so the walks can pass on an entry's missing reference as it is. The pointer
    // returned stays valid because entries are added only in the constructor.
    const ImportContainerEntry* find(const Json* id) const {
        if (!id || id->is_null()) return nullptr;
        std::size_t slot = NONE;
        if (const auto whole = whole_id(*id)) {
            const auto found = by_whole_.find(*whole);
            if (found != by_whole_.end()) slot = found->second;
        } else {
            const auto found = by_value_.find(*id);
            if (found != by_value_.end()) slot = found->second;
        }
        return slot == NONE ? nullptr : &entries_[slot];
    }

    // The storage text at the top of the chain that holds id; none when the chain breaks or
    // comes back to itself.
    std::optional<std::string> storage_location(const Json& id) const {
        const ImportContainerEntry* first = find(&id);
        if (!first) return std::nullopt;
        // The outer optional tells whether the walk was made, the inner one what it found, so a
        // chain without storage is not walked twice either.
        if (!first->storage) {
            std::vector<const ImportContainerEntry*> visited;
            const ImportContainerEntry* entry = first;
            std::optional<std::string> storage;
            // Meeting an entry again means that the containers lie in a circle; the loop ends and
            // storage stays empty.
            while (entry && std::find(visited.begin(), visited.end(), entry) == visited.end()) {
                visited.push_back(entry);
                const ImportContainerEntry* above = find(entry->reference);
                // A reference to an id that has no row ends the walk just as a missing reference
                // does, and the entry reached gives the storage.
                if (!above) {
                    storage = entry->container;
                    break;
                }
                entry = above;
            }
            first->storage = std::move(storage);
        }
        return *first->storage;
    }

    // The storage root and the containers that hold id, outermost first: "STORAGE (Calypso) >
    // Backpack#1 > Pouch#2"; none without a container.
    std::optional<std::string> container_path(const Json& id) const {
        const ImportContainerEntry* first = find(&id);
        if (!first) return std::nullopt;
        if (!first->path) first->path = walk_path(first);
        return *first->path;
    }

private:
    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

    // The id as a whole number, where it is one.
    static std::optional<std::int64_t> whole_id(const Json& id) {
        if (id.is_number_integer()) return id.get<std::int64_t>();
        if (id.is_number_unsigned()) {
            const auto value = id.get<std::uint64_t>();
            if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return static_cast<std::int64_t>(value);
            return std::nullopt;
        }
        if (id.is_number_float()) {
            const double value = id.get<double>();
            // 5.0 becomes 5 and shares its entry, while 5.5 is kept as a JSON value. The bound
            // lies below 2^63, about 9.22e18, so the cast cannot overflow.
            if (std::trunc(value) == value && std::fabs(value) < 9.0e18) return static_cast<std::int64_t>(value);
        }
        return std::nullopt;
    }

    std::size_t& slot_of(const Json& id) {
        // try_emplace returns the slot of a known id untouched and makes one holding NONE for a
        // new id.
        if (const auto whole = whole_id(id)) return by_whole_.try_emplace(*whole, NONE).first->second;
        return by_value_.try_emplace(id, NONE).first->second;
    }

    // Climbs as storage_location does, but notes each container it passes. For a Pouch with id 2
    // in a Backpack with id 1 stored in "STORAGE (Calypso)", the segments are "Pouch#2" and
    // "Backpack#1", and the root comes from the backpack's row.
    std::optional<std::string> walk_path(const ImportContainerEntry* entry) const {
        std::vector<const ImportContainerEntry*> visited;
        std::vector<std::string> segments;  // innermost first
        std::string root;
        while (entry && std::find(visited.begin(), visited.end(), entry) == visited.end()) {
            visited.push_back(entry);
            std::string name;
            // A container without a name goes by its container text. One with neither adds no
            // segment, but the climb goes on.
            if (const Json* named = import_first_present(*entry->row, {"item_name", "name", "Name"})) {
                name = import_collapsed_text(*named);
            } else if (entry->container) {
                name = import_collapse(*entry->container);
            }
            // The id as the container's own row writes it.
            if (!name.empty()) segments.push_back(name + "#" + import_text_of(entry->row->at("id")));
            const ImportContainerEntry* above = find(entry->reference);
            // Only the topmost entry's container text becomes the root; lower down, the segments
            // of the containers above say the same.
            if (!above) {
                if (entry->container) root = import_collapse(*entry->container);
                break;
            }
            entry = above;
        }
        if (segments.empty()) return std::nullopt;
        // After a circle the root is empty, and the path starts with the last container reached.
        std::string path = root;
        for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
            if (!path.empty()) path += " > ";
            path += *it;
        }
        return path;
    }

    std::vector<ImportContainerEntry> entries_;
    std::unordered_map<std::int64_t, std::size_t> by_whole_;
    std::map<Json, std::size_t> by_value_;
};

// One input row after the first pass.
struct ImportNormalRow {
    std::string name;
    // Zero or more, as import_row_quantity cuts negative numbers off.
    std::int64_t quantity = 1;
    std::optional<double> value;
    Json instance_key;  // null for none
    Json details;       // null for none
    Json container;     // the planet, or null
    Json container_path;
    const Json* slim = nullptr;  // the exchange item, or null when unresolved
};

// A quantity that is missing or not a number counts as one unit. Fractions are cut, so 2.9 gives
// 2, and a negative number gives 0.
std::int64_t import_row_quantity(const ImportRowMembers& row) {
    const Json* quantity = ImportRowMembers::first_present({row.quantity, row.Quantity, row.qty, row.Qty});
    std::int64_t count = 1;
    if (quantity && quantity->is_number()) {
        // The bounds of 9.2e18 below keep larger numbers away from the cast to 64 bits, which
        // would be undefined for them.
        const double number = quantity->get<double>();
        if (quantity->is_number_integer()) {
            count = quantity->get<std::int64_t>();
        } else if (quantity->is_number_unsigned()) {
            count = std::numeric_limits<std::int64_t>::max();
        } else if (number >= 9.2e18) {
            count = std::numeric_limits<std::int64_t>::max();
        } else if (number <= -9.2e18) {
            count = 0;
        } else {
            count = static_cast<std::int64_t>(std::trunc(number));
        }
    }
    return std::max<std::int64_t>(count, 0);
}

// A value that is not set gives none, but one that is set and cannot be read throws and so ends
// the whole import. The name serves only the message.
std::optional<double> import_row_value(const ImportRowMembers& row, const std::string& name) {
    const Json* value = ImportRowMembers::first_present({row.value, row.Value});
    if (!value) return std::nullopt;
    if (value->is_number()) return value->get<double>();
    if (value->is_boolean()) return 1.0;  // only true counts as set
    if (value->is_string()) {
        if (const auto number = import_decimal_text(value->get_ref<const std::string&>())) return number;
        throw ImportRowError(
            fmt::format("the value {} of \"{}\" is not a number", excerpt(value->dump()), excerpt(name)));
    }
    throw ImportRowError(fmt::format("the value of \"{}\" is not a number", excerpt(name)));
}

// "(Vol. 3)": the volumes of a book series, which the exchange does not trade.
bool import_names_a_volume(std::string_view name) {
    // Each "(Vol." is tried in turn, since the first may lack a number where a later one has it.
    for (std::size_t open = name.find("(Vol."); open != std::string_view::npos; open = name.find("(Vol.", open + 1)) {
        // Five characters make up "(Vol."; then come blanks if there are some, at least one digit
        // and ")". "(Vol.3)" counts, "(Vol. X)" does not.
        std::size_t at = open + 5;
        while (at < name.size() && import_is_blank(name[at])) ++at;
        const std::size_t digits = at;
        while (at < name.size() && name[at] >= '0' && name[at] <= '9') ++at;
        if (at > digits && at < name.size() && name[at] == ')') return true;
    }
    return false;
}

// Folds ASCII letters only, which is enough for the fixed words it is given, "AUCTION" and
// "STORAGE".
bool import_equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return import_lower_ascii(x) == import_lower_ascii(y);
           });
}

// Gives the rows worth importing, in their input order. The slim pointers in the result lead to
// the exchange items behind lookup, which must outlive it.
std::vector<ImportNormalRow> import_normalise_rows(const Json& rows, const ImportNameLookup& lookup) {
    // Built from all rows before the loop, because a row may refer to a container listed after it.
    // Rows skipped below still serve as containers here.
    const ImportContainerMap containers(rows);
    std::vector<ImportNormalRow> out;
    out.reserve(rows.size());
    for (const Json& row : rows) {
        if (!row.is_object())
            throw ImportRowError(fmt::format("an item is {} rather than an object", excerpt(row.dump())));
        ImportNormalRow normal;
        const ImportRowMembers members(row);
        if (const Json* name =
                ImportRowMembers::first_present({members.item_name, members.ItemName, members.Name, members.name}))
            normal.name = import_collapsed_text(*name);
        if (normal.name.empty()) continue;
        // These rows go before their quantity and value are read, so an unreadable value in one of
        // them does not stop the import.
        if (import_names_a_volume(normal.name) || normal.name.starts_with("Blueprints:") ||
            normal.name.starts_with("Recipes:"))
            continue;
        normal.quantity = import_row_quantity(members);
        normal.value = import_row_value(members, normal.name);
        if (const Json* key =
                ImportRowMembers::first_present({members.instance_key, members.InstanceKey, members.instanceKey}))
            normal.instance_key = *key;
        if (const Json* details = ImportRowMembers::first_present({members.details, members.Details}))
            normal.details = *details;

        const Json* reference = ImportRowMembers::first_present({members.containerRefId, members.container_ref_id});
        std::optional<std::string> storage;
        if (reference) storage = containers.storage_location(*reference);
        // The storage at the top of the reference chain comes before the row's own container text,
        // which serves when there is no reference or the chain yields nothing.
        if (!storage) {
            if (const Json* container = ImportRowMembers::first_present({members.container, members.Container});
                container && container->is_string())
                storage = clean_container(container->get_ref<const std::string&>());
        }
        // Items up for auction are left out, whether the word stands in the row itself or at the
        // top of its chain.
        if (storage && import_equals_ignoring_case(*storage, "AUCTION")) continue;
        if (storage) {
            // Storage text of another form than "STORAGE (planet)" leaves container null.
            if (const auto planet = extract_planet(*storage)) normal.container = *planet;
        }
        // A row with a reference does not take the storage text as its path. When the container it
        // refers to is not in the list, container_path stays null, and import_combine falls back
        // on the planet.
        if (reference) {
            if (const auto path = containers.container_path(*reference)) normal.container_path = *path;
        } else if (storage) {
            normal.container_path = *storage;
        }
        normal.slim = resolve_item(normal.name, lookup);
        out.push_back(std::move(normal));
    }
    return out;
}

// Uses the row up: its name and JSON values are moved out, so a caller must finish reading and
// changing the row first.
Json import_make_item(ImportNormalRow&& row, std::int64_t item_id) {
    Json item = Json::object();
    auto& members = item.get_ref<Json::object_t&>();
    members.reserve(10);  // room for the comparison's two marks
    // emplace_back appends without looking for an equal name, so each name may be given only once.
    // The marks that compute_diff adds later are "_status" and "_old_qty".
    members.emplace_back("item_id", item_id);
    members.emplace_back("item_name", std::move(row.name));
    members.emplace_back("quantity", row.quantity);
    members.emplace_back("value", row.value ? Json(*row.value) : Json());
    members.emplace_back("instance_key", std::move(row.instance_key));
    members.emplace_back("details", std::move(row.details));
    members.emplace_back("container", std::move(row.container));
    members.emplace_back("container_path", std::move(row.container_path));
    return item;
}

// Zero counts as one unit; negative quantities do not get this far, since import_row_quantity cuts
// them to zero.
std::int64_t import_at_least_one(std::int64_t quantity) { return quantity == 0 ? 1 : quantity; }

std::int64_t import_saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    // The quantities added here are zero or more, so an overflow can only go upwards, and the
    // largest number is the nearest one.
    if (__builtin_add_overflow(a, b, &sum)) return std::numeric_limits<std::int64_t>::max();
    return sum;
}

std::string import_condition_item_message(const std::string& name, std::int64_t quantity) {
    return fmt::format(
        "\"{}\" has quantity {} but is a condition item that should not be stacked. Please uncheck \"Group Items "
        "by Container\" on the Entropia Universe Inventory page before copying.",
        name, quantity);
}

// Unresolved items of one name in any letter case become one, holding all their units and value,
// since an upload replaces the whole stored inventory and nothing of it may go missing.
Json import_merge_unresolved(std::vector<Json> items) {
    Json out = Json::array();
    std::unordered_map<std::string, std::size_t> by_name;
    for (Json& item : items) {
        const std::string key = utf8_lower(item["item_name"].get<std::string>());
        // The map keeps positions, not references, because push_back may move the items in out.
        const auto [found, added] = by_name.try_emplace(key, out.size());
        if (added) {
            out.push_back(std::move(item));
            continue;
        }
        // The first item keeps its details, instance key and place, and later ones add only units
        // and value. 3 units without a value and 2 units worth 1.5 become 5 units worth 1.5.
        Json& kept = out[found->second];
        kept["quantity"] =
            import_saturating_add(kept["quantity"].get<std::int64_t>(), item["quantity"].get<std::int64_t>());
        if (item["value"].is_number()) {
            const double before = kept["value"].is_number() ? kept["value"].get<double>() : 0.0;
            kept["value"] = before + item["value"].get<double>();
        }
    }
    return out;
}

// Sends each row one of three ways: through as it is, when it has an instance key or matched no
// exchange item; into a stack with others of its item and place; or into an entry of its own under
// a key made here. The rows are moved from and must not be used afterwards.
ProcessedItems import_combine(std::vector<ImportNormalRow>& rows) {
    ProcessedItems out;
    struct Stack {
        Json item;
    };
    std::vector<Stack> stacks;
    std::unordered_map<std::string, std::size_t> stack_of;
    std::vector<Json> others;  // in row order
    std::unordered_map<std::string, std::int64_t> base_count;
    // What combining asks of an exchange item, read once per item.
    struct SlimFacts {
        std::int64_t id = 0;
        bool stackable = false;
        bool blueprint = false;
    };
    std::unordered_map<const Json*, SlimFacts> facts;
    // An unordered_map does not move its elements as it grows, so the reference returned stays
    // valid. A null slim keeps the id 0, which marks the row as unresolved.
    auto facts_of = [&facts](const Json* slim) -> const SlimFacts& {
        const auto [found, added] = facts.try_emplace(slim);
        if (added && slim) {
            const SlimItem item(*slim);
            found->second = {item.id().value_or(0), is_stackable(*slim), item.type() == "Blueprint"};
        }
        return found->second;
    };

    for (ImportNormalRow& row : rows) {
        const SlimFacts& slim = facts_of(row.slim);
        const std::int64_t item_id = slim.id;
        // This test comes first: a key from the input tells one item from others like it, so the
        // row must not vanish into a stack even when its item is stackable.
        if (!row.instance_key.is_null()) {
            others.push_back(import_make_item(std::move(row), item_id));
            continue;
        }
        if (item_id <= 0) {
            others.push_back(import_make_item(std::move(row), 0));
            continue;
        }
        if (slim.stackable) {
            std::string place;
            // The full path keeps two containers on one planet apart; the planet alone stands in
            // when there is no path.
            if (row.container_path.is_string()) place = row.container_path.get<std::string>();
            else if (row.container.is_string()) place = row.container.get<std::string>();
            const std::string key = std::to_string(item_id) + "::" + place;
            // Looks the key up and enters it in one step. For a new key the position entered is
            // the one that the push_back below fills.
            const auto [found, added] = stack_of.try_emplace(key, stacks.size());
            if (added) {
                row.quantity = import_at_least_one(row.quantity);
                // The key names the item as well as the place: two stackable items stored in one
                // place are two entries.
                row.instance_key = "stack:" + std::to_string(item_id) + ":" + (place.empty() ? "inventory" : place);
                stacks.push_back({import_make_item(std::move(row), item_id)});
                continue;
            }
            // Later rows add to the stack that the first one opened: 30 units and then a row with
            // 0, which counts as 1, make 31. The value stays null until some row brings one.
            Json& stack = stacks[found->second].item;
            stack["quantity"] =
                import_saturating_add(stack["quantity"].get<std::int64_t>(), import_at_least_one(row.quantity));
            if (row.value) {
                const double before = stack["value"].is_number() ? stack["value"].get<double>() : 0.0;
                stack["value"] = before + *row.value;
            }
            continue;
        }
        // A condition item: one entry per unit.
        const std::int64_t quality = import_at_least_one(row.quantity);
        // The rule holds only for a row without a value. A blueprint that has one keeps its
        // quantity and meets the test for single units below.
        if (slim.blueprint && !is_limited(row.name) && (!row.value || *row.value == 0) && quality > 1) {
            // An unlimited blueprint's quantity is its quality rating.
            if (!row.details.is_null() && !row.details.is_object())
                throw ImportRowError(fmt::format("the details of \"{}\" are not an object", excerpt(row.name)));
            // A quantity of 250 gives the value 0.25 and the QualityRating 25. The quantity then
            // becomes 1, which lets the row pass the test below.
            row.value = static_cast<double>(quality) / 1000;
            row.quantity = 1;
            if (row.details.is_null()) row.details = Json::object();
            row.details["QualityRating"] = static_cast<double>(quality) / 10;
        }
        // Several units cannot share one instance key, so the import ends with advice for the
        // user. Both lists in out are still empty, since they are filled after the loop.
        if (import_at_least_one(row.quantity) > 1) {
            out.error = import_condition_item_message(row.name, row.quantity);
            return out;
        }
        // No value and a value of zero give the same text and so share one count.
        const std::string value_text = !row.value || *row.value == 0 ? "0" : instance_value_text(*row.value);
        const std::string base =
            "stack:" + (row.container.is_string() ? row.container.get<std::string>() : "inventory") + ":" + value_text;
        // The first entry gets the bare key and later ones a number: "stack:Calypso:0", then
        // "stack:Calypso:0:2". The count runs over the planet and value in row order, whichever
        // item it is; diff_key puts the item's id in front, which keeps items apart.
        const std::int64_t seen = ++base_count[base];
        row.instance_key = seen == 1 ? base : base + ":" + std::to_string(seen);
        row.quantity = 1;
        others.push_back(import_make_item(std::move(row), item_id));
    }

    std::vector<Json> unresolved;
    // Stacks come first, then the other resolved items in row order. Rows with an instance key
    // went into others without a test of their id, so it is looked at here.
    for (Stack& stack : stacks) out.resolved.push_back(std::move(stack.item));
    for (Json& item : others) {
        if (item["item_id"].get<std::int64_t>() > 0) out.resolved.push_back(std::move(item));
        else unresolved.push_back(std::move(item));
    }
    out.unresolved = import_merge_unresolved(std::move(unresolved));
    return out;
}

// Finds the mark alone or sharing its brackets with another tag: "(M)", "(M, L)" and "(L, F)" all
// count. Only capitals do, so it must be given the name before lower-casing.
bool import_has_gender_mark(std::string_view name) {
    if (name.find("(M)") != std::string_view::npos || name.find("(F)") != std::string_view::npos) return true;
    if (name.find("(M,") != std::string_view::npos || name.find("(F,") != std::string_view::npos) return true;
    for (std::size_t comma = name.find(','); comma != std::string_view::npos; comma = name.find(',', comma + 1)) {
        std::size_t at = comma + 1;
        while (at < name.size() && import_is_blank(name[at])) ++at;
        if (at + 1 < name.size() && (name[at] == 'M' || name[at] == 'F') && name[at + 1] == ')') return true;
    }
    return false;
}

// The name without every "(M)" and "(F)" and the blanks before each.
std::string import_without_gender_marks(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        // Dropping the blanks already written keeps no gap before the mark: "Shirt (M) Blue" gives
        // "Shirt Blue". Marks that share their brackets, such as "(M, L)", stay.
        if (name.substr(at, 3) == "(M)" || name.substr(at, 3) == "(F)") {
            while (!out.empty() && import_is_blank(out.back())) out.pop_back();
            at += 3;
            continue;
        }
        out += name[at++];
    }
    return out;
}

// The caller must look at error and not at the result, since the input "null" also gives a null
// document.
Json import_parse_json_input(std::string_view text, std::string& error) {
    // Deep nesting stops here: walking, copying or printing the document recurses once per level.
    auto check = [](int depth, Json::parse_event_t event, Json&) {
        // depth counts the arrays and objects already open, 0 for the outermost, so exactly
        // MAX_IMPORT_JSON_DEPTH levels pass. Throwing stops the parser at once instead of letting
        // it read the rest.
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= MAX_IMPORT_JSON_DEPTH)
            throw ImportTooDeep{};
        return true;
    };
    try {
        return Json::parse(text.begin(), text.end(), check);
    } catch (const ImportTooDeep&) {
        error = fmt::format("Could not parse input: JSON nested deeper than {} levels", MAX_IMPORT_JSON_DEPTH);
    } catch (const Json::exception& e) {
        // The library's message quotes what it read last, which may be a long value.
        error = "Could not parse input: " + excerpt(e.what());
    }
    return Json();
}

}  // namespace

std::string collapse_blanks(std::string_view text) { return import_collapse(text); }

// The one form in which names are compared. build_name_lookup makes its keys with it and
// resolve_item its queries, so a change here reaches both sides together.
std::string normalize_name(std::string_view name) { return utf8_lower(import_collapse(name)); }

std::string parse_tsv_field(std::string_view cell) {
    const std::string_view trimmed = trim_blanks(cell);
    // Quotes count only as a pair around the whole cell; a lone quote mark or one on just one side
    // stays in the text.
    if (trimmed.size() < 2 || trimmed.front() != '"' || trimmed.back() != '"') return std::string(trimmed);
    const std::string_view inner = trimmed.substr(1, trimmed.size() - 2);
    std::string out;
    out.reserve(inner.size());
    for (std::size_t at = 0; at < inner.size(); ++at) {
        out += inner[at];
        // Of a doubled quote the first is written and the second skipped, so the inner text Sword
        // ""X"" becomes Sword "X". A single quote inside is kept.
        if (inner[at] == '"' && at + 1 < inner.size() && inner[at + 1] == '"') ++at;
    }
    return out;
}

std::optional<std::string> clean_container(std::string_view text) {
    std::string without_quotes;
    without_quotes.reserve(text.size());
    for (const char c : text) {
        // Every quote goes, also those in the middle of the text, unlike in parse_tsv_field.
        if (c != '"') without_quotes += c;
    }
    const std::string_view trimmed = trim_blanks(without_quotes);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::optional<std::string> extract_planet(std::string_view storage) {
    constexpr std::string_view word = "STORAGE (";
    // The length test makes room for the opening, at least one character and the ")", so the
    // substr and back calls below have something to read.
    if (storage.size() < word.size() + 2 || !import_equals_ignoring_case(storage.substr(0, 7), "STORAGE") ||
        storage.substr(7, 2) != " (" || storage.back() != ')')
        return std::nullopt;
    // For "STORAGE (Calypso)" this takes 17 - 9 - 1 = 7 characters from position 9: "Calypso". A
    // second ")" inside means another form of text, and none is returned.
    const std::string_view inner = storage.substr(word.size(), storage.size() - word.size() - 1);
    if (inner.find(')') != std::string_view::npos) return std::nullopt;
    const std::string_view planet = trim_blanks(inner);
    if (planet.empty()) return std::nullopt;
    return std::string(planet);
}

std::vector<std::string> generate_gender_aliases(const std::string& name) {
    // A name that has a mark already names one gender, and a second mark would match nothing
    // useful.
    if (import_has_gender_mark(name)) return {};
    const std::string_view text(name);
    if (!text.empty() && text.back() == ')') {
        const std::size_t open = text.rfind('(');
        if (open != std::string_view::npos) {
            const std::string_view tag = text.substr(open + 1, text.size() - open - 2);
            // With a ")" inside, the last "(" was closed earlier and the final ")" is not its
            // partner; the name then gets plain marks at its end.
            if (tag.find(')') == std::string_view::npos) {
                const std::string base(trim_blanks(text.substr(0, open)));
                // The mark goes in front of the existing tag: "Boots (L)" gives "Boots (M, L)" and
                // "Boots (F, L)".
                return {base + " (M, " + std::string(tag) + ")", base + " (F, " + std::string(tag) + ")"};
            }
        }
    }
    return {name + " (M)", name + " (F)"};
}

// The map borrows the exchange items, which must outlive it. Null entries and items without a name
// or with an id of 0 are left out, so a hit always has an id to use.
ImportNameLookup build_name_lookup(const std::vector<const Json*>& exchange_items) {
    ImportNameLookup lookup;
    lookup.reserve(exchange_items.size());
    for (const Json* slim : exchange_items) {
        if (!slim) continue;
        const SlimItem item(*slim);
        if (!item.known() || item.id().value_or(0) == 0) continue;
        const std::string name = item.name();
        if (name.empty()) continue;
        // When two items have one normalised name, the later one takes the entry.
        lookup[normalize_name(name)] = slim;
        const std::string type = item.type();
        if ((type == "Armor" || type == "Clothing") && item.gender() == "Both") {
            // Inventories may name the gender where the exchange has one item for both, so each
            // marked form leads to that same item.
            for (const std::string& alias : generate_gender_aliases(name)) lookup[normalize_name(alias)] = slim;
        }
    }
    return lookup;
}

// Tries the name as given first and then looser forms, stopping at the first hit, so an exact
// match is not lost to a looser one. Null means that the item stays unresolved.
const Json* resolve_item(std::string_view name, const ImportNameLookup& lookup) {
    auto find = [&lookup](const std::string& key) -> const Json* {
        const auto found = lookup.find(key);
        return found == lookup.end() ? nullptr : found->second;
    };
    const std::string normal = normalize_name(name);
    if (const Json* hit = find(normal)) return hit;
    // The marks are sought in the name as given, because they are in capitals and normal is
    // lower-cased already.
    if (const Json* hit = find(normalize_name(import_without_gender_marks(name)))) return hit;
    if (normal.ends_with(" pet")) {
        // Cuts the four characters of " pet", blank included.
        if (const Json* hit = find(normal.substr(0, normal.size() - 4))) return hit;
    }
    // The keys keep their apostrophes, so this finds only exchange items that are written without
    // one where the input has it.
    if (normal.find('\'') != std::string::npos) {
        std::string bare = normal;
        bare.erase(std::remove(bare.begin(), bare.end(), '\''), bare.end());
        if (const Json* hit = find(bare)) return hit;
    }
    return nullptr;
}

std::string instance_value_text(double value) { return value_text(Json(value)); }

// Both sides of compute_diff get their keys here. Items match when id and instance key agree or,
// without an instance key, id and container; container_path plays no part.
std::string diff_key(const Json& item) {
    std::int64_t item_id = 0;
    const auto id = item.find("item_id");
    if (id != item.end()) {
        // An id that is missing, no number or too large for the cast counts as 0.
        if (const auto number = json_number(*id); number && std::isfinite(*number) && std::fabs(*number) < 9e18)
            item_id = static_cast<std::int64_t>(*number);
    }
    // The longest 64-bit number takes 20 characters with its sign.
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, item_id);
    std::string key(digits, written.ptr);
    key += "::";
    const auto instance = item.find("instance_key");
    if (instance != item.end() && json_truthy(*instance)) {
        if (instance->is_string()) key += instance->get_ref<const std::string&>();
        else key += import_text_of(*instance);
        return key;
    }
    const auto container = item.find("container");
    if (container != item.end() && !container->is_null()) {
        if (container->is_string()) {
            const std::string& text = container->get_ref<const std::string&>();
            // "Carried" counts as no container: item 12 with it and item 12 with a null container
            // both give "12::".
            if (text != "Carried") key += text;
        } else {
            key += import_text_of(*container);
        }
    }
    return key;
}

// None means that the text is not such a table, and the caller then tries JSON. A table needs a
// header of at least three cells with a name and a quantity column, and one usable row below it.
std::optional<Json> detect_and_parse_tsv(std::string_view text) {
    std::vector<std::string_view> lines;
    for (const std::string_view line : import_split(text, '\n')) {
        if (!trim_blanks(line).empty()) lines.push_back(line);
    }
    if (lines.size() < 2) return std::nullopt;
    const std::vector<std::string_view> header = import_split(lines.front(), '\t');
    if (header.size() < 3) return std::nullopt;
    std::unordered_map<std::string, std::size_t> column;
    for (std::size_t at = 0; at < header.size(); ++at) {
        std::string key;
        for (const char c : trim_blanks(header[at])) {
            const char lower = import_lower_ascii(c);
            // Only letters and digits of a heading count, so "Value (PED)" becomes "valueped" and
            // "Item Name" becomes "itemname". When two headings give the same key, the later
            // column is used.
            if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9')) key += lower;
        }
        column[key] = at;
    }
    auto find_column = [&column](std::initializer_list<const char*> keys) -> std::optional<std::size_t> {
        for (const char* key : keys) {
            if (const auto found = column.find(key); found != column.end()) return found->second;
        }
        return std::nullopt;
    };
    const auto name_column = find_column({"name", "itemname"});
    const auto quantity_column = find_column({"quantity", "qty"});
    if (!name_column || !quantity_column) return std::nullopt;
    const auto id_column = find_column({"id"});
    const auto value_column = find_column({"valueped", "value"});
    const auto container_column = find_column({"container"});
    const auto reference_column = find_column({"containerrefid", "containerref"});
    // A row may be cut short after its name and quantity; cells missing beyond them read as
    // absent.
    const std::size_t needed = std::max(*name_column, *quantity_column) + 1;

    Json rows = Json::array();
    rows.get_ref<Json::array_t&>().reserve(lines.size() - 1);
    std::vector<std::string_view> cells;
    for (std::size_t number = 1; number < lines.size(); ++number) {
        // One buffer serves every row, and the cells are views that the next turn overwrites, so
        // what is kept must be copied into the row.
        import_split_into(cells, lines[number], '\t');
        if (cells.size() < needed) continue;
        const std::string name = parse_tsv_field(cells[*name_column]);
        if (name.empty()) continue;
        auto cell = [&cells](const std::optional<std::size_t>& at) -> std::optional<std::string_view> {
            if (!at || *at >= cells.size()) return std::nullopt;
            return cells[*at];
        };
        std::optional<std::int64_t> id;
        if (const auto id_cell = cell(id_column)) id = import_whole_text(*id_cell);
        Json value;
        if (const auto value_cell = cell(value_column)) {
            if (const auto read = import_decimal_text(*value_cell)) value = *read;
        }
        Json container;
        if (const auto container_cell = cell(container_column)) {
            std::string cell_text = parse_tsv_field(*container_cell);
            if (!cell_text.empty()) container = std::move(cell_text);
        }
        Json reference;
        if (const auto reference_cell = cell(reference_column)) {
            if (const auto read = import_whole_text(*reference_cell)) reference = *read;
        }
        Json row = Json::object();
        auto& members = row.get_ref<Json::object_t&>();
        members.reserve(6);
        // Without a readable id the row gets its place among the lines that are not blank, 1 for
        // the first below the header. The row then has an id in the container map as well.
        members.emplace_back("id", id ? *id : static_cast<std::int64_t>(number));
        members.emplace_back("item_name", name);
        // A quantity that cannot be read counts as 1, whereas an unreadable value becomes null and
        // does not stop the import.
        members.emplace_back("quantity", import_whole_text(cells[*quantity_column]).value_or(1));
        members.emplace_back("value", std::move(value));
        members.emplace_back("container", std::move(container));
        members.emplace_back("containerRefId", std::move(reference));
        rows.push_back(std::move(row));
    }
    // A header without usable rows is no table either, so the JSON parser gets to report on the
    // text.
    if (rows.empty()) return std::nullopt;
    return rows;
}

ProcessedItems process_items(const Json& rows, const std::vector<const Json*>& exchange_items) {
    ProcessedItems out;
    if (!rows.is_array()) {
        out.error = "Error processing items: the items are not a list";
        return out;
    }
    // Tested before any work on the rows, so an oversized list costs nothing more.
    if (rows.size() > MAX_IMPORT_ITEMS) {
        out.error = "Too many items (" + format_thousands(static_cast<std::int64_t>(rows.size())) + "). Maximum " +
                    format_thousands(static_cast<std::int64_t>(MAX_IMPORT_ITEMS)) + ".";
        return out;
    }
    try {
        const ImportNameLookup lookup = build_name_lookup(exchange_items);
        std::vector<ImportNormalRow> normal = import_normalise_rows(rows, lookup);
        // A condition item with several units comes back as an error in the result rather than as
        // an exception, so its message lacks the prefix added below.
        return import_combine(normal);
    } catch (const std::exception& e) {
        import_log().error("Error processing items: {}", e.what());
        // Both lists are empty when error is set, so a caller gets either a full result or none.
        out = ProcessedItems();
        out.error = std::string("Error processing items: ") + e.what();
        return out;
    }
}

// Marks the new items in place with "_status" and counts the outcomes. Only the quantity is
// compared: an item whose value or details differ still counts as the same.
ImportDiff compute_diff(Json& resolved, Json& unresolved, const std::vector<Json>& current) {
    struct Current {
        const Json* item = nullptr;
        bool matched = false;  // some new item has its key
    };
    std::unordered_map<std::string, Current> current_by_key;
    current_by_key.reserve(current.size());
    // Points into current, which must not change meanwhile. Stored items with one key share an
    // entry, where the last is compared and all count once as removed.
    for (const Json& item : current) current_by_key[diff_key(item)].item = &item;
    ImportDiff diff;
    for (Json* list : {&resolved, &unresolved}) {
        for (Json& item : *list) {
            const auto found = current_by_key.find(diff_key(item));
            if (found == current_by_key.end()) {
                item["_status"] = "new";
                ++diff.added;
                continue;
            }
            // The entry stays in the map, so further new items with this key are compared with the
            // same stored item.
            found->second.matched = true;
            const Json& old_item = *found->second.item;
            const Json old_quantity = old_item.is_object() ? old_item.value("quantity", Json()) : Json();
            // Compared as JSON numbers, so 5 and 5.0 are equal. A stored 30 against a new 31 gives
            // "changed" with "_old_qty" 30; a stored item without a quantity also counts as
            // changed.
            if (old_quantity != item["quantity"]) {
                item["_status"] = "changed";
                item["_old_qty"] = old_quantity;
                ++diff.changed;
            } else {
                item["_status"] = "same";
                ++diff.unchanged;
            }
        }
    }
    for (const auto& [key, entry] : current_by_key) {
        // What no new item matched is missing from the import. It is only counted, as there is no
        // new item to mark.
        if (!entry.matched) ++diff.removed;
    }
    return diff;
}

ImportParse parse_inventory_import(std::string_view text, const std::vector<const Json*>& exchange_items,
                                   const std::vector<Json>& current, bool compare) {
    ImportParse out;
    // The size is tested first, before anything reads through the text.
    if (text.size() > MAX_IMPORT_TEXT_BYTES) {
        out.error =
            "Input too large (" + format_thousands(static_cast<std::int64_t>(text.size())) + " bytes). Maximum 50 MB.";
        return out;
    }
    const std::string_view trimmed = trim_blanks(text);
    if (trimmed.empty()) {
        out.error = "Please paste or load some data.";
        return out;
    }
    Json rows;
    // The table is tried before JSON because it fails quietly: JSON text seldom has tab-separated
    // headings for a name and a quantity, while a failed JSON parse ends in an error for the user.
    if (auto table = detect_and_parse_tsv(trimmed)) {
        rows = std::move(*table);
    } else {
        std::string error;
        Json document = import_parse_json_input(trimmed, error);
        if (!error.empty()) {
            out.error = std::move(error);
            return out;
        }
        if (document.is_object()) {
            Json items;
            for (const char* key : {"items", "inventory", "Items", "Inventory"}) {
                const auto found = document.find(key);
                // A key whose value is not an array is passed over, so a numeric "items" does not
                // hide a list under "inventory". An empty array is accepted here and reported
                // below as holding no items.
                if (found != document.end() && found->is_array()) {
                    items = std::move(*found);
                    break;
                }
            }
            if (items.is_null()) {
                out.error = "JSON must be an array or an object with an \"items\" array.";
                return out;
            }
            // The list was moved into items first because it lay inside document, which this
            // assignment replaces.
            document = std::move(items);
        }
        rows = std::move(document);
    }
    if (!rows.is_array() || rows.empty()) {
        out.error = "No items found in the pasted data.";
        return out;
    }
    ProcessedItems items = process_items(rows, exchange_items);
    if (items.error) {
        out.error = std::move(items.error);
        return out;
    }
    // Rows can all drop out without an error, for example when none has a name or all are up for
    // auction.
    if (items.resolved.empty() && items.unresolved.empty()) {
        out.error = "No valid items found after parsing.";
        return out;
    }
    out.resolved = std::move(items.resolved);
    out.unresolved = std::move(items.unresolved);
    // Without a comparison, or with nothing stored, every item counts as added and the items carry
    // no "_status" mark.
    if (compare && !current.empty()) {
        out.diff = compute_diff(out.resolved, out.unresolved, current);
    } else {
        out.diff.added = static_cast<std::int64_t>(out.resolved.size() + out.unresolved.size());
    }
    return out;
}

}  // namespace quillane

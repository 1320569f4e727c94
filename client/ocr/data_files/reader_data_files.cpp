/*
 * Lists the data files the screen readers depend on, each with its folder, the reader that needs
 * it and whether it is there, and turns that list into text for a summary or the log. The full
 * list is built first, then cut to its missing items, and the text functions take that cut list as
 * it is. Two conventions tie the steps together: needed_by begins with the reader's name and a
 * colon, and an empty folder marks an item the user cannot put in place, which is explained by its
 * how text instead. Nothing is cached, so each call looks at the disk again.
 */
#include "ocr/data_files/reader_data_files.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "core/assets_dir.h"
#include "core/build_info.h"
#include "core/config.h"
#include "core/logging.h"
#include "ocr/detectors/market_cell_reader.h"
#include "ocr/detectors/market_price_detector.h"
#include "ocr/detectors/player_status_detector.h"
#include "ocr/detectors/target_lock_detector.h"
#include "ocr/radar/radar_digit_templates.h"
#include "ocr/recogniser/text_recogniser.h"
#include "ocr/scanner/font_matcher.h"
#include "ocr/scanner/skills_window_detector.h"

namespace quillane {
namespace {

constexpr std::string_view RADAR_FONT_FILE = "arial-unicode-ms.ttf";

bool file_there(const std::filesystem::path& path) {
    // With an error code the check does not throw: a path that cannot be examined counts as
    // absent.
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// Normalised by text alone, without touching the disk, so that "a/./b" and "a/b" give one string;
// reader_data_summary groups items by comparing these strings.
std::string folder_text(const std::filesystem::path& folder) { return folder.lexically_normal().string(); }

// Exactly 64 lowercase hex digits; an empty text or one with capitals is refused.
bool is_digest(std::string_view text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

std::vector<ReaderDataItem> reader_data_items(const AppConfig& config, const std::filesystem::path& assets,
                                              const RecogniserSettings& recogniser) {
    std::vector<ReaderDataItem> items;
    auto file = [&](std::string_view name, const std::filesystem::path& folder, std::string needed_by) {
        items.push_back({std::string(name), folder_text(folder), std::move(needed_by), file_there(folder / name), ""});
    };
    const std::filesystem::path packs = assets / "stpk";

    // Items of one reader stay next to each other here, because the summary joins only
    // neighbouring items under one reader name.
    file(TEMPLATE_FILE, assets, "skill scanner: the SKILLS window's title");
    file(SKILL_NAMES_PACK, packs, "skill scanner: the skill names");
    file(SKILL_RANKS_PACK, packs, "skill scanner: the rank names");
    file(SKILL_DIGITS_PACK, packs, "skill scanner: the skill points");

    file(PLAYER_STATUS_DETECTOR.template_file, assets, "player status: the heart icon of the HUD");
    file(TARGET_LOCK_DETECTOR.template_file, assets, "target lock: the target marker");
    file(MARKET_PRICE_DETECTOR.template_file, assets, "market prices: the window's \"MARKET PRICE\" label");
    file(config.market_price_digit_stpk, packs, "market prices: the value digits");
    file(config.market_price_text_stpk, packs, "market prices: the item names");
    file(MarketCellReader::TIER_PACK, packs, "market prices: the tier");

    // When the radar is off or the build is not a dev build, its files are not listed at all, so
    // they cannot be reported as missing.
    if (is_dev_build() && config.radar_enabled) {
        file(config.radar_digit_stpk, packs, "radar: the coordinate digits");
        // Pushed by hand because the font may be in either of two places; file() checks only the
        // folder it reports.
        items.push_back({std::string(RADAR_FONT_FILE), folder_text(assets), "radar: the font of its digits",
                         file_there(assets / RADAR_FONT_FILE) || file_there(radar_font_path()), ""});
    }

    // The model itself is fetched at first use; what a build must say is where from and which one.
    ReaderDataItem model{"the text model", "", "text recogniser: tool names, target names and coordinates", false,
                         "this build of Quillane does not say where to download it from; a release build downloads "
                         "it by itself at first use"};
    // Without a valid digest the item keeps its empty folder and stays absent, so its how text is
    // what gets reported.
    if (is_digest(recogniser.model_sha256)) {
        const std::string name = crnn_model_file_name(recogniser.model_sha256);
        if (recogniser.model_url.empty()) {
            // A build that names its model but not where from: the file has to be put there.
            model = {name, folder_text(recogniser.models_dir), model.needed_by,
                     file_there(recogniser.models_dir / name), ""};
        } else {
            // Counts as present without a look at the disk, since the download at first use
            // supplies it.
            model.present = true;
        }
    }
    items.push_back(std::move(model));
    return items;
}

std::vector<ReaderDataItem> reader_data_items(const AppConfig& config) {
    return reader_data_items(config, assets_dir(), default_recogniser_settings());
}

// The order of the remaining items is kept, which the grouping in reader_data_summary relies on.
std::vector<ReaderDataItem> only_missing(std::vector<ReaderDataItem> items) {
    std::erase_if(items, [](const ReaderDataItem& item) { return item.present; });
    return items;
}

std::vector<ReaderDataItem> missing_reader_data(const AppConfig& config) {
    return only_missing(reader_data_items(config));
}

std::string reader_data_line(const ReaderDataItem& item) {
    if (item.folder.empty()) return fmt::format("{} \u2014 {}; {}", item.name, item.needed_by, item.how);
    return fmt::format("{} \u2014 {}; it goes in {}", item.name, item.needed_by, item.folder);
}

// One line per folder, in order of first appearance, then one per item without a folder. Items a
// and b of reader R followed by c of reader S, all in folder F, give "Into F: a, b (R), c (S)".
// Items are not filtered by present here.
std::vector<std::string> reader_data_summary(const std::vector<ReaderDataItem>& missing) {
    // The reader is what "needed by" names before its colon.
    auto reader_of = [](const ReaderDataItem& item) { return item.needed_by.substr(0, item.needed_by.find(':')); };
    std::vector<std::string> folders;
    for (const ReaderDataItem& item : missing)
        if (!item.folder.empty() && std::find(folders.begin(), folders.end(), item.folder) == folders.end())
            folders.push_back(item.folder);
    std::vector<std::string> lines;
    for (const std::string& folder : folders) {
        std::string line = "Into " + folder + ": ";
        std::string names;
        std::string reader;
        // Appends the names gathered so far with their reader. With no names it does nothing,
        // which covers the first item, whose reader always differs from the empty start value.
        auto close_run = [&] {
            if (names.empty()) return;
            // The line ends in a space only straight after "Into F: ", so the comma appears from
            // the second run on.
            if (line.back() != ' ') line += ", ";
            line += names + " (" + reader + ")";
            names.clear();
        };
        for (const ReaderDataItem& item : missing) {
            if (item.folder != folder) continue;
            // Must come before reader is overwritten: the run being closed belongs to the previous
            // reader.
            if (reader_of(item) != reader) close_run();
            reader = reader_of(item);
            names += (names.empty() ? "" : ", ") + item.name;
        }
        // No change of reader follows the last run, so it is closed here.
        close_run();
        lines.push_back(std::move(line));
    }
    for (const ReaderDataItem& item : missing) {
        if (!item.folder.empty()) continue;
        std::string line = fmt::format("{} ({}): {}", item.name, item.needed_by, item.how);
        // A line of its own begins with a capital.
        if (!line.empty() && line[0] >= 'a' && line[0] <= 'z') line[0] = static_cast<char>(line[0] - 'a' + 'A');
        lines.push_back(std::move(line));
    }
    return lines;
}

// Expects the list already cut to missing items: every item passed is counted and logged as
// missing.
void log_missing_reader_data(const std::vector<ReaderDataItem>& missing) {
    if (missing.empty()) return;
    const Logger& log = get_logger("Readers");
    log.warning(
        "{} data file(s) of the screen readers are missing; those readers find nothing until they are "
        "in place:",
        missing.size());
    for (const ReaderDataItem& item : missing) {
        // The build, not the user, names the model: say which settings of the build do.
        if (item.folder.empty())
            log.warning("  missing: {} (the build's QUILLANE_TEXT_MODEL_URL and QUILLANE_TEXT_MODEL_SHA256)",
                        reader_data_line(item));
        else log.warning("  missing: {}", reader_data_line(item));
    }
}

}  // namespace quillane

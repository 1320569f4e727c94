#pragma once
// The data the screen readers need that comes from the game and is not part of the source: the
// skill scanner's SKILLS title template and its three template packs, the detectors' label images
// and the market window's packs, the radar's pack and font (development builds with the radar
// on), and the address and digest of the text recogniser's model, which a release build sets. Each
// item says which reader needs it and where it goes, so the program can tell a new user plainly
// what is missing instead of readers that silently never find anything.
//
//   for (const ReaderDataItem& item : missing_reader_data(config.snapshot())) show(reader_data_line(item));
#include <filesystem>
#include <string>
#include <vector>

namespace quillane {

struct AppConfig;
struct RecogniserSettings;

struct ReaderDataItem {
    std::string name;       // the file's name, or what the settings are
    std::string folder;     // the folder the file goes in; empty for settings
    std::string needed_by;  // the reader that needs it, and for what
    bool present = false;
    std::string how;  // for settings: how a build sets them
};

// Every item, with whether it is there: one look at each file, the model settings as given.
std::vector<ReaderDataItem> reader_data_items(const AppConfig& config, const std::filesystem::path& assets,
                                              const RecogniserSettings& recogniser);
// The same over the program's assets folder and this build's model settings.
std::vector<ReaderDataItem> reader_data_items(const AppConfig& config);
// The items that are not there, in the same order.
std::vector<ReaderDataItem> missing_reader_data(const AppConfig& config);
std::vector<ReaderDataItem> only_missing(std::vector<ReaderDataItem> items);

// One line for a missing item: "<name> — <needed by>; it goes in <folder>" (settings: "; <how>").
std::string reader_data_line(const ReaderDataItem& item);
// The missing items in a few lines for a person: one per folder ("Into <folder>: a, b (reader),
// c (reader)"), the readers named after their files, then one per setting.
std::vector<std::string> reader_data_summary(const std::vector<ReaderDataItem>& missing);
// One warning per missing item under the logger "Readers"; nothing when all are there.
void log_missing_reader_data(const std::vector<ReaderDataItem>& missing);

}  // namespace quillane

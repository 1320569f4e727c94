#pragma once
// The catalogue of the widget classes one custom grid can place, keyed by widget id: the built-in
// widgets first, then the classes of the plug-in files in the grid widget folder (the folder
// "custom_widgets" beside the store's file), then files the picker imports. The first class
// registered for an id wins. GUI thread only.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/build_info.h"
#include "core/json.h"

struct QuillaneGridWidgetClass;

namespace quillane {

class GridWidget;

// One widget class: its constants and its factory. A plug-in's class keeps the library loaded
// while the class or any instance made from it lives.
struct GridWidgetClass {
    std::string class_name;
    std::string widget_id;
    std::string display_name = "Widget";
    std::string description;
    int default_colspan = 1;
    int default_rowspan = 1;
    int min_width = 80;
    int min_height = 40;
    int min_colspan = 1;
    int min_rowspan = 1;
    int max_colspan = 0;
    int max_rowspan = 0;
    std::function<GridWidget*(const Json& settings)> factory;
    std::shared_ptr<const void> unit;  // the loaded library; absent for built-ins
    std::string source_file;           // absolute path of the plug-in file; empty for built-ins

    // A new instance; destroying it may unload the library, so it is only ever destroyed through
    // the returned pointer. Throws what the factory throws.
    std::shared_ptr<GridWidget> create(const Json& settings) const;
};
using GridWidgetClassPtr = std::shared_ptr<const GridWidgetClass>;

// The class of a plug-in description; unit keeps its library loaded.
GridWidgetClassPtr grid_widget_class_from(const QuillaneGridWidgetClass& description, std::shared_ptr<const void> unit,
                                          std::string source_file);

// One built-in widget: its short name ("clock") and the making of its class, which may fail on
// its own without costing the other built-ins.
struct BuiltinGridWidget {
    std::string short_name;
    std::function<GridWidgetClassPtr()> make;
};

struct WidgetRegistryOptions {
    // The grid widget folder, absolute (see grid_widget_folder).
    std::filesystem::path plugin_folder;
    // Plug-ins are native code in our process: only development builds load them.
    bool allow_plugins = is_dev_build();
    // Asked once for a file whose digest was never approved: (file name, SHA-256) -> load it?
    // Without it no such file loads.
    std::function<bool(const std::string& file_name, const std::string& sha256)> approve;
    // The approved digests, one a line; empty: nothing is remembered.
    std::filesystem::path trust_file;
    // The built-in widgets, registered first by every discovery (default: builtin_grid_widgets()).
    std::function<std::vector<BuiltinGridWidget>()> builtins;
};

// The grid widget folder of a store file, made absolute once (the store is opened relative to the
// start-up folder, so a later change of working folder must not move it).
std::filesystem::path grid_widget_folder(const std::string& database_path);
// The file of approved plug-in digests, beside the store's file.
std::filesystem::path grid_widget_trust_file(const std::string& database_path);

class WidgetRegistry {
public:
    explicit WidgetRegistry(WidgetRegistryOptions options);
    ~WidgetRegistry();
    WidgetRegistry(const WidgetRegistry&) = delete;
    WidgetRegistry& operator=(const WidgetRegistry&) = delete;

    // The plug-in file extension with its dot (".so", ".dll").
    static const char* plugin_extension();

    // Rebuilds the catalogue: built-ins, then every plug-in file of the folder in name order.
    void discover();
    // Loads one file as a new unit and registers its classes; returns those registered. A failure
    // is recorded under the file's name and gives an empty list.
    std::vector<GridWidgetClassPtr> load_user_file(const std::filesystem::path& path);
    // Loads the file afresh and swaps its classes in; returns (ids registered, error). On an error
    // the registry is unchanged and the old classes stay in use.
    std::pair<std::vector<std::string>, std::string> reload_file(const std::filesystem::path& path);

    // Absolute paths of the plug-in files that registered at least one class.
    std::vector<std::string> get_watched_paths() const;
    // Every class, by display name (case-sensitive; ties in registration order).
    std::vector<GridWidgetClassPtr> get_all() const;
    GridWidgetClassPtr get_by_id(const std::string& widget_id) const;
    // File name -> message, in order of failure.
    std::vector<std::pair<std::string, std::string>> get_load_errors() const { return load_errors_; }
    const std::filesystem::path& plugin_folder() const { return options_.plugin_folder; }

private:
    struct LoadedUnit;
    // Checks, copies, approves and loads one file: the unit or an error text.
    std::pair<std::shared_ptr<LoadedUnit>, std::string> load_unit(const std::filesystem::path& path);
    std::vector<GridWidgetClassPtr> register_unit(const std::shared_ptr<LoadedUnit>& unit, const std::string& file);
    void register_class(const GridWidgetClassPtr& cls, const std::string& file);
    void record_error(const std::string& file_name, const std::string& message);

    WidgetRegistryOptions options_;
    std::vector<GridWidgetClassPtr> widgets_;  // in order of registration
    std::vector<std::pair<std::string, std::string>> load_errors_;
    std::vector<std::pair<std::string, std::vector<std::string>>> ids_by_file_;
};

}  // namespace quillane

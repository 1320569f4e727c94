/*
 * Builds the catalogue of grid widget classes from functions compiled into the program and from
 * native libraries loaded at run time. discover clears the lists, registers the built-ins, then
 * passes the library files to load_user_file; load_unit checks, copies, hashes, approves and opens
 * a file, and register_unit turns its descriptions into classes. reload_file loads the same way,
 * then removes the file's old ids before it registers the new ones. For plug-ins, widgets_ and
 * ids_by_file_ change together, so that a reload knows what to take out.
 */
#include "overlay/grids/widget_registry.h"

#include <QLibrary>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <set>
#include <stdexcept>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "core/file_hash.h"
#include "core/logging.h"
#include "overlay/grids/builtin_grid_widgets.h"
#include "overlay/grids/grid_widget.h"
#include "overlay/grids/grid_widget_plugin.h"

namespace quillane {
namespace fs = std::filesystem;
namespace {

const Logger& registry_log() {
    static const Logger& log = get_logger("WidgetRegistry");
    return log;
}

std::string registry_file_name(const fs::path& path) { return path.filename().string(); }

// Gives one spelling for a file however it is named: links and dots are resolved for the part of
// the path that exists. ids_by_file_ is searched by this spelling, so load_user_file and
// reload_file must both go through here. On a file system error the path is tidied as text
// instead.
fs::path registry_absolute(const fs::path& path) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? fs::absolute(path).lexically_normal() : resolved;
}

#ifndef _WIN32
// Why a file or folder that others could replace is refused, or empty. Only root or this user may
// own it, and nobody else may write it; a folder with the sticky bit (the temp folder) lets nobody
// else rename or remove what others put in it, so its own write bits do not count.
std::string registry_writable_by_others(const fs::path& path, const char* what) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    if (st.st_uid != ::getuid() && st.st_uid != 0)
        return fmt::format("Refused: the {} {} belongs to another user; only your own plug-ins are loaded", what,
                           path.string());
    const bool sticky_folder = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
    // Mode 0755 has no write bit for group or others and passes, 0775 has the group's and is
    // refused, and a folder of mode 1777 passes through its sticky bit.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || sticky_folder) return {};
    return fmt::format(
        "Refused: the {} {} can be written by other users (mode {:04o}); allow only its owner to write it "
        "(chmod go-w)",
        what, path.string(), static_cast<unsigned>(st.st_mode & 07777));
}

// The same for a file and every folder above it up to the root of the file system: another user
// who may write any of them could put a file of their own in its place.
std::string registry_path_unsafe(const fs::path& file, const char* what) {
    std::string problem = registry_writable_by_others(file, what);
    // For /home/u/w/a.so this checks the file, then /home/u/w, /home/u, /home and /, stopping at
    // the first problem.
    for (fs::path folder = file.parent_path(); problem.empty() && !folder.empty(); folder = folder.parent_path()) {
        problem = registry_writable_by_others(folder, "folder");
        // The parent of the root is the root itself, so without this the loop would not end.
        if (folder == folder.root_path()) break;
    }
    return problem;
}
#endif

// Why a file may not be loaded as native code, or empty.
std::string registry_unsafe(const fs::path& file) {
#ifndef _WIN32
    return registry_path_unsafe(file, "file");
#else
    (void)file;
    return {};
#endif
}

// Why the file of approved digests cannot be trusted (another user could add a digest), or empty;
// for a file not made yet, its folders.
std::string registry_trust_file_unsafe(const fs::path& file, bool exists) {
#ifndef _WIN32
    return exists ? registry_path_unsafe(file, "file of approved plug-ins")
                  : registry_path_unsafe(file.parent_path(), "folder");
#else
    (void)file;
    (void)exists;
    return {};
#endif
}

// Reads the head of the file and checks that it is a library of this platform.
std::string registry_check_form(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A stream need not set errno when it fails to open, so a zero is reported as a missing file.
    if (!in) return std::error_code(errno ? errno : ENOENT, std::generic_category()).message();
    char head[4] = {};
    in.read(head, sizeof head);
#ifdef _WIN32
    if (in.gcount() < 2 || head[0] != 'M' || head[1] != 'Z') return "not a widget plug-in library (no PE header)";
#else
    if (in.gcount() < 4 || head[0] != 0x7f || head[1] != 'E' || head[2] != 'L' || head[3] != 'F')
        return "not a widget plug-in library (no ELF header)";
#endif
    return {};
}

// Appends a digest to the trust file, made readable and writable by this user only.
bool registry_remember(const fs::path& trust_file, const std::string& digest) {
#ifndef _WIN32
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, so a link
    // cannot send the digest to another file. The mode 0600 counts only when this call creates the
    // file.
    const int fd = ::open(trust_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    const std::string line = digest + "\n";
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    return ::close(fd) == 0 && written;
#else
    std::ofstream out(trust_file, std::ios::app);
    out << digest << '\n';
    return static_cast<bool>(out);
#endif
}

// The digests approved before, and the one question for a new one. A trust file that another
// user could have written approves nothing and is never added to.
bool registry_approved(const WidgetRegistryOptions& options, const std::string& name, const std::string& digest) {
    // With no file set, or one refused below, the answer comes from options.approve alone, on each
    // load.
    bool trusted_file = !options.trust_file.empty();
    if (trusted_file) {
        std::error_code ec;
        const bool exists = fs::exists(options.trust_file, ec);
        if (const std::string unsafe = registry_trust_file_unsafe(options.trust_file, exists); !unsafe.empty()) {
            registry_log().warning("The approved plug-ins are not used: {}", unsafe);
            trusted_file = false;
        }
    }
    if (trusted_file) {
        std::ifstream in(options.trust_file);
        // A digest must equal a whole line, so a line with extra spaces approves nothing.
        for (std::string line; std::getline(in, line);)
            if (line == digest) return true;
    }
    if (!options.approve || !options.approve(name, digest)) return false;
    // Failing to store the digest does not undo the approval: the plug-in may load now, and the
    // question comes again next time.
    if (trusted_file && !registry_remember(options.trust_file, digest))
        registry_log().warning("Cannot remember the approval of {} in {}", name, options.trust_file.string());
    return true;
}

}  // namespace

// One loaded copy of a plug-in file. The library is unloaded when the last class or instance
// made from it goes; the private copy goes with it.
struct WidgetRegistry::LoadedUnit {
    // Members are destroyed in reverse order after the destructor's body, so the library is
    // unloaded first and the folder with its copy is removed last. Windows does not delete a
    // library that is still loaded, so folder must stay declared before library.
    QTemporaryDir folder{QDir::tempPath() + "/quillane-widget-XXXXXX"};
    QLibrary library;
    std::vector<QuillaneGridWidgetClass> classes;
    ~LoadedUnit() {
        if (library.isLoaded()) library.unload();
    }
};

// The factory hands over a raw pointer, which the returned shared_ptr owns. Its deleter holds a
// share of unit, so the library stays loaded even after the class has left the registry, as in a
// reload. With a null unit, letting it go does nothing.
std::shared_ptr<GridWidget> GridWidgetClass::create(const Json& settings) const {
    if (!factory) throw std::logic_error(class_name + " has no factory");
    GridWidget* made = factory(settings);
    if (!made) throw std::runtime_error(class_name + " made no instance");
    // The deleter runs the library's destructor first and lets the library go after it.
    return std::shared_ptr<GridWidget>(made, [keep = unit](GridWidget* w) mutable {
        delete w;
        keep.reset();
    });
}

// Copies a plug-in's description into the same type the built-ins use. A null widget_id becomes
// GridWidget::WIDGET_ID, which register_unit takes as no id of its own, and a null create leaves
// the factory empty; either way the class is not registered.
GridWidgetClassPtr grid_widget_class_from(const QuillaneGridWidgetClass& d, std::shared_ptr<const void> unit,
                                          std::string source_file) {
    auto cls = std::make_shared<GridWidgetClass>();
    auto text = [](const char* s, const char* fallback) { return std::string(s ? s : fallback); };
    cls->class_name = text(d.class_name, "");
    cls->widget_id = text(d.widget_id, GridWidget::WIDGET_ID);
    cls->display_name = text(d.display_name, GridWidget::DISPLAY_NAME);
    cls->description = text(d.description, "");
    cls->default_colspan = d.default_colspan;
    cls->default_rowspan = d.default_rowspan;
    cls->min_width = d.min_width;
    cls->min_height = d.min_height;
    cls->min_colspan = d.min_colspan;
    cls->min_rowspan = d.min_rowspan;
    cls->max_colspan = d.max_colspan;
    cls->max_rowspan = d.max_rowspan;
    if (auto create = d.create)
        cls->factory = [create](const Json& settings) {
            // Settings cross into the library as JSON text. That text is a temporary that ends
            // with this statement, so create must copy what it wants to keep.
            return static_cast<GridWidget*>(create(settings.dump().c_str()));
        };
    cls->unit = std::move(unit);
    cls->source_file = std::move(source_file);
    return cls;
}

// Started in /opt/q with data/app.db, and no links on the way, this gives
// /opt/q/data/custom_widgets. If the store file is a link, the folder is the one beside its
// target.
fs::path grid_widget_folder(const std::string& database_path) {
    return registry_absolute(fs::path(database_path)).parent_path() / "custom_widgets";
}

fs::path grid_widget_trust_file(const std::string& database_path) {
    return registry_absolute(fs::path(database_path)).parent_path() / "custom_widgets.approved";
}

// Loads nothing: the catalogue stays empty until discover or a load is called. The default
// built-ins are filled in here, and an empty plugin_folder stays empty, which discover reads as no
// folder to search.
WidgetRegistry::WidgetRegistry(WidgetRegistryOptions options) : options_(std::move(options)) {
    if (!options_.builtins) options_.builtins = builtin_grid_widgets;
    if (!options_.plugin_folder.empty()) options_.plugin_folder = registry_absolute(options_.plugin_folder);
}

WidgetRegistry::~WidgetRegistry() = default;

const char* WidgetRegistry::plugin_extension() {
#if defined(_WIN32)
    return ".dll";
#elif defined(__APPLE__)
    return ".dylib";
#else
    return ".so";
#endif
}

// Starts from nothing, so classes of files imported from outside the folder go too. Built-ins
// register before plug-ins, so a plug-in cannot take the id of a built-in that registered.
void WidgetRegistry::discover() {
    widgets_.clear();
    load_errors_.clear();
    ids_by_file_.clear();
    std::vector<BuiltinGridWidget> builtins;
    try {
        builtins = options_.builtins();
    } catch (const std::exception& e) {
        registry_log().error("Failed to load builtin widget module {}: {}", "builtins", e.what());
    }
    for (const BuiltinGridWidget& builtin : builtins) {
        // A built-in that cannot be made is left out alone; the others still register.
        GridWidgetClassPtr cls;
        try {
            if (!builtin.make) throw std::logic_error("nothing makes it");
            cls = builtin.make();
            if (!cls) throw std::logic_error("it made no class");
        } catch (const std::exception& e) {
            registry_log().error("Failed to load builtin widget module {}: {}", builtin.short_name, e.what());
            continue;
        } catch (...) {
            registry_log().error("Failed to load builtin widget module {}: {}", builtin.short_name, "unknown error");
            continue;
        }
        // GridWidget::WIDGET_ID marks a class that set no id of its own; it is left out with the
        // same message as a duplicate.
        if (cls->widget_id == GridWidget::WIDGET_ID || get_by_id(cls->widget_id)) {
            registry_log().warning("Duplicate widget ID '{}' — skipping {}", cls->widget_id, cls->class_name);
            continue;
        }
        widgets_.push_back(cls);
    }
    std::error_code ec;
    if (options_.allow_plugins && !options_.plugin_folder.empty() && fs::is_directory(options_.plugin_folder, ec)) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(options_.plugin_folder, ec)) {
            if (entry.path().extension() == plugin_extension() && entry.is_regular_file(ec))
                files.push_back(entry.path());
        }
        // The folder is walked in no fixed order and the first class with an id wins, so sorting
        // makes the winner predictable: a.so registers before b.so.
        std::sort(files.begin(), files.end(),
                  [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
        for (const fs::path& file : files) load_user_file(file);
    }
    registry_log().info("Widget discovery complete: {} widget(s), {} error(s)", widgets_.size(), load_errors_.size());
}

// Goes from checks that only read the file to running its code: owner and form, private copy,
// digest and approval, then the load. An early return drops unit, which unloads the library if it
// was loaded and removes the copy. Callers tell success by the pointer.
std::pair<std::shared_ptr<WidgetRegistry::LoadedUnit>, std::string> WidgetRegistry::load_unit(const fs::path& file) {
    if (!options_.allow_plugins) return {nullptr, "widget plug-ins are loaded only in development builds"};
    if (std::string unsafe = registry_unsafe(file); !unsafe.empty()) return {nullptr, unsafe};
    if (std::string form = registry_check_form(file); !form.empty()) return {nullptr, form};
    auto unit = std::make_shared<LoadedUnit>();
    if (!unit->folder.isValid())
        return {nullptr, "cannot make a private copy: " + unit->folder.errorString().toStdString()};
    // The library loads from a copy of its own: a file replaced while it is mapped would crash the
    // program, and the loader would hand back an already loaded library of the same name.
    const fs::path copy = fs::path(unit->folder.path().toStdString()) / file.filename();
    std::error_code ec;
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing, ec);
    if (ec) return {nullptr, "cannot make a private copy: " + ec.message()};
    // The digest is taken of the copy, not of the original, so the bytes approved are the ones
    // loaded below even if the original changes meanwhile.
    const std::optional<std::string> digest = compute_file_hash(copy.string());
    if (!digest) return {nullptr, "cannot read the file"};
    registry_log().info("Widget plug-in {}: SHA-256 {}", file.string(), *digest);
    if (!registry_approved(options_, registry_file_name(file), *digest))
        return {nullptr, "not approved: loading this plug-in (SHA-256 " + *digest + ") was declined"};
    unit->library.setFileName(QString::fromStdString(copy.string()));
    // All symbols are resolved at load, so a plug-in that lacks one fails here with a message and
    // not later in a call.
    unit->library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!unit->library.load()) return {nullptr, unit->library.errorString().toStdString()};
    auto entry = reinterpret_cast<QuillaneGridWidgetPluginEntry>(unit->library.resolve(QUILLANE_GRID_WIDGET_ENTRY));
    if (!entry) return {nullptr, std::string("no entry symbol ") + QUILLANE_GRID_WIDGET_ENTRY};
    try {
        const QuillaneGridWidgetPlugin* plugin = entry();
        if (!plugin) return {nullptr, "the plug-in describes no classes"};
        // The version is tested before the other fields are read and before initialise runs,
        // because another interface may lay them out differently.
        if (plugin->abi_version != QUILLANE_GRID_WIDGET_ABI)
            return {nullptr, fmt::format("built for plug-in interface {}, this program has {}", plugin->abi_version,
                                         QUILLANE_GRID_WIDGET_ABI)};
        if (plugin->initialise) {
            // A non-null return is the error text. It is copied into the result before unit goes
            // and unloads the library that may hold it.
            if (const char* failure = plugin->initialise()) return {nullptr, failure};
        }
        // A null classes pointer ends the loop at once, whatever class_count says.
        for (unsigned i = 0; i < plugin->class_count && plugin->classes; ++i)
            unit->classes.push_back(plugin->classes[i]);
    } catch (const std::exception& e) {
        return {nullptr, e.what()};
    } catch (...) {
        return {nullptr, "the plug-in's initialisation failed"};
    }
    return {unit, {}};
}

// Adds the class without looking for its id, so the caller must ask get_by_id first, as
// register_unit does. The id is also noted under the file's path, for reload_file to remove by.
void WidgetRegistry::register_class(const GridWidgetClassPtr& cls, const std::string& file) {
    widgets_.push_back(cls);
    auto it = std::find_if(ids_by_file_.begin(), ids_by_file_.end(), [&](const auto& e) { return e.first == file; });
    if (it == ids_by_file_.end()) it = ids_by_file_.insert(ids_by_file_.end(), {file, {}});
    if (std::find(it->second.begin(), it->second.end(), cls->widget_id) == it->second.end())
        it->second.push_back(cls->widget_id);
}

// Sorts a copy of the descriptions by class name, so of two classes in one file with the same id
// the first by name wins: if Alpha and Beta both use id x, Alpha is registered and Beta is logged
// and skipped. Each class takes a share of unit; if none registers, the library goes with the
// caller's pointer.
std::vector<GridWidgetClassPtr> WidgetRegistry::register_unit(const std::shared_ptr<LoadedUnit>& unit,
                                                              const std::string& file) {
    std::vector<QuillaneGridWidgetClass> classes = unit->classes;
    std::stable_sort(classes.begin(), classes.end(), [](const auto& a, const auto& b) {
        return std::string(a.class_name ? a.class_name : "") < std::string(b.class_name ? b.class_name : "");
    });
    std::vector<GridWidgetClassPtr> registered;
    for (const QuillaneGridWidgetClass& description : classes) {
        GridWidgetClassPtr cls = grid_widget_class_from(description, unit, file);
        // A class without an id of its own or without a factory is passed over with no log entry,
        // unlike a duplicate.
        if (cls->widget_id == GridWidget::WIDGET_ID || !cls->factory) continue;
        if (get_by_id(cls->widget_id)) {
            registry_log().warning("Duplicate widget ID '{}' — skipping {}", cls->widget_id, cls->class_name);
            continue;
        }
        register_class(cls, file);
        registered.push_back(cls);
    }
    return registered;
}

// Keeps one entry for a file name: a second failure replaces the message and leaves the entry at
// its place in the list.
void WidgetRegistry::record_error(const std::string& file_name, const std::string& message) {
    auto it =
        std::find_if(load_errors_.begin(), load_errors_.end(), [&](const auto& e) { return e.first == file_name; });
    if (it != load_errors_.end()) {
        it->second = message;
    } else {
        load_errors_.emplace_back(file_name, message);
    }
    registry_log().error("Failed to load user widget {}: {}", file_name, message);
}

// A failure ends as an entry in load_errors_, so discover goes on with the next file. Loading a
// file again adds no class whose id is still registered; reload_file is the way to swap them.
std::vector<GridWidgetClassPtr> WidgetRegistry::load_user_file(const fs::path& path) {
    const fs::path file = registry_absolute(path);
    auto [unit, error] = load_unit(file);
    if (!unit) {
        record_error(registry_file_name(file), error);
        return {};
    }
    std::vector<GridWidgetClassPtr> registered = register_unit(unit, file.string());
    registry_log().info("Loaded user widget file: {} ({} class(es))", registry_file_name(file), registered.size());
    return registered;
}

std::pair<std::vector<std::string>, std::string> WidgetRegistry::reload_file(const fs::path& path) {
    const fs::path file = registry_absolute(path);
    // Each reload loads a fresh private copy; tiles of the old classes keep their own copy loaded.
    auto [unit, error] = load_unit(file);
    // The lists are untouched up to here, so the old classes stay. The error goes to the caller
    // and not into load_errors_.
    if (!unit) return {{}, error};
    const std::string key = file.string();
    if (auto it = std::find_if(ids_by_file_.begin(), ids_by_file_.end(), [&](const auto& e) { return e.first == key; });
        it != ids_by_file_.end()) {
        // The old classes must leave before register_unit runs, or their ids would make the new
        // ones duplicates. If the file had ids a and b and now has b and c, both old classes go,
        // and b and c are registered unless another class holds c.
        const std::set<std::string> old(it->second.begin(), it->second.end());
        std::erase_if(widgets_, [&](const GridWidgetClassPtr& c) { return old.count(c->widget_id) > 0; });
        ids_by_file_.erase(it);
    }
    std::vector<std::string> ids;
    for (const GridWidgetClassPtr& cls : register_unit(unit, key)) ids.push_back(cls->widget_id);
    return {ids, {}};
}

std::vector<std::string> WidgetRegistry::get_watched_paths() const {
    std::vector<std::string> paths;
    for (const auto& [file, ids] : ids_by_file_) paths.push_back(file);
    return paths;
}

std::vector<GridWidgetClassPtr> WidgetRegistry::get_all() const {
    std::vector<GridWidgetClassPtr> all = widgets_;
    std::stable_sort(all.begin(), all.end(), [](const GridWidgetClassPtr& a, const GridWidgetClassPtr& b) {
        return a->display_name < b->display_name;
    });
    return all;
}

// Returns null for an unknown id, which discover and register_unit use as their test for a free
// one. As both ask before they add, at most one class matches.
GridWidgetClassPtr WidgetRegistry::get_by_id(const std::string& widget_id) const {
    for (const GridWidgetClassPtr& cls : widgets_)
        if (cls->widget_id == widget_id) return cls;
    return nullptr;
}

}  // namespace quillane

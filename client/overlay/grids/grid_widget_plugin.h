#pragma once
// The form of a grid widget plug-in file: a shared library (".so" here, ".dll" on Windows) built
// against this header and grid_widget.h, with the compiler and Qt of the program. It exports one
// C entry symbol that describes its widget classes; each description carries the class constants
// and a factory. The base class's code is the program's own, so the library links Qt but none of
// our libraries:
//
//   class NotesWidget : public quillane::GridWidget { ... };
//   QUILLANE_GRID_WIDGET_PLUGIN(nullptr, QUILLANE_GRID_WIDGET_CLASS(NotesWidget))
//
// A plug-in runs in the program's process with the user's rights: the program loads it only in a
// development build, only from a folder and a file that no other user may write, and only after
// the user approved its SHA-256 digest once.
#include <string>

#include "overlay/grids/grid_widget.h"

extern "C" {

// Raised whenever the layout of the records below changes.
#define QUILLANE_GRID_WIDGET_ABI 1
#define QUILLANE_GRID_WIDGET_ENTRY "quillane_grid_widget_plugin"

// One widget class. Texts are the library's own (static storage) and are copied at load.
struct QuillaneGridWidgetClass {
    const char* class_name;
    const char* widget_id;
    const char* display_name;
    const char* description;
    int default_colspan, default_rowspan;
    int min_width, min_height;
    int min_colspan, min_rowspan;
    int max_colspan, max_rowspan;
    // Makes an instance (a quillane::GridWidget made with new) from settings given as JSON text.
    // Failures are thrown as C++ exceptions.
    void* (*create)(const char* settings_json);
};

struct QuillaneGridWidgetPlugin {
    unsigned abi_version;  // QUILLANE_GRID_WIDGET_ABI
    unsigned class_count;
    const QuillaneGridWidgetClass* classes;
    // The library's initialisation, run once per load before any class is registered: null or a
    // function returning null on success, or a message (static storage) on failure.
    const char* (*initialise)(void);
};

typedef const QuillaneGridWidgetPlugin* (*QuillaneGridWidgetPluginEntry)(void);
}

namespace quillane {

// The description of a GridWidget subclass T from its (possibly inherited) constants.
template <class T>
QuillaneGridWidgetClass grid_widget_class_of(const char* class_name) {
    return QuillaneGridWidgetClass{
        class_name,
        T::WIDGET_ID,
        T::DISPLAY_NAME,
        T::DESCRIPTION,
        T::DEFAULT_COLSPAN,
        T::DEFAULT_ROWSPAN,
        T::MIN_WIDTH,
        T::MIN_HEIGHT,
        T::MIN_COLSPAN,
        T::MIN_ROWSPAN,
        T::MAX_COLSPAN,
        T::MAX_ROWSPAN,
        [](const char* settings_json) -> void* {
            Json settings = Json::parse(settings_json ? settings_json : "{}", nullptr, false);
            if (settings.is_discarded() || !settings.is_object()) settings = Json::object();
            return static_cast<GridWidget*>(new T(settings));
        },
    };
}

}  // namespace quillane

#define QUILLANE_GRID_WIDGET_CLASS(T) ::quillane::grid_widget_class_of<T>(#T)

#if defined(_WIN32)
#define QUILLANE_GRID_WIDGET_EXPORT extern "C" __declspec(dllexport)
#else
#define QUILLANE_GRID_WIDGET_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Defines the entry symbol; initialise is a `const char* (*)()` or nullptr, then the classes.
#define QUILLANE_GRID_WIDGET_PLUGIN(initialise, ...)                                                                   \
    QUILLANE_GRID_WIDGET_EXPORT const QuillaneGridWidgetPlugin* quillane_grid_widget_plugin() {                        \
        static const QuillaneGridWidgetClass classes[] = {__VA_ARGS__};                                                \
        static const QuillaneGridWidgetPlugin plugin{                                                                  \
            QUILLANE_GRID_WIDGET_ABI, static_cast<unsigned>(sizeof classes / sizeof classes[0]), classes, initialise}; \
        return &plugin;                                                                                                \
    }

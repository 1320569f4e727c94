#include "loadout/formula_bootstrap.h"

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string_view>

#include "core/error_text.h"

namespace quillane::loadout {

namespace {

std::mutex g_mutex;  // guards g_loader and g_done
FormulaRegenerationLoader g_loader;
bool g_done = false;

}  // namespace

void set_formula_regeneration(FormulaRegenerationLoader loader) {
    std::lock_guard lock(g_mutex);
    g_loader = std::move(loader);
}

void reset_formula_bootstrap_for_tests() {
    std::lock_guard lock(g_mutex);
    g_done = false;
}

void run_formula_bootstrap(std::ostream& err) {
    // Held throughout: a second first use waits until the modules are as they will be.
    std::lock_guard lock(g_mutex);
    if (g_done) return;
    g_done = true;
    const char* skip = std::getenv(SKIP_FORMULA_REGENERATION_ENV);
    if (skip && std::string_view(skip) == "1") return;
    if (!g_loader) return;
    std::function<void()> step;
    try {
        step = g_loader();
    } catch (...) {
        err << "[loadout] transpile bootstrap skipped: " << current_error_text() << "\n";
        return;
    }
    if (!step) return;
    try {
        step();
    } catch (const FormulaParserUnavailable&) {
        // Without the outside parser nothing can be regenerated; that is not worth a word.
    } catch (...) {
        err << "[loadout] transpile failed at startup: " << current_error_text() << "\n";
    }
}

void run_formula_bootstrap() { run_formula_bootstrap(std::cerr); }

}  // namespace quillane::loadout

#pragma once
// The preparatory step the loadout engine runs once per process, before its first evaluation:
// the formula regeneration tooling brings the formula modules up to date with their scripts.
// The modules are compiled, so what it regenerates serves the next build; the running program
// always works with the modules it was built with.
//
// The tooling is not part of the engine's library: a program that carries it (development
// tools) installs a loader with set_formula_regeneration(). Without one, as in the client
// program, there is nothing to bring up to date and the step does nothing.
#include <functional>
#include <iosfwd>
#include <stdexcept>

namespace quillane::loadout {

// Set to "1", this environment variable skips the step.
inline constexpr const char* SKIP_FORMULA_REGENERATION_ENV = "QUILLANE_SKIP_FORMULA_REGENERATION";

// What a regeneration step throws when the outside parser it needs is not installed: the step
// is then skipped without a word.
class FormulaParserUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Loads the tooling and returns the step to run. Throws when the tooling cannot be loaded.
using FormulaRegenerationLoader = std::function<std::function<void()>()>;

void set_formula_regeneration(FormulaRegenerationLoader loader);

// Runs the step once per process (later calls return at once); every failure is reported on
// err and the engine goes on with the modules it has. Never throws.
void run_formula_bootstrap(std::ostream& err);
// The same, reporting on the standard error stream; what the calculator calls.
void run_formula_bootstrap();

// Lets the next call run the step again (tests only).
void reset_formula_bootstrap_for_tests();

}  // namespace quillane::loadout

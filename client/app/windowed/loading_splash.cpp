/*
 * Runs the loading window as a child process and ends it over its standard input. arguments and
 * program_path work out the two values start takes; start keeps the process in process_ only once
 * it runs, and close takes it out again, asks it to end and kills it if it does not. An object
 * destroyed without close kills the process at once.
 */
#include "app/windowed/loading_splash.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

#include <cmath>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/assets_dir.h"
#include "core/checked_number.h"
#include "core/logging.h"

namespace quillane {

namespace {

const Logger& loading_splash_log() { return get_logger("App"); }

}  // namespace

LoadingSplash::LoadingSplash() = default;

LoadingSplash::~LoadingSplash() {
    if (process_ && process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(CLOSE_TIMEOUT_MS);
    }
}

QStringList LoadingSplash::arguments(const std::optional<Json>& screen_center) {
    // Entries after the second are ignored. An empty list leaves out the option, and the loading
    // window then picks its own place.
    if (!screen_center || !screen_center->is_array() || screen_center->size() < 2) return {};
    const Json& x = (*screen_center)[0];
    const Json& y = (*screen_center)[1];
    if (!x.is_number() || !y.is_number()) return {};
    // Cut toward zero; a centre no screen can have (a coordinate outside the whole-number range)
    // is no centre, and the loading window centres itself.
    const auto xs = checked_whole<long long>(x.get<double>(), Fraction::Truncate);
    const auto ys = checked_whole<long long>(y.get<double>(), Fraction::Truncate);
    if (!xs || !ys) {
        // Only finite values are logged, such as 1e300; a NaN or infinite coordinate gives the
        // empty list silently.
        if (std::isfinite(x.get<double>()) && std::isfinite(y.get<double>()))
            loading_splash_log().warning("Screen centre {} is out of range; the loading window centres itself",
                                         screen_center->dump());
        return {};
    }
    return {"--screen-center", QString::number(*xs), QString::number(*ys)};
}

QString LoadingSplash::program_path() {
#ifdef _WIN32
    constexpr std::string_view NAME = "splash_loader.exe";
#else
    constexpr std::string_view NAME = "splash_loader";
#endif
    const auto places = program_file_places(QCoreApplication::applicationDirPath().toStdString(), NAME);
    for (const auto& place : places) {
        // With the error code, a place that cannot be examined counts as holding no file instead
        // of throwing, and the search goes on.
        std::error_code ec;
        if (std::filesystem::is_regular_file(place, ec)) return QString::fromStdString(place.string());
    }
    // None there: the start's warning names the place beside the program.
    return QCoreApplication::applicationDirPath() + "/" + QString::fromUtf8(NAME.data(), NAME.size());
}

bool LoadingSplash::start(const QString& program, const QStringList& arguments) {
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->setWorkingDirectory(QFileInfo(program).absolutePath());
    // Standard input stays open for writing, as close sends its line there; its end would also
    // close the window.
    process->start(QIODevice::WriteOnly);
    if (!process->waitForStarted()) {
        loading_splash_log().warning("Loading splash failed to start: {}", process->errorString().toStdString());
        return false;
    }
    // Reached only after a successful start, so a failed one leaves process_ as it was.
    process_ = std::move(process);
    return true;
}

bool LoadingSplash::running() const { return process_ && process_->state() != QProcess::NotRunning; }

void LoadingSplash::close() {
    if (!process_) return;
    // process_ is emptied first, so running answers false from here on and a second close returns
    // at once.
    std::unique_ptr<QProcess> process = std::move(process_);
    bool ended = false;
    // "close\n" is 6 bytes; a shorter or failed write counts as not asked, and the process is
    // killed below. The waits add up to three times CLOSE_TIMEOUT_MS at most: for the write, for
    // the end and after the kill.
    if (process->state() != QProcess::NotRunning && process->write("close\n") == 6) {
        process->waitForBytesWritten(CLOSE_TIMEOUT_MS);
        ended = process->waitForFinished(CLOSE_TIMEOUT_MS);
    } else {
        ended = process->state() == QProcess::NotRunning;
    }
    if (!ended) {
        process->kill();
        process->waitForFinished(CLOSE_TIMEOUT_MS);
    }
}

}  // namespace quillane

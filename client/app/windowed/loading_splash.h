#pragma once
// The loading window shown while the main window and its pages are built: the separate program
// splash_loader shipped with the client, which keeps painting while the GUI thread is busy.
#include <QStringList>

#include <memory>
#include <optional>

#include "core/json.h"

class QProcess;

namespace quillane {

class LoadingSplash {
public:
    static constexpr int CLOSE_TIMEOUT_MS = 3000;

    LoadingSplash();
    ~LoadingSplash();  // kills a program still running
    LoadingSplash(const LoadingSplash&) = delete;
    LoadingSplash& operator=(const LoadingSplash&) = delete;

    // "--screen-center X Y" when the remembered centre holds at least two numbers (cut to whole
    // numbers), else nothing.
    static QStringList arguments(const std::optional<Json>& screen_center);
    // splash_loader beside the running executable, else in an installed program's lib/quillane.
    static QString program_path();

    // Starts the program with its input as a pipe, its output discarded and its own folder as
    // working directory. False (logged as a warning) when it cannot start.
    bool start(const QString& program, const QStringList& arguments);
    bool running() const;

    // Sends "close", waits up to CLOSE_TIMEOUT_MS for the program to end and kills it otherwise.
    // The program is dropped in every case.
    void close();

private:
    std::unique_ptr<QProcess> process_;
};

}  // namespace quillane

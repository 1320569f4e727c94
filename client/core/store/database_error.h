#pragma once
// Errors of the local store. Accessors catch no engine error: it reaches the caller as one of these.
#include <exception>
#include <stdexcept>
#include <string>

namespace quillane {

// Any error the engine reports; code() is its primary result code.
class DatabaseError : public std::runtime_error {
public:
    DatabaseError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// A violated NOT NULL, UNIQUE, CHECK or foreign-key constraint.
class IntegrityError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// Everything else: a locked file after the busy timeout, a missing table or column, a closed store.
class OperationalError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// Whether a failed write says something about the store's state (busy, locked, full, read-only, an
// I/O failure, a closed or unusable file, a unit the engine ended) rather than about the row written
// (a violated constraint, a value too big or of the wrong kind). A write that failed for the store's
// state may succeed when it is tried again; one refused for what it is never will. An error from
// outside the engine counts as the row's.
bool is_store_state_error(const std::exception& error) noexcept;

}  // namespace quillane

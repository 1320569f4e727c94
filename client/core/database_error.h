#pragma once
// Errors of the local store. Accessors catch no engine error: it reaches the caller as one of these.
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

}  // namespace quillane

#pragma once
// Unpredictable bytes: the one place the program takes them from (ids that must not collide across
// machines, login verifiers). On Linux they come from OpenSSL's RAND_bytes, which the system seeds
// and reseeds; the header names no library, so another system's build may draw them from its own
// source.
#include <cstddef>
#include <span>

namespace quillane {

// Fills out with secure random bytes. Throws std::runtime_error when the source has none to give
// (it was never seeded), which the program cannot recover from by drawing weaker ones.
void secure_random_bytes(std::span<unsigned char> out);

}  // namespace quillane

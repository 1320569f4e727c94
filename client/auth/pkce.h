#pragma once
// Proof Key for Code Exchange (S256): the verifier, its challenge and the state value.
#include <string>
#include <string_view>

namespace quillane {

// Unpadded base64url (URL-safe alphabet, no "=").
std::string base64url(std::string_view bytes);

// 32 bytes from the operating system's secure random generator, base64url: 43 characters.
// Used for the code verifier and for the state. Throws std::runtime_error when no random bytes
// can be had.
std::string random_token();

// base64url(SHA-256(verifier)): 43 characters.
std::string code_challenge(std::string_view verifier);

}  // namespace quillane

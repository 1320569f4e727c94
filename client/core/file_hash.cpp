/*
 * Hashes a file chunk by chunk, or bytes held in memory, through one OpenSSL context that
 * new_sha256 prepares, the caller feeds, and finish_hex closes and writes out as text.
 */
#include "core/file_hash.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace quillane {
namespace {

using DigestContext = std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)>;

// Null when the context cannot be made or initialised; both callers test for that before feeding
// it.
DigestContext new_sha256() {
    DigestContext ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) ctx.reset();
    return ctx;
}

std::optional<std::string> finish_hex(EVP_MD_CTX* ctx) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx, digest, &length) != 1) return std::nullopt;
    static constexpr char HEX[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // The high half comes first: 0xA7 becomes "a7".
        text += HEX[digest[i] >> 4];
        text += HEX[digest[i] & 0x0f];
    }
    return text;
}

}  // namespace

std::optional<std::string> compute_file_hash(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return std::nullopt;
    auto ctx = new_sha256();
    if (!ctx) return std::nullopt;
    std::vector<unsigned char> chunk(65'536);
    while (true) {
        std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file.get());
        if (got > 0 && EVP_DigestUpdate(ctx.get(), chunk.data(), got) != 1) return std::nullopt;
        // A short read means the end or an error, and ferror tells which. A file of exactly 65,536
        // bytes needs a second read, which gets 0.
        if (got < chunk.size()) {
            if (std::ferror(file.get())) return std::nullopt;  // a folder, or a read failure
            break;
        }
    }
    return finish_hex(ctx.get());
}

// A failure gives an empty text, which no digest equals.
std::string compute_bytes_hash(std::string_view bytes) {
    auto ctx = new_sha256();
    if (!ctx || EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1) return {};
    return finish_hex(ctx.get()).value_or(std::string());
}

}  // namespace quillane

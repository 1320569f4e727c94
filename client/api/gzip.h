#pragma once
// gzip (RFC 1952) compression of request bodies.
#include <string>
#include <string_view>

namespace quillane {

// The bytes compressed as one gzip member. Throws std::runtime_error when zlib fails.
std::string gzip_compress(std::string_view bytes);

// The bytes of a gzip member unpacked; throws std::runtime_error on damaged input.
std::string gzip_decompress(std::string_view bytes);

}  // namespace quillane

#include "notifications/keyword_regex.h"

#include <pcre2.h>  // 8-bit code units: PCRE2_CODE_UNIT_WIDTH is set for the library

#include <fmt/format.h>

#include "core/logging.h"
#include "core/text_format.h"

namespace quillane {
namespace {

const Logger& keyword_regex_log() { return get_logger("Notifications"); }

std::string pcre2_message(int code) {
    PCRE2_UCHAR buffer[256];
    if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0) return fmt::format("error {}", code);
    return reinterpret_cast<const char*>(buffer);
}

}  // namespace

struct KeywordRegex::Compiled {
    explicit Compiled(pcre2_code* c) : code(c) {}
    ~Compiled() { pcre2_code_free(code); }
    Compiled(const Compiled&) = delete;
    Compiled& operator=(const Compiled&) = delete;
    pcre2_code* code;
};

struct KeywordRegex::MatchContext {
    MatchContext() : context(pcre2_match_context_create(nullptr)) {
        pcre2_set_match_limit(context, MATCH_LIMIT);
        pcre2_set_depth_limit(context, DEPTH_LIMIT);
    }
    ~MatchContext() { pcre2_match_context_free(context); }
    MatchContext(const MatchContext&) = delete;
    MatchContext& operator=(const MatchContext&) = delete;
    pcre2_match_context* context;
};

KeywordRegex::KeywordRegex() : context_(std::make_unique<MatchContext>()) {}
KeywordRegex::~KeywordRegex() = default;

void KeywordRegex::warn_once(const std::string& pattern, const std::string& what) {
    {
        std::lock_guard lock(mutex_);
        if (!warned_.insert(pattern).second) return;
    }
    keyword_regex_log().warning("Trade keyword pattern '{}' {}", excerpt(pattern), what);
}

namespace {

pcre2_code* compile_keyword(const std::string& pattern, int& error, PCRE2_SIZE& offset) {
    // Invalid UTF-8 in a message is tolerated (it never matches a character) instead of failing.
    return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                         PCRE2_CASELESS | PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
}

// Which limit stopped a match, as the warning names it.
std::string limit_name(int rc) {
    switch (rc) {
        case PCRE2_ERROR_MATCHLIMIT: return "match limit";
        case PCRE2_ERROR_DEPTHLIMIT:
        case PCRE2_ERROR_JIT_STACKLIMIT: return "depth limit";
        case PCRE2_ERROR_HEAPLIMIT: return "memory limit";
        default: return pcre2_message(rc);
    }
}

}  // namespace

std::string KeywordRegex::compile_error(const std::string& pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = compile_keyword(pattern, error, offset);
    if (code) {
        pcre2_code_free(code);
        return {};
    }
    return fmt::format("{} at offset {}", pcre2_message(error), offset);
}

std::shared_ptr<const KeywordRegex::Compiled> KeywordRegex::compiled(const std::string& pattern) {
    {
        std::lock_guard lock(mutex_);
        if (auto it = cache_.find(pattern); it != cache_.end()) return it->second;
    }
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = compile_keyword(pattern, error, offset);
    // Machine code runs the same pattern many times faster, under the same match limit, and on a
    // small stack of its own instead of the depth limit: a pattern that backtracks much gets
    // through more messages before a limit stops it. Without JIT support the interpreter runs.
    if (code) pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    std::shared_ptr<const Compiled> made = code ? std::make_shared<const Compiled>(code) : nullptr;
    if (!code) warn_once(pattern, fmt::format("never matches: {} at offset {}", pcre2_message(error), offset));
    std::lock_guard lock(mutex_);
    if (cache_.size() >= MAX_CACHED) cache_.clear();  // patterns change rarely; start over
    cache_.emplace(pattern, made);
    return made;
}

bool KeywordRegex::search(const std::string& pattern, std::string_view text) {
    const std::shared_ptr<const Compiled> regex = compiled(pattern);
    if (!regex) return false;
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(regex->code, nullptr);
    if (!data) return false;
    const int rc =
        pcre2_match(regex->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data, context_->context);
    pcre2_match_data_free(data);
    if (rc >= 0) return true;
    if (rc != PCRE2_ERROR_NOMATCH) warn_once(pattern, "gave up on one message (" + limit_name(rc) + ")");
    return false;
}

}  // namespace quillane

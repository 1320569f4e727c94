#pragma once
// The regular expressions of trade keywords, which run on other players' chat text. They are
// Perl-style patterns, matched anywhere in the message ignoring case, by PCRE2 (compiled to
// machine code where the library can) under a match limit and a depth limit: a pattern that
// would backtrack without bound stops at the limit on that message, which counts as no match,
// and goes on with the next. A pattern that does not compile never matches. Either is logged once
// per pattern ("gave up on one message (match limit)", "never matches: ..."), the pattern quoted
// shortened. Compiled patterns are kept (up to MAX_CACHED) and shared by every thread.
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quillane {

class KeywordRegex {
public:
    static constexpr std::size_t MAX_CACHED = 256;
    static constexpr std::uint32_t MATCH_LIMIT = 100'000;  // calls of the match function per attempt
    static constexpr std::uint32_t DEPTH_LIMIT = 2'000;    // nested backtracking frames

    KeywordRegex();
    ~KeywordRegex();
    KeywordRegex(const KeywordRegex&) = delete;
    KeywordRegex& operator=(const KeywordRegex&) = delete;

    // Whether pattern occurs anywhere in text, ignoring case.
    bool search(const std::string& pattern, std::string_view text);

    // The library's description of why pattern does not compile under search's options, empty
    // when it compiles. Editors check patterns with it, so what they accept is what search runs.
    static std::string compile_error(const std::string& pattern);

    struct Compiled;

private:
    std::shared_ptr<const Compiled> compiled(const std::string& pattern);
    void warn_once(const std::string& pattern, const std::string& what);

    struct MatchContext;
    std::unique_ptr<MatchContext> context_;  // the limits; read-only after construction

    mutable std::mutex mutex_;                                                // guards cache_ and warned_
    std::unordered_map<std::string, std::shared_ptr<const Compiled>> cache_;  // null: does not compile
    std::set<std::string> warned_;
};

}  // namespace quillane

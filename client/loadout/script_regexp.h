#pragma once
// The regular expressions of formula scripts. Scripts are written for the web site's JavaScript,
// so patterns take its syntax and flags ("i", "g", "m", "s"); they run on item and loadout names,
// which come from outside. PCRE2 matches them under a match limit and a depth limit, so a pattern
// that would backtrack without bound gives up on that text (no match) instead of taking the
// thread's stack or minutes of time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillane::loadout {

class ScriptRegExp {
public:
    static constexpr std::uint32_t MATCH_LIMIT = 1'000'000;  // calls of the match function per attempt
    static constexpr std::uint32_t DEPTH_LIMIT = 4'000;      // nested backtracking frames

    // Throws std::runtime_error naming the library's reason when the pattern does not compile,
    // as the script's own RegExp constructor throws a SyntaxError.
    ScriptRegExp(const std::string& pattern, const std::string& flags);
    ~ScriptRegExp();
    ScriptRegExp(const ScriptRegExp&) = delete;
    ScriptRegExp& operator=(const ScriptRegExp&) = delete;

    // One match: the byte spans of the whole match and of each group (nullopt: the group did not
    // take part).
    struct Match {
        std::vector<std::optional<std::pair<std::size_t, std::size_t>>> groups;  // [begin, end)
        std::size_t begin() const { return groups.front()->first; }
        std::size_t end() const { return groups.front()->second; }
    };

    // The first match at or after `from`; nullopt when there is none or a limit stopped the search.
    std::optional<Match> search(std::string_view subject, std::size_t from = 0) const;

    // Every match left to right (an empty match moves on by one character), as "g" walks them.
    std::vector<Match> search_all(std::string_view subject) const;

    // The subject with the first match (every match when `global`) replaced; `$&`, `$1`..`$99`,
    // `` $` ``, `$'` and `$$` in the replacement expand as in the scripts' own language.
    std::string replace(std::string_view subject, std::string_view replacement, bool global) const;

private:
    struct Code;
    std::unique_ptr<Code> code_;
};

}  // namespace quillane::loadout

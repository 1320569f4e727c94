#include "core/log_scrub.h"

#include <array>
#include <vector>

namespace quillane {

namespace {

// Each mask below is one left-to-right scan that never looks back further than the field it is
// in, so a line of any length costs time in proportion to its length and a fixed amount of stack.

constexpr std::array<std::string_view, 9> SECRET_NAMES{"access_token",  "refresh_token", "id_token", "token", "code",
                                                       "code_verifier", "client_secret", "password", "secret"};
constexpr std::array<std::string_view, 1> STATE_NAME{"state"};

constexpr std::size_t NONE = std::string_view::npos;

char scrub_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool scrub_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool scrub_word(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool scrub_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool scrub_digit(char c) { return c >= '0' && c <= '9'; }

// The word at text[at], in any letter case.
bool word_at(std::string_view text, std::size_t at, std::string_view word) {
    if (at > text.size() || text.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (scrub_lower(text[at + i]) != word[i]) return false;
    return true;
}

// The length of the listed name written at text[at] (any letter case) and followed by `after`, or 0.
template <std::size_t N>
std::size_t name_at(std::string_view text, std::size_t at, const std::array<std::string_view, N>& names, char after) {
    for (std::string_view name : names) {
        const std::size_t end = at + name.size();
        if (end < text.size() && text[end] == after && word_at(text, at, name)) return name.size();
    }
    return 0;
}

template <typename Keep>
std::size_t run_end(std::string_view text, std::size_t from, Keep keep) {
    while (from < text.size() && keep(text[from])) ++from;
    return from;
}

// Collects the masked text: the pieces kept as written and a "***" for each value.
class Masked {
public:
    explicit Masked(std::string_view text) : text_(text) {}

    // Keeps text up to `keep_end`, writes the mask, and goes on writing from `resume`.
    void mask(std::size_t keep_end, std::size_t resume, std::string_view mark = "***") {
        out_.append(text_.substr(copied_, keep_end - copied_));
        out_ += mark;
        copied_ = resume;
    }

    std::string finish() {
        if (copied_ == 0) return std::string(text_);
        out_.append(text_.substr(copied_));
        return std::move(out_);
    }

private:
    std::string_view text_;
    std::string out_;
    std::size_t copied_ = 0;
};

// "name": "value" with a credential's name: the value (which may hold escaped quotes) becomes ***.
std::string mask_json_members(std::string_view text, bool cut) {
    Masked out(text);
    const std::size_t n = text.size();
    // A value that ran into a line break after a backslash, or into the end, without its closing
    // quote: no member whose value starts before that point can close either (they would read the
    // same characters in the same pairs), so none is read again.
    std::size_t unclosed_until = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (text[i] != '"') continue;
        const std::size_t name = name_at(text, i + 1, SECRET_NAMES, '"');
        if (name == 0) continue;
        std::size_t j = run_end(text, i + name + 2, scrub_space);
        if (j >= n || text[j] != ':') continue;
        j = run_end(text, j + 1, scrub_space);
        if (j >= n || text[j] != '"') continue;
        const std::size_t value = j + 1;
        if (value < unclosed_until) continue;
        std::size_t k = value;
        while (k < n && text[k] != '"') {
            if (text[k] != '\\') {
                ++k;
            } else if (k + 1 < n && text[k + 1] != '\n' && text[k + 1] != '\r') {
                k += 2;
            } else {
                break;
            }
        }
        if (k < n && text[k] == '"') {
            out.mask(value, k);
            i = k;
        } else if (cut && k + 1 >= n) {
            // The line was cut inside the value: what is left of it goes too.
            out.mask(value, n);
            break;
        } else {
            unclosed_until = k;
        }
    }
    return out.finish();
}

bool field_separator(char c) { return c == '?' || c == '&' || c == ';' || c == ',' || scrub_space(c); }

bool field_value_char(char c) { return !(c == '&' || c == ';' || c == ',' || c == '"' || scrub_space(c)); }

// name=value in a query or form body (at the start or after a separator): the value becomes ***.
template <std::size_t N>
std::string mask_form_fields(std::string_view text, const std::array<std::string_view, N>& names) {
    Masked out(text);
    const std::size_t n = text.size();
    auto value_after = [&](std::size_t at, std::size_t& value, std::size_t& end) {
        const std::size_t name = name_at(text, at, names, '=');
        if (name == 0) return false;
        value = at + name + 1;
        end = run_end(text, value, field_value_char);
        return end > value;
    };
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t value = 0;
        std::size_t end = 0;
        if ((i == 0 && value_after(0, value, end)) || (field_separator(text[i]) && value_after(i + 1, value, end))) {
            out.mask(value, end);
            i = end - 1;
        }
    }
    return out.finish();
}

bool bearer_char(char c) {
    return scrub_word(c) || c == '.' || c == '~' || c == '+' || c == '/' || c == '=' || c == '-';
}

// "Bearer <credential>": the credential becomes ***.
std::string mask_bearer(std::string_view text) {
    Masked out(text);
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (scrub_lower(text[i]) != 'b' || !word_at(text, i, "bearer")) continue;
        const std::size_t value = run_end(text, i + 6, scrub_space);
        if (value == i + 6) continue;
        const std::size_t end = run_end(text, value, bearer_char);
        if (end == value) {
            i = value - 1;
            continue;
        }
        out.mask(value, end);
        i = end - 1;
    }
    return out.finish();
}

bool quote_char(char c) { return c == '"' || c == '\''; }

bool header_value_char(char c) {
    return !(c == '"' || c == '\'' || c == '\r' || c == '\n' || c == ',' || c == ';' || c == '}');
}

// "Authorization: <anything>" (also "Proxy-Authorization", "authorization=", quoted forms): the
// whole value becomes ***, whatever its scheme.
std::string mask_authorization(std::string_view text) {
    Masked out(text);
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && scrub_word(text[i - 1])) continue;
        std::size_t j = i;
        if (word_at(text, j, "proxy-")) j += 6;
        if (!word_at(text, j, "authorization")) continue;
        j += 13;
        if (j < n && quote_char(text[j])) ++j;
        j = run_end(text, j, scrub_space);
        if (j >= n || (text[j] != ':' && text[j] != '=')) continue;
        const std::size_t blanks = j + 1;
        const std::size_t after = run_end(text, blanks, scrub_space);
        std::size_t value = NONE;
        if (after < n && quote_char(text[after]) && after + 1 < n && header_value_char(text[after + 1])) {
            value = after + 1;
        } else if (after < n && header_value_char(text[after])) {
            value = after;
        } else {
            // Nothing after the blanks: the last blank that is no line break starts the value.
            for (std::size_t k = after; k > blanks; --k) {
                if (text[k - 1] != '\r' && text[k - 1] != '\n') {
                    value = k - 1;
                    break;
                }
            }
        }
        if (value == NONE) continue;
        const std::size_t end = run_end(text, value, header_value_char);
        out.mask(value, end);
        i = end - 1;
    }
    return out.finish();
}

bool web_token_char(char c) { return scrub_word(c) || c == '-'; }

// A signed web token: three base64url parts, the first a JSON header ("eyJ..."); all of it becomes ***.
std::string mask_web_tokens(std::string_view text) {
    Masked out(text);
    const std::size_t n = text.size();
    // Tokens that start inside one run of token characters share that run's end and what follows,
    // so when one of them fails all of them fail.
    std::size_t failed_run_end = 0;
    for (std::size_t i = 0; i + 3 <= n; ++i) {
        if (text[i] != 'e' || text.compare(i, 3, "eyJ") != 0 || (i > 0 && scrub_word(text[i - 1]))) continue;
        if (i + 3 < failed_run_end) continue;
        const std::size_t first = run_end(text, i + 3, web_token_char);
        std::size_t end = NONE;
        if (first > i + 3 && first < n && text[first] == '.') {
            const std::size_t second = run_end(text, first + 1, web_token_char);
            if (second > first + 1 && second < n && text[second] == '.')
                end = run_end(text, second + 1, web_token_char);
        }
        if (end == NONE) {
            failed_run_end = first;
            continue;
        }
        out.mask(i, end);
        i = end - 1;
    }
    return out.finish();
}

bool local_part_char(char c) { return scrub_word(c) || c == '.' || c == '%' || c == '+' || c == '-'; }

bool domain_char(char c) { return scrub_letter(c) || scrub_digit(c) || c == '-'; }

// The end of the address's domain that starts at text[at] (labels joined by points, the last one
// starting with at least two letters), the end of the text when `cut` and the domain runs into it,
// or NONE.
std::size_t domain_end(std::string_view text, std::size_t at, bool cut) {
    std::vector<std::size_t> label_starts;
    std::size_t end = run_end(text, at, domain_char);
    if (end == at) return cut && at == text.size() ? at : NONE;
    label_starts.push_back(at);
    while (end + 1 < text.size() && text[end] == '.' && domain_char(text[end + 1])) {
        label_starts.push_back(end + 1);
        end = run_end(text, end + 1, domain_char);
    }
    // The top-level part is the latest label that starts with two letters; only its letters count.
    for (std::size_t label = label_starts.size() - 1; label > 0; --label) {
        const std::size_t letters = run_end(text, label_starts[label], scrub_letter);
        if (letters - label_starts[label] >= 2) return letters;
    }
    if (cut && (end == text.size() || (end + 1 == text.size() && text[end] == '.'))) return text.size();
    return NONE;
}

// Any e-mail address becomes ***.
std::string mask_email_addresses(std::string_view text, bool cut) {
    Masked out(text);
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        if (!local_part_char(text[i])) {
            ++i;
            continue;
        }
        // Every start inside one run of local-part characters reaches the same "@" and domain.
        const std::size_t at = run_end(text, i, local_part_char);
        if (at < n && text[at] == '@') {
            const std::size_t end = domain_end(text, at + 1, cut);
            if (end != NONE) {
                out.mask(i, end);
                i = end;
                continue;
            }
        }
        i = at;
    }
    return out.finish();
}

std::string scrub(std::string_view text, bool cut) {
    std::string out = mask_json_members(text, cut);
    out = mask_form_fields(out, SECRET_NAMES);
    out = mask_bearer(out);
    out = mask_authorization(out);
    out = mask_form_fields(out, STATE_NAME);
    out = mask_web_tokens(out);
    if (out.find('@') != std::string::npos) out = mask_email_addresses(out, cut);
    return out;
}

}  // namespace

std::string scrub_secrets(std::string_view text) { return scrub(text, false); }

std::string_view cut_log_text(std::string_view text) {
    if (text.size() <= MAX_LOGGED_TEXT_BYTES) return text;
    std::size_t end = MAX_LOGGED_TEXT_BYTES;
    // Never inside a character: back to the first byte of the one the limit falls in.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string scrub_log_text(std::string_view text) {
    const std::string_view kept = cut_log_text(text);
    if (kept.size() == text.size()) return scrub(text, false);
    std::string out = scrub(kept, true);
    out += LOGGED_TEXT_CUT_MARK;
    return out;
}

}  // namespace quillane

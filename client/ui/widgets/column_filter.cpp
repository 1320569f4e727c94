/*
 * Turns a filter text into a small tree of tests and runs table cells through it. The text is
 * lower-cased, then either split into tokens and parsed, when it holds a logical operator, or read
 * whole as a single term; both ways build their leaves in column_filter_term(). Text tests look at
 * the cell's display text, which the caller must have lower-cased, while numeric comparisons look
 * at its raw value. fancy_filtered_order() compiles one filter per column, keeps the rows that
 * pass them all, and stores the lower-cased texts in the cache for the next call.
 */
#include "ui/widgets/column_filter.h"

#include <optional>

#include <QRegularExpression>

namespace quillane {

// One record serves all kinds, and the kind decides which fields count: children for Not (exactly
// one), And and Or, text for the three plain text tests, op and operand for Compare, regex for
// Regex.
struct ColumnFilter::Node {
    enum class Kind { True, Not, And, Or, Contains, NotContains, Equals, Compare, Regex };
    enum class Op { Greater, Less, GreaterEqual, LessEqual };
    Kind kind = Kind::True;
    std::vector<std::unique_ptr<Node>> children;
    QString text;
    Op op = Op::Greater;
    std::optional<double> operand;            // absent: the operand is no number, every cell passes
    std::optional<QRegularExpression> regex;  // absent: the body did not compile
};

namespace {

using Node = ColumnFilter::Node;
using NodePtr = std::unique_ptr<Node>;

NodePtr column_filter_node(Node::Kind kind, QString text = {}) {
    auto node = std::make_unique<Node>();
    node->kind = kind;
    node->text = std::move(text);
    return node;
}

// The whole operand must be a number: "-1.5e3", "5." and ".5" pass, "1,000" and "5 kg" do not. A
// lower-case "e" is enough because the filter text was lower-cased before.
bool column_filter_is_decimal(const QString& operand) {
    static const QRegularExpression number(QStringLiteral("\\A[+-]?(\\d+\\.?\\d*|\\.\\d+)(e[+-]?\\d+)?\\z"));
    return number.match(operand).hasMatch();
}

// "&" or "|" without a backslash before it, or "and"/"or" as a whole word.
bool column_filter_uses_logic(const QString& lower) {
    for (qsizetype i = 0; i < lower.size(); ++i) {
        if ((lower[i] == u'&' || lower[i] == u'|') && (i == 0 || lower[i - 1] != u'\\')) return true;
    }
    // Unicode properties make accented letters count as word characters, so "ñor" holds no
    // operator. A hit only picks the token path: "rock-and-roll" matches here, yet the tokenizer
    // keeps it as one word and it ends as a plain search.
    static const QRegularExpression word(QStringLiteral("(?<![\\w])(and|or)(?![\\w])"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    return word.match(lower).hasMatch();
}

// Builds the leaf for one term, trying in turn an escaped operator, an operator prefix, a
// /pattern/ and at last a plain search.
NodePtr column_filter_term(const QString& term) {
    // An escaped operator searches for itself.
    if (term.size() >= 2 && term[0] == u'\\' &&
        (term[1] == u'!' || term[1] == u'>' || term[1] == u'<' || term[1] == u'=')) {
        return column_filter_node(Node::Kind::Contains, term.mid(1));
    }
    struct Operator {
        const char16_t* text;
        int length;
    };
    // The two-character operators must come first: otherwise ">=5" would be read as ">" with the
    // operand "=5", which is no number, and every cell would pass.
    static const Operator operators[] = {{u">=", 2}, {u"<=", 2}, {u">", 1}, {u"<", 1}, {u"=", 1}, {u"!", 1}};
    for (const auto& candidate : operators) {
        QStringView op(candidate.text, candidate.length);
        // An operator with nothing after it is not taken as one, so a lone ">" falls through to a
        // search for that character.
        if (term.size() <= candidate.length || !QStringView(term).startsWith(op)) continue;
        QString operand = term.mid(candidate.length).trimmed();
        if (op == u"=") return column_filter_node(Node::Kind::Equals, operand);
        if (op == u"!") return column_filter_node(Node::Kind::NotContains, operand);
        auto node = column_filter_node(Node::Kind::Compare);
        node->op = op == u">="   ? Node::Op::GreaterEqual
                   : op == u"<=" ? Node::Op::LessEqual
                   : op == u">"  ? Node::Op::Greater
                                 : Node::Op::Less;
        if (column_filter_is_decimal(operand)) node->operand = operand.toDouble();
        return node;
    }
    // The body needs at least one character and runs to the last slash that only flags follow, so
    // "/a/b/" given as one term has the body "a/b".
    static const QRegularExpression regex_term(QStringLiteral("\\A/(.+)/([gimsuy]*)\\z"),
                                               QRegularExpression::DotMatchesEverythingOption);
    auto regex_match = regex_term.match(term);
    if (regex_match.hasMatch()) {
        auto node = column_filter_node(Node::Kind::Regex);
        QString flags = regex_match.captured(2);
        QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
        if (flags.contains(u'i')) options |= QRegularExpression::CaseInsensitiveOption;
        if (flags.contains(u'm')) options |= QRegularExpression::MultilineOption;
        if (flags.contains(u's')) options |= QRegularExpression::DotMatchesEverythingOption;
        // Ignoring case is the default only while none of i, m and s is given. The flags g, u and
        // y are accepted but set no option, so "/a/g" behaves like "/a/".
        if (!flags.contains(u'i') && !flags.contains(u'm') && !flags.contains(u's')) {
            options |= QRegularExpression::CaseInsensitiveOption;
        }
        QRegularExpression compiled(regex_match.captured(1), options);
        // A body that does not compile, such as "(", leaves regex absent, and the node then
        // matches no cell; a comparison without a number, by contrast, passes every cell.
        if (compiled.isValid()) {
            compiled.optimize();
            node->regex = std::move(compiled);
        }
        return node;
    }
    return column_filter_node(Node::Kind::Contains, term);
}

bool column_filter_word_end(QChar c) { return c == u' ' || c == u'(' || c == u'&' || c == u'|' || c == u')'; }

// Splits the text at spaces, parentheses and "&" or "|", with operators of comparison left
// attached to their words: ">5 and <10" gives ">5", "&", "<10".
std::vector<QString> column_filter_tokens(const QString& lower) {
    std::vector<QString> tokens;
    const qsizetype n = lower.size();
    qsizetype i = 0;
    while (i < n) {
        QChar c = lower[i];
        if (c == u' ') {
            ++i;
        } else if (c == u'(' || c == u'&' || c == u'|' || c == u')') {
            tokens.emplace_back(c);
            ++i;
        } else if (c == u'/') {
            // A slash at the start of a token opens a pattern whose spaces, bars and parentheses
            // must not split it: "/a|b/ & c" gives "/a|b/", "&", "c". Without a closing slash the
            // rest of the text becomes one token.
            qsizetype close = lower.indexOf(u'/', i + 1);
            qsizetype end = n;
            if (close >= 0) {
                end = close + 1;
                while (end < n && QStringView(u"gimsuy").contains(lower[end])) ++end;
            }
            tokens.push_back(lower.mid(i, end - i));
            i = end;
        } else {
            QString word;
            while (i < n) {
                QChar w = lower[i];
                if (w == u'\\' && i + 1 < n &&
                    (lower[i + 1] == u'&' || lower[i + 1] == u'|' || lower[i + 1] == u'(' || lower[i + 1] == u')')) {
                    // The backslash is dropped and the character joins the word, so "a\&b" becomes
                    // the single word "a&b".
                    word += lower[i + 1];
                    i += 2;
                    continue;
                }
                if (column_filter_word_end(w)) {
                    if (w == u'(' && word == u"!") {
                        // "!(...)" is one term on the group's literal text.
                        int depth = 0;
                        // The depth count ends the term at the matching parenthesis, so "!(a(b)c)"
                        // stays whole; an unclosed group runs to the end of the text.
                        while (i < n) {
                            QChar g = lower[i];
                            word += g;
                            ++i;
                            if (g == u'(') ++depth;
                            if (g == u')' && --depth == 0) break;
                        }
                    }
                    break;
                }
                word += w;
                ++i;
            }
            // Only a complete word becomes an operator; "android" stays a search word.
            if (word == u"and") word = QStringLiteral("&");
            if (word == u"or") word = QStringLiteral("|");
            tokens.push_back(std::move(word));
        }
    }
    return tokens;
}

// Recursive descent over the tokens; what follows the first complete expression is ignored.
class ColumnFilterParser {
public:
    explicit ColumnFilterParser(std::vector<QString> tokens) : tokens_(std::move(tokens)) {}

    // "&" binds tighter than "|" because each operand here is a whole conjunction: "a|b&c" becomes
    // Or(a, And(b, c)). A lone operand is returned without a wrapping node.
    NodePtr expression() {
        auto first = conjunction();
        if (!at(u"|")) return first;
        auto node = column_filter_node(Node::Kind::Or);
        node->children.push_back(std::move(first));
        while (at(u"|")) {
            ++position_;
            node->children.push_back(conjunction());
        }
        return node;
    }

private:
    bool at(QStringView token) const { return position_ < tokens_.size() && tokens_[position_] == token; }

    NodePtr conjunction() {
        auto first = atom();
        if (!at(u"&")) return first;
        auto node = column_filter_node(Node::Kind::And);
        node->children.push_back(std::move(first));
        while (at(u"&")) {
            ++position_;
            node->children.push_back(atom());
        }
        return node;
    }

    NodePtr atom() {
        // A missing operand counts as true, so a trailing "&" changes nothing ("a&" tests just a),
        // while "a|" lets every cell pass.
        if (position_ >= tokens_.size()) return column_filter_node(Node::Kind::True);
        // The reference stays valid through the recursion below, which advances position_ but
        // leaves tokens_ unchanged.
        const QString& token = tokens_[position_++];
        // A separate "!" arises when a space follows it, and it negates the next atom only: "! a &
        // b" is And(Not(a), b).
        if (token == u"!") {
            auto node = column_filter_node(Node::Kind::Not);
            node->children.push_back(atom());
            return node;
        }
        if (token == u"(") {
            auto inner = expression();
            // The closing parenthesis is optional, so "(a|b" reads like "(a|b)".
            if (at(u")")) ++position_;
            return inner;
        }
        return column_filter_term(token);
    }

    std::vector<QString> tokens_;
    std::size_t position_ = 0;
};

// And stops at the first child that fails, Or at the first that passes.
bool column_filter_eval(const Node& node, const Json& raw, const QString& text) {
    switch (node.kind) {
        case Node::Kind::True: return true;
        case Node::Kind::Not: return !column_filter_eval(*node.children.front(), raw, text);
        case Node::Kind::And:
            for (const auto& child : node.children) {
                if (!column_filter_eval(*child, raw, text)) return false;
            }
            return true;
        case Node::Kind::Or:
            for (const auto& child : node.children) {
                if (column_filter_eval(*child, raw, text)) return true;
            }
            return false;
        case Node::Kind::Contains: return text.contains(node.text);
        case Node::Kind::NotContains: return !text.contains(node.text);
        case Node::Kind::Equals: return text == node.text;
        case Node::Kind::Compare: {
            if (!node.operand) return true;
            double number = 0;
            // Compares the raw value, so the formatting of the shown text has no influence. A cell
            // whose raw value is neither number nor boolean fails the comparison, and therefore
            // passes when a Not stands around it.
            if (!fancy_cell_number(raw, number)) return false;
            switch (node.op) {
                case Node::Op::Greater: return number > *node.operand;
                case Node::Op::Less: return number < *node.operand;
                case Node::Op::GreaterEqual: return number >= *node.operand;
                case Node::Op::LessEqual: return number <= *node.operand;
            }
            return false;
        }
        case Node::Kind::Regex: return node.regex && node.regex->match(text).hasMatch();
    }
    return false;
}

}  // namespace

// Booleans count as 1 and 0, so ">0" keeps the true cells. When the result is false, number is
// left as it was.
bool fancy_cell_number(const Json& raw, double& number) {
    if (raw.is_boolean()) {
        number = raw.get<bool>() ? 1.0 : 0.0;
        return true;
    }
    if (raw.is_number()) {
        number = raw.get<double>();
        return true;
    }
    return false;
}

ColumnFilter::ColumnFilter(const QString& filter_text) {
    // Lower case first, patterns included, so that the whole test is free of case.
    QString lower = filter_text.trimmed().toLower();
    blank_ = lower.isEmpty();
    // A blank filter gets no tree, which is why matches() must test blank_ before it touches
    // root_.
    if (blank_) return;
    if (column_filter_uses_logic(lower)) {
        root_ = ColumnFilterParser(column_filter_tokens(lower)).expression();
    } else {
        // The tokenizer did not run, so its escapes are undone here. The text also stays in one
        // piece: "fire sword" searches for the phrase, space included.
        lower.replace(QStringLiteral("\\&"), QStringLiteral("&"))
            .replace(QStringLiteral("\\|"), QStringLiteral("|"))
            .replace(QStringLiteral("\\("), QStringLiteral("("))
            .replace(QStringLiteral("\\)"), QStringLiteral(")"));
        root_ = column_filter_term(lower);
    }
}

// The destructor and the moves are defined here because destroying the tree needs Node as a
// complete type.
ColumnFilter::~ColumnFilter() = default;
ColumnFilter::ColumnFilter(ColumnFilter&&) noexcept = default;
ColumnFilter& ColumnFilter::operator=(ColumnFilter&&) noexcept = default;

// The text tests are case-sensitive against a lower-cased filter, so a capital left in lower_text
// would not be found.
bool ColumnFilter::matches(const Json& raw, const QString& lower_text) const {
    return blank_ || column_filter_eval(*root_, raw, lower_text);
}

// The positions in filter_texts are column indexes, and order holds indexes into cache.rows. The
// result keeps the sequence of order, so sorted rows stay sorted; if all filters are blank, order
// comes back unchanged.
std::vector<int> fancy_filtered_order(FancyCache& cache, const std::vector<int>& order,
                                      const std::vector<QString>& filter_texts) {
    std::vector<std::pair<std::size_t, ColumnFilter>> filters;
    for (std::size_t c = 0; c < filter_texts.size(); ++c) {
        ColumnFilter filter(filter_texts[c]);
        if (!filter.blank()) filters.emplace_back(c, std::move(filter));
    }
    if (filters.empty()) return order;
    if (cache.lower.size() < filter_texts.size()) cache.lower.resize(filter_texts.size());
    for (const auto& [column, filter] : filters) {
        auto& lower = cache.lower[column];
        // Only filtered columns are lower-cased, and a stored column is reused while its length
        // equals the row count. Code that changes cell texts without changing that count has to
        // clear cache.lower itself.
        if (lower.size() == cache.rows.size()) continue;
        lower.clear();
        lower.reserve(cache.rows.size());
        // A row too short for the column still adds an empty string, since the texts are looked up
        // by row index.
        for (const auto& row : cache.rows)
            lower.push_back(column < row.size() ? row[column].text.toLower() : QString());
    }
    std::vector<int> kept;
    for (int index : order) {
        const auto& row = cache.rows[static_cast<std::size_t>(index)];
        bool keep = true;
        for (const auto& [column, filter] : filters) {
            // A row without this column is not judged by its filter.
            if (column >= row.size()) continue;
            if (!filter.matches(row[column].raw, cache.lower[column][static_cast<std::size_t>(index)])) {
                keep = false;
                break;
            }
        }
        if (keep) kept.push_back(index);
    }
    return kept;
}

// Compiles the filter anew on each call, which suits a single cell; for many rows
// fancy_filtered_order() compiles each filter once.
bool matches_filter(const Json& raw, const QString& display_text, const QString& filter_text) {
    return ColumnFilter(filter_text).matches(raw, display_text.toLower());
}

}  // namespace quillane

#pragma once
// The filter expressions of FancyTable's filter row: substring search, comparisons on the cell's
// number, exact and negated text tests, /regular expressions/ (PCRE2 through QRegularExpression),
// and "&", "|", "!" and parentheses to combine them. A ColumnFilter parses its text and compiles
// its patterns once; matching a cell then only evaluates. Widget-free and stateless after
// construction, so any thread may use one.
#include <memory>
#include <vector>

#include <QString>

#include "core/json.h"
#include "ui/widgets/fancy_cache.h"

namespace quillane {

class ColumnFilter {
public:
    explicit ColumnFilter(const QString& filter_text);
    ~ColumnFilter();
    ColumnFilter(ColumnFilter&&) noexcept;
    ColumnFilter& operator=(ColumnFilter&&) noexcept;

    // Empty or only white space: matches every cell and may be skipped.
    bool blank() const { return blank_; }

    // `lower_text` is the cell's display text in lower case.
    bool matches(const Json& raw, const QString& lower_text) const;

    struct Node;

private:
    bool blank_ = true;
    std::unique_ptr<Node> root_;
};

// One cell against one filter text; parses the filter for this call alone.
bool matches_filter(const Json& raw, const QString& display_text, const QString& filter_text);

// The entries of `order` (data indexes into cache.rows) whose cells match every non-blank filter
// text of their column; filters of columns beyond a row's cells are skipped for that row. Each
// filter is parsed once for the whole pass. Fills cache.lower for the filtered columns.
std::vector<int> fancy_filtered_order(FancyCache& cache, const std::vector<int>& order,
                                      const std::vector<QString>& filter_texts);

// The cell number that comparisons use: numbers, and yes/no values as 1 and 0.
bool fancy_cell_number(const Json& raw, double& number);

}  // namespace quillane

// Prints what a store holds, table by table, in a form two machines can compare: each table's row
// count, then for each column the sum of its numbers (REAL, INTEGER, NUMERIC) or of its texts'
// lengths in bytes. The program's own unix times ("ts") are summed as offsets from their first,
// so a log read in another time zone sums the same; "file_path" names the machine's folder and
// is left out.
//     store_summary <database>
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::vector<std::string>> rows_of(sqlite3* db, const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) return rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            const auto* text = sqlite3_column_text(statement, i);
            row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    return rows;
}

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: store_summary <database>\n");
        return 2;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    const auto tables = rows_of(db,
                                "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                                "ORDER BY name");
    for (const auto& table : tables) {
        const std::string& name = table[0];
        std::string line = name + " rows=" + rows_of(db, "SELECT count(*) FROM " + quoted(name))[0][0];
        for (const auto& column : rows_of(db, "SELECT name, upper(type) FROM pragma_table_info('" + name + "')")) {
            const std::string& column_name = column[0];
            const std::string& type = column[1];
            if (column_name == "file_path") continue;
            std::string sum;
            if (column_name == "ts") {
                sum = "printf('%.0f', total(ts - (SELECT min(ts) FROM " + quoted(name) + ")))";
            } else if (type.find("INT") != std::string::npos || type == "REAL" || type == "NUMERIC") {
                sum = "printf('%.4f', total(" + quoted(column_name) + "))";
            } else {
                sum = "printf('%.0f', total(length(CAST(" + quoted(column_name) + " AS BLOB))))";
            }
            line += " " + column_name + "=" + rows_of(db, "SELECT " + sum + " FROM " + quoted(name))[0][0];
        }
        std::printf("%s\n", line.c_str());
    }
    sqlite3_close(db);
    return 0;
}

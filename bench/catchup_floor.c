/* The floor of a batch parse: the least a reader of the game's chat log must do to store what
 * quillane --parse stores, written plainly, to hold the program's cost against.
 *
 *   catchup_floor [--parse-only] CHAT_LOG STORE SKILL_TABLE
 *
 * It reads the log in blocks, recognises the four kinds of line the batch parse stores (skill and
 * attribute gains, loot, tier increases, enhancer breaks: the game's own lines, channel "System"
 * without a sender), reads their fields and stores the same rows into the same tables of STORE,
 * a store the program has made (so its schema and indexes are the program's), with the same
 * SQLite and connection settings, 64 rows a statement, in one transaction. Skill names take their
 * ids from SKILL_TABLE, the program's skill id table ([{"id": N, "name": "..."}, ...]); a gain of a
 * skill the table lacks is not stored, as in the program. With --parse-only it reads and parses
 * the same and stores nothing (STORE is not opened): the cost of reading alone.
 *
 * It is a floor for the log the benchmarks read (bench/bench_parse_program.cpp): lines that end
 * in LF, without character references in the game's own lines (it decodes none); it repairs only
 * the bytes it stores that are not UTF-8. On such a log it stores exactly the program's rows
 * (test_catchup_floor_rows.cpp compares them row by row). */
#include <sqlite3.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* A line longer than a block is not read (the log holds none). */
enum { BLOCK = 256 << 10, ROWS_PER_STATEMENT = 64, TEXT_ROOM = 12 * BLOCK };

/* ---- numbers and times, as the program reads them ------------------------------------------ */

static int is_digit(char c) { return c >= '0' && c <= '9'; }
static int is_upper(char c) { return c >= 'A' && c <= 'Z'; }
static int is_attribute_char(char c) {
    return is_digit(c) || is_upper(c) || (c >= 'a' && c <= 'z') || c == '_' || c == ' ';
}

/* A run of digits and points read as a decimal number: at most one point, at least one digit, and
 * at most 15 digits (the whole number and the power of ten are then exact, so their quotient is
 * the correctly rounded value). 0 when it is no such number. */
static int read_number(const char* s, size_t n, double* out) {
    static const double POWERS[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    uint64_t whole = 0;
    int digits = 0, after = 0, dot = 0;
    for (size_t i = 0; i < n; ++i) {
        if (s[i] == '.') {
            if (dot) return 0;
            dot = 1;
        } else {
            whole = whole * 10 + (uint64_t)(s[i] - '0');
            ++digits;
            after += dot;
        }
    }
    if (digits == 0) return 0;
    if (digits <= 15) {
        *out = (double)whole / POWERS[after];
        return 1;
    }
    char text[64];
    if (n >= sizeof text) return 0;
    memcpy(text, s, n);
    text[n] = '\0';
    *out = strtod(text, NULL);
    return 1;
}

static int read_digits(const char* s, size_t n, int64_t* out) {
    if (n == 0) return 0;
    uint64_t value = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint64_t digit = (uint64_t)(s[i] - '0');
        if (value > (UINT64_C(9223372036854775807) - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    *out = (int64_t)value;
    return 1;
}

/* The length of the run of number characters (digits and points) at s. */
static size_t number_run(const char* s, size_t n) {
    size_t i = 0;
    while (i < n && (is_digit(s[i]) || s[i] == '.')) ++i;
    return i;
}

static int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = (unsigned)(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? (unsigned)-3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (int64_t)doe - 719468;
}

static int valid_date(int y, int m, int d) {
    static const int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1) return 0;
    const int leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= DAYS[m - 1] + (m == 2 && leap);
}

static int two(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

/* The reader's clock: the day of the last line (lines share their date) and the offset of the
 * last local hour from Unix time (mktime once an hour of the log). */
struct Clock {
    char day_text[10];
    int day_valid;
    int64_t day; /* days since 1970-01-01 of the local date */
    int64_t hour; /* local seconds of the hour whose offset is known */
    int64_t offset;
};

/* The line's local time in seconds, or -1 when its date or time is not valid. */
static int64_t local_seconds(struct Clock* clock, const char* p) {
    if (!clock->day_valid || memcmp(clock->day_text, p, 10) != 0) {
        const int y = two(p) * 100 + two(p + 2), m = two(p + 5), d = two(p + 8);
        if (!valid_date(y, m, d)) return -1;
        clock->day = days_from_civil(y, (unsigned)m, (unsigned)d);
        memcpy(clock->day_text, p, 10);
        clock->day_valid = 1;
    }
    const int h = two(p + 11), mi = two(p + 14), s = two(p + 17);
    if (h > 23 || mi > 59 || s > 59) return -1;
    return clock->day * 86400 + h * 3600 + mi * 60 + s;
}

static int64_t unix_seconds(struct Clock* clock, int64_t local) {
    const int64_t hour = local - ((local % 3600) + 3600) % 3600;
    if (hour != clock->hour) {
        int64_t days = hour / 86400 - (hour % 86400 < 0);
        /* civil_from_days */
        const int64_t z = days + 719468;
        const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
        const unsigned doe = (unsigned)(z - era * 146097);
        const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const unsigned mp = (5 * doy + 2) / 153;
        const unsigned d = doy - (153 * mp + 2) / 5 + 1;
        const unsigned m = mp < 10 ? mp + 3 : mp - 9;
        struct tm tm;
        memset(&tm, 0, sizeof tm);
        tm.tm_year = (int)((int64_t)yoe + era * 400 + (m <= 2)) - 1900;
        tm.tm_mon = (int)m - 1;
        tm.tm_mday = (int)d;
        tm.tm_hour = (int)((hour - days * 86400) / 3600);
        tm.tm_isdst = -1;
        clock->offset = (int64_t)mktime(&tm) - hour;
        clock->hour = hour;
    }
    return local + clock->offset;
}

/* ---- the skill id table --------------------------------------------------------------------- */

enum { SKILL_SLOTS = 1024 };
struct Skill {
    char* name;
    size_t size;
    int64_t id;
};
static struct Skill skills[SKILL_SLOTS];

static uint64_t hash_of(const char* s, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ (unsigned char)s[i]) * 1099511628211ull;
    return h;
}

static int load_skills(const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) return 0;
    static char text[1 << 20];
    const size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[n] = '\0';
    /* Entries as the program's table holds them: "id":N then "name":"...". */
    for (char* at = strstr(text, "\"id\":"); at; at = strstr(at, "\"id\":")) {
        const int64_t id = strtoll(at + 5, &at, 10);
        char* name = strstr(at, "\"name\":\"");
        if (!name) break;
        name += 8;
        char* end = strchr(name, '"');
        if (!end) break;
        const size_t size = (size_t)(end - name);
        uint64_t slot = hash_of(name, size) % SKILL_SLOTS;
        while (skills[slot].name) slot = (slot + 1) % SKILL_SLOTS;
        skills[slot].name = name;
        skills[slot].size = size;
        skills[slot].id = id;
        at = end;
    }
    return 1;
}

static int skill_id(const char* s, size_t n, int64_t* id) {
    for (uint64_t slot = hash_of(s, n) % SKILL_SLOTS; skills[slot].name; slot = (slot + 1) % SKILL_SLOTS) {
        if (skills[slot].size == n && memcmp(skills[slot].name, s, n) == 0) {
            *id = skills[slot].id;
            return 1;
        }
    }
    return 0;
}

/* ---- the rows, 64 a statement in one transaction -------------------------------------------- */

enum Kind { GAIN, LOOT, TIER, BREAK, KINDS };

struct Row {
    int64_t ints[2];
    double real;
    const char* texts[3];
    int sizes[3];
};

/* One kind's table: its insert for 64 rows and for fewer, the rows waiting, and the room their
 * texts take until they are written. */
struct Table {
    const char* head;
    const char* one;
    int ints, texts; /* per row, bound as texts..., ints..., real in the column order below */
    sqlite3_stmt* full;
    struct Row rows[ROWS_PER_STATEMENT];
    int count;
    char room[TEXT_ROOM];
    size_t used;
};

static sqlite3* db;
static int parse_only;
static int64_t stored[KINDS];

static struct Table tables[KINDS] = {
    [GAIN] = {.head = "INSERT INTO skill_gains (ts, skill_id, amount) VALUES ", .one = "(?, ?, ?)", .ints = 2},
    [LOOT] = {.head = "INSERT INTO loot_events (timestamp, item_name, item_id, quantity, value_ped) VALUES ",
              .one = "(?, ?, NULL, ?, ?)",
              .ints = 1,
              .texts = 2},
    [TIER] = {.head = "INSERT INTO tier_increases (timestamp, item_name, tier) VALUES ", .one = "(?, ?, ?)", .texts = 2},
    [BREAK] = {.head = "INSERT INTO enhancer_breaks (timestamp, enhancer_name, item_name, remaining, shrapnel_ped, "
                       "session_id) VALUES ",
               .one = "(?, ?, ?, ?, ?, NULL)",
               .ints = 1,
               .texts = 3},
};

static void fail(const char* what) {
    fprintf(stderr, "catchup_floor: %s: %s\n", what, db ? sqlite3_errmsg(db) : "");
    exit(1);
}

static void run(const char* sql) {
    if (sqlite3_exec(db, sql, NULL, NULL, NULL) != SQLITE_OK) fail(sql);
}

static sqlite3_stmt* prepare_rows(const struct Table* t, int n) {
    char sql[8192];
    size_t at = (size_t)snprintf(sql, sizeof sql, "%s", t->head);
    for (int i = 0; i < n; ++i) at += (size_t)snprintf(sql + at, sizeof sql - at, "%s%s", i ? ", " : "", t->one);
    sqlite3_stmt* stmt = NULL;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, NULL) != SQLITE_OK) fail("prepare");
    return stmt;
}

static void write_rows(struct Table* t) {
    if (t->count == 0) return;
    sqlite3_stmt* stmt = t->count == ROWS_PER_STATEMENT ? t->full : prepare_rows(t, t->count);
    int index = 0;
    for (int r = 0; r < t->count; ++r) {
        const struct Row* row = &t->rows[r];
        for (int i = 0; i < t->texts; ++i) sqlite3_bind_text(stmt, ++index, row->texts[i], row->sizes[i], SQLITE_STATIC);
        for (int i = 0; i < t->ints; ++i) sqlite3_bind_int64(stmt, ++index, row->ints[i]);
        sqlite3_bind_double(stmt, ++index, row->real);
    }
    if (sqlite3_step(stmt) != SQLITE_DONE) fail("insert");
    if (stmt == t->full) sqlite3_reset(stmt);
    else sqlite3_finalize(stmt);
    t->count = 0;
    t->used = 0;
}

/* The next row of the kind, its texts copied into the table's room. */
static struct Row* next_row(enum Kind kind, size_t text_bytes) {
    struct Table* t = &tables[kind];
    ++stored[kind];
    if (t->count == ROWS_PER_STATEMENT || t->used + 3 * text_bytes > TEXT_ROOM) write_rows(t);
    return &t->rows[t->count++];
}

/* The length of the whole UTF-8 sequence at s[i] (a byte of 0x80 or more), or 0 when none starts
 * there; then *used is how many bytes the invalid sequence takes. */
static size_t sequence_at(const unsigned char* s, size_t n, size_t i, size_t* used) {
    const unsigned char c = s[i];
    size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        *used = 1;
        return 0;
    }
    size_t k = 1;
    for (; k <= need && i + k < n; ++k) {
        const unsigned char b = s[i + k];
        if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) break;
    }
    if (k == need + 1) return k;
    *used = k;
    return 0;
}

/* A stored text, as valid UTF-8: a byte that is none becomes U+FFFD, one for each maximal invalid
 * sequence (the stored texts are the only bytes the floor keeps). */
static void set_text(enum Kind kind, struct Row* row, int i, const char* s, size_t n) {
    struct Table* t = &tables[kind];
    char* out = t->room + t->used;
    size_t size = 0;
    const unsigned char* u = (const unsigned char*)s;
    for (size_t at = 0; at < n;) {
        if (u[at] < 0x80) {
            out[size++] = s[at++];
            continue;
        }
        size_t used = 1;
        const size_t length = sequence_at(u, n, at, &used);
        if (length > 0) {
            memcpy(out + size, s + at, length);
            size += length;
            at += length;
        } else {
            memcpy(out + size, "\xEF\xBF\xBD", 3);
            size += 3;
            at += used;
        }
    }
    row->texts[i] = out;
    row->sizes[i] = (int)size;
    t->used += size;
}

/* The line's time as the store writes it: "YYYY-MM-DDTHH:MM:SS". */
static void set_time(enum Kind kind, struct Row* row, const char* p) {
    struct Table* t = &tables[kind];
    char* out = t->room + t->used;
    memcpy(out, p, 19);
    out[10] = 'T';
    row->texts[0] = out;
    row->sizes[0] = 19;
    t->used += 19;
}

/* ---- the four kinds ------------------------------------------------------------------------- */

static int starts(const char* s, size_t n, const char* prefix, size_t size) {
    return n >= size && memcmp(s, prefix, size) == 0;
}

static int ends(const char* s, size_t n, const char* suffix, size_t size) {
    return n >= size && memcmp(s + n - size, suffix, size) == 0;
}

#define LIT(s) s, sizeof(s) - 1

/* The first place at or after from where the literal stands, or -1. */
static long find(const char* s, size_t n, size_t from, const char* lit, size_t size) {
    while (from + size <= n) {
        const char* hit = memchr(s + from, lit[0], n - from - size + 1);
        if (!hit) return -1;
        from = (size_t)(hit - s);
        if (memcmp(hit, lit, size) == 0) return (long)from;
        ++from;
    }
    return -1;
}

static void store_gain(struct Clock* clock, int64_t local, const char* name, size_t name_size, double amount) {
    int64_t id = 0;
    if (!skill_id(name, name_size, &id)) return;
    const int64_t ts = unix_seconds(clock, local);
    if (parse_only) {
        ++stored[GAIN];
        return;
    }
    struct Row* row = next_row(GAIN, 0);
    row->ints[0] = ts;
    row->ints[1] = id;
    row->real = amount;
}

/* "You have gained N experience in your SKILL skill", "You have gained N ATTRIBUTE". */
static void gain(struct Clock* clock, int64_t local, const char* m, size_t n) {
    const size_t at = sizeof("You have gained ") - 1;
    const size_t run = number_run(m + at, n - at);
    double amount = 0;
    if (run == 0 || !read_number(m + at, run, &amount)) return;
    size_t pos = at + run;
    if (starts(m + pos, n - pos, LIT(" experience in your ")) && ends(m, n, LIT(" skill"))) {
        pos += sizeof(" experience in your ") - 1;
        const size_t end = n - (sizeof(" skill") - 1);
        if (end > pos) store_gain(clock, local, m + pos, end - pos, amount);
        return;
    }
    if (pos + 2 >= n + 0 || m[pos] != ' ' || !is_upper(m[pos + 1])) return;
    ++pos;
    for (size_t i = pos + 1; i < n; ++i)
        if (!is_attribute_char(m[i])) return;
    if (n - pos >= 2) store_gain(clock, local, m + pos, n - pos, amount);
}

/* "Your ATTRIBUTE has improved by N"; whether the line is of this form (claimed by the gains). */
static int improved(struct Clock* clock, int64_t local, const char* m, size_t n) {
    const long at = find(m, n, 7, LIT(" has improved by "));
    if (at < 0 || !is_upper(m[5])) return 0;
    for (long i = 6; i < at; ++i)
        if (!is_attribute_char(m[i])) return 0;
    const size_t from = (size_t)at + sizeof(" has improved by ") - 1;
    const size_t run = number_run(m + from, n - from);
    double amount = 0;
    if (run == 0 || from + run != n) return 0;
    if (read_number(m + from, run, &amount)) store_gain(clock, local, m + 5, (size_t)at - 5, amount);
    return 1;
}

/* "You received ITEM x (Q) Value: V PED". */
static void loot(const char* p, const char* m, size_t n) {
    if (!ends(m, n, LIT(" PED"))) return;
    const size_t start = sizeof("You received ") - 1;
    for (long at = find(m, n, start + 1, LIT(" x (")); at >= 0; at = find(m, n, (size_t)at + 1, LIT(" x ("))) {
        size_t pos = (size_t)at + 4;
        size_t q = 0;
        while (pos + q < n && is_digit(m[pos + q])) ++q;
        int64_t quantity = 0;
        if (q == 0 || !starts(m + pos + q, n - pos - q, LIT(") Value: "))) continue;
        if (!read_digits(m + pos, q, &quantity)) return;
        pos += q + sizeof(") Value: ") - 1;
        const size_t run = number_run(m + pos, n - pos);
        double value = 0;
        if (run == 0 || pos + run + 4 != n) continue;
        if (!read_number(m + pos, run, &value)) return;
        if (parse_only) {
            ++stored[LOOT];
            return;
        }
        struct Row* row = next_row(LOOT, 19 + (size_t)at - start);
        set_time(LOOT, row, p);
        set_text(LOOT, row, 1, m + start, (size_t)at - start);
        row->ints[0] = quantity;
        row->real = value;
        return;
    }
}

/* "Your ITEM has reached tier T". */
static void tier(const char* p, const char* m, size_t n) {
    const long at = find(m, n, 6, LIT(" has reached tier "));
    if (at < 0) return;
    const size_t from = (size_t)at + sizeof(" has reached tier ") - 1;
    const size_t run = number_run(m + from, n - from);
    double value = 0;
    if (run == 0 || from + run != n || !read_number(m + from, run, &value)) return;
    if (parse_only) {
        ++stored[TIER];
        return;
    }
    struct Row* row = next_row(TIER, 19 + (size_t)at - 5);
    set_time(TIER, row, p);
    set_text(TIER, row, 1, m + 5, (size_t)at - 5);
    row->real = value;
}

/* "Your enhancer E on your I broke. You have R enhancers remaining on the item. You received S PED
 * Shrapnel." (white space may follow). */
static void enhancer(const char* p, const char* m, size_t n) {
    while (n > 0 && (m[n - 1] == ' ' || m[n - 1] == '\t')) --n;
    static const char TAIL[] = " PED Shrapnel.";
    if (!ends(m, n, LIT(TAIL))) return;
    const size_t e = sizeof("Your enhancer ") - 1;
    const long on = find(m, n, e + 1, LIT(" on your "));
    if (on < 0) return;
    const size_t i = (size_t)on + sizeof(" on your ") - 1;
    const long broke = find(m, n, i + 1, LIT(" broke. You have "));
    if (broke < 0) return;
    size_t pos = (size_t)broke + sizeof(" broke. You have ") - 1;
    size_t d = 0;
    while (pos + d < n && is_digit(m[pos + d])) ++d;
    int64_t remaining = 0;
    if (!read_digits(m + pos, d, &remaining)) return;
    pos += d;
    if (!starts(m + pos, n - pos, LIT(" enhancers remaining on the item. You received "))) return;
    pos += sizeof(" enhancers remaining on the item. You received ") - 1;
    const size_t run = number_run(m + pos, n - pos);
    double shrapnel = 0;
    if (run == 0 || pos + run + sizeof(TAIL) - 1 != n || !read_number(m + pos, run, &shrapnel)) return;
    if (parse_only) {
        ++stored[BREAK];
        return;
    }
    struct Row* row = next_row(BREAK, 19 + (size_t)on - e + (size_t)broke - i);
    set_time(BREAK, row, p);
    set_text(BREAK, row, 1, m + e, (size_t)on - e);
    set_text(BREAK, row, 2, m + i, (size_t)broke - i);
    row->ints[0] = remaining;
    row->real = shrapnel;
}

static int stamp_shape(const char* s) {
    return is_digit(s[0]) && is_digit(s[1]) && is_digit(s[2]) && is_digit(s[3]) && s[4] == '-' && is_digit(s[5]) &&
           is_digit(s[6]) && s[7] == '-' && is_digit(s[8]) && is_digit(s[9]) && s[10] == ' ' && is_digit(s[11]) &&
           is_digit(s[12]) && s[13] == ':' && is_digit(s[14]) && is_digit(s[15]) && s[16] == ':' &&
           is_digit(s[17]) && is_digit(s[18]);
}

static void line(struct Clock* clock, const char* p, size_t n) {
    while (n > 0 && p[n - 1] == '\r') --n;
    static const char SYSTEM[] = " [System] [] ";
    if (n < 19 + sizeof(SYSTEM) || !stamp_shape(p) || memcmp(p + 19, SYSTEM, sizeof(SYSTEM) - 1) != 0) return;
    const char* m = p + 19 + sizeof(SYSTEM) - 1;
    const size_t size = n - 19 - (sizeof(SYSTEM) - 1);
    if (m[0] != 'Y' || size < 12 || m[1] != 'o' || m[2] != 'u') return;
    if (m[3] == ' ') {
        if (m[4] == 'h' && starts(m, size, LIT("You have gained "))) {
            const int64_t local = local_seconds(clock, p);
            if (local >= 0) gain(clock, local, m, size);
        } else if (m[4] == 'r' && starts(m, size, LIT("You received "))) {
            if (local_seconds(clock, p) >= 0) loot(p, m, size);
        }
        return;
    }
    if (m[3] != 'r' || m[4] != ' ') return;
    const int64_t local = local_seconds(clock, p);
    if (local < 0) return;
    /* Asked in the program's order: gains, tier increases, enhancer breaks. */
    if (improved(clock, local, m, size)) return;
    if (find(m, size, 0, LIT("has reached tier")) >= 0) tier(p, m, size);
    else if (starts(m, size, LIT("Your enhancer "))) enhancer(p, m, size);
}

int main(int argc, char** argv) {
    int arg = 1;
    if (arg < argc && strcmp(argv[arg], "--parse-only") == 0) {
        parse_only = 1;
        ++arg;
    }
    if (argc - arg != 3) {
        fprintf(stderr, "usage: catchup_floor [--parse-only] CHAT_LOG STORE SKILL_TABLE\n");
        return 2;
    }
    const char* log = argv[arg];
    const char* store = argv[arg + 1];
    if (!load_skills(argv[arg + 2])) {
        fprintf(stderr, "catchup_floor: cannot read the skill table %s\n", argv[arg + 2]);
        return 1;
    }
    FILE* in = fopen(log, "rb");
    if (!in) {
        fprintf(stderr, "catchup_floor: cannot read %s\n", log);
        return 1;
    }
    if (!parse_only) {
        /* As the program opens its store: no mutex of the engine's (one thread), no memory
         * statistics, WAL, foreign keys; a batch parse's durability and page cache. */
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        if (sqlite3_open_v2(store, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, NULL) != SQLITE_OK)
            fail("open");
        run("PRAGMA busy_timeout=5000; PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA cache_size=-512;"
            "PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=10000");
        for (int k = 0; k < KINDS; ++k) tables[k].full = prepare_rows(&tables[k], ROWS_PER_STATEMENT);
        run("BEGIN IMMEDIATE");
    }
    static char buffer[BLOCK * 2];
    struct Clock clock;
    memset(&clock, 0, sizeof clock);
    clock.hour = INT64_MIN;
    size_t held = 0;
    int64_t lines = 0, offset = 0;
    for (;;) {
        const size_t got = fread(buffer + held, 1, BLOCK, in);
        held += got;
        size_t pos = 0;
        for (;;) {
            const char* end = memchr(buffer + pos, '\n', held - pos);
            if (!end) break;
            line(&clock, buffer + pos, (size_t)(end - buffer - (long)pos));
            ++lines;
            pos = (size_t)(end - buffer) + 1;
        }
        offset += (int64_t)pos;
        if (got < BLOCK) {
            if (pos < held) {
                line(&clock, buffer + pos, held - pos); /* a last line without its end */
                ++lines;
                offset += (int64_t)(held - pos);
            }
            break;
        }
        memmove(buffer, buffer + pos, held - pos);
        held -= pos;
        if (held > BLOCK) {
            offset += (int64_t)held; /* a line longer than a block: not read */
            held = 0;
        }
    }
    fclose(in);
    if (!parse_only) {
        for (int k = 0; k < KINDS; ++k) {
            write_rows(&tables[k]);
            sqlite3_finalize(tables[k].full);
        }
        sqlite3_stmt* state = NULL;
        if (sqlite3_prepare_v2(db,
                               "INSERT INTO parser_state (id, file_path, byte_offset, last_line_number, last_timestamp, "
                               "file_hash) VALUES (1, ?, ?, ?, NULL, NULL) ON CONFLICT(id) DO UPDATE SET file_path = "
                               "excluded.file_path, byte_offset = excluded.byte_offset, last_line_number = "
                               "excluded.last_line_number",
                               -1, &state, NULL) != SQLITE_OK)
            fail("prepare");
        sqlite3_bind_text(state, 1, log, -1, SQLITE_STATIC);
        sqlite3_bind_int64(state, 2, offset);
        sqlite3_bind_int64(state, 3, lines);
        if (sqlite3_step(state) != SQLITE_DONE) fail("parser_state");
        sqlite3_finalize(state);
        run("COMMIT");
        run("PRAGMA synchronous=FULL");
        sqlite3_close(db);
    }
    printf("%lld lines: %lld gains, %lld loot, %lld tiers, %lld breaks\n", (long long)lines, (long long)stored[GAIN],
           (long long)stored[LOOT], (long long)stored[TIER], (long long)stored[BREAK]);
    return 0;
}

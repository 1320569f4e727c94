/*
 * Replays a chat log from disk into the store and reports the outcome. import_file checks the path
 * and size, then loops: LineReader cuts and decodes a line, LineParser splits it into views, and
 * MessageClassifier handles the result. Rows are written in a series of batches, and the finds are
 * the difference between row counts taken before and after. Each return goes through one lambda
 * that publishes the completion, and a cancel is noticed between lines through an atomic flag.
 */
#include "chat_parser/historical_importer.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "chat_parser/chat_events.h"
#include "chat_parser/chat_tables.h"
#include "chat_parser/line_parser.h"
#include "chat_parser/message_classifier.h"
#include "core/event_bus.h"
#include "core/logging.h"
#include "core/store/database.h"
#include "core/utf8_text.h"

namespace quillane {
namespace {

const Logger& historical_importer_log() { return get_logger("HistoricalImporter"); }

// Reads lines as the chat log is read everywhere: UTF-8 with undecodable bytes replaced, a
// byte-order mark at the start skipped (but counted), and LF, CRLF or a lone CR ending a line.
class LineReader {
public:
    explicit LineReader(std::istream& in) : buffer_(*in.rdbuf()) {}

    // False only when no byte is left: a last line without a line ending is still handed out, and
    // a final line ending adds no empty line after it.
    bool next(std::string& line) {
        line.clear();
        raw_.clear();
        int c = buffer_.sbumpc();
        if (c == std::char_traits<char>::eof()) return false;
        while (c != std::char_traits<char>::eof()) {
            ++position_;
            if (c == '\n') break;
            if (c == '\r') {
                // Peeks before consuming, so that CRLF counts as one ending and a lone CR leaves
                // the next line's first byte alone. "ab" with CRLF moves position_ by 4.
                if (buffer_.sgetc() == '\n') {
                    buffer_.sbumpc();
                    ++position_;
                }
                break;
            }
            raw_ += static_cast<char>(c);
            c = buffer_.sbumpc();
        }
        std::string_view text = raw_;
        if (first_ && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
        first_ = false;
        decode_utf8_lossy(text, line);
        return true;
    }

    // Bytes consumed through the last line handed out.
    std::int64_t position() const { return position_; }

private:
    std::streambuf& buffer_;
    std::string raw_;
    std::int64_t position_ = 0;
    bool first_ = true;
};

}  // namespace

HistoricalImporter::HistoricalImporter(EventBus& bus, Database& db) : bus_(bus), db_(db) {}

ImportResult HistoricalImporter::import_file(const std::string& path) {
    ImportResult result;
    auto complete = [&] {
        bus_.publish(EVENT_HISTORICAL_IMPORT_COMPLETE, result);
        return result;
    };

    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        result.error = "File not found: " + path;
        historical_importer_log().error("{}", *result.error);
        return complete();
    }
    std::int64_t total_bytes = 0;
    {
        auto size = std::filesystem::file_size(path, ec);
        if (!ec) total_bytes = static_cast<std::int64_t>(size);
    }
    // Only a size known to be 0 is refused. If the size cannot be read, total_bytes stays 0 and
    // the import goes on.
    if (!ec && total_bytes == 0) {
        result.error = "File is empty";
        historical_importer_log().warning("{}", *result.error);
        return complete();
    }

    // A store failure (the store closed, the file locked past the busy timeout) ends the import
    // like a read error: the rows stored so far stay, and the completion carries the error.
    try {
        const std::int64_t globals_before = ChatTables(db_).count_globals();
        const std::int64_t trades_before = ChatTables(db_).count_trades();
        std::int64_t lines = 0;
        {
            ChatTables store(db_);
            // Stores globals and trade messages whatever the login state; the classifier still
            // follows later login changes until it is destroyed below.
            MessageClassifier classifier(bus_, store, true);
            classifier.set_catching_up(true);
            historical_importer_log().info("Importing {} ({} bytes)", path, total_bytes);

            db_.begin_batch();
            try {
                std::ifstream in(path, std::ios::binary);
                if (!in) throw std::runtime_error(std::strerror(errno));
                LineReader reader(in);
                LineParser parser;
                std::string line;
                LineView parsed;
                std::string references;
                // The flag is tested first, so a cancel consumes no further line. The views in
                // parsed point into line or references, which is why both live outside the loop
                // and change only after the line has been handled.
                while (!cancelled_.load() && reader.next(line)) {
                    ++lines;
                    if (parser.parse_view(line, lines, parsed, references)) classifier.classify_and_handle(parsed);
                    if (lines % BATCH_COMMIT_INTERVAL == 0) {
                        db_.end_batch();
                        db_.begin_batch();
                    }
                    if (lines % PROGRESS_INTERVAL == 0)
                        bus_.publish(EVENT_HISTORICAL_IMPORT_PROGRESS,
                                     ImportProgress{reader.position(), total_bytes, lines});
                }
                // The last loot group may still be pending, as no later line follows to close it.
                // It is flushed before the final end_batch so that its rows belong to that batch.
                classifier.flush();
            } catch (const DatabaseError&) {
                db_.end_batch();
                throw;
            } catch (const std::exception& e) {
                result.error = std::string("Error reading file: ") + e.what();
                historical_importer_log().error("{}", *result.error);
            }
            db_.end_batch();
            result.lines_parsed = lines;
        }
        result.globals_found = ChatTables(db_).count_globals() - globals_before;
        result.trades_found = ChatTables(db_).count_trades() - trades_before;
    } catch (const std::exception& e) {
        result.error = std::string("Database error: ") + e.what();
        historical_importer_log().error("Import failed: {}", e.what());
        return complete();
    }

    // Checked before result.error, so a cancel replaces a read error noted above.
    if (cancelled_.load()) {
        historical_importer_log().info("Import cancelled at line {}", result.lines_parsed);
        result.error = "Import cancelled";
    } else if (!result.error) {
        historical_importer_log().info("Import complete: {} lines, {} globals, {} trades", result.lines_parsed,
                                       result.globals_found, result.trades_found);
    }
    return complete();
}

}  // namespace quillane

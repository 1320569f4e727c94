#pragma once
// The hunt tracker's store writes, in units (an ended encounter with its details and the session's
// recovery state; a new encounter's row). The tracker handles the chat watcher's records on the
// watcher's thread, inside its pass, which is a held run of the store: there a unit is kept and
// written with the pass's next commit, in that commit's one engine transaction, so a pass commits
// once however many encounters end in it, and a kill loses only what the pass had not committed
// (its lines and their encounters together). On any other thread a unit is written at once as its
// own unit of work, after the units kept before it, and raises what its statements raise.
//
// A kept unit that the store refuses for what it is (a constraint) is logged and dropped, alone;
// a failure of the store itself rolls the commit back and keeps every unit for the next one.
// Everything here is guarded by the store's lock.
#include <cstddef>
#include <functional>
#include <vector>

#include "core/store/database.h"
#include "core/store/store_tables.h"
#include "hunt/hunt_tables.h"

namespace quillane {

class HuntWriteQueue : public StoreTables, private HeldWrites {
public:
    // One unit's statements, over the hunt tables; it holds copies of everything it writes.
    using Unit = std::function<void(HuntTables&)>;

    explicit HuntWriteQueue(Database& db);
    // Writes what is still kept (a store that fails then keeps it no more: the program is ending).
    ~HuntWriteQueue() override;
    HuntWriteQueue(const HuntWriteQueue&) = delete;
    HuntWriteQueue& operator=(const HuntWriteQueue&) = delete;

    // Keeps the unit for the held run's commit, or writes it now (see above).
    void write(Unit unit);
    // The same with a second unit of which only the latest counts (the session's recovery state,
    // which each ended encounter renews): kept, it replaces the one kept before and is written
    // after the kept units, so a commit writes it once however many encounters end in it (as its
    // own savepoint: refused, it goes alone); written now, the two go as one unit of work.
    void write(Unit unit, Unit latest);
    // The same for the unit that inserts a new encounter's row, the row's key named.
    void write_row(const std::string& key, Unit unit);
    // Whether the key's row unit is still kept with only other rows' units kept after it: a unit
    // that writes the whole row can then take its place (replace_row) and every table's rows keep
    // their order.
    bool row_replaceable(const std::string& key) const;
    // Puts the unit in the place of the key's kept row unit (row_replaceable must hold) and keeps
    // latest as write(unit, latest) does.
    void replace_row(const std::string& key, Unit unit, Unit latest);
    // Writes the kept units now, as one unit of work: before a statement that must see them. A
    // failure of the store keeps them (logged); a refused unit is dropped (logged).
    void write_kept();
    std::size_t kept() const;

private:
    void write_held() override;
    void held_committed() override;

    struct Kept {
        Unit unit;            // empty once refused
        std::string row_key;  // the row a row unit inserts; empty for other units
    };

    HuntTables tables_;
    std::vector<Kept> kept_;       // in the order they came
    std::size_t written_ = 0;      // kept_[0, written_) went into the unit being committed
    Unit latest_;                  // written after kept_; empty when none is kept
    bool latest_written_ = false;  // latest_ went into the unit being committed
    bool registered_ = false;      // with the store's held commits
};

}  // namespace quillane

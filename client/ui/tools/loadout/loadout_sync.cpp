// The loadout library of the Loadout Manager: the selector, New, Clone and Delete, the cache file,
// the autosave to the file and the service, the reload and the poll with its merge, and the
// loadout marked active for hunts.
//
// Every service call runs on a short named thread of its own with a deep copy of what it sends;
// its reply is applied on the GUI thread, where alone the list, the records, the timestamps and
// the timers change. The page joins these threads when it goes.
#include <QColor>
#include <QComboBox>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>

#include "api/quillane_client.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/json_field.h"
#include "core/logging.h"
#include "core/main_thread.h"
#include "core/text_trim.h"
#include "core/threads.h"
#include "gui_base/theme.h"
#include "hunt/hunt_events.h"
#include "loadout/loadout_calculator.h"
#include "loadouts/loadout_records.h"
#include "ui/tools/loadout/loadout_compare_widget.h"
#include "ui/tools/loadout/loadout_page.h"

namespace quillane {

namespace {

const Logger& library_log() { return get_logger("Loadout"); }

QString quoted_label(const QString& label) { return "\"" + label + "\""; }

// Anything but a JSON string gives an empty text, so callers treat a null or a number like a blank
// name.
std::string trimmed(const Json& value) {
    return value.is_string() ? std::string(trim_blanks(value.get<std::string>())) : std::string();
}

}  // namespace

// Each of these opens a modal dialog and returns its answer. A modal dialog runs an event loop of
// its own, so timers and queued replies keep being handled while the user decides.
LoadoutPrompts default_loadout_prompts() {
    LoadoutPrompts prompts;
    prompts.unsaved = [](QWidget* parent, const QString& label) {
        const auto answer = QMessageBox::question(
            parent, "Unsaved Changes", quoted_label(label) + " has unsaved changes.\n\nSave before switching?",
            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
        if (answer == QMessageBox::Save) return UnsavedChoice::Save;
        if (answer == QMessageBox::Discard) return UnsavedChoice::Discard;
        // Closing the dialog or pressing Escape counts as its Cancel button and also ends up here.
        return UnsavedChoice::Cancel;
    };
    prompts.use_server = [](QWidget* parent, const QString& label) {
        QMessageBox box(QMessageBox::Question, "Loadout Conflict",
                        quoted_label(label) +
                            " has been modified on the server.\n\nKeep your local changes or use the server version?",
                        QMessageBox::NoButton, parent);
        QPushButton* keep = box.addButton("Keep Local", QMessageBox::AcceptRole);
        QPushButton* server = box.addButton("Use Server", QMessageBox::DestructiveRole);
        // Escape and the window's close keep the local copy: only "Use Server" gives it up.
        box.setEscapeButton(keep);
        box.setDefaultButton(keep);
        box.exec();
        return box.clickedButton() == server;
    };
    prompts.confirm_delete = [](QWidget* parent, const QString& label) {
        return QMessageBox::warning(
                   parent, "Delete Loadout",
                   "Are you sure you want to delete " + quoted_label(label) + "?\n\nThis cannot be undone.",
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    };
    prompts.set_name = [](QWidget* parent, const QString& current) -> std::optional<QString> {
        bool ok = false;
        const QString text = QInputDialog::getText(parent, "Rename Set", "Name:", QLineEdit::Normal, current, &ok);
        // No value means the dialog was cancelled; an empty string means the user accepted an
        // empty name. Callers can tell the two apart.
        if (!ok) return std::nullopt;
        return text;
    };
    return prompts;
}

// --- Threads ------------------------------------------------------------------------------------

void LoadoutPage::start_library_thread(const char* name, std::function<void(std::stop_token)> body) {
    library_jobs_.post(name, std::move(body));
}

int LoadoutPage::library_threads_running() const { return static_cast<int>(library_jobs_.active()); }

// --- Records ------------------------------------------------------------------------------------

Json* LoadoutPage::current_record() {
    // The pointer leads into loadouts_ and goes stale as soon as that array grows, shrinks or is
    // replaced. Code that does any of these has to copy the record or ask again afterwards.
    if (current_index_ < 0 || current_index_ >= static_cast<int>(loadouts_.size())) return nullptr;
    return &loadouts_[static_cast<std::size_t>(current_index_)];
}

std::optional<Json> LoadoutPage::current_loadout() const {
    if (current_index_ < 0 || current_index_ >= static_cast<int>(loadouts_.size())) return std::nullopt;
    return loadouts_[static_cast<std::size_t>(current_index_)];
}

Json* LoadoutPage::record_by_id(const std::string& id) {
    // Records can be without an id, and an empty search id would otherwise match the first of
    // them.
    if (id.empty()) return nullptr;
    for (Json& record : loadouts_)
        if (record_id(record) == id) return &record;
    return nullptr;
}

// True implies that the client pointer is set, so code behind this test may use it directly.
bool LoadoutPage::signed_in() const {
    return services_.quillane_client != nullptr && services_.quillane_client->is_authenticated();
}

QPushButton* LoadoutPage::toolbar_button(std::string_view text) const {
    auto it = toolbar_buttons_.find(text);
    return it == toolbar_buttons_.end() ? nullptr : it->second;
}

bool LoadoutPage::save_pending() const { return save_timer_->isActive(); }
bool LoadoutPage::polling() const { return poll_timer_->isActive(); }

// Falls back to the edited loadout when no id is marked or when no record in the list has the
// marked id.
std::optional<Json> LoadoutPage::get_active_loadout() const {
    const std::optional<std::string> active = services_.config.get(&AppConfig::active_loadout_id);
    if (active && !active->empty()) {
        for (const Json& record : loadouts_)
            if (record_id(record) == *active) return record;
    }
    return current_loadout();
}

void LoadoutPage::set_active_id(const std::optional<std::string>& id) {
    services_.config.set(&AppConfig::active_loadout_id, id);
}

// --- Selector -----------------------------------------------------------------------------------

namespace {

// Two empty ids do not count as a match, so a record without an id is not starred.
bool is_active_record(const Json& record, const std::optional<std::string>& active) {
    const std::string id = record_id(record);
    return active && !active->empty() && !id.empty() && id == *active;
}

}  // namespace

void LoadoutPage::refresh_loadout_combo_styling() {
    const std::optional<std::string> active = services_.config.get(&AppConfig::active_loadout_id);
    QSignalBlocker block(loadout_combo_);
    // A combo row and a record belong together by index. The loop stops at the shorter of the two,
    // and the texts come from the stored records, not from the inputs.
    for (int i = 0; i < loadout_combo_->count() && i < static_cast<int>(loadouts_.size()); ++i) {
        const Json& record = loadouts_[static_cast<std::size_t>(i)];
        const bool on = is_active_record(record, active);
        const QString label = QString::fromStdString(get_loadout_label(record));
        loadout_combo_->setItemText(i, on ? "\u2605 " + label : label);
        loadout_combo_->setItemData(i, QColor(on ? theme::ACCENT : theme::TEXT), Qt::ForegroundRole);
    }
}

// Rebuilds the combo from loadouts_, then selects the active loadout, or the first one if none is
// active. The rows go in blank because refresh_loadout_combo_styling supplies text and color in
// one place.
void LoadoutPage::update_loadout_list() {
    {
        // clear and the first addItem change the current index; blocked, they announce no
        // selection while the list is half built.
        QSignalBlocker block(loadout_combo_);
        loadout_combo_->clear();
        for (std::size_t i = 0; i < loadouts_.size(); ++i) loadout_combo_->addItem(QString());
    }
    refresh_loadout_combo_styling();
    if (loadouts_.empty()) {
        current_index_ = -1;
        return;
    }
    const std::optional<std::string> active = services_.config.get(&AppConfig::active_loadout_id);
    int position = 0;
    for (std::size_t i = 0; i < loadouts_.size(); ++i) {
        if (is_active_record(loadouts_[i], active)) {
            position = static_cast<int>(i);
            break;
        }
    }
    {
        QSignalBlocker block(loadout_combo_);
        loadout_combo_->setCurrentIndex(position);
    }
    // No prompt here: the records have just been replaced, and unsaved state of the form is
    // dropped by the selection.
    on_loadout_selected(position, false);
}

void LoadoutPage::update_loadout_combo_label() {
    const int index = loadout_combo_->currentIndex();
    Json* record = current_record();
    if (index < 0 || record == nullptr) return;
    const std::optional<std::string> active = services_.config.get(&AppConfig::active_loadout_id);
    // The label is built from the inputs, so the combo follows a name that is not saved yet.
    // Whether it gets the star still depends on the stored record's id.
    const QString label = QString::fromStdString(get_loadout_label(build_loadout_from_ui()));
    QSignalBlocker block(loadout_combo_);
    loadout_combo_->setItemText(index, is_active_record(*record, active) ? "\u2605 " + label : label);
}

// Makes a record the edited one and loads it into the form. With prompt set, unsaved edits are
// first saved, discarded or kept by cancelling. An index outside the list, or a call while
// applying_ is set, changes nothing.
void LoadoutPage::on_loadout_selected(int index, bool prompt) {
    if (index < 0 || index >= static_cast<int>(loadouts_.size()) || applying_) return;
    if (prompt && dirty_ && current_record() != nullptr) {
        // The dialog's event loop would let the poll timer fire and start a merge behind the
        // question. The timer is restarted only if it was running, because poll_loadouts keeps it
        // stopped during a fetch.
        const bool polling_before = poll_timer_->isActive();
        poll_timer_->stop();
        const UnsavedChoice choice =
            prompts_.unsaved(this, QString::fromStdString(get_loadout_label(*current_record())));
        if (polling_before) poll_timer_->start();
        if (choice == UnsavedChoice::Cancel) {
            // The combo has already moved to the new row, so it is put back. dirty_ and the
            // autosave timer are left alone, and the edits are still due to be saved.
            QSignalBlocker block(loadout_combo_);
            loadout_combo_->setCurrentIndex(current_index_);
            return;
        }
        // This has to happen while current_index_ still names the old record, since auto_save
        // writes the form into the current one.
        if (choice == UnsavedChoice::Save) {
            save_timer_->stop();
            auto_save();
        }
    }
    // A timer left running after Discard would fire later and store the form, by then filled from
    // another record, under the new index.
    save_timer_->stop();
    dirty_ = false;
    current_index_ = index;
    apply_loadout_to_ui(loadouts_[static_cast<std::size_t>(index)]);
}

// --- New, Clone, Delete -------------------------------------------------------------------------

void LoadoutPage::on_new_loadout() {
    Json record = loadout::create_empty_loadout();
    // Made here, so marked as the client's own until the service creates it.
    record["Id"] = make_local_id();
    // The number comes from the list's length: three loadouts give "Loadout 4". After a deletion a
    // name can occur twice, so records are told apart by Id.
    record["Name"] = "Loadout " + std::to_string(loadouts_.size() + 1);
    loadouts_.push_back(std::move(record));
    {
        QSignalBlocker block(loadout_combo_);
        loadout_combo_->addItem(QString());
    }
    refresh_loadout_combo_styling();
    const int position = static_cast<int>(loadouts_.size()) - 1;
    const int before = current_index_;
    {
        QSignalBlocker block(loadout_combo_);
        loadout_combo_->setCurrentIndex(position);
    }
    // May ask about unsaved edits of the loadout left behind. On Cancel current_index_ stays as it
    // was, and the lines below return the combo to it; the new record remains in the list either
    // way.
    on_loadout_selected(position, true);
    if (current_index_ == before && before != position) {
        QSignalBlocker block(loadout_combo_);
        loadout_combo_->setCurrentIndex(before);
    }
}

void LoadoutPage::on_clone() {
    if (current_record() == nullptr) return;
    // Pending edits are written into the record first, so the copy contains them.
    if (dirty_) {
        save_timer_->stop();
        auto_save();
    }
    Json clone = *current_record();
    const std::string local_id = make_local_id();
    clone["Id"] = local_id;
    const std::string name = trimmed(json_member(clone, "Name"));
    // A copy of "Raid" is named "Raid (copy)"; a blank name falls back to the label shown in the
    // combo.
    clone["Name"] =
        (name.empty() ? get_loadout_label(clone) : json_member(clone, "Name").get<std::string>()) + " (copy)";
    // The share code and the public flag belong to the source record and are not carried into the
    // copy.
    clone.erase("share_code");
    clone.erase("public");
    if (signed_in()) {
        // Marked before the thread starts: an autosave of the copy that comes before the reply
        // then waits in save_after_create_ instead of creating a second record on the service.
        creating_.insert(local_id);
        QuillaneClient* client = services_.quillane_client;
        const Json body = wrap_for_server(clone);
        // The page may be gone when the reply arrives. The QPointer turns null in that case, and
        // it is tested on the GUI thread, where the page is destroyed.
        QPointer<LoadoutPage> self(this);
        start_library_thread("loadout-clone", [client, body, local_id, self](std::stop_token) {
            std::optional<Json> reply;
            try {
                reply = client->create_loadout(body);
            } catch (const std::exception& error) {
                library_log().warning("Clone push failed: {}", error.what());
            }
            invoke_on_main([self, local_id, reply] {
                if (self) self->on_created(local_id, reply);
            });
        });
    }
    loadouts_.push_back(std::move(clone));
    save_to_cache();
    {
        QSignalBlocker block(loadout_combo_);
        loadout_combo_->addItem(QString());
        loadout_combo_->setCurrentIndex(static_cast<int>(loadouts_.size()) - 1);
    }
    refresh_loadout_combo_styling();
    on_loadout_selected(static_cast<int>(loadouts_.size()) - 1, false);
}

void LoadoutPage::on_delete() {
    Json* record = current_record();
    if (record == nullptr) return;
    if (!prompts_.confirm_delete(this, QString::fromStdString(get_loadout_label(*record)))) return;
    const std::string id = record_id(*record);
    // The service is told only about a record it can know; one with a client-made id is simply
    // removed here. The local removal does not wait for the answer, and a failure is logged.
    if (!id.empty() && !is_client_only(*record) && signed_in()) {
        QuillaneClient* client = services_.quillane_client;
        start_library_thread("loadout-delete", [client, id](std::stop_token) {
            try {
                client->delete_loadout(id);
            } catch (const std::exception& error) {
                library_log().warning("Delete from server failed: {}", error.what());
            }
        });
    }
    // The form still shows the deleted record. Were the autosave left pending, it could write
    // those values into the neighbour selected below.
    dirty_ = false;
    save_timer_->stop();
    // Dropping the id from all three collections ends its bookkeeping. A create reply that still
    // comes in finds no record in on_created and stores nothing.
    saved_last_update_.erase(id);
    creating_.erase(id);
    save_after_create_.erase(id);
    const int position = current_index_;
    loadouts_.erase(loadouts_.begin() + position);
    // The old index now names the next record, or none at all, so no record counts as current
    // until the selection below.
    current_index_ = -1;
    save_to_cache();
    {
        QSignalBlocker block(loadout_combo_);
        loadout_combo_->removeItem(position);
    }
    if (!loadouts_.empty()) {
        // The record that moves up takes the place: deleting index 0 selects 0 again. Deleting
        // index 2 of three leaves two records, and min(2, 1) selects 1.
        const int next = std::min(position, static_cast<int>(loadouts_.size()) - 1);
        {
            QSignalBlocker block(loadout_combo_);
            loadout_combo_->setCurrentIndex(next);
        }
        on_loadout_selected(next, false);
    }
    // A deleted active loadout leaves no stale mark behind: the hunt follows the edited one.
    const std::optional<std::string> active = services_.config.get(&AppConfig::active_loadout_id);
    if (!id.empty() && active && *active == id) {
        set_active_id(std::nullopt);
        refresh_loadout_combo_styling();
        // Runs after the neighbour was selected, because with the mark gone get_active_loadout
        // returns the current record. With an empty list there is nothing to publish.
        publish_active_loadout();
    }
}

// --- Cache file ---------------------------------------------------------------------------------

void LoadoutPage::save_to_cache() { library_->write(loadouts_); }

Json LoadoutPage::load_from_cache() {
    std::string error;
    // A read error is only logged, and callers take an empty list as nothing to load.
    Json list = read_loadout_cache(cache_file_, &error);
    if (!error.empty()) library_log().warning("Cache read failed: {}", error);
    return list;
}

// --- Autosave -----------------------------------------------------------------------------------

bool LoadoutPage::flush_pending_save() {
    // The running timer is the sign that an edit awaits saving. The result tells whether a save
    // was made.
    if (!save_timer_->isActive()) return false;
    save_timer_->stop();
    auto_save();
    return true;
}

// Writes the form into the current record, then into the cache file and, when signed in, to the
// service. The cache comes first, so the local copy does not depend on the call succeeding.
void LoadoutPage::auto_save() {
    Json* record = current_record();
    if (record == nullptr) return;
    dirty_ = false;
    const Json built = build_loadout_from_ui();
    // Fields are overlaid one by one, so those the form does not produce survive in the record. Id
    // is skipped because the record's own id is what replies and the active mark refer to.
    for (const auto& [key, value] : built.items()) {
        if (key == "Id") continue;
        (*record)[key] = value;
    }
    const bool online = signed_in();
    // The reply to a create is matched by id, so the record needs one before it is sent, and
    // before the cache is written. Offline, a record without an id stays that way.
    if (online && record_id(*record).empty()) (*record)["Id"] = make_local_id();
    save_to_cache();
    if (online) send_save(*record);
}

// An id with the local prefix means the service has no such record yet and leads to a create; any
// other id leads to a save under that id.
void LoadoutPage::send_save(const Json& record) {
    const std::string id = record_id(record);
    const Json body = wrap_for_server(record);
    QuillaneClient* client = services_.quillane_client;
    QPointer<LoadoutPage> self(this);
    if (id.starts_with(LOCAL_ID_PREFIX)) {
        // One create per record: what is saved meanwhile goes out once the server's id is known.
        if (creating_.count(id) != 0) {
            // Only the id is noted, not the body: on_created sends the record as it stands by
            // then, so several saves during one create end in a single further call.
            save_after_create_.insert(id);
            return;
        }
        creating_.insert(id);
        // Counted until the reply is handled, whether it succeeded or not. While the count is
        // above zero, on_refresh keeps the edited record and a merge raises no conflict over it.
        ++saves_in_flight_;
        start_library_thread("loadout-save", [client, body, id, self](std::stop_token) {
            std::optional<Json> reply;
            try {
                reply = client->create_loadout(body);
            } catch (const std::exception& error) {
                library_log().warning("Auto-save push failed: {}", error.what());
            }
            invoke_on_main([self, id, reply] {
                if (!self) return;
                --self->saves_in_flight_;
                self->on_created(id, reply);
            });
        });
        return;
    }
    ++saves_in_flight_;
    start_library_thread("loadout-save", [client, body, id, self](std::stop_token) {
        std::optional<Json> reply;
        try {
            reply = client->save_loadout(id, body);
        } catch (const std::exception& error) {
            library_log().warning("Auto-save push failed: {}", error.what());
        }
        invoke_on_main([self, id, reply] {
            if (!self) return;
            --self->saves_in_flight_;
            if (reply && reply->is_object()) {
                // Remembering the timestamp of the page's own save keeps the next poll from taking
                // it for a change made elsewhere. Without a timestamp in the reply, the earlier
                // one stays.
                const std::string stamp = last_update_text(json_member(*reply, "last_update"));
                if (!stamp.empty()) self->saved_last_update_[id] = stamp;
            }
            // Emitted after a failure as well, so it tells that the call is finished, not that it
            // worked.
            emit self->library_synced();
        });
    });
}

void LoadoutPage::on_created(const std::string& local_id, const std::optional<Json>& reply) {
    // Cleared even when the create failed, since otherwise each later save of this record would
    // only be parked and never sent.
    creating_.erase(local_id);
    const bool again = save_after_create_.erase(local_id) != 0;
    // Null when the loadout was deleted while the create was under way; the reply is then dropped.
    Json* record = record_by_id(local_id);
    const std::string server_id = reply && reply->is_object() ? server_record_id(*reply) : std::string();
    if (record != nullptr && !server_id.empty()) {
        (*record)["Id"] = server_id;
        const std::string stamp = last_update_text(json_member(*reply, "last_update"));
        if (!stamp.empty()) saved_last_update_[server_id] = stamp;
        const std::optional<std::string> active = services_.config.get(&AppConfig::active_loadout_id);
        // The active mark follows the record to its new id; it would otherwise name an id that is
        // no longer in the list.
        if (active && *active == local_id) set_active_id(server_id);
        save_to_cache();
    }
    // After a successful create the record carries the server's id, so this goes out as a save.
    // After a failed one it still has the local id, and the create is tried once more.
    if (record != nullptr && again) send_save(*record);
    emit library_synced();
}

// --- Reload, poll and merge ---------------------------------------------------------------------

void LoadoutPage::load_library() {
    // Cached records are shown at once, and the refresh replaces them when the service answers. An
    // empty cache leaves the list untouched.
    Json cached = load_from_cache();
    if (!cached.empty()) {
        loadouts_ = std::move(cached);
        update_loadout_list();
    }
    on_refresh();
    poll_timer_->start();
}

namespace {

// The server timestamps of a fetched list by record id.
std::map<std::string, std::string> stamps_of(const Json& list) {
    std::map<std::string, std::string> stamps;
    for (const Json& server : list) {
        const std::string id = server_record_id(server);
        // A record without a timestamp may enter with an empty one; callers skip those, so a known
        // timestamp is not overwritten by nothing.
        if (!id.empty()) stamps[id] = last_update_text(json_member(server, "last_update"));
    }
    return stamps;
}

}  // namespace

void LoadoutPage::on_refresh() {
    // The list is about to be replaced, either from the cache or by the reply, so a pending edit
    // is stored and sent first.
    flush_pending_save();
    if (!signed_in()) {
        Json cached = load_from_cache();
        if (!cached.empty()) {
            loadouts_ = std::move(cached);
            update_loadout_list();
        }
        return;
    }
    QuillaneClient* client = services_.quillane_client;
    QPointer<LoadoutPage> self(this);
    start_library_thread("loadout-refresh", [client, self](std::stop_token) {
        std::optional<Json> list;
        try {
            list = client->get_loadouts();
        } catch (const std::exception& error) {
            library_log().warning("Refresh failed: {}", error.what());
        }
        invoke_on_main([self, list] {
            if (!self) return;
            // A failed fetch or a reply that is not an array leaves list, cache and selection as
            // they are.
            if (list && list->is_array()) {
                for (const auto& [id, stamp] : stamps_of(*list))
                    if (!stamp.empty()) self->saved_last_update_[id] = stamp;
                // A save still on its way keeps the edited record as the page has it.
                const std::string editing =
                    self->current_record() != nullptr ? record_id(*self->current_record()) : std::string();
                Json fresh = Json::array();
                for (const Json& server : *list) {
                    const Json record = unwrap_server_record(server);
                    const std::string id = record_id(record);
                    if (id.empty()) continue;
                    if (id == editing && self->saves_in_flight_ > 0) fresh.push_back(*self->current_record());
                    else fresh.push_back(record);
                }
                // The service's list cannot contain records known only to the client, so they are
                // carried over behind it.
                for (const Json& record : self->loadouts_)
                    if (is_client_only(record)) fresh.push_back(record);
                self->loadouts_ = std::move(fresh);
                self->save_to_cache();
                // Selects the active loadout or the first one, whereas merge_remote_loadouts
                // follows the edited record.
                self->update_loadout_list();
            }
            emit self->library_synced();
        });
    });
}

void LoadoutPage::poll_loadouts() {
    if (!signed_in()) return;
    // Stopped for the length of the fetch so that polls do not overlap. The failure branch below
    // and each way out of merge_remote_loadouts start it again; a new path has to do the same, or
    // polling ends.
    poll_timer_->stop();
    QuillaneClient* client = services_.quillane_client;
    QPointer<LoadoutPage> self(this);
    start_library_thread("loadout-poll", [client, self](std::stop_token) {
        std::optional<Json> list;
        try {
            list = client->get_loadouts();
        } catch (const std::exception& error) {
            library_log().warning("Poll fetch failed: {}", error.what());
        }
        if (list && list->is_array()) {
            // The list is unpacked here on the worker thread, and the results are moved over,
            // which leaves the GUI thread only the merge.
            auto stamps = stamps_of(*list);
            Json records = unwrap_server_list(*list);
            invoke_on_main([self, records = std::move(records), stamps = std::move(stamps)]() mutable {
                if (self) self->merge_remote_loadouts(std::move(records), std::move(stamps));
            });
        } else {
            invoke_on_main([self] {
                if (!self) return;
                self->poll_timer_->start();
                emit self->library_synced();
            });
        }
    });
}

// Replaces the list with the server's records plus those only the client has, while the edited
// record keeps its place in the form. The server's version of that record is taken only if it
// changed elsewhere and the page has no edits, or the user gives them up.
void LoadoutPage::merge_remote_loadouts(std::optional<Json> records, std::map<std::string, std::string> stamps) {
    if (!records || !records->is_array()) {
        poll_timer_->start();
        emit library_synced();
        return;
    }
    Json* edited = current_record();
    // Empty for a record only the client has: the service holds no version that could conflict
    // with it.
    const std::string editing = edited != nullptr && !is_client_only(*edited) ? record_id(*edited) : std::string();
    bool take_server = false;
    if (!editing.empty() && stamps.count(editing) != 0) {
        const std::string remote = stamps[editing];
        auto known = saved_last_update_.find(editing);
        const std::string remembered = known == saved_last_update_.end() ? std::string() : known->second;
        // A conflict needs two known timestamps that differ. With "A" remembered, a remote "A"
        // keeps the page's copy, while "B" means a change elsewhere. During a save of its own the
        // page cannot tell, as the new timestamp may come from that save, so it waits for a later
        // poll.
        if (!remote.empty() && !remembered.empty() && remote != remembered && saves_in_flight_ == 0) {
            if (!dirty_) {
                take_server = true;
            } else {
                // The answer decides what the pending autosave stores; it waits for it.
                const bool saving = save_timer_->isActive();
                save_timer_->stop();
                take_server = prompts_.use_server(this, QString::fromStdString(get_loadout_label(*edited)));
                // Restarted only when the local copy stays. If the server's version wins, the
                // timer must remain off, or it would store the rejected edits.
                if (saving && !take_server) save_timer_->start();
            }
        }
    }
    // Must follow the comparison above, which would otherwise find equal timestamps. It also means
    // that a user who kept the local copy is not asked again about the same server version.
    for (const auto& [id, stamp] : stamps)
        if (!stamp.empty()) saved_last_update_[id] = stamp;

    // Fetched anew because the dialog runs an event loop, in which the list may have been replaced
    // and the earlier pointer left stale.
    edited = current_record();
    const Json edited_copy = edited != nullptr ? *edited : Json(nullptr);
    const int edited_index = current_index_;
    Json merged = Json::array();
    // Stays -1 if the edited record is in neither the reply nor the client's own records, as after
    // a deletion elsewhere.
    int position = -1;
    for (const Json& record : *records) {
        const std::string id = record_id(record);
        if (id.empty()) continue;
        if (!editing.empty() && id == editing) {
            position = static_cast<int>(merged.size());
            merged.push_back(take_server ? record : edited_copy);
        } else {
            merged.push_back(record);
        }
    }
    // Only client-made records are added from the old list; one with a server id that the reply
    // lacks drops out. With three server records, an edited client record that comes first here
    // gets position 3.
    for (std::size_t i = 0; i < loadouts_.size(); ++i) {
        if (!is_client_only(loadouts_[i])) continue;
        if (static_cast<int>(i) == edited_index) position = static_cast<int>(merged.size());
        merged.push_back(loadouts_[i]);
    }
    loadouts_ = std::move(merged);
    save_to_cache();
    {
        QSignalBlocker block(loadout_combo_);
        loadout_combo_->clear();
        for (std::size_t i = 0; i < loadouts_.size(); ++i) loadout_combo_->addItem(QString());
    }
    refresh_loadout_combo_styling();
    if (position >= 0) {
        {
            QSignalBlocker block(loadout_combo_);
            loadout_combo_->setCurrentIndex(position);
        }
        // The index is set directly instead of through on_loadout_selected, which would reload the
        // form, clear dirty_ and stop the autosave. The form is refilled only when the server's
        // version was taken.
        current_index_ = position;
        if (take_server) {
            save_timer_->stop();
            apply_loadout_to_ui(loadouts_[static_cast<std::size_t>(position)]);
        }
    } else if (!loadouts_.empty()) {
        // The edited record is gone, so the index is cleared before the first record is loaded
        // into the form without a question.
        current_index_ = -1;
        {
            QSignalBlocker block(loadout_combo_);
            loadout_combo_->setCurrentIndex(0);
        }
        on_loadout_selected(0, false);
    } else {
        current_index_ = -1;
    }
    poll_timer_->start();
    emit library_synced();
}

// --- Active loadout and sign-in -----------------------------------------------------------------

void LoadoutPage::on_set_active() {
    Json* record = current_record();
    if (record == nullptr) return;
    // The mark needs an id to name; a record the client made gets its own.
    if (record_id(*record).empty()) (*record)["Id"] = make_local_id();
    set_active_id(record_id(*record));
    refresh_loadout_combo_styling();
    // Comes after the styling, which sets every row from the stored records; the other way round,
    // a name not yet saved would be overwritten in the combo.
    update_loadout_combo_label();
    publish_active_loadout();
}

void LoadoutPage::publish_active_loadout(const std::optional<loadout::LoadoutStats>& stats) {
    // Without a bus or a hook nobody receives the result, so the record is not even copied.
    if (services_.event_bus == nullptr && !hooks_.publish_active) return;
    std::optional<Json> record = get_active_loadout();
    if (!record) return;
    QPointer<LoadoutPage> self(this);
    // The catalogue is handed over only when the caller brings no figures of its own. The hook
    // runs only if the callback receives figures and the page still exists.
    library_->announce_active(std::move(*record), stats, stats ? nullptr : catalog_,
                              [self](const Json& loadout, const std::optional<loadout::LoadoutStats>& figures) {
                                  if (self && self->hooks_.publish_active && figures)
                                      self->hooks_.publish_active(loadout, *figures);
                              });
}

void LoadoutPage::on_auth_changed(bool authenticated) {
    // Signing in before the catalogue is loaded starts no refresh here, and signing out leaves the
    // list as it is.
    if (authenticated && catalogue_loaded()) on_refresh();
}

}  // namespace quillane

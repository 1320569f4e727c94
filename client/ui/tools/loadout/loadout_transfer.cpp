// The Loadout Manager's export to a file, import from a file or a share code, and its public link.
#include <exception>
#include <fstream>
#include <sstream>

#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QSignalBlocker>
#include <QTimer>

#include "api/quillane_client.h"
#include "core/config.h"
#include "core/durable_file.h"
#include "core/json_field.h"
#include "core/json_parse.h"
#include "core/logging.h"
#include "core/main_thread.h"
#include "loadouts/loadout_records.h"
#include "ui/tools/loadout/loadout_page.h"
#include "ui/tools/loadout/loadout_transfer_dialogs.h"

namespace quillane {

namespace {

// Messages from exports, imports and share saves below go out under the one "Loadout" logger.
const Logger& transfer_log() { return get_logger("Loadout"); }

// Qt reads ";;" as the break between filters, so the pickers offer JSON first and then everything.
const char* const LOADOUT_FILE_FILTER = "JSON files (*.json);;All files (*)";

QString label_of(const Json& record) { return QString::fromStdString(get_loadout_label(record)); }

}  // namespace

// Gives each prompt that is still empty a Qt default and leaves one the caller has set alone, so a
// caller can replace any of them before this runs. The page code below calls the prompts without
// testing them, which makes this a precondition for export, import and share.
void fill_transfer_prompts(LoadoutPrompts& prompts) {
    if (!prompts.save_file)
        prompts.save_file = [](QWidget* parent, const QString& title,
                               const QString& proposed) -> std::optional<QString> {
            const QString path = QFileDialog::getSaveFileName(parent, title, proposed, LOADOUT_FILE_FILTER);
            // Qt reports a cancelled picker as an empty path; turning it into nullopt lets callers
            // tell a cancel apart with one test.
            if (path.isEmpty()) return std::nullopt;
            return path;
        };
    if (!prompts.open_file)
        prompts.open_file = [](QWidget* parent, const QString& title) -> std::optional<QString> {
            const QString path = QFileDialog::getOpenFileName(parent, title, QString(), LOADOUT_FILE_FILTER);
            if (path.isEmpty()) return std::nullopt;
            return path;
        };
    if (!prompts.inform)
        prompts.inform = [](QWidget* parent, const QString& title, const QString& text) {
            QMessageBox::information(parent, title, text);
        };
    if (!prompts.warn)
        prompts.warn = [](QWidget* parent, const QString& title, const QString& text) {
            // The box is built by hand instead of through the static helper so that its format can
            // be set to plain text. Error messages can hold paths or other outside text, which Qt
            // might otherwise render as rich text.
            QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
            box.setTextFormat(Qt::PlainText);
            box.exec();
        };
    if (!prompts.copy_text)
        prompts.copy_text = [](const QString& text) {
            QClipboard* clipboard = QGuiApplication::clipboard();
            // A false return tells on_share that nothing was copied, so it does not claim success.
            if (clipboard == nullptr) return false;
            clipboard->setText(text);
            return true;
        };
    // exec() blocks until the dialog closes, so all signals must be connected before this prompt
    // is called.
    if (!prompts.show_dialog) prompts.show_dialog = [](QDialog* dialog) { dialog->exec(); };
}

// --- Export ---------------------------------------------------------------------------------------

void LoadoutPage::on_export() {
    const Json* record = current_record();
    if (record == nullptr) return;
    Json out = build_loadout_from_ui();
    // A loadout the server has not stored has no id to carry: the client's own mark stays here.
    out["Id"] = is_client_only(*record) ? Json(nullptr) : Json(record_id(*record));
    // These two are copied from the stored record; a null value is left out, so the file does not
    // gain an empty member.
    for (const char* key : {"share_code", "public"}) {
        const Json& value = json_member(*record, key);
        if (!value.is_null()) out[key] = value;
    }
    // The proposed name comes from the loadout's label: "Raid" gives "Raid.json".
    const std::optional<QString> path = prompts_.save_file(this, "Export Loadout", label_of(out) + ".json");
    if (!path) return;
    try {
        replace_file(path->toStdString(), export_loadout_text(out), true);
        transfer_log().info("Exported loadout to {}", path->toStdString());
    } catch (const std::exception& error) {
        transfer_log().warning("Export failed: {}", error.what());
        prompts_.warn(this, "Export Failed", QString::fromStdString(error.what()));
    }
}

// --- Import ---------------------------------------------------------------------------------------

void LoadoutPage::on_import() {
    auto* dialog = new LoadoutImportDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog deletes itself on close, so the handlers hold a QPointer, which turns null then,
    // instead of a raw pointer that would dangle.
    QPointer<LoadoutImportDialog> shown(dialog);
    connect(dialog, &LoadoutImportDialog::file_requested, this, [this, shown] {
        const std::optional<QString> path = prompts_.open_file(shown, "Import Loadout");
        // The picker runs its own event loop, so the dialog may be gone by the time it returns; it
        // is tested again along with the cancel case.
        if (!path || !shown) return;
        try {
            std::ifstream in(path->toStdString(), std::ios::binary);
            // Thrown so that an unreadable file takes the same path as a parse error and shows in
            // the dialog's status line.
            if (!in) throw std::runtime_error("cannot open " + path->toStdString());
            std::stringstream text;
            text << in.rdbuf();
            const Json record = parse_json_or_throw(text.str());
            // Valid JSON is not enough: a file holding [1, 2] parses but is refused here, because
            // a loadout has to be an object.
            if (!record.is_object()) {
                shown->set_status("Invalid loadout file.");
                return;
            }
            const Json added = add_imported_loadout(record);
            shown->set_status("Imported: " + label_of(added));
        } catch (const std::exception& error) {
            shown->set_status(QString("Error: ") + QString::fromStdString(error.what()));
        }
    });
    connect(dialog, &LoadoutImportDialog::fetch_requested, this, [this, shown](const QString& typed) {
        if (!shown) return;
        const ShareCodeInput input = parse_share_code(typed.toStdString());
        // Blank input is ignored and leaves the current status as it was.
        if (input.empty) return;
        const QString not_found = QString("Share code '%1' not found.").arg(QString::fromStdString(input.code));
        if (!input.valid) {
            // Nothing the service could know: it is not asked.
            shown->set_status(not_found);
            return;
        }
        shown->set_status("Fetching...");
        // Switches off both the button and the Return key until the reply arrives, so one dialog
        // has at most one fetch running.
        shown->set_fetching(true);
        QuillaneClient* client = services_.quillane_client;
        // Page and dialog can go away separately while the request runs, so each gets its own
        // guarded pointer. Both are tested only back on the main thread, where widgets are
        // destroyed.
        QPointer<LoadoutPage> self(this);
        const std::string code = input.code;
        start_library_thread("loadout-import", [client, code, self, shown, not_found](std::stop_token) {
            // Stays empty when there is no client or the call throws. Either way the user ends up
            // with the not_found text, and an exception's details go to the log.
            std::optional<Json> reply;
            try {
                if (client != nullptr) reply = client->get_shared_loadout(code);
            } catch (const std::exception& error) {
                transfer_log().warning("Fetch shared loadout failed: {}", error.what());
            }
            invoke_on_main([self, shown, reply, not_found] {
                if (!self) return;
                const std::optional<Json> shared = reply ? shared_loadout_from_reply(*reply) : std::nullopt;
                std::optional<Json> added;
                if (shared) added = self->add_imported_loadout(*shared);
                // A dialog closed meanwhile is not touched; the loadout is added all the same.
                if (!shown) return;
                shown->set_fetching(false);
                shown->set_status(added ? "Imported: " + label_of(*added) : not_found);
            });
        });
    });
    prompts_.show_dialog(dialog);
}

// Adds an imported record to the library as a new loadout, starts its upload if the user is signed
// in, and tries to select it. Runs on the main thread, since it changes the list and the combo
// box. Returns the record as added, with its local id, so callers can name it in their status.
Json LoadoutPage::add_imported_loadout(const Json& imported) {
    Json record = fit_loadout_record(imported);
    // Always an id of the client's own: one a file brings may be a library record's already, or
    // another user's, and a save must never aim at it.
    const std::string local_id = make_local_id();
    record["Id"] = local_id;
    // The share code and public flag belong to the loadout the data came from; the copy starts out
    // unshared.
    record.erase("share_code");
    record.erase("public");
    if (signed_in()) {
        // Marked before the worker starts, so the id is already known as being created while the
        // request is under way.
        creating_.insert(local_id);
        QuillaneClient* client = services_.quillane_client;
        const Json body = wrap_for_server(record);
        QPointer<LoadoutPage> self(this);
        start_library_thread("loadout-push", [client, body, local_id, self](std::stop_token) {
            std::optional<Json> reply;
            try {
                reply = client->create_loadout(body);
            } catch (const std::exception& error) {
                transfer_log().warning("Import push failed: {}", error.what());
            }
            // on_created is called even when the upload failed, with an empty reply, so the
            // outcome is always matched to the local id. As this runs on the main thread, it
            // cannot arrive before the record is in loadouts_.
            invoke_on_main([self, local_id, reply] {
                if (self) self->on_created(local_id, reply);
            });
        });
    }
    loadouts_.push_back(record);
    save_to_cache();
    {
        // Adding the first item to an empty combo box makes Qt select it and emit a change signal;
        // the blocker keeps that from starting a selection. The blank text is only a placeholder
        // row, keeping the combo box in step with loadouts_ before the styling refresh.
        QSignalBlocker block(loadout_combo_);
        loadout_combo_->addItem(QString());
    }
    refresh_loadout_combo_styling();
    // The new record is last: with four loadouts its position is 3.
    const int position = static_cast<int>(loadouts_.size()) - 1;
    const int before = current_index_;
    {
        QSignalBlocker block(loadout_combo_);
        loadout_combo_->setCurrentIndex(position);
    }
    on_loadout_selected(position, true);
    // The selection may not have gone through, leaving current_index_ where it was. The combo box
    // was already moved, so it is put back: with before 1 and position 3, an unchanged
    // current_index_ of 1 returns it to row 1. The second test skips this when the new row was
    // already the current index.
    if (current_index_ == before && before != position) {
        QSignalBlocker block(loadout_combo_);
        loadout_combo_->setCurrentIndex(before);
    }
    return record;
}

// --- Share ----------------------------------------------------------------------------------------

void LoadoutPage::on_share() {
    const Json* record = current_record();
    if (record == nullptr) return;
    if (!signed_in()) {
        prompts_.inform(this, "Share", "You must be logged in to share loadouts.");
        return;
    }
    if (is_client_only(*record)) {
        prompts_.inform(this, "Share", "Save the loadout first before sharing.");
        return;
    }
    if (dirty_) {
        // Pending edits are saved now instead of when the timer fires; stopping it first avoids a
        // second save for the same edits.
        save_timer_->stop();
        auto_save();
    }
    // Looked up again because auto_save may have changed the list, and the earlier pointer could
    // be stale.
    record = current_record();
    if (record == nullptr) return;
    const std::string id = record_id(*record);
    const Json& shared = json_member(*record, "public");
    auto* dialog = new LoadoutShareDialog(shared.is_boolean() && shared.get<bool>(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<LoadoutShareDialog> shown(dialog);
    // Finds the record by id on every call, so it picks up a code stored after the dialog opened.
    // Returns an empty string when the record is gone or has no code, which show_link treats as no
    // link.
    auto link_of = [this](const std::string& of) -> QString {
        const Json* target = record_by_id(of);
        if (target == nullptr) return {};
        const Json& code = json_member(*target, "share_code");
        if (!code.is_string() || code.get<std::string>().empty()) return {};
        return QString::fromStdString(
            loadout_share_link(services_.config.get(&AppConfig::quillane_base_url), code.get<std::string>()));
    };
    dialog->show_link(link_of(id));
    connect(dialog, &LoadoutShareDialog::public_toggled, this, [this, shown, id, link_of](bool on) {
        const Json* target = record_by_id(id);
        if (target == nullptr || !shown) return;
        shown->set_status("Saving...");
        // Locks the checkbox until the reply is in, so two toggles cannot overlap and finish in
        // the wrong order.
        shown->set_saving(true);
        const Json& name = json_member(*target, "Name");
        // The whole record is sent along with the flag, copied here so the worker does not read
        // the live list.
        const Json body = {{"name", name.is_string() ? name : Json("New Loadout")}, {"data", *target}, {"public", on}};
        QuillaneClient* client = services_.quillane_client;
        QPointer<LoadoutPage> self(this);
        start_library_thread("loadout-share", [client, body, id, on, self, shown, link_of](std::stop_token) {
            std::optional<Json> reply;
            try {
                reply = client->save_loadout(id, body);
            } catch (const std::exception& error) {
                transfer_log().warning("Share toggle failed: {}", error.what());
            }
            invoke_on_main([self, shown, reply, id, on, link_of] {
                if (!self) return;
                bool has_code = false;
                bool now_public = false;
                // The record is looked up once more, as it may have been removed during the
                // request; then nothing is stored and the link comes out empty.
                if (Json* stored = self->record_by_id(id)) {
                    if (reply && reply->is_object()) {
                        // The server's answer wins over the requested state; the request is used
                        // only when the reply has no boolean flag.
                        const Json& flag = json_member(*reply, "public");
                        (*stored)["public"] = flag.is_boolean() ? flag.get<bool>() : on;
                        const Json& code = json_member(*reply, "share_code");
                        (*stored)["share_code"] = code.is_string() ? code : Json("");
                        // So the next poll does not take this save for a change made elsewhere.
                        const std::string stamp = last_update_text(json_member(*reply, "last_update"));
                        // Without a stamp in the reply the earlier one is kept.
                        if (!stamp.empty()) self->saved_last_update_[id] = stamp;
                        self->save_to_cache();
                    }
                    const Json& code = json_member(*stored, "share_code");
                    has_code = code.is_string() && !code.get<std::string>().empty();
                    const Json& flag = json_member(*stored, "public");
                    now_public = flag.is_boolean() && flag.get<bool>();
                }
                if (!shown) return;  // closed meanwhile: only the record changed
                shown->set_saving(false);
                // A failed save flips the checkbox back: asking for on and getting no reply sets
                // it to off. This must come before show_link, which reads the checkbox to decide
                // whether to show the link.
                shown->set_public(reply ? now_public : !on);
                shown->show_link(link_of(id));
                // Enabling counts as done only when a share code is stored too, since there is no
                // link without one.
                if (reply && on && has_code) {
                    shown->set_status("Sharing enabled.");
                } else if (reply && !on) {
                    shown->set_status("Sharing disabled.");
                } else {
                    shown->set_status(on ? "Failed to enable sharing." : "Failed to disable sharing.");
                }
            });
        });
    });
    connect(dialog, &LoadoutShareDialog::copy_requested, this, [this, shown] {
        if (!shown || shown->link_field()->text().isEmpty()) return;
        if (prompts_.copy_text(shown->link_field()->text())) shown->set_status("Copied to clipboard.");
    });
    prompts_.show_dialog(dialog);
}

}  // namespace quillane

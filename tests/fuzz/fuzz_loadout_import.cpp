// A loadout from outside: a file the user imports (or the cache the page keeps), a shared-loadout
// reply of the service, and the share code or link the user enters. An imported record is fitted
// as the page fits it, and what it exports imports again.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "loadouts/loadout_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillane;
    const std::string text = fuzz::input_text(data, size);
    const ShareCodeInput code = parse_share_code(text);
    if (code.valid && (code.code.empty() || code.code.size() > 64)) __builtin_trap();
    if (code.valid) loadout_share_link("https://quillane.example/", code.code);
    const Json value = fuzz::input_json(text);
    if (value.is_discarded()) return 0;

    if (auto shared = shared_loadout_from_reply(value)) fit_loadout_record(*shared);
    const Json fitted = fit_loadout_record(value);
    get_loadout_label(fitted);
    record_id(fitted);
    is_client_only(fitted);
    const Json exported = fuzz::input_json(export_loadout_text(fitted));
    if (exported.is_discarded()) __builtin_trap();
    const Json list = unwrap_server_list(value);
    for (const Json& record : list) last_update_text(record.is_object() ? record.value("last_update", Json()) : record);
    unwrap_server_record(value);
    server_record_id(value);
    loadout_cache_text(list);
    return 0;
}

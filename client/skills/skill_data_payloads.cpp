/*
 * Builds the JSON bodies of the skill uploads from plain scan and gain records; it stores and
 * sends nothing itself. The snapshot joins the points of one scan with a list of gains, the delta
 * carries gains alone, and both use the same row builder, so a gain looks alike in either body.
 * The completeness check stands apart: the snapshot builder does not call it, so a caller that
 * needs a full scan has to ask first.
 */
#include "skills/skill_data_payloads.h"

#include <map>
#include <string>

#include "core/skill_id_map.h"

namespace quillane {

namespace {

Json gains_json(const std::vector<SkillGainRow>& gains) {
    Json out = Json::array();
    out.get_ref<Json::array_t&>().reserve(gains.size());
    for (const SkillGainRow& g : gains) {
        // Member by member: an initializer list would copy every value once more.
        Json row(Json::value_t::object);
        // Appending straight to the members keeps the written order and looks for no existing key,
        // so the three names must stay distinct.
        auto& members = row.get_ref<Json::object_t&>();
        members.reserve(3);
        members.emplace_back("ts", g.ts);
        members.emplace_back("skill_id", g.skill_id);
        members.emplace_back("amount", g.amount);
        out.push_back(std::move(row));
    }
    return out;
}

}  // namespace

bool is_full_and_clean(const SkillScanResult& result) {
    // Finding more skills than expected still passes.
    if (result.total_found < result.total_expected) return false;
    for (const SkillReading& r : result.skills)
        if (r.is_mismatch) return false;
    return true;
}

Json build_skill_data_snapshot(const SkillScanResult& result, const std::vector<SkillGainRow>& gains) {
    // Keyed by id so that a skill read twice keeps its later value in its first place.
    std::map<std::int64_t, double> points;
    std::vector<std::int64_t> order;
    for (const SkillReading& r : result.skills) {
        if (r.points_unreadable) continue;
        const auto id = skill_name_to_id(r.skill_name);
        if (!id) continue;
        // emplace leaves an existing entry alone and reports false, so an id enters order once:
        // readings 5=10, 7=3, 5=12 give the order 5, 7 with points 12 and 3.
        if (points.emplace(*id, r.current_points).second) {
            order.push_back(*id);
        } else {
            points[*id] = r.current_points;
        }
    }
    Json skills = Json::object();
    for (std::int64_t id : order) skills[std::to_string(id)] = points[id];

    const std::int64_t scan_timestamp =
        result.scan_end ? std::chrono::duration_cast<std::chrono::seconds>(result.scan_end->time_since_epoch()).count()
                        : 0;
    Json snapshot = Json::object();
    snapshot["type"] = "snapshot";
    snapshot["scan_timestamp"] = scan_timestamp;
    snapshot["skills"] = std::move(skills);
    snapshot["gains"] = gains_json(gains);
    return snapshot;
}

Json build_skill_data_delta(std::int64_t since_ts, const std::vector<SkillGainRow>& gains) {
    Json delta = Json::object();
    delta["type"] = "delta";
    delta["since_ts"] = since_ts;
    delta["gains"] = gains_json(gains);
    return delta;
}

}  // namespace quillane

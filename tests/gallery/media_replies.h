#pragma once
// The service's replies for the capture upload tests (budgets, globals, uploads, links) and a
// fake service set up with them.
#include <string>

namespace quillane::testing::media_replies {

inline const std::string BUDGET_VIDEOS = R"({"images": {"used": 10, "limit": 100, "remaining": 90},
                                              "videos": {"used": 2, "limit": 30, "remaining": 28}})";
inline const std::string BUDGET_YOUTUBE_ONLY = R"({"images": {"used": 1, "limit": 50, "remaining": 49},
                                                   "youtube": {"used": 5, "limit": 20, "remaining": 15}})";
inline const std::string BUDGET_USED_ONLY = R"({"images": {"used": 3, "limit": 100}})";
inline const std::string BUDGET_EMPTY = "{}";
inline const std::string BUDGET_EXHAUSTED = R"({"images": {"used": 100, "limit": 100, "remaining": 0},
                                                "videos": {"used": 30, "limit": 30, "remaining": 0}})";

// Values 12.00, 15.50 and 15.505 of one player and target; "T" for the times of 2025-03-07 in UTC.
inline const std::string GLOBALS_NO_TIMES =
    R"({"globals": [{"id": 1, "value": 12.00}, {"id": 2, "value": 15.50}, {"id": 3, "value": 15.505}]})";
inline const std::string GLOBALS_ONE_MATCH =
    R"({"globals": [{"id": 1, "value": 12.00}, {"id": 2, "value": "15.50"}, {"id": 3, "value": 15.505},
                    {"id": 4, "value": 40}]})";

inline const std::string UPLOAD_WITH_REMAINING = R"({"ok": true, "budget_remaining": 89})";
inline const std::string UPLOAD_PLAIN = R"({"ok": true})";
inline const std::string LINK_SUCCESS = R"({"success": true})";
inline const std::string LINK_ERROR = R"({"error": "Only YouTube, Twitch and Vimeo links are accepted"})";
inline const std::string LINK_NEITHER = "{}";

}  // namespace quillane::testing::media_replies

#pragma once
// The configuration keys in file order: X(kind, key, default). The order is the order in which
// "config.json" is written, and the list is the list of keys that exist; keys missing here are
// dropped on load. Include this only from config.h / config.cpp.

// clang-format off
#define QUILLANE_CONFIG_FIELDS(X) \
    X(Text, chat_log_path, (default_chat_log_path())) \
    X(Text, database_path, ("./data/quillane_client.db")) \
    X(Int, poll_interval_ms, (500)) \
    X(Int, loot_group_window_ms, (1500)) \
    X(Real, ocr_confidence_threshold, (0.7)) \
    X(Int, ocr_search_margin, (80)) \
    X(Int, ocr_adjust_margin, (8)) \
    X(Int, ocr_idle_threshold, (50)) \
    X(Int, ocr_idle_multiplier, (5)) \
    X(Text, ocr_capture_backend, ("auto")) \
    X(Bool, capture_backend_choice_made, (false)) \
    X(Bool, hdr_compatibility_mode, (false)) \
    X(Bool, ocr_auto_scan_enabled, (true)) \
    X(Bool, ocr_trace_enabled, (false)) \
    X(Bool, radar_enabled, (false)) \
    X(OptJson, radar_last_circle, (std::nullopt)) \
    X(Text, radar_digit_stpk, ("radar_digits.stpk")) \
    X(Bool, scan_overlay_debug, (false)) \
    X(JsonMap, scan_roi_overrides, (Json::object())) \
    X(Int, scan_roi_version, (0)) \
    X(OptIntQuad, mob_name_region, (std::nullopt)) \
    X(OptIntQuad, tool_name_region, (std::nullopt)) \
    X(IntPair, hunt_overlay_position, (IntPair{50, 50})) \
    X(IntPair, progress_overlay_position, (IntPair{50, 50})) \
    X(IntPair, search_overlay_position, (IntPair{50, 50})) \
    X(IntPair, detail_overlay_position, (IntPair{400, 50})) \
    X(IntPair, exchange_overlay_position, (IntPair{100, 100})) \
    X(IntPair, exchange_overlay_size, (IntPair{700, 500})) \
    X(IntPair, notifications_overlay_position, (IntPair{100, 100})) \
    X(IntPair, recording_bar_overlay_position, (IntPair{50, 150})) \
    X(Bool, recording_bar_setup_shown, (false)) \
    X(IntPair, gallery_overlay_position, (IntPair{100, 100})) \
    X(IntPair, gallery_overlay_size, (IntPair{350, 500})) \
    X(IntPair, map_overlay_position, (IntPair{100, 100})) \
    X(IntPair, scan_summary_overlay_position, (IntPair{100, 200})) \
    X(IntPair, confirm_overlay_position, (IntPair{100, 200})) \
    X(IntPair, profile_overlay_position, (IntPair{450, 50})) \
    X(IntPair, society_overlay_position, (IntPair{450, 50})) \
    X(Int, map_overlay_size, (1)) \
    X(JsonMap, maps_layers_by_planet, (Json::object())) \
    X(IntPair, stream_overlay_position, (IntPair{100, 100})) \
    X(Int, stream_overlay_size_preset, (1)) \
    X(Bool, stream_overlay_chat_visible, (true)) \
    X(Int, stream_overlay_volume, (80)) \
    X(TextList, stream_custom_streamers, (TextList{})) \
    X(Real, overlay_opacity, (0.85)) \
    X(Bool, overlay_enabled, (true)) \
    X(Bool, auto_pin_detail_overlay, (false)) \
    X(JsonList, custom_grids, (Json::array())) \
    X(Text, quillane_base_url, ("https://quillane.app")) \
    X(Text, api_base_url, ("https://api.quillane.app")) \
    X(Text, oauth_client_id, ("")) \
    X(Int, oauth_redirect_port, (47832)) \
    X(Int, encounter_close_timeout_ms, (180000)) \
    X(Int, loot_close_timeout_ms, (3000)) \
    X(Int, max_encounter_duration_ms, (600000)) \
    X(Int, attribution_window_ms, (3000)) \
    X(Int, session_auto_timeout_ms, (3600000)) \
    X(Text, hunt_dashboard_scope, ("hunt")) \
    X(Text, hunt_dashboard_return_mode, ("percent")) \
    X(JsonMap, hunt_dashboard_tool_categories_collapsed, (Json{{"offense", false}, {"defense", false}, {"utility", false}})) \
    X(Int, hunt_split_mob_threshold, (10)) \
    X(Int, hunt_split_min_remote_kills, (5)) \
    X(Bool, auto_merge_deaths, (false)) \
    X(Int, reload_correlation_window_ms, (500)) \
    X(Bool, reload_correlation_enabled, (true)) \
    X(Text, tool_cost_filter_mode, ("blacklist")) \
    X(TextList, tool_cost_filter_list, (TextList{})) \
    X(TextList, loot_blacklist, (TextList{})) \
    X(TextListMap, loot_blacklist_per_mob, (TextListMap{})) \
    X(Bool, hotkeys_enabled, (true)) \
    X(Text, hotkey_start_hunt, ("")) \
    X(Text, hotkey_stop_hunt, ("")) \
    X(Text, hotkey_manual_mob_name, ("")) \
    X(Text, hotkey_ocr_scan, ("F7")) \
    X(Text, hotkey_search, ("ctrl+f")) \
    X(Text, hotkey_map, ("ctrl+m")) \
    X(Text, hotkey_exchange, ("ctrl+e")) \
    X(Text, hotkey_notifications, ("ctrl+n")) \
    X(Text, hotkey_debug, ("f3")) \
    X(Text, hotkey_overlay_toggle, ("f2")) \
    X(Text, hotkey_radar_recalibrate, ("home")) \
    X(Text, hotkey_recording_bar, ("ctrl+r")) \
    X(Text, hotkey_gallery, ("ctrl+g")) \
    X(OptJson, main_window_screen_center, (std::nullopt)) \
    X(OptText, active_loadout_id, (std::nullopt)) \
    X(Text, overamp_mode, ("percent")) \
    X(OptText, mob_maturity_loadout_id, (std::nullopt)) \
    X(Text, tools_active_subtool, ("")) \
    X(JsonMap, wiki_column_prefs, (Json::object())) \
    X(JsonMap, inventory_prefs, (Json::object())) \
    X(Text, js_utils_path, ("")) \
    X(Text, tos_accepted_version, ("")) \
    X(Bool, start_on_boot, (false)) \
    X(Bool, start_minimized, (false)) \
    X(Bool, check_for_updates, (true)) \
    X(Text, update_dismissed_version, ("")) \
    X(Text, update_remind_at, ("")) \
    X(Bool, notification_sound_enabled, (true)) \
    X(Bool, notification_toast_enabled, (true)) \
    X(Text, notification_toast_corner, ("bottom_right")) \
    X(JsonList, notification_rules, (Json::array())) \
    X(Bool, notification_filter_self, (true)) \
    X(Bool, trade_chat_notifications_enabled, (false)) \
    X(TextList, trade_chat_ignore_list, (TextList{})) \
    X(Int, trade_chat_cooldown_minutes, (60)) \
    X(JsonList, trade_chat_keywords, (Json::array())) \
    X(Bool, stream_notifications_enabled, (true)) \
    X(TextList, stream_exclude_list, (TextList{})) \
    X(Text, twitch_client_id, ("")) \
    X(JsonList, tracker_missions, (Json::array())) \
    X(JsonList, tracker_event_reminders, (Json::array())) \
    X(Real, dashboard_globals_min_value, (0.0)) \
    X(TextList, dashboard_globals_blocked_types, (TextList{})) \
    X(TextList, dashboard_trade_blocklist, (TextList{})) \
    X(TextList, dashboard_trade_planet_filter, (TextList{})) \
    X(TextList, dashboard_trade_blacklist, (TextList{})) \
    X(Bool, target_lock_enabled, (false)) \
    X(Real, target_lock_match_threshold, (0.9)) \
    X(JsonMap, target_lock_roi_hp, (region(-89, -17, 193, 6))) \
    X(JsonMap, target_lock_roi_shared, (region(-125, -22, 16, 16))) \
    X(JsonMap, target_lock_roi_name, (region(-190, -40, 394, 14))) \
    X(Real, target_lock_name_min_confidence, (0.3)) \
    X(Int, target_lock_name_debounce, (2)) \
    X(Bool, market_price_enabled, (true)) \
    X(Real, market_price_match_threshold, (0.9)) \
    X(Real, market_price_poll_interval, (1.0)) \
    X(JsonMap, market_price_roi_name_row1, (region(-80, 30, 340, 16))) \
    X(JsonMap, market_price_roi_name_row2, (region(-80, 49, 340, 16))) \
    X(JsonMap, market_price_roi_first_cell, (region(23, 112, 100, 14))) \
    X(JsonMap, market_price_cell_offset, (Json{{"x", 107}, {"y", 25}})) \
    X(JsonMap, market_price_roi_tier, (region(79, 252, 18, 14))) \
    X(Text, market_price_digit_stpk, ("market_digits.stpk")) \
    X(Text, market_price_text_stpk, ("market_text.stpk")) \
    X(Int, market_price_text_threshold, (80)) \
    X(Bool, market_clipboard_enabled, (true)) \
    X(Bool, player_status_enabled, (false)) \
    X(Real, player_status_match_threshold, (0.9)) \
    X(JsonMap, player_status_roi_health, (region(30, -9, 315, 12))) \
    X(JsonMap, player_status_roi_reload, (region(30, 5, 315, 3))) \
    X(JsonMap, player_status_roi_buff, (region(-7, -57, 459, 32))) \
    X(JsonMap, player_status_roi_buff_small, (region(0, 0, 1, 1))) \
    X(JsonMap, player_status_roi_tool_name, (region(30, 13, 315, 14))) \
    X(Bool, ingestion_enabled, (true)) \
    X(Int, ingestion_upload_interval_seconds, (30)) \
    X(Int, ingestion_receive_interval_seconds, (60)) \
    X(Bool, skill_data_opted_in, (false)) \
    X(Bool, skill_data_prompt_shown, (false)) \
    X(Real, skill_data_accumulated_gains, (0.0)) \
    X(Int, skill_data_last_upload_ts, (0)) \
    X(Text, character_name, ("")) \
    X(Bool, screenshot_enabled, (true)) \
    X(Bool, screenshot_auto_on_global, (true)) \
    X(Real, screenshot_delay_s, (1.0)) \
    X(Text, screenshot_directory, ("")) \
    X(Bool, screenshot_daily_subfolder, (true)) \
    X(Text, hotkey_screenshot, ("f12")) \
    X(Real, screenshot_min_ped, (0.0)) \
    X(TextList, screenshot_global_types, (TextList{})) \
    X(Bool, screenshot_hof_only, (false)) \
    X(Real, screenshot_cooldown_s, (0.0)) \
    X(Int, screenshot_size_pct, (100)) \
    X(Bool, screenshot_sound_enabled, (true)) \
    X(Bool, capture_enabled, (false)) \
    X(Bool, clip_enabled, (false)) \
    X(Bool, clip_auto_on_global, (true)) \
    X(Int, clip_buffer_seconds, (15)) \
    X(Real, clip_post_global_seconds, (5.0)) \
    X(Real, clip_min_ped, (0.0)) \
    X(TextList, clip_global_types, (TextList{})) \
    X(Bool, clip_hof_only, (false)) \
    X(Real, clip_cooldown_s, (0.0)) \
    X(Bool, clip_sound_enabled, (true)) \
    X(Text, clip_directory, ("")) \
    X(Bool, clip_daily_subfolder, (true)) \
    X(Text, clip_capture_backend, ("auto")) \
    X(Int, clip_fps, (30)) \
    X(Text, clip_resolution, ("source")) \
    X(Text, clip_bitrate, ("medium")) \
    X(Text, clip_scaling, ("cubic")) \
    X(Text, clip_encode_priority, ("below_normal")) \
    X(Int, clip_encode_threads, (0)) \
    X(Bool, clip_encode_first, (true)) \
    X(Text, clip_video_encoder, ("libx264")) \
    X(Text, hotkey_save_clip, ("ctrl+shift+space")) \
    X(Text, hotkey_toggle_recording, ("ctrl+shift+r")) \
    X(Text, ffmpeg_path, ("")) \
    X(Bool, clip_audio_enabled, (false)) \
    X(Bool, clip_audio_process_capture, (true)) \
    X(Text, clip_audio_device, ("")) \
    X(Real, clip_audio_game_gain, (1.0)) \
    X(Bool, clip_audio_noise_suppression, (true)) \
    X(Bool, clip_audio_noise_gate, (true)) \
    X(Bool, clip_audio_compressor, (true)) \
    X(Real, clip_audio_ns_mix, (1.0)) \
    X(Real, clip_audio_gate_threshold, (0.01)) \
    X(Real, clip_audio_gate_ratio, (2.0)) \
    X(Real, clip_audio_gate_attack, (10.0)) \
    X(Real, clip_audio_gate_release, (100.0)) \
    X(Real, clip_audio_comp_threshold, (-20.0)) \
    X(Real, clip_audio_comp_ratio, (4.0)) \
    X(Real, clip_audio_comp_attack, (5.0)) \
    X(Real, clip_audio_comp_release, (100.0)) \
    X(Bool, clip_mic_enabled, (false)) \
    X(Text, clip_mic_device, ("")) \
    X(Real, clip_audio_mic_gain, (1.0)) \
    X(Bool, clip_webcam_enabled, (false)) \
    X(Int, clip_webcam_device, (0)) \
    X(Int, clip_webcam_fps, (0)) \
    X(Bool, clip_webcam_keep_ready, (false)) \
    X(Real, clip_webcam_scale, (0.2)) \
    X(Real, clip_webcam_position_x, (0.88)) \
    X(Real, clip_webcam_position_y, (0.85)) \
    X(Real, clip_webcam_crop_x, (0.0)) \
    X(Real, clip_webcam_crop_y, (0.0)) \
    X(Real, clip_webcam_crop_w, (1.0)) \
    X(Real, clip_webcam_crop_h, (1.0)) \
    X(Bool, clip_webcam_chroma_enabled, (false)) \
    X(Text, clip_webcam_chroma_color, ("#00ff00")) \
    X(Int, clip_webcam_chroma_threshold, (40)) \
    X(Int, clip_webcam_chroma_smoothing, (5)) \
    X(JsonList, capture_blur_regions, (Json::array())) \
    X(Text, capture_preview_background, ("")) \
    X(Bool, obs_enabled, (false)) \
    X(Text, obs_host, ("localhost")) \
    X(Int, obs_port, (4455)) \
    X(Bool, obs_manage_replay_buffer, (false)) \
    X(Bool, obs_replay_buffer_asked, (false))
// clang-format on

#pragma once
// Capture file names: the local time of the capture, for captures of a global the cleaned target
// name and the amount, in a per-day folder when asked; and the one way a capture claims its final
// name, so that two captures that resolve to the same name in one second never replace one another.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillane {

// A local wall-clock time, whole seconds: the chat log's time of a global (ChatTime).
using CaptureTime = std::chrono::local_seconds;

// Each of < > : " / \ | ? * and each character below 32 becomes "-"; spaces, dots and dashes are
// stripped from both ends; the result is cut to at most 100 characters at a whole UTF-8 character
// (and stripped again).
std::string sanitize_filename(std::string_view name);

// folder (base_dir, or default_dir when base_dir is empty) / [day folder] / base name + extension,
// base name = the time as FILENAME_TIMESTAMP_FMT, then "_" + the cleaned target when it is not
// empty, then "_" + the amount with two decimals when above 0. time absent: the local time now.
std::filesystem::path build_capture_path(const std::filesystem::path& base_dir,
                                         const std::filesystem::path& default_dir, bool daily_subfolder,
                                         std::string_view target_name, double amount, std::optional<CaptureTime> time,
                                         std::string_view extension);

// The screenshot form: default folder DEFAULT_SCREENSHOT_DIR, extension ".png".
std::filesystem::path build_screenshot_path(const std::filesystem::path& base_dir, bool daily_subfolder,
                                            std::string_view target_name = {}, double amount = 0,
                                            std::optional<CaptureTime> time = std::nullopt);

// The clip form: default folder DEFAULT_CLIP_DIR, extension ".mp4".
std::filesystem::path build_clip_path(const std::filesystem::path& base_dir, bool daily_subfolder,
                                      std::string_view target_name = {}, double amount = 0,
                                      std::optional<CaptureTime> time = std::nullopt);

// Claims a final name that no file has (its folder and parents are made as needed): wanted
// itself, else stem_1, stem_2 ... with the same extension. The claim is a hidden empty sibling
// (capture_claim_path) created exclusively, so the final name itself appears only when the writer
// moves its finished file there: a program that dies mid-save leaves no empty file under a
// capture's name. The writer gives the claim back with release_capture_claim once its file is
// in place or it failed. Absent when the folder cannot be made or no name can be claimed.
std::optional<std::filesystem::path> reserve_capture_path(const std::filesystem::path& wanted);

// The hidden temporary name beside target: "." + stem + marker + extension.
std::filesystem::path hidden_temp_path(const std::filesystem::path& target, std::string_view marker);

// The claim of a final name: "." + stem + ".claim" + extension beside it.
std::filesystem::path capture_claim_path(const std::filesystem::path& final_path);
// Removes the claim of final_path; nothing when there is none.
void release_capture_claim(const std::filesystem::path& final_path);

}  // namespace quillane

/*
 * Turns crops of text into strings or coordinate values with a confidence, using a model that is
 * loaded once in a background job. Each recognition call first asks ensure_session for the
 * backend; the first such call queues the load, and calls return none until it has ended. The load
 * checks the digest of a cached file or downloads and verifies a new one, then opens it, and
 * publishes the outcome in a State shared by the recogniser and the job. Colour crops go through
 * decode_single as one item, gray lines through infer_gray_batch as several regions.
 */
#include "ocr/recogniser/text_recogniser.h"

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <numeric>
#include <system_error>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "core/file_hash.h"
#include "core/logging.h"
#include "core/paths.h"
#include "core/work_queue.h"
#include "core/work_queues.h"
#include "ocr/recogniser/opencv_dnn_backend.h"

namespace quillane {

namespace fs = std::filesystem;
using crnn::Recognition;

namespace {

const Logger& log() {
    static const Logger& logger = get_logger("CRNN");
    return logger;
}

// The stream is tested after close, so a failure while flushing the last buffered bytes also
// counts as a failed write.
bool write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

// Upper-case digits are refused because the digest is later compared with the file's hash as plain
// text. An empty digest fails too, which ends the load before a folder is made or anything is
// fetched.
bool is_full_digest(std::string_view digest) {
    return digest.size() == 64 && digest.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The model file: the cached one when its digest matches, else a fresh download. None when
// there is none; every way to none logs once.
std::optional<fs::path> obtain_model(const RecogniserSettings& settings) {
    if (!is_full_digest(settings.model_sha256)) {
        log().warning("CRNN model unavailable: no model digest is set");
        return std::nullopt;
    }
    std::error_code ec;
    fs::create_directories(settings.models_dir, ec);
    if (ec) {
        log().warning("Failed to download CRNN model: {}", ec.message());
        return std::nullopt;
    }
    const std::string name = crnn_model_file_name(settings.model_sha256);
    const fs::path model = settings.models_dir / name;
    if (fs::exists(model, ec)) {
        // The full digest is computed at every load; the eight digits in the file name only select
        // the candidate.
        if (compute_file_hash(model.string()) == settings.model_sha256) return model;
        log().warning("Model hash mismatch, re-downloading");
        fs::remove(model, ec);
    }
    if (settings.model_url.empty() || !settings.fetch) {
        log().warning("CRNN model unavailable: {} is missing and no download address is set", model.string());
        return std::nullopt;
    }
    log().info("Downloading CRNN model ({})...", settings.model_url);
    ModelFetch fetched = settings.fetch(settings.model_url);
    if (!fetched.ok) {
        log().warning("Failed to download CRNN model: {}", fetched.error);
        return std::nullopt;
    }
    fs::path temporary = model;
    // The extension is replaced, not appended: "x-1234abcd.onnx" becomes "x-1234abcd.tmp". It
    // stays in the same folder, so the later rename does not have to cross file systems.
    temporary.replace_extension(".tmp");
    if (!write_bytes(temporary, fetched.body)) {
        log().warning("Failed to download CRNN model: cannot write {}", temporary.string());
        return std::nullopt;
    }
    // The hash is taken from the file on disk, not from the body in memory, so damage done while
    // writing is noticed as well.
    if (compute_file_hash(temporary.string()) != settings.model_sha256) {
        log().error("Downloaded model hash mismatch");
        fs::remove(temporary, ec);
        return std::nullopt;
    }
    // The rename comes after the digest check, so a partial or wrong download does not appear
    // under the model's final name.
    fs::rename(temporary, model, ec);
    if (ec) {
        // The message is logged before the clean-up, since remove overwrites ec.
        log().warning("Failed to download CRNN model: {}", ec.message());
        fs::remove(temporary, ec);
        return std::nullopt;
    }
    log().info("Model cached at {}", model.string());
    return model;
}

// Checks the marker, then obtains the file, opens it and compares its class count. Every failure
// ends in null, and standard exceptions are caught here so that the job in ensure_session still
// goes on to set finished.
std::shared_ptr<InferenceBackend> load_model(const RecogniserSettings& settings) {
    std::error_code ec;
    if (!settings.broken_marker.empty() && fs::exists(settings.broken_marker, ec)) {
        log().info(
            "onnxruntime previously failed to load — skipping.  Delete {} to retry after installing VC++ "
            "runtime.",
            settings.broken_marker.string());
        return nullptr;
    }
    try {
        const auto model = obtain_model(settings);
        if (!model) return nullptr;
        if (!settings.open_backend) {
            log().warning("Failed to load CRNN model: no inference engine");
            return nullptr;
        }
        std::string error;
        std::shared_ptr<InferenceBackend> backend = settings.open_backend(*model, error);
        if (!backend) {
            log().warning("Failed to load CRNN model: {}", error);
            return nullptr;
        }
        // A backend that does not know its class count passes; only a known, different count is
        // refused.
        if (const auto classes = backend->output_classes(); classes && *classes != crnn::CLASS_COUNT) {
            log().error("Model output classes ({}) != expected ({})", *classes, crnn::CLASS_COUNT);
            return nullptr;
        }
        log().info("CRNN model loaded ({}, 1 thread)", model->filename().string());
        return backend;
    } catch (const std::exception& e) {
        log().warning("Failed to load CRNN model: {}", e.what());
        return nullptr;
    }
}

// Expects a non-empty BGR crop; the callers test for empty before they get here. Only crops lower
// than INPUT_HEIGHT are enlarged, in proportion through scaled_width; higher ones go to
// preprocess_colour at their own size. The text may come back blank, which each caller handles in
// its own way.
std::optional<Recognition> decode_single(InferenceBackend& backend, const cv::Mat& crop) {
    cv::Mat rgb;
    cv::cvtColor(crop, rgb, cv::COLOR_BGR2RGB);
    if (rgb.rows < crnn::INPUT_HEIGHT) {
        cv::Mat enlarged;
        cv::resize(rgb, enlarged, cv::Size(crnn::scaled_width(rgb.cols, rgb.rows), crnn::INPUT_HEIGHT), 0, 0,
                   cv::INTER_CUBIC);
        rgb = enlarged;
    }
    const auto output = backend.run(crnn::preprocess_colour(rgb), 1);
    if (!output || output->items < 1) return std::nullopt;
    Recognition decoded = crnn::ctc_decode(output->scores.data(), output->steps, output->classes);
    decoded.text = crnn::trim_blanks(decoded.text);
    return decoded;
}

}  // namespace

// Held by shared pointer from both the recogniser and the load job, so whichever ends last
// releases it. The settings are const, which lets the job read them without the mutex.
struct TextRecogniser::State {
    explicit State(RecogniserSettings s) : settings(std::move(s)) {}
    const RecogniserSettings settings;
    std::mutex mutex;  // guards attempted, finished and backend
    std::condition_variable loaded;
    // Neither flag set means no load was asked for; attempted alone means one is under way;
    // finished means backend has its final value, null after a failure. Neither flag is ever
    // reset, hence a single attempt per recogniser.
    bool attempted = false;
    bool finished = false;
    std::shared_ptr<InferenceBackend> backend;
};

RecogniserSettings default_recogniser_settings() {
    RecogniserSettings settings;
    // A release build names its model (QUILLANE_TEXT_MODEL_URL and QUILLANE_TEXT_MODEL_SHA256 when
    // it is configured); a source build has none, and the recogniser stays off.
    settings.model_url = QUILLANE_TEXT_MODEL_URL;
    settings.model_sha256 = QUILLANE_TEXT_MODEL_SHA256;
    settings.models_dir = user_data_dir() / "models";
    settings.broken_marker = user_data_dir() / ".ort_broken";
    // With fetch left empty, obtain_model can only use a file that is already cached, so a program
    // that wants downloads must set it.
    settings.open_backend = open_opencv_dnn_backend;
    return settings;
}

std::string crnn_model_file_name(std::string_view sha256) {
    // A digest shorter than eight characters is used whole, as substr stops at the end of the
    // view.
    return "crnn_mobilenet_v3_large_static_8_bit-" + std::string(sha256.substr(0, 8)) + ".onnx";
}

TextRecogniser::TextRecogniser(RecogniserSettings settings) : state_(std::make_shared<State>(std::move(settings))) {}

TextRecogniser::~TextRecogniser() = default;

// Returns the backend or null without waiting for the load. The call that queues the job gets null
// as well, and so do later ones until finished is set. The mutex is held during post and the job
// locks it too, so the job has to run on another thread.
std::shared_ptr<InferenceBackend> TextRecogniser::ensure_session() {
    std::lock_guard lock(state_->mutex);
    if (state_->finished) return state_->backend;
    if (!state_->attempted) {
        state_->attempted = true;
        // The loader shares the state, so it may outlive this recogniser harmlessly.
        const bool queued = work_queue(WorkKind::Long)->post("crnn-load", [state = state_](std::stop_token) {
            // The load runs outside the mutex; holding it here would block every recognition call
            // for the length of a download.
            auto backend = load_model(state->settings);
            {
                // Both fields change under one lock, so a caller that sees finished also sees the
                // final backend.
                std::lock_guard done(state->mutex);
                state->backend = std::move(backend);
                state->finished = true;
            }
            state->loaded.notify_all();
        });
        // Refused (at shutdown): no model comes, and no call waits for one.
        if (!queued) {
            state_->finished = true;
            state_->loaded.notify_all();
        }
    }
    return nullptr;
}

bool TextRecogniser::is_available() { return ensure_session() != nullptr; }

bool TextRecogniser::wait_until_loaded() {
    std::unique_lock lock(state_->mutex);
    // This does not start a load: if none was attempted, the wait ends at once and the result is
    // false.
    state_->loaded.wait(lock, [&] { return !state_->attempted || state_->finished; });
    return state_->backend != nullptr;
}

std::optional<Recognition> TextRecogniser::recognize_text(const cv::Mat& crop, double min_confidence) {
    const auto backend = ensure_session();
    if (!backend || crop.empty()) return std::nullopt;
    auto decoded = decode_single(*backend, crop);
    // A confidence equal to the minimum is accepted; only a lower one is dropped.
    if (!decoded || decoded->text.empty() || decoded->confidence < min_confidence) return std::nullopt;
    return decoded;
}

// Runs all regions as one batch, decodes each item and merges those that hold text, in region
// order. None when there are no regions, the inference fails, all texts are blank or the mean
// confidence is below the minimum.
std::optional<Recognition> infer_gray_batch(InferenceBackend& backend, const cv::Mat& gray,
                                            const std::vector<crnn::ColumnRange>& regions, double min_confidence) {
    if (regions.empty()) return std::nullopt;
    const auto output = backend.run(crnn::gray_batch_tensor(gray, regions), static_cast<int>(regions.size()));
    if (!output) return std::nullopt;
    std::string text;
    double confidence_sum = 0.0;
    int kept = 0;
    // Scores lie item after item: with 20 steps and 50 classes, item 2 starts at 2 * 1000.
    const std::size_t item_size = static_cast<std::size_t>(output->steps) * static_cast<std::size_t>(output->classes);
    for (int i = 0; i < output->items; ++i) {
        auto decoded = crnn::ctc_decode(output->scores.data() + static_cast<std::size_t>(i) * item_size, output->steps,
                                        output->classes);
        decoded.text = crnn::trim_blanks(decoded.text);
        // Blank items add neither a separator nor their confidence: items "ab" at 0.9, blank, and
        // "cd" at 0.7 give "ab cd" with a mean of 0.8.
        if (decoded.text.empty()) continue;
        if (kept > 0) text += ' ';
        text += decoded.text;
        confidence_sum += decoded.confidence;
        ++kept;
    }
    if (kept == 0) return std::nullopt;
    const double mean = confidence_sum / kept;
    if (mean < min_confidence) return std::nullopt;
    return Recognition{std::move(text), mean};
}

std::optional<Recognition> TextRecogniser::recognize_text_wide(const cv::Mat& crop, double min_confidence) {
    const auto backend = ensure_session();
    if (!backend || backend->input_name().empty()) return std::nullopt;
    const auto batches = crnn::prepare_wide_batches(crop);
    if (!batches) return std::nullopt;
    return infer_gray_batch(*backend, batches->gray, batches->regions, min_confidence);
}

// Prepares the regions but runs no inference; that happens in next. The steps object shares
// ownership of the backend, so it stays usable after the recogniser is gone. With no backend yet,
// the sequence is empty from the start.
WideRecognitionSteps TextRecogniser::recognize_text_wide_iter(const cv::Mat& crop, double min_confidence) {
    WideRecognitionSteps steps;
    steps.backend_ = ensure_session();
    steps.min_confidence_ = min_confidence;
    if (steps.backend_ && !steps.backend_->input_name().empty()) steps.batches_ = crnn::prepare_wide_batches(crop);
    return steps;
}

// Call until it returns none. One region gives one result; more give the first region's text, then
// the whole line. step_ advances before the inference, so a failed step is not repeated.
std::optional<Recognition> WideRecognitionSteps::next() {
    if (!backend_ || !batches_) return std::nullopt;
    const auto& regions = batches_->regions;
    const int step = step_++;
    if (regions.size() == 1) {
        if (step > 0) return std::nullopt;
        return infer_gray_batch(*backend_, batches_->gray, regions, min_confidence_);
    }
    if (step == 0) {
        // The result is kept because the second step reuses it instead of running the first region
        // again. If it is none, the sequence ends and the other regions are not read.
        first_ = infer_gray_batch(*backend_, batches_->gray, {regions.front()}, min_confidence_);
        return first_;
    }
    if (step > 1 || !first_) return std::nullopt;
    const std::vector<crnn::ColumnRange> rest(regions.begin() + 1, regions.end());
    const auto second = infer_gray_batch(*backend_, batches_->gray, rest, min_confidence_);
    if (!second) return std::nullopt;
    // The lower of the two confidences counts, unlike the mean in recognize_text_wide. Regions at
    // 0.9, 0.8 and 0.6 give 0.7 for the rest and so 0.7 here, against about 0.77 there.
    return Recognition{first_->text + " " + second->text, std::min(first_->confidence, second->confidence)};
}

// Reads the row on the colour path, strips its label and parses what remains. The confidence is
// passed on for the caller to judge, and text that yields no number gives none.
std::optional<CoordinateReading> TextRecogniser::recognize_coordinate(const cv::Mat& crop, std::string_view row) {
    const auto backend = ensure_session();
    if (!backend || crop.empty()) return std::nullopt;
    const auto decoded = decode_single(*backend, crop);
    if (!decoded) return std::nullopt;
    log().debug("CRNN raw: '{}' (conf={:.3f}, row={})", decoded->text, decoded->confidence,
                row.empty() ? "None" : std::string(row));
    // This is a view and not a copy, so decoded must stay alive until the value has been parsed.
    const std::string_view stripped = crnn::strip_coordinate_label(decoded->text, row);
    log().debug("CRNN stripped: '{}'", stripped);
    const auto value = crnn::coordinate_value(stripped);
    if (!value) return std::nullopt;
    return CoordinateReading{*value, decoded->confidence};
}

namespace {
std::mutex g_recogniser_mutex;  // guards g_settings and g_recogniser
std::optional<RecogniserSettings> g_settings;
std::unique_ptr<TextRecogniser> g_recogniser;
}  // namespace

// Built at the first call, under the mutex, so that threads racing here share one instance. It is
// not replaced afterwards, which keeps the returned reference valid while the program runs.
TextRecogniser& text_recogniser() {
    std::lock_guard lock(g_recogniser_mutex);
    if (!g_recogniser)
        g_recogniser = std::make_unique<TextRecogniser>(g_settings ? *g_settings : default_recogniser_settings());
    return *g_recogniser;
}

// Takes effect only before the first text_recogniser call. After that the given settings are
// dropped with a warning, because the existing recogniser keeps its own copy.
void configure_text_recogniser(RecogniserSettings settings) {
    std::lock_guard lock(g_recogniser_mutex);
    if (g_recogniser) {
        log().warning("The text recogniser is in use; new settings apply at the next start");
        return;
    }
    g_settings = std::move(settings);
}

}  // namespace quillane

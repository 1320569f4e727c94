#pragma once
// The CRNN text recogniser: turns a crop of one line of game text (a tool name, a nameplate, a
// coordinate row) into a string with a confidence. One recogniser serves the whole process
// (text_recogniser()); it loads its model at first use in the job "crnn-load" (long queue) and until
// the model is ready every call answers none at once, so a detector never waits for a load
// or a download. A failed load is not retried until the program restarts.
//
// The model file lives in the model folder under the release's name with the first eight digits
// of its digest; a cached file is used when its full SHA-256 matches the pinned one, otherwise it
// is fetched from the model address into "<name>.tmp", checked and renamed. The marker
// "~/.quillane/.ort_broken", left by an earlier runtime failure, keeps the recogniser off.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "ocr/recogniser/crnn_pipeline.h"
#include "ocr/recogniser/inference_backend.h"

namespace quillane {

struct ModelFetch {
    bool ok = false;
    std::string body;
    std::string error;  // why not, for the log
};
// Fetches the model address (https only; the program passes its verified downloader).
using ModelFetcher = std::function<ModelFetch(const std::string& url)>;

struct RecogniserSettings {
    std::string model_url;     // where the model is fetched from; empty: never fetched
    std::string model_sha256;  // the model's full digest, 64 lower-case hexadecimal digits
    std::filesystem::path models_dir;
    std::filesystem::path broken_marker;
    ModelFetcher fetch;
    BackendFactory open_backend;
};

// The defaults: the model address and digest the build was configured with (none in a source
// build: the model is not shipped), "~/.quillane/models", "~/.quillane/.ort_broken" and the OpenCV
// dnn engine; no fetcher.
RecogniserSettings default_recogniser_settings();

// "crnn_mobilenet_v3_large_static_8_bit-" + the digest's first eight digits + ".onnx".
std::string crnn_model_file_name(std::string_view sha256);

struct CoordinateReading {
    long long value = 0;
    double confidence = 0.0;
};

class TextRecogniser;

// The wide recognition as steps: first the first batch region alone, then the whole line. A
// caller that can decide from the first result stops there and saves the second inference.
class WideRecognitionSteps {
public:
    // The next result, or none when the sequence has ended.
    std::optional<crnn::Recognition> next();

private:
    friend class TextRecogniser;
    std::shared_ptr<InferenceBackend> backend_;
    std::optional<crnn::WideBatches> batches_;
    double min_confidence_ = 0.3;
    int step_ = 0;
    std::optional<crnn::Recognition> first_;
};

class TextRecogniser {
public:
    explicit TextRecogniser(RecogniserSettings settings);
    ~TextRecogniser();
    TextRecogniser(const TextRecogniser&) = delete;
    TextRecogniser& operator=(const TextRecogniser&) = delete;

    // True when the model is loaded; the first call starts the load.
    bool is_available();
    // Blocks until a started load has ended; whether the model is loaded. For tests and benchmarks.
    bool wait_until_loaded();

    // One segment on the colour path; text beyond 128 columns (at height 32) is cut off.
    std::optional<crnn::Recognition> recognize_text(const cv::Mat& crop, double min_confidence = 0.3);
    // The gray path, word-segmented, every region in one batch: the texts joined by single blanks,
    // the confidence their mean.
    std::optional<crnn::Recognition> recognize_text_wide(const cv::Mat& crop, double min_confidence = 0.3);
    WideRecognitionSteps recognize_text_wide_iter(const cv::Mat& crop, double min_confidence = 0.3);
    // A coordinate row; row "lon" or "lat" strips that label. No minimum confidence.
    std::optional<CoordinateReading> recognize_coordinate(const cv::Mat& crop, std::string_view row = {});

    struct State;

private:
    std::shared_ptr<InferenceBackend> ensure_session();
    std::shared_ptr<State> state_;
};

// The process's recogniser. configure_text_recogniser replaces its settings; it is called once
// at start-up, before any detector runs.
TextRecogniser& text_recogniser();
void configure_text_recogniser(RecogniserSettings settings);

// Recognises the items of a gray batch: kept texts joined by blanks, their mean confidence.
std::optional<crnn::Recognition> infer_gray_batch(InferenceBackend& backend, const cv::Mat& gray,
                                                  const std::vector<crnn::ColumnRange>& regions, double min_confidence);

}  // namespace quillane

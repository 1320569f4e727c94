#pragma once
// A text recogniser over a scripted inference engine: each run of the engine spells the next
// entry of its script, one text per batch item, with the top class of every step at a chosen
// probability, and records what it was asked. The recogniser above it is the real one, so its
// preparation, decoding and steps are those of the program.
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/file_hash.h"
#include "ocr/recogniser/text_recogniser.h"
#include "support/temp_dir.h"

namespace quillane::testing {

inline int class_of(const std::string& character) {
    const auto& v = crnn::vocabulary();
    for (std::size_t i = 0; i < v.size(); ++i)
        if (v[i] == character) return static_cast<int>(i);
    return crnn::BLANK_CLASS;
}

// One item's scores: per step the given class scores `margin` above every other class.
inline std::vector<float> item_scores(const std::vector<int>& classes, float margin = 8.0F) {
    std::vector<float> scores(classes.size() * crnn::CLASS_COUNT, 0.0F);
    for (std::size_t t = 0; t < classes.size(); ++t)
        scores[t * crnn::CLASS_COUNT + static_cast<std::size_t>(classes[t])] = margin;
    return scores;
}

// The margin at which the top class of a step has the given probability.
inline float margin_for(double probability) {
    return static_cast<float>(std::log(probability * (crnn::CLASS_COUNT - 1) / (1.0 - probability)));
}

// Steps that spell text, a blank between every two characters.
inline std::vector<int> spelled(const std::string& text, std::size_t steps = 32) {
    std::vector<int> classes;
    for (char c : text) {
        classes.push_back(class_of(std::string(1, c)));
        classes.push_back(crnn::BLANK_CLASS);
    }
    classes.resize(steps, crnn::BLANK_CLASS);
    return classes;
}

// A scripted engine: per run, one spelled text per item from the script's next entry; a run past
// the script's end fails.
class ScriptedBackend final : public InferenceBackend {
public:
    explicit ScriptedBackend(std::vector<std::vector<std::string>> runs, int classes = crnn::CLASS_COUNT)
        : runs_(std::move(runs)), classes_(classes) {}
    std::string input_name() const override { return "input"; }
    std::optional<int> output_classes() const override { return classes_; }
    std::optional<InferenceOutput> run(const std::vector<float>& input, int items) override {
        std::lock_guard lock(mutex_);
        item_counts.push_back(items);
        inputs.push_back(input);
        if (runs_.empty()) return std::nullopt;
        auto texts = runs_.front();
        runs_.erase(runs_.begin());
        InferenceOutput out{{}, items, 32, crnn::CLASS_COUNT};
        for (int i = 0; i < items; ++i) {
            const auto s = item_scores(
                spelled(i < static_cast<int>(texts.size()) ? texts[static_cast<std::size_t>(i)] : ""), margin);
            out.scores.insert(out.scores.end(), s.begin(), s.end());
        }
        return out;
    }
    // Appends runs to the script.
    void script(std::vector<std::vector<std::string>> runs) {
        std::lock_guard lock(mutex_);
        runs_.insert(runs_.end(), runs.begin(), runs.end());
    }
    std::size_t runs() {
        std::lock_guard lock(mutex_);
        return item_counts.size();
    }
    std::mutex mutex_;  // guards the script and the recorded runs
    std::vector<int> item_counts;
    std::vector<std::vector<float>> inputs;
    float margin = 8.0F;  // set before the runs it applies to

private:
    std::vector<std::vector<std::string>> runs_;
    int classes_;
};

inline BackendFactory returning(std::shared_ptr<ScriptedBackend> backend) {
    return [backend](const std::filesystem::path&, std::string&) -> std::unique_ptr<InferenceBackend> {
        struct Forward final : InferenceBackend {
            std::shared_ptr<ScriptedBackend> inner;
            std::string input_name() const override { return inner->input_name(); }
            std::optional<int> output_classes() const override { return inner->output_classes(); }
            std::optional<InferenceOutput> run(const std::vector<float>& in, int n) override {
                return inner->run(in, n);
            }
        };
        auto forward = std::make_unique<Forward>();
        forward->inner = backend;
        return forward;
    };
}

// Settings over a temp folder with a model file of the given bytes cached, opened by backend.
inline RecogniserSettings cached_settings(const TempDir& dir, const std::string& bytes, BackendFactory backend) {
    RecogniserSettings settings;
    settings.models_dir = dir.path() / "models";
    settings.broken_marker = dir.path() / ".ort_broken";
    settings.model_sha256 = compute_bytes_hash(bytes);
    settings.open_backend = std::move(backend);
    std::filesystem::create_directories(settings.models_dir);
    write_file(settings.models_dir / crnn_model_file_name(settings.model_sha256), bytes);
    return settings;
}

// A loaded recogniser over a scripted engine.
struct LoadedRecogniser {
    explicit LoadedRecogniser(std::vector<std::vector<std::string>> runs)
        : backend(std::make_shared<ScriptedBackend>(std::move(runs))),
          recogniser(cached_settings(dir, "model", returning(backend))) {
        recogniser.is_available();
        recogniser.wait_until_loaded();
    }
    TempDir dir;
    std::shared_ptr<ScriptedBackend> backend;
    TextRecogniser recogniser;
};

}  // namespace quillane::testing

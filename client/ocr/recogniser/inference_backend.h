#pragma once
// What the text recogniser needs of an inference engine: a loaded network with the recogniser's
// interface (N x 3 x 32 x 128 floats in, N x T x classes scores out). The default engine is
// OpenCV's dnn module (opencv_dnn_backend.h); tests put a scripted one in its place.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillane {

// Scores of a whole batch, item-major: items x steps x classes.
struct InferenceOutput {
    std::vector<float> scores;
    int items = 0;
    int steps = 0;
    int classes = 0;
};

class InferenceBackend {
public:
    virtual ~InferenceBackend() = default;
    // The name of the network's first input.
    virtual std::string input_name() const = 0;
    // The last dimension of the first output when the model fixes it; none when it is symbolic.
    virtual std::optional<int> output_classes() const = 0;
    // input holds items x 3 x 32 x 128 floats. None when the inference fails.
    virtual std::optional<InferenceOutput> run(const std::vector<float>& input, int items) = 0;
};

// Opens the model file; on failure none, with the reason in error.
using BackendFactory =
    std::function<std::unique_ptr<InferenceBackend>(const std::filesystem::path& model, std::string& error)>;

}  // namespace quillane

/*
 * Loads an ONNX model from disk into an OpenCV dnn network and runs float batches through it on
 * the CPU. The opener reads the whole file, rewrites the bytes in memory, imports the result and
 * hands the network, its input name and its class count to the backend object. From then on a
 * batch is cut into single items, which go through the network one after another under a mutex,
 * and their scores are joined in item order. An OpenCV exception during import or inference
 * becomes an empty result.
 */
#include "ocr/recogniser/opencv_dnn_backend.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include <opencv2/dnn.hpp>

#include "ocr/recogniser/crnn_pipeline.h"
#include "ocr/recogniser/onnx_graph_rewrite.h"

namespace quillane {
namespace {

class OpenCvDnnBackend final : public InferenceBackend {
public:
    OpenCvDnnBackend(cv::dnn::Net net, std::string input_name, int classes)
        : net_(std::move(net)), input_name_(std::move(input_name)), classes_(classes) {}

    std::string input_name() const override { return input_name_; }
    // A class count of 0, meaning a symbolic or unknown last dimension, is reported as none, so
    // load_model skips its class check for such a model.
    std::optional<int> output_classes() const override {
        return classes_ > 0 ? std::optional<int>(classes_) : std::nullopt;
    }

    std::optional<InferenceOutput> run(const std::vector<float>& input, int items) override {
        constexpr std::size_t item_size = 3U * crnn::INPUT_HEIGHT * crnn::INPUT_WIDTH;
        // The exact length keeps the pointer arithmetic below inside input: with items = 2 the
        // second item starts at item_size and ends at 2 * item_size.
        if (items <= 0 || input.size() != item_size * static_cast<std::size_t>(items)) return std::nullopt;
        InferenceOutput output;
        output.items = items;
        std::lock_guard lock(mutex_);
        try {
            // The importer's LSTM takes one item at a time.
            for (int i = 0; i < items; ++i) {
                const int sizes[] = {1, 3, crnn::INPUT_HEIGHT, crnn::INPUT_WIDTH};
                // The Mat wraps the caller's floats without copying them, so input has to stay
                // alive and unchanged until forward returns.
                cv::Mat blob(4, sizes, CV_32F,
                             const_cast<float*>(input.data() + item_size * static_cast<std::size_t>(i)));
                net_.setInput(blob, input_name_);
                cv::Mat scores = net_.forward();
                // The scores are copied below as one flat run from a single pointer, which needs
                // contiguous memory.
                if (!scores.isContinuous()) scores = scores.clone();
                const int classes = scores.size[scores.dims - 1];
                // All dimensions but the last fold into steps: an output of 1 x 20 x 50 holds 1000
                // scores and gives 20 steps.
                const int steps = static_cast<int>(scores.total() / static_cast<std::size_t>(classes));
                if (i == 0) {
                    output.steps = steps;
                    output.classes = classes;
                    output.scores.reserve(scores.total() * static_cast<std::size_t>(items));
                } else if (steps != output.steps || classes != output.classes) {
                    // Readers find item i at i * steps * classes, so one item of another shape
                    // makes the whole batch unusable.
                    return std::nullopt;
                }
                const auto* data = scores.ptr<float>();
                output.scores.insert(output.scores.end(), data, data + scores.total());
            }
        } catch (const cv::Exception&) {
            return std::nullopt;
        }
        return output;
    }

private:
    std::mutex mutex_;  // guards net_: a forward pass changes the network's buffers
    cv::dnn::Net net_;
    std::string input_name_;
    int classes_;
};

}  // namespace

std::unique_ptr<InferenceBackend> open_opencv_dnn_backend(const std::filesystem::path& model, std::string& error) {
    std::ifstream in(model, std::ios::binary);
    if (!in) {
        error = "cannot open " + model.string();
        return nullptr;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto rewritten = rewrite_onnx_for_opencv(bytes, error);
    if (!rewritten) return nullptr;
    try {
        const std::vector<uchar> buffer(rewritten->bytes.begin(), rewritten->bytes.end());
        cv::dnn::Net net = cv::dnn::readNetFromONNX(buffer);
        if (net.empty()) {
            error = "the model cannot be imported";
            return nullptr;
        }
        net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
        return std::make_unique<OpenCvDnnBackend>(std::move(net), rewritten->input_name, rewritten->output_last_dim);
    } catch (const cv::Exception& e) {
        error = e.what();
        return nullptr;
    }
}

}  // namespace quillane

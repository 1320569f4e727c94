#pragma once
// The recogniser's default inference engine: OpenCV's dnn module over the ONNX model. OpenCV 4.6
// cannot import the quantised model's form as it is, nor run a batch through its LSTM, so the
// graph is rewritten in memory before the import (onnx_graph_rewrite.h) and a batch is run one
// item at a time.
#include <filesystem>
#include <memory>
#include <string>

#include "ocr/recogniser/inference_backend.h"

namespace quillane {

// None on failure, with the reason in error.
std::unique_ptr<InferenceBackend> open_opencv_dnn_backend(const std::filesystem::path& model, std::string& error);

}  // namespace quillane

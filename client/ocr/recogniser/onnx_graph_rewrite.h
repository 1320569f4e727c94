#pragma once
// Rewrites an ONNX model into the float form OpenCV 4.6's importer reads: weight dequantisation
// of constant tensors folded into float initialisers, activation quantise/dequantise pairs
// dropped, and the axes inputs of Squeeze and Unsqueeze turned into attributes.
#include <optional>
#include <string>
#include <string_view>

namespace quillane {

struct RewrittenModel {
    std::string bytes;        // the serialised rewritten model
    std::string input_name;   // the first input that is not an initialiser
    int output_last_dim = 0;  // the first output's last dimension; 0 when symbolic or unknown
};

// None when the bytes are not a model, with the reason in error.
std::optional<RewrittenModel> rewrite_onnx_for_opencv(std::string_view model_bytes, std::string& error);

}  // namespace quillane

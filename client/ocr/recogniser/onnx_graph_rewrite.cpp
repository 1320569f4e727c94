/*
 * Rewrites a serialised ONNX model so that quantised weights become float constants and constant
 * axes become node attributes, then serialises it again. rewrite_onnx_for_opencv parses the bytes
 * and runs the Rewriter's steps in place on the parsed graph: weights are dequantised, quantise
 * and dequantise pairs on activations are cut out, axes are moved, and tensors left without a
 * reader are dropped last. The steps share a map of constants and a set of nodes to remove, both
 * holding pointers into the graph. A failure returns no model and puts the reason in error.
 */
#include "ocr/recogniser/onnx_graph_rewrite.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include <onnx/onnx_pb.h>

namespace quillane {
namespace {

constexpr int FLOAT = onnx::TensorProto::FLOAT;

// ONNX stores a tensor either as raw bytes or in a typed field, and the 8-bit types share
// int32_data. An unsupported type gives an empty result, which fold_weight_dequantisation detects
// by comparing the size with element_count.
std::vector<double> tensor_values(const onnx::TensorProto& tensor) {
    std::vector<double> values;
    const std::string& raw = tensor.raw_data();
    // The argument serves only to pass the element type. memcpy is used because the bytes of a
    // string need not be aligned for that type.
    const auto from_raw = [&](auto sample) {
        using T = decltype(sample);
        const std::size_t count = raw.size() / sizeof(T);
        values.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            T value;
            std::memcpy(&value, raw.data() + i * sizeof(T), sizeof(T));
            values[i] = static_cast<double>(value);
        }
    };
    switch (tensor.data_type()) {
        case onnx::TensorProto::FLOAT:
            if (!raw.empty()) from_raw(float{});
            else values.assign(tensor.float_data().begin(), tensor.float_data().end());
            break;
        case onnx::TensorProto::INT8:
            if (!raw.empty()) from_raw(std::int8_t{});
            else values.assign(tensor.int32_data().begin(), tensor.int32_data().end());
            break;
        case onnx::TensorProto::UINT8:
            if (!raw.empty()) from_raw(std::uint8_t{});
            else values.assign(tensor.int32_data().begin(), tensor.int32_data().end());
            break;
        case onnx::TensorProto::INT32:
            if (!raw.empty()) from_raw(std::int32_t{});
            else values.assign(tensor.int32_data().begin(), tensor.int32_data().end());
            break;
        case onnx::TensorProto::INT64:
            if (!raw.empty()) from_raw(std::int64_t{});
            else values.assign(tensor.int64_data().begin(), tensor.int64_data().end());
            break;
        default: break;
    }
    return values;
}

// A tensor without dimensions is a scalar, and the starting value of 1 counts it correctly.
std::int64_t element_count(const onnx::TensorProto& tensor) {
    std::int64_t count = 1;
    for (auto dim : tensor.dims()) count *= dim;
    return count;
}

// Edits the graph it is given without owning it, so the graph must outlive the object. Nodes are
// first marked in removed_ and deleted after the loop, because deleting during a walk over
// graph_.node() would disturb it.
class Rewriter {
public:
    explicit Rewriter(onnx::GraphProto& graph) : graph_(graph) {
        for (auto& tensor : *graph_.mutable_initializer()) initializers_[tensor.name()] = &tensor;
    }

    // Computes (value - zero) * scale ahead of time and stores the result under the node's output
    // name, so the nodes reading it need no change. A quantised 10 with zero point 2 and scale 0.5
    // becomes 4. On false some nodes may still be marked, so the object should not be used
    // further.
    bool fold_weight_dequantisation(std::string& error) {
        std::vector<onnx::TensorProto> folded;
        for (const auto& node : graph_.node()) {
            if (node.op_type() != "DequantizeLinear" || !initializers_.count(node.input(0))) continue;
            const auto& x = *initializers_.at(node.input(0));
            if (node.input_size() < 2 || !initializers_.count(node.input(1))) {
                error = "DequantizeLinear of " + node.input(0) + " without a constant scale";
                return false;
            }
            const auto data = tensor_values(x);
            const auto scale = tensor_values(*initializers_.at(node.input(1)));
            std::vector<double> zero(scale.size(), 0.0);
            if (node.input_size() > 2 && !node.input(2).empty() && initializers_.count(node.input(2)))
                zero = tensor_values(*initializers_.at(node.input(2)));
            if (scale.empty() || zero.size() != scale.size() ||
                static_cast<std::int64_t>(data.size()) != element_count(x)) {
                error = "DequantizeLinear of " + node.input(0) + " with unusable parameters";
                return false;
            }
            // Per-axis scales vary along axis (1 unless given); the stride is the product of the
            // dimensions after it.
            std::int64_t axis = 1;
            for (const auto& attribute : node.attribute())
                if (attribute.name() == "axis") axis = attribute.i();
            if (axis < 0) axis += x.dims_size();
            // For dimensions 4 x 3 x 2 and axis 1, inner is 2. Element 9 then gives 9 / 2 = 4 and
            // 4 % 3 = 1, so it uses the second scale.
            std::int64_t inner = 1;
            for (int d = static_cast<int>(axis) + 1; d < x.dims_size(); ++d) inner *= x.dims(d);
            onnx::TensorProto tensor;
            tensor.set_name(node.output(0));
            tensor.set_data_type(FLOAT);
            *tensor.mutable_dims() = x.dims();
            std::string raw(data.size() * sizeof(float), '\0');
            for (std::size_t i = 0; i < data.size(); ++i) {
                const std::size_t channel =
                    scale.size() == 1 ? 0
                                      : static_cast<std::size_t>(static_cast<std::int64_t>(i) / inner) % scale.size();
                const auto value = static_cast<float>((data[i] - zero[channel]) * scale[channel]);
                std::memcpy(raw.data() + i * sizeof(float), &value, sizeof(float));
            }
            tensor.set_raw_data(std::move(raw));
            folded.push_back(std::move(tensor));
            removed_.insert(&node);
        }
        drop_removed_nodes();
        // New constants are added after the loop because initializers_ is being read in it; the
        // refresh then makes them known to the later steps.
        for (auto& tensor : folded) *graph_.add_initializer() = std::move(tensor);
        refresh_initializers();
        return true;
    }

    // Consumers then read the tensor that went into the pair, so activations stay float and are no
    // longer rounded to quantised steps. Constant inputs are left alone here.
    void drop_activation_pairs() {
        std::map<std::string, std::vector<const onnx::NodeProto*>> consumers;
        for (const auto& node : graph_.node())
            for (const auto& input : node.input()) consumers[input].push_back(&node);
        std::map<std::string, std::string> renamed;
        for (const auto& node : graph_.node()) {
            if (node.op_type() != "QuantizeLinear" || initializers_.count(node.input(0))) continue;
            const auto& users = consumers[node.output(0)];
            // One reader of another kind still needs the quantised tensor, so the pair is kept in
            // that case, as it is when nothing reads it.
            bool all_dequantise = !users.empty();
            for (const auto* user : users) all_dequantise = all_dequantise && user->op_type() == "DequantizeLinear";
            if (!all_dequantise) continue;
            removed_.insert(&node);
            for (const auto* user : users) {
                removed_.insert(user);
                renamed[user->output(0)] = node.input(0);
            }
        }
        drop_removed_nodes();
        // Pairs can follow one another. If b was renamed to a and d to b, looking up d has to go
        // on to a, because b is no longer produced either.
        const auto resolve = [&](std::string name) {
            for (auto it = renamed.find(name); it != renamed.end(); it = renamed.find(name)) name = it->second;
            return name;
        };
        for (auto& node : *graph_.mutable_node())
            for (auto& input : *node.mutable_input()) input = resolve(input);
        // A graph output may itself have come from a removed node, so it takes the name of the
        // tensor that is still produced.
        for (auto& output : *graph_.mutable_output()) output.set_name(resolve(output.name()));
    }

    // Nodes whose axes are computed at run time keep them as an input, since an attribute can hold
    // constants only.
    void axes_inputs_to_attributes() {
        for (auto& node : *graph_.mutable_node()) {
            const bool takes_axes =
                node.op_type() == "Squeeze" || node.op_type() == "Unsqueeze" || node.op_type().rfind("Reduce", 0) == 0;
            if (!takes_axes || node.input_size() < 2 || !initializers_.count(node.input(1))) continue;
            auto* attribute = node.add_attribute();
            attribute->set_name("axes");
            attribute->set_type(onnx::AttributeProto::INTS);
            for (double axis : tensor_values(*initializers_.at(node.input(1))))
                attribute->add_ints(static_cast<std::int64_t>(axis));
            // Relies on the axes being the last input as well as the second. The tensor itself
            // stays in the graph until drop_unused_initializers.
            node.mutable_input()->RemoveLast();
        }
    }

    // Initialisers no node reads any more (the quantised weights), and their graph inputs.
    void drop_unused_initializers() {
        // Has to run after the other steps, as they are what leaves quantised weights, scales and
        // axes without a reader. Graph outputs count as readers, so a constant returned directly
        // is kept.
        std::set<std::string> used;
        for (const auto& node : graph_.node())
            for (const auto& input : node.input()) used.insert(input);
        for (const auto& output : graph_.output()) used.insert(output.name());
        auto* tensors = graph_.mutable_initializer();
        // Going backwards keeps the indices still to be visited valid after a deletion.
        for (int i = tensors->size() - 1; i >= 0; --i)
            if (!used.count(tensors->Get(i).name())) tensors->DeleteSubrange(i, 1);
        auto* inputs = graph_.mutable_input();
        for (int i = inputs->size() - 1; i >= 0; --i)
            if (!used.count(inputs->Get(i).name())) inputs->DeleteSubrange(i, 1);
        refresh_initializers();
    }

private:
    // Compares addresses, so it works only on the nodes that were marked, not on copies. Clearing
    // the set matters because its pointers dangle once the nodes are deleted.
    void drop_removed_nodes() {
        auto* nodes = graph_.mutable_node();
        for (int i = nodes->size() - 1; i >= 0; --i)
            if (removed_.count(&nodes->Get(i))) nodes->DeleteSubrange(i, 1);
        removed_.clear();
    }
    void refresh_initializers() {
        initializers_.clear();
        for (auto& tensor : *graph_.mutable_initializer()) initializers_[tensor.name()] = &tensor;
    }

    onnx::GraphProto& graph_;
    // Constants by name. Adding or deleting initialisers calls for refresh_initializers, or
    // entries would be missing or dangling.
    std::map<std::string, onnx::TensorProto*> initializers_;
    std::set<const onnx::NodeProto*> removed_;
};

}  // namespace

std::optional<RewrittenModel> rewrite_onnx_for_opencv(std::string_view model_bytes, std::string& error) {
    onnx::ModelProto model;
    if (!model.ParseFromArray(model_bytes.data(), static_cast<int>(model_bytes.size()))) {
        error = "not an ONNX model";
        return std::nullopt;
    }
    auto& graph = *model.mutable_graph();
    // The rewriter changes the graph inside model, so serialising model below writes the edited
    // version.
    Rewriter rewriter(graph);
    if (!rewriter.fold_weight_dequantisation(error)) return std::nullopt;
    rewriter.drop_activation_pairs();
    rewriter.axes_inputs_to_attributes();
    rewriter.drop_unused_initializers();

    RewrittenModel out;
    // Some ONNX models list their constants among the graph inputs too, so the first input that is
    // not a constant is taken as the real one.
    std::set<std::string> constants;
    for (const auto& tensor : graph.initializer()) constants.insert(tensor.name());
    for (const auto& input : graph.input())
        if (!constants.count(input.name())) {
            out.input_name = input.name();
            break;
        }
    if (out.input_name.empty() || graph.output_size() == 0) {
        error = "the model has no input or no output";
        return std::nullopt;
    }
    // A symbolic last dimension has no value, and output_last_dim is then not set here.
    const auto& shape = graph.output(0).type().tensor_type().shape();
    if (shape.dim_size() > 0 && shape.dim(shape.dim_size() - 1).has_dim_value())
        out.output_last_dim = static_cast<int>(shape.dim(shape.dim_size() - 1).dim_value());
    if (!model.SerializeToString(&out.bytes)) {
        error = "the rewritten model cannot be written";
        return std::nullopt;
    }
    return out;
}

}  // namespace quillane

#!/usr/bin/python3
"""Writes the text recogniser's test models into the folder given as the only argument.

Each model has the recogniser's interface, N x 3 x 32 x 128 floats in and N x 32 x classes scores
out, and the forms the real 8-bit model uses: a weight behind DequantizeLinear, an activation
QuantizeLinear/DequantizeLinear pair, a squeeze-excite block (GlobalAveragePool, HardSigmoid, Mul),
HardSwish, ReduceMean, a Squeeze whose axes are an input, Transpose, Reshape, a 2-layer
bidirectional LSTM and MatMul.

  crnn_qdq.onnx     the quantised form
  crnn_float.onnx   its float twin: the same graph with the weight already dequantised, no
                    activation pair and the Squeeze axes as an attribute
  crnn_100.onnx     the float twin with 100 output classes
  input.bin         one input item, float32
  reference.bin     the float twin's output for it computed with numpy, float32
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

HIDDEN = 6
CHANNELS = 8


def weights(classes):
    rng = np.random.default_rng(20240611)
    w = {}
    w["conv_q"] = rng.integers(-127, 128, size=(CHANNELS, 3, 3, 3)).astype(np.int8)
    w["conv_scale"] = np.float32(0.004)
    w["conv_b"] = rng.normal(0, 0.1, CHANNELS).astype(np.float32)
    w["se1_w"] = rng.normal(0, 0.5, (4, CHANNELS, 1, 1)).astype(np.float32)
    w["se1_b"] = rng.normal(0, 0.1, 4).astype(np.float32)
    w["se2_w"] = rng.normal(0, 0.5, (CHANNELS, 4, 1, 1)).astype(np.float32)
    w["se2_b"] = rng.normal(0, 0.1, CHANNELS).astype(np.float32)
    for layer, size in (("l1", CHANNELS), ("l2", 2 * HIDDEN)):
        w[layer + "_W"] = rng.normal(0, 0.4, (2, 4 * HIDDEN, size)).astype(np.float32)
        w[layer + "_R"] = rng.normal(0, 0.4, (2, 4 * HIDDEN, HIDDEN)).astype(np.float32)
        w[layer + "_B"] = rng.normal(0, 0.1, (2, 8 * HIDDEN)).astype(np.float32)
    w["fc"] = rng.normal(0, 1.0, (2 * HIDDEN, classes)).astype(np.float32)
    return w


def build(w, quantised):
    init = []
    nodes = []

    def const(name, value):
        init.append(numpy_helper.from_array(np.asarray(value), name))

    if quantised:
        const("conv_q", w["conv_q"])
        const("conv_scale", w["conv_scale"])
        const("conv_zero", np.int8(0))
        nodes.append(helper.make_node("DequantizeLinear", ["conv_q", "conv_scale", "conv_zero"], ["conv_w"]))
    else:
        const("conv_w", w["conv_q"].astype(np.float32) * w["conv_scale"])
    const("conv_b", w["conv_b"])
    nodes.append(helper.make_node("Conv", ["input", "conv_w", "conv_b"], ["c1"], kernel_shape=[3, 3], pads=[1, 1, 1, 1],
                                  strides=[8, 4]))
    nodes.append(helper.make_node("HardSwish", ["c1"], ["hs"]))
    feature = "hs"
    if quantised:
        const("act_scale", np.float32(0.02))
        const("act_zero", np.uint8(128))
        nodes.append(helper.make_node("QuantizeLinear", ["hs", "act_scale", "act_zero"], ["hs_q"]))
        nodes.append(helper.make_node("DequantizeLinear", ["hs_q", "act_scale", "act_zero"], ["hs_dq"]))
        feature = "hs_dq"
    for name in ("se1_w", "se1_b", "se2_w", "se2_b"):
        const(name, w[name])
    nodes += [
        helper.make_node("GlobalAveragePool", [feature], ["gap"]),
        helper.make_node("Conv", ["gap", "se1_w", "se1_b"], ["se1"], kernel_shape=[1, 1]),
        helper.make_node("Relu", ["se1"], ["se1r"]),
        helper.make_node("Conv", ["se1r", "se2_w", "se2_b"], ["se2"], kernel_shape=[1, 1]),
        helper.make_node("HardSigmoid", ["se2"], ["gate"], alpha=1.0 / 6, beta=0.5),
        # The gate first: OpenCV 4.6 gives a broadcast Mul the shape of its first operand.
        helper.make_node("Mul", ["gate", feature], ["se"]),
        helper.make_node("ReduceMean", ["se"], ["pooled"], axes=[2], keepdims=1),
    ]
    if quantised:
        const("squeeze_axes", np.array([2], dtype=np.int64))
        nodes.append(helper.make_node("Squeeze", ["pooled", "squeeze_axes"], ["seq"]))
    else:
        # The float twin's form that OpenCV reads as it is: a Reshape to 1 x 8 x 32 (OpenCV runs
        # one item at a time, and so do the reshapes after the LSTMs).
        const("seq_shape", np.array([1, CHANNELS, 32], dtype=np.int64))
        nodes.append(helper.make_node("Reshape", ["pooled", "seq_shape"], ["seq"]))
    nodes.append(helper.make_node("Transpose", ["seq"], ["steps"], perm=[2, 0, 1]))
    source = "steps"
    for layer in ("l1", "l2"):
        for part in ("W", "R", "B"):
            const(f"{layer}_{part}", w[f"{layer}_{part}"])
        nodes += [
            helper.make_node("LSTM", [source, f"{layer}_W", f"{layer}_R", f"{layer}_B"], [f"{layer}_y"],
                             hidden_size=HIDDEN, direction="bidirectional"),
            helper.make_node("Transpose", [f"{layer}_y"], [f"{layer}_t"], perm=[0, 2, 1, 3]),
        ]
        const(f"{layer}_shape", np.array([32, 1, 2 * HIDDEN], dtype=np.int64))
        nodes.append(helper.make_node("Reshape", [f"{layer}_t", f"{layer}_shape"], [f"{layer}_out"]))
        source = f"{layer}_out"
    const("fc", w["fc"])
    nodes += [
        helper.make_node("Transpose", [source], ["batch_first"], perm=[1, 0, 2]),
        helper.make_node("MatMul", ["batch_first", "fc"], ["logits"]),
    ]
    classes = w["fc"].shape[1]
    graph = helper.make_graph(
        nodes, "crnn_test",
        [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, 32, 128])],
        [helper.make_tensor_value_info("logits", TensorProto.FLOAT, [1, 32, classes])], init)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 14)])
    model.ir_version = 7
    onnx.checker.check_model(model)
    return model


def sigmoid(x):
    return 1.0 / (1.0 + np.exp(-x))


def lstm_direction(x, W, R, B, reverse):
    steps = range(x.shape[0] - 1, -1, -1) if reverse else range(x.shape[0])
    h = np.zeros((x.shape[1], HIDDEN))
    c = np.zeros((x.shape[1], HIDDEN))
    out = np.zeros((x.shape[0], x.shape[1], HIDDEN))
    for t in steps:
        gates = x[t] @ W.T + h @ R.T + B[: 4 * HIDDEN] + B[4 * HIDDEN:]
        i, o, f, g = np.split(gates, 4, axis=1)
        c = sigmoid(f) * c + sigmoid(i) * np.tanh(g)
        h = sigmoid(o) * np.tanh(c)
        out[t] = h
    return out


def reference(w, x):
    x = x.astype(np.float64)
    kernel = w["conv_q"].astype(np.float64) * np.float64(w["conv_scale"])
    padded = np.pad(x, ((0, 0), (0, 0), (1, 1), (1, 1)))
    n = x.shape[0]
    rows, cols = 4, 32
    conv = np.zeros((n, CHANNELS, rows, cols))
    for r in range(rows):
        for q in range(cols):
            patch = padded[:, :, r * 8: r * 8 + 3, q * 4: q * 4 + 3]
            conv[:, :, r, q] = np.einsum("nchw,kchw->nk", patch, kernel)
    conv += w["conv_b"][None, :, None, None]
    hs = conv * np.clip(conv / 6 + 0.5, 0, 1)
    gap = hs.mean(axis=(2, 3))
    se1 = np.maximum(gap @ w["se1_w"][:, :, 0, 0].T + w["se1_b"], 0)
    gate = np.clip((se1 @ w["se2_w"][:, :, 0, 0].T + w["se2_b"]) / 6 + 0.5, 0, 1)
    seq = (hs * gate[:, :, None, None]).mean(axis=2)  # N x 8 x 32
    source = seq.transpose(2, 0, 1)  # 32 x N x 8
    for layer in ("l1", "l2"):
        W, R, B = w[layer + "_W"], w[layer + "_R"], w[layer + "_B"]
        forward = lstm_direction(source, W[0], R[0], B[0], False)
        backward = lstm_direction(source, W[1], R[1], B[1], True)
        source = np.concatenate([forward, backward], axis=2)
    return (source.transpose(1, 0, 2) @ w["fc"]).astype(np.float32)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    w = weights(127)
    onnx.save(build(w, True), os.path.join(out, "crnn_qdq.onnx"))
    onnx.save(build(w, False), os.path.join(out, "crnn_float.onnx"))
    onnx.save(build(weights(100), False), os.path.join(out, "crnn_100.onnx"))
    x = np.random.default_rng(7).uniform(-2.3, 1.1, (1, 3, 32, 128)).astype(np.float32)
    x.tofile(os.path.join(out, "input.bin"))
    reference(w, x).tofile(os.path.join(out, "reference.bin"))


if __name__ == "__main__":
    main()

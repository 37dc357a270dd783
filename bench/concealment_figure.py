#!/usr/bin/python3
"""Draws the frame-loss figure from the data concealment_quality writes.

    bench/concealment_figure.py DATA_DIR OUT.svg

Left: segmental SNR against the decode without loss, over the whole stream,
at each random loss rate, for the concealment and each naive answer.
Right: one burst of three lost frames as waveforms: the decode without
loss, the concealment and the naive answers, the lost frames shaded.
"""
import csv
import sys

import matplotlib

matplotlib.use("svg")
import matplotlib.pyplot as plt  # noqa: E402

METHODS = ["concealment", "zero frame", "previous frame", "silence"]
LABELS = {
    "concealment": "concealment",
    "zero frame": "zero frame decoded",
    "previous frame": "previous frame decoded again",
    "silence": "silence, state untouched",
}
COLORS = {"lossless": "0.25", "concealment": "tab:blue", "zero frame": "tab:orange",
          "previous frame": "tab:red", "silence": "tab:green"}


def read_snr(path):
    curves = {m: ([], []) for m in METHODS}
    with open(path, newline="") as f:
        for row in csv.DictReader(f):
            if row["burst"] != "0":
                continue
            rates, values = curves[row["method"]]
            rates.append(float(row["percent"]))
            values.append(float(row["whole_db"]))
    return curves


def read_burst(path):
    with open(path) as f:
        title = f.readline().lstrip("# ").strip()
        rows = list(csv.DictReader(f))
    columns = {key: [float(r[key]) for r in rows] for key in rows[0]}
    return title, columns


def lost_spans(ms, lost):
    spans, start = [], None
    for t, flag in zip(ms, lost):
        if flag and start is None:
            start = t
        if not flag and start is not None:
            spans.append((start, t))
            start = None
    if start is not None:
        spans.append((start, ms[-1]))
    return spans


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: concealment_figure.py DATA_DIR OUT.svg")
    data, out = sys.argv[1], sys.argv[2]
    curves = read_snr(data + "/snr.csv")
    title, burst = read_burst(data + "/burst.csv")

    plt.rcParams.update({"font.size": 9, "svg.hashsalt": "quorvel", "svg.fonttype": "none",
                         "path.simplify_threshold": 0.5})
    fig = plt.figure(figsize=(11, 5.2))
    grid = fig.add_gridspec(4, 2, width_ratios=[1, 1.35], wspace=0.22, hspace=0.12)

    snr = fig.add_subplot(grid[:, 0])
    for m in METHODS:
        rates, values = curves[m]
        snr.plot(rates, values, marker="o", markersize=3.5, color=COLORS[m], label=LABELS[m],
                 linewidth=2.2 if m == "concealment" else 1.3)
    snr.set_xlabel("frames lost at random (%)")
    snr.set_ylabel("segmental SNR against the decode without loss (dB)")
    snr.set_title("Whole-stream segmental SNR")
    snr.grid(True, linewidth=0.4, alpha=0.6)
    snr.legend(frameon=False)

    ms = burst["ms"]
    t0 = ms[0]
    t = [x - t0 for x in ms]
    spans = lost_spans(t, burst["lost"])
    rows = [("lossless", "decode without loss")] + [(m, LABELS[m]) for m in
                                                   ["concealment", "silence", "previous frame"]]
    limit = max(max(abs(v) for v in burst[key]) for key, _ in rows) * 1.05
    axes = None
    for i, (key, label) in enumerate(rows):
        ax = fig.add_subplot(grid[i, 1], sharex=axes)
        axes = axes or ax
        for a, b in spans:
            ax.axvspan(a, b, color="0.88", linewidth=0)
        if key != "lossless":
            ax.plot(t, burst["lossless"], color="0.7", linewidth=0.5)
        ax.plot(t, burst[key], color=COLORS[key], linewidth=0.6)
        ax.set_ylim(-limit, limit)
        ax.set_yticks([])
        ax.text(0.005, 0.93, label, transform=ax.transAxes, va="top", fontsize=8)
        if i == 0:
            ax.set_title("Lost (shaded): %s; grey: the decode without loss" % title)
        if i < len(rows) - 1:
            ax.tick_params(labelbottom=False)
    ax.set_xlabel("ms")
    fig.savefig(out, bbox_inches="tight", metadata={"Date": None})


if __name__ == "__main__":
    main()

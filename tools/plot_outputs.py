#!/usr/bin/env python3
"""Plots a GEARBOXPLANT outputs CSV (as fmusim writes it) into a PNG:
speeds, the drive-shaft torque, heat flows, and machine current and losses.
Usage: plot_outputs.py OUTPUTS.csv PLOT.png [INPUTS.csv]"""
import csv
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def columns(path):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    names = rows[0]
    data = {n: [] for n in names}
    for r in rows[1:]:
        for n, cell in zip(names, r):
            data[n].append(float(cell))
    return data


# Input speed over output speed with a gear engaged: final drive over the
# loose gear's ratio (1st gear on final drive 1, 2nd on final drive 2).
FIRST = 3.75 / 0.2857142857142857
SECOND = 2.8846153846153846 / 0.360655737704918


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    out = columns(sys.argv[1])
    inputs = columns(sys.argv[3]) if len(sys.argv) > 3 else None
    t = out["time"]
    fig, ax = plt.subplots(4, 1, figsize=(11, 13), sharex=True)

    ax[0].plot(t, out["w_gearbox_input_radps"], label="gearbox input (rotor)")
    ax[0].plot(t, out["w_ENG_PNT_radps"], label="engine side (flywheel)")
    ax[0].plot(t, [FIRST * w for w in out["w_gearbox_output_radps"]], "--", lw=0.9,
               label="output x %.3f (1st gear)" % FIRST)
    ax[0].plot(t, [SECOND * w for w in out["w_gearbox_output_radps"]], ":", lw=0.9,
               label="output x %.3f (2nd gear)" % SECOND)
    ax[0].plot(t, out["w_synchro_dif_radps[4]"], lw=0.8, label="1st-gear synchroniser slip")
    ax[0].plot(t, out["w_synchro_dif_radps[5]"], lw=0.8, label="2nd-gear synchroniser slip")
    ax[0].set_ylabel("speed [rad/s]")
    ax[0].legend(loc="upper left", fontsize=8)
    ax[0].grid(True)
    ax0b = ax[0].twinx()
    ax0b.plot(t, out["w_gearbox_output_radps"], "k", lw=0.8, label="gearbox output")
    # Scaled so that the output speed lies on its 1st-gear input speed.
    lo, hi = ax[0].get_ylim()
    ax0b.set_ylim(lo / FIRST, hi / FIRST)
    ax0b.set_ylabel("output speed [rad/s]")
    ax0b.legend(loc="upper right", fontsize=8)

    ax[1].plot(t, out["tau_DS_PNT_out_Nm"], label="drive-shaft torque")
    if inputs:
        ti = inputs["time"]
        for name, label in (("Tm_tgt", "motor torque demand"), ("trq_FW_PNT_in_Nm", "flywheel torque"),
                            ("tau_clutch_cap[1]", "odd-shaft clutch capacity"),
                            ("tau_clutch_cap[2]", "even-shaft clutch capacity"), ("Tc_K0", "K0 capacity")):
            if name in inputs:
                ax[1].plot(ti, inputs[name], lw=0.9, label=label + " (input)")
    ax[1].set_ylabel("torque [N m]")
    ax[1].legend(loc="upper right", fontsize=8)
    ax[1].grid(True)

    ax[2].plot(t, out["Qf_SD_PNT_W"], label="starting device (clutches)")
    ax[2].plot(t, out["Qf_GB_PNT_W"], label="gearbox")
    ax[2].plot(t, out["Qf_HYD_W"], label="hydraulics")
    ax[2].set_ylabel("heat flow [W]")
    ax[2].legend(loc="upper right", fontsize=8)
    ax[2].grid(True)

    ax[3].plot(t, out["Im"], label="machine current [A]")
    ax[3].plot(t, out["mg_loss"], label="motor-generator loss [W]")
    ax[3].plot(t, out["inv_loss"], label="inverter loss [W]")
    ax[3].set_ylabel("current [A] / loss [W]")
    ax[3].set_xlabel("time [s]")
    ax[3].legend(loc="upper right", fontsize=8)
    ax[3].grid(True)

    fig.suptitle("GEARBOXPLANT: default drive scenario")
    fig.tight_layout()
    fig.savefig(sys.argv[2], dpi=90)


if __name__ == "__main__":
    main()

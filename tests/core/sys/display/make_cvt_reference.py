#!/usr/bin/env python3
"""Writes cvt_reference.txt: CVT 1.2 timings computed here, independently of the
library, for CvtTest.cpp to compare against.

Written from the VESA CVT 1.2 formulas in the standard's own terms (exact
rational arithmetic where the standard compares or rounds sizes, floats where
it computes rates), with this product's departures from the
standard marked "PRODUCT:" below.

    make_cvt_reference.py [--out FILE]     # default: cvt_reference.txt beside this script

Each data line: width height refresh blanking interlaced margins, then
h_active h_sync_start h_sync_end h_total v_active v_sync_start v_sync_end
v_total, then pixel clock MHz, line rate kHz and actual refresh Hz as Python
reprs (exact doubles), then the pixel clock in kHz. Blanking: 0 normal, 1 reduced
v1, 2 reduced v2.

The clock in kHz is the whole number of clock steps times the step in kHz, both
integers: a product of doubles such as 2068.66 * 1000 lands just below the whole
kHz, so the column is not derived from the MHz value.
"""

import argparse
import math
import os
from fractions import Fraction

# Standard constants.
CELL_GRAN_RND = {0: 8, 1: 8, 2: 1}
CLOCK_STEP = {0: 0.25, 1: 0.25, 2: 0.001}
CLOCK_STEP_KHZ = {0: 250, 1: 250, 2: 1}
MIN_V_PORCH_RND = 3          # normal blanking front porch
RB_V_FPORCH = {1: 3, 2: 1}   # reduced blanking minimum front porch
MIN_V_BPORCH = 6
MIN_VSYNC_BP = 550.0         # us
RB_MIN_V_BLANK = 460.0       # us
C_PRIME = ((40 - 20) * 128 / 256) + 20   # C=40, J=20, K=128
M_PRIME = 128 / 256 * 600                # M=600
H_SYNC_PER = 8
MARGIN_PER = 1.8
RB_H_BLANK = {1: 160, 2: 80}
RB_H_SYNC = 32
RB2_V_SYNC = 8

# Vertical sync width that encodes the aspect ratio (normal and RB v1).
ASPECT_V_SYNC = [((4, 3), 4), ((16, 9), 5), ((16, 10), 6), ((5, 4), 7), ((15, 9), 7)]
OTHER_V_SYNC = 10


def v_sync_rnd(h_pixels_rnd, v_lines, rb, cell):
    if rb == 2:
        return RB2_V_SYNC
    for (w, h), sync in ASPECT_V_SYNC:
        if math.floor(Fraction(v_lines * w, h) / cell) * cell == h_pixels_rnd:
            return sync
    return OTHER_V_SYNC


def cvt(h_pixels, v_lines, refresh, rb, interlace, margins):
    cell = CELL_GRAN_RND[rb]
    step = CLOCK_STEP[rb]
    h_pixels_rnd = math.floor(Fraction(h_pixels, cell)) * cell
    v_sync = v_sync_rnd(h_pixels_rnd, v_lines, rb, cell)
    # PRODUCT: the field rate is the requested rate as given, even when interlaced.
    v_field_rate_rqd = float(refresh)
    v_lines_rnd = v_lines // 2 if interlace else v_lines
    top_margin = math.floor(Fraction(18, 1000) * v_lines_rnd) if margins else 0
    interlace_add = 0.5 if interlace else 0.0
    left_margin = math.floor(Fraction(h_pixels_rnd) * Fraction(18, 10) / 100 / cell) * cell if margins else 0
    total_active_pixels = h_pixels_rnd + 2 * left_margin

    if rb == 0:
        h_period_est = ((1 / v_field_rate_rqd - MIN_VSYNC_BP / 1000000) /
                        (v_lines_rnd + 2 * top_margin + MIN_V_PORCH_RND + interlace_add)) * 1000000
        v_sync_bp = max(math.floor(MIN_VSYNC_BP / h_period_est) + 1, v_sync + MIN_V_BPORCH)
        total_v_lines = v_lines_rnd + 2 * top_margin + v_sync_bp + interlace_add + MIN_V_PORCH_RND
        ideal_duty_cycle = max(C_PRIME - (M_PRIME * h_period_est / 1000), 20)
        h_blank = math.floor(total_active_pixels * ideal_duty_cycle / (100 - ideal_duty_cycle) /
                             (2 * cell)) * 2 * cell
        total_pixels = total_active_pixels + h_blank
        clock_steps = math.floor(total_pixels / h_period_est / step)
        h_sync = math.floor(H_SYNC_PER / 100 * total_pixels / cell) * cell
        v_front_porch = MIN_V_PORCH_RND
    else:
        h_period_est = (1000000 / v_field_rate_rqd - RB_MIN_V_BLANK) / (v_lines_rnd + 2 * top_margin)
        vbi_lines = max(math.floor(RB_MIN_V_BLANK / h_period_est) + 1,
                        RB_V_FPORCH[rb] + v_sync + MIN_V_BPORCH)
        total_v_lines = vbi_lines + v_lines_rnd + 2 * top_margin + interlace_add
        h_blank = RB_H_BLANK[rb]
        total_pixels = total_active_pixels + h_blank
        clock_steps = math.floor(total_v_lines * v_field_rate_rqd * total_pixels / 1000000 / step)
        h_sync = RB_H_SYNC
        # RB v1 fixes the front porch; RB v2 fixes the back porch and gives the rest to the front.
        v_front_porch = RB_V_FPORCH[rb] if rb == 1 else vbi_lines - v_sync - MIN_V_BPORCH

    act_pixel_freq = step * clock_steps
    act_h_freq = act_pixel_freq * 1000 / total_pixels
    act_field_rate = 1000 * act_h_freq / total_v_lines
    h_back_porch = h_blank // 2
    h_front_porch = h_blank - h_back_porch - h_sync
    # PRODUCT: margins widen only the total; the active width and the sync positions
    # are those of the unmargined width.
    h_sync_start = h_pixels_rnd + h_front_porch
    v_sync_start = v_lines + v_front_porch
    # PRODUCT: the vertical total is the field total with the field lines replaced
    # by the requested lines, truncated.
    v_total = math.trunc(total_v_lines - v_lines_rnd + v_lines)
    return (h_pixels_rnd, h_sync_start, h_sync_start + h_sync, total_pixels,
            v_lines, v_sync_start, v_sync_start + v_sync, v_total,
            act_pixel_freq, act_h_freq, act_field_rate, clock_steps * CLOCK_STEP_KHZ[rb])


SIZES = [(640, 480), (800, 600), (1024, 768), (1152, 864), (1280, 720), (1280, 768), (1280, 800),
         (1280, 1024), (1360, 768), (1366, 768), (1400, 1050), (1440, 900), (1600, 900), (1600, 960),
         (1600, 1200), (1680, 1050), (1920, 1080), (1920, 1200), (1920, 1440), (2048, 1152),
         (2560, 1080), (2560, 1440), (2560, 1600), (3440, 1440), (3840, 2160), (5120, 2880),
         (7680, 4320), (1921, 1080), (1000, 700)]
RATES = [50, 60, 75, 85, 120, 144]
# Interlaced and margined requests are not made by the timing constructors, so a
# few of them suffice.
VARIANTS = [(1920, 1080, 60, 0, 1, 0), (1920, 1080, 60, 1, 1, 0), (1280, 1024, 75, 0, 0, 1),
            (1280, 1024, 60, 1, 0, 1), (1920, 1200, 60, 2, 1, 1), (720, 576, 50, 0, 1, 1)]


def cases():
    for width, height in SIZES:
        for rate in RATES:
            for rb in (0, 1, 2):
                yield (width, height, rate, rb, 0, 0)
    yield from VARIANTS


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                      "cvt_reference.txt"))
    args = parser.parse_args()
    with open(args.out, "w") as out:
        out.write("# generated by make_cvt_reference.py; see its docstring for the columns\n")
        for case in cases():
            result = cvt(*case)
            ints = " ".join(str(int(v)) for v in result[:8])
            floats = " ".join(repr(float(v)) for v in result[8:11])
            out.write(" ".join(str(v) for v in case) + " " + ints + " " + floats + " " + str(result[11]) + "\n")


if __name__ == "__main__":
    main()

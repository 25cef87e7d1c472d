#!/usr/bin/env python3
"""The work of quelt2-2k's scenario 2 written with numpy, as a yardstick.

    numpy_scenario2.py DIR

reads DIR/case._ws and DIR/case._rs as written by make_quelt_case (no full
weight matrix of prior equations, no true errors, KRDCV 1) and does what the
program does with them: the symmetric square root of the error covariance
matrix by an eigen-decomposition, the weighting, the hat matrix and identity
minus hat, the statistics and the sort of the weighted residuals, NSETS sets
of correlated normal errors passed through identity minus hat and sorted,
their means and the correlation of every set with them. It prints only its
wall time and the correlation of the weighted residuals, so that it can be
timed beside the program (for example under taskset -c 0,1 with
OPENBLAS_NUM_THREADS=2). The arithmetic is numpy's and LAPACK's, not the
program's: only the amount and the kind of work are the same.
"""
import sys
import time

import numpy as np


def main(folder):
    start = time.perf_counter()
    with open(f"{folder}/case._ws") as f:
        ws = [line.split() for line in f]
    e = np.array([float(w[1]) for w in ws])
    with open(f"{folder}/case._rs") as f:
        header = f.readline()
        npar, nobs, nh, nqt, npri, nprf, nsets = (int(header[i:i + 5]) for i in range(0, 35, 5))
        for _ in range((npar + 5) // 6):
            f.readline()
        values = np.fromstring(f.read(), sep=" ")
    ndat = nobs + npri + nprf
    at = 0

    def take(count):
        nonlocal at
        block = values[at:at + count]
        at += count
        return block

    take(npar * (npar + 1) // 2)                      # parameter covariance
    w = take(nh)                                      # square roots of head weights
    wq = take(nqt * nqt).reshape(nqt, nqt)            # full weight matrix
    x = take(nobs * npar).reshape(nobs, npar)         # sensitivities, by observations
    prior = take(npri * (npar + 1)).reshape(npri, npar + 1)
    v = take(nobs * nobs).reshape(nobs, nobs)         # error covariance

    # The symmetric square root of the error covariance matrix.
    lam, z = np.linalg.eigh(v)
    root = (z * np.sqrt(np.maximum(lam, 0.0))) @ z.T

    # Weighting: heads by their weights, the rest by the full weight matrix's
    # square root (identity in the benchmark's case, still applied).
    ql, qz = np.linalg.eigh(wq)
    wq_root = (qz * np.sqrt(np.maximum(ql, 0.0))) @ qz.T
    def weighted(rows):
        return np.vstack([rows[:nh] * w[:, None], wq_root @ rows[nh:]])

    rw = weighted(root)
    xall = np.vstack([weighted(x), prior[:, :npar] * prior[:, npar:]])

    # Hat matrix, statistics, identity minus hat, ordered residuals.
    hat = xall @ np.linalg.solve(xall.T @ xall, xall.T)
    em = e.mean()
    slope = np.polyfit(np.arange(ndat), e, 1)[0]
    r = np.eye(ndat) - hat
    order = np.argsort(e, kind="stable")
    e_sorted = e[order]

    # Simulated sets: correlated errors through identity minus hat, sorted.
    rng = np.random.default_rng(7)
    deviates = rng.standard_normal((nobs, nsets))
    errors = np.vstack([rw @ deviates, rng.standard_normal((ndat - nobs, nsets))])
    sets = np.sort(r @ errors, axis=0)
    means = sets.mean(axis=1)

    def correlation(a, b):
        a = a - a.mean()
        b = b - b.mean(axis=0)
        return (a @ b) / np.sqrt((a @ a) * (b * b).sum(axis=0))

    ced = correlation(means, e_sorted[:, None])[0]
    per_set = np.sort(correlation(means, sets))
    prob = np.searchsorted(per_set, ced) / nsets
    elapsed = time.perf_counter() - start
    print(f"{elapsed:.3f} s  CED {ced:.5f}  PROB {prob:.3f}  EM {em:.4f}  SLP {slope:.3e}")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: numpy_scenario2.py DIR")
    main(sys.argv[1])
